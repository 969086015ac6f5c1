// The deterministic host: a virtual clock that only waits advance, for the
// tests and the recorder.
#include "platform/virtual/virtual_host.h"

#include <cstdio>
#include <stdexcept>

#include "services/screen/screen.h"
#include "services/sound/voice.h"

namespace platform {

VirtualHost::VirtualHost(bool echo_console) : echo_(echo_console) {}

void VirtualHost::advance(core::Periods to, const std::function<bool()>* done,
                          const screen::Screen& screen) {
  while (now_ < to) {
    const bool stopped = voice_ == nullptr || voice_->state() == sound::VoiceState::stopped;
    // A stopped voice ignores its boundaries, and nothing else can change what
    // `done` sees, so the whole stretch passes at once.
    if (stopped && to == core::kNever)
      throw std::logic_error("virtual host: a wait without deadline on a stopped voice never ends");
    const core::Periods boundary = (now_ / core::kStepPeriods + 1) * core::kStepPeriods;
    const core::Periods next = stopped || to < boundary ? to : boundary;
    if (on_advance_) on_advance_(now_, next, screen);
    now_ = next;
    if (now_ != boundary || stopped) continue;
    voice_->boundary(now_ / core::kStepPeriods);
    if (done != nullptr && (*done)()) return;
  }
}

void VirtualHost::wait(core::Periods deadline, const std::function<bool()>& done) {
  const std::function<bool()>* check = done ? &done : nullptr;
  if (check != nullptr && done()) return;
  advance(deadline, check, screen::the_screen());
}

void VirtualHost::present(const screen::Screen& /*screen*/) {
  ++presents_;
}

void VirtualHost::refresh(const screen::Screen& screen) {
  ++refreshes_;
  advance(now_ + core::kRefreshPeriods, nullptr, screen);
}

void VirtualHost::write_console(std::string_view text) {
  console_.append(text);
  if (echo_) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
}

void VirtualHost::step_finished(std::string_view step, const screen::Screen& screen) {
  if (on_step_) on_step_(step, screen);
}

}  // namespace platform
