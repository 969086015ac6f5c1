// intro-web: the title intro on a web page.  The page (page.js) sets up its
// audio, then calls main; main runs the intro on the page host and tells the
// page how it ended.  The page's worklet reaches the host through
// page_rendered, its animation frames through page_frame, and the page's
// keys and controls reach the live player through page_key, page_command and
// page_volume.
#include <emscripten.h>

#include <charconv>
#include <cstdint>
#include <string_view>

#include "intro/program.h"
#include "platform/live/player.h"
#include "platform/live/view_options.h"
#include "platform/web/web_host.h"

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

// The page draws an animation frame: the picture for it goes up now.
EMSCRIPTEN_KEEPALIVE void page_frame() {
  if (the_host != nullptr) the_host->frame();
}

// A key pressed on the page: its `key` value (UTF-8), its modifiers, and
// whether it is held down.  The player's keys act at once; Escape ends the
// run at the next poll (the page wakes the run for it).
EMSCRIPTEN_KEEPALIVE void page_key(const char* key, int ctrl, int alt, int repeat) {
  if (the_host != nullptr) the_host->key(std::string_view(key), ctrl != 0, alt != 0, repeat != 0);
}

// A button of the page: "mute" (the only one with a command of the player).
EMSCRIPTEN_KEEPALIVE void page_command(const char* name) {
  if (the_host != nullptr && std::string_view(name) == "mute")
    the_host->player().command(platform::live::Command::mute);
}

// The page's volume slider: 0..100.
EMSCRIPTEN_KEEPALIVE void page_volume(int volume) {
  if (the_host != nullptr) the_host->player().set_volume(volume);
}

}  // extern "C"

// The page passes what its controls say: --reduce-flashing when its box is
// ticked, and the sound it starts with: --volume N (0..100) and --muted.
int main(int argc, char** argv) {
  platform::ViewOptions view;
  platform::live::Status sound;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--reduce-flashing") view.reduce_flashing = true;
    if (arg == "--muted") sound.muted = true;
    if (arg == "--volume" && i + 1 < argc) {
      const std::string_view value(argv[++i]);
      std::from_chars(value.data(), value.data() + value.size(), sound.volume);
    }
  }
  platform::WebHost host(page_sample_rate(), sound);
  host.set_view(view);
  the_host = &host;
  page_host_ready();
  const int status = intro::run(host);
  the_host = nullptr;
  page_finished(status);
  return status;
}
