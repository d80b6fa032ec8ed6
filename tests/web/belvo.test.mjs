// The browser build end to end: serves the page on 127.0.0.1, drives it in
// Debian's headless Chromium and checks what the canvas and the colour
// numbers behind it show. Usage: node belvo.test.mjs DIR
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from './chromium.mjs';
import { serve } from './serve.mjs';

const root = process.argv[2];
if (!root || !existsSync(join(root, 'belvo.wasm'))) {
  console.error('usage: node belvo.test.mjs DIR (DIR holds the built page: make web)');
  process.exit(2);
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
  const W = 640;
  const ega = (c) => {
    const b = (c & 1 ? 0xaa : 0) + (c & 8 ? 0x55 : 0);
    const g = (c & 2 ? 0xaa : 0) + (c & 16 ? 0x55 : 0);
    const r = (c & 4 ? 0xaa : 0) + (c & 32 ? 0x55 : 0);
    return [r, g, b];
  };
  const canvas = document.getElementById('screen');
  const pixels = () => canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  // The canvas pixel at the middle of source pixel (sx, sy), by the fit.
  const at = (f, sx, sy) => [
    f.picture.x + Math.floor(((sx - f.source.x + 0.5) * f.picture.w) / f.source.w),
    f.picture.y + Math.floor(((sy - f.source.y + 0.5) * f.picture.h) / f.source.h),
  ];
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
    // The main window's colour numbers, as text to carry across pages.
    mainWindow() {
      const c = window.belvo.colourNumbers();
      let t = '';
      for (let y = 2; y <= 477; ++y) for (let x = 2; x <= 478; ++x) t += c[y * W + x].toString(16);
      return t;
    },
    // Source pixels whose middle on the canvas does not show their colour
    // number through the palette; the band in the border colour, black
    // beyond. Exact wherever each source pixel covers a whole output pixel
    // (sharp from 2x, integer and nearest from 1x).
    mismatches() {
      const f = window.belvo.fit();
      if (!f || f.width !== canvas.width || f.height !== canvas.height) return 'no frame at the canvas size';
      if (f.multiple < (f.scaling === 'sharp' ? 2 : 1)) return `no exact pixels at ${f.scaling} ${f.multiple}x`;
      const c = window.belvo.colourNumbers();
      const lut = window.belvo.palette().map(ega);
      const img = pixels();
      const shows = (x, y, [r, g, b]) => {
        const i = 4 * (y * f.width + x);
        return img[i] === r && img[i + 1] === g && img[i + 2] === b ? '' : `${img.slice(i, i + 3)}`;
      };
      let n = 0;
      let first = '';
      for (let sy = f.source.y; sy < f.source.y + f.source.h; ++sy) {
        for (let sx = f.source.x; sx < f.source.x + f.source.w; ++sx) {
          const [x, y] = at(f, sx, sy);
          const got = shows(x, y, lut[c[sy * W + sx]]);
          if (got && !n++) first = ` (first at ${sx},${sy}: colour ${c[sy * W + sx]} shows ${got})`;
        }
      }
      // Along the middle row: the band left and right of the picture, black beyond.
      const y = f.picture.y + (f.picture.h >> 1);
      const border = ega(window.belvo.border());
      for (const [x, want, what] of [
        [f.band.x, border, 'band'], [f.band.x + f.band.w - 1, border, 'band'],
        [f.band.x - 1, [0, 0, 0], 'beyond'], [f.band.x + f.band.w, [0, 0, 0], 'beyond'],
      ]) {
        if (x < 0 || x >= f.width || (x >= f.picture.x && x < f.picture.x + f.picture.w)) continue;
        const got = shows(x, y, want);
        if (got && !n++) first = ` (the ${what} at ${x},${y} shows ${got})`;
      }
      return n ? n + first : 0;
    },
    // A hash of the canvas where source rectangle x0, y0, w, h shows.
    canvasHash(x0, y0, w, h) {
      const f = window.belvo.fit();
      const [x, y] = at(f, x0, y0);
      const [x1, y1] = at(f, x0 + w, y0 + h);
      const img = canvas.getContext('2d').getImageData(x, y, x1 - x, y1 - y).data;
      let hsh = 0;
      for (let i = 0; i < img.length; ++i) hsh = (hsh * 31 + img[i]) | 0;
      return hsh;
    },
    // Once the title has gone (the main window cleared), types p as soon as
    // the main window has n pixels drawn.
    pauseAt(n) {
      let cleared = false;
      return new Promise((resolve) => {
        const look = () => {
          const drawn = this.drawn();
          cleared = cleared || drawn === 0;
          if (!cleared || drawn < n) return setTimeout(look, 0);
          document.dispatchEvent(new KeyboardEvent('keydown', { key: 'p' }));
          resolve();
        };
        look();
      });
    },
    // Rectangles in CSS pixels: the picture on the page, an element.
    pictureBox() {
      const f = window.belvo.fit();
      const r = canvas.getBoundingClientRect();
      const k = r.width / f.width;
      return { left: r.left + f.picture.x * k, top: r.top + f.picture.y * k,
               width: f.picture.w * k, height: f.picture.h * k };
    },
    box(selector) {
      const r = document.querySelector(selector).getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height };
    },
    // What the canvas shows in the rendering step after its box next
    // changes size (before the program could make a frame for it): its
    // size, the room's in device pixels, and whether its middle column is
    // lit at the top and the bottom.
    nextResize() {
      let first = true;
      return new Promise((resolve) => {
        const ro = new ResizeObserver(() => {
          if (first) return void (first = false);
          ro.disconnect();
          const r = document.getElementById('room').getBoundingClientRect();
          const k = window.devicePixelRatio;
          const x = canvas.width >> 1;
          const lit = (y) => canvas.getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3).some((v) => v > 0);
          resolve({ canvas: [canvas.width, canvas.height], room: [Math.round(r.width * k), Math.round(r.height * k)],
                    top: lit(0), bottom: lit(canvas.height - 1) });
        });
        ro.observe(canvas);
      });
    },
    // The palette start-up leaves: the default but for the blinking entry.
    startColours() {
      const p = window.belvo.palette();
      return p.filter((v, i) => i !== 2).join() === '0,1,3,4,5,20,7,56,57,58,59,60,61,62,63';
    },
    frames(n) {
      return new Promise((resolve) => {
        const tick = () => (--n <= 0 ? resolve() : requestAnimationFrame(tick));
        requestAnimationFrame(tick);
      });
    },
  };
}

