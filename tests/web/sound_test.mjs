// Unit cases for sound.mjs: the WAV and PCM conversions and the differences found.
import { test } from "node:test";
import assert from "node:assert/strict";
import { decodeWav, differences, fromPcm16, pcm16Base64 } from "./sound.mjs";

const RATE = 48000;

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
  assert.deepEqual([...good.pcm], [0, 32767, -32767, 16384]);
  assert.deepEqual([...decodeWav(wav({ channels: 2, frames: [100, -100] })).pcm], [100, -100],
                   "first channel of a stereo file");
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

test("PCM in base64 rounds as the recorder does and clips at full scale", () => {
  // (k + 0.5) / 32767 scales to a tie in single precision for these k; ties go to even.
  const cases = [
    [0, 0], [0.25, 8192], [-0.25, -8192], [1, 32767], [-1, -32767], [1.5, 32767], [-3, -32767],
    [1 / 32767, 1], [2.5 / 32767, 2], [3.5 / 32767, 4], [-2.5 / 32767, -2], [-3.5 / 32767, -4],
    [0.4 / 32767, 0], [0.6 / 32767, 1],
  ];
  const samples = Float32Array.from(cases.map(([v]) => v));
  const back = fromPcm16(Buffer.from(pcm16Base64(samples), "base64"));
  cases.forEach(([v, want], i) => {
    const scaled = Math.fround(Math.fround(v) * 32767);
    assert.equal(back[i], want, `sample ${v} (scaled ${scaled})`);
  });
});

test("differences lists where two recordings part, and samples missing", () => {
  const want = Int16Array.from([1, 2, 3, 4, 5]);
  const cases = [
    { label: "the same", got: Int16Array.from([1, 2, 3, 4, 5]), count: 0, first: [] },
    { label: "longer is fine", got: Int16Array.from([1, 2, 3, 4, 5, 0, 0]), count: 0, first: [] },
    { label: "one off", got: Int16Array.from([1, 2, 4, 4, 5]), count: 1,
      first: [{ at: 2, want: 3, got: 4 }] },
    { label: "cut short", got: Int16Array.from([1, 2, 3]), count: 2,
      first: [{ at: 3, want: 4, got: undefined }, { at: 4, want: 5, got: undefined }] },
  ];
  for (const { label, got, count, first } of cases) {
    const found = differences(want, got);
    assert.equal(found.count, count, label);
    assert.deepEqual(found.first, first, label);
  }
  assert.equal(differences(want, new Int16Array(5), 2).first.length, 2, "at most `most` listed");
});
