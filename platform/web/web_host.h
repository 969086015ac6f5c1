// The page host: the screen on the page's canvas, the voice rendered by the
// page's audio worklet (whose sample count is the clock), keys from the
// page.  The scene's waits yield to the browser until the worklet reports
// that time has moved on.  Built with emscripten only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/host.h"
#include "platform/live/refresh_pacer.h"
#include "platform/web/feed_clock.h"

namespace platform {

class WebHost final : public Host {
 public:
  // `sample_rate`: the page's audio rate (also without sound, where the
  // page's timer counts samples instead).
  explicit WebHost(int sample_rate);

  Periods now() override { return clock_.now(); }
  void wait(Periods deadline, const std::function<bool()>& done) override;
  void attach_voice(sound::Voice& voice) override { clock_.attach_voice(voice); }
  void open_display() override;
  void present(const screen::Screen& screen) override;
  void refresh(const screen::Screen& screen) override;
  void close_display() override { screen_ = nullptr; }
  void poll_input() override {}  // the page queues keys as they come
  void write_console(std::string_view text) override;
  void step_finished(std::string_view step, const screen::Screen& screen) override;

  // The page's worklet has rendered `rendered` samples: step the voice on
  // and send the worklet what it needs next.
  void rendered(std::int64_t rendered);

 private:
  void show(const screen::Screen& screen);

  FeedClock clock_;
  RefreshPacer pacer_;
  std::vector<OutputChange> changes_;
  std::vector<double> message_;             // changes as (sample, divisor) pairs
  std::vector<std::uint8_t> rgba_;          // canvas bytes
  const screen::Screen* screen_ = nullptr;  // the one last presented
  std::vector<std::uint8_t> shown_pixels_;
  std::array<std::uint8_t, 16> shown_palette_{};
};

}  // namespace platform
