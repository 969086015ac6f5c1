#include "platform/web/queued_synth.h"

#include <algorithm>

namespace platform {

void QueuedSynth::allow(std::int64_t renderable) {
  renderable_ = std::max(renderable_, renderable);
}

std::size_t QueuedSynth::render(std::span<float> out) {
  constexpr std::int64_t kChunk = 128;
  std::size_t done = 0;
  while (done < out.size() && synth_.position() < renderable_) {
    const std::int64_t len = std::min(
        {kChunk, static_cast<std::int64_t>(out.size() - done), renderable_ - synth_.position()});
    // The synthesiser takes each change once it is within reach of the
    // samples about to be rendered.
    const std::int64_t reach = synth_.position() + len + sound::SquareSynth::kHalfWidth;
    while (!pending_.empty() && pending_.front().sample < reach) {
      synth_.set_divisor(pending_.front().sample, pending_.front().divisor);
      pending_.pop_front();
    }
    synth_.render(out.subspan(done, static_cast<std::size_t>(len)));
    done += static_cast<std::size_t>(len);
  }
  return done;
}

}  // namespace platform
