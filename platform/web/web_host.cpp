#include "platform/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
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
EM_ASYNC_JS(void, page_next_report, (), { await introPage.nextReport(); });
EM_ASYNC_JS(void, page_hold, (), { await introPage.untilResumed(); });
// clang-format on

namespace platform {
// About 42 ms: the worklet reports every 256 samples, so the main thread
// may be busy for over 35 ms before the worklet runs short.  The scene runs
// that far ahead of what is heard.
WebHost::WebHost(int sample_rate)
    : clock_(sample_rate, sample_rate / 24), rgba_(screen::kWidth * screen::kHeight) {}

void WebHost::rendered(std::int64_t rendered) {
  clock_.report(rendered);
}

void WebHost::wait(Periods deadline, const std::function<bool()>& done) {
  // Reports come while the scene yields to the browser; meanwhile the canvas
  // follows the screen, as the window does.
  if (screen_ != nullptr) show(*screen_);
  if (quit_) throw QuitRequested{};
  wait_on(
      clock_, deadline, done, changes_, [this](const std::vector<OutputChange>&) { send_feed(); },
      [this] {
        page_next_report();
        if (quit_) throw QuitRequested{};
        if (screen_ != nullptr) show(*screen_);
      });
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
  screen_ = &s;
  show(s);
}

void WebHost::refresh(const screen::Screen& s) {
  // Time is exact here: a refresh lasts one refresh period from now.
  const Periods deadline = clock_.now() + kRefreshPeriods;
  present(s);
  wait(deadline, {});
}

void WebHost::show(const screen::Screen& shown) {
  const screen::Screen& s = limiter_.filter(shown, clock_.now());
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
  show(s);
  page_hold();
}

}  // namespace platform
