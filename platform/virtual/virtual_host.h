// The deterministic host: the unpaced feed clock, which advances only
// through waits and refreshes, stepping the voice through every step
// boundary it passes.  Nothing is shown or heard; listeners see what would be
// (the recorder, the tests).  Single-threaded: the voice is stepped inside
// the scene's calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "platform/feed/feed_clock.h"

namespace platform {

class VirtualHost final : public core::Host {
 public:
  using AdvanceListener =
      std::function<void(core::Periods from, core::Periods to, const screen::Screen&)>;
  using StepListener = std::function<void(std::string_view step, const screen::Screen&)>;

  // `echo_console`: write_console also copies its bytes to standard output.
  explicit VirtualHost(bool echo_console = false);
  VirtualHost(const VirtualHost&) = delete;
  VirtualHost& operator=(const VirtualHost&) = delete;

  core::Periods now() override { return clock_.now(); }
  // At each step boundary passed the voice is processed first; `done` is then
  // checked.  Boundaries are skipped while the voice is stopped.  A wait that
  // can never end (no deadline, stopped voice, `done` false) throws
  // std::logic_error instead of hanging.
  void wait(core::Periods deadline, const std::function<bool()>& done) override;
  void attach_voice(sound::Voice& voice) override;

  void open_display() override { display_open_ = true; }
  void present(const screen::Screen& screen) override;
  // A plain advance of core::kRefreshPeriods, not aligned to any boundary.
  void refresh(const screen::Screen& screen) override;
  void close_display() override { display_open_ = false; }
  void poll_input() override {}  // keys are loaded into text::key_queue() beforehand
  void write_console(std::string_view text) override;
  void step_finished(std::string_view step, const screen::Screen& screen) override;

  // Called whenever time is about to move from `from` to `to`; the screen
  // stands unchanged over [from, to).
  void on_advance(AdvanceListener listener) { on_advance_ = std::move(listener); }
  void on_step(StepListener listener) { on_step_ = std::move(listener); }

  bool display_open() const { return display_open_; }
  const std::string& console() const { return console_; }
  std::int64_t presents() const { return presents_; }
  std::int64_t refreshes() const { return refreshes_; }
  sound::Voice* voice() const { return voice_; }

 private:
  // Runs the clock to `to`, or until `done` holds after a boundary, with
  // `screen` standing meanwhile.
  void advance(core::Periods to, const std::function<bool()>& done, const screen::Screen& screen);

  FeedClock clock_ = FeedClock::unpaced();
  std::vector<OutputChange> changes_;  // not needed: nothing is rendered
  const screen::Screen* standing_ = nullptr;
  sound::Voice* voice_ = nullptr;
  bool echo_ = false;
  bool display_open_ = false;
  std::string console_;
  std::int64_t presents_ = 0;
  std::int64_t refreshes_ = 0;
  AdvanceListener on_advance_;
  StepListener on_step_;
};

}  // namespace platform
