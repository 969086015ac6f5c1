// The page host: the screen on the page's canvas, the voice rendered by the
// page's audio worklet (whose sample count paces the clock), keys from the
// page.  Time moves as on the virtual clock, so the run is the recorder's to
// the sample; a wait that reaches the worklet's lookahead yields to the
// browser until the worklet reports that it has played on.  Each state of
// the screen goes on the canvas so that it reaches the screen when its
// moment is heard, by the page's reckoning (audio_clock.js: the browser's
// output timestamp, and the display's animation frames).
// Built with emscripten only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/host.h"
#include "platform/feed/feed_clock.h"
#include "platform/feed/picture_queue.h"
#include "platform/live/flash_limiter.h"
#include "platform/live/shown_screen.h"

namespace platform {

class WebHost final : public core::Host {
 public:
  // `sample_rate`: the page's audio rate (also without sound, where the
  // page's timer counts samples instead).
  explicit WebHost(int sample_rate);

  core::Periods now() override { return clock_.now(); }
  void wait(core::Periods deadline, const std::function<bool()>& done) override;
  void attach_voice(sound::Voice& voice) override { clock_.attach_voice(voice); }
  void open_display() override;
  void present(const screen::Screen& screen) override;
  void refresh(const screen::Screen& screen) override;
  void close_display() override;
  void poll_input() override {}  // the page queues keys as they come
  void write_console(std::string_view text) override;
  void step_finished(std::string_view step, const screen::Screen& screen) override;

  // The page's worklet has rendered `rendered` samples: time may go on.
  void rendered(std::int64_t rendered);
  // Escape on the page: the run ends at its next wait, as a closed window.
  void quit() { quit_ = true; }
  void reduce_flashing(bool on) { limiter_.enable(on); }

 private:
  void show(const screen::Screen& screen, core::Periods at);
  // Shows the latest waiting picture whose moment is heard (all of them: the
  // latest waiting one).
  void show_due(bool all = false);
  // Hands the worklet the changes of the last run and how far it may render.
  void send_feed();

  FeedClock clock_;
  std::vector<OutputChange> changes_;
  std::vector<double> message_;  // changes as (sample, divisor) pairs
  std::int64_t sent_renderable_ = -1;
  std::vector<std::uint32_t> rgba_;         // canvas bytes: R, G, B, A
  const screen::Screen* screen_ = nullptr;  // the one last presented
  ShownScreen shown_;
  FlashLimiter limiter_;
  bool quit_ = false;
  PictureQueue pictures_;
  // Pictures up after their moment was heard, in ms: count, sum, least, most.
  std::int64_t synced_ = 0;
  double sync_sum_ = 0, sync_min_ = 0, sync_max_ = 0;
};

}  // namespace platform
