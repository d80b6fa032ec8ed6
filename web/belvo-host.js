// The page's side of the browser backend (platform/backends/web/web.cpp): the
// canvas, the key queue, the speaker, the downloads of a saved picture and
// the panel that shows how the program ended. Loaded before belvo.js,
// which finds its settings in Module.
'use strict';

(function () {
  const WIDTH = 640;
  const HEIGHT = 480;

  const canvas = document.getElementById('screen');
  const frameBox = document.getElementById('frame');
  const stage = document.getElementById('stage');
  const panel = document.getElementById('panel');
  const stateText = document.getElementById('state');
  const downloads = document.getElementById('downloads');
  const context = canvas.getContext('2d', { alpha: false });
  context.fillStyle = '#000';
  context.fillRect(0, 0, WIDTH, HEIGHT);

  // ?shape=7&seed=3&speed=2 become the command line.
  const params = new URLSearchParams(location.search);
  const args = [];
  if (params.has('seed')) args.push('--seed=' + params.get('seed'));
  if (params.has('speed')) args.push('--speed=' + params.get('speed'));
  if (params.has('mute')) args.push('--mute');
  if (params.has('shape')) args.push('--', params.get('shape'));

  let memory = null;  // where the VGA lives in the module's memory
  let dirtyTop = HEIGHT;
  let dirtyBottom = 0;
  let borderCss = '#000';
  let running = true;
  const keys = [];
  let wakeSleeper = null;
  const output = [];

  // Zero-length sleeps through a message: timers are clamped to 4 ms.
  const channel = new MessageChannel();
  const soon = [];
  channel.port1.onmessage = () => {
    const f = soon.shift();
    if (f) f();
  };
  function later(f) {
    soon.push(f);
    channel.port2.postMessage(0);
  }

  function heap() {
    return Module.HEAPU8;
  }

  function paint() {
    if (memory && dirtyBottom > dirtyTop) {
      const rgba = new Uint8ClampedArray(heap().buffer, memory.rgba, WIDTH * HEIGHT * 4);
      const image = new ImageData(rgba, WIDTH, HEIGHT);
      context.putImageData(image, 0, 0, 0, dirtyTop, WIDTH, dirtyBottom - dirtyTop);
      window.belvo.frames++;
      dirtyTop = HEIGHT;
      dirtyBottom = 0;
    }
    frameBox.style.background = borderCss;
    requestAnimationFrame(paint);
  }
  requestAnimationFrame(paint);

  // Whole multiples of the device's pixels, so every VGA pixel stays square.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const full = document.fullscreenElement === stage;
    const roomW = (window.innerWidth - (full ? 0 : 32)) * ratio;
    const roomH = (window.innerHeight - (full ? 0 : 64)) * ratio;
    const scale = Math.max(1, Math.floor(Math.min(roomW / WIDTH, roomH / HEIGHT)));
    canvas.style.width = (WIDTH * scale) / ratio + 'px';
    canvas.style.height = (HEIGHT * scale) / ratio + 'px';
    frameBox.style.padding = full ? '0' : (4 * scale) / ratio + 'px';
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', () => {
    fit();
    canvas.focus();
  });
  fit();

  document.getElementById('fullscreen').addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
    canvas.focus();
  });
  canvas.addEventListener('mousedown', () => {
    startAudio();
    canvas.focus();
  });

  // --- Speaker ----------------------------------------------------------
  let audio = null;
  let oscillator = null;
  let gain = null;
  let pitch = 0;
  let sounding = false;
  const LEVEL = 0.06;

  function startAudio() {
    if (audio) {
      if (audio.state === 'suspended') audio.resume().catch(() => {});
      return;
    }
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context || params.has('mute')) return;
    try {
      audio = new Context();
      oscillator = audio.createOscillator();
      oscillator.type = 'square';
      gain = audio.createGain();
      gain.gain.value = 0;
      oscillator.connect(gain).connect(audio.destination);
      oscillator.start();
      sounding = false;
      applyTone();
    } catch (e) {
      audio = null;
    }
  }

  function applyTone() {
    if (!audio) return;
    if (pitch > 0) oscillator.frequency.value = Math.min(pitch, audio.sampleRate / 2);
    const on = pitch > 0;
    if (on !== sounding) {
      // A few milliseconds of ramp, so that tones do not click.
      gain.gain.setTargetAtTime(on ? LEVEL : 0, audio.currentTime, 0.002);
      sounding = on;
    }
  }

  // --- Keys ---------------------------------------------------------------
  const CURSOR = {
    ArrowUp: 72, ArrowDown: 80, ArrowLeft: 75, ArrowRight: 77, Home: 71, End: 79,
    PageUp: 73, PageDown: 81, Insert: 82, Delete: 83,
  };
  // Left to the browser: reload, its fullscreen and its developer tools.
  const BROWSER_KEYS = new Set(['F5', 'F11', 'F12']);

  // The DOS keystroke(s) of a key event, or null when it has none.
  function dosCodes(e) {
    const k = e.key;
    if (BROWSER_KEYS.has(k) || e.metaKey) return null;
    const fn = /^F([0-9]{1,2})$/.exec(k);
    if (fn) {
      const n = Number(fn[1]) - 1;
      if (n < 10) {
        const base = e.altKey ? 104 : e.ctrlKey ? 94 : e.shiftKey ? 84 : 59;
        return [0, base + n];
      }
      return null;
    }
    if (k in CURSOR) return [0, CURSOR[k]];
    switch (k) {
      case 'Escape': return [27];
      case 'Enter': return [13];
      case 'Backspace': return [8];
      case 'Tab': return e.shiftKey ? [0, 15] : [9];
      default: break;
    }
    // AltGr arrives as Ctrl+Alt with the character it types.
    const ctrl = e.ctrlKey && !e.altKey;
    if (ctrl && /^[a-zA-Z]$/.test(k)) return [k.toLowerCase().charCodeAt(0) - 96];
    if (e.ctrlKey === e.altKey && k.length === 1) {
      const c = k.charCodeAt(0);
      if (c >= 32 && c < 256 && c !== 127) return [c];
    }
    return null;
  }

  function onKey(e) {
    if (e.isComposing || !running) return;
    if (e.target && e.target.tagName === 'BUTTON' && (e.key === 'Enter' || e.key === ' ')) return;
    const codes = dosCodes(e);
    if (!codes) return;
    e.preventDefault();
    startAudio();
    for (const c of codes) keys.push(c);
    if (wakeSleeper) later(wakeSleeper);
  }
  document.addEventListener('keydown', onKey);

  // --- Downloads of a saved picture ------------------------------------
  let offered = [];

  function offer(name, blob) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    a.textContent = name;
    downloads.appendChild(a);
    offered.push(a.href);
  }

  function offerFile(name, bytes, left, top, right, bottom) {
    for (const url of offered) URL.revokeObjectURL(url);
    offered = [];
    downloads.textContent = 'Saved: ';
    offer(name, new Blob([bytes], { type: 'application/octet-stream' }));
    window.belvo.saved = { name: name, bytes: bytes };
    const w = right - left + 1;
    const h = bottom - top + 1;
    if (!memory || w <= 0 || h <= 0) return;
    const rgba = new Uint8ClampedArray(heap().buffer, memory.rgba, WIDTH * HEIGHT * 4);
    const image = new ImageData(w, h);
    for (let y = 0; y < h; ++y) {
      const from = ((top + y) * WIDTH + left) * 4;
      image.data.set(rgba.subarray(from, from + w * 4), y * w * 4);
    }
    const picture = document.createElement('canvas');
    picture.width = w;
    picture.height = h;
    picture.getContext('2d').putImageData(image, 0, 0);
    const pngName = name.replace(/\.[^.]*$/, '').toLowerCase() + '.png';
    downloads.appendChild(document.createTextNode(' '));
    picture.toBlob((blob) => {
      if (blob) offer(pngName, blob);
    }, 'image/png');
  }

  // --- How the run ended ------------------------------------------------
  function finished(status) {
    running = false;
    keys.length = 0;
    if (audio) audio.suspend().catch(() => {});
    const text = output.join('\n');
    panel.textContent = (text ? text + '\n' : '') + 'Belvo ended with status ' + status + '.';
    panel.classList.add('shown');
    stateText.textContent = 'Ended with status ' + status + '. Reload the page to start again.';
    window.belvo.status = status;
  }

  // --- The host object the backend calls --------------------------------
  const host = {
    init(pixels, palette, rgba) {
      memory = { pixels: pixels, palette: palette, rgba: rgba };
      stateText.textContent = 'Keys: H for help, ESC to quit.';
      canvas.focus();
    },
    sleep(ms, wake, wakeUp) {
      let done = false;
      let timer = 0;
      const finish = () => {
        if (done) return;
        done = true;
        if (timer) clearTimeout(timer);
        if (wakeSleeper === finish) wakeSleeper = null;
        wakeUp();
      };
      if (wake) {
        wakeSleeper = finish;
        if (keys.length) ms = 0;
      }
      if (ms <= 0) later(finish);
      else timer = setTimeout(finish, ms);
    },
    nextKey() {
      if (!keys.length) return -1;
      window.belvo.keysTaken++;
      return keys.shift();
    },
    frame(top, bottom, border) {
      if (bottom > top) {
        dirtyTop = Math.min(dirtyTop, top);
        dirtyBottom = Math.max(dirtyBottom, bottom);
      }
      borderCss = '#' + (border >>> 0).toString(16).padStart(6, '0');
    },
    tone(hz) {
      if (hz > 0 && pitch === 0) window.belvo.tones++;
      pitch = hz;
      applyTone();
    },
    offerFile: offerFile,
    finished: finished,
  };

  // For tests and the curious: the colour numbers behind the canvas.
  window.belvo = {
    status: null,
    saved: null,
    frames: 0,  // frames painted
    keysTaken: 0,  // key codes the program has taken from the page's queue
    dosCodes: dosCodes,
    tones: 0,  // tones the program started
    audioState() {
      return audio ? audio.state : 'none';
    },
    output: output,
    colourNumbers() {
      return memory ? heap().slice(memory.pixels, memory.pixels + WIDTH * HEIGHT) : null;
    },
    palette() {
      return memory ? Array.from(heap().subarray(memory.palette, memory.palette + 16)) : null;
    },
  };

  window.Module = {
    arguments: args,
    belvoHost: host,
    print(text) {
      output.push(text);
    },
    printErr(text) {
      output.push(text);
      console.warn(text);
    },
    onAbort(what) {
      running = false;
      stateText.textContent = 'Belvo stopped: ' + what;
    },
  };
})();
