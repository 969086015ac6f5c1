// When the page puts each picture up, against what a listener hears: the page plays on a
// stand-in audio device whose clock the test moves by hand (no real time), with a long output
// latency, told by an output timestamp or (a browser that gives none) by the latencies alone,
// and every picture must go up once its moment is heard, and no later than the next buffer
// after that.  The page has no animation frames here (as a hidden page), so it looks no
// further ahead than what is heard.
// WEB_DIR: the folder with index.html, intro.js, intro.wasm.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { launchBrowser } from "./browser.mjs";
import { startServer } from "./server.mjs";
import { waitFor, waitForState } from "./intro_page.mjs";

const LOAD_MS = 30_000;
const LONG = { timeout: 150_000 };
const RATE = 48000;
const BUFFER = 1024; // frames the page's script processor renders at a time
// The stand-in device: the context's clock runs this far (s) ahead of the loudspeaker.
const BASE_LATENCY = 0.01;
const OUTPUT_LATENCY = 0.2;

let server, browser;

before(async () => {
  server = await startServer(path.resolve(process.env.WEB_DIR));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Put in place of the browser's AudioContext before the page's scripts run: a context whose
// currentTime the test sets, with the given latencies, and a script processor whose buffers
// the test asks for. window.standIn holds the context and the node.
function standInAudio({ rate, base, output, timestamp }) {
  const standIn = { context: null, node: null };
  class StandInContext {
    constructor() {
      this.sampleRate = rate;
      this.currentTime = 0;
      this.baseLatency = base;
      this.outputLatency = output;
      this.state = "running";
      this.destination = {};
      this.onstatechange = null;
      standIn.context = this;
    }
    resume() { this.state = "running"; return Promise.resolve(); }
    suspend() { this.state = "suspended"; return Promise.resolve(); }
    close() { this.state = "closed"; return Promise.resolve(); }
    createScriptProcessor(bufferSize) {
      standIn.node = { bufferSize, onaudioprocess: null, connect() {}, disconnect() {} };
      return standIn.node;
    }
  }
  // The context time of the frame at the loudspeaker now.
  if (timestamp) {
    StandInContext.prototype.getOutputTimestamp = function () {
      return { contextTime: Math.max(0, this.currentTime - base - output),
               performanceTime: performance.now() };
    };
  }
  window.AudioContext = StandInContext;
  window.requestAnimationFrame = () => 0;
  window.webkitAudioContext = undefined;
  window.standIn = standIn;
}

// In the page: plays the run to its end on the stand-in, one buffer at a time, each asked
// for one buffer ahead of its playback time, the page given a turn after each. Returns the
// buffers ({ frame: context frame it plays from, start: run samples before it, n: run
// samples in it }) and the pictures put up ({ at: their moment (s), time: the context's
// time then }).
async function playOnStandIn({ rate, maxBuffers }) {
  const { context, node } = window.standIn;
  const turn = () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });
  const shown = [];
  const show = window.introPage.show;
  window.introPage.show = (rgba, at) => {
    shown.push({ at, time: context.currentTime });
    show(rgba, at);
  };
  const buffers = [];
  let frame = Math.round(0.05 * rate);
  while (!/^(ended|failed)$/.test(document.body.dataset.state) && buffers.length < maxBuffers) {
    const size = node.bufferSize;
    context.currentTime = (frame - size) / rate;
    const start = window.introPage.samples;
    const out = new Float32Array(size);
    node.onaudioprocess({ outputBuffer: { getChannelData: () => out }, playbackTime: frame / rate });
    buffers.push({ frame, start, n: window.introPage.samples - start });
    frame += size;
    await turn();
    await turn();
  }
  return { buffers, shown, state: document.body.dataset.state };
}

// The run's samples a listener has heard by context time `time`.
function heardBy(buffers, time) {
  const atSpeaker = (time - BASE_LATENCY - OUTPUT_LATENCY) * RATE;
  let heard = 0;
  for (const b of buffers) {
    if (b.frame > atSpeaker) break;
    heard = b.start + Math.min(b.n, atSpeaker - b.frame);
  }
  return heard;
}

for (const timestamp of [true, false]) {
  test(`each picture goes up when its moment is heard, on a device 210 ms behind its clock ` +
         `(${timestamp ? "by its output timestamp" : "by its latencies"})`, LONG, async (t) => {
    const page = await browser.context.newPage();
    t.after(() => page.close());
    const problems = [];
    page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
    page.on("console", (m) => {
      if (m.type() === "error") problems.push(`console error: ${m.text()}`);
    });
    await page.addInitScript(standInAudio, { rate: RATE, base: BASE_LATENCY, output: OUTPUT_LATENCY,
                                            timestamp });
    await page.goto(server.url + "?audio=script", { timeout: LOAD_MS });
    await waitForState(page, ["ready"], LOAD_MS, "the start prompt after loading");
    await page.click("#start");
    await waitFor(page, () => window.standIn.node !== null, null, LOAD_MS,
                  "the page's script processor on the stand-in");
    assert.equal(await page.evaluate(() => window.introPage.audio), "script");
    const { buffers, shown, state } =
        await page.evaluate(playOnStandIn, { rate: RATE, maxBuffers: Math.ceil(40 * RATE / BUFFER) });
    assert.equal(state, "ended", `the run did not end on the stand-in (${buffers.length} buffers)`);
    assert.ok(shown.length > 100, `only ${shown.length} pictures went up`);
    assert.ok(shown.at(-1).at > 12, `the last picture stands from ${shown.at(-1).at} s`);
    const played = buffers.at(-1).start + buffers.at(-1).n;
    t.diagnostic(`${shown.length} pictures over ${buffers.length} buffers, ` +
                 `${(played / RATE).toFixed(3)} s of the run played`);
    const slack = 2 / RATE; // the page reckons in whole samples
    const step = BUFFER / RATE;
    let most = 0;
    for (const { at, time } of shown) {
      const heard = heardBy(buffers, time) / RATE;
      assert.ok(at <= heard + slack,
                `a picture of ${at.toFixed(4)} s went up ${((at - heard) * 1000).toFixed(1)} ms ` +
                `before it was heard (context time ${time.toFixed(4)} s)`);
      const heardBefore = heardBy(buffers, time - step) / RATE;
      assert.ok(at > heardBefore - slack,
                `a picture of ${at.toFixed(4)} s went up ${((heard - at) * 1000).toFixed(1)} ms ` +
                `after it was heard, a buffer late or more (context time ${time.toFixed(4)} s)`);
      most = Math.max(most, heard - at);
    }
    t.diagnostic(`pictures up at most ${(most * 1000).toFixed(1)} ms after their moment was heard`);
    assert.deepEqual(problems, []);
  });
}
