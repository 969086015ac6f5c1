// The live feed (an audio device's thread, else steady_clock) as the pace of
// the window's and the terminal's player.
#pragma once

#include "platform/feed/live_feed.h"
#include "platform/live/player.h"

namespace platform::live {

class FeedPace final : public Pace {
 public:
  explicit FeedPace(LiveFeed& feed) : feed_(feed) {}

  core::Periods now() const override { return feed_.now(); }
  void attach_voice(sound::Voice& voice) override { feed_.attach_voice(voice); }
  void wait(core::Periods deadline, const std::function<bool()>& done, const screen::Screen* screen,
            Display& display) override {
    Shows shows(display);
    feed_.wait(deadline, done, screen, shows);
  }
  void drain(Display& display, std::chrono::milliseconds limit) override {
    Shows shows(display);
    feed_.drain(shows, limit);
  }
  void forget_pictures() override { feed_.forget_pictures(); }
  void set_paused(bool paused) override { feed_.set_paused(paused); }

 private:
  // The feed's side of the player.
  class Shows final : public platform::LiveDisplay {
   public:
    explicit Shows(Display& display) : display_(display) {}
    void show(const screen::Screen& screen, core::Periods at) override {
      display_.show(screen, at);
    }
    void service() override { display_.service(); }

   private:
    Display& display_;
  };

  LiveFeed& feed_;
};

}  // namespace platform::live
