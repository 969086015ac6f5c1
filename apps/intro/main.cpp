// intro: plays the title intro in a window, or in the terminal where no
// graphical display is available.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sdl/sdl_host.h"
#include "platform/terminal/terminal_host.h"
#include "services/program/program.h"

namespace {

constexpr char kUsage[] =
    "usage: intro [--window | --terminal] [terminal options]\n"
    "Plays the title intro; reads Titel.dat from the current directory.\n"
    "  --window     play in a window (fails without a graphical display)\n"
    "  --terminal   play in this terminal\n"
    "  --graphics kitty|sixel|iterm|symbols   terminal: images or character cells\n"
    "  --colors full|256|16                   terminal: colours of the cells\n"
    "  --size COLSxROWS                       terminal: the picture's area in cells\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "Window keys: F11 or Alt+Enter fullscreen, F12 screenshot (titel-shot-NNN.png).\n";

enum class Choice { automatic, window, terminal };

bool have_display() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

int play_in_terminal(const platform::term::Options& options) {
  std::string error;
  auto host = platform::TerminalHost::create(options, error);
  if (!host) {
    std::fprintf(stderr, "intro: cannot play in the terminal: %s\n", error.c_str());
    return program::kExitFailure;
  }
  const int status = program::run_program(*host);
  // Interrupted: the terminal is back; exit as the signal asks.
  if (const int signal = host->interrupted_by()) return 128 + signal;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Choice choice = Choice::automatic;
  platform::term::Options terminal;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // The terminal options take a value: "--size 80x24" or "--size=80x24".
    std::string_view value;
    const std::size_t equals = arg.find('=');
    if (arg.starts_with("--") && equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    } else if ((arg == "--graphics" || arg == "--colors" || arg == "--size") && i + 1 < argc) {
      value = argv[++i];
    }
    platform::term::Graphics graphics;
    platform::term::Colours colours;
    int columns = 0, rows = 0;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts("intro 1.0");
      return 0;
    }
    if (arg == "--window") {
      choice = Choice::window;
    } else if (arg == "--terminal") {
      choice = Choice::terminal;
    } else if (arg == "--graphics" && platform::term::parse_graphics(value, graphics)) {
      terminal.graphics = graphics;
    } else if (arg == "--colors" && platform::term::parse_colours(value, colours)) {
      terminal.colours = colours;
    } else if (arg == "--size" && platform::term::parse_size(value, columns, rows)) {
      terminal.columns = columns;
      terminal.rows = rows;
    } else {
      std::fprintf(stderr, "intro: unknown option or value %s (see --help)\n", argv[i]);
      return 2;
    }
  }

  try {
    if (choice == Choice::terminal || (choice == Choice::automatic && !have_display())) {
      return play_in_terminal(terminal);
    }
    std::string error;
    auto window = platform::SdlHost::create(error);
    if (!window) {
      if (choice == Choice::window) {
        std::fprintf(stderr, "intro: no window: %s\n", error.c_str());
        return program::kExitFailure;
      }
      return play_in_terminal(terminal);
    }
    return program::run_program(*window);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "intro: %s\n", e.what());
    return program::kExitFailure;
  }
}
