#include "platform/feed/queued_synth.h"

#include <algorithm>

namespace platform {

bool QueuedSynth::change(const OutputChange& change) {
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  if (tail - head_.load(std::memory_order_acquire) == kCapacity) return false;
  ring_[tail % kCapacity] = change;
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

void QueuedSynth::allow(std::int64_t renderable) {
  // Only this side raises it, so a plain compare suffices.
  if (renderable > renderable_.load(std::memory_order_relaxed))
    renderable_.store(renderable, std::memory_order_release);
}

std::size_t QueuedSynth::render(std::span<float> out) {
  constexpr std::int64_t kChunk = 128;
  // Every change a limit covers was queued before the limit was raised.
  const std::int64_t renderable = renderable_.load(std::memory_order_acquire);
  std::size_t head = head_.load(std::memory_order_relaxed);
  const std::size_t tail = tail_.load(std::memory_order_acquire);
  std::size_t done = 0;
  while (done < out.size() && synth_.position() < renderable) {
    const std::int64_t len = std::min(
        {kChunk, static_cast<std::int64_t>(out.size() - done), renderable - synth_.position()});
    // The synthesiser takes each change once it is within reach of the
    // samples about to be rendered.
    const std::int64_t reach = synth_.position() + len + sound::SquareSynth::kHalfWidth;
    for (; head != tail && ring_[head % kCapacity].sample < reach; ++head)
      synth_.set_divisor(ring_[head % kCapacity].sample, ring_[head % kCapacity].divisor);
    synth_.render(out.subspan(done, static_cast<std::size_t>(len)));
    done += static_cast<std::size_t>(len);
  }
  head_.store(head, std::memory_order_release);
  rendered_.store(synth_.position(), std::memory_order_release);
  return done;
}

}  // namespace platform
