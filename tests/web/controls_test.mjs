// The page's own controls in headless Chromium, on the test's clock (?audio=test): the flashing
// notice and the remembered reduced-flashing box on the start prompt, Escape stopping, the
// flashes that a reduced-flashing run shows, M, the kept sound settings and playing again.
// a pause in the last play-out. (Space and Pause, which stop the sound, are tested in real time
// in realtime_test.mjs.)
// WEB_DIR: the folder with index.html, intro.js, intro.wasm.
// SHOTS_DIR (optional): where the screenshots the checks look at are kept.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { launchBrowser } from "./browser.mjs";
import { startServer } from "./server.mjs";
import {
  ENDED, LOAD_MS, LONG, RUN_MS, loadRender, openIntro as open, runTo, stopAfter, waitFor,
  waitForState, waitForStep,
} from "./intro_page.mjs";

const VIEWPORT = { width: 1600, height: 1200 };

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

const openIntro = (query = "") => open(browser, server, query);
const state = (page) => page.evaluate(() => document.body.dataset.state);
const steps = (page) => page.evaluate(() => window.introPage.steps.slice());
const waitForEnd = (page) => waitForState(page, ENDED, 10_000, "the end of the run");

test("the start prompt warns of the flashes, lists the keys and remembers the choice", LONG,
     async (t) => {
  const { page } = await openIntro();
  t.after(() => page.close());
  const notice = page.locator("#notice");
  assert.ok(await notice.isVisible(), "the flashing notice shows before the start");
  assert.match(await notice.innerText(), /flashes/);
  assert.match(await page.locator("#keys").innerText(), /Esc.*Space or Pause/s);
  assert.equal(await page.locator("#reduce-flashing").isChecked(), false);
  await page.locator("#reduce-flashing").check();
  assert.equal(await state(page), "ready", "ticking the box does not start the intro");
  await screenshot(page, "web-prompt");
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.state === "ready");
  assert.equal(await page.locator("#reduce-flashing").isChecked(), true, "remembered");
  await page.locator("#reduce-flashing").uncheck();
});

test("Escape stops the run at once and keeps its picture", LONG, async (t) => {
  const { page, problems } = await openIntro("?audio=test");
  t.after(() => page.close());
  // Time stands after the stars' rescatter until Escape, and may go on after it: the run
  // must end there, not at a later step.
  await stopAfter(page, "rescatter_stars");
  await page.click("#start");
  await waitForStep(page, "rescatter_stars");
  await page.keyboard.press("Escape");
  await runTo(page, Infinity);
  await waitForState(page, ["ended"], 10_000, "the end after Escape");
  const done = await steps(page);
  assert.ok(!done.includes("type_banner"), `stopped early: ${done}`);
  assert.equal(await page.locator("#console").textContent(), "", "no failure message");
  const shot = await screenshot(page, "web-escape");
  assert.ok(shot.length > 0);
  assert.deepEqual(problems, []);
});

