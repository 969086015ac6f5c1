// The page's pace for the live player: the feed clock, moved on by the
// worklet's reports, with each state of the screen shown when its moment is
// heard by the page's reckoning (the audio context's clock less its
// latencies).  Time moves as on the virtual clock, so the run is the
// recorder's to the sample; a wait that reaches the worklet's lookahead
// yields to the browser until the worklet reports that it has played on.
// Plain C++: the page's side is a PageClock (page.js, or a test's).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/feed/feed_clock.h"
#include "platform/feed/picture_queue.h"
#include "platform/live/player.h"

namespace platform {

// What the pace asks of the page.
class PageClock {
 public:
  virtual ~PageClock() = default;
  // The sample of the run heard now, by the page's reckoning; -1 for none yet.
  virtual double heard_sample() = 0;
  // How many samples apart the display's frames reach the screen; 0 where
  // the page does not know (no frames seen, no sound clock).
  virtual double refresh_samples() = 0;
  // Yields to the browser until the worklet reports again or the page wakes
  // the run (a key, a control).
  virtual void next_report() = 0;
  // As next_report(), for at most `limit`.
  virtual void idle(std::chrono::milliseconds limit) = 0;
  // The run's sound is all fed: the renderer running out of it from here on
  // is its end, not a gap.
  virtual void sound_fed() = 0;
  // Hands the renderer the voice's changes of the last run and how far it may
  // render (the samples before `renderable`).
  virtual void send_feed(const std::vector<OutputChange>& changes, std::int64_t renderable) = 0;
  // Time and the sound stop together (a pause), or go on.
  virtual void set_running(bool running) = 0;
};

class WebPace final : public live::Pace {
 public:
  // `sample_rate`: the page's audio rate (also without sound, where the
  // page's timer counts samples instead).
  WebPace(int sample_rate, PageClock& page);

  core::Periods now() const override { return clock_.now(); }
  void attach_voice(sound::Voice& voice) override { clock_.attach_voice(voice); }
  void wait(core::Periods deadline, const std::function<bool()>& done, const screen::Screen* screen,
            live::Display& display) override;
  // The sound is all fed: shows the waiting pictures as their moments are
  // heard, until the sound fed has been heard; when the sound has not played
  // on for `limit` (a pause does not count: it is waited out, and the limit
  // runs anew from the resume), or the run is to end at once (stop()), the
  // latest at once.
  void drain(live::Display& display, std::chrono::milliseconds limit) override;
  void forget_pictures() override { pictures_.clear(); }
  void set_paused(bool paused) override {
    paused_ = paused;
    page_.set_running(!paused);
  }
  // The run is to end at once (Escape): a drain waits no longer.
  void stop() { stopped_ = true; }

  // An animation frame of the page is being drawn: where the page draws by
  // frames (refresh_samples() > 0), the picture for each frame goes up here,
  // the one whose moment is heard when the frame reaches the screen (so what
  // the frame shows is what was chosen for it); elsewhere pictures go up as
  // the reports come.
  void frame();

  // The page's worklet has rendered `rendered` samples: time may go on.
  void rendered(std::int64_t rendered) { clock_.report(rendered); }
  int sample_rate() const { return clock_.sample_rate(); }
  // The moment of the picture last handed to the display (from which on the
  // screen stands so).
  core::Periods shown_at() const { return shown_at_; }

  // How closely the pictures followed the sound: those put up as their
  // moment was heard, and how long after it, in ms (less than 0: before, a
  // brief one put up a frame early); `earliest_refreshes`: the earliest of
  // them in refreshes of the display (at the time), more than -1 unless one
  // went up a refresh or more before its moment.
  struct Sync {
    std::int64_t shown = 0;
    double min_ms = 0, max_ms = 0, mean_ms = 0;
    double earliest_refreshes = 0;
  };
  Sync sync() const;

 private:
  // Where the page does not draw by frames, or with `all`, puts up the
  // picture due now (put_up()); otherwise leaves that to frame().
  void show_due(live::Display& display, bool all = false);
  // Shows the picture for the next frame to reach the screen: the one whose
  // moment is heard then, or a brief one that would fall between two frames
  // (PictureQueue::for_frame); with `all`: the latest waiting one.
  void put_up(live::Display& display, bool all);
  // What is heard now, by the page's reckoning; -1 for nothing yet.
  core::Periods heard();
  void send(const std::vector<OutputChange>& changes);

  FeedClock clock_;
  PageClock& page_;
  std::vector<OutputChange> changes_;
  std::int64_t sent_renderable_ = -1;
  PictureQueue pictures_;
  live::Display* display_ = nullptr;  // the player's, from its first wait on
  bool paused_ = false;
  bool stopped_ = false;
  core::Periods shown_at_ = 0;
  std::int64_t synced_ = 0;
  double sync_sum_ = 0, sync_min_ = 0, sync_max_ = 0;
  double earliest_refreshes_ = 0;
};

}  // namespace platform
