// What the page tests share: opening the page, reading its state, waiting for it, moving the
// test's clock (?audio=test), and the sound it played against the recorder's render.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { decodeWav, differences, fromPcm16, pcm16Base64 } from "./sound.mjs";

export const STEPS = [
  "create_star_field",
  "set_screen_mode",
  "clear_screen",
  "fly_star_field",
  "rescatter_stars",
  "type_banner",
  "falling_sweeps",
  "twin_discs",
  "flash_background",
  "show_caption",
  "show_title_picture",
];
export const RATE = 48000;
export const LOAD_MS = 30_000;
export const RUN_MS = 60_000;
export const LONG = { timeout: 150_000 };
export const ENDED = ["ended", "failed"];

// Opens the page at `query` in `browser` (launchBrowser's), served by `server`, collecting
// console errors, page errors and failed requests, and waits for the start prompt.
export async function openIntro(browser, server, query = "") {
  const page = await browser.context.newPage();
  const problems = [];
  page.on("console", (m) => {
    // Chromium asks for /favicon.ico by itself; a page without one is not at fault.
    if (m.type() === "error" && !m.location().url.endsWith("/favicon.ico"))
      problems.push(`console error: ${m.text()} (${m.location().url})`);
  });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("requestfailed", (r) =>
    problems.push(`request failed: ${r.url()} ${r.failure()?.errorText}`),
  );
  page.on("response", (r) => {
    if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`);
  });
  await page.goto(server.url + query, { timeout: LOAD_MS });
  await waitForState(page, ["ready"], LOAD_MS, "the start prompt after loading");
  return { page, problems };
}

export const status = (page) =>
  page.evaluate(() => ({
    state: document.body.dataset.state,
    held: window.introPage?.held ?? null,
    steps: window.introPage?.steps?.slice() ?? null,
    samples: window.introPage?.samples ?? null,
    console: document.getElementById("console")?.textContent ?? null,
  }));

// Waits for predicate (run in the page with arg) to hold; on a timeout says what was awaited
// and how the page stands.
export async function waitFor(page, predicate, arg, timeout, what) {
  try {
    await page.waitForFunction(predicate, arg, { timeout, polling: 20 });
  } catch (error) {
    if (!/Timeout/i.test(error.message)) throw error;
    const now = await status(page).catch((e) => `(page unreadable: ${e.message})`);
    throw new Error(`waited ${timeout} ms for ${what}; page is ${JSON.stringify(now)}`);
  }
}

export const waitForState = (page, states, timeout, what) =>
  waitFor(page, (s) => s.includes(document.body.dataset.state), states, timeout,
          `${what} (state ${states.join(" or ")})`);

export const waitForStep = (page, step, timeout = RUN_MS) =>
  waitFor(page, (s) => window.introPage.steps.includes(s), step, timeout, `the step ${step}`);

// The test's clock (?audio=test) runs on to `sample` and stops there (Infinity: to the end).
// May be called before the start.
export const runTo = (page, sample) =>
  page.evaluate((n) => window.introPage.runTo(n === null ? Infinity : n), sample);

// runTo(sample), then waits until the clock stands there (or the run is over): the picture
// of that moment is on the canvas.
export async function stopAt(page, sample) {
  await runTo(page, sample);
  await waitFor(page, (n) => window.introPage.samples >= n ||
                             /^(ended|failed)$/.test(document.body.dataset.state),
                sample, RUN_MS, `the test's clock at sample ${sample}`);
}

// The test's clock stops at the end of `step` (as the step ends, time stands).
export const stopAfter = (page, step) =>
  page.evaluate((s) => document.addEventListener("intro-step", (event) => {
    if (event.detail === s) window.introPage.runTo(window.introPage.samples);
  }), step);

// Waits until `sample()` (read from the page) has stood still for `ms`, and returns it;
// fails when it has not within `timeout`.
export async function whenStill(page, read, what, { ms = 300, timeout = 10_000 } = {}) {
  const until = Date.now() + timeout;
  let last = await read();
  let since = Date.now();
  for (;;) {
    await page.waitForTimeout(50);
    const now = await read();
    if (now !== last) {
      last = now;
      since = Date.now();
    } else if (Date.now() - since >= ms) {
      return now;
    }
    assert.ok(Date.now() < until, `${what} did not stand still for ${ms} ms within ${timeout} ms`);
  }
}

export function loadRender(name = "SOUND_WAV") {
  const wavFile = process.env[name];
  assert.ok(wavFile, `set ${name} to the recorder's --wav file (see run.sh)`);
  return decodeWav(readFileSync(wavFile));
}

// Everything the page played (after captureSound()), once the run has ended, as 16-bit PCM:
// read when at least `atLeast` samples have come from the renderer and no more come for a
// quarter of a second (a busy machine may hold the last ones back a while).
export async function soundPlayed(page, atLeast) {
  const playedCount = () => page.evaluate(() => window.introPage.soundPlayed().samples.length);
  const until = Date.now() + 10_000;
  while ((await playedCount()) < atLeast && Date.now() < until) await page.waitForTimeout(50);
  await whenStill(page, playedCount, "the count of samples played", { ms: 250 });
  const played = await page.evaluate(`(() => {
    const { sampleRate, samples } = window.introPage.soundPlayed();
    return { sampleRate, base64: (${pcm16Base64})(samples) };
  })()`);
  return { sampleRate: played.sampleRate, pcm: fromPcm16(Buffer.from(played.base64, "base64")) };
}

// The page keeps the virtual clock's time, so it plays the recorder's render sample for
// sample; what it plays after the render's end (the renderer plays on to the last step the
// clock reached) is silence.
export function assertSoundIsRender(t, played, render, label) {
  const rate = played.sampleRate;
  assert.equal(rate, render.sampleRate, `${label}: the page's sample rate against the render's`);
  const seconds = (n) => `${(n / rate).toFixed(4)} s`;
  t.diagnostic(`${label}: played ${seconds(played.pcm.length)}, ` +
               `rendered ${seconds(render.pcm.length)}`);
  const found = differences(render.pcm, played.pcm);
  const where = found.first.map(({ at, want, got }) => `sample ${at}: ${got} for ${want}`);
  assert.equal(found.count, 0, `${label}: ${found.count} samples differ from the render's ` +
                               `(${where.join("; ")})`);
  const tail = played.pcm.subarray(render.pcm.length);
  assert.ok(tail.every((v) => v === 0), `${label}: sound after the render's end`);
}