// The mean relative luminance of every picture the page puts on its canvas, with the time
// (in samples) it went up.
async function recordShown(page) {
  await page.evaluate(() => {
    const linear = (c) => (c <= 10 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
    const table = Array.from({ length: 256 }, (_, c) => linear(c));
    window.shownLuminance = [];
    const show = window.introPage.show;
    window.introPage.show = (rgba) => {
      let sum = 0;
      for (let i = 0; i < rgba.length; i += 4)
        sum += 0.2126 * table[rgba[i]] + 0.7152 * table[rgba[i + 1]] + 0.0722 * table[rgba[i + 2]];
      window.shownLuminance.push([window.introPage.samples, sum / (rgba.length / 4)]);
      show(rgba);
    };
  });
}

// The most light phases that begin within any one second (as in the recorder's test).
function mostLightPhasesASecond(shown, rate) {
  const starts = [];
  let light = false;
  let low = shown.length ? shown[0][1] : 0;
  let high = low;
  for (const [at, l] of shown) {
    if (!light) {
      low = Math.min(low, l);
      if (l - low >= 0.1) {
        starts.push(at);
        light = true;
        high = l;
      }
    } else {
      high = Math.max(high, l);
      if (high - l >= 0.1) {
        light = false;
        low = l;
      }
    }
  }
  let most = 0;
  for (let a = 0; a < starts.length; ++a) {
    let b = a;
    while (b < starts.length && starts[b] < starts[a] + rate) ++b;
    most = Math.max(most, b - a);
  }
  return most;
}

test("with reduced flashing the page shows no more than 3 light phases a second", LONG,
     async (t) => {
  const most = {};
  await Promise.all([false, true].map(async (reduce) => {
    const { page, problems } = await openIntro("?audio=test");
    t.after(() => page.close());
    await page.locator("#reduce-flashing").setChecked(reduce);
    await recordShown(page);
    await stopAfter(page, "flash_background");
    await page.click("#start");
    await waitForStep(page, "flash_background");
    await screenshot(page, `web-flash-${reduce ? "reduced" : "plain"}`);
    await runTo(page, Infinity);
    await waitForEnd(page);
    assert.equal(await state(page), "ended");
    const shown = await page.evaluate(() => window.shownLuminance);
    const rate = await page.evaluate(() => window.introPage.sampleRate());
    most[reduce] = mostLightPhasesASecond(shown, rate);
    assert.deepEqual(problems, []);
  }));
  t.diagnostic(`light phases a second: ${most[false]} plain, ${most[true]} reduced`);
  assert.ok(most[false] > 3, `the plain run flashes (${most[false]} a second)`);
  assert.ok(most[true] <= 3, `reduced: ${most[true]} light phases in a second`);
});

// The page's own keys and settings that a listener comes back to: M mutes and unmutes (the
// button says which), the volume and the mute are there again on the next visit, and after
// the end Space plays again.
test("M mutes and unmutes, the sound settings last to the next visit, Space plays again",
     LONG, async (t) => {
  const { page, problems } = await openIntro("?audio=test");
  // The settings are kept in the profile: leave none behind for the other tests.
  t.after(async () => {
    await page.evaluate(() => localStorage.clear()).catch(() => {});
    await page.close();
  });
  const sound = () => page.evaluate(() => window.introPage.sound);
  const button = () => page.locator("#mute").textContent();
  await page.locator("#volume").fill("30");
  await page.locator("#screen").focus();
  await page.keyboard.press("m");
  assert.equal((await sound()).muted, true, "M mutes");
  assert.equal(await button(), "Unmute (M)");
  await page.keyboard.press("M");
  assert.equal((await sound()).muted, false, "M again unmutes");
  assert.equal(await button(), "Mute (M)");
  await page.keyboard.press("m");
  // The next visit: the volume and the mute as they were left.
  await page.reload({ timeout: LOAD_MS });
  await waitForState(page, ["ready"], LOAD_MS, "the prompt of the next visit");
  assert.deepEqual(await sound(), { volume: 30, muted: true, speaker: false });
  assert.equal(await page.locator("#volume").inputValue(), "30");
  assert.equal(await button(), "Unmute (M)");
  // A run ended: Space loads the page afresh, ready to play again.
  await page.click("#start");
  await waitForEnd(page);
  assert.equal(await state(page), "ended");
  await page.evaluate(() => { window.beforeReplay = true; });
  await page.keyboard.press(" ");
  await page.waitForFunction(() => !window.beforeReplay && document.body.dataset.state === "ready",
                             null, { timeout: LOAD_MS });
  assert.deepEqual(problems, []);
});

// While the intro plays its player has the sound: the slider, the volume keys and M reach it,
// the controls show what it says, and what it leaves is there on the next visit.
test("while it plays the player takes the slider, the volume keys and M, and they are kept",
     LONG, async (t) => {
  const { page, problems } = await openIntro("?audio=test");
  t.after(async () => {
    await page.evaluate(() => localStorage.clear()).catch(() => {});
    await page.close();
  });
  const sound = () => page.evaluate(() => window.introPage.sound);
  await page.locator("#volume").fill("50");
  if ((await sound()).muted) await page.locator("#mute").click();
  await stopAfter(page, "rescatter_stars");
  await page.click("#start");
  await waitForStep(page, "rescatter_stars");
  await page.mouse.move(20, 20); // the controls show while the mouse moves
  await page.locator("#volume").fill("73");
  await page.locator("#screen").focus();
  await page.keyboard.press("0");
  assert.equal((await sound()).volume, 83, "a step up from where the slider left it");
  assert.equal(await page.locator("#volume").inputValue(), "83", "the slider shows it");
  await page.keyboard.press("m");
  assert.equal(await page.locator("#mute").textContent(), "Unmute (M)");
  await page.keyboard.press("Escape");
  await runTo(page, Infinity);
  await waitForEnd(page);
  await page.reload({ timeout: LOAD_MS });
  await waitForState(page, ["ready"], LOAD_MS, "the prompt of the next visit");
  assert.deepEqual(await sound(), { volume: 83, muted: true, speaker: false });
  assert.deepEqual(problems, []);
});

// After the scene's end the page waits for the last sound to be heard before it ends; a pause
// then holds that wait as any other pause: nothing ends while paused, and after the resume the
// end comes once the last sound has been heard, with the last picture up.
test("a pause while the last sound plays out holds the end until it is heard", LONG,
     async (t) => {
  const render = loadRender();
  const { page, problems } = await openIntro("?audio=test");
  t.after(() => page.close());
  const rate = await page.evaluate(() => window.introPage.sampleRate());
  const last = Math.round(render.pcm.length * rate / render.sampleRate);
  const near = last - Math.round(rate / 4);
  await page.evaluate(() => {
    const { show, finished } = window.introPage;
    window.shownAt = [];
    window.introPage.show = (rgba, at) => {
      window.shownAt.push(window.introPage.samples);
      show(rgba, at);
    };
    window.introPage.finished = (code) => {
      window.endedAt = window.introPage.samples;
      finished(code);
    };
  });
  await runTo(page, near);
  await page.click("#start");
  await waitFor(page, (n) => window.introPage.samples >= n, near, RUN_MS,
                "the last quarter-second of the sound");
  assert.ok(await page.evaluate(() => window.introPage.steps.includes("show_title_picture")),
            "the scene has ended: the page waits for its sound");
  await page.keyboard.press("Space");
  const shownBefore = await page.evaluate(() => window.shownAt.length);
  await runTo(page, Infinity);
  await page.waitForTimeout(2500);
  assert.deepEqual(
      await page.evaluate(() => ({ state: document.body.dataset.state,
                                   paused: window.introPage.paused,
                                   samples: window.introPage.samples })),
      { state: "running", paused: true, samples: near },
      "paused in the play-out: nothing ends and no sound plays");
  assert.equal(await page.evaluate(() => window.shownAt.length), shownBefore,
               "no picture went up while paused");
  await page.keyboard.press("Space");
  await waitForEnd(page);
  assert.equal(await state(page), "ended");
  const { endedAt, shownAt } = await page.evaluate(() => ({
    endedAt: window.endedAt, shownAt: window.shownAt }));
  assert.ok(endedAt >= last, `the end came at sample ${endedAt}, before the last (${last})`);
  assert.ok(shownAt.every((at) => at <= endedAt), "the last picture went up before the end");
  assert.deepEqual(problems, []);
});
