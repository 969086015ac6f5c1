#include "platform/web/web_pace.h"

#include <algorithm>

namespace platform {

// About 42 ms: the worklet reports every 256 samples, so the main thread
// may be busy for over 35 ms before the worklet runs short.  The scene runs
// that far ahead of what is heard.
WebPace::WebPace(int sample_rate, PageClock& page)
    : clock_(sample_rate, sample_rate / 24), page_(page) {}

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
  const core::Periods last = core::time_of_sample(clock_.renderable(), clock_.sample_rate());
  for (;;) {
    show_due(display);
    const core::Periods before = heard();
    if (before >= last) return;
    page_.idle(limit);
    if (heard() <= before) break;  // the sound has not played on for `limit`
  }
  show_due(display, true);
}

core::Periods WebPace::heard() {
  const double sample = page_.heard_sample();
  return sample < 0 ? -1
                    : core::time_of_sample(static_cast<std::int64_t>(sample), clock_.sample_rate());
}

void WebPace::show_due(live::Display& display, bool all) {
  const core::Periods heard = this->heard();
  const PictureQueue::Picture* p = pictures_.due(all ? core::kNever - 1 : heard);
  if (p == nullptr) return;
  shown_at_ = p->at;
  display.show(p->screen, p->at);
  if (all || heard < 0) return;
  const double late_ms = static_cast<double>(heard - p->at) * 1000.0 / core::kToneClockHz;
  sync_min_ = synced_ == 0 ? late_ms : std::min(sync_min_, late_ms);
  sync_max_ = synced_ == 0 ? late_ms : std::max(sync_max_, late_ms);
  sync_sum_ += late_ms;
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
  return s;
}

}  // namespace platform
