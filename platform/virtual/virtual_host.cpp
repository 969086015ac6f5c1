// The deterministic host: the unpaced feed clock, for the tests and the
// recorder.
#include "platform/virtual/virtual_host.h"

#include <cstdio>

#include "services/screen/screen.h"

namespace platform {

VirtualHost::VirtualHost(bool echo_console) : echo_(echo_console) {
  // The hook dereferences standing_, which is null until advance() sets it, so the clock must be
  // run through advance() alone.
  clock_.on_move([this](core::Periods from, core::Periods to) {
    if (on_advance_) on_advance_(from, to, *standing_);
  });
}

void VirtualHost::attach_voice(sound::Voice& voice) {
  voice_ = &voice;
  clock_.attach_voice(voice);
}

void VirtualHost::advance(core::Periods to, const std::function<bool()>& done,
                          const screen::Screen& screen) {
  standing_ = &screen;
  clock_.run(to, done, changes_);  // unpaced: always runs to the end of the wait
  // Clearing after each run keeps the vector from growing with the length of the scene.
  changes_.clear();
}

void VirtualHost::wait(core::Periods deadline, const std::function<bool()>& done) {
  // A condition that already holds returns before time moves, so on_advance_ isn't called; an
  // empty `done` leaves the deadline to end the wait.
  if (done && done()) return;
  advance(deadline, done, screen::the_screen());
}

void VirtualHost::present(const screen::Screen& /*screen*/) {
  ++presents_;
}

void VirtualHost::refresh(const screen::Screen& screen) {
  ++refreshes_;
  // The empty `done` makes a refresh run its full period.
  advance(clock_.now() + core::kRefreshPeriods, {}, screen);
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
