// How long the page's audio worklet takes to render the voice: the
// synthesiser's exports of intro.wasm, instantiated as the worklet does
// (no imports reachable), render 10 s of a tone that changes pitch every
// eight steps, in the worklet's 128-sample quanta.  Prints the figures.
//
//   node bench/web/synth_bench.mjs [build-web]
// (tests/web/node_modules must be installed: tests/web/run.sh does that.)
import path from "node:path";
import { fileURLToPath } from "node:url";

import { launchBrowser } from "../../tests/web/browser.mjs";
import { startServer } from "../../tests/web/server.mjs";

const root = path.resolve(fileURLToPath(import.meta.url), "../../..");
const server = await startServer(path.join(process.argv[2] ?? path.join(root, "build-web"), "page"));
const { context, close } = await launchBrowser({ viewport: { width: 800, height: 600 } });
try {
  const page = await context.newPage();
  const loadStart = Date.now();
  await page.goto(server.url);
  await page.waitForFunction(() => document.body.dataset.state === "ready");
  const loadMs = Date.now() - loadStart;
  const result = await page.evaluate(async () => {
    const names = {};
    for (const name of ["voice_synth_start", "voice_synth_change", "voice_synth_allow",
                        "voice_synth_render"]) {
      const stub = /Module\["asm"\]\["([^"]+)"\]/.exec(String(Module["_" + name]));
      names[name] = stub ? stub[1] : name;
    }
    const module = await WebAssembly.compileStreaming(fetch("intro.wasm"));
    const imports = {};
    for (const entry of WebAssembly.Module.imports(module)) {
      imports[entry.module] ??= {};
      imports[entry.module][entry.name] = () => { throw new Error("import called: " + entry.name); };
    }
    const instance = await WebAssembly.instantiate(module, imports);
    const x = {};
    for (const name of Object.keys(names)) x[name] = instance.exports[names[name]];
    const rate = 48000, seconds = 10, step = 82.37;
    const run = () => {
      x.voice_synth_start(rate);
      let change = 0, at = 100, position = 0, calls = 0;
      const start = performance.now();
      while (position < rate * seconds) {
        for (; at < position + 2000; at += 8 * step, change++)
          x.voice_synth_change(Math.round(at), change % 2 ? 2712 : 1193);
        x.voice_synth_allow(position + 2000);
        position += x.voice_synth_render(128);
        calls++;
      }
      return { ms: performance.now() - start, calls };
    };
    run();  // warm-up: compiles the hot code
    return run();
  });
  const perSecond = result.ms / 10;
  console.log(`page ready after ${loadMs} ms (loopback)`);
  console.log(`rendering 1 s of sound: ${perSecond.toFixed(3)} ms ` +
              `(${(perSecond / 10).toFixed(3)} % of a core)`);
  console.log(`one 128-sample quantum: ${(result.ms / result.calls * 1000).toFixed(1)} µs ` +
              `(it plays for 2667 µs)`);
} finally {
  await close();
  await server.close();
}
