// Not a test: what the page costs, against an empty page and the native
// window. Serves the built page, drives headless Chromium at 1920 x 1080
// through the DevTools pipe and, in alternating rounds, measures the share
// of one core that all of Chromium's processes take (utime + stime from
// /proc) for
//   draw    the page drawing from a fixed seed, once past the title
//   paused  the same page paused (P)
//   title   the title screen of a fresh load
//   empty   an empty page that asks for every animation frame
//   blank   an empty page that asks for nothing (the browser's own floor)
//   replay  a page with no program that puts the drawing's canvas updates
//           again: the same canvas, the same rectangles at the same times
//           as the draw figure of the round (recorded there), from a
//           buffer of fixed pixels: what the canvas traffic alone costs
//   treplay the same for the title's updates
//   blink   a page with no canvas whose only work is a box the size of the
//           title's first update changing colour five times a second, as
//           the title blinks: what any change shown that often costs
//   window  the native window, fullscreen under Xvfb at the same size and
//           seed (tests/web/window_cpu.bash: belvo + the X server)
// and, for the page, how many setTimeout, requestAnimationFrame and
// MessagePort.postMessage calls it makes a second. Prints each round and
// the medians; the figures are for the notes, not a pass mark.
//   node tests/web/page_cost.mjs DIR [BELVO] [--rounds N] [--seconds S] [--seed N]
// DIR holds the built page (make web); BELVO a native Release belvo (no
// window figures without it).
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch } from './chromium.mjs';
import { serve } from './serve.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const positional = [];
const settings = { rounds: 5, seconds: 10, seed: 7 };
for (let i = 2; i < process.argv.length; ++i) {
  const a = process.argv[i];
  if (a.startsWith('--') && a.slice(2) in settings) settings[a.slice(2)] = Number(process.argv[++i]);
  else positional.push(a);
}
const [dir, belvo] = positional;
if (!dir || !existsSync(join(dir, 'belvo.wasm'))) {
  console.error('usage: node page_cost.mjs DIR [BELVO] [--rounds N] [--seconds S] [--seed N]');
  process.exit(2);
}
const { rounds, seconds, seed } = settings;

// Clock ticks (utime + stime) of pid and all its descendants, and of the
// renderers among them.
const HZ = 100;
function treeTicks(root) {
  const kids = new Map();
  const own = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const pid = Number(name);
      const ppid = Number(f[1]);
      own.set(pid, Number(f[11]) + Number(f[12]));
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(pid);
    } catch {
      // gone meanwhile
    }
  }
  const ticks = new Map();
  const walk = (pid) => {
    ticks.set(pid, own.get(pid) || 0);
    for (const k of kids.get(pid) || []) walk(k);
  };
  walk(root);
  return ticks;
}
function isRenderer(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer');
  } catch {
    return false;
  }
}

// Counts the page's timer and frame requests, from before its own scripts run.
const COUNTERS = `(() => {
  const c = (window.__cost = { setTimeout: 0, raf: 0, postMessage: 0, puts: null });
  // While puts is an array, the screen's putImageData calls: [time, dx, dy, sx, sy, sw, sh].
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...a) {
    if (c.puts && this.canvas.id === 'screen') c.puts.push([performance.now(), ...a]);
    return put.call(this, image, ...a);
  };
  const st = window.setTimeout;
  window.setTimeout = function (...a) { c.setTimeout++; return st.apply(this, a); };
  const raf = window.requestAnimationFrame;
  window.requestAnimationFrame = function (f) { c.raf++; return raf.call(this, f); };
  const pm = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function (...a) { c.postMessage++; return pm.apply(this, a); };
})();`;
const EMPTY = '<!doctype html><title>empty</title><script>const f = () => requestAnimationFrame(f); f();</script>';
const BLANK = '<!doctype html><title>blank</title>';

