// Unit cases for sound.mjs on synthetic squares: alignment, other pitches, silence, phrase
// pairing and the WAV and PCM conversions.
import { test } from "node:test";
import assert from "node:assert/strict";
import { bestLag, compareSound, decodeWav, fromPcm16, pcm16Base64, peak, phrases }
  from "./sound.mjs";

const RATE = 48000;
const TICK = 2636;

// A plain square: `seconds` long, each of `notes` ({ at, hz }, hz 0: silence) from sample `at`
// to the next note, starting on its high half; amplitude `amplitude`.
function square(seconds, notes, amplitude = 0.25) {
  const out = new Float32Array(Math.round(RATE * seconds));
  for (const [k, note] of notes.entries()) {
    const end = k + 1 < notes.length ? notes[k + 1].at : out.length;
    if (note.hz <= 0) continue;
    for (let i = note.at; i < end; ++i) {
      const phase = ((i - note.at) * note.hz) / RATE;
      out[i] = phase - Math.floor(phase) < 0.5 ? amplitude : -amplitude;
    }
  }
  return out;
}

// got = want moved later by `by` samples (earlier when negative), zero filled.
function shifted(want, by) {
  const out = new Float32Array(want.length);
  for (let i = 0; i < want.length; ++i) out[i] = want[i - by] ?? 0;
  return out;
}

function wav({ format = 1, bits = 16, channels = 1, rate = RATE, frames = [], extra = true }) {
  const data = Buffer.alloc(frames.length * 2 * channels);
  frames.forEach((v, i) => data.writeInt16LE(v, i * 2 * channels));
  const fmt = Buffer.alloc(16);
  fmt.writeUInt16LE(format, 0);
  fmt.writeUInt16LE(channels, 2);
  fmt.writeUInt32LE(rate, 4);
  fmt.writeUInt32LE(rate * 2 * channels, 8);
  fmt.writeUInt16LE(2 * channels, 12);
  fmt.writeUInt16LE(bits, 14);
  const chunk = (id, body) => {
    const head = Buffer.alloc(8);
    head.write(id, 0, "latin1");
    head.writeUInt32LE(body.length, 4);
    return Buffer.concat([head, body, Buffer.alloc(body.length & 1)]);
  };
  const body = Buffer.concat([
    Buffer.from("WAVE", "latin1"),
    chunk("fmt ", fmt),
    ...(extra ? [chunk("LIST", Buffer.from("odd", "latin1"))] : []),
    chunk("data", data),
  ]);
  return Buffer.concat([Buffer.from("RIFF", "latin1"), Buffer.alloc(4), body]);
}

test("decodeWav reads 16-bit PCM past other chunks and refuses anything else", () => {
  const good = decodeWav(wav({ frames: [0, 32767, -32767, 16384] }));
  assert.equal(good.sampleRate, RATE);
  assert.deepEqual([...good.samples].map((v) => +v.toFixed(4)), [0, 1, -1, 0.5]);
  assert.deepEqual([...decodeWav(wav({ channels: 2, frames: [100, -100] })).samples],
                   [100 / 32767, -100 / 32767].map(Math.fround), "first channel of a stereo file");
  const cases = [
    ["float samples", wav({ format: 3, frames: [1] })],
    ["8-bit samples", wav({ bits: 8, frames: [1] })],
    ["not RIFF", Buffer.from("RIFX....WAVE", "latin1")],
    ["no data chunk", wav({ frames: [1] }).subarray(0, 12 + 24 + 12)],
    ["data cut short", wav({ frames: [1, 2, 3] }).subarray(0, -2)],
  ];
  for (const [label, file] of cases)
    assert.throws(() => decodeWav(file), /not a 16-bit PCM WAV/, label);
});

test("PCM in base64 keeps the samples to 16 bits and clips at full scale", () => {
  const samples = Float32Array.from([0, 0.25, -0.25, 1, -1, 1.5, -3, 1 / 32767]);
  const back = fromPcm16(Buffer.from(pcm16Base64(samples), "base64"));
  assert.equal(back.length, samples.length);
  const want = [0, 0.25, -0.25, 1, -1, 1, -1, 1 / 32767];
  back.forEach((v, i) => assert.ok(Math.abs(v - want[i]) <= 0.5 / 32767, `sample ${i}: ${v}`));
});

test("bestLag finds a shifted square and tells other pitches and silence apart", () => {
  const want = square(0.2, [{ at: 0, hz: 440 }]);
  const window = { from: 2400, length: 2400, maxLag: 720 };
  const cases = [
    { label: "itself", got: want, lag: 0, min: 0.999 },
    { label: "37 samples later", got: shifted(want, 37), lag: 37, min: 0.999 },
    { label: "50 samples earlier", got: shifted(want, -50), lag: -50, min: 0.999 },
    { label: "half the level", got: want.map((v) => v / 2), lag: 0, min: 0.999 },
    { label: "an octave lower", got: square(0.2, [{ at: 0, hz: 220 }]), max: 0.2 },
    { label: "an octave higher", got: square(0.2, [{ at: 0, hz: 880 }]), max: 0.2 },
    { label: "silence", got: new Float32Array(want.length), max: 0 },
  ];
  for (const { label, got, lag, min, max } of cases) {
    const best = bestLag(want, got, window);
    if (min !== undefined) assert.ok(best.ncc >= min, `${label}: ncc ${best.ncc}`);
    if (max !== undefined) assert.ok(best.ncc <= max, `${label}: ncc ${best.ncc}`);
    if (lag !== undefined) assert.equal(best.lag, lag, label);
  }
  // Around a centre: a square moved a tick later is found within a small search there.
  const late = bestLag(want, shifted(want, TICK + 5), { ...window, centre: TICK, maxLag: 20 });
  assert.equal(late.lag, TICK + 5);
});

