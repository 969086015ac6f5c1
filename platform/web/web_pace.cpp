#include "platform/web/web_pace.h"

#include <algorithm>
#include <cstddef>

namespace platform {

namespace {
// A second, as in the window and the terminal: the worklet plays on that
// long while the page's main thread is kept from feeding it (a busy machine,
// a page busy elsewhere) with no gap in the sound.  The scene runs that far
// ahead of what is heard; each picture still goes up when its moment is
// heard.
constexpr int kLookaheadSeconds = 1;
// Room for the pictures of the lookahead and the output's latency, a
// refresh apart.
constexpr std::size_t kPictures = 128;
// At the end, how long a wait for the sound to be heard lasts at a time.
constexpr std::chrono::milliseconds kDrainSlice(10);
}  // namespace

WebPace::WebPace(int sample_rate, PageClock& page)
    : clock_(sample_rate, static_cast<std::int64_t>(sample_rate) * kLookaheadSeconds),
      page_(page),
      pictures_(kPictures) {}

void WebPace::wait(core::Periods deadline, const std::function<bool()>& done,
                   const screen::Screen* screen, live::Display& display) {
  // Reports come while the scene yields to the browser; meanwhile the canvas
  // shows each picture as its moment is heard, and the player is serviced.
  if (screen != nullptr) pictures_.stand(clock_.now(), *screen);
  show_due(display);
  display.service();
  wait_on(
      clock_, deadline, done, changes_,
      [this](const std::vector<OutputChange>& changes) { send(changes); },
      [this, &display] {
        page_.next_report();
        show_due(display);
        display.service();
      });
}

void WebPace::drain(live::Display& display, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const core::Periods last = core::time_of_sample(clock_.renderable(), clock_.sample_rate());
  page_.sound_fed();
  show_due(display);
  core::Periods heard = this->heard();
  Clock::time_point moved = Clock::now();
  // While paused the sound stands as it should: the wait goes on until the
  // resume, and the sound's time to play on is counted from there.
  while (heard < last && !stopped_ && (paused_ || Clock::now() - moved < limit)) {
    page_.idle(kDrainSlice);
    show_due(display);
    const core::Periods now = this->heard();
    if (paused_ || now > heard) moved = Clock::now();
    heard = now;
  }
  show_due(display, true);
}

core::Periods WebPace::heard() {
  const double sample = page_.heard_sample();
  return sample < 0 ? -1
                    : core::time_of_sample(static_cast<std::int64_t>(sample), clock_.sample_rate());
}

void WebPace::show_due(live::Display& display, bool all) {
  display_ = &display;
  if (all || page_.refresh_samples() <= 0) put_up(display, all);
}

void WebPace::frame() {
  if (display_ != nullptr) put_up(*display_, false);
}

void WebPace::put_up(live::Display& display, bool all) {
  const core::Periods heard = this->heard();
  const PictureQueue::Picture* p = nullptr;
  core::Periods refresh = 0;
  if (all || heard < 0) {
    p = pictures_.due(all ? core::kNever - 1 : heard);
  } else {
    const double samples = page_.refresh_samples();
    if (samples > 0) {
      refresh = core::time_of_sample(static_cast<std::int64_t>(samples), clock_.sample_rate());
    }
    p = pictures_.for_frame({heard, refresh, clock_.now()});
  }
  if (p == nullptr) return;
  shown_at_ = p->at;
  display.show(p->screen, p->at);
  if (all || heard < 0) return;
  const double late_ms = static_cast<double>(heard - p->at) * 1000.0 / core::kToneClockHz;
  sync_min_ = synced_ == 0 ? late_ms : std::min(sync_min_, late_ms);
  sync_max_ = synced_ == 0 ? late_ms : std::max(sync_max_, late_ms);
  sync_sum_ += late_ms;
  if (heard < p->at) {
    // (Without frames nothing goes up early: a refresh of 0 would be 0.)
    const double early =
        refresh > 0 ? static_cast<double>(heard - p->at) / static_cast<double>(refresh) : -1.0;
    earliest_refreshes_ = std::min(earliest_refreshes_, early);
  }
  ++synced_;
}

void WebPace::send(const std::vector<OutputChange>& changes) {
  const std::int64_t renderable = clock_.renderable();
  if (changes.empty() && renderable == sent_renderable_) return;
  sent_renderable_ = renderable;
  page_.send_feed(changes, renderable);
}

WebPace::Sync WebPace::sync() const {
  Sync s;
  s.shown = synced_;
  s.min_ms = sync_min_;
  s.max_ms = sync_max_;
  s.mean_ms = synced_ > 0 ? sync_sum_ / static_cast<double>(synced_) : 0.0;
  s.earliest_refreshes = earliest_refreshes_;
  return s;
}

}  // namespace platform
