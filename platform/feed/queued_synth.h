// The renderer's side of the audio feed: the band-limited synthesiser fed
// with output changes that arrive ahead of time, rendering no further than it
// has been allowed.  One thread (the scene's) calls change() and allow();
// one other (the live hosts' audio callback, the page's worklet) calls
// render().  The changes travel through a fixed single-producer
// single-consumer ring: nothing here locks or allocates.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "platform/feed/feed_clock.h"
#include "services/sound/synth.h"

namespace platform {

class QueuedSynth {
 public:
  explicit QueuedSynth(int sample_rate) : synth_(sample_rate) {}

  // ---- the feeding side ----
  // Changes arrive in order of their samples, none before an earlier
  // allow()'s limit plus the kernel half-width (FeedClock keeps to that).
  // Returns false, dropping it, when kCapacity changes are already waiting:
  // at most one change a step, that is seconds ahead of any lookahead.
  bool change(const OutputChange& change);
  // Samples before `renderable` may be rendered (a limit never moves back).
  void allow(std::int64_t renderable);
  // Samples rendered so far (read from either side).
  std::int64_t rendered() const { return rendered_.load(std::memory_order_acquire); }

  // ---- the rendering side ----
  // Renders the next samples into `out`, as many as are allowed; returns
  // how many.  The rest of `out` is left alone.
  std::size_t render(std::span<float> out);
  std::int64_t position() const { return synth_.position(); }
  // Samples render() could give now (read from either side).
  std::int64_t pending() const {
    return std::max<std::int64_t>(
        0, renderable_.load(std::memory_order_acquire) - rendered_.load(std::memory_order_acquire));
  }

 private:
  static constexpr std::size_t kCapacity = 4096;  // a power of two

  sound::SquareSynth synth_;  // the rendering side's own
  std::array<OutputChange, kCapacity> ring_{};
  std::atomic<std::size_t> head_{0};  // next to take: written by the renderer
  std::atomic<std::size_t> tail_{0};  // next free: written by the feeder
  std::atomic<std::int64_t> renderable_{0};
  std::atomic<std::int64_t> rendered_{0};
};

}  // namespace platform
