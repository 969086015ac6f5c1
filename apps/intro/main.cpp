// intro: plays the title intro in a window, or in the terminal where no
// graphical display is available.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "apps/common/start.h"
#include "platform/sdl/sdl_host.h"
#include "platform/terminal/terminal_host.h"
#include "services/program/program.h"

namespace {

constexpr char kUsage[] =
    "usage: intro [OPTION]...\n"
    "Plays the title intro; reads Titel.dat from the current directory.\n"
    "  --window            play in a window (fails without a graphical display)\n"
    "  --terminal          play in this terminal (24-bit colour, half blocks)\n"
    "  --dir DIR           play from DIR (reads DIR/Titel.dat)\n"
    "  --hold              keep the last picture until a key or a close\n"
    "  --reduce-flashing   flash no more than 3 times a second (same sound)\n"
    "  --scale MODE        sharp (the default), integer or nearest: how the\n"
    "                      window scales (a whole-multiple window: integer)\n"
    "  --help              show this help and exit\n"
    "  --version           show the version and exit\n"
    "Keys: Esc quits; Space or Pause pauses and resumes; in the window F11 or\n"
    "Alt+Enter toggles fullscreen and F12 saves a screenshot (titel-shot-NNN.png)\n"
    "in the folder the intro was started from.\n";

enum class Choice { automatic, window, terminal };

struct Settings {
  Choice choice = Choice::automatic;
  std::string dir;
  platform::Scale scale = platform::Scale::automatic;
  platform::ViewOptions view;
};

bool have_display() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

int play_in_terminal(const Settings& settings) {
  std::string error;
  auto host = platform::TerminalHost::create(error);
  if (!host) {
    std::fprintf(stderr, "intro: cannot play in the terminal: %s\n", error.c_str());
    return program::kExitFailure;
  }
  host->set_view(settings.view);
  const int status = program::run_program(*host);
  // Interrupted: the terminal is back; exit as the signal asks.
  if (const int signal = host->interrupted_by()) return 128 + signal;
  return status;
}

// Plays where `choice` says; screenshots go to `start_dir`.  Returns the
// status of run_program, or kExitFailure when no host comes up.
int play(const Settings& settings, const std::string& start_dir) {
  const Choice choice = settings.choice;
  if (choice == Choice::terminal || (choice == Choice::automatic && !have_display())) {
    return play_in_terminal(settings);
  }
  std::string error;
  auto window = platform::SdlHost::create(error);
  if (!window) {
    if (choice == Choice::window) {
      std::fprintf(stderr, "intro: no window: %s\n", error.c_str());
      return program::kExitFailure;
    }
    return play_in_terminal(settings);
  }
  window->set_screenshot_dir(start_dir);
  window->set_scale(settings.scale);
  window->set_view(settings.view);
  return program::run_program(*window);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts("intro 1.0");
      return 0;
    }
    if (arg == "--dir") {
      if (++i >= argc) {
        std::fputs("intro: --dir needs a folder (see --help)\n", stderr);
        return 2;
      }
      settings.dir = argv[i];
    } else if (arg == "--scale") {
      const auto mode = i + 1 < argc ? platform::parse_scale(argv[++i]) : std::nullopt;
      if (!mode) {
        std::fputs("intro: --scale takes sharp, integer or nearest (see --help)\n", stderr);
        return 2;
      }
      settings.scale = *mode;
    } else if (arg == "--hold") {
      settings.view.hold = true;
    } else if (arg == "--reduce-flashing") {
      settings.view.reduce_flashing = true;
    } else if (arg == "--window") {
      settings.choice = Choice::window;
    } else if (arg == "--terminal") {
      settings.choice = Choice::terminal;
    } else {
      std::fprintf(stderr, "intro: unknown option %s (see --help)\n", argv[i]);
      return 2;
    }
  }

  std::string error;
  const std::string start_dir = app::enter_dir(settings.dir, error);
  if (start_dir.empty()) {
    std::fprintf(stderr, "intro: cannot play from %s\n", error.c_str());
    return program::kExitFailure;
  }
  app::warn_if_no_title_file("intro");

  try {
    const int status = play(settings, start_dir);
    // The message of a failure has no line end; on a terminal the prompt
    // then starts on a line of its own.
    if (status == program::kExitFailure && ::isatty(STDOUT_FILENO)) std::fputs("\n", stdout);
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "intro: %s\n", e.what());
    return program::kExitFailure;
  }
}
