// Unit cases for the page's clock (platform/web/page/audio_clock.js), run in Node on a fake
// browser: which sample of the run is heard when the next frame reaches the screen, from the
// output timestamp or, without one, the latencies; and what ?debug-sync is told of losses.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const SOURCE = readFileSync(
  new URL("../../platform/web/page/audio_clock.js", import.meta.url), "utf8");
const RATE = 48000;

// A browser with an AudioContext whose clocks the case sets, a script processor it drives by
// hand, and animation frames it fires by hand.
function fakeBrowser({ outputTimestamp = true, playbackStats = false } = {}) {
  const b = {
    now: 1000,
    frameCallbacks: [],
    context: null,
    processor: null,
    position: 0, // samples of the run the renderer has rendered
  };
  class FakeContext {
    constructor() {
      this.sampleRate = RATE;
      this.state = "running";
      this.currentTime = 0;
      this.baseLatency = 0.01;
      this.outputLatency = 0.03;
      this.stamp = { contextTime: 0, performanceTime: 0 };
      if (playbackStats) this.playbackStats = { underrunEvents: 2, underrunDuration: 0.004 };
      if (outputTimestamp) this.getOutputTimestamp = () => ({ ...this.stamp });
      b.context = this;
    }
    resume() { this.state = "running"; return Promise.resolve(); }
    suspend() { this.state = "suspended"; return Promise.resolve(); }
    close() { return Promise.resolve(); }
    createScriptProcessor() {
      b.processor = { connect() {}, disconnect() {} };
      return b.processor;
    }
    get destination() { return {}; }
  }
  const sandbox = {
    window: { AudioContext: FakeContext },
    performance: { now: () => b.now },
    requestAnimationFrame: (callback) => b.frameCallbacks.push(callback),
    setTimeout, clearTimeout, setInterval, clearInterval, console,
    // (Node's own would keep the process alive.)
    MessageChannel: class {
      constructor() {
        const port1 = { onmessage: null };
        this.port1 = port1;
        this.port2 = { postMessage: (data) => setImmediate(() => port1.onmessage?.({ data })) };
      }
    },
    Module: {},
    makeVoiceRenderer: () => ({
      feed() {},
      render: (out) => { b.position += out.length; return out.length; },
      position: () => b.position,
    }),
  };
  vm.createContext(sandbox);
  vm.runInContext(SOURCE, sandbox);
  b.clock = sandbox.makeAudioClock({
    sampleRate: RATE, reportEvery: 256, wasmModule: () => null, wasmExports: () => ({}),
    onReport: () => {}, keepsRunning: () => true, onFrame: () => b.onFrame?.(),
  });
  // One buffer of 1024 samples rendered, to be played from context time `at`.
  b.render = (at) => {
    b.processor.onaudioprocess({
      outputBuffer: { getChannelData: () => new Float32Array(1024) },
      playbackTime: at,
    });
  };
  // Animation frames at `times` (ms).
  b.frames = (times) => {
    for (const t of times) {
      const callbacks = b.frameCallbacks.splice(0);
      for (const callback of callbacks) callback(t);
    }
  };
  return b;
}

async function started(options) {
  const b = fakeBrowser(options);
  await b.clock.start("script");
  assert.equal(b.clock.mode, "script");
  // 4096 samples of the run rendered, to play from context time 0.5 s: the sample heard at
  // context time h is (h - 0.5) * RATE.
  for (let k = 0; k < 4; k++) b.render(0.5 + (k * 1024) / RATE);
  b.context.currentTime = 0.6;
  return b;
}

const near = (actual, expected, what) =>
  assert.ok(Math.abs(actual - expected) <= 1, `${what}: ${actual}, not ${expected}`);

test("the sample heard comes from the output timestamp, moved on to when the next frame shows", async () => {
  const b = await started();
  // The device plays context time 0.51 at 995 ms: at 1000 ms it plays 0.515 s.
  b.context.stamp = { contextTime: 0.51, performanceTime: 995 };
  near(b.clock.heardSample(), 720, "no frames yet: what is heard now");
  // Frames every 16 ms, the last at 990: the next begins at 1006 and shows at 1022.
  b.frames([958, 974, 990]);
  near(b.clock.heardSample(), 720 + (22 * RATE) / 1000, "when the next frame shows");
  // The latencies play no part where the timestamp is given.
  b.context.outputLatency = 0.2;
  near(b.clock.heardSample(), 720 + (22 * RATE) / 1000, "with another output latency");
  assert.equal(b.clock.deviceReport().timing, "output timestamp");
  // Never past what has been rendered.
  b.context.stamp = { contextTime: 0.59, performanceTime: 1150 };
  b.now = 1200;
  assert.equal(b.clock.heardSample(), 4096);
  // A stamp of long ago (none since the sound resumed) gives way to the latencies.
  b.context.stamp = { contextTime: 0.51, performanceTime: 995 };
  b.context.outputLatency = 0.03;
  b.context.currentTime = 0.56;
  near(b.clock.heardSample(), 960, "with a stale stamp");
});

