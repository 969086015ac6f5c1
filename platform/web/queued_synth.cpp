/*
 * Holds output changes in a ring until rendering comes near them, then passes them to the
 * synthesiser in order and renders up to the allowed sample.
 */
#include "platform/web/queued_synth.h"

#include <algorithm>

namespace platform {

bool QueuedSynth::change(const OutputChange& change) {
  if (count_ == kCapacity) return false;
  // The slot wraps round: with head_ at 4095 and two waiting, the new change goes into slot 1.
  pending_[(head_ + count_) % kCapacity] = change;
  ++count_;
  return true;
}

void QueuedSynth::allow(std::int64_t renderable) {
  // A smaller limit that arrives late can't take back samples already allowed.
  renderable_ = std::max(renderable_, renderable);
}

std::size_t QueuedSynth::render(std::span<float> out) {
  constexpr std::int64_t kChunk = 128;
  std::size_t done = 0;
  while (done < out.size() && synth_.position() < renderable_) {
    // Room for 300 samples, all allowed, is filled as 128, 128 and 44.
    const std::int64_t len = std::min(
        {kChunk, static_cast<std::int64_t>(out.size() - done), renderable_ - synth_.position()});
    // The synthesiser takes each change once it is within reach of the
    // samples about to be rendered.
    const std::int64_t reach = synth_.position() + len + sound::SquareSynth::kHalfWidth;
    for (; count_ > 0 && pending_[head_].sample < reach; --count_, head_ = (head_ + 1) % kCapacity)
      synth_.set_divisor(pending_[head_].sample, pending_[head_].divisor);
    synth_.render(out.subspan(done, static_cast<std::size_t>(len)));
    done += static_cast<std::size_t>(len);
  }
  return done;
}

}  // namespace platform
