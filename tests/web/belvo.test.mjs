// The browser build end to end: serves the page on 127.0.0.1, drives it in
// Debian's headless Chromium and checks what the canvas and the colour
// numbers behind it show. Usage: node belvo.test.mjs DIR
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';
import { launch } from './chromium.mjs';

const root = process.argv[2];
if (!root || !existsSync(join(root, 'belvo.wasm'))) {
  console.error('usage: node belvo.test.mjs DIR (DIR holds the built page: make web)');
  process.exit(2);
}

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
};

function serve() {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    const file = join(root, path.endsWith('/') ? path + 'index.html' : path);
    try {
      if (!file.startsWith(root)) throw new Error('outside');
      const body = await readFile(file);
      res.writeHead(200, { 'Content-Type': TYPES[extname(file)] || 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const STEP_MS = 30000;
let failures = 0;
let passed = 0;

async function step(name, body) {
  const t0 = Date.now();
  try {
    await body();
    passed++;
    console.log(`ok   ${name} (${Date.now() - t0} ms)`);
  } catch (e) {
    failures++;
    console.log(`FAIL ${name}: ${e.message.split('\n')[0]}`);
    throw e;
  }
}

function check(cond, message) {
  if (!cond) throw new Error(message);
}

// Runs in the page: the helpers the checks share.
function installProbes() {
  const W = 640, H = 480;
  const ega = (c) => {
    const b = (c & 1 ? 0xaa : 0) + (c & 8 ? 0x55 : 0);
    const g = (c & 2 ? 0xaa : 0) + (c & 16 ? 0x55 : 0);
    const r = (c & 4 ? 0xaa : 0) + (c & 32 ? 0x55 : 0);
    return [r, g, b];
  };
  const canvas = document.getElementById('screen');
  window.probe = {
    snap: {},
    keep(name) {
      this.snap[name] = window.belvo.colourNumbers();
    },
    differ(a, b) {
      const x = this.snap[a], y = b ? this.snap[b] : window.belvo.colourNumbers();
      let n = 0;
      for (let i = 0; i < x.length; ++i) if (x[i] !== y[i]) ++n;
      return n;
    },
    // Pixels of the main window (screen 2..478 x 2..477) not in colour 0.
    drawn() {
      const c = window.belvo.colourNumbers();
      let n = 0;
      for (let y = 2; y <= 477; ++y) for (let x = 2; x <= 478; ++x) if (c[y * W + x]) ++n;
      return n;
    },
    // Canvas pixels that do not show their colour number through the palette.
    mismatches() {
      const c = window.belvo.colourNumbers();
      const lut = window.belvo.palette().map(ega);
      const img = canvas.getContext('2d').getImageData(0, 0, W, H).data;
      let n = 0;
      let first = '';
      for (let i = 0; i < W * H; ++i) {
        const [r, g, b] = lut[c[i]];
        if (img[4 * i] === r && img[4 * i + 1] === g && img[4 * i + 2] === b) continue;
        if (!n++) first = ` (first at ${i % W},${(i / W) | 0}: colour ${c[i]} shows ${img.slice(4 * i, 4 * i + 3)})`;
      }
      return n ? n + first : 0;
    },
    canvasHash(x0, y0, w, h) {
      const img = canvas.getContext('2d').getImageData(x0, y0, w, h).data;
      let hsh = 0;
      for (let i = 0; i < img.length; ++i) hsh = (hsh * 31 + img[i]) | 0;
      return hsh;
    },
    frames(n) {
      return new Promise((resolve) => {
        const tick = () => (--n <= 0 ? resolve() : requestAnimationFrame(tick));
        requestAnimationFrame(tick);
      });
    },
  };
}

const server = await serve();
const base = `http://127.0.0.1:${server.address().port}/`;
const errors = [];
let browser = null;
let page;
try {
  browser = await launch({
    timeoutMs: STEP_MS,
    args: ['--disable-dev-shm-usage', '--mute-audio', '--autoplay-policy=no-user-gesture-required'],
  });
  page = browser.page;
  page.on('console', (m) => {
    if (m.type !== 'error') return;
    if (/favicon/.test(m.text) || /favicon/.test(m.url)) return;
    errors.push(m.text);
  });
  page.on('pageerror', (e) => errors.push(e));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const wait = (fn, arg) => page.waitFor(fn, arg);
  // For predicates that must wait in the page themselves.
  const settle = async (fn) => {
    const end = Date.now() + STEP_MS;
    while (!(await page.evaluate(fn))) {
      if (Date.now() > end) throw new Error('timed out: ' + fn.toString().split('\n')[1].trim());
      await sleep(50);
    }
  };
  // A key press, once the program has taken it from the page's queue.
  const key = async (k) => {
    const taken = await page.evaluate(() => window.belvo.keysTaken);
    await page.press(k);
    await wait((n) => window.belvo.keysTaken > n, taken);
  };

  await step('the page loads and the program starts', async () => {
    await page.goto(base + '?seed=3');
    await page.evaluate(installProbes);
    await wait(() => window.belvo.palette() !== null);
    check((await page.evaluate(() => document.title)) === 'Belvo', 'page title');
    await page.evaluate(() => document.getElementById('screen').focus());
  });

  await step('key events become DOS keystrokes', async () => {
    const table = [
      [{ key: 'a' }, [97]],
      [{ key: 'A', shiftKey: true }, [65]],
      [{ key: '!', shiftKey: true }, [33]],
      [{ key: ' ' }, [32]],
      [{ key: 'é' }, [233]],
      [{ key: 'Escape' }, [27]],
      [{ key: 'Enter' }, [13]],
      [{ key: 'Backspace' }, [8]],
      [{ key: 'Tab' }, [9]],
      [{ key: 'Tab', shiftKey: true }, [0, 15]],
      [{ key: 'c', ctrlKey: true }, [3]],
      [{ key: '@', ctrlKey: true, altKey: true }, [64]],  // AltGr
      [{ key: 'F1' }, [0, 59]],
      [{ key: 'F10', shiftKey: true }, [0, 93]],
      [{ key: 'F2', ctrlKey: true }, [0, 95]],
      [{ key: 'F3', altKey: true }, [0, 106]],
      [{ key: 'ArrowUp' }, [0, 72]],
      [{ key: 'Delete' }, [0, 83]],
      [{ key: 'F5' }, null],
      [{ key: 'F12' }, null],
      [{ key: 'Shift', shiftKey: true }, null],
      [{ key: 'x', altKey: true }, null],  // no key place given
      [{ key: 'x', code: 'KeyX', altKey: true }, [0, 45]],  // as in the window
      [{ key: '1', code: 'Digit1', altKey: true }, [0, 120]],
      [{ key: 'r', metaKey: true }, null],
      [{ key: '€' }, null],
    ];
    const got = await page.evaluate(
      (rows) => rows.map(([init]) => window.belvo.dosCodes(new KeyboardEvent('keydown', init))),
      table,
    );
    const wrong = table.flatMap(([init, want], i) =>
      JSON.stringify(want) === JSON.stringify(got[i])
        ? []
        : [`${JSON.stringify(init)} gave ${JSON.stringify(got[i])}`]);
    check(!wrong.length, wrong.join('; '));
  });

  await step('the title screen blinks "Press a key!" in colours 9 and 11', async () => {
    await page.evaluate(() => {
      window.probe.seen = new Set();
      window.probe.looks = new Set();
    });
    await wait(() => {
      const p = window.probe;
      p.seen.add(window.belvo.palette()[2]);
      p.looks.add(p.canvasHash(265, 320, 120, 24));
      return p.seen.has(9) && p.seen.has(11) && p.looks.size >= 2;
    });
  });

  await step('a key starts the drawing', async () => {
    await key('Space');
    await wait(() => window.probe.drawn() > 2000);
    // Well past the start-up, which drops the keys typed meanwhile.
    await sleep(1000);
    await page.evaluate(() => window.probe.keep('before'));
    await wait(() => window.probe.differ('before') > 0);
    const [f0, t0] = await page.evaluate(() => [window.belvo.frames, performance.now()]);
    await sleep(2000);
    const [f1, t1] = await page.evaluate(() => [window.belvo.frames, performance.now()]);
    console.log(`     ${((f1 - f0) * 1000 / (t1 - t0)).toFixed(1)} frames per second while drawing`);
  });

  await step('while paused, M changes the canvas colours but not the colour numbers', async () => {
    await key('p');
    // Frozen: nothing changes over half a second.
    await settle(async () => {
      window.probe.keep('a');
      await new Promise((r) => setTimeout(r, 500));
      return window.probe.differ('a') === 0;
    });
    await page.evaluate(() => window.probe.frames(3));
    const before = await page.evaluate(() => ({
      palette: window.belvo.palette(),
      hash: window.probe.canvasHash(0, 0, 640, 480),
      mismatches: window.probe.mismatches(),
    }));
    check(before.mismatches === 0, `${before.mismatches} canvas pixels off their palette colour`);
    await key('m');
    await wait((old) => window.belvo.palette().join() !== old, before.palette.join());
    await page.evaluate(() => window.probe.frames(3));
    const after = await page.evaluate(() => ({
      changed: window.probe.differ('a'),
      hash: window.probe.canvasHash(0, 0, 640, 480),
      mismatches: window.probe.mismatches(),
    }));
    check(after.changed === 0, `${after.changed} colour numbers changed`);
    check(after.hash !== before.hash, 'the canvas did not change');
    check(after.mismatches === 0, `${after.mismatches} canvas pixels off the new palette`);
  });

  await step('H opens the help window and ESC closes it, leaving the picture as it was', async () => {
    await key('h');
    // Drawn in full and waiting: the window's loop drops keys typed before.
    await settle(async () => {
      if (window.probe.differ('a') < 5000) return false;
      window.probe.keep('help');
      await new Promise((r) => setTimeout(r, 300));
      return window.probe.differ('help') === 0;
    });
    await key('Escape');
    await wait(() => window.probe.differ('a') === 0);
    check((await page.evaluate(() => window.belvo.status)) === null, 'ESC in the help window ended the run');
    await key('p');
    await wait(() => window.probe.differ('a') > 0);
  });

  await step('F offers BELVO.PIC and a PNG of the main window, and beeps', async () => {
    const tones = await page.evaluate(() => window.belvo.tones);
    await key('f');
    await wait(() => document.querySelectorAll('#downloads a').length === 2);
    const got = await page.evaluate(() => ({
      names: Array.from(document.querySelectorAll('#downloads a'), (a) => a.download),
      size: window.belvo.saved.bytes.length,
      head: Array.from(window.belvo.saved.bytes.slice(0, 9)),
    }));
    check(got.names.join() === 'BELVO.PIC,belvo.png', `downloads ${got.names.join()}`);
    // Bounds 2, 2, 478, 477 as 16-bit words, then the palette size.
    check(got.head.join() === '2,0,2,0,222,1,221,1,16' && got.size > 25,
          `picture file of ${got.size} bytes starting ${got.head.join()}`);
    const png = await page.evaluate(async () => {
      const a = document.querySelectorAll('#downloads a')[1];
      const blob = await (await fetch(a.href)).blob();
      const bitmap = await createImageBitmap(blob);
      return [bitmap.width, bitmap.height];
    });
    check(png.join() === '479,478', `PNG of ${png.join(' x ')}`);
    await wait((n) => window.belvo.tones > n, tones);
    const audio = await page.evaluate(() => window.belvo.audioState());
    // Created by the first key; a machine without sound may keep it suspended.
    check(audio === 'running' || audio === 'suspended', `audio ${audio}`);
  });

  await step('S returns from the shell at once and drawing goes on', async () => {
    await key('s');
    await key('Space');
    await page.evaluate(() => window.probe.keep('shell'));
    await wait(() => window.probe.differ('shell') > 0);
    check((await page.evaluate(() => window.belvo.status)) === null, 'the run ended');
  });

  await step('! then ESC ends with status 0 and the 14-line dump in the page', async () => {
    await key('!');
    await key('Escape');
    await wait(() => window.belvo.status !== null);
    const end = await page.evaluate(() => ({
      status: window.belvo.status,
      text: document.getElementById('panel').textContent,
      shown: getComputedStyle(document.getElementById('panel')).display !== 'none',
    }));
    check(end.status === 0, `status ${end.status}`);
    check(end.shown, 'the panel is hidden');
    const dump = end.text.split('\n').filter((l) => /^[a-z(][a-z ,()0-9]{14}= {4}\S/.test(l));
    check(dump.length === 14, `${dump.length} dump lines in:\n${end.text}`);
    check(/^shape {10}= {4}\d+$/.test(dump[0]), `first dump line "${dump[0]}"`);
    check(/status 0/.test(end.text), 'no status in the panel');
  });

  await step('no errors in the console', async () => {
    check(errors.length === 0, errors.join(' | '));
  });
} catch (e) {
  if (!failures) console.log(`FAIL ${e.message}`);
  failures = failures || 1;
  if (errors.length) console.log('console errors: ' + errors.join(' | '));
  if (page) {
    const state = await page
      .evaluate(() => JSON.stringify({
        status: window.belvo.status,
        keysTaken: window.belvo.keysTaken,
        downloads: document.getElementById('downloads').textContent,
        drawn: window.probe.drawn(),
        palette: window.belvo.palette(),
      }))
      .catch(() => '');
    console.log('page state: ' + state);
    const panel = await page.evaluate(() => document.getElementById('panel').textContent).catch(() => '');
    if (panel) console.log('page output:\n' + panel);
  }
} finally {
  if (browser) {
    if (failures) console.log('chromium said:\n' + browser.log());
    await browser.close();
  }
  server.close();
}
console.log(`web: ${passed} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
