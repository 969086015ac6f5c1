// The page in real time, in headless Chromium: where the time the browser's audio takes is the
// point. The worklet's whole run, the fallback clocks, held steps, the sound controls and the
// pause each play the recorder's sound sample for sample (or, on the timer, count its samples)
// and show the recorder's pictures. These runs take 15 s each and go side by side; everything
// else is tested on the test's clock (browser_test.mjs, controls_test.mjs).
// WEB_DIR: the folder with index.html, intro.js, intro.wasm.
// SCENES_DIR: the recorder's scenes (05-rescatter_stars.png, 06-type_banner.png,
// 11-show_title_picture.png).
// SOUND_WAV: the recorder's offline render of a whole run (--wav).
// SPEAKER_WAV: the same with --speaker --volume 50, for the page's sound controls.
// SHOTS_DIR (optional): where the screenshots the checks look at are kept.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { launchBrowser } from "./browser.mjs";
import { startServer } from "./server.mjs";
import { describeDiff, diffScreens, sampleScreen } from "./compare.mjs";
import {
  ENDED, LONG, RUN_MS, STEPS, assertSoundIsRender, loadRender, openIntro, soundPlayed, status,
  waitFor, waitForState, waitForStep, whenStill,
} from "./intro_page.mjs";

// In a 1600x1200 viewport the canvas fills it: screen pixel (x, y) is a 5x6 cell.
const VIEWPORT = { width: 1600, height: 1200 };
const CELL = { cellWidth: 5, cellHeight: 6 };
const HOLD_MS = 30_000;

let server, browser, decoder;
const reference = {};

