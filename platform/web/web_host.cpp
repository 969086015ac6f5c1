/*
 * Joins the player and its pace to the page's JavaScript through small bridge functions that call
 * introPage. Key presses go in through key() to the player; pictures, sound changes, console text
 * and state changes go out through the overrides, each converted to what its bridge takes: bytes,
 * pairs of doubles or UTF-8. The waiting bridges suspend the C++ side so that the browser can run,
 * and its events can call into the host meanwhile.
 */
#include "platform/web/web_host.h"

#include <emscripten.h>

#include <cstdio>
#include <string>

#include "platform/web/web_keys.h"
#include "services/screen/screen.h"
#include "services/text/cp437.h"

// The page's side (introPage, in page.js).
// clang-format off
EM_JS(void, page_send_feed, (const double* pairs, int count, double renderable), {
  introPage.sendFeed(HEAPF64.slice(pairs >> 3, (pairs >> 3) + count * 2), renderable);
});
// subarray gives a view of the program's memory, not a copy, so it holds this picture only until
// the next draw() overwrites rgba_.
EM_JS(void, page_show, (const std::uint32_t* rgba, int bytes, double at_seconds), {
  introPage.show(HEAPU8.subarray(rgba, rgba + bytes), at_seconds);
});
EM_JS(void, page_open_display, (), { introPage.openDisplay(); });
EM_JS(void, page_console, (const char* utf8, int length), {
  introPage.console(UTF8ToString(utf8, length));
});
// The step name comes from a string_view, which need not end in a zero byte, so its length bounds
// the read.
EM_JS(int, page_step_finished, (const char* step, int length), {
  return introPage.stepFinished(UTF8ToString(step, length)) ? 1 : 0;
});
EM_JS(double, page_heard_sample, (), { return introPage.heardSample(); });
EM_JS(double, page_refresh_samples, (), { return introPage.refreshSamples(); });
EM_JS(void, page_set_running, (int running), { introPage.setRunning(running !== 0); });
EM_JS(void, page_changed, (const char* event, int paused, int muted, int volume), {
  introPage.changed(UTF8ToString(event), { paused: paused !== 0, muted: muted !== 0, volume });
});
EM_JS(void, page_sync_report, (const char* text, double shown, double min_ms, double max_ms,
                               double mean_ms, double earliest_refreshes), {
  introPage.syncReport({ text: UTF8ToString(text), shown, minMs: min_ms, maxMs: max_ms,
                         meanMs: mean_ms, earliestRefreshes: earliest_refreshes });
});
EM_JS(void, page_sound_fed, (), { introPage.soundFed(); });
EM_ASYNC_JS(void, page_next_report, (), { await introPage.nextReport(); });
EM_ASYNC_JS(void, page_idle, (int ms), {
  await Promise.race([introPage.nextReport(), new Promise((wake) => setTimeout(wake, ms))]);
});
EM_ASYNC_JS(void, page_hold, (), { await introPage.untilResumed(); });
// clang-format on