test("phrases split at long silences only", () => {
  // Three stretches: a note, a short break (kept inside), a long break, a note, a long break.
  const samples = square(1, [
    { at: 0, hz: 0 },
    { at: 1000, hz: 300 },
    { at: 5000, hz: 0 },
    { at: 5500, hz: 500 },
    { at: 9000, hz: 0 },
    { at: 20000, hz: 400 },
    { at: 30000, hz: 0 },
  ]);
  const found = phrases(samples, { floor: 0.001, minGap: 2000 });
  assert.deepEqual(found.map(({ first, gapBefore }) => ({ first, gapBefore })),
                   [{ first: 1000, gapBefore: 1000 }, { first: 20000, gapBefore: 11000 }]);
  // A square at these pitches ends on a low or high half-period, so the last loud sample lies
  // within half a period of the note's end.
  assert.ok(Math.abs(found[0].end - 9000) <= 48, `first ends at ${found[0].end}`);
  assert.ok(Math.abs(found[1].end - 30000) <= 60, `second ends at ${found[1].end}`);
  assert.deepEqual(phrases(new Float32Array(1000), { floor: 0.001, minGap: 10 }), []);
  assert.equal(peak(samples), 0.25);
});

// A render of three phrases: a tune right at the start, one after a short silence, one after a
// long silence (the voice stopped).
const OPTIONS = { sampleRate: RATE, floor: 0.001, minGap: TICK, maxLag: 720, window: 2400 };
const tune = (at, base) => [
  { at, hz: base },
  { at: at + 3000, hz: base * 1.5 },
  { at: at + 6000, hz: base * 1.25 },
  { at: at + 9000, hz: 0 },
];
// `cut` ends the second phrase that many samples early.
function render(starts, { hz = 1, cut = 0 } = {}) {
  const second = tune(starts[1], 330 * hz);
  second[3].at -= cut;
  return square(2.5, [{ at: 0, hz: 0 }, ...tune(starts[0], 220 * hz), ...second,
                      ...tune(starts[2], 275 * hz)]);
}
const WANT_STARTS = [4800, 9000 + 4800 + 3000, 60000];
const want = render(WANT_STARTS);

test("compareSound accepts small lags", () => {
  const cases = [
    { label: "the same", starts: WANT_STARTS },
    { label: "a few steps off", starts: [4800 + 82, 16800 - 165, 60000 + 300] },
  ];
  for (const { label, starts } of cases) {
    const result = compareSound(want, render(starts), OPTIONS);
    assert.deepEqual(result.problems, [], label);
    assert.deepEqual(result.shifts.map((s) => s.shift),
                     starts.map((at, k) => at - WANT_STARTS[k]), label);
    for (const w of result.windows)
      assert.ok(w.ncc > 0.99, `${label}: ncc ${w.ncc} at ${w.from}, lag ${w.lag}`);
    assert.ok(result.windows.length >= 3 * 4, `${label}: every phrase has windows`);
  }
});

test("compareSound reports sound out of place, missing, cut short or at another pitch", () => {
  const silence = new Float32Array(want.length);
  const cases = [
    { label: "a tick late after a short silence", got: render([4800, 16800 + TICK, 60000]),
      problem: /rendered at 0\.350 s.*starts 54\.9 ms later/ },
    { label: "a tick late after the long silence", got: render([4800, 16800, 60000 + TICK]),
      problem: /rendered at 1\.250 s.*starts 54\.9 ms later/ },
    { label: "20 ms late after the long silence", got: render([4800, 16800, 60000 + 960]),
      problem: /rendered at 1\.250 s.*starts 20\.0 ms later on the page, more than 15\.0 ms/ },
    { label: "20 ms early", got: render([4800 - 960, 16800, 60000]),
      problem: /rendered at 0\.100 s.*starts 20\.0 ms earlier/ },
    { label: "silence", got: silence, problem: /^0 stretches of sound where the render has 3/ },
    { label: "a phrase missing", got: (() => {
        const got = render(WANT_STARTS);
        got.fill(0, 60000);
        return got;
      })(), problem: /^2 stretches of sound where the render has 3/ },
    { label: "a phrase cut short", got: render(WANT_STARTS, { cut: 1500 }),
      problem: /rendered at 0\.350 s.*lasts 31\.\d ms less/ },
  ];
  for (const { label, got, problem } of cases) {
    const result = compareSound(want, got, OPTIONS);
    assert.ok(result.problems.some((p) => problem.test(p)),
              `${label}: ${JSON.stringify(result.problems)}`);
    assert.deepEqual(result.windows, [], `${label}: no windows compared`);
  }
  const octave = compareSound(want, render(WANT_STARTS, { hz: 0.5 }), OPTIONS);
  assert.deepEqual(octave.problems, []);
  const best = Math.max(...octave.windows.map((w) => w.ncc));
  assert.ok(best < 0.3, `an octave lower still correlates ${best}`);
});
