// The page's side of the browser backend (platform/backends/web/web.cpp): the
// layout, the canvas, the key queue, taps and the on-screen keys, the
// speaker, the pace buttons, the downloads of a saved picture, the link that
// runs the same picture again and the panel that shows how the program
// ended (or which URL parameter it refused). Loaded after belvo.js, which
// defines createBelvo (a module factory, so that a new run starts afresh).
'use strict';

(function () {
  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const controls = document.getElementById('controls');
  const keyRow = document.getElementById('keys');
  const keysButton = document.getElementById('show-keys');
  const restartButton = document.getElementById('restart');
  const link = document.getElementById('link');
  const ending = document.getElementById('ending');
  const panel = document.getElementById('panel');
  const stateText = document.getElementById('state');
  const without = document.getElementById('without');
  const downloads = document.getElementById('downloads');
  const context = canvas.getContext('2d', { alpha: false });

  // ?shape=7&seed=3&speed=2&symmetry=4 become the command line. Without a
  // seed the page picks one, so that the link runs the same picture.
  const params = new URLSearchParams(location.search);
  if (!params.has('seed')) params.set('seed', String(crypto.getRandomValues(new Uint32Array(1))[0]));
  const args = ['--seed=' + params.get('seed')];
  // A viewer who asks for less motion gets a quarter of the pace and the
  // flash guard, whatever the link says.
  const lessMotion = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  const speed = params.has('speed') ? params.get('speed') : '1';
  if (lessMotion && Number(speed) > 0) args.push('--speed=' + Math.max(0.1, Number(speed) / 4));
  else if (params.has('speed')) args.push('--speed=' + speed);
  for (const name of ['symmetry', 'scaling'])
    if (params.has(name)) args.push('--' + name + '=' + params.get(name));
  if (params.has('allow-flashing') && !lessMotion) args.push('--allow-flashing');
  if (params.has('picture-only')) args.push('--picture-only');
  if (params.has('mute')) args.push('--mute');
  if (params.has('shape')) args.push('--', params.get('shape'));
  link.href = location.pathname + '?' + params.toString().replace(/=(?=&|$)/g, '');

  // One run of the program at a time; Restart starts another module.
  let run = 0;
  let module = null;
  let memory = null;  // where the VGA lives in the module's memory
  let running = false;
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
    return module.HEAPU8;
  }

  // An EGA colour code (a palette entry's value) as R, G, B.
  const ega = (c) => [(c & 4 ? 0xaa : 0) + (c & 32 ? 0x55 : 0), (c & 2 ? 0xaa : 0) + (c & 16 ? 0x55 : 0),
    (c & 1 ? 0xaa : 0) + (c & 8 ? 0x55 : 0)];

  // The VGA picture at 640 x 480 through its palette, in a canvas of its own.
  function vgaCanvas() {
    const numbers = window.belvo.colourNumbers();
    const palette = window.belvo.palette();
    if (!numbers || !palette) return null;
    const lut = palette.map(ega);
    const image = new ImageData(640, 480);
    for (let i = 0; i < 640 * 480; ++i) {
      const [r, g, b] = lut[numbers[i] & 15];
      image.data[4 * i] = r;
      image.data[4 * i + 1] = g;
      image.data[4 * i + 2] = b;
      image.data[4 * i + 3] = 255;
    }
    const picture = document.createElement('canvas');
    picture.width = 640;
    picture.height = 480;
    picture.getContext('2d').putImageData(image, 0, 0);
    return picture;
  }

  // --- Layout -------------------------------------------------------------
  // The canvas fills the room the controls leave; the backend fits the
  // picture into it. The controls go below the canvas or, where that gives
  // a larger picture (a wide window), in a column beside it. Fullscreen
  // shows the on-screen keys alone, if they are on.
  let source = [640, 480];
  let wantKeys = window.matchMedia('(pointer: coarse)').matches;
  let outputSize = [0, 0];

  function layout() {
    const full = document.fullscreenElement === stage;
    stage.classList.toggle('full', full);
    // Once the program has ended they would type into nothing.
    keyRow.hidden = !wantKeys || !running;
    keysButton.setAttribute('aria-pressed', String(wantKeys));
    controls.hidden = full && keyRow.hidden;
    stage.classList.remove('beside');
    if (controls.hidden) return;
    const w = stage.clientWidth;
    const h = stage.clientHeight;
    const below = Math.min(w / source[0], (h - controls.offsetHeight) / source[1]);
    stage.classList.add('beside');
    const beside = Math.min((w - controls.offsetWidth) / source[0], h / source[1]);
    if (!(beside > below)) stage.classList.remove('beside');
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', () => {
    layout();
    canvas.focus();
  });

  // The canvas in device pixels, which the backend asks for at every frame.
  const sizes = new ResizeObserver((entries) => {
    const e = entries[entries.length - 1];
    const box = e.devicePixelContentBoxSize && e.devicePixelContentBoxSize[0];
    const ratio = window.devicePixelRatio || 1;
    outputSize = box
      ? [box.inlineSize, box.blockSize]
      : [Math.round(e.contentRect.width * ratio), Math.round(e.contentRect.height * ratio)];
    if (outputSize[0] !== canvas.width || outputSize[1] !== canvas.height) stopGap();
  });
  sizes.observe(canvas, { box: 'device-pixel-content-box' });

  // Frames wait for the next animation frame; only what they rewrote is put.
  let pending = null;  // { rgba, width, height, rects: [x, y, w, h, ...] }
  let painting = false;
  let stopGapShown = false;
  let fit = null;
  const presents = { count: 0, totalUs: 0, maxUs: 0 };

  function frame(rgba, width, height, rects, layoutInts, us) {
    if (!pending || pending.rgba !== rgba || pending.width !== width || pending.height !== height)
      pending = { rgba, width, height, rects: [] };
    for (const v of rects) pending.rects.push(v);
    if (pending.rects.length > 4 * 64) {
      let x0 = Infinity, y0 = Infinity, x1 = 0, y1 = 0;
      for (let i = 0; i < pending.rects.length; i += 4) {
        const [x, y, w, h] = pending.rects.slice(i, i + 4);
        x0 = Math.min(x0, x), y0 = Math.min(y0, y), x1 = Math.max(x1, x + w), y1 = Math.max(y1, y + h);
      }
      pending.rects = [x0, y0, x1 - x0, y1 - y0];
    }
    const r = (i) => ({ x: layoutInts[i], y: layoutInts[i + 1], w: layoutInts[i + 2], h: layoutInts[i + 3] });
    fit = {
      width, height, source: r(0), picture: r(4), band: r(8), multiple: layoutInts[12],
      scaling: ['integer', 'sharp', 'nearest'][layoutInts[13]],
    };
    if (fit.source.w !== source[0] || fit.source.h !== source[1]) {
      source = [fit.source.w, fit.source.h];
      layout();
    }
    presents.count++;
    presents.totalUs += us;
    presents.maxUs = Math.max(presents.maxUs, us);
    if (!painting) {
      painting = true;
      requestAnimationFrame(paint);
    }
  }

  function paint() {
    painting = false;
    const p = pending;
    pending = null;
    if (!p || !module) return;
    // A frame made for the size the canvas had before the stop-gap: the
    // next one fits.
    if (stopGapShown && (p.width !== outputSize[0] || p.height !== outputSize[1])) return;
    if (canvas.width !== p.width || canvas.height !== p.height) {
      canvas.width = p.width;
      canvas.height = p.height;
    }
    const rgba = new Uint8ClampedArray(heap().buffer, p.rgba, p.width * p.height * 4);
    const image = new ImageData(rgba, p.width, p.height);
    if (stopGapShown) context.putImageData(image, 0, 0);
    else
      for (let i = 0; i < p.rects.length; i += 4)
        context.putImageData(image, 0, 0, p.rects[i], p.rects[i + 1], p.rects[i + 2], p.rects[i + 3]);
    stopGapShown = false;
    window.belvo.frames++;
  }

  // The room changed size: until the program's next frame (a few frames
  // away while it runs, none once it has ended, and none before a browser
  // that takes a picture of the page at once), the canvas shows the VGA
  // fitted here, where it would otherwise show the last frame shrunk into
  // the new box with black bars.
  function stopGap() {
    const [w, h] = outputSize;
    const picture = fit && w > 0 && h > 0 ? vgaCanvas() : null;
    if (!picture) return;
    const s = fit.source;
    let pw = w, ph = h;
    if (w * s.h <= h * s.w) ph = Math.max(1, Math.round((w * s.h) / s.w));
    else pw = Math.max(1, Math.round((h * s.w) / s.h));
    const x = (w - pw) >> 1, y = (h - ph) >> 1;
    canvas.width = w;
    canvas.height = h;
    const bx = Math.round((8 * pw) / s.w), by = Math.round((8 * ph) / s.h);
    context.fillStyle = 'rgb(' + ega(window.belvo.border()).join(',') + ')';
    context.fillRect(x - bx, y - by, pw + 2 * bx, ph + 2 * by);
    // Sharp, as the presenter scales: whole multiples first, then smoothly
    // down to the size.
    const k = Math.max(1, Math.ceil(pw / s.w));
    const whole = document.createElement('canvas');
    whole.width = s.w * k;
    whole.height = s.h * k;
    const c = whole.getContext('2d');
    c.imageSmoothingEnabled = false;
    c.drawImage(picture, s.x, s.y, s.w, s.h, 0, 0, whole.width, whole.height);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'high';
    context.drawImage(whole, x, y, pw, ph);
    stopGapShown = true;
  }

  document.getElementById('fullscreen').addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
    canvas.focus();
  });
  // A tap or click on the picture is a key (see tap()).
  canvas.addEventListener('pointerdown', (e) => {
    if (!e.isPrimary || e.button !== 0) return;
    if (e.pointerType === 'mouse') startAudio();
    canvas.focus();
    tap();
  });
  // A touch allows sound only once it ends.
  canvas.addEventListener('pointerup', startAudio);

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
  // The PC keyboard's table (platform/present/pc_keys.cpp), a copy that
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

  // Into the program's queue, as typed.
  function type(codes) {
    startAudio();
    for (const c of codes) keys.push(c);
    if (wakeSleeper) later(wakeSleeper);
  }

  // Once the program has ended, a key starts it again, except ESC, which
  // only closes the panel: a second ESC from habit loses no picture.
  function onKey(e) {
    if (e.isComposing) return;
    // Enter and space on a focused button or link are its own.
    const own = e.target && (e.target.tagName === 'BUTTON' || e.target.tagName === 'A');
    if (own && (e.key === 'Enter' || e.key === ' ')) return;
    const codes = dosCodes(e);
    if (!codes) return;
    if (!running) {
      if (!restartable || e.repeat) return;
      e.preventDefault();
      if (codes[0] === 27) ending.hidden = true;
      else start();
      return;
    }
    e.preventDefault();
    type(codes);
  }
  document.addEventListener('keydown', onKey);

  // --- Taps, on-screen keys and the title ---------------------------------
  // Where the run stands, as the backend says: 0 before the title shows,
  // 1 the title shows, 2 the screen is being built (the program drops keys
  // typed now), 3 the patterns run.
  let runStage = 0;
  let leaveTitle = false;  // a tap or an on-screen key asked the title to go
  let held = [];  // on-screen keys pressed before the patterns ran

  function setStage(s) {
    runStage = s;
    if (s === 1 && leaveTitle) type([32]);
    if (s >= 2) leaveTitle = false;
    if (s === 3 && held.length) {
      type(held);
      held = [];
    }
  }

  // A tap or click on the picture: the title's "press a key" (a space, which
  // the program drops with the title), a new run once the program has
  // ended, and nothing while the patterns run: the program has no key
  // that it ignores (any other key peeps and throws away what was typed
  // ahead), so a tap types none.
  function tap() {
    if (!running) {
      if (restartable) start();
      return;
    }
    if (runStage >= 2) return;
    leaveTitle = true;
    if (runStage === 1) type([32]);
  }

  // An on-screen key acts once the patterns run: pressed before, it also
  // leaves the title, and waits.
  function pressOnScreen(code) {
    if (!running) return;
    if (runStage === 3) return type([code]);
    held.push(code);
    tap();
  }

  // The help window's keys, for a screen without a keyboard: each types
  // what its key does unshifted.
  for (const name of ['0', '2', '4', '8', 'A', 'B', 'C', 'D', 'F', 'H', 'L', 'M', 'O', 'P',
    'R', 'T', 'W', '+', '-', '!', 'ESC']) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = name;
    b.dataset.key = name;
    const code = name === 'ESC' ? 27 : name.toLowerCase().charCodeAt(0);
    b.addEventListener('click', () => {
      pressOnScreen(code);
      canvas.focus({ preventScroll: true });
    });
    keyRow.appendChild(b);
  }
  keysButton.addEventListener('click', () => {
    wantKeys = !wantKeys;
    layout();
    canvas.focus();
  });

  // --- The host's own buttons: pace and screenshot ----------------------
  // The browser keeps F11 and F12; these stand in for Ctrl+F11, Ctrl+F12
  // and F12 of the window.

  // Steps asked for since the backend last looked; the backend steps the
  // pace over the window's ladder and says what it is now.
  let paceSteps = 0;
  const paceText = document.getElementById('pace');
  document.getElementById('slower').addEventListener('click', () => {
    paceSteps--;
    canvas.focus();
  });
  document.getElementById('faster').addEventListener('click', () => {
    paceSteps++;
    canvas.focus();
  });
  // The VGA picture at 640 x 480 through its palette, as the window's F12,
  // under the name the window would give it.
  function screenshot() {
    const picture = vgaCanvas();
    if (!picture) return;
    const name = module.UTF8ToString(module._belvo_screenshot_name());
    picture.toBlob((blob) => {
      if (!blob) return;
      clearDownloads();
      offer(name, blob);
      window.belvo.screenshot = name;
      layout();
    }, 'image/png');
  }
  document.getElementById('screenshot').addEventListener('click', () => {
    screenshot();
    canvas.focus();
  });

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

  function clearDownloads() {
    for (const url of offered) URL.revokeObjectURL(url);
    offered = [];
    downloads.textContent = '';
  }

  function offerFile(name, bytes, rgba, width, height) {
    clearDownloads();
    downloads.textContent = 'Saved: ';
    offer(name, new Blob([bytes], { type: 'application/octet-stream' }));
    window.belvo.saved = { name: name, bytes: bytes };
    layout();
    if (width <= 0 || height <= 0) return;
    const picture = document.createElement('canvas');
    picture.width = width;
    picture.height = height;
    picture.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
    const pngName = name.replace(/\.[^.]*$/, '').toLowerCase() + '.png';
    downloads.appendChild(document.createTextNode(' '));
    picture.toBlob((blob) => {
      if (blob) offer(pngName, blob);
    }, 'image/png');
  }

  // --- How the run ended ------------------------------------------------
  let restartable = false;  // ended: a key or a tap starts a new run
  let problem = '';  // the URL parameter the program refused, in a sentence

  function badParameter(name, value, takes) {
    const shown = value.length > 24 ? value.slice(0, 24) + '…' : value;
    problem = 'The address gives ' + name + '=' + shown + ', but ' + name + ' takes ' +
      takes.replace(/(\d)\.\.(\d)/g, '$1 to $2') + '.';
    const rest = new URLSearchParams(location.search);
    rest.delete(name);
    const query = rest.toString().replace(/=(?=&|$)/g, '');
    without.href = location.pathname + (query ? '?' + query : '');
    without.hidden = false;
  }

  function ended(text) {
    running = false;
    keys.length = 0;
    held = [];
    if (audio) audio.suspend().catch(() => {});
    restartButton.hidden = false;
    stateText.textContent = text;
    layout();
  }

  function finished(status) {
    const text = output.join('\n');
    window.belvo.status = status;
    if (problem) {
      panel.textContent = problem;
      ending.hidden = false;
      ended('Belvo did not start.');
      restartButton.hidden = true;
      return;
    }
    panel.textContent = (text ? text + '\n' : '') + 'Belvo ended with status ' + status + '.\n' +
      'Tap the picture or press a key to start it again (ESC only closes this).';
    ending.hidden = false;
    ended('Ended with status ' + status + '.');
    restartable = true;
  }

  document.getElementById('dismiss').addEventListener('click', () => {
    ending.hidden = true;
    canvas.focus();
  });

  // --- The host object the backend calls --------------------------------
  // Calls from a module that Restart replaced are ignored.
  function makeHost(mine) {
    const live = (f) => (...a) => (mine === run ? f(...a) : undefined);
    return {
      init: live((pixels, palette, border, sourceW, sourceH) => {
        memory = { pixels, palette, border };
        source = [sourceW, sourceH];
        stateText.textContent = 'Keys: H for help, ESC to quit.';
        layout();
        canvas.focus();
      }),
      sleep(ms, wake, wakeUp) {
        if (mine !== run) return;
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
      // The pace buttons' steps since the last look.
      paceSteps: () => {
        if (mine !== run) return 0;
        const steps = paceSteps;
        paceSteps = 0;
        return steps;
      },
      paceShown: live((pace, text) => {
        paceText.textContent = text;
        window.belvo.pace = pace;
      }),
      stage: live(setStage),
      badParameter: live(badParameter),
      nextKey: () => {
        if (mine !== run || !keys.length) return -1;
        window.belvo.keysTaken++;
        return keys.shift();
      },
      outputSize: () => outputSize,
      frame: live(frame),
      tone: live((hz) => {
        if (hz > 0 && pitch === 0) window.belvo.tones++;
        pitch = hz;
        applyTone();
      }),
      offerFile: live(offerFile),
      finished: live(finished),
    };
  }

  // Runs the program from the start with the page's command line.
  function start() {
    const mine = ++run;
    module = null;
    memory = null;
    pending = null;
    fit = null;
    running = true;
    restartable = false;
    runStage = 0;
    leaveTitle = false;
    held = [];
    keys.length = 0;
    wakeSleeper = null;
    output.length = 0;
    pitch = 0;
    applyTone();
    if (audio && audio.state === 'suspended') audio.resume().catch(() => {});
    ending.hidden = true;
    restartButton.hidden = true;
    clearDownloads();
    window.belvo.status = null;
    window.belvo.saved = null;
    problem = '';
    without.hidden = true;
    stateText.textContent = 'Loading…';
    layout();
    const settings = {
      arguments: args.slice(),
      belvoHost: makeHost(mine),
      print(text) {
        if (mine === run) output.push(text);
      },
      printErr(text) {
        if (mine !== run) return;
        output.push(text);
        console.warn(text);
      },
      onAbort(what) {
        if (mine === run) ended('Belvo stopped: ' + what);
      },
    };
    module = settings;
    createBelvo(settings).catch((e) => {
      if (mine === run) ended('Belvo could not start: ' + e);
    });
  }

  restartButton.addEventListener('click', () => {
    start();
    canvas.focus();
  });

  // For tests and the curious: the colour numbers behind the canvas.
  window.belvo = {
    status: null,
    saved: null,
    frames: 0,  // frames painted
    keysTaken: 0,  // key codes the program has taken from the page's queue
    dosCodes: dosCodes,
    // The pace ladder's step from pace, as the backend takes it.
    nextPace(pace, faster) {
      return module ? module._belvo_next_pace(pace, faster ? 1 : 0) : null;
    },
    stage() {
      return runStage;
    },
    tones: 0,  // tones the program started
    arguments: args,
    audioState() {
      return audio ? audio.state : 'none';
    },
    output: output,
    colourNumbers() {
      return memory ? heap().slice(memory.pixels, memory.pixels + 640 * 480) : null;
    },
    palette() {
      return memory ? Array.from(heap().subarray(memory.palette, memory.palette + 16)) : null;
    },
    border() {
      return memory ? heap()[memory.border] : null;
    },
    // Where the last frame put the picture, in canvas pixels.
    fit() {
      return fit;
    },
    // How long the presenter took per frame, in microseconds.
    presents() {
      return {
        count: presents.count,
        averageUs: presents.count ? presents.totalUs / presents.count : 0,
        maxUs: presents.maxUs,
      };
    },
  };

  layout();
  start();
})();
