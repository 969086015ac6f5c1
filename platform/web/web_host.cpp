#include "platform/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "services/screen/screen.h"
#include "services/text/cp437.h"

// The page's side (introPage, in page.js).
// clang-format off
EM_JS(void, page_send_feed, (const double* pairs, int count, double renderable), {
  introPage.sendFeed(HEAPF64.slice(pairs >> 3, (pairs >> 3) + count * 2), renderable);
});
EM_JS(void, page_show, (const std::uint32_t* rgba, int bytes), {
  introPage.show(HEAPU8.subarray(rgba, rgba + bytes));
});
EM_JS(void, page_open_display, (), { introPage.openDisplay(); });
EM_JS(void, page_console, (const char* utf8, int length), {
  introPage.console(UTF8ToString(utf8, length));
});
EM_JS(int, page_step_finished, (const char* step, int length), {
  return introPage.stepFinished(UTF8ToString(step, length)) ? 1 : 0;
});
EM_JS(double, page_heard_sample, (), { return introPage.heardSample(); });
EM_JS(void, page_sync_report, (const char* text, double shown, double min_ms, double max_ms,
                               double mean_ms), {
  introPage.syncReport({ text: UTF8ToString(text), shown, minMs: min_ms, maxMs: max_ms,
                         meanMs: mean_ms });
});
EM_JS(void, page_sound_fed, (), { introPage.soundFed(); });
EM_ASYNC_JS(void, page_next_report, (), { await introPage.nextReport(); });
EM_ASYNC_JS(void, page_hold, (), { await introPage.untilResumed(); });
EM_ASYNC_JS(void, page_idle, (int ms), { await new Promise((resolve) => setTimeout(resolve, ms)); });
// clang-format on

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
// At the end, the sound that has not played on for this long has stopped.
constexpr int kDrainGiveUpMs = 2000;
constexpr int kDrainSliceMs = 10;
}  // namespace

WebHost::WebHost(int sample_rate)
    : clock_(sample_rate, static_cast<std::int64_t>(sample_rate) * kLookaheadSeconds),
      rgba_(screen::kWidth * screen::kHeight),
      pictures_(kPictures) {}

void WebHost::rendered(std::int64_t rendered) {
  clock_.report(rendered);
}

void WebHost::wait(core::Periods deadline, const std::function<bool()>& done) {
  // Reports come while the scene yields to the browser; meanwhile the canvas
  // shows each picture as its moment is heard.
  if (screen_ != nullptr) pictures_.stand(clock_.now(), *screen_);
  show_due();
  if (quit_) throw core::QuitRequested{};
  wait_on(
      clock_, deadline, done, changes_, [this](const std::vector<OutputChange>&) { send_feed(); },
      [this] {
        page_next_report();
        if (quit_) throw core::QuitRequested{};
        show_due();
      });
}

void WebHost::show_due(bool all) {
  const double heard_sample = page_heard_sample();
  const core::Periods heard =
      heard_sample < 0
          ? -1
          : core::time_of_sample(static_cast<std::int64_t>(heard_sample), clock_.sample_rate());
  const PictureQueue::Picture* p = pictures_.due(all ? core::kNever - 1 : heard);
  if (p == nullptr) return;
  show(p->screen, p->at);
  if (all || heard < 0) return;
  const double late_ms = static_cast<double>(heard - p->at) * 1000.0 / core::kToneClockHz;
  sync_min_ = synced_ == 0 ? late_ms : std::min(sync_min_, late_ms);
  sync_max_ = synced_ == 0 ? late_ms : std::max(sync_max_, late_ms);
  sync_sum_ += late_ms;
  ++synced_;
}

void WebHost::close_display() {
  // The scene has run the lookahead ahead of what is heard: the last
  // pictures go up as their moments are heard, until the sound has played to
  // its end (or Escape, or a sound that has stopped playing on).
  const double last = static_cast<double>(clock_.renderable());
  page_sound_fed();
  double heard = page_heard_sample();
  for (int still_ms = 0; !quit_ && heard < last && still_ms < kDrainGiveUpMs;) {
    page_idle(kDrainSliceMs);
    show_due();
    const double now = page_heard_sample();
    still_ms = now > heard ? 0 : still_ms + kDrainSliceMs;
    heard = now;
  }
  show_due(true);
  pictures_.clear();
  screen_ = nullptr;
  char line[512];
  std::snprintf(line, sizeof line,
                "intro: picture and sound: %lld pictures reach the screen %.1f to %.1f ms "
                "(mean %.1f) after their sound is heard, by the browser's account of its "
                "output (a picture is due when the next frame reaches the screen, a refresh "
                "after it begins; the intro's refresh: %.1f ms)",
                static_cast<long long>(synced_), sync_min_, sync_max_,
                synced_ > 0 ? sync_sum_ / static_cast<double>(synced_) : 0.0,
                1000.0 * static_cast<double>(core::kRefreshPeriods) / core::kToneClockHz);
  page_sync_report(line, static_cast<double>(synced_), sync_min_, sync_max_,
                   synced_ > 0 ? sync_sum_ / static_cast<double>(synced_) : 0.0);
}

void WebHost::send_feed() {
  const std::int64_t renderable = clock_.renderable();
  if (changes_.empty() && renderable == sent_renderable_) return;
  sent_renderable_ = renderable;
  message_.clear();
  for (const OutputChange& c : changes_) {
    message_.push_back(static_cast<double>(c.sample));
    message_.push_back(c.divisor);
  }
  page_send_feed(message_.data(), static_cast<int>(changes_.size()),
                 static_cast<double>(renderable));
}

void WebHost::open_display() {
  page_open_display();
  shown_.forget();
}

void WebHost::present(const screen::Screen& s) {
  // Shown once its moment is heard.
  screen_ = &s;
}

void WebHost::refresh(const screen::Screen& s) {
  // Time is exact here: a refresh lasts one refresh period from now.
  const core::Periods deadline = clock_.now() + core::kRefreshPeriods;
  present(s);
  wait(deadline, {});
}

void WebHost::show(const screen::Screen& shown, core::Periods at) {
  const screen::Screen& s = limiter_.filter(shown, at);
  if (shown_.shows(s)) return;
  screen::render_rgba(s, rgba_, screen::PixelOrder::rgba_bytes);
  page_show(rgba_.data(), static_cast<int>(rgba_.size() * sizeof rgba_[0]));
  shown_.remember(s);
}

void WebHost::write_console(std::string_view text) {
  const std::string utf8 = text::console_to_utf8(text);
  page_console(utf8.data(), static_cast<int>(utf8.size()));
}

void WebHost::step_finished(std::string_view step, const screen::Screen& s) {
  if (page_step_finished(step.data(), static_cast<int>(step.size())) == 0) return;
  // Held (the page asked to look at this step): show it as it stands.
  show(s, clock_.now());
  pictures_.clear();
  page_hold();
}

}  // namespace platform