// The recorded updates (see record()) put again on a canvas of the same
// size and place: each frame waits for one timer and one animation frame,
// as the page's do.
function replayPage(r) {
  return `<!doctype html><title>replay</title><style>html, body { margin: 0; background: #000; }
canvas { position: absolute; display: block; }</style><canvas></canvas><script>
const r = ${JSON.stringify(r)};
const canvas = document.querySelector('canvas');
canvas.width = r.width;
canvas.height = r.height;
Object.assign(canvas.style, { left: r.box[0] + 'px', top: r.box[1] + 'px', width: r.box[2] + 'px', height: r.box[3] + 'px' });
const context = canvas.getContext('2d', { alpha: false });
const pixels = new Uint8ClampedArray(4 * r.width * r.height);
for (let i = 0; i < pixels.length; ++i) pixels[i] = i % 4 === 3 ? 255 : (i * 2654435761) >>> 27 << 3;
const image = new ImageData(pixels, r.width, r.height);
context.putImageData(image, 0, 0);
const start = performance.now();
let i = 0, lap = 0;
const next = () => {
  if (!r.frames.length) return;
  if (i === r.frames.length) i = 0, ++lap;
  const f = r.frames[i++];
  const at = start + lap * r.span + f[0];
  setTimeout(() => requestAnimationFrame(() => {
    for (let k = 1; k < f.length; k += 6) context.putImageData(image, f[k], f[k + 1], f[k + 2], f[k + 3], f[k + 4], f[k + 5]);
    next();
  }), Math.max(0, at - performance.now()));
};
next();
</script>`;
}

