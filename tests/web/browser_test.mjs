// Drives the web build in headless Chromium on the test's clock (?audio=test: silent, as fast
// as the page keeps up, stopped where the test says): a whole run's pictures, title pictures
// chosen on the prompt, conversions, a broken Titel.dat. The runs in real time, with their
// sound, are in realtime_test.mjs.
// WEB_DIR: the folder with index.html, intro.js, intro.wasm.
// SCENES_DIR: the recorder's scenes (05-rescatter_stars.png, 06-type_banner.png,
// 11-show_title_picture.png).
// OWN_TITEL: a Titel.dat of another picture, with the picture as the intro shows it beside it
// (shown.png).
// BIG_PNG, BIG_NOTES: an 8192x8192 16-bit interlaced PNG, and titel-convert --fit's notes of it.
// TITEL_CONVERT: the converter, to compare the page's conversions with.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { launchBrowser } from "./browser.mjs";
import { startServer } from "./server.mjs";
import { colourCounts, describeDiff, diffScreens, sampleScreen } from "./compare.mjs";
import {
  ENDED, LOAD_MS, LONG, RATE, RUN_MS, STEPS, openIntro as open, runTo, status, stopAt,
  waitFor, waitForState,
} from "./intro_page.mjs";

// In a 1600x1200 viewport the canvas fills it: screen pixel (x, y) is a 5x6 cell.
const VIEWPORT = { width: 1600, height: 1200 };
const CELL = { cellWidth: 5, cellHeight: 6 };
const BLACK = "#000000";
const GREYS = ["#555555", "#aaaaaa", "#ffffff"];
const YELLOW = "#ffff55";

function requiredDir(name) {
  const value = process.env[name];
  if (!value) throw new Error(`set ${name} to a folder (see the top of browser_test.mjs)`);
  return path.resolve(value);
}

let server, browser, decoder;
const reference = {};