before(async () => {
  const scenesDir = path.resolve(process.env.SCENES_DIR);
  for (const [key, file] of [
    ["stars", "05-rescatter_stars.png"],
    ["banner", "06-type_banner.png"],
    ["title", "11-show_title_picture.png"],
  ])
    reference[key] = readFileSync(path.join(scenesDir, file));
  server = await startServer(path.resolve(process.env.WEB_DIR));
  browser = await launchBrowser({ viewport: VIEWPORT });
  decoder = await browser.context.newPage();
  for (const key of Object.keys(reference))
    reference[key] = await sampleScreen(decoder, reference[key]);
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const shoot = async (page) => sampleScreen(decoder, await page.screenshot({ type: "png" }), CELL);

function assertSame(screen, want, label) {
  const diff = diffScreens(screen, want);
  assert.equal(diff.count, 0, describeDiff(diff, label));
}

async function screenshot(page, name) {
  const png = await page.screenshot({ type: "png" });
  if (process.env.SHOTS_DIR) {
    mkdirSync(process.env.SHOTS_DIR, { recursive: true });
    writeFileSync(path.join(process.env.SHOTS_DIR, `${name}.png`), png);
  }
  return png;
}

const samples = (page) => page.evaluate(() => window.introPage.samples);

// Each run in a browser of its own, where its page is the one in front: Chromium gives the
// renderer of a page behind others a lower priority (nice 5), which a busy machine starves
// for long enough to leave even the page's second of sound unfed. (The sound controls' run
// keeps its settings from the others so too.)
async function openOwn(t, query = "") {
  const own = await launchBrowser({ viewport: VIEWPORT });
  t.after(() => own.close());
  return openIntro(own, server, query);
}

describe("the page in real time", { concurrency: true }, () => {
  test("a whole run plays the recorder's sound and ends cleanly on the title", LONG, async (t) => {
    const render = loadRender();
    const { page, problems } = await openOwn(t);
    await page.evaluate(() => window.introPage.captureSound());
    // Where the worklet ran short: the samples played at each report of a shortfall.
    await page.evaluate(() => {
      const p = window.introPage;
      let underrun = p.underrun;
      window.shortAt = [];
      Object.defineProperty(p, "underrun", {
        get: () => underrun,
        set: (v) => {
          if (v > underrun) window.shortAt.push([p.samples, v - underrun]);
          underrun = v;
        },
      });
    });
    await page.click("#start");
    await waitForState(page, ENDED, RUN_MS, "the end of a run that listens");
    const end = await status(page);
    assert.equal(end.state, "ended", `run ended with ${JSON.stringify(end)}`);
    assert.deepEqual(end.steps, STEPS);
    assert.equal(end.console, "", "#console after a normal run");
    assertSame(await shoot(page), reference.title, "picture after the end");
    const audio = await page.evaluate(() => window.introPage.audio);
    assert.equal(audio, "worklet",
                 `the sound check needs the audio worklet clock; introPage.audio is ${audio}`);
    assertSoundIsRender(t, await soundPlayed(page, render.pcm.length), render, "worklet");
    const underrun = await page.evaluate(() => window.introPage.underrun);
    t.diagnostic(`worklet: ${underrun} samples of silence for want of sound`);
    // Each picture goes on the canvas once its moment is heard, by the page's reckoning, or
    // less than a refresh before, where it would otherwise fall between two frames.
    const sync = await page.evaluate(() => window.introPage.sync);
    t.diagnostic(sync?.text ?? "no picture-to-sound report");
    assert.ok(sync && sync.shown > 100, `pictures shown in step: ${JSON.stringify(sync)}`);
    assert.ok(sync.earliestRefreshes > -1,
              `a picture went up a refresh or more before its moment was heard ` +
              `(${sync.earliestRefreshes} refreshes): ${sync.text}`);
    const shortAt = await page.evaluate(() => window.shortAt);
    assert.equal(underrun, 0, "the worklet ran short of sound while the intro played " +
                 `(at sample, for samples: ${JSON.stringify(shortAt)})`);
    assert.deepEqual(problems, [], "console errors, page errors or failed requests");
  });

  // Where a page has no audio worklet (not a secure context) it plays on the older
  // ScriptProcessor callback, and without sound on a timer; ?audio= picks them here.
  for (const [asked, clock] of [["script", "script"], ["off", "timer"]]) {
    test(`the fallback clock ?audio=${asked} plays the whole intro too`, LONG, async (t) => {
      const render = loadRender();
      const { page, problems } = await openOwn(t, `?audio=${asked}`);
      await page.evaluate(() => window.introPage.captureSound());
      await page.click("#start");
      await waitForState(page, ENDED, RUN_MS, `the end of a run with ?audio=${asked}`);
      const end = await status(page);
      assert.equal(end.state, "ended", `?audio=${asked}: run ended with ${JSON.stringify(end)}`);
      assert.deepEqual(end.steps, STEPS);
      assert.equal(await page.evaluate(() => window.introPage.audio), clock);
      assertSame(await shoot(page), reference.title, `?audio=${asked}: picture after the end`);
      if (clock === "timer") {
        // The timer counts the samples that would have played: the whole run, and the
        // lookahead at most beyond it.
        const counted = await samples(page);
        assert.ok(counted >= render.pcm.length - 2000 && counted <= render.pcm.length + 2000,
                  `the timer counted ${counted} samples for a run of ${render.pcm.length}`);
      } else {
        assertSoundIsRender(t, await soundPlayed(page, render.pcm.length), render, clock);
      }
      assert.deepEqual(problems, [], "console errors, page errors or failed requests");
    });
  }

  test("held steps show the recorder's pictures, stop the clock and resume", LONG, async (t) => {
    const render = loadRender();
    const { page, problems } = await openOwn(t);
    await page.evaluate(() => window.introPage.captureSound());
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
    await page.keyboard.press("Space"); // a key starts it as a click does
    for (const [i, [step, want]] of holds.entries()) {
      await waitFor(
        page,
        (s) => window.introPage.held === s || /^(ended|failed)$/.test(document.body.dataset.state),
        step, HOLD_MS, `the hold after ${step}`);
      const held = await status(page);
      assert.equal(held.held, step, `not held after ${step}: ${JSON.stringify(held)}`);
      assert.equal(held.state, "running");
      const done = STEPS.slice(0, STEPS.indexOf(step) + 1);
      assert.deepEqual(held.steps, done, `steps while holding ${step}`);
      assertSame(await shoot(page), want, `held after ${step}`);
      // The audio context takes a moment to stop (on a busy machine, long enough to play
      // out what the scene ran ahead: that the clock stops at once is checked on the test's
      // clock, in browser_test.mjs); then the clock stands.
      const stopped = await whenStill(page, () => samples(page), `the clock held after ${step}`);
      const heldAt = await page.evaluate((s) => window.heldAt[s], step);
      t.diagnostic(`held after ${step}: the clock went on ${stopped - heldAt} samples`);
      await page.waitForTimeout(500);
      assertSame(await shoot(page), want, `still held after ${step}, half a second later`);
      assert.equal(await samples(page), stopped, `the clock stood still while held after ${step}`);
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
    // Holding changes nothing of the run: its sound is still the recorder's.
    assertSoundIsRender(t, await soundPlayed(page, render.pcm.length), render,
                        "held and resumed");
    assert.deepEqual(problems, [], "console errors, page errors or failed requests");
  });

  // The sound bar's voicing and volume reach the worklet: the page plays the recorder's
  // --speaker --volume 50 render. M, pressed while the sweeps play, mutes the page and never
  // reaches the intro; the sound goes on being rendered, silently, so the clock and the run
  // are as before.
  test("the sound controls voice the page as the recorder; M mutes without touching time",
       LONG, async (t) => {
    const render = loadRender("SPEAKER_WAV");
    const { page, problems } = await openOwn(t);
    await page.evaluate(() => window.introPage.captureSound());
    assert.ok(await page.locator("#sound").isVisible(), "the sound bar shows on the prompt");
    await page.locator("#speaker").check();
    await page.locator("#volume").fill("50");
    assert.deepEqual(await page.evaluate(() => window.introPage.sound),
                     { volume: 50, muted: false, speaker: true });
    await page.click("#start");
    await waitForStep(page, "type_banner");
    await page.keyboard.press("m");
    await waitForState(page, ENDED, RUN_MS, "the end of a muted run");
    const end = await status(page);
    assert.equal(end.state, "ended", `run ended with ${JSON.stringify(end)}`);
    assert.deepEqual(end.steps, STEPS);
    assert.equal(await page.evaluate(() => window.introPage.sound.muted), true);
    assertSame(await shoot(page), reference.title, "picture after the end");

    const played = await soundPlayed(page, render.pcm.length);
    assert.equal(played.sampleRate, render.sampleRate);
    const seconds = (n) => `${(n / played.sampleRate).toFixed(4)} s`;
    // Exactly the render up to the mute, silence from the end of its 5 ms glide on.
    let mutedAt = 0;
    while (mutedAt < render.pcm.length && played.pcm[mutedAt] === render.pcm[mutedAt]) ++mutedAt;
    t.diagnostic(`muted at ${seconds(mutedAt)}, played ${seconds(played.pcm.length)}, ` +
                 `rendered ${seconds(render.pcm.length)}`);
    // The banner's jingles begin at 3.9 s; its step ends at about 6.9 s, while the last one
    // still sounds.
    assert.ok(mutedAt > 5 * played.sampleRate, `the sound differs from the render's at ` +
              `${seconds(mutedAt)}, before the banner's jingles had played`);
    assert.ok(mutedAt < render.pcm.length, "the mute changed nothing");
    const loud = played.pcm.subarray(mutedAt + 240).findIndex((v) => v !== 0);
    assert.equal(loud, -1, `sound at ${seconds(mutedAt + 240 + loud)}, after the mute`);
    // The clock went on as in the unmuted runs: the whole render, and what the worklet
    // plays on to the last step the clock reached (under 2000 samples).
    assert.ok(played.pcm.length >= render.pcm.length &&
              played.pcm.length <= render.pcm.length + 2000,
              `played ${played.pcm.length} samples for a render of ${render.pcm.length}`);
    assert.deepEqual(problems, [], "console errors, page errors or failed requests");
  });

  test("Space and Pause pause and resume: time, sound and picture stop and go on", LONG,
       async (t) => {
    const render = loadRender();
    const { page, problems } = await openOwn(t);
    await page.evaluate(() => window.introPage.captureSound());
    await page.click("#start");
    await waitForStep(page, "rescatter_stars");
    for (const [pause, resume] of [["Space", "Pause"], ["Pause", "Space"]]) {
      await page.keyboard.press(pause);
      // The audio context takes a moment to stop; then time stands.
      const stopped = await whenStill(page, () => samples(page), `the clock paused by ${pause}`);
      const before = await screenshot(page, `web-paused-${pause}`);
      await page.waitForTimeout(700);
      assert.equal(await samples(page), stopped, `no samples played while paused (${pause})`);
      assert.ok(before.equals(await page.screenshot({ type: "png" })), "the picture stood still");
      assert.ok(await page.locator("#paused").isVisible(), "the page says it is paused");
      assert.equal(await page.evaluate(() => document.body.dataset.state), "running");
      await page.keyboard.press(resume);
      await waitFor(page, (n) => window.introPage.samples > n, stopped, 10_000,
                    `the clock to go on after ${resume}`);
      assert.ok(!(await page.locator("#paused").isVisible()));
    }
    await waitForState(page, ENDED, RUN_MS, "the end after the pauses");
    assert.equal((await status(page)).state, "ended");
    // The keys never reached the intro, and the run went on exactly where it stopped: its
    // sound is the recorder's, sample for sample.
    assertSoundIsRender(t, await soundPlayed(page, render.pcm.length), render, "after pauses");
    assert.deepEqual(problems, []);
  });
});
