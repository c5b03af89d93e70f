// The browser client in headless Chromium, against a real kriddle-server on
// loopback that also serves the page:
//   - the page loads with no console error and shows the login screen
//     (the screenshot is not flat and the green title is there);
//   - "Play Offline" starts an offline game;
//   - touches steer in arrow mode;
//   - "Play Online" joins the server, a native headless client on the same
//     server and the browser player see each other;
//   - the best length stays in localStorage across a reload.
// It also writes the page's figures (load time, sizes, frame times) to
// OUT/browser_figures.json. The shipped page must carry no benchmark hook;
// with --bench 1 (a page of `KRIDDLE_WEB_BENCH=1 bash scripts/build_web.sh`)
// it must, and the busy scene's frame time is measured too.
//
// With --installed PREFIX, also: the server installed there serves the page
// installed beside it without being told where it is.
//
//   node browser_test.js --build DIR --web DIR [--installed PREFIX] [--out DIR] [--chromium PATH] [--bench 1]
'use strict';
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const {spawn} = require('child_process');
const puppeteer = require('puppeteer-core');
const {sleep, freePort, until, sandboxArgs} = require('./harness');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const build = path.resolve(args.build || 'build');
const web = path.resolve(args.web || 'build-web');
const out = path.resolve(args.out || path.join(web, 'test-out'));
const chromium = args.chromium || '/usr/bin/chromium';
fs.mkdirSync(out, {recursive: true});
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kriddle-browser-'));

let failed = 0, passed = 0;
function check(ok, what, detail) {
  if (ok) { passed++; console.log('ok: ' + what); }
  else { failed++; console.log('FAIL: ' + what + (detail !== undefined ? ' (' + detail + ')' : '')); }
  return ok;
}

// A page with its console kept: lines, and the errors among them. Each page
// is a first visit, with storage of its own.
async function openPage(browser, viewport) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport(viewport);
  page.lines = [];
  page.errors = [];
  page.on('console', m => {
    page.lines.push(m.text());
    if (m.type() === 'error') page.errors.push(m.text());
  });
  page.on('pageerror', e => page.errors.push('page error: ' + e.message));
  return page;
}
// The game's facts as the page tells them ({built: false} while it loads).
const probe = page => page.evaluate(() => {
  try { return JSON.parse(Module.UTF8ToString(Module._kriddle_probe())); } catch (e) { return {built: false}; }
});
const centre = r => [r.x + r.w / 2, r.y + r.h / 2];
async function readyAt(page) {
  const line = await until('ready', () => page.lines.find(l => l.startsWith('kriddle: ready at ')), 20000);
  return line ? parseFloat(line.slice('kriddle: ready at '.length)) : null;
}

// Screenshots of `page` until the figures of `region` pass `good` (the
// screen has faded in), for at most `ms`: the last screenshot and its
// figures, that one saved as `file`.
async function settledPicture(page, region, good, ms, file) {
  let last = null;
  await until('picture', async () => {
    const png = await page.screenshot();
    last = {png, stats: await pictureStats(page, png, region)};
    return good(last.stats);
  }, ms);
  if (file && last) fs.writeFileSync(file, last.png);
  return last;
}

// Figures of a screenshot, worked out inside the page: the spread of its
// brightness, and the share of strongly green pixels in a region.
async function pictureStats(page, png, region) {
  return page.evaluate(async (b64, region) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = new OffscreenCanvas(img.width, img.height);
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const d = ctx.getImageData(0, 0, img.width, img.height).data;
    let sum = 0, sum2 = 0, n = 0, green = 0, inside = 0;
    const x0 = region.x * img.width, x1 = (region.x + region.w) * img.width;
    const y0 = region.y * img.height, y1 = (region.y + region.h) * img.height;
    for (let y = 0; y < img.height; y++) {
      for (let x = 0; x < img.width; x++) {
        const i = (y * img.width + x) * 4, r = d[i], g = d[i + 1], b = d[i + 2];
        const l = 0.299 * r + 0.587 * g + 0.114 * b;
        sum += l; sum2 += l * l; n++;
        if (x >= x0 && x < x1 && y >= y0 && y < y1) {
          inside++;
          if (g > 90 && g > 1.6 * r && g > 1.6 * b) green++;
        }
      }
    }
    const mean = sum / n;
    return {mean, sd: Math.sqrt(Math.max(0, sum2 / n - mean * mean)), green: green / inside};
  }, png.toString('base64'), region);
}

