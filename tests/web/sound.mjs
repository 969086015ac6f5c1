// The sound check's helpers: 16-bit PCM from the recorder's WAV file and from the page, and
// where two such recordings differ.

// Parses a RIFF WAVE file (a Buffer) of 16-bit PCM; returns { sampleRate, pcm }, pcm an
// Int16Array of the first channel. Throws on anything else.
export function decodeWav(buffer) {
  const fail = (why) => {
    throw new Error(`not a 16-bit PCM WAV file: ${why}`);
  };
  if (buffer.length < 12 || buffer.toString("latin1", 0, 4) !== "RIFF" ||
      buffer.toString("latin1", 8, 12) !== "WAVE")
    fail("no RIFF/WAVE header");
  let format = null;
  for (let at = 12; at + 8 <= buffer.length;) {
    const id = buffer.toString("latin1", at, at + 4);
    const size = buffer.readUInt32LE(at + 4);
    const body = at + 8;
    if (body + size > buffer.length) fail(`chunk "${id}" runs past the end`);
    if (id === "fmt ") {
      if (size < 16) fail("short fmt chunk");
      format = {
        tag: buffer.readUInt16LE(body),
        channels: buffer.readUInt16LE(body + 2),
        sampleRate: buffer.readUInt32LE(body + 4),
        bits: buffer.readUInt16LE(body + 14),
      };
      if (format.tag !== 1 || format.bits !== 16 || format.channels < 1)
        fail(`format ${format.tag}, ${format.bits} bits, ${format.channels} channels`);
    } else if (id === "data") {
      if (!format) fail("data before fmt");
      const frame = 2 * format.channels;
      const count = Math.floor(size / frame);
      const pcm = new Int16Array(count);
      for (let i = 0; i < count; ++i) pcm[i] = buffer.readInt16LE(body + i * frame);
      return { sampleRate: format.sampleRate, pcm };
    }
    at = body + size + (size & 1);
  }
  return fail("no data chunk");
}

// Runs inside the page (inline in page.evaluate): float samples as 16-bit little-endian PCM in
// base64, converted exactly as the recorder writes its WAV file: clamped to -1..1, scaled by
// 32767 in single precision, rounded to nearest with ties to even. Self-contained on purpose.
export function pcm16Base64(samples) {
  const bytes = new Uint8Array(samples.length * 2);
  for (let i = 0; i < samples.length; ++i) {
    const scaled = Math.fround(Math.max(-1, Math.min(1, samples[i])) * 32767);
    let v = Math.round(scaled);
    if (v - scaled === 0.5 && v % 2 !== 0) v -= 1;  // a tie rounded up to an odd number
    bytes[2 * i] = v & 0xff;
    bytes[2 * i + 1] = (v >> 8) & 0xff;
  }
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// 16-bit little-endian PCM bytes (a Buffer or Uint8Array) as an Int16Array.
export function fromPcm16(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const pcm = new Int16Array(bytes.byteLength >> 1);
  for (let i = 0; i < pcm.length; ++i) pcm[i] = view.getInt16(2 * i, true);
  return pcm;
}

// Where `got` differs from `want` over want's length (a sample missing from got counts):
// { count, first: [{ at, want, got }] } with at most `most` entries in first.
export function differences(want, got, most = 8) {
  const found = { count: 0, first: [] };
  for (let i = 0; i < want.length; ++i) {
    const g = i < got.length ? got[i] : undefined;
    if (g === want[i]) continue;
    if (found.count++ < most) found.first.push({ at: i, want: want[i], got: g });
  }
  return found;
}