before(async () => {
  const webDir = requiredDir("WEB_DIR");
  const scenesDir = requiredDir("SCENES_DIR");
  for (const [key, file] of [
    ["stars", "05-rescatter_stars.png"],
    ["banner", "06-type_banner.png"],
    ["title", "11-show_title_picture.png"],
  ])
    reference[key] = readFileSync(path.join(scenesDir, file));
  server = await startServer(webDir);
  browser = await launchBrowser({ viewport: VIEWPORT });
  decoder = await browser.context.newPage();
  for (const key of Object.keys(reference))
    reference[key] = await sampleScreen(decoder, reference[key]);
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Opens the page and waits for the start prompt; the canvas fills the viewport.
async function openIntro(query = "") {
  const opened = await open(browser, server, query);
  const box = await opened.page.locator("canvas#screen").boundingBox();
  assert.deepEqual(box, { x: 0, y: 0, ...VIEWPORT }, "canvas box in a 1600x1200 viewport");
  assert.equal(await opened.page.locator("#start").innerText(), "click or press a key to start");
  return opened;
}

const shoot = async (page) => sampleScreen(decoder, await page.screenshot({ type: "png" }), CELL);

function assertSame(screen, want, label) {
  const diff = diffScreens(screen, want);
  assert.equal(diff.count, 0, describeDiff(diff, label));
}

// Only black and the star greys, and at least a hundred stars.
function isStarField(screen) {
  const counts = colourCounts(screen);
  const stars = GREYS.reduce((n, c) => n + (counts.get(c) ?? 0), 0);
  return stars >= 100 && stars + (counts.get(BLACK) ?? 0) === screen.rgb.length / 3;
}

// Yellow only where the finished banner has it, and at least a quarter of it.
function showsBanner(screen) {
  let yellow = 0;
  const want = reference.banner.rgb;
  for (let o = 0; o < screen.rgb.length; o += 3) {
    if (screen.rgb[o] !== 0xff || screen.rgb[o + 1] !== 0xff || screen.rgb[o + 2] !== 0x55)
      continue;
    if (want[o] !== 0xff || want[o + 1] !== 0xff || want[o + 2] !== 0x55) return false;
    ++yellow;
  }
  return yellow * 4 >= colourCounts(reference.banner).get(YELLOW);
}

test("a whole run shows the stars, the banner and the title, and ends cleanly", LONG, async (t) => {
  const { page, problems } = await openIntro("?audio=test");
  t.after(() => page.close());
  // The clock stops every half second for a look at the picture of that moment.
  const every = RATE / 2;
  await runTo(page, every);
  await page.click("#start");
  const seen = [];
  for (let at = every; ; at += every) {
    await stopAt(page, at);
    if ((await status(page)).state !== "running") break;
    const screen = await shoot(page);
    const what = isStarField(screen) ? "stars" : showsBanner(screen) ? "banner" : null;
    if (what && seen.at(-1) !== what) seen.push(what);
  }
  t.diagnostic(`phases seen while running: ${seen.join(", ") || "none"}`);
  assert.ok(seen.includes("stars"), "no picture while running showed the star field alone");
  assert.ok(seen.includes("banner"), "no picture while running showed the banner");
  assert.ok(seen.indexOf("stars") < seen.indexOf("banner"), `star field before banner: ${seen}`);

  const end = await status(page);
  assert.equal(end.state, "ended", `run ended with ${JSON.stringify(end)}`);
  assert.deepEqual(end.steps, STEPS);
  assert.equal(end.console, "", "#console after a normal run");
  assertSame(await shoot(page), reference.title, "picture after the end");
  assert.equal(await page.evaluate(() => window.introPage.audio), "test");
  // The test's clock hears each sample as it reports it, a report (256 samples) at a time:
  // each picture goes up at the first report at or after its moment.
  const sync = await page.evaluate(() => window.introPage.sync);
  t.diagnostic(sync?.text ?? "no picture-to-sound report");
  assert.ok(sync && sync.shown > 100, `pictures shown in step: ${JSON.stringify(sync)}`);
  assert.ok(sync.minMs >= 0 && sync.maxMs < 1000 * 256 / RATE + 0.1,
            `pictures up 0 to 5.3 ms after their moment: ${sync.text}`);
  assert.deepEqual(problems, [], "console errors, page errors or failed requests");
});

test("held steps show the recorder's pictures and stop the clock at once", LONG, async (t) => {
  const { page, problems } = await openIntro("?audio=test");
  t.after(() => page.close());
  const holds = [
    ["rescatter_stars", reference.stars],
    ["type_banner", reference.banner],
  ];
  // The samples played when each hold began, read as it begins.
  await page.evaluate(() => {
    window.heldAt = {};
    document.addEventListener("intro-step", (event) => {
      if (window.introPage.held === event.detail)
        window.heldAt[event.detail] = window.introPage.samples;
    });
  });
  await page.evaluate((s) => window.introPage.holdAfter(s), holds[0][0]);
  await page.click("#start");
  for (const [i, [step, want]] of holds.entries()) {
    await waitFor(
      page,
      (s) => window.introPage.held === s || /^(ended|failed)$/.test(document.body.dataset.state),
      step, RUN_MS, `the hold after ${step}`);
    const held = await status(page);
    assert.equal(held.held, step, `not held after ${step}: ${JSON.stringify(held)}`);
    assert.equal(held.state, "running");
    assert.deepEqual(held.steps, STEPS.slice(0, STEPS.indexOf(step) + 1),
                     `steps while holding ${step}`);
    assertSame(await shoot(page), want, `held after ${step}`);
    await page.waitForTimeout(300);
    const heldAt = await page.evaluate((s) => window.heldAt[s], step);
    assert.equal(await page.evaluate(() => window.introPage.samples), heldAt,
                 `the clock stood from the moment the hold after ${step} began`);
    assertSame(await shoot(page), want, `still held after ${step}`);
    if (i + 1 < holds.length)
      await page.evaluate((s) => window.introPage.holdAfter(s), holds[i + 1][0]);
    await page.evaluate(() => window.introPage.resume());
  }
  await waitForState(page, ENDED, RUN_MS, "the end after the last resume");
  const end = await status(page);
  assert.equal(end.state, "ended", `run ended with ${JSON.stringify(end)}`);
  assert.equal(end.held, null);
  assert.deepEqual(end.steps, STEPS);
  assertSame(await shoot(page), reference.title, "picture after the end");
  assert.deepEqual(problems, [], "console errors, page errors or failed requests");
});

// A run on the test's clock with `file` chosen on the prompt, to its end.
async function runWithTitel(t, file, what) {
  const { page, problems } = await openIntro("?audio=test");
  t.after(() => page.close());
  await page.setInputFiles("#titel-file", file);
  await page.click("#start");
  await waitForState(page, ENDED, RUN_MS, `the end of a run with ${what}`);
  return { page, problems, end: await status(page) };
}

test("a Titel.dat chosen on the prompt is the title picture of that run", LONG, async (t) => {
  const file = process.env.OWN_TITEL;
  assert.ok(file, "set OWN_TITEL to a Titel.dat with shown.png beside it");
  const want = await sampleScreen(decoder, readFileSync(path.join(path.dirname(file),
                                                                  "shown.png")));
  const { page, problems, end } = await runWithTitel(t, file, "another picture");
  assert.equal(end.state, "ended", `run ended with ${JSON.stringify(end)}`);
  assertSame(await shoot(page), want, "the chosen title picture after the end");
  assert.deepEqual(problems, [], "console errors, page errors or failed requests");
});

test("a PNG chosen on the prompt is converted as titel-convert converts it", LONG, async (t) => {
  // run.sh made OWN_TITEL from this very scene with titel-convert.
  const png = path.join(process.env.SCENES_DIR, "06-type_banner.png");
  const shown = path.join(path.dirname(process.env.OWN_TITEL), "shown.png");
  const want = await sampleScreen(decoder, readFileSync(shown));
  const { page, problems, end } = await runWithTitel(t, png, "a PNG");
  assert.equal(end.state, "ended", `run ended with ${JSON.stringify(end)}`);
  assertSame(await shoot(page), want, "the converted picture after the end");
  assert.deepEqual(problems, [], "console errors, page errors or failed requests");
});

// A photograph's EXIF orientation says how it stands: a JPEG stored 200 wide and 320 tall with
// orientation 6 (the stored top row is the right-hand side as seen) is a 320 x 200 picture, and
// converts as titel-convert converts that picture drawn upright (and as titel-convert converts
// the JPEG).
test("a JPEG chosen on the prompt stands as its EXIF orientation says", LONG, async (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), "intro-web-turned-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  // Four title colours in blocks that end on the JPEG's 16-pixel squares, so they come back
  // whole: stored left (x < 96) and right, top (y < 160) and bottom.
  const stored = (x, y) => (y < 160 ? (x < 96 ? [0xaa, 0, 0] : [0, 0xaa, 0])
                                    : (x < 96 ? [0, 0, 0xaa] : [0xff, 0xff, 0x55]));
  const { page, problems } = await openIntro("?audio=test");
  t.after(() => page.close());
  const jpeg = Buffer.from(await page.evaluate(async (blocks) => {
    const canvas = new OffscreenCanvas(200, 320);
    const context = canvas.getContext("2d");
    for (const [x, y, w, h, rgb] of blocks) {
      context.fillStyle = `rgb(${rgb.join(",")})`;
      context.fillRect(x, y, w, h);
    }
    const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: "image/jpeg",
                                                                      quality: 1 })).arrayBuffer());
    let text = "";
    for (const b of bytes) text += String.fromCharCode(b);
    return btoa(text);
  }, [[0, 0, 96, 160, stored(0, 0)], [96, 0, 104, 160, stored(96, 0)],
      [0, 160, 96, 160, stored(0, 160)], [96, 160, 104, 160, stored(96, 160)]]), "base64");
  // APP1 "Exif": a big-endian TIFF header and one entry, Orientation (0x0112) = 6.
  const exif = Buffer.from("ffe10022457869660000" + "4d4d002a00000008" + "0001" +
                           "011200030000000100060000" + "00000000", "hex");
  const file = path.join(dir, "turned.jpg");
  writeFileSync(file, Buffer.concat([jpeg.subarray(0, 2), exif, jpeg.subarray(2)]));
  // Seen upright: (x, y) of the 320 x 200 picture is stored (y, 319 - x).
  const w = 320, h = 200, rows = [];
  for (let y = h - 1; y >= 0; --y)
    for (let x = 0; x < w; ++x) rows.push(...stored(y, 319 - x).reverse());  // B, G, R
  const info = Buffer.alloc(40);
  info.writeUInt32LE(40, 0); info.writeInt32LE(w, 4); info.writeInt32LE(h, 8);
  info.writeUInt16LE(1, 12); info.writeUInt16LE(24, 14);
  const head = Buffer.alloc(14);
  head.write("BM", 0); head.writeUInt32LE(54 + rows.length, 2); head.writeUInt32LE(54, 10);
  const upright = path.join(dir, "upright.bmp");
  writeFileSync(upright, Buffer.concat([head, info, Buffer.from(rows)]));
  for (const args of [["--fit", "--dither", "none", upright, path.join(dir, "Titel.dat")],
                      [path.join(dir, "Titel.dat"), path.join(dir, "shown.png")]]) {
    const made = spawnSync(process.env.TITEL_CONVERT, args, { encoding: "utf8" });
    assert.equal(made.status, 0, made.stderr);
  }
  const want = await sampleScreen(decoder, readFileSync(path.join(dir, "shown.png")));
  // titel-convert turns the JPEG as the page does: the same data file as of the upright picture.
  const turnedDat = path.join(dir, "turned.dat");
  const turned = spawnSync(process.env.TITEL_CONVERT,
                           ["--fit", "--dither", "none", file, turnedDat], { encoding: "utf8" });
  assert.equal(turned.status, 0, turned.stderr);
  assert.ok(readFileSync(turnedDat).equals(readFileSync(path.join(dir, "Titel.dat"))),
            "titel-convert's data file of the turned JPEG is that of the upright picture");

  await page.selectOption("#titel-dither", "none");
  await page.setInputFiles("#titel-file", file);
  await page.waitForFunction(() => !document.getElementById("start").disabled &&
                                   document.getElementById("status").textContent !== "");
  assert.match(await page.locator("#status").innerText(), /^Title picture: turned\.jpg, converted/);
  await page.click("#start");
  await waitForState(page, ENDED, RUN_MS, "the end of a run with a turned JPEG");
  const end = await status(page);
  assert.equal(end.state, "ended", `run ended with ${JSON.stringify(end)}`);
  assertSame(await shoot(page), want, "the turned JPEG as the title picture");
  assert.deepEqual(problems, [], "console errors, page errors or failed requests");
});