// The tutorial prompt comes up on a first visit: "Okay" closes it.
async function closePrompt(page, tap) {
  // Generous times: a loaded machine runs the page's frames slowly.
  const p = await until('prompt', async () => { const q = await probe(page); return q.built && q.dialog && q.decline ? q : null; }, 15000);
  if (!p) {
    console.log('  (no prompt came: ' + JSON.stringify(await probe(page)) + ')');
    return false;
  }
  // Its first frames take no touches: press again until it has gone (where
  // its button is now: the page may have been resized meanwhile).
  let q = p;
  return !!(await until('prompt gone', async () => {
    if (!q.decline) return false;
    const [x, y] = centre(q.decline);
    if (tap) await page.touchscreen.tap(x, y);
    else await page.mouse.click(x, y);
    await sleep(300);
    q = await probe(page);
    return !q.dialog;
  }, 15000));
}

// The nickname field: the overlay's one editable input, its place in CSS
// pixels, its text and its hint.
const nickField = page => page.evaluate(() => {
  const el = [...document.querySelectorAll('#overlay input')].find(e => !e.readOnly && e.style.display !== 'none');
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return {x: r.left, y: r.top, w: r.width, h: r.height, value: el.value, placeholder: el.placeholder};
});

function angleGap(a, b) {
  let d = (a - b) % (2 * Math.PI);
  if (d < -Math.PI) d += 2 * Math.PI;
  if (d > Math.PI) d -= 2 * Math.PI;
  return Math.abs(d);
}

// GET over loopback: [status, content type, body].
function get(port, p) {
  return new Promise(resolve => {
    require('http').get({host: '127.0.0.1', port, path: p}, r => {
      const parts = [];
      r.on('data', d => parts.push(d));
      r.on('end', () => resolve([r.statusCode, r.headers['content-type'], Buffer.concat(parts)]));
    }).on('error', () => resolve([0, '', Buffer.alloc(0)]));
  });
}

async function installedServes(prefix) {
  const [game, ping, http] = [await freePort(), await freePort(), await freePort()];
  const srv = spawn(path.join(prefix, 'bin', 'kriddle-server'),
    ['--port', game, '--ping-port', ping, '--http-port', http, '--db', ''].map(String), {stdio: 'ignore'});
  try {
    const page = await until('installed', async () => { const r = await get(http, '/'); return r[0] ? r : null; }, 10000);
    check(page && page[0] === 200 && /kriddle\.js/.test(page[2].toString()), 'the installed server serves the installed page',
          page && page[0]);
    const wasm = await get(http, '/kriddle.wasm');
    check(wasm[0] === 200 && wasm[1] === 'application/wasm' &&
          wasm[2].length === fs.statSync(path.join(web, 'kriddle.wasm')).size, 'and its wasm, whole, as application/wasm');
  } finally {
    srv.kill();
  }
}

