// The page's voice renderer over a module instance's exports.  The page uses
// it where it renders on its own thread (a ScriptProcessorNode), and the
// audio worklet (voice_worklet.js) is built with a copy of it: this file and
// that one make the worklet's module (see apps/intro-web/CMakeLists.txt).
// `names` maps the synthesiser's functions to their export names (an
// optimised build shortens them).
function makeVoiceRenderer(exports, names, sampleRate) {
  const call = {};
  for (const name of Object.keys(names)) call[name] = exports[names[name]];
  const memory = Object.values(exports).find((e) => e instanceof WebAssembly.Memory);
  call.voice_synth_start(sampleRate);
  return {
    feed(message) {
      if (message.output) {
        const o = message.output;
        call.voice_synth_output(o.speaker ? 1 : 0, o.volume, o.muted ? 1 : 0);
        return;
      }
      const pairs = message.changes;
      for (let i = 0; i < pairs.length; i += 2) call.voice_synth_change(pairs[i], pairs[i + 1]);
      call.voice_synth_allow(message.renderable);
    },
    // Fills `out` as far as allowed, silence after; returns the samples rendered.
    render(out) {
      const n = call.voice_synth_render(out.length);
      if (n > 0) out.set(new Float32Array(memory.buffer, call.voice_synth_samples(), n));
      out.fill(0, n);
      return n;
    },
    position() {
      return call.voice_synth_position();
    },
  };
}