const server = await serve(root);
const base = `http://127.0.0.1:${server.address().port}/`;
const errors = [];
let browser = null;
let page;
try {
  const open = async (settings) => {
    const b = await launch({
      timeoutMs: STEP_MS,
      args: ['--disable-dev-shm-usage', '--mute-audio', '--autoplay-policy=no-user-gesture-required'],
      ...settings,
    });
    b.page.on('console', (m) => {
      if (m.type !== 'error') return;
      if (/favicon/.test(m.text) || /favicon/.test(m.url)) return;
      errors.push(m.text);
    });
    b.page.on('pageerror', (e) => errors.push(e));
    return b;
  };
  browser = await open({ width: 1920, height: 1080 });
  page = browser.page;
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

  // Loads the page and waits for the program's title screen to blink
  // (keys typed before it are dropped).
  const load = async (url) => {
    await page.goto(url);
    await page.evaluate(installProbes);
    await wait(() => window.belvo.fit() !== null && [9, 11].includes(window.belvo.palette()[2]));
    await page.evaluate(() => document.getElementById('screen').focus());
  };
  // Frozen: nothing changes over half a second.
  const frozen = () =>
    settle(async () => {
      window.probe.keep('frozen');
      await new Promise((r) => setTimeout(r, 500));
      return window.probe.differ('frozen') === 0;
    });

  await step('the page loads and the program starts', async () => {
    await load(base + '?seed=3');
    check((await page.evaluate(() => document.title)) === 'Belvo', 'page title');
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

  await step('the picture spans the room at once when the window changes size: 1920 x 950, 1366 x 768', async () => {
    for (const [w, h] of [[1920, 950], [1366, 768]]) {
      await page.evaluate(() => {
        window.probe.resized = window.probe.nextResize();
        return window.probe.frames(2);
      });
      await page.viewport(w, h);
      const at = await page.evaluate(() => window.probe.resized);
      check(at.canvas.join() === at.room.join() && at.top && at.bottom,
            `${w} x ${h}, as the room changed: ${JSON.stringify(at)}`);
      // And the program's own frame for it, the picture as tall as the room.
      await wait(() => {
        const f = window.belvo.fit(), c = document.getElementById('screen');
        return f && f.width === c.width && f.height === c.height;
      });
      const got = await page.evaluate(() => ({ fit: window.belvo.fit(), room: window.probe.box('#room') }));
      check(got.fit.picture.h === h && got.room.height === h, `${w} x ${h}: ${JSON.stringify(got)}`);
    }
    await page.viewport(1920, 1080);
  });

  await step('a click on the title starts the drawing', async () => {
    await page.click('#screen');
    await wait(() => window.probe.drawn() > 2000);
    // Well past the start-up, which drops the keys typed meanwhile.
    await sleep(1000);
    await page.evaluate(() => window.probe.keep('before'));
    await wait(() => window.probe.differ('before') > 0);
    const [f0, p0, t0] = await page.evaluate(() => [window.belvo.frames, window.belvo.presents(), performance.now()]);
    await sleep(2000);
    const [f1, p1, t1] = await page.evaluate(() => [window.belvo.frames, window.belvo.presents(), performance.now()]);
    const fit = await page.evaluate(() => window.belvo.fit());
    const us = (p1.averageUs * p1.count - p0.averageUs * p0.count) / (p1.count - p0.count);
    console.log(`     ${((f1 - f0) * 1000 / (t1 - t0)).toFixed(1)} frames per second while drawing; ` +
                `presents into ${fit.width} x ${fit.height} (${fit.scaling} ${fit.multiple}x): ` +
                `${(us / 1000).toFixed(2)} ms on average, ${(p1.maxUs / 1000).toFixed(1)} ms at most`);
  });

  await step('a 1920 x 1080 window: the picture fills its height, the controls beside it', async () => {
    const got = await page.evaluate(() => ({
      fit: window.belvo.fit(),
      canvas: [document.getElementById('screen').width, document.getElementById('screen').height],
      picture: window.probe.pictureBox(),
      bar: window.probe.box('#bar'),
    }));
    check(got.fit.picture.h === 1080 && got.fit.picture.w === 1440,
          `picture ${got.fit.picture.w} x ${got.fit.picture.h}`);
    check(got.canvas.join() === `${got.fit.width},${got.fit.height}`, `canvas ${got.canvas} for a fit of ${got.fit.width} x ${got.fit.height}`);
    const { picture: p, bar: b } = got;
    const apart = b.left >= p.left + p.width || b.left + b.width <= p.left ||
                  b.top >= p.top + p.height || b.top + b.height <= p.top;
    const inside = b.left >= 0 && b.top >= 0 && b.left + b.width <= 1920 && b.top + b.height <= 1080;
    check(apart && inside && b.width > 0, `bar ${JSON.stringify(b)}, picture ${JSON.stringify(p)}`);
  });

  await step('while paused, M changes the canvas colours but not the colour numbers', async () => {
    await key('p');
    await frozen();
    await page.evaluate(() => window.probe.keep('a'));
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

  // Drawn in full and waiting: the window's loop drops keys typed before.
  const helpShown = () =>
    settle(async () => {
      if (window.probe.differ('a') < 5000) return false;
      window.probe.keep('shown');
      await new Promise((r) => setTimeout(r, 300));
      return window.probe.differ('shown') === 0;
    });

  await step('H opens the help window and ESC closes it, leaving the picture as it was', async () => {
    await key('h');
    await helpShown();
    await page.evaluate(() => window.probe.keep('help'));
    await key('Escape');
    await wait(() => window.probe.differ('a') === 0);
    check((await page.evaluate(() => window.belvo.status)) === null, 'ESC in the help window ended the run');
  });

  await step('the on-screen keys type as the keyboard does: H and ESC', async () => {
    const hidden = await page.evaluate(() => document.getElementById('keys').hidden);
    check(hidden, 'on-screen keys shown without a touch screen');
    await page.click('#show-keys');
    const labels = await page.evaluate(() => Array.from(document.querySelectorAll('#keys button'), (b) => b.textContent).join(' '));
    check(labels === '0 2 4 8 A B C D F H L M O P R T W + - ! ESC', `keys ${labels}`);
    const taken = await page.evaluate(() => window.belvo.keysTaken);
    await page.click('#keys [data-key="H"]');
    await wait((n) => window.belvo.keysTaken > n, taken);
    await helpShown();
    const off = await page.evaluate(() => window.probe.differ('help'));
    check(off === 0, `the help window differs from the keyboard's in ${off} pixels`);
    await page.click('#keys [data-key="ESC"]');
    await wait(() => window.probe.differ('a') === 0);
    await page.click('#show-keys');
    await key('p');
    await wait(() => window.probe.differ('a') > 0);
  });

  await step('the pace buttons step over the ladder 0.125x .. 1024x, max and back; the screenshot button offers the VGA picture', async () => {
    // [pace, slower, faster]
    const table = [
      [0.125, 0.125, 0.25], [0.25, 0.125, 0.5], [0.5, 0.25, 1], [1, 0.5, 2], [2, 1, 4], [512, 256, 1024],
      [1024, 512, 0], [0, 1024, 0],
      [0.1, 0.1, 0.125], [0.3, 0.25, 0.5], [1.5, 1, 2], [3, 2, 4], [1000, 512, 1024],
    ];
    const got = await page.evaluate((rows) => rows.map(([p]) => [p, window.belvo.nextPace(p, false), window.belvo.nextPace(p, true)]), table);
    const wrong = got.filter((row, i) => row.join() !== table[i].join());
    check(!wrong.length, `pace, slower, faster: ${JSON.stringify(wrong)}`);
    await wait(() => window.belvo.pace === 1);
    await page.click('#faster');
    await wait(() => window.belvo.pace === 2);
    await page.click('#slower');
    await page.click('#slower');
    await wait(() => window.belvo.pace === 0.5);
    await page.click('#faster');
    await wait(() => window.belvo.pace === 1);
    // Eleven steps up reach max; from there the ladder is walked down and up
    // again, whatever the run makes of 1024x.
    for (let i = 0; i < 11; ++i) await page.click('#faster');
    await wait(() => window.belvo.pace === 0 && document.getElementById('pace').textContent === 'max');
    await page.click('#slower');
    await page.click('#slower');
    await wait(() => window.belvo.pace === 512);
    await page.click('#faster');
    await wait(() => window.belvo.pace > 512);
    await page.click('#faster');
    await wait(() => window.belvo.pace === 0);
    for (let i = 0; i < 11; ++i) await page.click('#slower');
    await wait(() => window.belvo.pace === 1);
    await page.click('#screenshot');
    await wait(() => /^belvo-[0-9]{8}-[0-9]{6}\.png$/.test(window.belvo.screenshot || ''));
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

  await step('a 500 x 400 window: no scrollbars, the controls below the picture, keys or not', async () => {
    await page.viewport(500, 400);
    for (const keys of [false, true]) {
      if (keys !== (await page.evaluate(() => !document.getElementById('keys').hidden))) await page.click('#show-keys');
      // The frame made for the canvas as it now is.
      await wait(() => {
        const f = window.belvo.fit(), c = document.getElementById('screen');
        const r = c.getBoundingClientRect();
        return f && f.width === c.width && f.height === c.height &&
               Math.abs(f.width - r.width) < 1 && Math.abs(f.height - r.height) < 1;
      });
      const got = await page.evaluate(() => {
        const d = document.scrollingElement;
        return {
          scroll: [d.scrollWidth, d.clientWidth, d.scrollHeight, d.clientHeight],
          picture: window.probe.pictureBox(),
          controls: window.probe.box('#controls'),
        };
      });
      const [sw, cw, sh, ch] = got.scroll;
      check(sw <= cw && sh <= ch, `keys ${keys}: scrolls ${sw} x ${sh} in ${cw} x ${ch}`);
      const p = got.picture, c = got.controls;
      check(p.top >= 0 && p.left >= 0 && p.left + p.width <= 500 && p.top + p.height <= c.top + 0.5 &&
            c.top + c.height <= 400.5, `keys ${keys}: picture ${JSON.stringify(p)}, controls ${JSON.stringify(c)}`);
    }
    await page.click('#show-keys');
    await page.viewport(1920, 1080);
  });

  await step('! then ESC ends with status 0 and the 14-line dump in the page', async () => {
    await key('!');
    await key('Escape');
    await wait(() => window.belvo.status !== null);
    const end = await page.evaluate(() => ({
      status: window.belvo.status,
      text: document.getElementById('panel').textContent,
      shown: document.getElementById('panel').checkVisibility(),
      restart: document.getElementById('restart').checkVisibility(),
    }));
    check(end.status === 0, `status ${end.status}`);
    check(end.shown, 'the panel is hidden');
    check(end.restart, 'no Restart button');
    const dump = end.text.split('\n').filter((l) => /^[a-z(][a-z ,()0-9]{14}= {4}\S/.test(l));
    check(dump.length === 14, `${dump.length} dump lines in:\n${end.text}`);
    check(/^shape {10}= {4}\d+$/.test(dump[0]), `first dump line "${dump[0]}"`);
    check(/status 0/.test(end.text), 'no status in the panel');
    check(/press a key to start it again/.test(end.text), `the panel does not say how to start again:\n${end.text}`);
  });

  await step('after ESC the picture stays; ESC again closes the panel, any other key starts again', async () => {
    await page.evaluate(() => window.probe.frames(3));
    const lit = () => {
      const c = document.getElementById('screen');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] || d[i + 1] || d[i + 2]) ++n;
      return n / (d.length / 4);
    };
    // The frame and side panel alone light a good part of it; text mode none.
    const shown = await page.evaluate(lit);
    check(shown > 0.05, `${(shown * 100).toFixed(1)} % of the canvas lit after the end, palette ` +
          (await page.evaluate(() => window.belvo.palette().join())));
    await page.press('Escape');
    await wait(() => document.getElementById('ending').hidden);
    check((await page.evaluate(() => window.belvo.status)) === 0, 'ESC started a new run');
    await page.press('x');
    await wait(() => window.belvo.status === null && window.belvo.fit() !== null &&
                     [9, 11].includes(window.belvo.palette()[2]));
    await page.evaluate(() => document.getElementById('screen').focus());
    await key('Space');
    await wait(() => window.belvo.stage() === 3);
  });

  // The same keys at the same point: start, then pause once the main window
  // has this much drawn. Gives the main window's colour numbers.
  const runToPause = async () => {
    await key('Space');
    await page.evaluate(() => window.probe.pauseAt(30000));
    await frozen();
    return page.evaluate(() => window.probe.mainWindow());
  };
  // Of the main window's pixels drawn in either, the share alike: the two
  // runs pause a frame or two apart.
  const alike = (a, b) => {
    let drawn = 0, same = 0;
    for (let i = 0; i < a.length; ++i) {
      if (a[i] === '0' && b[i] === '0') continue;
      ++drawn;
      if (a[i] === b[i]) ++same;
    }
    return same / drawn;
  };
  let first = null;
  let command = null;

  await step('Restart runs the program again from the start with the same command line', async () => {
    await load(base + '?shape=7&symmetry=4&speed=1.5&scaling=integer&picture-only');
    command = await page.evaluate(() => window.belvo.arguments.join(' '));
    check(/^--seed=\d+ --speed=1\.5 --symmetry=4 --scaling=integer --picture-only -- 7$/.test(command),
          `command line ${command}`);
    first = await runToPause();
    // The main window's picture alone, twice its size.
    const shown = await page.evaluate(() => ({ fit: window.belvo.fit(), mismatches: window.probe.mismatches() }));
    const { source: src, picture: pic } = shown.fit;
    check(`${src.x},${src.y},${src.w},${src.h}` === '1,1,479,478' && shown.fit.scaling === 'integer' &&
          pic.w === 958 && pic.h === 956, `shown ${JSON.stringify(shown.fit)}`);
    check(shown.mismatches === 0, `${shown.mismatches} canvas pixels off their palette colour`);
    await key('Escape');
    await wait(() => window.belvo.status === 0);
    await page.click('#restart');
    await wait(() => window.belvo.status === null && window.belvo.fit() !== null &&
                     [9, 11].includes(window.belvo.palette()[2]));
    const again = await page.evaluate(() => ({
      restart: document.getElementById('restart').checkVisibility(),
      panel: document.getElementById('panel').checkVisibility(),
    }));
    check(!again.restart && !again.panel, `after Restart ${JSON.stringify(again)}`);
    const second = await runToPause();
    const share = alike(first, second);
    check(share > 0.8, `the restarted run's picture is ${(share * 100).toFixed(1)} % alike`);
  });

  await step('the link to this picture runs the same picture', async () => {
    const href = await page.evaluate(() => document.getElementById('link').href);
    const seed = /--seed=(\d+)/.exec(command)[1];
    const url = new URL(href);
    const want = { seed, shape: '7', symmetry: '4', speed: '1.5', scaling: 'integer', 'picture-only': '' };
    check(Object.entries(want).every(([k, v]) => url.searchParams.get(k) === v), `link ${href}`);
    await load(href);
    const same = await page.evaluate(() => [window.belvo.arguments.join(' '), document.getElementById('link').href]);
    check(same[0] === command && same[1] === href, `from the link: ${same.join(', ')}`);
    const share = alike(first, await runToPause());
    check(share > 0.8, `the linked run's picture is ${(share * 100).toFixed(1)} % alike`);
    await key('Escape');
    await wait(() => window.belvo.status === 0);
  });

  // Keys played by hand, then P: the session's link, and the same file
  // dropped on the page, pause the replay at the same moment of the run's
  // clock, so the main window's colour numbers are the same.
  let played = null;
  await step('the link carries the session: opened, it plays the same keys to the same paused picture, pixel for pixel', async () => {
    await load(base + '?seed=11&speed=4');
    await key('Space');
    await wait(() => window.belvo.stage() === 3);
    for (const k of ['4', 'm', '8', 'c', 'p']) {
      await sleep(250);
      await key(k);
    }
    await frozen();
    // The colour numbers and the palette they show through.
    const picture = await page.evaluate(() => window.probe.mainWindow() + window.belvo.palette().join());
    await page.click('#session');
    played = await page.evaluate(() => ({ link: window.belvo.link(), ...window.belvo.session,
                                          offered: document.getElementById('downloads').textContent }));
    check(/^belvo-\d{8}-\d{6}\.belvo$/.test(played.name) && played.offered === played.name, `offered ${played.offered}`);
    check(/^## belvo session 1\n/.test(played.text) && /^## seed 11$/m.test(played.text), played.text.slice(0, 200));
    const typed = played.text.split('\n').filter((l) => l.startsWith('@')).join(' ');
    check(/ SPACE.* 4.* m.* 8.* c.* p/.test(' ' + typed), `the session's keys: ${typed}`);
    const url = new URL(played.link);
    check(url.hash.startsWith('#session=') && url.searchParams.get('seed') === '11', `link ${played.link.slice(0, 200)}`);
    await page.goto('about:blank');  // a new load, not a move within the page
    await page.goto(played.link);
    await page.evaluate(installProbes);
    await settle(() => window.belvo.stage() === 3 && window.probe.drawn() > 0);
    await frozen();
    const replayed = await page.evaluate(() => ({ picture: window.probe.mainWindow() + window.belvo.palette().join(), link: window.belvo.link(),
                                                  args: window.belvo.arguments.join(' '), notice: window.belvo.notice,
                                                  text: (document.getElementById('session').click(), window.belvo.session.text) }));
    check(replayed.args === '' && replayed.notice === '', `replayed with "${replayed.args}", notice "${replayed.notice}"`);
    // The same session, key for key, in its download and its own link.
    check(replayed.text === played.text, 'the replayed run offers another session');
    check(new URL(replayed.link).hash === url.hash, 'the replayed run links another session');
    // Paused by the replayed P at the same moment of the run's clock.
    const differ = (a, b) => [...a].filter((c, i) => c !== b[i]).length;
    const off = differ(picture, replayed.picture);
    check(off === 0, `the replayed picture differs in ${off} pixels`);
    played.picture = picture;
  });

  await step('a session file dropped on the page plays it; a link with a bad session says so and runs without it', async () => {
    await page.goto(base + '?seed=3#session=%zz');
    await page.evaluate(installProbes);
    await wait(() => window.belvo.fit() !== null && [9, 11].includes(window.belvo.palette()[2]));
    const bad = await page.evaluate(() => ({ notice: window.belvo.notice, args: window.belvo.arguments.join(' '),
                                             shown: document.getElementById('notice').checkVisibility() }));
    check(/^The link's session has a broken %-escape/.test(bad.notice) && bad.shown && bad.args === '--seed=3',
          JSON.stringify(bad));
    await page.evaluate((text) => {
      const data = new DataTransfer();
      data.items.add(new File([text], 'played.belvo'));
      document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));
    }, played.text);
    await settle(() => window.belvo.stage() === 3 && window.belvo.arguments.length === 0 && window.probe.drawn() > 0);
    await frozen();
    const dropped = await page.evaluate(() => ({ picture: window.probe.mainWindow() + window.belvo.palette().join(),
                                                 notice: window.belvo.notice }));
    const off = [...played.picture].filter((c, i) => c !== dropped.picture[i]).length;
    check(off === 0 && dropped.notice === '', `the dropped session's picture differs in ${off} pixels (${dropped.notice})`);
    check(new URL(await page.evaluate(() => window.belvo.link())).hash === new URL(played.link).hash,
          'the dropped session is not the one its link carries');
  });

  await step('a phone on its side (800 x 360, 2 device pixels a pixel, touch): the on-screen keys beside the picture', async () => {
    // A browser of its own: a screen's device pixel ratio is not one a
    // page can be given afterwards.
    const desk = page;
    const phone = await open({ width: 800, height: 360, ratio: 2 });
    page = phone.page;
    try {
      await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
      await load(base);
      await page.evaluate(() => window.probe.frames(3));
      const got = await page.evaluate(() => {
        const d = document.scrollingElement;
        const c = document.getElementById('screen');
        const r = c.getBoundingClientRect();
        return {
          keys: document.getElementById('keys').checkVisibility(),
          beside: document.getElementById('stage').classList.contains('beside'),
          scroll: [d.scrollWidth, d.clientWidth, d.scrollHeight, d.clientHeight],
          canvas: [c.width, c.height, r.width, r.height],
          picture: window.belvo.fit().picture,
        };
      });
      const [sw, cw, sh, ch] = got.scroll;
      const [w, h, cssW, cssH] = got.canvas;
      check(got.keys && got.beside && sw <= cw && sh <= ch, JSON.stringify(got));
      check(Math.abs(w - 2 * cssW) < 1 && Math.abs(h - 2 * cssH) < 1 && got.picture.h === 720,
            `canvas ${w} x ${h} for ${cssW} x ${cssH} CSS pixels, picture ${JSON.stringify(got.picture)}`);
    } finally {
      page = desk;
      await phone.close();
    }
  });

  await step('a URL parameter out of range: one sentence naming it and its range, and no run', async () => {
    for (const [query, names] of [['?speed=9999', /^The address gives speed=9999, but speed takes .*0\.1 to 1000.*\.$/],
      ['?symmetry=5', /^The address gives symmetry=5, but symmetry takes 0, 2, 4 or 8\.$/]]) {
      await page.goto(base + query);
      await wait(() => window.belvo.status !== null);
      const got = await page.evaluate(() => {
        const d = document.scrollingElement;
        return { status: window.belvo.status, text: document.getElementById('panel').textContent,
                 shown: document.getElementById('panel').checkVisibility(),
                 without: document.getElementById('without').getAttribute('href'),
                 scroll: [d.scrollWidth, d.clientWidth] };
      });
      check(got.status === 64 && got.shown && names.test(got.text), `${query}: ${JSON.stringify(got)}`);
      check(got.scroll[0] <= got.scroll[1], `${query}: scrolls ${got.scroll[0]} in ${got.scroll[1]}`);
      check(!/[?&](speed|symmetry)=/.test(got.without), `${query}: the link without it is ${got.without}`);
    }
  });

  await step('a phone (390 x 844, touch): a tap leaves the title, the first on-screen key acts, a tap after ESC starts again', async () => {
    const desk = page;
    const phone = await open({ width: 390, height: 844, ratio: 3 });
    page = phone.page;
    const tap = async (selector) => {
      const [x, y] = await page.evaluate((sel) => {
        const r = document.querySelector(sel).getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2];
      }, selector);
      await page.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
      await page.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    };
    try {
      await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
      await load(base + '?seed=5');
      await tap('#screen');
      await wait(() => window.belvo.stage() === 3);
      check(await page.evaluate(() => window.probe.startColours()), 'not the colours of start-up');
      await tap('#keys [data-key="M"]');
      await wait(() => !window.probe.startColours());
      await tap('#keys [data-key="ESC"]');
      await wait(() => window.belvo.status === 0);
      await tap('#screen');
      // The new run has its VGA (and a frame) once fit() is not null.
      await wait(() => window.belvo.status === null && window.belvo.fit() !== null &&
                       [9, 11].includes(window.belvo.palette()[2]));
      // An on-screen key on the title leaves it, and then acts.
      await tap('#keys [data-key="M"]');
      await wait(() => window.belvo.stage() === 3);
      await wait(() => !window.probe.startColours());
      const got = await page.evaluate(() => {
        const d = document.scrollingElement;
        return { scroll: [d.scrollWidth, d.clientWidth, d.scrollHeight, d.clientHeight],
                 picture: window.belvo.fit().picture, canvas: window.probe.box('#screen') };
      });
      const [sw, cw, sh, ch] = got.scroll;
      check(sw <= cw && sh <= ch && got.picture.w === 390 * 3, JSON.stringify(got));
    } finally {
      page = desk;
      await phone.close();
    }
  });

  await step('allow-flashing reaches the program, unless the browser asks for reduced motion: then a quarter of the pace and the guard', async () => {
    await load(base + '?seed=5&speed=2&allow-flashing');
    const plain = await page.evaluate(() => window.belvo.arguments.join(' '));
    check(plain === '--seed=5 --speed=2 --allow-flashing', `command line ${plain}`);
    await page.send('Emulation.setEmulatedMedia', {
      features: [{ name: 'prefers-reduced-motion', value: 'reduce' }],
    });
    try {
      await load(base + '?seed=5&speed=2&allow-flashing');
      const calm = await page.evaluate(() => window.belvo.arguments.join(' '));
      check(calm === '--seed=5 --speed=0.5', `command line ${calm}`);
      await load(base + '?seed=5');
      const plainCalm = await page.evaluate(() => window.belvo.arguments.join(' '));
      check(plainCalm === '--seed=5 --speed=0.25', `command line ${plainCalm}`);
    } finally {
      await page.send('Emulation.setEmulatedMedia', { features: [] });
    }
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
