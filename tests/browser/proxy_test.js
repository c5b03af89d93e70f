// kriddle-server behind Debian's HAProxy, run with the shipped
// deploy/haproxy/kriddle.cfg on free loopback ports, a certificate made
// for the run with `openssl req -x509`:
//   - headless Chromium loads the https page and plays over wss:// (the
//     server list fetched over https, the game and the probes through the
//     page's own host, /game and /ping);
//   - raw clients through the proxy from 127.0.0.9 are counted as 127.0.0.9:
//     the 9th from there is refused, one from 127.0.0.10 still joins;
//   - a PROXY header sent straight to the server from an address it does
//     not trust is refused, and counted;
//   - the proxy's own health checks cost no refusals.
// Every process it starts is stopped at the end. Without haproxy or openssl
// it says so and skips.
//
//   node proxy_test.js --build DIR --web DIR [--chromium PATH]
'use strict';
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const {spawn, spawnSync} = require('child_process');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const root = path.resolve(__dirname, '..', '..');
const build = path.resolve(args.build || 'build');
const web = path.resolve(args.web || 'build-web');
const chromium = args.chromium || '/usr/bin/chromium';

for (const tool of ['haproxy', 'openssl']) {
  if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) {
    console.log(`skip: the proxy test needs ${tool} (scripts/packages-hosting.txt)`);
    process.exit(0);
  }
}
const puppeteer = require('puppeteer-core');
const {freePort, until, sandboxArgs} = require('./harness');

const PROXY_SOURCE = '127.0.0.2';  // where HAProxy connects to the server from: the one trusted address
let failed = 0, passed = 0;
function check(ok, what, detail) {
  if (ok) { passed++; console.log('ok: ' + what); }
  else { failed++; console.log('FAIL: ' + what + (detail !== undefined ? ' (' + detail + ')' : '')); }
  return ok;
}

// GET over loopback, plain or TLS (the certificate is this run's own): [status, headers, body].
function get(port, p, tls) {
  const mod = require(tls ? 'https' : 'http');
  return new Promise(resolve => {
    mod.get({host: '127.0.0.1', port, path: p, rejectUnauthorized: false}, r => {
      const parts = [];
      r.on('data', d => parts.push(d));
      r.on('end', () => resolve([r.statusCode, r.headers, Buffer.concat(parts).toString()]));
    }).on('error', () => resolve([0, {}, '']));
  });
}

async function refused(httpPort, reason) {
  const [status, , body] = await get(httpPort, '/metrics', false);
  if (status !== 200) return -1;
  const m = body.match(new RegExp('^kriddle_connections_refused_total\\{reason="' + reason + '"\\} (\\S+)$', 'm'));
  return m ? Number(m[1]) : -1;
}

// A raw game client from `from`: logs in and says whether the set-up
// message came ("in"), or the connection was closed first ("closed").
function rawLogin(port, from, nick, header) {
  return new Promise(resolve => {
    const s = net.connect({host: '127.0.0.1', port, localAddress: from});
    let got = Buffer.alloc(0), done = false;
    const end = v => { if (!done) { done = true; clearTimeout(t); resolve({result: v, socket: s}); } };
    const t = setTimeout(() => end('silent'), 10000);
    s.on('connect', () => {
      // [u32 length][115 "s"][protocol 7][skin 3][nickname]
      const body = Buffer.concat([Buffer.from([115, 7, 3]), Buffer.from(nick)]);
      const len = Buffer.alloc(4);
      len.writeUInt32BE(body.length);
      s.write(Buffer.concat([header || Buffer.alloc(0), len, body]));
    });
    s.on('data', d => {
      got = Buffer.concat([got, d]);
      if (got.length >= 7) end(got[6] === 'a'.charCodeAt(0) ? 'in' : 'other');
    });
    s.on('close', () => end('closed'));
    s.on('error', () => end('closed'));
  });
}

