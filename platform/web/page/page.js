// The page's side of the intro: the start prompt, the canvas, the audio clock
// and the keys.  Runs ahead of the emscripten runtime in intro.js; the host
// (web_host.cpp) calls into `introPage`.
//
// The sound: an AudioWorklet runs an instance of intro.wasm of its own and
// renders the voice with the synthesiser, as far as the host has stepped the
// voice.  It reports every 256 samples; each report is the clock moving on.
// Where the browser has no AudioWorklet (an insecure page), a
// ScriptProcessorNode renders with the page's own instance; where there is
// no sound at all, a timer counts the samples that would have played.
//
// Volume, mute and the loudspeaker's voicing go to the renderer as messages
// of their own; they change what is heard, never the clock.

'use strict';

// Runs in the AudioWorkletGlobalScope and on the page alike: the voice
// renderer over a module instance's exports.  `names` maps the synthesiser's
// functions to their export names (an optimised build shortens them).
function makeVoiceRenderer(exports, names, sampleRate) {
  const call = {};
  for (const name of Object.keys(names)) call[name] = exports[names[name]];
  const memory = Object.values(exports).find((e) => e instanceof WebAssembly.Memory);
  call.voice_synth_start(sampleRate);
  return {
    feed(message) {
      if (message.output) {
        const o = message.output;
        call.voice_synth_output(o.speaker ? 1 : 0, o.volume, o.muted ? 1 : 0);
        return;
      }
      const pairs = message.changes;
      for (let i = 0; i < pairs.length; i += 2) call.voice_synth_change(pairs[i], pairs[i + 1]);
      call.voice_synth_allow(message.renderable);
    },
    // Fills `out` as far as allowed, silence after; returns the samples rendered.
    render(out) {
      const n = call.voice_synth_render(out.length);
      if (n > 0) out.set(new Float32Array(memory.buffer, call.voice_synth_samples(), n));
      out.fill(0, n);
      return n;
    },
    position() {
      return call.voice_synth_position();
    },
  };
}

// The worklet's processor; its source goes to the worklet as a blob.
function voiceWorkletMain() {
  // Imports the renderer never calls: the worklet's instance reaches nothing.
  function stubImports(module) {
    const imports = {};
    for (const entry of WebAssembly.Module.imports(module)) {
      imports[entry.module] = imports[entry.module] || {};
      imports[entry.module][entry.name] = () => {
        throw new Error('intro voice: ' + entry.name + ' is not available in the worklet');
      };
    }
    return imports;
  }

  class VoiceProcessor extends AudioWorkletProcessor {
    constructor(options) {
      super();
      const { module, names, reportEvery, capture } = options.processorOptions;
      this.reportEvery = reportEvery;
      this.heard = capture ? [] : null;  // copies of what was played, sent with the reports
      this.renderer = null;
      this.sinceReport = 0;
      this.reported = -1;
      this.short = 0;  // frames filled with silence for want of samples, once playing
      this.frameAfter = 0;  // the context frame after the last sample rendered
      const early = [];
      this.port.onmessage = (event) => {
        if (!this.renderer) {
          early.push(event.data);
          return;
        }
        try {
          this.renderer.feed(event.data);
        } catch (error) {
          this.renderer = null;
          this.port.postMessage({ error: String(error) });
        }
      };
      WebAssembly.instantiate(module, stubImports(module))
        .then((instance) => {
          const renderer = makeVoiceRenderer(instance.exports, names, sampleRate);
          for (const message of early) renderer.feed(message);
          this.renderer = renderer;
          this.report();
        })
        .catch((error) => this.port.postMessage({ error: String(error) }));
    }

    report() {
      this.reported = this.renderer.position();
      this.sinceReport = 0;
      // The context frame just after the last sample rendered.
      const frame = this.frameAfter;
      if (!this.heard) {
        this.port.postMessage({ rendered: this.reported, short: this.short, frame });
        return;
      }
      const heard = new Float32Array(this.heard.reduce((n, block) => n + block.length, 0));
      let at = 0;
      for (const block of this.heard) {
        heard.set(block, at);
        at += block.length;
      }
      this.heard = [];
      this.port.postMessage({ rendered: this.reported, short: this.short, frame, heard },
                            [heard.buffer]);
    }

    process(inputs, outputs) {
      const out = outputs[0][0];
      if (!this.renderer) {
        out.fill(0);
        return true;
      }
      let n = 0;
      try {
        n = this.renderer.render(out);
      } catch (error) {
        this.renderer = null;
        this.port.postMessage({ error: String(error) });
        return false;
      }
      this.sinceReport += n;
      if (n > 0) this.frameAfter = currentFrame + n;
      if (n < out.length && this.renderer.position() > 0) this.short += out.length - n;
      if (this.heard && n > 0) this.heard.push(out.slice(0, n));
      const starved = n < out.length && this.renderer.position() !== this.reported;
      if (this.sinceReport >= this.reportEvery || starved) this.report();
      return true;
    }
  }
  registerProcessor('intro-voice', VoiceProcessor);
}

