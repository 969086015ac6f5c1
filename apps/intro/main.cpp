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
    "usage: intro [--window | --terminal] [--dir DIR] [--scale MODE]\n"
    "Plays the title intro; reads Titel.dat from the current directory.\n"
    "  --window     play in a window (fails without a graphical display)\n"
    "  --terminal   play in this terminal (24-bit colour, half blocks)\n"
    "  --dir DIR    play from DIR (reads DIR/Titel.dat)\n"
    "  --scale MODE sharp (the default), integer or nearest: how the window\n"
    "               scales the picture (a whole-multiple window: integer)\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "Window keys: F11 or Alt+Enter fullscreen, F12 screenshot (titel-shot-NNN.png).\n";

enum class Choice { automatic, window, terminal };

bool have_display() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

int play_in_terminal() {
  std::string error;
  auto host = platform::TerminalHost::create(error);
  if (!host) {
    std::fprintf(stderr, "intro: cannot play in the terminal: %s\n", error.c_str());
    return program::kExitFailure;
  }
  const int status = program::run_program(*host);
  // Interrupted: the terminal is back; exit as the signal asks.
  if (const int signal = host->interrupted_by()) return 128 + signal;
  return status;
}

// Plays where `choice` says; screenshots go to `start_dir`.  Returns the
// status of run_program, or kExitFailure when no host comes up.
int play(Choice choice, const std::string& start_dir, platform::Scale scale) {
  if (choice == Choice::terminal || (choice == Choice::automatic && !have_display())) {
    return play_in_terminal();
  }
  std::string error;
  auto window = platform::SdlHost::create(error);
  if (!window) {
    if (choice == Choice::window) {
      std::fprintf(stderr, "intro: no window: %s\n", error.c_str());
      return program::kExitFailure;
    }
    return play_in_terminal();
  }
  window->set_screenshot_dir(start_dir);
  window->set_scale(scale);
  return program::run_program(*window);
}

}  // namespace

int main(int argc, char** argv) {
  Choice choice = Choice::automatic;
  std::string dir;
  platform::Scale scale = platform::Scale::automatic;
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
      dir = argv[i];
    } else if (arg == "--scale") {
      const auto mode = i + 1 < argc ? platform::parse_scale(argv[++i]) : std::nullopt;
      if (!mode) {
        std::fputs("intro: --scale takes sharp, integer or nearest (see --help)\n", stderr);
        return 2;
      }
      scale = *mode;
    } else if (arg == "--window") {
      choice = Choice::window;
    } else if (arg == "--terminal") {
      choice = Choice::terminal;
    } else {
      std::fprintf(stderr, "intro: unknown option %s (see --help)\n", argv[i]);
      return 2;
    }
  }

  std::string error;
  const std::string start_dir = app::enter_dir(dir, error);
  if (start_dir.empty()) {
    std::fprintf(stderr, "intro: cannot play from %s\n", error.c_str());
    return program::kExitFailure;
  }
  app::warn_if_no_title_file("intro");

  try {
    const int status = play(choice, start_dir, scale);
    // The message of a failure has no line end; on a terminal the prompt
    // then starts on a line of its own, as it did on the original machine.
    if (status == program::kExitFailure && ::isatty(STDOUT_FILENO)) std::fputs("\n", stdout);
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "intro: %s\n", e.what());
    return program::kExitFailure;
  }
}
