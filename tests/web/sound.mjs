// Signal helpers for the sound check: 16-bit PCM in and out, and a window-by-window comparison
// of a recording against a reference that may lead or lag it by a few milliseconds.
// Samples are Float32Arrays in -1..1; positions and lengths are in samples.

// Parses a RIFF WAVE file (a Buffer) of 16-bit PCM; returns { sampleRate, samples }, the first
// channel only. Throws on anything else.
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
      const samples = new Float32Array(count);
      for (let i = 0; i < count; ++i) samples[i] = buffer.readInt16LE(body + i * frame) / 32767;
      return { sampleRate: format.sampleRate, samples };
    }
    at = body + size + (size & 1);
  }
  return fail("no data chunk");
}

// 16-bit little-endian PCM bytes (a Buffer or Uint8Array) as samples, scaled as decodeWav does.
export function fromPcm16(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const samples = new Float32Array(bytes.byteLength >> 1);
  for (let i = 0; i < samples.length; ++i) samples[i] = view.getInt16(2 * i, true) / 32767;
  return samples;
}

// Runs inside the page (page.evaluate(pcm16Base64, samples) or inline): samples as 16-bit
// little-endian PCM in base64. Self-contained on purpose.
export function pcm16Base64(samples) {
  const bytes = new Uint8Array(samples.length * 2);
  for (let i = 0; i < samples.length; ++i) {
    const v = Math.round(Math.max(-1, Math.min(1, samples[i])) * 32767);
    bytes[2 * i] = v & 0xff;
    bytes[2 * i + 1] = (v >> 8) & 0xff;
  }
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export function peak(samples) {
  let most = 0;
  for (const v of samples) most = Math.max(most, Math.abs(v));
  return most;
}

// Normalised cross-correlation of want[from, from + length) with got read at i + lag, for each
// lag in centre - maxLag..centre + maxLag (got is zero outside itself). Returns { ncc, lag } for
// the best lag (the one nearest centre among equals); ncc is 0 when either side is all zero.
export function bestLag(want, got, { from, length, centre = 0, maxLag }) {
  const at = (x, i) => (i >= 0 && i < x.length ? x[i] : 0);
  let wantEnergy = 0;
  for (let i = from; i < from + length; ++i) wantEnergy += at(want, i) ** 2;
  // got's energy over the shifted window, slid along with the lag.
  const low = centre - maxLag;
  let gotEnergy = 0;
  for (let i = from + low; i < from + low + length; ++i) gotEnergy += at(got, i) ** 2;
  let best = { ncc: 0, lag: centre };
  for (let lag = low; lag <= centre + maxLag; ++lag) {
    if (lag > low)
      gotEnergy += at(got, from + lag + length - 1) ** 2 - at(got, from + lag - 1) ** 2;
    let dot = 0;
    for (let i = from; i < from + length; ++i) dot += at(want, i) * at(got, i + lag);
    const norm = Math.sqrt(wantEnergy * Math.max(gotEnergy, 0));
    const ncc = norm > 0 ? dot / norm : 0;
    const nearer = Math.abs(lag - centre) < Math.abs(best.lag - centre);
    if (ncc > best.ncc || (ncc === best.ncc && nearer)) best = { ncc, lag };
  }
  return best;
}

// The stretches of sound: runs of samples louder than `floor`, split where at least `minGap`
// samples in a row are not. Returns [{ first, end, gapBefore }] in order (gapBefore: quiet
// samples before first, counted from the previous stretch or the start).
export function phrases(samples, { floor, minGap }) {
  const found = [];
  let quiet = 0;
  let current = null;
  for (let i = 0; i < samples.length; ++i) {
    if (Math.abs(samples[i]) <= floor) {
      ++quiet;
      continue;
    }
    if (current && quiet < minGap) {
      current.end = i + 1;
    } else {
      current = { first: i, end: i + 1, gapBefore: quiet };
      found.push(current);
    }
    quiet = 0;
  }
  return found;
}

// Compares a live recording `got` with the offline render `want` of the same run.
// Both are split into phrases(); they must pair up in order. A phrase of `got` may start up to
// maxLag samples from its partner, and its length may differ by up to 2 maxLag. Each phrase of `want` is then cut into windows of `window` samples, and each
// window gets bestLag() within maxLag of its phrase's shift.
// Returns { want, got, shifts, windows: [{ from, ncc, lag }], problems: [text] }; problems is
// empty when the stretches of sound pair up (windows are compared only then).
export function compareSound(want, got, { sampleRate, floor, minGap, maxLag, window }) {
  const ms = (samples) => `${((samples / sampleRate) * 1000).toFixed(1)} ms`;
  const s = (at) => `${(at / sampleRate).toFixed(3)} s`;
  const wantPhrases = phrases(want, { floor, minGap });
  const gotPhrases = phrases(got, { floor, minGap });
  const result = { want: wantPhrases, got: gotPhrases, shifts: [], windows: [], problems: [] };
  const list = (found) => found.map((p) => `${s(p.first)}..${s(p.end)}`).join(", ") || "none";
  if (wantPhrases.length !== gotPhrases.length) {
    result.problems.push(
      `${gotPhrases.length} stretches of sound where the render has ${wantPhrases.length}: ` +
      `played ${list(gotPhrases)}; rendered ${list(wantPhrases)}`);
    return result;
  }
  for (const [k, w] of wantPhrases.entries()) {
    const g = gotPhrases[k];
    const shift = g.first - w.first;
    result.shifts.push({ shift });
    const where = `the sound rendered at ${s(w.first)}..${s(w.end)}`;
    if (Math.abs(shift) > maxLag)
      result.problems.push(`${where} starts ${ms(Math.abs(shift))} ` +
                           `${shift > 0 ? "later" : "earlier"} on the page, ` +
                           `more than ${ms(maxLag)} off`);
    const longer = g.end - g.first - (w.end - w.first);
    if (Math.abs(longer) > 2 * maxLag)
      result.problems.push(`${where} lasts ${ms(Math.abs(longer))} ` +
                           `${longer > 0 ? "longer" : "less"} on the page`);
  }
  if (result.problems.length) return result;
  for (const [k, w] of wantPhrases.entries()) {
    const centre = result.shifts[k].shift;
    for (let from = w.first; from < w.end; from += window)
      result.windows.push({ from,
                            ...bestLag(want, got, { from, length: window, centre, maxLag }) });
  }
  return result;
}