var introPage = (function () {
  const kSampleRate = 48000;
  const kReportEvery = 256;

  const body = document.body;
  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d', { alpha: false });
  const image = context2d.createImageData(320, 200);
  const startButton = document.getElementById('start');
  const fileInput = document.getElementById('titel-file');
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

  // The clock.
  let audio = null;         // AudioContext
  let voiceNode = null;     // AudioWorkletNode or ScriptProcessorNode
  let localRenderer = null; // the ScriptProcessorNode's renderer
  let timer = null;         // without sound: {start, base, id}
  let rate = kSampleRate;
  let rendered = 0;
  let reports = 0;
  let lastShort = 0;
  let hostReady = false;
  let wakeReport = null;
  // The last sample rendered and the context frame just after it: what is
  // heard follows from the context's clock and its latencies.
  let heardRef = null;

  // What was played, when asked for before the start (tests listen to it).
  let captured = null;

  // What the listener hears: kept across visits where the browser allows.
  const sound = { volume: 100, muted: false, speaker: false };

  // Holding at a step (for a closer look, or a test).
  let holdStep = null;
  let wakeResume = null;
  let resumed = null;       // the held scene waits for this

  const page = {
    mode: null,             // "worklet", "script" or "timer"
    held: null,
    sync: null,             // at the end: how closely the pictures followed the sound
    paused: false,
    steps: [],
    underrun: 0,            // samples of silence played for want of sound while running

    get audio() { return page.mode; },
    // Samples played (or, without sound, counted) since the start.
    get samples() { return rendered; },

    holdAfter(step) { holdStep = step; },

    get sound() { return Object.assign({}, sound); },
    // Any of volume (0..100), muted, speaker; as the page's controls set them.
    setSound(changes) {
      if ('volume' in changes) sound.volume = Math.max(0, Math.min(100, Math.round(changes.volume)));
      if ('muted' in changes && !!changes.muted !== sound.muted) {
        sound.muted = !!changes.muted;
        say(sound.muted ? 'muted' : 'sound on');
      }
      if ('speaker' in changes) sound.speaker = !!changes.speaker;
      showSound();
      sendSound();
      try {
        localStorage.setItem('titel-intro.sound', JSON.stringify(sound));
      } catch (e) { /* storage refused: the settings last for this visit */ }
    },

    // Call before the start: the samples played are kept for soundPlayed().
    captureSound() { if (!started) captured = []; },
    soundPlayed() {
      const parts = captured || [];
      const all = new Float32Array(parts.reduce((n, part) => n + part.length, 0));
      let at = 0;
      for (const part of parts) {
        all.set(part, at);
        at += part.length;
      }
      return { sampleRate: rate, samples: all };
    },

    // Space or Pause while it plays: time, sound and picture stop together
    // and go on from there.
    togglePause() {
      if (!started || ended() || page.held || !hostReady) return;
      page.paused = !page.paused;
      body.dataset.paused = page.paused ? 'yes' : 'no';
      pausedNote.hidden = !page.paused;
      if (page.paused) {
        if (audio) audio.suspend();
        stopTimerTicks();
      } else {
        if (audio) audio.resume();
        if (timer) {
          timer.start = performance.now();
          startTimerTicks();
        }
      }
    },

    // Escape while it plays: the run ends at once, as a closed window ends it.
    quit() {
      if (!started || ended() || !hostReady) return;
      Module._page_quit();
      if (page.paused) page.togglePause();
      if (wakeReport) {
        const wake = wakeReport;
        wakeReport = null;
        wake();
      }
    },

    resume() {
      if (!wakeResume) return;
      page.held = null;
      if (audio) audio.resume();
      if (timer) {
        timer.start = performance.now();
        startTimerTicks();
      }
      const wake = wakeResume;
      wakeResume = null;
      wake();
    },

    // ---- called by the host ----
    sampleRate() { return rate; },

    // The sample of the run being heard now (-1: none yet).  The context's
    // clock runs its base and output latency ahead of the loudspeaker.
    heardSample() {
      if (page.mode === 'timer' || !audio) return rendered;
      if (!heardRef) return -1;
      const latency = (audio.baseLatency || 0) + (audio.outputLatency || 0);
      const heardFrame = (audio.currentTime - latency) * rate;
      return Math.floor(Math.min(heardRef.position, heardRef.position - (heardRef.frame - heardFrame)));
    },

    syncReport(report) {
      if (audio) {
        report.baseLatencyMs = 1000 * (audio.baseLatency || 0);
        report.outputLatencyMs = 1000 * (audio.outputLatency || 0);
        report.text += `; allowed for: base latency ${report.baseLatencyMs.toFixed(1)} ms, ` +
                       `output latency ${report.outputLatencyMs.toFixed(1)} ms`;
      }
      page.sync = report;
      if (new URLSearchParams(location.search).has('debug-sync')) console.info(report.text);
    },

    hostReady() {
      hostReady = true;
      Module._page_rendered(rendered);
    },

    sendFeed(changes, renderable) {
      const message = { changes, renderable };
      if (page.mode === 'worklet') voiceNode.port.postMessage(message, [changes.buffer]);
      else if (localRenderer) localRenderer.feed(message);
    },

    nextReport() {
      return new Promise((resolve) => { wakeReport = resolve; });
    },

    show(rgba) {
      image.data.set(rgba);
      context2d.putImageData(image, 0, 0);
      if (crt) crt.draw(image.data);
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
        if (audio) audio.suspend();
        stopTimerTicks();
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
      if (audio) setTimeout(() => audio.close(), 500);
      stopTimerTicks();
    },
  };

  // `short`: the renderer's count of frames it filled with silence.
  function onRendered(position, short) {
    rendered = position;
    reports++;
    if (short !== undefined) {
      // Only a shortfall while the intro plays is a gap in its sound.
      if (body.dataset.state === 'running' && hostReady && !page.held && !page.paused)
        page.underrun += short - lastShort;
      lastShort = short;
    }
    if (hostReady) Module._page_rendered(position);
    if (wakeReport) {
      const wake = wakeReport;
      wakeReport = null;
      wake();
    }
  }

  // ---- the clock's three forms ----
  function startTimerTicks() {
    if (timer.id === null) {
      timer.id = setInterval(() => {
        onRendered(timer.base + Math.floor((performance.now() - timer.start) * rate / 1000));
      }, 5);
    }
  }

  function stopTimerTicks() {
    if (!timer || timer.id === null) return;
    clearInterval(timer.id);
    timer.base = rendered;
    timer.id = null;
  }

  function useTimer(reason) {
    if (voiceNode) voiceNode.disconnect();
    if (audio) audio.close();
    audio = null;
    voiceNode = null;
    localRenderer = null;
    page.mode = 'timer';
    timer = { start: performance.now(), base: rendered, id: null };
    startTimerTicks();
    console.warn('intro: playing without sound (' + reason + ')');
  }

  // `attempt.abandoned` is set when the page has given up waiting for it.
  async function startWorklet(attempt) {
    const source = makeVoiceRenderer.toString() + '\n(' + voiceWorkletMain.toString() + ')();\n';
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    try {
      await audio.audioWorklet.addModule(url);
    } finally {
      URL.revokeObjectURL(url);
    }
    if (attempt.abandoned) return;
    voiceNode = new AudioWorkletNode(audio, 'intro-voice', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      processorOptions: {
        module: wasmModule,
        names: synthExportNames(),
        reportEvery: kReportEvery,
        capture: captured !== null,
      },
    });
    voiceNode.port.onmessage = (event) => {
      if (event.data.error) {
        useTimer(event.data.error);
        return;
      }
      if (event.data.heard) captured.push(event.data.heard);
      if (event.data.frame > 0) heardRef = { position: event.data.rendered, frame: event.data.frame };
      onRendered(event.data.rendered, event.data.short);
    };
    voiceNode.connect(audio.destination);
    page.mode = 'worklet';
    sendSound();
  }

  // The runtime reaches export `name` as Module._name, through a stub that
  // names the (possibly shortened) export.
  function synthExportNames() {
    const names = {};
    for (const name of ['voice_synth_start', 'voice_synth_change', 'voice_synth_allow',
                        'voice_synth_render', 'voice_synth_samples', 'voice_synth_position',
                        'voice_synth_output']) {
      const stub = /Module\["asm"\]\["([^"]+)"\]/.exec(String(Module['_' + name]));
      names[name] = stub ? stub[1] : name;
    }
    return names;
  }

  let scriptShort = 0;
  function startScriptProcessor() {
    localRenderer = makeVoiceRenderer(wasmExports, synthExportNames(), rate);
    voiceNode = audio.createScriptProcessor(1024, 0, 1);
    voiceNode.onaudioprocess = (event) => {
      const out = event.outputBuffer.getChannelData(0);
      const n = localRenderer.render(out);
      // This buffer plays from event.playbackTime on the context's clock.
      if (n > 0)
        heardRef = { position: localRenderer.position(), frame: event.playbackTime * rate + n };
      if (n < out.length && localRenderer.position() > 0) scriptShort += out.length - n;
      if (captured !== null && n > 0) captured.push(out.slice(0, n));
      onRendered(localRenderer.position(), scriptShort);
    };
    voiceNode.connect(audio.destination);
    page.mode = 'script';
    sendSound();
    onRendered(0);
  }

  // ---- volume, mute, voicing ----
  function sendSound() {
    const message = { output: Object.assign({}, sound) };
    if (page.mode === 'worklet' && voiceNode) voiceNode.port.postMessage(message);
    else if (page.mode === 'script' && localRenderer) localRenderer.feed(message);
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

  // The browser may stop the sound by itself (another app takes the device,
  // the device goes): try to resume it, and go on without sound if that fails.
  function watchAudio() {
    audio.onstatechange = () => {
      if (!audio || audio.state === 'running' || page.held || page.paused || ended()) return;
      const stopped = audio;
      stopped.resume().catch(() => {});
      setTimeout(() => {
        if (audio === stopped && audio.state !== 'running' && !page.held && !page.paused &&
            !ended())
          useTimer('the browser stopped the sound');
      }, 1000);
    };
  }

  function within(ms, promise) {
    return Promise.race([promise, new Promise((_, reject) => setTimeout(
      () => reject(new Error('no answer in ' + ms + ' ms')), ms))]);
  }

  // ?audio=script or ?audio=off in the address picks a clock by hand.
  async function startAudio() {
    const asked = new URLSearchParams(location.search).get('audio');
    if (asked === 'off') return useTimer('?audio=off');
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return useTimer('this browser has no Web Audio');
    try {
      try {
        audio = new Context({ sampleRate: kSampleRate, latencyHint: 'interactive' });
      } catch (e) {
        audio = new Context();
      }
      rate = audio.sampleRate;
      await within(2000, audio.resume());
      if (asked !== 'script' && audio.audioWorklet && typeof AudioWorkletNode === 'function') {
        const attempt = { abandoned: false };
        try {
          await within(5000, startWorklet(attempt));
        } catch (e) {
          attempt.abandoned = true;
          console.warn('intro: no audio worklet (' + e.message + '), using a script processor');
          if (voiceNode) voiceNode.disconnect();
          voiceNode = null;
        }
      }
      if (!voiceNode) startScriptProcessor();
      watchAudio();
      // The first report proves the clock runs.
      await within(2000, new Promise((resolve) => {
        if (page.mode === 'script') resolve();
        const poll = () => (reports > 0 ? resolve() : setTimeout(poll, 10));
        poll();
      }));
    } catch (e) {
      useTimer(e.message);
    }
  }

  // ---- start ----
  // A data file's 8001 numbers fit in far less than 4 MB; a picture is
  // converted as titel-convert converts it, up to 8192x8192 and 256 MB.
  const kMaxTitelBytes = 4 << 20;
  const kMaxPictureBytes = 256 << 20;
  let chosenTitel = null;   // the Titel.dat bytes of the chosen file, once checked

  function isPicture(b) {
    const starts = (...sig) => sig.every((v, i) => b[i] === v);
    return starts(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a) || starts(0xff, 0xd8, 0xff) ||
      starts(0x47, 0x49, 0x46, 0x38) || (starts(0x42, 0x4d) && b.length >= 14);
  }

  // How the page converts: --fit, and the nearest colours (flags of
  // page_convert_pixels: bit 0 --fit, bit 1 --center, bits 2-3 the dither).
  const kPictureFlags = 1;

  // Converts the picture file `file` (already in /chosen) to /chosen.dat:
  // its header checked by the converter's code, its pixels decoded by the
  // browser and handed over in strips, then converted by the converter's
  // code.  {failed, message}, or null when choice `mine` is no longer the
  // latest.
  async function convertPicture(file, mine, flags) {
    const message = () => Module.UTF8ToString(Module.ccall('page_message', 'number', [], []));
    const size = Module.ccall('page_picture_header', 'number', ['string', 'number'],
                              ['/chosen', flags]);
    if (!size) return { failed: true, message: message() };
    let bitmap;
    try {
      bitmap = await createImageBitmap(file, { premultiplyAlpha: 'none',
                                               colorSpaceConversion: 'none' });
    } catch (e) {
      return { failed: true, message: 'the browser cannot decode it (' + e.message + ')' };
    }
    try {
      if (mine !== chooseCount) return null;
      const w = bitmap.width, h = bitmap.height;
      const pixels = Module.ccall('page_picture_pixels', 'number', ['number', 'number'], [w, h]);
      if (!pixels) return { failed: true, message: message() };
      // Strips of about 4 MB, so that the whole picture is held once only.
      const rows = Math.max(1, Math.min(h, Math.floor((4 << 20) / (w * 4))));
      const canvas = new OffscreenCanvas(w, rows);
      const context = canvas.getContext('2d', { willReadFrequently: true });
      context.imageSmoothingEnabled = false;
      for (let y = 0; y < h; y += rows) {
        const n = Math.min(rows, h - y);
        context.clearRect(0, 0, w, rows);
        context.drawImage(bitmap, 0, y, w, n, 0, 0, w, n);
        Module.HEAPU8.set(context.getImageData(0, 0, w, n).data, pixels + y * w * 4);
      }
      const failed = Module.ccall('page_convert_pixels', 'number', ['string', 'number'],
                                  ['/chosen.dat', flags]);
      return { failed: failed !== 0, message: message() };
    } finally {
      bitmap.close();
    }
  }

  // A chosen file: a picture is converted to /chosen.dat at once, a data
  // file is read as the intro will read it; either way the page says at once
  // what it found.  The run then plays it (a broken data file ends the run
  // with the intro's own message).
  let chooseCount = 0;      // which choice is the latest: an earlier one still reading is dropped
  async function choose(file) {
    const mine = ++chooseCount;
    chosenTitel = null;
    startButton.disabled = true;
    try {
      const bytes = new Uint8Array(await file.slice(0, 16).arrayBuffer());
      if (mine !== chooseCount) return;
      const picture = isPicture(bytes);
      const limit = picture ? kMaxPictureBytes : kMaxTitelBytes;
      if (file.size > limit) {
        status.textContent = file.name + ' is larger than ' + (limit >> 20) + ' MB: ' +
          (picture ? 'not a picture the page converts' : 'not a title data file');
        return;
      }
      const whole = new Uint8Array(await file.arrayBuffer());
      if (mine !== chooseCount) return;
      Module.FS.writeFile('/chosen', whole);
      const message = () => Module.UTF8ToString(Module.ccall('page_message', 'number', [], []));
      if (picture) {
        const text = await convertPicture(file, mine, kPictureFlags);
        if (text === null) return;  // a later choice took over
        if (text.failed) {
          status.textContent = file.name + ' cannot be the title picture: ' + text.message;
          return;
        }
        chosenTitel = Module.FS.readFile('/chosen.dat');
        showPoster('/chosen.dat');
        status.textContent = 'Title picture: ' + file.name + ', converted' +
          (text.message ? ' (' + text.message.replaceAll('\n', '; ') + ')' : '');
        return;
      }
      const code = Module.ccall('page_check_titel', 'number', ['string'], ['/chosen']);
      showPoster('/chosen');
      chosenTitel = Module.FS.readFile('/chosen');
      status.textContent = code === 0
        ? 'Title picture: ' + file.name
        : file.name + ' is neither a picture nor a title data file the intro shows (' +
          message() + '); starting plays it anyway, to that failure';
    } catch (e) {
      if (mine === chooseCount) status.textContent = file.name + ' could not be read: ' + e.message;
    } finally {
      if (mine === chooseCount) {
        try { Module.FS.unlink('/chosen'); } catch (e) { /* not made */ }
        try { Module.FS.unlink('/chosen.dat'); } catch (e) { /* not made */ }
        startButton.disabled = !runtimeReady;
      }
    }
  }

  async function start(event) {
    if (started || !runtimeReady) return;
    if (event && event.target === fileInput) return;
    started = true;
    body.dataset.state = 'running';
    hideSoundBar();  // until the mouse moves again
    await startAudio();
    const chosen = fileInput.files && fileInput.files[0];
    if (chosen) {
      if (choosing) await choosing;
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
    Module.callMain(reduceBox.checked ? ['--reduce-flashing'] : []);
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
  // 9 or - a step down, 0 or + a step up, as the player's keys.
  function stepVolume(direction) {
    const step = 5;
    const v = sound.volume;
    const next = direction > 0 ? (Math.floor(v / step) + 1) * step : (Math.ceil(v / step) - 1) * step;
    page.setSound({ volume: Math.max(0, Math.min(100, next)) });
    say('volume ' + sound.volume + ' %');
  }
  const kVolumeKeys = { '9': -1, '-': -1, '0': 1, '+': 1, '=': 1 };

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

  function keyEvent(event) {
    if (kBrowserKeys.test(event.key) || event.metaKey) return;
    if ((event.key === 'm' || event.key === 'M') && !event.ctrlKey && !event.altKey &&
        event.target !== fileInput) {
      // The mute key is the page's: it never reaches the intro.
      event.preventDefault();
      if (!event.repeat) page.setSound({ muted: !sound.muted });
      return;
    }
    if (event.target === volumeInput) return;  // its arrows move the slider
    if (started && event.key in kVolumeKeys && !event.ctrlKey && !event.altKey) {
      // The volume keys are the page's too.
      event.preventDefault();
      stepVolume(kVolumeKeys[event.key]);
      return;
    }
    if (!started) {
      if (event.target === fileInput || event.target === reduceBox || event.target === lookBox ||
          kNoGesture.test(event.key) ||
          event.ctrlKey)
        return;
      event.preventDefault();
      start();
      return;
    }
    if (ended()) {
      if (event.key === 'Enter' || event.key === ' ') location.reload();
      return;
    }
    if (!hostReady || /^(Shift|Control|Alt|AltGraph|CapsLock|NumLock|OS)$/.test(event.key)) return;
    if (!event.ctrlKey) event.preventDefault();
    // The page's own keys never reach the intro.
    if (event.key === 'Escape') return page.quit();
    if (event.key === ' ' || event.key === 'Pause') {
      if (!event.repeat) page.togglePause();
      return;
    }
    if (page.paused) return;
    Module.ccall('page_key', null, ['string', 'number', 'number'],
                 [event.key, event.ctrlKey ? 1 : 0, event.altKey ? 1 : 0]);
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
  let choosing = null;       // the check of the chosen file, while it runs
  fileInput.addEventListener('change', () => {
    const chosen = fileInput.files && fileInput.files[0];
    status.textContent = '';
    chosenTitel = null;
    if (chosen && runtimeReady) {
      const checking = choose(chosen).finally(() => {
        if (choosing === checking) choosing = null;
      });
      choosing = checking;
    } else {
      chooseCount++;  // a check still reading is out of date
      startButton.disabled = !runtimeReady;
    }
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
    const chosen = fileInput.files && fileInput.files[0];
    if (chosen) choosing = choose(chosen).finally(() => { choosing = null; });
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
