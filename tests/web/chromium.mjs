// A small Chrome DevTools Protocol driver on Node's standard library: starts
// Chromium with --remote-debugging-pipe (it reads NUL-terminated JSON on fd 3
// and writes it on fd 4) and drives one page through a flattened session.
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';

export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = join(dir || '.', name);
      try {
        accessSync(p, constants.X_OK);
        return p;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH (apt-get install chromium, or set CHROMIUM)');
}

// Keys by the names the tests use: key, code, text and Windows key code.
function keyDescription(name) {
  const named = {
    Space: [' ', 'Space', ' ', 32],
    Escape: ['Escape', 'Escape', '', 27],
    Enter: ['Enter', 'Enter', '\r', 13],
    Tab: ['Tab', 'Tab', '', 9],
    Backspace: ['Backspace', 'Backspace', '', 8],
  };
  if (name in named) return named[name];
  const shifted = ')!@#$%^&*(';
  if (/^[a-zA-Z]$/.test(name)) return [name, 'Key' + name.toUpperCase(), name, name.toUpperCase().charCodeAt(0)];
  if (/^[0-9]$/.test(name)) return [name, 'Digit' + name, name, name.charCodeAt(0)];
  if (name.length === 1 && shifted.includes(name)) {
    const d = String(shifted.indexOf(name));
    return [name, 'Digit' + d, name, d.charCodeAt(0)];
  }
  if (name === ' ') return named.Space;
  throw new Error(`no key description for "${name}"`);
}

class Connection {
  constructor(proc, timeoutMs) {
    this.proc = proc;
    this.timeoutMs = timeoutMs;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Set();
    this.closedError = null;
    let parts = [];
    proc.stdio[4].on('data', (chunk) => {
      let start = 0;
      for (let end = chunk.indexOf(0); end !== -1; end = chunk.indexOf(0, start)) {
        parts.push(chunk.subarray(start, end));
        const text = Buffer.concat(parts).toString('utf8');
        parts = [];
        start = end + 1;
        this.dispatch(JSON.parse(text));
      }
      if (start < chunk.length) parts.push(chunk.subarray(start));
    });
    proc.stdio[4].on('error', () => {});
    proc.stdio[3].on('error', () => {});
  }

  dispatch(msg) {
    if (msg.id !== undefined) {
      const p = this.pending.get(msg.id);
      if (!p) return;
      this.pending.delete(msg.id);
      clearTimeout(p.timer);
      if (msg.error) p.reject(new Error(`${p.method}: ${msg.error.message}`));
      else p.resolve(msg.result);
      return;
    }
    for (const l of [...this.listeners]) l(msg);
  }

