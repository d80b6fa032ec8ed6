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
  // The PC keyboard's table (platform/core/pc_keys.cpp), a copy that
  // tests/test_keyboard.cpp holds against it. KeyboardEvent.key: [byte (0:
  // extended), scan code, with Shift, with Ctrl, with Alt (0: as alone)].
  const NAMED = {
    Escape: [27, 0, 0, 0, 0],
    Enter: [13, 0, 0, 0, 0],
    Backspace: [8, 0, 0, 0, 0],
    Tab: [9, 0, 15, 0, 0],
    F1: [0, 59, 84, 94, 104],
    F2: [0, 60, 85, 95, 105],
    F3: [0, 61, 86, 96, 106],
    F4: [0, 62, 87, 97, 107],
    F5: [0, 63, 88, 98, 108],
    F6: [0, 64, 89, 99, 109],
    F7: [0, 65, 90, 100, 110],
    F8: [0, 66, 91, 101, 111],
    F9: [0, 67, 92, 102, 112],
    F10: [0, 68, 93, 103, 113],
    F11: [0, 133, 135, 137, 139],
    F12: [0, 134, 136, 138, 140],
    ArrowUp: [0, 72, 0, 0, 0],
    ArrowDown: [0, 80, 0, 0, 0],
    ArrowLeft: [0, 75, 0, 0, 0],
    ArrowRight: [0, 77, 0, 0, 0],
    Home: [0, 71, 0, 0, 0],
    End: [0, 79, 0, 0, 0],
    PageUp: [0, 73, 0, 0, 0],
    PageDown: [0, 81, 0, 0, 0],
    Insert: [0, 82, 0, 0, 0],
    Delete: [0, 83, 0, 0, 0],
  };
  // Alt with a letter key A..Z (by its place, KeyboardEvent.code): 0 and this.
  const LETTER_SCAN = [30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44];
  // Left to the browser: reload, its fullscreen and its developer tools.
  const BROWSER_KEYS = new Set(['F5', 'F11', 'F12']);

  // The DOS keystroke(s) of a key event, or null when it has none.
  function dosCodes(e) {
    const k = e.key;
    if (BROWSER_KEYS.has(k) || e.metaKey) return null;
    const row = NAMED[k];
    if (row) {
      const [plain, scan, shift, ctrl, alt] = row;
      let code = scan;
      if (e.altKey && alt) code = alt;
      else if (e.ctrlKey && ctrl) code = ctrl;
      else if (e.shiftKey && shift) code = shift;
      return plain && code === scan ? [plain] : [0, code];
    }
    // AltGr arrives as Ctrl+Alt with the character it types.
    if (e.ctrlKey && !e.altKey && /^[a-zA-Z]$/.test(k)) return [k.toLowerCase().charCodeAt(0) - 96];
    if (e.altKey && !e.ctrlKey) {
      const letter = /^Key([A-Z])$/.exec(e.code || '');
      if (letter) return [0, LETTER_SCAN[letter[1].charCodeAt(0) - 65]];
      const digit = /^Digit([0-9])$/.exec(e.code || '');
      if (digit) return [0, digit[1] === '0' ? 129 : 119 + Number(digit[1])];
      return null;
    }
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
