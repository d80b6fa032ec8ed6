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
  const notice = document.getElementById('notice');
  const context = canvas.getContext('2d', { alpha: false });

  // The address is the program's command line, which the program reads
  // (platform/present/page_address.hpp) and tells the page with the link to
  // this picture. Without a seed there it takes this one, so that the link
  // and a restart run the same picture; a viewer who asks for less motion
  // gets a quarter of the pace and the flash guard.
  const pageSeed = crypto.getRandomValues(new Uint32Array(1))[0];
  const lessMotion = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  let args = [];

  // One run of the program at a time; Restart starts another module.
  let run = 0;
  let module = null;
  let memory = null;  // where the VGA lives in the module's memory
  let running = false;
  const keys = [];
  // The program's wait under way: { finish, wake } (wake: a key ends it).
  let sleeper = null;
  const output = [];

  // Zero-length sleeps through a message: timers are clamped to 4 ms.
  // Resumes go through one too, so that a frame is painted before the
  // program runs again.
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

  // The page needs a frame (its size changed, a pace button): the program's
  // wait, whatever it waits for, looks again at once.
  function nudge() {
    if (sleeper) later(sleeper.finish);
  }

  function heap() {
    return module.HEAPU8;
  }

  // The VGA picture at 640 x 480 through its palette, in a canvas of its own.
  function vgaCanvas() {
    if (!memory) return null;
    const at = module._belvo_screen_rgba(memory.pixels, memory.palette);
    const image = new ImageData(new Uint8ClampedArray(heap().slice(at, at + 4 * 640 * 480).buffer), 640, 480);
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
    if (outputSize[0] !== canvas.width || outputSize[1] !== canvas.height) {
      stopGap();
      nudge();
    }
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
    context.fillStyle = '#' + module._belvo_ega_rgb(window.belvo.border()).toString(16).padStart(6, '0');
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
      if (audio.state === 'suspended' && pitch > 0) audio.resume().catch(() => {});
      return;
    }
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context || args.includes('--mute')) return;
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

  // Between tones the sound stops altogether: a running context costs
  // the browser a few per cent of a core even in silence.
  let quiet = 0;
  function applyTone() {
    if (!audio) return;
    const on = pitch > 0;
    if (on) {
      oscillator.frequency.value = Math.min(pitch, audio.sampleRate / 2);
      if (quiet) clearTimeout(quiet);
      quiet = 0;
      if (audio.state === 'suspended' && running) audio.resume().catch(() => {});
    } else if (!quiet) {
      quiet = setTimeout(() => {
        quiet = 0;
        if (pitch === 0 && audio.state === 'running') audio.suspend().catch(() => {});
      }, 250);
    }
    if (on !== sounding) {
      // A few milliseconds of ramp, so that tones do not click.
      gain.gain.setTargetAtTime(on ? LEVEL : 0, audio.currentTime, 0.002);
      sounding = on;
    }
  }

  // --- Keys ---------------------------------------------------------------
  // The DOS keystroke(s) of a key event, or null when it has none: the PC
  // keyboard's table in the program (platform/present/pc_keys.hpp).
  function dosCodes(e) {
    if (!module || !module._belvo_key_bytes) return null;
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0);
    const key = String(e.key || ''), code = String(e.code || '');
    if (key.length > 32 || code.length > 32) return null;  // no key has a name this long
    // The names on the module's stack, for the call alone (a call that
    // works while the program sleeps, which ccall's does not).
    let v;
    const top = module.stackSave();
    try {
      const put = (text) => {
        const size = 4 * text.length + 1;
        const at = module.stackAlloc(size);
        module.stringToUTF8(text, at, size);
        return at;
      };
      v = module._belvo_key_bytes(put(key), put(code), mods);
    } catch (err) {
      return null;  // the module stopped
    } finally {
      module.stackRestore(top);
    }
    const count = v & 0xff;
    return count ? [(v >> 8) & 0xff, (v >> 16) & 0xff].slice(0, count) : null;
  }

  // Into the program's queue, as typed.
  function type(codes) {
    startAudio();
    for (const c of codes) keys.push(c);
    if (sleeper && sleeper.wake) later(sleeper.finish);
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
    nudge();
    canvas.focus();
  });
  document.getElementById('faster').addEventListener('click', () => {
    paceSteps++;
    nudge();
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

  // --- The session: its download, the link that plays it, a dropped file --
  // The program keeps what decided the run (platform/core/session.hpp);
  // the link carries it in its fragment, so that it plays the same picture
  // key for key.
  function sessionCall(f) {
    if (!module || !module[f]) return '';
    try {
      return module.UTF8ToString(module[f]());
    } catch (err) {
      return '';  // the module stopped
    }
  }

  function linkHref() {
    const fragment = sessionCall('_belvo_session_fragment');
    return location.pathname + '?' + linkQuery + (fragment ? '#' + fragment : '');
  }
  let linkQuery = '';
  link.addEventListener('click', () => {
    link.href = linkHref();
  });
  // Opened in another tab or copied: the session as it stands then.
  link.addEventListener('pointerdown', () => {
    link.href = linkHref();
  });
  link.addEventListener('focus', () => {
    link.href = linkHref();
  });

  document.getElementById('session').addEventListener('click', () => {
    const text = sessionCall('_belvo_session_text');
    if (text) {
      const name = sessionCall('_belvo_session_name');
      clearDownloads();
      offer(name, new Blob([text], { type: 'text/plain' }));
      window.belvo.session = { name, text };
      layout();
    }
    canvas.focus();
  });

  // A session file dropped on the page plays from the start; so does its
  // link from then on.
  let dropped = '';
  // Files larger than this cannot be sessions (platform/present/session_file.hpp).
  const largestSession = 64 << 20;
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
  });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    const file = e.dataTransfer && e.dataTransfer.files[0];
    if (!file) return;
    if (file.size > largestSession) {
      showNotice('The dropped file is too large to be a session.');
      return;
    }
    file.text().then((text) => {
      dropped = text || ' ';
      history.replaceState(null, '', location.pathname + location.search);
      start();
    }, () => showNotice('The dropped file could not be read.'));
  });

  // The link followed from this page changes only the fragment: its
  // session plays from the start.
  window.addEventListener('hashchange', () => {
    dropped = '';
    start();
  });

  function showNotice(text) {
    notice.textContent = text;
    notice.hidden = !text;
    window.belvo.notice = text;
    layout();
  }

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

  function badParameter(sentence, query) {
    problem = sentence;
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
      // Resumes the program after ms (one timer), on the next animation
      // frame (ms < 0) or once the browser has had its turn (0).
      sleep(ms, wake, wakeUp) {
        if (mine !== run) return;
        let done = false;
        let timer = 0;
        let frame = 0;
        const finish = () => {
          if (done) return;
          done = true;
          if (timer) clearTimeout(timer);
          if (frame) cancelAnimationFrame(frame);
          if (sleeper && sleeper.finish === finish) sleeper = null;
          wakeUp();
        };
        sleeper = { finish, wake };
        if (wake && keys.length) ms = 0;
        if (ms < 0) {
          frame = requestAnimationFrame(() => {
            frame = 0;
            later(finish);
          });
        } else if (ms === 0) {
          later(finish);
        } else {
          timer = setTimeout(finish, ms);
        }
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
      // What the program reads its command line from.
      address: () => ({ query: location.search, fragment: location.hash, lessMotion, seed: pageSeed, dropped }),
      commandLine: live((query, list) => {
        args = list;
        window.belvo.arguments = list;
        linkQuery = query;
        link.href = location.pathname + '?' + linkQuery;
      }),
      pageProblem: live(showNotice),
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
    sleeper = null;
    output.length = 0;
    pitch = 0;
    applyTone();
    ending.hidden = true;
    restartButton.hidden = true;
    clearDownloads();
    window.belvo.status = null;
    window.belvo.saved = null;
    problem = '';
    without.hidden = true;
    showNotice('');
    stateText.textContent = 'Loading…';
    layout();
    const settings = {
      arguments: [],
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
    session: null,  // the session last offered: { name, text }
    notice: '',  // the line that says what the page could not play
    // The link to this picture as it stands now, with the session so far.
    link() {
      return new URL(linkHref(), location.href).href;
    },
    arguments: [],  // the command line the address made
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
