// The page's side of the intro: the start prompt, the canvas, the controls,
// the audio context, the look and the settings kept for the next visit.
// Runs ahead of the emscripten runtime in intro.js, after the clock
// (audio_clock.js) and the title picture's choice (title_choice.js); the host
// (web_host.cpp) calls into `introPage`.  While the intro plays, its live
// player (platform/live, the window's and the terminal's too) has the keys,
// the pause, mute and volume: the page hands it every key and control as it
// comes, and shows what the player says of its state (changed()).

'use strict';

var introPage = (function () {
  const kSampleRate = 48000;
  const kReportEvery = 256;

  const body = document.body;
  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d', { alpha: false });
  const image = context2d.createImageData(320, 200);
  const startButton = document.getElementById('start');
  const fileInput = document.getElementById('titel-file');
  const ditherSelect = document.getElementById('titel-dither');
  const consoleText = document.getElementById('console');
  const status = document.getElementById('status');
  const soundBar = document.getElementById('sound');
  const muteButton = document.getElementById('mute');
  const volumeInput = document.getElementById('volume');
  const speakerInput = document.getElementById('speaker');
  const reduceBox = document.getElementById('reduce-flashing');
  const pausedNote = document.getElementById('paused');
  const kReduceKey = 'titel-intro.reduce-flashing';
  const crtCanvas = document.getElementById('crt');
  const lookBox = document.getElementById('look');
  const osdNote = document.getElementById('osd');
  const kLookKey = 'titel-intro.look';
  let crt = null;           // the CRT look while it draws (else sharp)

  let wasmModule = null;    // compiled intro.wasm, for the worklet
  let wasmExports = null;   // the page's instance
  let runtimeReady = false;
  let started = false;

  let lastShort = 0;
  let soundFed = false;     // the host has fed the run's last sample
  let hostReady = false;
  let wakeReport = null;

  // What the listener hears: kept across visits where the browser allows.
  const sound = { volume: 100, muted: false, speaker: false };

  const clock = makeAudioClock({
    sampleRate: kSampleRate,
    reportEvery: kReportEvery,
    wasmModule: () => wasmModule,
    wasmExports: () => wasmExports,
    onReport: onRendered,
    keepsRunning: () => !page.held && !page.paused && !ended(),
    // The player puts up the picture for each frame as the frame is drawn.
    onFrame: () => { if (playing()) Module._page_frame(); },
  });
  const choice = makeTitleChoice({
    fileInput, ditherSelect, status, startButton, runtimeReady: () => runtimeReady,
    shown: (path) => showPoster(path),
  });

  // Holding at a step (for a closer look, or a test).
  let holdStep = null;
  let wakeResume = null;
  let resumed = null;       // the held scene waits for this

  const page = {
    held: null,
    sync: null,             // at the end: how closely the pictures followed the sound
    paused: false,
    steps: [],
    underrun: 0,            // samples of silence played for want of sound while running

    // "worklet", "script", "timer" or "test"
    get audio() { return clock.mode; },
    // Samples played (or, without sound, counted) since the start.
    get samples() { return clock.rendered; },

    holdAfter(step) { holdStep = step; },
    // With ?audio=test: the clock runs on to `sample` and stops there.
    runTo(sample) { clock.runTo(sample); },

    get sound() { return Object.assign({}, sound); },
    // Any of volume (0..100), muted, speaker; as the page's controls set them.
    // While the intro plays, mute and volume are its player's, which says
    // what it made of them (changed()); before and after, the page's own.
    setSound(changes) {
      const volume = 'volume' in changes
        ? Math.max(0, Math.min(100, Math.round(changes.volume))) : sound.volume;
      const muted = 'muted' in changes ? !!changes.muted : sound.muted;
      if ('speaker' in changes) sound.speaker = !!changes.speaker;
      if (playing()) {
        if (muted !== sound.muted) Module.ccall('page_command', null, ['string'], ['mute']);
        if (volume !== sound.volume) {
          sliding = true;  // the slider shows the volume itself
          Module._page_volume(volume);
          sliding = false;
        }
        if ('speaker' in changes) soundChanged();
        return;
      }
      if (muted !== sound.muted) say(muted ? 'muted' : 'sound on');
      sound.muted = muted;
      sound.volume = volume;
      soundChanged();
    },

    // Call before the start: the samples played are kept for soundPlayed().
    captureSound() { if (!started) clock.capture(); },
    soundPlayed() { return clock.played(); },

    resume() {
      if (!wakeResume) return;
      page.held = null;
      if (!page.paused) clock.resume();
      const wake = wakeResume;
      wakeResume = null;
      wake();
    },

    // ---- called by the host ----
    sampleRate() { return clock.rate; },

    // The player's pause: time, sound and picture stop together and go on
    // from there (a held step keeps the clock stopped until it resumes).
    setRunning(running) {
      if (page.held) return;
      if (running) clock.resume();
      else clock.suspend();
    },

    // The player's state changed by `event` ("paused", "resumed", "muted",
    // "unmuted", "volume"): the controls follow it, and the sound is kept
    // for the next visit as the player has it.
    changed(event, status) {
      sound.muted = status.muted;
      sound.volume = status.volume;
      soundChanged();
      page.paused = status.paused;
      body.dataset.paused = status.paused ? 'yes' : 'no';
      pausedNote.hidden = !status.paused;
      if (event === 'muted') say('muted');
      else if (event === 'unmuted') say('sound on');
      else if (event === 'volume' && !sliding) say('volume ' + status.volume + ' %');
    },

    // The sample of the run being heard now (-1: none yet).
    heardSample() { return clock.heardSample(); },
    // How many samples apart the display's frames reach the screen (0: not known).
    refreshSamples() { return clock.refreshSamples(); },

    syncReport(report) {
      report.underrun = page.underrun;
      Object.assign(report, clock.deviceReport());
      report.text += soundReport(report);
      page.sync = report;
      if (new URLSearchParams(location.search).has('debug-sync')) console.info(report.text);
    },

    hostReady() {
      hostReady = true;
      Module._page_rendered(clock.rendered);
    },

    sendFeed(changes, renderable) { clock.sendFeed(changes, renderable); },

    // The run's sound is all fed: the renderer runs out of it from here on,
    // which is its end, not a gap.
    soundFed() { soundFed = true; },

    nextReport() {
      return new Promise((resolve) => { wakeReport = resolve; });
    },

    // `at`: the moment of the run (s) from which the screen stands so.
    show(rgba, at) {
      image.data.set(rgba);
      context2d.putImageData(image, 0, 0);
      if (crt) crt.draw(image.data, clock.drawingFrame());
    },

    // "crt" or "sharp": how the picture is shown.
    get look() { return crt ? 'crt' : 'sharp'; },

    openDisplay() {
      body.dataset.display = 'graphics';
    },

    console(text) {
      consoleText.textContent += text;
      consoleText.hidden = consoleText.textContent.trim() === '';
    },

    stepFinished(step) {
      page.steps.push(step);
      body.dataset.step = step;
      const hold = step === holdStep;
      if (hold) {
        // Set up before anyone hears of the step, so a listener may resume at once.
        holdStep = null;
        page.held = step;
        resumed = new Promise((resolve) => { wakeResume = resolve; });
        clock.suspend();
      }
      document.dispatchEvent(new CustomEvent('intro-step', { detail: step }));
      return hold;
    },

    untilResumed() {
      return resumed;
    },

    finished(code) {
      body.dataset.state = code === 0 ? 'ended' : 'failed';
      page.paused = false;
      pausedNote.hidden = true;
      // The last picture stays clear: the way to play again shows when the
      // pointer moves or clicks, and Enter or Space plays again.
      document.title = 'Titel intro (ended: Enter plays it again)';
      if (code !== 0) showAgain();
      // Let the last notes ring out before the sound goes.
      clock.close(500);
    },
  };

  // The run waits for the worklet's next report: a key or a control wakes it.
  function wakeHost() {
    if (!wakeReport) return;
    const wake = wakeReport;
    wakeReport = null;
    wake();
  }

  // While the intro plays, its player has the keys and the controls.
  function playing() {
    return hostReady && !ended();
  }

  // `short`: the renderer's count of frames it filled with silence.
  function onRendered(position, short) {
    if (short !== undefined) {
      // Only a shortfall while the intro plays is a gap in its sound.
      if (body.dataset.state === 'running' && hostReady && !soundFed && !page.held &&
          !page.paused)
        page.underrun += short - lastShort;
      lastShort = short;
    }
    if (hostReady) Module._page_rendered(position);
    wakeHost();
  }

  // ?debug-sync: what the sound lost, and how the moment heard was known.
  function soundReport(r) {
    const ms = (v) => v.toFixed(1) + ' ms';
    const renderer = clock.mode === 'script' ? 'the script processor' : 'the worklet';
    let text = `; sound lost: ${r.underrun} samples ${renderer} filled with silence for want ` +
               'of sound while playing';
    if (!clock.context)
      return text + `; no sound: the ${clock.mode === 'test' ? "test's clock" : 'timer'} is the clock`;
    if (r.timing === 'output timestamp')
      text += `; the device fell behind ${r.slipEvents} times, by ${ms(r.slipMs)} in all ` +
              '(by its output timestamp)';
    if (r.underrunEvents !== undefined)
      text += `; the browser counts ${r.underrunEvents} underruns (${ms(r.underrunMs)})`;
    else text += '; the browser gives no count of underruns';
    if (r.timing === 'output timestamp' && r.leadMs)
      text += `; heard by the browser's output timestamp: the audio clock ran ${ms(r.leadMs.min)}` +
              ` to ${ms(r.leadMs.max)} (mean ${ms(r.leadMs.mean)}) ahead of the loudspeaker`;
    else
      text += `; heard by the latencies the browser gives (no output timestamp): base ` +
              `${ms(r.baseLatencyMs)}, output ${ms(r.outputLatencyMs)}`;
    return text + `; the display refreshes every ${ms(r.refreshMs)}`;
  }

  // ---- volume, mute, voicing ----
  let sliding = false;  // the volume changes by the slider

  function soundChanged() {
    showSound();
    clock.setOutput(sound);
    try {
      localStorage.setItem('titel-intro.sound', JSON.stringify(sound));
    } catch (e) { /* storage refused: the settings last for this visit */ }
  }

  function showSound() {
    muteButton.textContent = sound.muted ? 'Unmute (M)' : 'Mute (M)';
    muteButton.setAttribute('aria-pressed', sound.muted ? 'true' : 'false');
    volumeInput.value = String(sound.volume);
    speakerInput.checked = sound.speaker;
    body.dataset.muted = sound.muted ? 'yes' : 'no';
  }

  // While the intro plays the controls show when the mouse moves, and hide
  // again after 3 s unless the pointer rests on them.
  let soundBarTimer = null;
  function hideSoundBar() {
    clearTimeout(soundBarTimer);
    delete soundBar.dataset.shown;
  }
  function revealSoundBar() {
    soundBar.dataset.shown = 'yes';
    clearTimeout(soundBarTimer);
    soundBarTimer = setTimeout(() => {
      if (!soundBar.matches(':hover') && !soundBar.contains(document.activeElement))
        delete soundBar.dataset.shown;
      else revealSoundBar();
    }, 3000);
  }

  // ---- start ----
  async function start(event) {
    if (started || !runtimeReady) return;
    if (event && (event.target === fileInput || event.target === ditherSelect)) return;
    started = true;
    body.dataset.state = 'running';
    hideSoundBar();  // until the mouse moves again
    await clock.start(new URLSearchParams(location.search).get('audio'));
    if (choice.file) {
      const chosenTitel = await choice.titel();
      if (!chosenTitel) {
        fail('The chosen file cannot be the title picture: ' + status.textContent);
        page.finished(1);
        return;
      }
      Module.FS.writeFile('/Titel.dat', chosenTitel);
    }
    status.textContent = '';
    canvas.focus();
    showPoster(null);  // black until the intro's first picture
    startLook();
    // The player starts with the sound as the controls have it.
    const args = ['--volume', String(sound.volume)];
    if (sound.muted) args.push('--muted');
    if (reduceBox.checked) args.push('--reduce-flashing');
    Module.callMain(args);
  }

  let againTimer = null;
  function showAgain() {
    const again = document.getElementById('again');
    again.hidden = false;
    clearTimeout(againTimer);
    if (body.dataset.state === 'ended') againTimer = setTimeout(() => { again.hidden = true; }, 3000);
  }

  function ended() {
    return body.dataset.state === 'ended' || body.dataset.state === 'failed';
  }

  // ---- the on-screen display: muted and the volume, for a moment ----
  let osdTimer = null;
  function say(text) {
    if (!started) return;  // the prompt's own controls show the sound
    osdNote.textContent = text;
    osdNote.hidden = false;
    clearTimeout(osdTimer);
    osdTimer = setTimeout(() => { osdNote.hidden = true; }, 1500);
  }

  // ---- the look ----
  function startLook() {
    crt = lookBox.checked ? makeCrtLook(crtCanvas) : null;
    if (lookBox.checked && !crt) console.warn('intro: no WebGL here: the picture stays sharp');
    crtCanvas.hidden = !crt;
    body.dataset.look = crt ? 'crt' : 'sharp';
    if (crt) crt.draw(image.data);
  }
  window.addEventListener('resize', () => { if (crt) crt.draw(null); });

  // ---- the poster: the title picture behind the prompt, dimmed ----
  // `path`: a data file; none, or one that shows no picture: black.
  function showPoster(path) {
    let at = 0;
    try {
      if (path) at = Module.ccall('page_poster', 'number', ['string'], [path]);
    } catch (e) { /* no picture to show */ }
    if (!at) {
      image.data.fill(0);
      for (let k = 3; k < image.data.length; k += 4) image.data[k] = 255;
    } else {
      image.data.set(Module.HEAPU8.subarray(at, at + 320 * 200 * 4));
    }
    context2d.putImageData(image, 0, 0);
  }

  // Keys that browsers do not count as a gesture (they start no sound).
  const kNoGesture = /^(Shift|Control|Alt|Meta|AltGraph|CapsLock|NumLock|OS|Escape|Tab)$/;

  // The browser's own keys (reload, fullscreen, developer tools) stay its own.
  const kBrowserKeys = /^(F5|F11|F12)$/;

  // A modifier alone is no key press.
  const kModifiers = /^(Shift|Control|Alt|AltGraph|CapsLock|NumLock|OS)$/;

  function keyEvent(event) {
    if (kBrowserKeys.test(event.key) || event.metaKey) return;
    const mute = (event.key === 'm' || event.key === 'M') && !event.ctrlKey && !event.altKey;
    if (playing()) {
      if (event.target === volumeInput && !mute) return;  // its arrows move the slider
      if (kModifiers.test(event.key)) return;
      if (!event.ctrlKey) event.preventDefault();
      // Every key to the player: its own (Esc, Space, Pause, M, the volume)
      // act at once and never reach the intro; the others go to the intro's
      // keyboard queue.  Escape ends the run at its next poll, paused too.
      Module.ccall('page_key', null, ['string', 'number', 'number', 'number'],
                   [event.key, event.ctrlKey ? 1 : 0, event.altKey ? 1 : 0, event.repeat ? 1 : 0]);
      wakeHost();
      return;
    }
    if (mute && event.target !== fileInput && event.target !== ditherSelect) {
      // Without the player (the prompt, the end) the mute key is the page's.
      event.preventDefault();
      if (!event.repeat) page.setSound({ muted: !sound.muted });
      return;
    }
    if (event.target === volumeInput) return;  // its arrows move the slider
    if (!started) {
      if (event.target === fileInput || event.target === ditherSelect ||
          event.target === reduceBox || event.target === lookBox || kNoGesture.test(event.key) ||
          event.ctrlKey)
        return;
      event.preventDefault();
      start();
      return;
    }
    // The run has ended: Enter or Space plays it again.  (While it starts,
    // keys wait for nothing.)
    if (ended() && (event.key === 'Enter' || event.key === ' ')) location.reload();
  }

  startButton.addEventListener('click', start);
  document.getElementById('prompt').addEventListener('click', (event) => {
    if (event.target === event.currentTarget) start();
  });
  canvas.addEventListener('click', () => (ended() ? showAgain() : start()));
  canvas.addEventListener('dblclick', () => {
    const whole = document.documentElement;
    if (document.fullscreenElement) document.exitFullscreen();
    else if (whole.requestFullscreen) whole.requestFullscreen().catch(() => {});
  });
  document.addEventListener('mousemove', () => {
    if (ended()) showAgain();
    revealSoundBar();
  });
  muteButton.addEventListener('click', () => {
    page.setSound({ muted: !sound.muted });
    if (started) canvas.focus();
  });
  volumeInput.addEventListener('input', () => page.setSound({ volume: Number(volumeInput.value) }));
  speakerInput.addEventListener('change', () => {
    page.setSound({ speaker: speakerInput.checked });
    if (started) canvas.focus();
  });
  try {
    const kept = JSON.parse(localStorage.getItem('titel-intro.sound') || 'null');
    if (kept && typeof kept === 'object') {
      if (Number.isFinite(kept.volume)) sound.volume = Math.max(0, Math.min(100, kept.volume));
      sound.muted = kept.muted === true;
      sound.speaker = kept.speaker === true;
    }
  } catch (e) { /* nothing kept */ }
  showSound();
  clock.setOutput(sound);
  document.addEventListener('keydown', keyEvent);
  // The reduced-flashing choice is remembered for the next visit.
  try {
    reduceBox.checked = localStorage.getItem(kReduceKey) === 'yes';
  } catch (e) { /* no storage: the box starts clear */ }
  // The look: ?look=crt or ?look=sharp in the address, else the box, remembered.
  try {
    lookBox.checked = localStorage.getItem(kLookKey) === 'crt';
  } catch (e) { /* no storage: sharp */ }
  const askedLook = new URLSearchParams(location.search).get('look');
  if (askedLook === 'crt' || askedLook === 'sharp') lookBox.checked = askedLook === 'crt';
  lookBox.addEventListener('change', () => {
    try {
      localStorage.setItem(kLookKey, lookBox.checked ? 'crt' : 'sharp');
    } catch (e) { /* not remembered */ }
  });
  reduceBox.addEventListener('change', () => {
    try {
      localStorage.setItem(kReduceKey, reduceBox.checked ? 'yes' : 'no');
    } catch (e) { /* not remembered */ }
  });
  document.getElementById('again').addEventListener('click', () => location.reload());

  // ---- the runtime ----
  // Opened from a file, the page may not fetch its WebAssembly.
  const kServeHint = 'This page must be served over HTTP: in its folder run\n' +
    '  python3 -m http.server --bind 127.0.0.1 8000\n' +
    'and open http://127.0.0.1:8000/';
  Module.instantiateWasm = (imports, receive) => {
    if (location.protocol === 'file:') return {};  // said below
    const compiled = typeof WebAssembly.compileStreaming === 'function'
      ? WebAssembly.compileStreaming(fetch('intro.wasm'))
          .catch(() => fetch('intro.wasm').then((r) => r.arrayBuffer()).then(WebAssembly.compile))
      : fetch('intro.wasm').then((r) => r.arrayBuffer()).then(WebAssembly.compile);
    compiled
      .then((module) => {
        wasmModule = module;
        return WebAssembly.instantiate(module, imports);
      })
      .then((instance) => {
        wasmExports = instance.exports;
        receive(instance, wasmModule);
      })
      .catch((error) => fail('The intro could not be loaded: ' + error));
    return {};
  };
  Module.onRuntimeInitialized = () => {
    runtimeReady = true;
    showPoster('/Titel.dat');
    body.dataset.state = 'ready';
    startButton.disabled = false;
    status.textContent = '';
    choice.runtimeReady();
  };
  Module.print = (text) => page.console(text + '\n');
  Module.printErr = (text) => console.warn(text);
  Module.onAbort = (what) => fail('The intro stopped: ' + what);

  function fail(text) {
    page.console(text + '\n');
    body.dataset.state = 'failed';
  }

  body.dataset.state = 'loading';
  if (location.protocol === 'file:') fail(kServeHint);
  return page;
})();
