// Screen pictures as the browser decodes them: a PNG is decoded inside a page (no colour
// conversion, no premultiplication) and sampled at the centre of each screen pixel's cell, so a
// 1600x1200 screenshot of the scaled canvas and a 320x200 reference give the same 320x200 RGB.
export const SCREEN_WIDTH = 320;
export const SCREEN_HEIGHT = 200;

// Decodes png (a Buffer) in page and returns { width, height, rgb } with rgb a Buffer of
// SCREEN_WIDTH x SCREEN_HEIGHT x 3 bytes, row by row. The image must be exactly
// cellWidth x cellHeight times the screen; pixel (x, y) is read at the centre of its cell.
export async function sampleScreen(page, png, { cellWidth = 1, cellHeight = 1 } = {}) {
  const result = await page.evaluate(
    async ({ base64, cellWidth, cellHeight, width, height }) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }), {
        colorSpaceConversion: "none",
        premultiplyAlpha: "none",
      });
      const size = { width: bitmap.width, height: bitmap.height };
      if (size.width !== width * cellWidth || size.height !== height * cellHeight) {
        bitmap.close();
        return { ...size, error: `expected ${width * cellWidth}x${height * cellHeight}` };
      }
      const canvas = new OffscreenCanvas(size.width, size.height);
      const context = canvas.getContext("2d", { willReadFrequently: true });
      context.drawImage(bitmap, 0, 0);
      bitmap.close();
      const data = context.getImageData(0, 0, size.width, size.height).data;
      const rgb = new Uint8Array(width * height * 3);
      for (let y = 0; y < height; ++y) {
        const row = (y * cellHeight + (cellHeight >> 1)) * size.width;
        for (let x = 0; x < width; ++x) {
          const from = (row + x * cellWidth + (cellWidth >> 1)) * 4;
          const to = (y * width + x) * 3;
          rgb[to] = data[from];
          rgb[to + 1] = data[from + 1];
          rgb[to + 2] = data[from + 2];
        }
      }
      let text = "";
      for (let i = 0; i < rgb.length; i += 0x8000)
        text += String.fromCharCode(...rgb.subarray(i, i + 0x8000));
      return { ...size, rgb: btoa(text) };
    },
    {
      base64: png.toString("base64"),
      cellWidth,
      cellHeight,
      width: SCREEN_WIDTH,
      height: SCREEN_HEIGHT,
    },
  );
  if (result.error)
    throw new Error(`picture is ${result.width}x${result.height}, ${result.error}`);
  return { width: SCREEN_WIDTH, height: SCREEN_HEIGHT, rgb: Buffer.from(result.rgb, "base64") };
}

export const hex = (rgb, i) =>
  "#" + [rgb[i], rgb[i + 1], rgb[i + 2]].map((v) => v.toString(16).padStart(2, "0")).join("");

// Compares two sampled screens; returns { count, first: [{ x, y, got, want }] } with the
// number of differing pixels and the first `keep` of them in row order.
export function diffScreens(got, want, keep = 8) {
  const first = [];
  let count = 0;
  for (let i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i) {
    const o = i * 3;
    if (got.rgb[o] === want.rgb[o] && got.rgb[o + 1] === want.rgb[o + 1] &&
        got.rgb[o + 2] === want.rgb[o + 2])
      continue;
    if (++count <= keep)
      first.push({ x: i % SCREEN_WIDTH, y: Math.floor(i / SCREEN_WIDTH), got: hex(got.rgb, o),
                   want: hex(want.rgb, o) });
  }
  return { count, first };
}

export function describeDiff(diff, label) {
  if (diff.count === 0) return `${label}: identical`;
  const where = diff.first.map((d) => `(${d.x},${d.y}) got ${d.got} want ${d.want}`).join("; ");
  return `${label}: ${diff.count} of ${SCREEN_WIDTH * SCREEN_HEIGHT} pixels differ, first ${where}`;
}

// How many pixels of a sampled screen have each colour: a Map from "#rrggbb" to count.
export function colourCounts(screen) {
  const counts = new Map();
  for (let o = 0; o < screen.rgb.length; o += 3) {
    const key = hex(screen.rgb, o);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return counts;
}
