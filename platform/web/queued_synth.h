// The page's renderer: the band-limited synthesiser fed with output changes
// that arrive ahead of time, rendering no further than it has been allowed.
// Runs inside the audio worklet (or the page's fallback audio callback).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/web/feed_clock.h"
#include "services/sound/synth.h"

namespace platform {

class QueuedSynth {
 public:
  explicit QueuedSynth(int sample_rate) : synth_(sample_rate) {}

  // Changes arrive in order of their samples, none before an earlier
  // allow()'s limit plus the kernel half-width (FeedClock keeps to that).
  // Returns false, dropping it, when kCapacity changes are already waiting:
  // at most one change a step, that is seconds ahead of any lookahead.
  bool change(const OutputChange& change);
  // Samples before `renderable` may be rendered.
  void allow(std::int64_t renderable);
  // Renders the next samples into `out`, as many as are allowed; returns
  // how many.  The rest of `out` is left alone.
  std::size_t render(std::span<float> out);
  std::int64_t position() const { return synth_.position(); }

 private:
  // Fixed storage: the renderer runs on the audio thread and never allocates.
  static constexpr std::size_t kCapacity = 4096;

  sound::SquareSynth synth_;
  std::array<OutputChange, kCapacity> pending_{};
  std::size_t head_ = 0;  // oldest waiting change
  std::size_t count_ = 0;
  std::int64_t renderable_ = 0;
};

}  // namespace platform