// A PROXY v2 header: [signature][0x21 PROXY][0x11 TCP4][u16 12][src][dst][src port][dst port].
function v2Header(src, srcPort, dst, dstPort) {
  const b = Buffer.alloc(28);
  Buffer.from([0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A, 0x21, 0x11, 0x00, 0x0C]).copy(b);
  src.split('.').forEach((x, i) => { b[16 + i] = Number(x); });
  dst.split('.').forEach((x, i) => { b[20 + i] = Number(x); });
  b.writeUInt16BE(srcPort, 24);
  b.writeUInt16BE(dstPort, 26);
  return b;
}

function waitClosed(child) {
  return new Promise(r => { if (child.exitCode !== null || child.signalCode !== null) r(); else child.once('exit', r); });
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kriddle-proxy-'));
  const children = [];
  const sockets = [];
  let browser = null;
  const serverLog = path.join(work, 'server.log'), proxyLog = path.join(work, 'haproxy.log');
  const log = f => fs.existsSync(f) ? fs.readFileSync(f, 'utf8') : '';
  try {
    // ---- the certificate, the server, the proxy ------------------------------
    const key = path.join(work, 'key.pem'), crt = path.join(work, 'crt.pem'), pem = path.join(work, 'kriddle.pem');
    const ossl = spawnSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', crt,
      '-days', '1', '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1'], {encoding: 'utf8'});
    if (!check(ossl.status === 0, 'openssl req -x509 makes a certificate', ossl.stderr)) return;
    fs.writeFileSync(pem, fs.readFileSync(crt, 'utf8') + fs.readFileSync(key, 'utf8'));

    const [game, ping, http, tls, plain, pgame, pping] = await Promise.all([1, 2, 3, 4, 5, 6, 7].map(freePort));
    const server = spawn(path.join(build, 'kriddle-server'),
      ['--bind', '127.0.0.1', '--port', game, '--ping-port', ping, '--http-port', http, '--web-root', web,
       '--db', '', '--arena', '1000', '--bots', '2', '--trusted-proxy', PROXY_SOURCE, '--log'].map(String),
      {stdio: ['ignore', 'ignore', fs.openSync(serverLog, 'w')]});
    children.push(server);
    const ready = await until('ready', async () => (await get(http, '/readyz', false))[0] === 200, 15000);
    if (!check(!!ready, 'the server is ready', log(serverLog).slice(-400))) return;

    const env = Object.assign({}, process.env, {
      KRIDDLE_PUBLIC_IP: '127.0.0.1', KRIDDLE_CERT: pem,
      KRIDDLE_HTTPS_PORT: tls, KRIDDLE_HTTP_PORT: plain, KRIDDLE_GAME_PORT: pgame, KRIDDLE_PING_PORT: pping,
      KRIDDLE_SERVER: '127.0.0.1', KRIDDLE_SERVER_HTTP: http, KRIDDLE_SERVER_GAME: game, KRIDDLE_SERVER_PING: ping,
      KRIDDLE_PROXY_SOURCE: PROXY_SOURCE,
    });
    if (process.getuid && process.getuid() !== 0) {
      // Not root: HAProxy can only stay who it is.
      env.KRIDDLE_HAPROXY_USER = os.userInfo().username;
      env.KRIDDLE_HAPROXY_GROUP = spawnSync('id', ['-gn'], {encoding: 'utf8'}).stdout.trim();
    }
    const cfg = path.join(root, 'deploy', 'haproxy', 'kriddle.cfg');
    const verdict = spawnSync('haproxy', ['-c', '-f', cfg], {env, encoding: 'utf8'});
    check(verdict.status === 0, 'haproxy -c accepts deploy/haproxy/kriddle.cfg', verdict.stdout + verdict.stderr);
    const proxy = spawn('haproxy', ['-db', '-f', cfg], {env, stdio: ['ignore', fs.openSync(proxyLog, 'w'), fs.openSync(proxyLog, 'a')]});
    children.push(proxy);
    const up = await until('https', async () => (await get(tls, '/healthz', true))[0] === 200, 15000);
    if (!check(!!up, 'the proxy answers https', log(proxyLog).slice(-600))) return;

    // ---- plain HTTP: the desktop's server list, a browser sent to https -------
    const list = await get(plain, '/i33628.txt', false);
    check(list[0] === 200 && /^a/.test(list[2]), 'the server list over plain HTTP through the proxy', list[0]);
    const page80 = await get(plain, '/', false);
    check(page80[0] === 301 && page80[1].location === `https://127.0.0.1:${plain}/`,
          'a browser on plain HTTP is sent to https', `${page80[0]} ${page80[1].location}`);
    check((await get(tls, '/metrics', true))[0] === 404, 'the metrics are not served through the proxy');

    // ---- a browser on the https page, playing over wss -----------------------
    browser = await puppeteer.launch({
      executablePath: chromium, headless: true,
      args: [...sandboxArgs(), '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--mute-audio',
             '--ignore-certificate-errors']});
    const page = await browser.newPage();
    await page.setViewport({width: 1280, height: 720});
    const errors = [], sockets_opened = [];
    page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });
    page.on('pageerror', e => errors.push('page error: ' + e.message));
    const cdp = await page.target().createCDPSession();
    await cdp.send('Network.enable');
    // Frames the server sent on the game's WebSockets, counted as they come.
    const game_sockets = new Set();
    let game_frames = 0;
    cdp.on('Network.webSocketCreated', e => {
      sockets_opened.push(e.url);
      if (/\/game$/.test(e.url)) game_sockets.add(e.requestId);
    });
    cdp.on('Network.webSocketFrameReceived', e => { if (game_sockets.has(e.requestId)) game_frames++; });
    const base = `https://127.0.0.1:${tls}/`;
    await page.goto(base + '?log=1&seed=5');
    const probe = () => page.evaluate(() => {
      try { return JSON.parse(Module.UTF8ToString(Module._kriddle_probe())); } catch (e) { return {built: false}; }
    });
    // Clicks the button `button` names until `done` holds: after a click the
    // page has `settle` ms to show it (a screen's first frames take no
    // clicks), then the button, where it is now, is clicked again.
    const clickUntil = async (what, button, done, ms, settle = 2000) => {
      const end = Date.now() + ms;
      for (;;) {
        const r = await probe();
        if (done(r)) return r;
        if (Date.now() > end) return null;
        const b = r.built ? button(r) : null;
        if (b && !b.disabled) await page.mouse.click(b.x + b.w / 2, b.y + b.h / 2);
        const after = await until(what, async () => { const q = await probe(); return done(q) ? q : null; }, settle);
        if (after) return after;
      }
    };
    // The tutorial prompt of every start: "Okay" closes it; then "Play Online".
    const q = await until('prompt', async () => { const r = await probe(); return r.built && r.dialog && r.decline ? r : null; },
                          20000);
    check(!!q, 'the page shows its first prompt', JSON.stringify(await probe()));
    check(!!(await clickUntil('prompt gone', r => r.decline, r => r.built && !r.dialog, 15000)), 'its "Okay" closes it');
    await clickUntil('online', r => r.playbtn, r => r.connected || r.playing, 15000);
    const playing = await until('playing', async () => { const q = await probe(); return q.playing && q.connected && q.length > 0 ? q : null; },
                                30000);
    check(!!playing, 'the https page joins the arena', JSON.stringify(await probe()));
    check(sockets_opened.includes(`wss://127.0.0.1:${tls}/game`), 'the game goes over wss:// through the page\'s host',
          sockets_opened.join(' '));
    check(sockets_opened.includes(`wss://127.0.0.1:${tls}/ping`), 'so do the ping probes', sockets_opened.join(' '));
    check(sockets_opened.every(u => u.startsWith('wss://')), 'no plain ws:// from the https page', sockets_opened.join(' '));
    check(/kriddle_https~ .*"GET \/i33628\.txt HTTP\/1\.1"/.test(log(proxyLog)),
          'the page fetched the server list over https from its own origin');
    check(/WebSocket to the game\n(?:.*\n)*?.*speaks WebSocket\n(?:.*\n)*?.*logged in as slot/.test(log(serverLog)),
          'the server takes the browser\'s WebSocket on its HTTP port and logs it in');
    if (playing) {
      // Still in play after 100 more of the server's frames: the stream flows over wss.
      const seen = game_frames;
      const flowed = await until('frames', () => game_frames >= seen + 100, 30000);
      const later = await probe();
      check(flowed && later.connected && later.snakes >= 1, 'the browser plays on over wss',
            `${game_frames - seen} frames, ${JSON.stringify(later)}`);
    }
    check(errors.length === 0, 'no console error on the https page', errors.join(' | '));
    await page.close();

    // ---- raw clients through the proxy, counted by their own address ---------
    for (let i = 0; i < 8; i++) {
      const r = await rawLogin(pgame, '127.0.0.9', 'raw' + i);
      sockets.push(r.socket);
      if (!check(r.result === 'in', `raw client ${i + 1} from 127.0.0.9 joins through the proxy`, r.result)) break;
    }
    check(/127\.0\.0\.9:\d+ connected/.test(log(serverLog)) && !/127\.0\.0\.2:\d+ connected/.test(log(serverLog)),
          'the server logs them as 127.0.0.9, not as the proxy');
    const ninth = await rawLogin(pgame, '127.0.0.9', 'raw8');
    sockets.push(ninth.socket);
    check(ninth.result === 'closed', 'the 9th from 127.0.0.9 is refused', ninth.result);
    check(!!(await until('refusal logged', () => /127\.0\.0\.9: refused, 8 connections from this address/.test(log(serverLog)), 5000)),
          'refused for its address\'s share');
    const other = await rawLogin(pgame, '127.0.0.10', 'other');
    sockets.push(other.socket);
    check(other.result === 'in', 'one from 127.0.0.10 still joins', other.result);
    check(await refused(http, 'per_address') >= 1, 'the refusal is counted under per_address');

    // ---- a PROXY header straight to the server, from an untrusted address ----
    const straight = await rawLogin(game, '127.0.0.5', 'liar', v2Header('127.0.0.77', 40000, '127.0.0.1', game));
    sockets.push(straight.socket);
    check(straight.result === 'closed', 'a PROXY header sent straight from 127.0.0.5 is refused', straight.result);
    check(await until('untrusted counted', async () => (await refused(http, 'untrusted_proxy')) === 1, 5000),
          'and counted under untrusted_proxy');
    check(!/127\.0\.0\.77/.test(log(serverLog)), 'the address it named is not taken');
    check(!/ is DOWN/.test(log(proxyLog)), 'the proxy\'s health checks find the server up', log(proxyLog).match(/.* is DOWN.*/));
    check(await refused(http, 'bad_header') === 0, 'the proxy\'s own connections and health checks cost no refusal',
          await refused(http, 'bad_header'));
  } finally {
    for (const s of sockets) s.destroy();
    if (browser) await browser.close();
    for (const c of children.reverse()) {
      c.kill('SIGKILL');
      await waitClosed(c);
    }
    if (failed) {
      console.log('--- server log (tail)\n' + log(serverLog).split('\n').slice(-25).join('\n'));
      console.log('--- haproxy log (tail)\n' + log(proxyLog).split('\n').slice(-15).join('\n'));
    }
    // A failed run's folder stays, with the whole logs, for reading.
    if (failed) console.log('--- kept for reading: ' + work);
    else fs.rmSync(work, {recursive: true, force: true});
  }
  console.log(`proxy test: ${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch(e => { console.log('FAIL: ' + (e && e.stack || e)); process.exit(1); });