  send(method, params = {}, sessionId = undefined) {
    if (this.closedError) return Promise.reject(this.closedError);
    const id = this.nextId++;
    const msg = { id, method, params };
    if (sessionId) msg.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method}: no answer in ${this.timeoutMs} ms`));
      }, this.timeoutMs);
      this.pending.set(id, { method, resolve, reject, timer });
      this.proc.stdio[3].write(JSON.stringify(msg) + '\0');
    });
  }

  // Resolves with the first event for which match returns a value other
  // than undefined; rejects when the browser goes away or after timeoutMs.
  waitEvent(match, what, timeoutMs = this.timeoutMs) {
    if (this.closedError) return Promise.reject(this.closedError);
    return new Promise((resolve, reject) => {
      const done = () => {
        clearTimeout(timer);
        this.listeners.delete(listener);
        this.listeners.delete(onClose);
      };
      const listener = (msg) => {
        const v = match(msg);
        if (v === undefined) return;
        done();
        resolve(v);
      };
      const onClose = (msg) => {
        if (msg.method !== '(closed)') return;
        done();
        reject(this.closedError);
      };
      const timer = setTimeout(() => {
        done();
        reject(new Error(`timed out after ${timeoutMs} ms waiting for ${what}`));
      }, timeoutMs);
      this.listeners.add(listener);
      this.listeners.add(onClose);
    });
  }

  close(error) {
    if (this.closedError) return;
    this.closedError = error;
    for (const p of this.pending.values()) {
      clearTimeout(p.timer);
      p.reject(new Error(`${p.method}: ${error.message}`));
    }
    this.pending.clear();
    this.dispatch({ method: '(closed)' });
  }
}

class Page {
  constructor(conn, sessionId, timeoutMs) {
    this.conn = conn;
    this.sessionId = sessionId;
    this.timeoutMs = timeoutMs;
    this.handlers = { console: [], pageerror: [] };
    conn.listeners.add((msg) => {
      if (msg.sessionId === sessionId) this.onEvent(msg.method, msg.params);
    });
    this.requests = new Map();
  }

  send(method, params) {
    return this.conn.send(method, params, this.sessionId);
  }

  on(event, handler) {
    this.handlers[event].push(handler);
  }

  emit(event, value) {
    for (const h of this.handlers[event]) h(value);
  }

  // Console messages as { type, text, url }; uncaught exceptions as text.
  onEvent(method, params) {
    switch (method) {
      case 'Runtime.consoleAPICalled': {
        const text = params.args
          .map((a) => (a.value !== undefined ? String(a.value) : a.description || a.unserializableValue || a.type))
          .join(' ');
        const frame = params.stackTrace && params.stackTrace.callFrames[0];
        this.emit('console', { type: params.type, text, url: frame ? frame.url : '' });
        break;
      }
      case 'Runtime.exceptionThrown': {
        const d = params.exceptionDetails;
        this.emit('pageerror', (d.exception && d.exception.description) || d.text);
        break;
      }
      case 'Log.entryAdded':
        if (params.entry.source !== 'worker')
          this.emit('console', { type: params.entry.level, text: params.entry.text, url: params.entry.url || '' });
        break;
      case 'Network.requestWillBeSent':
        this.requests.set(params.requestId, params.request.url);
        break;
      case 'Network.responseReceived':
        if (params.response.status >= 400)
          this.emit('console', {
            type: 'error',
            text: `HTTP ${params.response.status} for ${params.response.url}`,
            url: params.response.url,
          });
        break;
      case 'Network.loadingFailed': {
        const url = this.requests.get(params.requestId) || '';
        this.requests.delete(params.requestId);
        if (!params.canceled) this.emit('console', { type: 'error', text: `${params.errorText} for ${url}`, url });
        break;
      }
      case 'Network.loadingFinished':
        this.requests.delete(params.requestId);
        break;
      default:
        break;
    }
  }

  async goto(url) {
    // Load events by loader, as the one of this navigation may come first.
    const loads = new Set();
    const listener = (msg) => {
      if (msg.sessionId !== this.sessionId || msg.method !== 'Page.lifecycleEvent') return;
      if (msg.params.name === 'load') loads.add(msg.params.loaderId);
    };
    this.conn.listeners.add(listener);
    try {
      const nav = await this.send('Page.navigate', { url });
      if (nav.errorText) throw new Error(`navigating to ${url}: ${nav.errorText}`);
      if (!loads.has(nav.loaderId))
        await this.conn.waitEvent(
          (msg) => (loads.has(nav.loaderId) ? true : undefined),
          `the load of ${url}`,
        );
    } finally {
      this.conn.listeners.delete(listener);
    }
  }

  // Runs fn(arg) in the page and gives its (awaited) value as JSON.
  evaluate(fn, arg) {
    return this.run(`(${fn})(${arg === undefined ? '' : JSON.stringify(arg)})`);
  }

  // Polls fn(arg) in the page every 50 ms until it is true.
  waitFor(fn, arg) {
    const poll = (f, a, timeout, what) =>
      new Promise((resolve, reject) => {
        const end = Date.now() + timeout;
        const tick = () => {
          let v;
          try {
            v = f(a);
          } catch (e) {
            reject(e);
            return;
          }
          if (v) resolve(true);
          else if (Date.now() > end) reject(new Error('timed out waiting for ' + what));
          else setTimeout(tick, 50);
        };
        tick();
      });
    const what = JSON.stringify(String(fn).replace(/\s+/g, ' ').slice(0, 200));
    return this.run(`(${poll})(${fn}, ${arg === undefined ? 'undefined' : JSON.stringify(arg)}, ${this.timeoutMs}, ${what})`);
  }

  async run(expression) {
    const r = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails) {
      const d = r.exceptionDetails;
      throw new Error(((d.exception && d.exception.description) || d.text).split('\n')[0]);
    }
    return r.result.value;
  }

  // The page's viewport in CSS pixels, each `ratio` device pixels wide.
  viewport(width, height, ratio = 1) {
    return this.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: ratio, mobile: false });
  }

  // A left click at the middle of the element that `selector` finds.
  async click(selector) {
    const at = await this.evaluate((sel) => {
      const e = document.querySelector(sel);
      if (!e || !e.getClientRects().length) return null;
      const r = e.getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    }, selector);
    if (!at) throw new Error(`nothing to click at ${selector}`);
    const [x, y] = at;
    await this.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y });
    await this.send('Input.dispatchMouseEvent', { type: 'mousePressed', x, y, button: 'left', buttons: 1, clickCount: 1 });
    await this.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x, y, button: 'left', buttons: 0, clickCount: 1 });
  }

  async press(name) {
    const [key, code, text, windowsVirtualKeyCode] = keyDescription(name);
    const common = { key, code, windowsVirtualKeyCode, nativeVirtualKeyCode: windowsVirtualKeyCode };
    await this.send('Input.dispatchKeyEvent', {
      type: text ? 'keyDown' : 'rawKeyDown',
      ...common,
      text,
      unmodifiedText: text,
    });
    await this.send('Input.dispatchKeyEvent', { type: 'keyUp', ...common });
  }
}

// Starts Chromium on a fresh profile and opens its first tab as a Page.
// ratio: device pixels per CSS pixel, as the screen has them.
export async function launch({ args = [], timeoutMs = 30000, width = 1024, height = 768, ratio = 1 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'belvo-chromium-'));
  const flags = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    // A page busy drawing must keep its timers and frames under load.
    '--disable-background-timer-throttling',
    '--disable-backgrounding-occluded-windows',
    '--disable-renderer-backgrounding',
    '--disable-hang-monitor',
    '--force-color-profile=srgb',
    '--password-store=basic',
    '--use-mock-keychain',
    `--window-size=${width},${height}`,
    `--force-device-scale-factor=${ratio}`,
    `--user-data-dir=${profile}`,
    '--remote-debugging-pipe',
    ...args,
  ];
  if (process.getuid?.() === 0) flags.push('--no-sandbox');
  flags.push('about:blank');

  const proc = spawn(findChromium(), flags, { stdio: ['ignore', 'pipe', 'pipe', 'pipe', 'pipe'] });
  // The tail of what it prints, without the noise of a machine with no D-Bus.
  let log = '';
  const keep = (d) => {
    const lines = d.toString().split('\n').filter((l) => l && !/dbus/i.test(l));
    if (lines.length) log = (log + lines.join('\n') + '\n').slice(-4000);
  };
  proc.stdout.on('data', keep);
  proc.stderr.on('data', keep);
  const conn = new Connection(proc, timeoutMs + 5000);
  const exited = new Promise((resolve) => {
    proc.on('exit', (code, signal) => {
      conn.close(new Error(`chromium exited (${signal || code})`));
      resolve();
    });
    proc.on('error', (e) => {
      conn.close(new Error(`chromium: ${e.message}`));
      resolve();
    });
  });

  const close = async () => {
    if (proc.exitCode === null && proc.signalCode === null) {
      conn.send('Browser.close').catch(() => {});
      const timer = setTimeout(() => proc.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    }
    rmSync(profile, { recursive: true, force: true, maxRetries: 5 });
  };

  try {
    const firstPage = conn.waitEvent(
      (m) => (m.method === 'Target.targetCreated' && m.params.targetInfo.type === 'page' ? m.params.targetInfo : undefined),
      'the first tab',
    );
    await conn.send('Target.setDiscoverTargets', { discover: true });
    const target = await firstPage;
    const { sessionId } = await conn.send('Target.attachToTarget', { targetId: target.targetId, flatten: true });
    const page = new Page(conn, sessionId, timeoutMs);
    await Promise.all([
      page.send('Page.enable'),
      page.send('Page.setLifecycleEventsEnabled', { enabled: true }),
      page.send('Runtime.enable'),
      page.send('Log.enable'),
      page.send('Network.enable'),
      page.viewport(width, height, ratio),
      page.send('Emulation.setFocusEmulationEnabled', { enabled: true }),
    ]);
    return { page, close, log: () => log, pid: proc.pid };
  } catch (e) {
    await close();
    throw new Error(`${e.message}\nchromium said:\n${log}`);
  }
}
