// measure-page's driver: one run of the page in a real Chromium window (fullscreen, WM_CLASS
// avsync-page) on $DISPLAY, its sound on $PULSE_SERVER.
//   AVGRAB=avgrab node measure-page.mjs URL RUNDIR
// Starts the grabber (avgrab RUNDIR avsync-page 60) once the page is ready, then the intro with
// a key, waits for its end, and writes what the page said on standard
// error (its ?debug-sync line among it) and RUNDIR/page.json (introPage.sync).
import { createRequire } from "node:module";
import { spawn } from "node:child_process";
import { accessSync, constants, mkdtempSync, openSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const [url, rundir] = process.argv.slice(2);
const require = createRequire(process.env.NODE_DRIVER_FROM);
const { chromium } = require("playwright-core");

function findChromium() {
  const dirs = (process.env.PATH ?? "").split(path.delimiter).filter(Boolean);
  const candidates = process.env.CHROMIUM
    ? [process.env.CHROMIUM]
    : dirs.flatMap((dir) => [path.join(dir, "chromium"), path.join(dir, "chromium-browser")]);
  for (const file of candidates) {
    try {
      accessSync(file, constants.X_OK);
      return file;
    } catch {}
  }
  throw new Error("no chromium on PATH (or set CHROMIUM)");
}

const profile = mkdtempSync(path.join(tmpdir(), "measure-page-profile-"));
let context = null;
let grabber = null;
let grabbed = null;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: false,
    args: [
      "--kiosk",
      "--class=avsync-page",
      "--window-position=0,0",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-infobars",
    ],
    chromiumSandbox: process.getuid() !== 0,
    viewport: null,
    timeout: 30_000,
  });
  const page = context.pages()[0] ?? (await context.newPage());
  page.on("console", (message) => process.stderr.write(message.text() + "\n"));
  page.on("pageerror", (error) => process.stderr.write("page error: " + error.message + "\n"));
  // The browser's account of its output, every 10 ms of the run (RUNDIR/stamps.json): [ms of
  // performance.now(), the output timestamp's performanceTime and contextTime, currentTime].
  await page.addInitScript(() => {
    const Context = window.AudioContext;
    window.AudioContext = function (...args) {
      const context = new Context(...args);
      window.measuredStamps = [];
      setInterval(() => {
        const stamp = context.getOutputTimestamp();
        window.measuredStamps.push([performance.now(), stamp.performanceTime, stamp.contextTime,
                                    context.currentTime]);
      }, 10);
      return context;
    };
    window.AudioContext.prototype = Context.prototype;
  });
  if (process.env.TRACE_FRAMES) {
    // RUNDIR/frames.json: the animation frames' times and each picture put on the canvas (time
    // and mean brightness), in ms of performance.now().
    await page.addInitScript(() => {
      window.traced = { frames: [], puts: [] };
      const tick = (t) => {
        window.traced.frames.push(t);
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
        let sum = 0;
        for (let k = 0; k < image.data.length; k += 64) sum += image.data[k] + image.data[k + 1] + image.data[k + 2];
        window.traced.puts.push([performance.now(), sum / (3 * image.data.length / 64)]);
        return put.call(this, image, ...rest);
      };
    });
  }
  await page.goto(url);
  await page.waitForSelector('body[data-state="ready"]', { timeout: 30_000 });
  // The grabber starts once the window stands (it follows the first window of the class it
  // finds), and the run a moment later.
  grabber = spawn(process.env.AVGRAB, [rundir, "avsync-page", "60"], {
    stdio: ["ignore", "ignore", openSync(path.join(rundir, "avgrab.err"), "w")],
  });
  grabbed = new Promise((resolve) => grabber.on("exit", resolve));
  await page.waitForTimeout(1500);
  // CLOCK_MONOTONIC, as avgrab stamps its grabs.
  const times = { started_ns: String(process.hrtime.bigint()) };
  await page.keyboard.press("Enter");
  await page.waitForSelector('body[data-state="ended"], body[data-state="failed"]', {
    timeout: 60_000,
  });
  const sync = await page.evaluate(() => ({
    sync: introPage.sync,
    audio: introPage.audio,
    underrun: introPage.underrun,
    state: document.body.dataset.state,
  }));
  writeFileSync(path.join(rundir, "page.json"), JSON.stringify(sync, null, 1) + "\n");
  const stamps = await page.evaluate(() => window.measuredStamps ?? []);
  writeFileSync(path.join(rundir, "stamps.json"), JSON.stringify(stamps) + "\n");
  if (process.env.TRACE_FRAMES) {
    const traced = await page.evaluate(() => window.traced);
    const t0 = process.hrtime.bigint();
    const now = await page.evaluate(() => performance.now());
    const t1 = process.hrtime.bigint();
    traced.monotonic_ns_at = [String((t0 + t1) / 2n), now];
    writeFileSync(path.join(rundir, "frames.json"), JSON.stringify(traced) + "\n");
  }
  // The last notes ring out.
  await page.waitForTimeout(800);
  times.closing_ns = String(process.hrtime.bigint());
  writeFileSync(path.join(rundir, "driver.json"), JSON.stringify(times) + "\n");
  if (sync.state !== "ended") process.exitCode = 1;
} finally {
  if (context) await context.close().catch(() => {});
  // The grabber ends when the window goes.
  if (grabber) {
    const timer = setTimeout(() => grabber.kill(), 5000);
    await grabbed;
    clearTimeout(timer);
  }
  rmSync(profile, { recursive: true, force: true });
}