test("a chosen file is judged at once, before the start", LONG, async (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), "intro-web-choose-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const cases = [
    ["short.dat", "garbage,\r\n 13107520 \r\n", /neither a picture nor a title data file.*Error 62/],
    ["huge.png", Buffer.concat([Buffer.from("89504e470d0a1a0a0000000d49484452", "hex"),
                                Buffer.from("00007d0000007d000802000000", "hex")]),
     /cannot be the title picture.*32000x32000.*8192x8192/],
    ["good.dat", readFileSync(process.env.OWN_TITEL), /^Title picture: good\.dat$/],
  ];
  const { page } = await openIntro("?audio=off");
  t.after(() => page.close());
  for (const [name, bytes, says] of cases) {
    writeFileSync(path.join(dir, name), bytes);
    await page.setInputFiles("#titel-file", path.join(dir, name));
    await page.waitForFunction(() => !document.getElementById("start").disabled &&
                                     document.getElementById("status").textContent !== "");
    assert.match(await page.locator("#status").innerText(), says, name);
  }
});

test("an 8192x8192 16-bit interlaced PNG converts on the page as titel-convert --fit converts it",
     LONG, async (t) => {
  const file = process.env.BIG_PNG;
  assert.ok(file && process.env.BIG_NOTES, "set BIG_PNG and BIG_NOTES (run.sh makes them)");
  const { page, problems } = await openIntro("?audio=off");
  t.after(() => page.close());
  await page.setInputFiles("#titel-file", file);
  await page.waitForFunction(() => !document.getElementById("start").disabled &&
                                   document.getElementById("status").textContent !== "",
                             null, { timeout: 120000 });
  assert.equal(await page.locator("#status").innerText(),
               `Title picture: ${path.basename(file)}, converted (${process.env.BIG_NOTES})`);
  assert.deepEqual(problems, [], "console errors, page errors or failed requests");
});