test("in a frame's own callback the sample heard is the one heard when that frame shows", async () => {
  const b = await started();
  b.context.stamp = { contextTime: 0.51, performanceTime: 995 };
  b.frames([958, 974]);  // 16 ms apart
  const seen = [];
  b.onFrame = () => seen.push({ heard: b.clock.heardSample(), drawing: b.clock.drawingFrame() });
  b.now = 992;  // the browser runs the frame that began at 990 a little late
  b.frames([990]);
  assert.equal(seen.length, 1);
  assert.equal(seen[0].drawing, true);
  near(seen[0].heard, 0.021 * RATE - 0.5, "this frame shows at 1006");
  assert.equal(b.clock.drawingFrame(), false);
  near(b.clock.heardSample(), 0.037 * RATE - 0.5, "outside it a change waits for the next frame");
  // A callback that fails leaves neither the flag set nor the frames stopped.
  b.onFrame = () => { throw new Error("planted"); };
  assert.throws(() => b.frames([1006]), /planted/);
  assert.equal(b.clock.drawingFrame(), false);
  b.onFrame = () => seen.push({ heard: b.clock.heardSample(), drawing: b.clock.drawingFrame() });
  b.now = 1023;
  b.frames([1022]);
  assert.equal(seen.length, 2, "frames go on");
  near(seen[1].heard, 0.053 * RATE - 0.5, "the frame of 1022 shows at 1038");
});

test("without an output timestamp the context's clock less its latencies is heard", async () => {
  const b = await started({ outputTimestamp: false });
  b.context.currentTime = 0.56;  // less 10 + 30 ms of latency: 0.52 s
  near(b.clock.heardSample(), 960, "heard");
  assert.equal(b.clock.deviceReport().timing, "latency");
});

test("the device falling behind its timestamp is counted, the stamps' jitter and a pause are not",
  async () => {
    const b = await started({ playbackStats: true });
    b.context.playbackStats = { underrunEvents: 3, underrunDuration: 0.014 };
    // While the run plays, the heard context time keeps step with performance.now() ...
    const step = (ms, behind) => {
      b.now += ms;
      b.context.currentTime = (b.now - 1000) / 1000 + 0.6;
      b.context.stamp = { performanceTime: b.now, contextTime: (b.now - 1000 - behind) / 1000 + 0.5 };
      b.clock.heardSample();
    };
    step(0, 0);
    step(10, 1);    // jitter
    step(10, 0);
    step(10, 12);   // the device lost 12 ms
    step(10, 12);
    step(10, 40);   // and 28 more
    b.clock.suspend();
    b.clock.resume();
    step(500, 540); // a pause of 500 ms: not a loss
    step(10, 540);
    const report = b.clock.deviceReport();
    assert.equal(report.slipEvents, 2);
    assert.ok(Math.abs(report.slipMs - 40) < 1e-6, `lost ${report.slipMs} ms`);
    // The browser's own count, since the start.
    assert.equal(report.underrunEvents, 1);
    assert.ok(Math.abs(report.underrunMs - 10) < 1e-6, `underruns ${report.underrunMs} ms`);
  });

test("the frames' interval is the median of the recent ones, and a hidden page has none", async () => {
  const b = await started();
  b.context.stamp = { contextTime: 0.51, performanceTime: 1000 };
  // 60 Hz with one frame dropped (a 33 ms gap) and one late.
  b.frames([900, 916.7, 933.4, 966.8, 983.5, 1002, 1016.9]);
  const interval = b.clock.deviceReport().refreshMs;
  assert.ok(Math.abs(interval - 16.7) < 0.05, `interval ${interval}`);
  b.now = 1020;  // the next frame begins at 1033.6 and shows at 1050.3
  near(b.clock.heardSample(), 0.0603 * RATE, "when the next frame shows");
  near(b.clock.refreshSamples(), 0.0167 * RATE, "the frames' distance in samples");
  b.now = 1200;  // no frames for long: a hidden page, what is heard now
  b.context.stamp = { contextTime: 0.51, performanceTime: 1190 };
  near(b.clock.heardSample(), 0.02 * RATE, "hidden");
  assert.equal(b.clock.refreshSamples(), 0, "no frames: no refresh");
});