async function main() {
  const [game, ping, http] = [await freePort(), await freePort(), await freePort()];
  const serverLog = path.join(work, 'server.log');
  const server = spawn(path.join(build, 'kriddle-server'),
    ['--port', game, '--ping-port', ping, '--http-port', http, '--web-root', web, '--db', '', '--arena', '1000',
     '--bots', '2', '--log'].map(String), {stdio: ['ignore', 'ignore', fs.openSync(serverLog, 'w')]});
  const base = `http://127.0.0.1:${http}/`;
  let browser = null, native = null;
  try {
    await until('server', () => new Promise(r => {
      const s = net.connect(http, '127.0.0.1', () => { s.destroy(); r(true); });
      s.on('error', () => r(false));
    }), 10000);

    browser = await puppeteer.launch({
      executablePath: chromium, headless: true,
      args: [...sandboxArgs(), '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--mute-audio']});
    const figures = {
      wasm_bytes: fs.statSync(path.join(web, 'kriddle.wasm')).size,
      js_bytes: fs.statSync(path.join(web, 'kriddle.js')).size,
    };

    // ---- the login screen, then an offline game ------------------------------
    const a = await openPage(browser, {width: 1280, height: 720});
    await a.goto(base + `?log=1&seed=7`);
    figures.load_ms = await readyAt(a);
    check(figures.load_ms !== null, 'the page reports the game built', 'no "kriddle: ready" line');
    // Four more loads in fresh pages of the same browser, for a median.
    const loads = [figures.load_ms];
    for (let i = 0; i < 4; i++) {
      const l = await openPage(browser, {width: 1280, height: 720});
      await l.goto(base + '');
      loads.push(await readyAt(l));
      await l.close();
    }
    figures.load_ms_all = loads;
    figures.load_ms_median = loads.slice().sort((x, y) => x - y)[2];
    check(await closePrompt(a, false), 'the tutorial prompt closes with Okay');
    // The login screen once its buttons are up and its fades have brought the title in.
    await until('login buttons', async () => { const q = await probe(a); return q.built && !q.dialog && !q.offlinebtn.disabled; },
                15000);
    const ls = (await settledPicture(a, {x: 0.25, y: 0.05, w: 0.5, h: 0.25}, st => st.sd > 12 && st.green > 0.04, 15000,
                                     path.join(out, 'login.png'))).stats;
    check(ls.sd > 12, 'the login screen is not flat', 'brightness spread ' + ls.sd.toFixed(1));
    check(ls.green > 0.04, 'the green title is on the login screen', 'green share ' + ls.green.toFixed(3));
    const lp = await probe(a);
    check(!lp.playing && !lp.offlinebtn.disabled, 'the login buttons are up');
    check(lp.audio === true, 'the game has a sound output (Web Audio)');

    await a.mouse.click(...centre(lp.offlinebtn));
    const op = await until('offline game', async () => { const q = await probe(a); return q.playing && q.offline && q.length > 0 ? q : null; },
                           20000);
    check(!!op, '"Play Offline" starts an offline game', JSON.stringify(await probe(a)));
    // Drawn once the login screen has faded out.
    check(!!(await until('faded', async () => (await probe(a)).fade >= 1, 20000)), 'the login screen fades into the game');
    const as = (await settledPicture(a, {x: 0, y: 0, w: 1, h: 1}, st => st.sd > 6 && Math.abs(st.mean - ls.mean) > 1, 15000,
                                     path.join(out, 'arena.png'))).stats;
    check(as.sd > 6 && Math.abs(as.mean - ls.mean) > 1, 'the arena is drawn', JSON.stringify(as));
    // The frame figures over 300 frames (5 s at 60 a second).
    await a.evaluate(() => Module._kriddle_probe_reset());
    await until('frames', async () => (await probe(a)).frames >= 300, 60000);
    const fp = await probe(a);
    figures.offline_frames = fp.frames;
    figures.offline_frame_ms = fp.frame_ms;
    figures.offline_oef_ms = fp.oef_ms;
    // The native offline benchmark's busy scene, frames through the frame
    // event: only a benchmark build (--bench 1) has it; the shipped page not.
    const hook = await a.evaluate(() => typeof Module._kriddle_busy_frames);
    if (args.bench === '1') {
      figures.busy_frame_us = await a.evaluate(() => Module._kriddle_busy_frames(150, 3000));
      check(figures.busy_frame_us > 0, 'the busy scene runs in the page', figures.busy_frame_us);
    } else {
      check(hook === 'undefined', 'the shipped page carries no benchmark hook', hook);
    }
    check(a.errors.length === 0, 'no console error on the page', a.errors.join(' | '));
    await a.close();

    // ---- touches steer in arrow mode -----------------------------------------
    const t = await openPage(browser, {width: 1280, height: 720, hasTouch: true});
    await t.goto(base + `?log=1&seed=9&play=offline`);
    check(await readyAt(t) !== null, 'the touch page starts');
    check(await closePrompt(t, true), 'a tap closes the prompt');
    const t0 = await until('offline', async () => { const q = await probe(t); return q.playing ? q : null; }, 5000);
    if (check(!!t0 && t0.control_mode === 2, 'the touch page plays offline in arrow mode')) {
      const want = t0.ang + Math.PI / 2;
      const x = 420, y = 360;
      await t.touchscreen.touchStart(x, y);
      for (let i = 1; i <= 10; i++) await t.touchscreen.touchMove(x + Math.cos(want) * 26 * i, y + Math.sin(want) * 26 * i);
      const t1 = (await until('arrow', async () => { const q = await probe(t); return angleGap(q.twang, want) < 0.35 ? q : null; },
                              5000)) || await probe(t);
      check(angleGap(t1.twang, want) < 0.35, 'the dragged arrow sets the wanted heading',
            `twang ${t1.twang.toFixed(2)}, want ${want.toFixed(2)}`);
      const t2 = (await until('turned', async () => { const q = await probe(t); return angleGap(q.ang, want) < 0.4 ? q : null; },
                              15000)) || await probe(t);
      check(angleGap(t2.ang, want) < 0.4 && angleGap(t0.ang, want) > 1.2, 'the snake turns to it',
            `from ${t0.ang.toFixed(2)} to ${t2.ang.toFixed(2)}, want ${want.toFixed(2)}`);
      await t.touchscreen.touchEnd();
    }
    check(t.errors.length === 0, 'no console error on the touch page', t.errors.join(' | '));
    await t.close();

    // ---- a phone: a small screen, three device pixels to the CSS pixel -------
    const ph = await openPage(browser, {width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true});
    await ph.goto(base + '?log=1&seed=13');
    check(await readyAt(ph) !== null, 'the phone page starts');
    check(await closePrompt(ph, true), 'a tap closes the prompt on the phone');
    const pp = await probe(ph);
    const backing = await ph.evaluate(() => [document.getElementById('canvas').width, document.getElementById('canvas').height]);
    check(backing[0] === 2532 && backing[1] === 1170 && pp.stage[0] === 2532 && pp.stage[1] === 1170,
          'the canvas and the stage are in device pixels', `canvas ${backing}, stage ${pp.stage}`);
    check(pp.phone === true, 'a 844 x 390 touch screen is a phone to the game');
    await until('phone buttons', async () => { const q = await probe(ph); return !q.dialog && !q.offlinebtn.disabled; }, 15000);
    await settledPicture(ph, {x: 0.25, y: 0.05, w: 0.5, h: 0.25}, st => st.sd > 12 && st.green > 0.04, 15000,
                         path.join(out, 'phone-login.png'));
    await ph.touchscreen.tap(...centre((await probe(ph)).offlinebtn));
    check(!!(await until('phone offline', async () => { const q = await probe(ph); return q.playing && q.length > 0; }, 20000)),
          'a tap on "Play Offline" starts a game');
    await until('phone faded', async () => (await probe(ph)).fade >= 1, 20000);
    await ph.screenshot({path: path.join(out, 'phone-arena.png')});
    check(ph.errors.length === 0, 'no console error on the phone page', ph.errors.join(' | '));
    await ph.close();

    // ---- a browser without WebGL gets a clear message --------------------------
    const bare = await puppeteer.launch({executablePath: chromium, headless: true,
      args: [...sandboxArgs(), '--disable-webgl', '--disable-3d-apis', '--mute-audio']});
    try {
      const nw = await bare.newPage();
      await nw.goto(base);
      const msg = await until('message', () => nw.evaluate(() => {
        const m = document.getElementById('message');
        return m && getComputedStyle(m).display !== 'none' ? m.textContent : null;
      }), 5000);
      check(!!msg && /needs WebGL/.test(msg), 'without WebGL the page says it needs WebGL', msg);
    } finally {
      await bare.close();
    }

    // ---- online, beside a native client --------------------------------------
    // The nickname is typed into its field as a person types it; Enter plays.
    const o = await openPage(browser, {width: 1280, height: 720});
    await o.goto(base + `?log=1&seed=11`);
    check(await readyAt(o) !== null, 'the online page starts');
    check(await closePrompt(o, false), 'its tutorial closes');
    const field = await nickField(o);
    check(field && field.value === '' && field.placeholder === 'Nickname',
          'the nickname field is empty, "Nickname" only its hint', JSON.stringify(field));
    await o.mouse.click(field.x + field.w * 0.45, field.y + field.h / 2);  // mid-hint: no caret inside a word
    await o.keyboard.type('Web');
    const refusedBefore = await o.evaluate(() => Module.kriddleInputs.refused | 0);
    await o.keyboard.type('\u00c4');  // a character the game cannot send
    await o.keyboard.type('Wendy');
    const typed = await until('typed', async () => { const q = await probe(o); return q.nick === 'WebWendy' ? q : null; }, 5000);
    check(!!typed, 'the typed name is the field\'s text', JSON.stringify(await nickField(o)));
    check(await o.evaluate(() => Module.kriddleInputs.refused | 0) === refusedBefore + 1, 'the \u00c4 is refused, and the field shows it');
    await o.keyboard.press('Enter');
    const nativeLog = path.join(work, 'native.log');
    native = spawn(path.join(build, 'kriddle'),
      ['--headless', '--data-dir', path.join(work, 'native'), '--play', 'online', '--nick', 'deskplayer',
       '--content-host', `127.0.0.1:${http}`, '--ping-port', String(ping), '--frames', '900', '--log'],
      {stdio: ['ignore', 'ignore', fs.openSync(nativeLog, 'w')]});
    const nativeDone = new Promise(r => native.on('exit', r));
    check(!!(await until('online', async () => (await probe(o)).connected, 10000)), 'Enter plays online: the browser connects');
    check((await probe(o)).sent_nick === 'WebWendy', 'the login sends the typed name');
    check(!!(await until('ws login', () => /speaks WebSocket[\s\S]*logged in/.test(fs.readFileSync(serverLog, 'utf8')), 10000)),
          'the server logs the browser player\'s WebSocket login');
    // The probe went to the ping port the page was told, inside a WebSocket,
    // and the page closed it itself once its three answers were in.
    check(/ (\S+) ping probe\n(?:.*\n)*?.* \1 speaks WebSocket\n(?:.*\n)*?.* \1 \(ping\): websocket closed by the client/
            .test(fs.readFileSync(serverLog, 'utf8')), 'the page probes the ping port over a WebSocket');
    check(!!(await until('sees native', () => o.lines.some(l => / joins: deskplayer$/.test(l)), 15000)),
          'the browser sees the native player\'s snake');
    await nativeDone;
    native = null;
    const nl = fs.readFileSync(nativeLog, 'utf8');
    check(/ joins: WebWendy$/m.test(nl), 'the native client sees the browser player\'s snake, by the typed name');

    // ---- the best length across a reload -------------------------------------
    // The small arena ends the game at its wall soon; the death stores the best.
    const dead = await until('best', async () => { const q = await probe(o); return q.best ? q : null; }, 40000);
    if (check(!!dead, 'the online game ends and stores a best length')) {
      await o.reload();
      check(await readyAt(o) !== null, 'the page starts again');
      const again = await until('built', async () => { const q = await probe(o); return q.built ? q : null; }, 5000);
      check(again && again.best === dead.best, 'the best length survives the reload',
            `${dead.best} then ${again && again.best}`);
      const stored = await o.evaluate(() => window.localStorage.getItem('kriddle/game'));
      check(stored && JSON.parse(stored).best_score === dead.best, 'it is in localStorage', stored);
      check(stored && JSON.parse(stored).nickname === 'WebWendy', 'so is the nickname', stored);
      check(again && again.nick === 'WebWendy', 'the field is filled in with it on the next visit', again && again.nick);
      await sleep(1000);
      check(!(await probe(o)).dialog, 'the tutorial put away with "Okay" does not come back');
      const back = await until('field', () => nickField(o), 5000);
      check(back && back.value === 'WebWendy', 'and shows it as its text', JSON.stringify(back));
    }
    check(o.errors.length === 0, 'no console error on the online page', o.errors.join(' | '));

    if (args.installed) await installedServes(path.resolve(args.installed));

    fs.writeFileSync(path.join(out, 'browser_figures.json'), JSON.stringify(figures, null, 1) + '\n');
    console.log('figures: ' + JSON.stringify(figures));
  } finally {
    if (browser) await browser.close();
    if (native) native.kill();
    server.kill();
    if (failed) {
      console.log('--- server log (tail)');
      console.log(fs.readFileSync(serverLog, 'utf8').split('\n').slice(-15).join('\n'));
    }
    fs.rmSync(work, {recursive: true, force: true});
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch(e => { console.log('FAIL: ' + (e && e.stack || e)); process.exit(1); });
