#include "platform/feed/feed_clock.h"

#include <algorithm>

#include "services/sound/synth.h"
#include "services/sound/voice.h"

namespace platform {

FeedClock::FeedClock(int sample_rate, std::int64_t lookahead)
    : rate_(sample_rate),
      lookahead_(lookahead),
      limit_(core::time_of_sample(lookahead, sample_rate)) {}

void FeedClock::report(std::int64_t rendered) {
  if (rendered <= rendered_) return;
  rendered_ = rendered;
  limit_ = core::time_of_sample(rendered + lookahead_, rate_);
}

bool FeedClock::run(core::Periods deadline, const std::function<bool()>& done,
                    std::vector<OutputChange>& changes) {
  for (;;) {
    if (now_ >= deadline) return true;
    const core::Periods to = std::min(deadline, limit_);
    const core::Periods boundary = next_step_ * core::kStepPeriods;
    if (boundary > to) {
      now_ = std::max(now_, to);
      return now_ >= deadline;
    }
    now_ = boundary;
    if (voice_ != nullptr) {
      voice_->boundary(next_step_);
      const std::uint16_t output = voice_->output();
      if (output != sounding_) changes.push_back({core::step_sample(next_step_, rate_), output});
      sounding_ = output;
    }
    ++next_step_;
    if (done && done()) return true;
  }
}

std::int64_t FeedClock::renderable() const {
  return core::step_sample(next_step_, rate_) - sound::SquareSynth::kHalfWidth;
}

}  // namespace platform
