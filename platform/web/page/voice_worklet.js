// The audio worklet's processor: it runs an instance of intro.wasm of its own
// in the AudioWorkletGlobalScope and renders the voice with the synthesiser
// (makeVoiceRenderer, voice_renderer.js, comes before this file in the
// worklet's module), as far as the host has stepped the voice.  It reports
// every `reportEvery` samples; each report is the page's clock moving on.

// Imports the renderer never calls: the worklet's instance reaches nothing.
function stubImports(module) {
  const imports = {};
  for (const entry of WebAssembly.Module.imports(module)) {
    imports[entry.module] = imports[entry.module] || {};
    imports[entry.module][entry.name] = () => {
      throw new Error('intro voice: ' + entry.name + ' is not available in the worklet');
    };
  }
  return imports;
}

class VoiceProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { module, names, reportEvery, capture } = options.processorOptions;
    this.reportEvery = reportEvery;
    this.heard = capture ? [] : null;  // copies of what was played, sent with the reports
    this.renderer = null;
    this.sinceReport = 0;
    this.reported = -1;
    this.short = 0;  // frames filled with silence for want of samples, once playing
    this.frameAfter = 0;  // the context frame after the last sample rendered
    const early = [];
    this.port.onmessage = (event) => {
      if (!this.renderer) {
        early.push(event.data);
        return;
      }
      try {
        this.renderer.feed(event.data);
      } catch (error) {
        this.renderer = null;
        this.port.postMessage({ error: String(error) });
      }
    };
    WebAssembly.instantiate(module, stubImports(module))
      .then((instance) => {
        const renderer = makeVoiceRenderer(instance.exports, names, sampleRate);
        for (const message of early) renderer.feed(message);
        this.renderer = renderer;
        this.report();
      })
      .catch((error) => this.port.postMessage({ error: String(error) }));
  }

  report() {
    this.reported = this.renderer.position();
    this.sinceReport = 0;
    // The context frame just after the last sample rendered.
    const frame = this.frameAfter;
    if (!this.heard) {
      this.port.postMessage({ rendered: this.reported, short: this.short, frame });
      return;
    }
    const heard = new Float32Array(this.heard.reduce((n, block) => n + block.length, 0));
    let at = 0;
    for (const block of this.heard) {
      heard.set(block, at);
      at += block.length;
    }
    this.heard = [];
    this.port.postMessage({ rendered: this.reported, short: this.short, frame, heard },
                          [heard.buffer]);
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.renderer) {
      out.fill(0);
      return true;
    }
    let n = 0;
    try {
      n = this.renderer.render(out);
    } catch (error) {
      this.renderer = null;
      this.port.postMessage({ error: String(error) });
      return false;
    }
    this.sinceReport += n;
    if (n > 0) this.frameAfter = currentFrame + n;
    if (n < out.length && this.renderer.position() > 0) this.short += out.length - n;
    if (this.heard && n > 0) this.heard.push(out.slice(0, n));
    const starved = n < out.length && this.renderer.position() !== this.reported;
    if (this.sinceReport >= this.reportEvery || starved) this.report();
    return true;
  }
}
registerProcessor('intro-voice', VoiceProcessor);
