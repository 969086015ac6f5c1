// intro-web: the title intro on a web page.  The page (page.js) sets up its
// audio, then calls main; main runs the intro on the page host and tells the
// page how it ended.  The page's worklet reaches the host through
// page_rendered, and the page's keys through page_key.
#include <emscripten.h>

#include <cstdint>
#include <string_view>

#include "intro/program.h"
#include "platform/web/web_host.h"
#include "platform/web/web_keys.h"
#include "services/text/keyboard.h"

// clang-format off
EM_JS(int, page_sample_rate, (), { return introPage.sampleRate(); });
EM_JS(void, page_host_ready, (), { introPage.hostReady(); });
EM_JS(void, page_finished, (int status), { introPage.finished(status); });
// clang-format on

namespace {
platform::WebHost* the_host = nullptr;
}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void page_rendered(double rendered) {
  if (the_host != nullptr) the_host->rendered(static_cast<std::int64_t>(rendered));
}

// A key pressed on the page: its `key` value (UTF-8) and modifiers.
// Escape on the page: the run stops at once, as when a window is closed.
EMSCRIPTEN_KEEPALIVE void page_quit() {
  if (the_host != nullptr) the_host->quit();
}

EMSCRIPTEN_KEEPALIVE void page_key(const char* key, int ctrl, int alt) {
  if (auto k = platform::web_key(std::string_view(key), ctrl != 0, alt != 0))
    text::key_queue().push(*k);
}

}  // extern "C"

// The page passes --reduce-flashing when its box is ticked.
int main(int argc, char** argv) {
  platform::WebHost host(page_sample_rate());
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--reduce-flashing") host.reduce_flashing(true);
  }
  the_host = &host;
  page_host_ready();
  const int status = intro::run(host);
  the_host = nullptr;
  page_finished(status);
  return status;
}