test("the page converts a picture with the dither chosen beside it, as titel-convert does",
     LONG, async (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), "intro-web-dither-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  // A 64 x 40 BMP of a colour ramp, in no title colour: each dither shows it its own way.
  const w = 64, h = 40, rows = [];
  for (let y = h - 1; y >= 0; --y)
    for (let x = 0; x < w; ++x) rows.push(40 + 2 * y, 200 - 3 * x, 30 + 3 * x);  // B, G, R
  const info = Buffer.alloc(40);
  info.writeUInt32LE(40, 0); info.writeInt32LE(w, 4); info.writeInt32LE(h, 8);
  info.writeUInt16LE(1, 12); info.writeUInt16LE(24, 14);
  const head = Buffer.alloc(14);
  head.write("BM", 0); head.writeUInt32LE(54 + rows.length, 2); head.writeUInt32LE(54, 10);
  const file = path.join(dir, "ramp.bmp");
  writeFileSync(file, Buffer.concat([head, info, Buffer.from(rows)]));
  const { page, problems } = await openIntro("?audio=off");
  t.after(() => page.close());
  await page.waitForFunction(() => !document.getElementById("start").disabled);
  const says = async () => {
    await page.waitForFunction(() => !document.getElementById("start").disabled &&
                                     document.getElementById("status").textContent !== "");
    return page.locator("#status").innerText();
  };
  let chosen = false;
  const seen = new Set();
  for (const mode of ["ordered", "diffusion", "none"]) {
    const made = spawnSync(process.env.TITEL_CONVERT,
                           ["--fit", "--dither", mode, file, path.join(dir, mode + ".dat")],
                           { encoding: "utf8" });
    assert.equal(made.status, 0, made.stderr);
    const notes = made.stderr.trim().split("\n").map((l) => l.replace(/^[^:]*: [^:]*: /, ""));
    // Chosen before the file, then changed with the file chosen: converted again.
    await page.evaluate(() => { document.getElementById("status").textContent = ""; });
    await page.selectOption("#titel-dither", mode);
    if (!chosen) await page.setInputFiles("#titel-file", file);
    chosen = true;
    const status = await says();
    assert.equal(status, `Title picture: ramp.bmp, converted (${notes.join("; ")})`, mode);
    seen.add(readFileSync(path.join(dir, mode + ".dat"), "latin1"));
  }
  assert.equal(seen.size, 3, "the three dithers give three pictures");
  assert.equal(await page.evaluate(() => document.body.dataset.state), "ready",
               "choosing a dither does not start the intro");
  assert.deepEqual(problems, [], "console errors, page errors or failed requests");
});

