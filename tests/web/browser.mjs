// Launches the system's Chromium (never a downloaded one) headless with a fresh profile.
import { chromium } from "playwright-core";
import { accessSync, constants, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

export const CHROMIUM_FLAGS = [
  "--headless",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--autoplay-policy=no-user-gesture-required",
];

// $CHROMIUM, else the first chromium or chromium-browser on PATH.
export function findChromium() {
  const candidates = process.env.CHROMIUM
    ? [process.env.CHROMIUM]
    : (process.env.PATH ?? "")
        .split(path.delimiter)
        .filter(Boolean)
        .flatMap((dir) => [path.join(dir, "chromium"), path.join(dir, "chromium-browser")]);
  for (const file of candidates) {
    try {
      accessSync(file, constants.X_OK);
      return file;
    } catch {}
  }
  throw new Error(
    process.env.CHROMIUM
      ? `CHROMIUM=${process.env.CHROMIUM} is not an executable file`
      : "no chromium on PATH (apt-get install -y chromium, or set CHROMIUM)",
  );
}

// Resolves to { context, close() }: a persistent context on an empty temporary profile, which
// close() removes. flags replaces the default flag list (for probing other settings).
export async function launchBrowser({ flags = CHROMIUM_FLAGS, viewport } = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), "intro-web-profile-"));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: findChromium(),
      headless: true,
      args: flags,
      chromiumSandbox: process.getuid() !== 0,
      viewport,
      deviceScaleFactor: 1,
      timeout: 30_000,
    });
  } catch (error) {
    rmSync(profile, { recursive: true, force: true });
    throw error;
  }
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