function blinkPage(r) {
  const f = r.frames[0] || [0, 0, 0, 0, 0, 100, 100];
  // (CSS pixels are device pixels here: the browser's scale is 1.)
  return `<!doctype html><title>blink</title><style>html, body { margin: 0; background: #000; }
div { position: absolute; left: ${r.box[0] + f[3]}px; top: ${r.box[1] + f[4]}px; width: ${f[5]}px; height: ${f[6]}px; }</style><div></div><script>
const box = document.querySelector('div');
let on = false;
setInterval(() => { box.style.background = (on = !on) ? '#fff' : '#00a'; }, 200);
</script>`;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pages = { '/empty.html': EMPTY, '/blank.html': BLANK, '/replay.html': BLANK, '/treplay.html': BLANK, '/blink.html': BLANK };
const server = await serve(resolve(dir), pages);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await launch({
  width: 1920,
  height: 1080,
  timeoutMs: 60000,
  args: ['--disable-dev-shm-usage', '--mute-audio', '--autoplay-policy=no-user-gesture-required'],
});
const page = browser.page;
await page.send('Page.addScriptToEvaluateOnNewDocument', { source: COUNTERS });

// { cpu, renderer, setTimeout, raf, postMessage } over `seconds`.
async function sample() {
  const counts = () => page.evaluate(() => ({ ...window.__cost, t: performance.now() }));
  const c0 = await counts();
  const t0 = treeTicks(browser.pid);
  const w0 = Date.now();
  await sleep(seconds * 1000);
  const t1 = treeTicks(browser.pid);
  const w1 = Date.now();
  const c1 = await counts();
  let all = 0, renderer = 0;
  for (const [pid, v] of t1) {
    const d = v - (t0.get(pid) || 0);
    all += d;
    if (isRenderer(pid)) renderer += d;
  }
  const s = (w1 - w0) / 1000, cs = (c1.t - c0.t) / 1000;
  return {
    cpu: (100 * all) / HZ / s,
    renderer: (100 * renderer) / HZ / s,
    setTimeout: (c1.setTimeout - c0.setTimeout) / cs,
    raf: (c1.raf - c0.raf) / cs,
    postMessage: (c1.postMessage - c0.postMessage) / cs,
  };
}

// Starts recording the screen's updates; stop() makes them a replay page's
// data: frames of [time from the first, then dx, dy, sx, sy, sw, sh for each
// put], the calls of one frame being those within 2 ms of its first.
async function record() {
  await page.evaluate(() => {
    window.__cost.puts = [];
  });
  return async () => {
    const got = await page.evaluate(() => {
      const c = document.getElementById('screen');
      const b = c.getBoundingClientRect();
      const puts = window.__cost.puts;
      window.__cost.puts = null;
      return { puts, width: c.width, height: c.height, box: [b.left, b.top, b.width, b.height] };
    });
    const frames = [];
    const t0 = got.puts.length ? got.puts[0][0] : 0;
    for (const [t, dx, dy, sx = 0, sy = 0, sw = got.width, sh = got.height] of got.puts) {
      const last = frames[frames.length - 1];
      if (!last || t - t0 - last[0] > 2) frames.push([t - t0]);
      frames[frames.length - 1].push(dx, dy, sx, sy, sw, sh);
    }
    return { width: got.width, height: got.height, box: got.box, frames, span: seconds * 1000 };
  };
}

async function titleShown() {
  await page.waitFor(() => window.belvo && window.belvo.stage() === 1 && [9, 11].includes(window.belvo.palette()[2]));
  await page.evaluate(() => document.getElementById('screen').focus());
}

const figures = { draw: [], paused: [], title: [], empty: [], blank: [], replay: [], treplay: [], blink: [], window: [] };
const show = (name, f) =>
  console.log(`  ${name.padEnd(7)} ${f.cpu.toFixed(2).padStart(6)} %` +
    (f.renderer !== undefined ? ` (renderer ${f.renderer.toFixed(2)} %)` : '') +
    (f.setTimeout !== undefined ? `  setTimeout ${f.setTimeout.toFixed(0)}/s, rAF ${f.raf.toFixed(0)}/s, postMessage ${f.postMessage.toFixed(0)}/s` : '') +
    (f.server !== undefined ? ` (belvo ${f.belvo.toFixed(2)} %, X server ${f.server.toFixed(2)} %)` : ''));

console.log(`1920 x 1080, seed ${seed}, ${seconds} s each, ${rounds} rounds: share of one core`);
for (let r = 1; r <= rounds; ++r) {
  console.log(`round ${r}`);
  await page.goto(`${base}?seed=${seed}`);
  await titleShown();
  await sleep(1000);
  let stop = await record();
  show('title', (figures.title[r - 1] = await sample()));
  const titleUpdates = await stop();
  pages['/treplay.html'] = replayPage(titleUpdates);
  pages['/blink.html'] = blinkPage(titleUpdates);
  await page.press('Space');
  await page.waitFor(() => window.belvo.stage() === 3);
  await sleep(2000);
  stop = await record();
  show('draw', (figures.draw[r - 1] = await sample()));
  pages['/replay.html'] = replayPage(await stop());
  await page.press('p');
  await sleep(1000);
  show('paused', (figures.paused[r - 1] = await sample()));
  await page.goto(`${base}empty.html`);
  await sleep(1000);
  show('empty', (figures.empty[r - 1] = await sample()));
  await page.goto(`${base}blank.html`);
  await sleep(1000);
  show('blank', (figures.blank[r - 1] = await sample()));
  for (const name of ['replay', 'treplay', 'blink']) {
    await page.goto(`${base}${name}.html`);
    await sleep(1000);
    show(name, (figures[name][r - 1] = await sample()));
  }
  await page.goto('about:blank');
  if (belvo) {
    const out = spawnSync('bash', [join(here, 'window_cpu.bash'), resolve(belvo), String(seed), String(seconds)],
      { encoding: 'utf8' });
    const m = /^([\d.]+) ([\d.]+)$/m.exec(out.stdout);
    if (!m) {
      console.log(`  window: ${out.stdout}${out.stderr}`);
    } else {
      const f = { belvo: Number(m[1]), server: Number(m[2]) };
      f.cpu = f.belvo + f.server;
      show('window', (figures.window[r - 1] = f));
    }
  }
}
await browser.close();
server.close();

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};
console.log('medians');
for (const [name, list] of Object.entries(figures)) {
  if (!list.length) continue;
  const f = {};
  for (const k of Object.keys(list[0])) f[k] = median(list.map((x) => x[k]));
  show(name, f);
}
const d = median(figures.draw.map((f) => f.cpu));
const w = median(figures.window.map((f) => f.cpu));
const e = median(figures.empty.map((f) => f.cpu));
const rp = median(figures.replay.map((f) => f.cpu));
if (figures.window.length) {
  console.log(`page drawing / native window: ${(d / w).toFixed(2)}x; / empty page: ${(d / e).toFixed(2)}x`);
  console.log(`its canvas updates alone (replay) / native window: ${(rp / w).toFixed(2)}x`);
}
