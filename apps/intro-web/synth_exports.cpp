// The synthesiser as the page's audio worklet calls it.  The worklet runs an
// instance of this same module of its own, with its own memory, and calls
// only these functions; nothing here reaches the page.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "platform/feed/queued_synth.h"
#include "services/sound/output_stage.h"

namespace {

constexpr int kMaxSamples = 1024;
alignas(platform::QueuedSynth) unsigned char storage[sizeof(platform::QueuedSynth)];
platform::QueuedSynth* synth = nullptr;
alignas(sound::OutputStage) unsigned char output_storage[sizeof(sound::OutputStage)];
sound::OutputStage* output = nullptr;
float samples[kMaxSamples];

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void voice_synth_start(int sample_rate) {
  if (synth != nullptr) synth->~QueuedSynth();
  synth = new (storage) platform::QueuedSynth(sample_rate);
  if (output != nullptr) output->~OutputStage();
  output = new (output_storage) sound::OutputStage(sample_rate);
}

// What the listener hears: the loudspeaker's voicing or the clean square,
// the volume 0..100 and the mute (see output_stage.h).
EMSCRIPTEN_KEEPALIVE void voice_synth_output(int speaker, int volume, int muted) {
  output->set_voicing(speaker != 0 ? sound::Voicing::speaker : sound::Voicing::clean);
  output->set_volume(volume);
  output->set_muted(muted != 0);
}

// From sample `at` on the output is `divisor` (0: silent).
EMSCRIPTEN_KEEPALIVE void voice_synth_change(double at, int divisor) {
  synth->change({static_cast<std::int64_t>(at), static_cast<std::uint16_t>(divisor)});
}

EMSCRIPTEN_KEEPALIVE void voice_synth_allow(double renderable) {
  synth->allow(static_cast<std::int64_t>(renderable));
}

// Renders up to `count` samples into voice_synth_samples(); returns how many.
EMSCRIPTEN_KEEPALIVE int voice_synth_render(int count) {
  const int n = std::clamp(count, 0, kMaxSamples);
  const std::size_t done = synth->render(std::span<float>(samples, static_cast<std::size_t>(n)));
  output->process(std::span<float>(samples, done));
  return static_cast<int>(done);
}

EMSCRIPTEN_KEEPALIVE float* voice_synth_samples() {
  return samples;
}

EMSCRIPTEN_KEEPALIVE double voice_synth_position() {
  return static_cast<double>(synth->position());
}

}  // extern "C"
