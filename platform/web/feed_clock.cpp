/*
 * Turns the renderer's growing sample count into time for the scene, stepping the voice ahead of
 * it and collecting the output changes.
 */
#include "platform/web/feed_clock.h"

#include "services/sound/synth.h"

namespace platform {

FeedClock::FeedClock(int sample_rate, std::int64_t lookahead)
    : stepper_(sample_rate), lookahead_(lookahead) {}

bool FeedClock::advance(std::int64_t rendered, std::vector<OutputChange>& changes) {
  if (rendered <= rendered_) return false;
  rendered_ = rendered;
  // With a lookahead of 500, a report of 1000 lets renderable() return 1500, as it takes the
  // half-width off again.
  const std::int64_t ahead = rendered + lookahead_ + sound::SquareSynth::kHalfWidth;
  if (ahead <= ahead_) return false;
  ahead_ = ahead;
  now_ = stepper_.step_before(ahead, voice_, [&changes](std::int64_t at, std::uint16_t divisor) {
    changes.push_back({at, divisor});
  });
  return true;
}

std::int64_t FeedClock::renderable() const {
  return ahead_ - sound::SquareSynth::kHalfWidth;
}

}  // namespace platform
