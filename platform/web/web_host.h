// The page host: the live player (platform/live) on the page.  The screen
// goes on the page's canvas, the voice is rendered by the page's audio
// worklet, whose reports pace the clock (WebPace: each state of the screen
// goes on the canvas so that it reaches the screen when its moment is heard,
// by the page's reckoning in audio_clock.js), and the page hands every key
// and control to the player as it comes; the player's changes of state go
// back to the page's controls.  Built with emscripten only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "platform/live/player.h"
#include "platform/live/view_options.h"
#include "platform/web/web_pace.h"

namespace platform {

class WebHost final : public core::Host, private live::Device, private PageClock {
 public:
  // `sample_rate`: the page's audio rate (also without sound, where the
  // page's timer counts samples instead).  `sound`: the muted and volume the
  // page starts with (the page's worklet applies them, as the player says).
  WebHost(int sample_rate, const live::Status& sound);

  core::Periods now() override { return player_.now(); }
  void wait(core::Periods deadline, const std::function<bool()>& done) override {
    player_.wait(deadline, done);
  }
  void attach_voice(sound::Voice& voice) override { player_.attach_voice(voice); }
  void open_display() override;
  void present(const screen::Screen& screen) override { player_.present(screen); }
  void refresh(const screen::Screen& screen) override { player_.refresh(screen); }
  void close_display() override;
  void poll_input() override { player_.poll(); }
  void write_console(std::string_view text) override;
  void step_finished(std::string_view step, const screen::Screen& screen) override;
  void ended() override { player_.ended(std::chrono::milliseconds(0)); }

  void set_view(const ViewOptions& view) { player_.set_view(view); }
  // The page's worklet has rendered `rendered` samples: time may go on.
  void rendered(std::int64_t rendered) { pace_.rendered(rendered); }
  // An animation frame of the page is being drawn (WebPace::frame()).
  void frame() { pace_.frame(); }
  // A key pressed on the page: its `key` value and modifiers (web_keys.h).
  void key(std::string_view key, bool ctrl, bool alt, bool repeat);
  // The page's controls (the mute button, the volume slider).
  live::Player& player() { return player_; }

 private:
  // live::Device: the page's side of the player.
  bool draw(const screen::Screen& shown) override;
  // The page hands each event to the player as it comes (key(), player()).
  void poll_keys(live::Player& /*player*/) override {}
  // (For the player's hold and the pace's drain alike: until the next
  // report, a key or `limit`.)
  void idle(std::chrono::milliseconds limit) override;
  void changed(live::Event event, const live::Status& status) override;
  // PageClock: page.js and its audio clock.
  double heard_sample() override;
  double refresh_samples() override;
  void next_report() override;
  void sound_fed() override;
  void send_feed(const std::vector<OutputChange>& changes, std::int64_t renderable) override;
  void set_running(bool running) override;

  WebPace pace_;
  live::Player player_;
  std::vector<double> message_;      // changes as (sample, divisor) pairs
  std::vector<std::uint32_t> rgba_;  // canvas bytes: R, G, B, A
  bool showing_now_ = false;         // a held step goes up at once
};

}  // namespace platform