test("a file chosen while an earlier one is still read is the one judged", LONG, async (t) => {
  const { page } = await openIntro("?audio=off");
  t.after(() => page.close());
  await page.waitForFunction(() => !document.getElementById("start").disabled);
  const good = [...readFileSync(process.env.OWN_TITEL)];
  const result = await page.evaluate(async (good) => {
    const input = document.getElementById("titel-file");
    const choose = (file) => {
      const files = new DataTransfer();
      files.items.add(file);
      input.files = files.files;
      input.dispatchEvent(new Event("change"));
    };
    // The first file's whole read (not its first bytes, a nameless slice) is slow.
    const read = Blob.prototype.arrayBuffer;
    Blob.prototype.arrayBuffer = function () {
      const bytes = read.call(this);
      return this.name === "slow.dat" ? new Promise((r) => setTimeout(() => r(bytes), 800))
                                       : bytes;
    };
    choose(new File(["garbage,\r\n 13107520 \r\n"], "slow.dat"));
    await new Promise((r) => setTimeout(r, 50));
    choose(new File([new Uint8Array(good)], "good.dat"));
    await new Promise((r) => setTimeout(r, 1500));
    Blob.prototype.arrayBuffer = read;
    return { status: document.getElementById("status").textContent,
             disabled: document.getElementById("start").disabled };
  }, good);
  assert.equal(result.status, "Title picture: good.dat");
  assert.equal(result.disabled, false);
});

test("opened from a file, the page says it must be served over HTTP", LONG, async (t) => {
  const page = await browser.context.newPage();
  t.after(() => page.close());
  await page.goto("file://" + path.join(process.env.WEB_DIR, "index.html"), { timeout: LOAD_MS });
  await waitForState(page, ["failed"], LOAD_MS, "the message of a page opened from a file");
  assert.match(await page.locator("#console").innerText(), /served over HTTP.*http\.server/s);
});

test("a broken Titel.dat chosen on the prompt ends the run with an error", LONG, async (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), "intro-web-titel-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, "Titel.dat");
  // Far fewer than the 8001 numbers of a picture: the reader runs out of data.
  writeFileSync(file, "garbage,\r\n 13107520 \r\n\x01\x02\xff not a picture\r\n");
  const { page, end } = await runWithTitel(t, file, "a broken Titel.dat");
  assert.equal(end.state, "failed", `run ended with ${JSON.stringify(end)}`);
  assert.match(end.console.trim(), /^Error /);
  assert.match(end.console.trim(), /^Error 62 at pgm-ctr: \d+$/, "out of data is failure 62");
  assert.ok(await page.locator("#console").isVisible(), "the failure message is shown");
  assert.ok(!end.steps.includes("show_title_picture"), `steps: ${end.steps}`);
});
