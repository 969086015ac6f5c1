// The page's clock: the samples of the voice played so far.  An AudioWorklet
// (voice_worklet.js) renders the voice with an instance of intro.wasm of its
// own and reports every `reportEvery` samples; each report is the clock
// moving on.  Where the browser has no AudioWorklet (an insecure page), a
// ScriptProcessorNode renders with the page's own instance; where there is
// no sound at all, a timer counts the samples that would have played.  A
// test may take the timer's place (?audio=test): silent, it plays as a
// renderer that never runs short, `reportEvery` samples at each turn of the
// event loop, as far as the host has let it (as fast as the page keeps up),
// and stops where the test says (runTo).
//
// What is heard when comes from the browser's own account of its output,
// read afresh each time: getOutputTimestamp() (the context's time being
// played at a moment of performance.now()); where a browser gives none, the
// context's clock less its baseLatency and outputLatency.  A picture is due
// when the next animation frame reaches the screen (one refresh after the
// frame begins), so heardSample() looks that far ahead; in a frame's own
// callback (onFrame), where what goes on the canvas is what the frame
// draws, to when this frame reaches the screen.
//
// Volume, mute and the loudspeaker's voicing go to the renderer as messages
// of their own; they change what is heard, never the clock.
//
// `options`: sampleRate and reportEvery; wasmModule() and wasmExports(), the
// compiled intro.wasm and the page's instance; onReport(position, short), each
// report (`short`: the renderer's count of frames it filled with silence);
// keepsRunning(), whether the sound should be running now (not paused, held
// or ended), for a browser that stops it by itself; onFrame(), in each
// animation frame while the clock runs.
function makeAudioClock(options) {
  // (No destructuring: the runtime's optimiser drops such declarations.)
  const reportEvery = options.reportEvery;
  const onReport = options.onReport;
  const keepsRunning = options.keepsRunning;
  const onFrame = options.onFrame;

  let audio = null;         // AudioContext
  let voiceNode = null;     // AudioWorkletNode or ScriptProcessorNode
  let localRenderer = null; // the ScriptProcessorNode's renderer
  let timer = null;         // without sound: {start, base, id}
  let rate = options.sampleRate;
  let rendered = 0;
  let reports = 0;
  let output = null;        // the last volume, mute and voicing sent
  // The last sample rendered and the context frame just after it: what is
  // heard follows from the context's clock and its latencies.
  let heardRef = null;
  // What was played, when asked for before the start (tests listen to it).
  let captured = null;

  const clock = {
    mode: null,             // "worklet", "script", "timer" or "test"
    get rate() { return rate; },
    // Samples played (or, without sound, counted) since the start.
    get rendered() { return rendered; },
    get context() { return audio; },

    // Call before start(): the samples played are kept for played().
    capture() { captured = []; },
    played() {
      const parts = captured || [];
      const all = new Float32Array(parts.reduce((n, part) => n + part.length, 0));
      let at = 0;
      for (const part of parts) {
        all.set(part, at);
        at += part.length;
      }
      return { sampleRate: rate, samples: all };
    },

    // ?audio=script, ?audio=off or ?audio=test in the address picks a clock
    // by hand.
    async start(asked) {
      if (asked === 'off') return useTimer('?audio=off');
      if (asked === 'test') return useTimer('?audio=test', true);
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return useTimer('this browser has no Web Audio');
      try {
        try {
          audio = new Context({ sampleRate: options.sampleRate, latencyHint: 'interactive' });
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
        frames.start();
        const stats = audio.playbackStats;
        if (stats && typeof stats.underrunEvents === 'number')
          statsBase = { events: stats.underrunEvents, duration: stats.underrunDuration };
        // The first report proves the clock runs.
        await within(2000, new Promise((resolve) => {
          if (clock.mode === 'script') resolve();
          const poll = () => (reports > 0 ? resolve() : setTimeout(poll, 10));
          poll();
        }));
      } catch (e) {
        useTimer(e.message);
      }
    },

    // Time, and the sound with it, stops (a pause, a hold) and goes on.
    suspend() {
      slips.base = null;
      if (audio) audio.suspend();
      stopTimerTicks();
    },
    resume() {
      slips.base = null;
      if (audio) audio.resume();
      if (timer) {
        timer.start = performance.now();
        startTimerTicks();
      }
    },
    // The test's clock (?audio=test) runs on to `sample` and stops there
    // (Infinity: to the end); may be called before the start.
    runTo(sample) {
      testUntil = sample;
      if (timer && timer.test) testTurn();
    },
    // The end: the last notes ring out for `ms` before the sound goes.
    close(ms) {
      if (audio) {
        const ending = audio;
        setTimeout(() => ending.close(), ms);
      }
      frames.stop();
      stopTimerTicks();
    },

    // The sample of the run heard when the next animation frame reaches the
    // screen (-1: none yet).
    heardSample() {
      if (clock.mode === 'timer' || !audio) return rendered;
      if (!heardRef) return -1;
      const heardFrame = heardContextTime(frames.nextShown(performance.now())) * rate;
      return Math.floor(Math.min(heardRef.position, heardRef.position - (heardRef.frame - heardFrame)));
    },

    // Whether this is an animation frame's callback (onFrame).
    drawingFrame() { return frames.drawing; },

    // How many samples of the run apart the display's frames reach the
    // screen: 0 where heardSample() does not look to a frame (no sound clock,
    // no frames).
    refreshSamples() {
      if (clock.mode === 'timer' || !audio || !frames.showing(performance.now())) return 0;
      return frames.interval * rate / 1000;
    },

    // What the device told of its timing and its losses over the run.
    deviceReport() {
      const report = { timing: outputTimestamps ? 'output timestamp' : 'latency' };
      if (lead.count > 0) {
        report.leadMs = { min: lead.min, max: lead.max, mean: lead.sum / lead.count };
      }
      if (audio) {
        report.baseLatencyMs = 1000 * (audio.baseLatency || 0);
        report.outputLatencyMs = 1000 * (audio.outputLatency || 0);
      }
      const stats = audio && audio.playbackStats;
      if (stats && typeof stats.underrunEvents === 'number') {
        report.underrunEvents = stats.underrunEvents - (statsBase ? statsBase.events : 0);
        report.underrunMs = 1000 * (stats.underrunDuration - (statsBase ? statsBase.duration : 0));
      }
      report.slipEvents = slips.events;
      report.slipMs = slips.ms;
      report.refreshMs = frames.interval;
      return report;
    },

    // The voice's changes and how far it may be rendered, from the host.
    sendFeed(changes, renderable) {
      const message = { changes, renderable };
      if (clock.mode === 'worklet') voiceNode.port.postMessage(message, [changes.buffer]);
      else if (localRenderer) localRenderer.feed(message);
      else if (clock.mode === 'test') {
        testFed = renderable;
        testTurn();
      }
    },

    // Volume (0..100), muted, speaker: what the renderer makes of the voice.
    setOutput(sound) {
      output = Object.assign({}, sound);
      sendOutput();
    },
  };

  // ---- when what is heard ----
  let outputTimestamps = false;  // the browser gave one: the latencies are not needed
  // The context's clock ahead of what is heard, in ms, while it runs.
  const lead = { count: 0, sum: 0, min: 0, max: 0 };
  let statsBase = null;          // the browser's count of underruns at the start

  // The context time heard at `when` (performance.now()'s clock).  A stamp
  // of over 100 ms ago (none since the sound resumed, say) is not used.
  function heardContextTime(when) {
    const running = audio.state === 'running';
    const now = performance.now();
    const stamp = typeof audio.getOutputTimestamp === 'function' ? audio.getOutputTimestamp() : null;
    const usable = stamp && stamp.performanceTime > 0 && stamp.contextTime > 0 &&
                   (!running || now - stamp.performanceTime < 100);
    let heard;
    if (usable) {
      outputTimestamps = true;
      heard = stamp.contextTime;
      // Time moves on from the stamp while the sound runs (not further than
      // the context has rendered).
      if (running) heard += Math.max(0, when - stamp.performanceTime) / 1000;
    } else {
      const latency = (audio.baseLatency || 0) + (audio.outputLatency || 0);
      heard = audio.currentTime - latency + (running ? Math.max(0, when - now) / 1000 : 0);
    }
    heard = Math.min(heard, audio.currentTime);
    if (running && usable && rendered > 0) {
      const ms = 1000 * (audio.currentTime - stamp.contextTime) - (now - stamp.performanceTime);
      lead.min = lead.count === 0 ? ms : Math.min(lead.min, ms);
      lead.max = lead.count === 0 ? ms : Math.max(lead.max, ms);
      lead.sum += ms;
      lead.count++;
      noteSlip(stamp);
    }
    return heard;
  }

  // While the sound runs, the output timestamp keeps step with
  // performance.now(); where the device plays something else for a while (an
  // underrun past the page: the browser's audio service, the sound server),
  // what is heard falls behind by as much.  Steps over 2 ms are counted (the
  // stamps' own jitter is well under that); a pause starts afresh.
  const slips = { base: null, events: 0, ms: 0 };
  function noteSlip(stamp) {
    const behind = stamp.performanceTime - 1000 * stamp.contextTime;
    if (slips.base !== null && behind - slips.base > 2) {
      slips.events++;
      slips.ms += behind - slips.base;
    }
    slips.base = behind;
  }

  // The display's animation frames: when the last began and how far apart
  // they are (the median of the recent intervals).  A change put on the
  // canvas now is drawn in the next frame and reaches the screen one
  // refresh after that frame begins.
  const frames = {
    last: 0,
    interval: 1000 / 60,
    recent: [],
    running: false,
    drawing: false,  // in the frame's callback: a change now is drawn in this frame
    start() {
      if (frames.running || typeof requestAnimationFrame !== 'function') return;
      frames.running = true;
      const tick = (t) => {
        if (!frames.running) return;
        if (frames.last > 0 && t > frames.last) {
          frames.recent.push(t - frames.last);
          if (frames.recent.length > 31) frames.recent.shift();
          const sorted = frames.recent.slice().sort((a, b) => a - b);
          frames.interval = Math.max(4, Math.min(50, sorted[sorted.length >> 1]));
        }
        frames.last = t;
        requestAnimationFrame(tick);
        // What goes on the canvas now is what this frame shows.
        if (onFrame) {
          frames.drawing = true;
          try {
            onFrame();
          } finally {
            frames.drawing = false;
          }
        }
      };
      requestAnimationFrame(tick);
    },
    stop() {
      frames.running = false;
      frames.last = 0;
    },
    // Whether frames are being drawn (not so on a hidden page, or before
    // the first).
    showing(now) {
      return frames.last > 0 && now - frames.last <= 4 * frames.interval;
    },
    // When a change made at `now` reaches the screen.  Without frames (a
    // hidden page, none yet) it is now.
    nextShown(now) {
      const i = frames.interval;
      if (!frames.showing(now)) return now;
      if (frames.drawing) return frames.last + i;
      return frames.last + (Math.floor((now - frames.last) / i) + 1) * i + i;
    },
  };

  function sendOutput() {
    if (!output) return;
    const message = { output };
    if (clock.mode === 'worklet' && voiceNode) voiceNode.port.postMessage(message);
    else if (clock.mode === 'script' && localRenderer) localRenderer.feed(message);
  }

  function report(position, short) {
    rendered = position;
    reports++;
    onReport(position, short);
  }

  // ---- the clock's forms ----
  let testUntil = Infinity;
  let testFed = 0;          // the host's renderable, as far as the test's clock may go
  let testTurnDue = false;
  const testTurns = new MessageChannel();
  testTurns.port1.onmessage = () => {
    testTurnDue = false;
    if (timer.id === null) return;  // suspended or ended
    const next = Math.min(rendered + reportEvery, testUntil, testFed);
    if (next <= rendered) return;   // where the test stops it, or the host has yet to go
    report(next);
    testTurn();
  };
  function testTurn() {
    if (testTurnDue || timer.id === null) return;
    testTurnDue = true;
    testTurns.port2.postMessage(null);
  }

  function startTimerTicks() {
    if (timer.test) {
      timer.id = 'test';
      testTurn();
    } else if (timer.id === null) {
      timer.id = setInterval(() => {
        report(timer.base + Math.floor((performance.now() - timer.start) * rate / 1000));
      }, 5);
    }
  }

  function stopTimerTicks() {
    if (!timer || timer.id === null) return;
    clearInterval(timer.id);
    timer.base = rendered;
    timer.id = null;
  }

  function useTimer(reason, test) {
    if (voiceNode) voiceNode.disconnect();
    if (audio) audio.close();
    audio = null;
    voiceNode = null;
    localRenderer = null;
    clock.mode = test ? 'test' : 'timer';
    timer = { start: performance.now(), base: rendered, id: null, test: !!test };
    startTimerTicks();
    console.warn('intro: playing without sound (' + reason + ')');
  }

  // `attempt.abandoned` is set when the page has given up waiting for it.
  async function startWorklet(attempt) {
    const url = URL.createObjectURL(new Blob([kVoiceWorkletSource], { type: 'text/javascript' }));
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
        module: options.wasmModule(),
        names: synthExportNames(),
        reportEvery,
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
      report(event.data.rendered, event.data.short);
    };
    voiceNode.connect(audio.destination);
    clock.mode = 'worklet';
    sendOutput();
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
    localRenderer = makeVoiceRenderer(options.wasmExports(), synthExportNames(), rate);
    voiceNode = audio.createScriptProcessor(1024, 0, 1);
    voiceNode.onaudioprocess = (event) => {
      const out = event.outputBuffer.getChannelData(0);
      const n = localRenderer.render(out);
      // This buffer plays from event.playbackTime on the context's clock.
      if (n > 0)
        heardRef = { position: localRenderer.position(), frame: event.playbackTime * rate + n };
      if (n < out.length && localRenderer.position() > 0) scriptShort += out.length - n;
      if (captured !== null && n > 0) captured.push(out.slice(0, n));
      report(localRenderer.position(), scriptShort);
    };
    voiceNode.connect(audio.destination);
    clock.mode = 'script';
    sendOutput();
    report(0);
  }

  // The browser may stop the sound by itself (another app takes the device,
  // the device goes): try to resume it, and go on without sound if that fails.
  function watchAudio() {
    audio.onstatechange = () => {
      if (!audio || audio.state === 'running' || !keepsRunning()) return;
      const stopped = audio;
      stopped.resume().catch(() => {});
      setTimeout(() => {
        if (audio === stopped && audio.state !== 'running' && keepsRunning())
          useTimer('the browser stopped the sound');
      }, 1000);
    };
  }

  function within(ms, promise) {
    return Promise.race([promise, new Promise((_, reject) => setTimeout(
      () => reject(new Error('no answer in ' + ms + ' ms')), ms))]);
  }

  return clock;
}
