// What the browser tests share: waits and free loopback ports.
'use strict';
const net = require('net');

const sleep = ms => new Promise(r => setTimeout(r, ms));

// A port free on 127.0.0.1 a moment ago.
function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}

// fn's first truthy value, asked every 50 ms for at most `ms`; null after that.
async function until(what, fn, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) return null;
    await sleep(50);
  }
}

// Chromium's sandbox does not run as root: only there is it turned off.
function sandboxArgs() {
  return process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
}

module.exports = {sleep, freePort, until, sandboxArgs};