namespace platform {
namespace {
// At the end, the sound that has not played on for this long has stopped.
constexpr std::chrono::milliseconds kDrainGiveUp(2000);
}  // namespace

// pace_ is declared before player_ and so is built first, which matters because player_ is given
// it here.
WebHost::WebHost(int sample_rate, const live::Status& sound)
    : pace_(sample_rate, *this),
      player_(pace_, static_cast<live::Device&>(*this), sound),
      rgba_(screen::kWidth * screen::kHeight) {}

// Player commands are tried first, as web_key() has no form for Pause; for a key that neither
// knows, press() gets nullopt.
void WebHost::key(std::string_view key, bool ctrl, bool alt, bool repeat) {
  const live::Command command = web_command(key);
  if (command != live::Command::none) {
    player_.command(command, repeat);
  } else {
    player_.press(web_key(key, ctrl, alt), repeat);
  }
  // Escape during the last play-out (paused, say) ends the run at once.
  if (player_.quitting()) pace_.stop();
}

void WebHost::open_display() {
  page_open_display();
  player_.opened();
}

void WebHost::close_display() {
  // The scene has run the lookahead ahead of what is heard: the last
  // pictures go up as their moments are heard, until the sound has played to
  // its end (or a sound that has stopped playing on); after Escape at once.
  player_.closing(player_.quitting() ? std::chrono::milliseconds(0) : kDrainGiveUp);
  // Read after closing(), so that pictures put up while the sound plays out are counted.
  const WebPace::Sync s = pace_.sync();
  char line[512];
  // snprintf cuts off text beyond 511 characters and still ends it with a zero, by which
  // page_sync_report finds its end.
  std::snprintf(line, sizeof line,
                "intro: picture and sound: %lld pictures reach the screen %+.1f to %+.1f ms "
                "(mean %+.1f) from their sound heard, by the browser's account of its "
                "output (the picture for each frame is chosen as the frame is drawn: the one "
                "heard when the frame reaches the screen, a refresh after it begins, or a "
                "briefer one that would fall between two frames, a frame early; the intro's "
                "refresh: %.1f ms)",
                static_cast<long long>(s.shown), s.min_ms, s.max_ms, s.mean_ms,
                1000.0 * static_cast<double>(core::kRefreshPeriods) / core::kToneClockHz);
  page_sync_report(line, static_cast<double>(s.shown), s.min_ms, s.max_ms, s.mean_ms,
                   s.earliest_refreshes);
}

bool WebHost::draw(const screen::Screen& shown) {
  // A picture put up by the pace has its own moment, stored in shown_at_ just before the display
  // is called; a held step doesn't come from the pace's queue, so the clock's present time is used
  // for it.
  const core::Periods at = showing_now_ ? pace_.now() : pace_.shown_at();
  screen::render_rgba(shown, rgba_, screen::PixelOrder::rgba_bytes);
  page_show(rgba_.data(), static_cast<int>(rgba_.size() * sizeof rgba_[0]),
            static_cast<double>(at) / core::kToneClockHz);
  return true;
}

void WebHost::idle(std::chrono::milliseconds limit) {
  page_idle(static_cast<int>(limit.count()));
}

void WebHost::changed(live::Event event, const live::Status& status) {
  // Event::volume keeps this preset name. The names must end in a zero byte, as page_changed is
  // passed no length.
  const char* name = "volume";
  switch (event) {
    case live::Event::paused:
      name = "paused";
      break;
    case live::Event::resumed:
      name = "resumed";
      break;
    case live::Event::muted:
      name = "muted";
      break;
    case live::Event::unmuted:
      name = "unmuted";
      break;
    case live::Event::volume:
      break;
  }
  page_changed(name, status.paused ? 1 : 0, status.muted ? 1 : 0, status.volume);
}

double WebHost::heard_sample() {
  return page_heard_sample();
}

double WebHost::refresh_samples() {
  return page_refresh_samples();
}

void WebHost::next_report() {
  page_next_report();
}

void WebHost::sound_fed() {
  page_sound_fed();
}

// Changes of (100, 5) and (200, 0) become 100, 5, 200, 0 with a count of 2, and the bridge reads
// count * 2 doubles. It copies them with slice, so message_ can be refilled on the next call.
void WebHost::send_feed(const std::vector<OutputChange>& changes, std::int64_t renderable) {
  message_.clear();
  for (const OutputChange& c : changes) {
    message_.push_back(static_cast<double>(c.sample));
    message_.push_back(c.divisor);
  }
  page_send_feed(message_.data(), static_cast<int>(changes.size()),
                 static_cast<double>(renderable));
}

void WebHost::set_running(bool running) {
  page_set_running(running ? 1 : 0);
}

void WebHost::write_console(std::string_view text) {
  const std::string utf8 = text::console_to_utf8(text);
  page_console(utf8.data(), static_cast<int>(utf8.size()));
}

void WebHost::step_finished(std::string_view step, const screen::Screen& s) {
  if (page_step_finished(step.data(), static_cast<int>(step.size())) == 0) return;
  // Held (the page asked to look at this step): shown as it stands.
  showing_now_ = true;
  // draw() reads the flag to choose the time it reports, so it is raised just around this call.
  player_.show_now(s);
  showing_now_ = false;
  // Suspends the run here until the page's untilResumed() promise settles.
  page_hold();
}

}  // namespace platform
