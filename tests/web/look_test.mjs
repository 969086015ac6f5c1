// How the page shows the intro, in headless Chromium: the title picture dimmed behind the start
// prompt, the CRT look (?look=crt, WebGL) at 1440x1080 with its 200 scanlines and the grille,
// and the on-screen display of mute and volume, which lies over the picture and never in it.
// WEB_DIR: the folder with index.html, intro.js, intro.wasm.
// SHOTS_DIR (optional): where the screenshots the checks look at are kept.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { launchBrowser } from "./browser.mjs";
import { startServer } from "./server.mjs";

const VIEWPORT = { width: 1440, height: 1080 };
const LOAD_MS = 30_000;
const RUN_MS = 60_000;
const LONG = { timeout: 150_000 };

let server, browser;

before(async () => {
  server = await startServer(path.resolve(process.env.WEB_DIR));
  browser = await launchBrowser({ viewport: VIEWPORT });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function screenshot(page, name) {
  const png = await page.screenshot({ type: "png" });
  if (process.env.SHOTS_DIR) {
    mkdirSync(process.env.SHOTS_DIR, { recursive: true });
    writeFileSync(path.join(process.env.SHOTS_DIR, `${name}.png`), png);
  }
  return png;
}

async function openIntro(query = "") {
  const page = await browser.context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  await page.goto(server.url + query, { timeout: LOAD_MS });
  await page.waitForFunction(() => document.body.dataset.state === "ready", null,
                             { timeout: LOAD_MS });
  return { page, problems };
}

// A title picture all white: the header (320 x 200), then every bit of every plane set.
const WHITE_TITEL = Buffer.from("13107520\r\n" + "-1\r\n".repeat(8000));

// The screenshot's pixels judged in the page: the green down `column` in linear light, its bands
// above 3/4 of its brightest and the darkest gap between two of them (as a share of the
// brightest), and across line 100 the brightest channel of each of 30 pixels from `from`.
async function judge(page, png, column, from) {
  return page.evaluate(async ({ base64, column, from }) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }),
                                           { colorSpaceConversion: "none" });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext("2d", { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    const { data, width, height } = context.getImageData(0, 0, bitmap.width, bitmap.height);
    const linear = (c) => (c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    const down = [];
    for (let y = 0; y < height; ++y) down.push(linear(data[(y * width + column) * 4 + 1]));
    const top = Math.max(...down);
    let bands = 0, was = false, gap = 1, low = 1;
    for (const v of down) {
      const on = v > 0.75 * top;
      if (on && !was) {
        ++bands;
        if (bands > 1) gap = Math.min(gap, low);
        low = 1;
      }
      if (!on) low = Math.min(low, v / top);
      was = on;
    }
    let stripes = "";
    const y = Math.floor(100 * height / 200) + 2;
    for (let x = from; x < from + 30; ++x) {
      const p = (y * width + x) * 4;
      const [r, g, b] = [data[p], data[p + 1], data[p + 2]];
      stripes += r >= g && r >= b ? "r" : g >= b ? "g" : "b";
    }
    return { width, height, bands, gap, stripes };
  }, { base64: png.toString("base64"), column, from });
}

test("the start screen shows the title picture dimmed behind the prompt", LONG, async (t) => {
  const { page, problems } = await openIntro();
  t.after(() => page.close());
  const shown = await page.evaluate(() => {
    const canvas = document.getElementById("screen");
    const data = canvas.getContext("2d").getImageData(0, 0, 320, 200).data;
    const colours = new Set();
    for (let i = 0; i < data.length; i += 4) colours.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
    return { colours: colours.size, filter: getComputedStyle(canvas).filter };
  });
  await screenshot(page, "web-poster");
  assert.ok(shown.colours >= 8, `the title picture is on the canvas (${shown.colours} colours)`);
  assert.match(shown.filter, /brightness\(0\.3\)/, "and dimmed");
  assert.deepEqual(problems, []);
});

test("?look=crt draws 200 scanlines and the grille at 1440x1080", LONG, async (t) => {
  const { page, problems } = await openIntro("?look=crt&audio=test");
  t.after(() => page.close());
  await page.setInputFiles("#titel-file", { name: "Titel.dat", mimeType: "text/plain",
                                             buffer: WHITE_TITEL });
  await page.waitForFunction(() => /Title picture: Titel\.dat/.test(
    document.getElementById("status").textContent), null, { timeout: LOAD_MS });
  await page.click("#start");
  await page.waitForFunction(() => /^(ended|failed)$/.test(document.body.dataset.state), null,
                             { timeout: RUN_MS, polling: 50 });
  assert.equal(await page.evaluate(() => document.body.dataset.state), "ended");
  assert.equal(await page.evaluate(() => window.introPage.look), "crt", "WebGL draws the look");
  await page.mouse.move(0, 0);  // nothing of the page's controls over the picture
  await page.evaluate(() => {
    document.getElementById("sound").removeAttribute("data-shown");
    document.getElementById("again").hidden = true;
  });
  const png = await screenshot(page, "web-crt");
  let best = null;
  for (const column of [720, 721, 722]) {
    const seen = await judge(page, png, column, 600);
    console.log(`column ${column}: ${seen.bands} bands, darkest gap ${seen.gap.toFixed(3)}, ` +
                `across line 100: ${seen.stripes}`);
    if (seen.bands === 200 && seen.gap < 0.75) best = seen;
  }
  assert.ok(best, "200 scanlines with dark gaps down a green stripe");
  const period = best.stripes.slice(0, 3);
  assert.match(period, /^(rgb|gbr|brg)$/, "the grille's stripes: red, green, blue");
  assert.equal(best.stripes, period.repeat(10));
  assert.deepEqual(problems, []);
});

test("M and the volume keys show on the display over the picture, never in it", LONG,
     async (t) => {
  const { page, problems } = await openIntro("?audio=test");
  t.after(() => page.close());
  // The test's clock stands a second into the run while the keys are pressed.
  await page.evaluate(() => window.introPage.runTo(48000));
  await page.click("#start");
  await page.waitForFunction(() => window.introPage.samples === 48000, null, { timeout: RUN_MS });
  const osd = page.locator("#osd");
  assert.equal(await osd.isVisible(), false, "nothing to say at first");
  await page.keyboard.press("m");
  assert.equal(await osd.innerText(), "muted");
  assert.equal(await page.evaluate(() => window.introPage.sound.muted), true);
  await page.keyboard.press("9");
  await page.keyboard.press("-");
  assert.equal(await osd.innerText(), "volume 80 %");
  await page.keyboard.press("0");
  assert.equal(await osd.innerText(), "volume 90 %");
  assert.equal(await page.evaluate(() => window.introPage.sound.volume), 90);
  await screenshot(page, "web-osd");
  // Paused, the picture stands; what the display says changes nothing on the canvas.
  const canvas = () => page.evaluate(() => Array.from(
    document.getElementById("screen").getContext("2d").getImageData(0, 0, 320, 200).data).join());
  await page.keyboard.press(" ");
  await page.waitForTimeout(300);
  assert.equal(await page.locator("#paused").isVisible(), true, "the pause shows");
  const before = await canvas();
  await page.keyboard.press("m");
  assert.equal(await osd.innerText(), "sound on");
  await page.keyboard.press("9");
  assert.equal(await osd.isVisible(), true);
  assert.equal(await canvas(), before, "the display is not drawn into the picture");
  await page.waitForFunction(() => document.getElementById("osd").hidden, null, { timeout: 5000 });
  await page.keyboard.press(" ");
  assert.deepEqual(problems, []);
});
