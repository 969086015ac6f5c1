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
#include "intro/program.h"
#include "platform/sdl/sdl_host.h"
#include "platform/terminal/terminal_host.h"

namespace {

constexpr char kUsage[] =
    "usage: intro [--window | --terminal] [--dir DIR] [options]\n"
    "Plays the title intro; reads Titel.dat from the current directory.\n"
    "  --window     play in a window (fails without a graphical display)\n"
    "  --terminal   play in this terminal\n"
    "  --dir DIR    play from DIR (reads DIR/Titel.dat)\n"
    "  --hold       keep the last picture until a key or a close\n"
    "  --reduce-flashing   flash no more than 3 times a second (same sound)\n"
    "  --scale sharp|integer|nearest          window: how the picture is scaled\n"
    "  --graphics kitty|sixel|iterm|symbols|quadrants|sextants\n"
    "               terminal: images or character cells (symbols: half blocks,\n"
    "               quadrants: 2x2 pixels a cell, sextants: 2x3)\n"
    "  --colors full|256|16                   terminal: colours of the cells\n"
    "  --size COLSxROWS                       terminal: the picture's area in cells\n"
    "  --speaker    voice the sound as the small PC loudspeaker (weak bass,\n"
    "               a resonance, dull treble) instead of the clean square\n"
    "  --volume N   the sound's volume, 0 (silent) to 100 (the default)\n"
    "  --debug-sync at the end, say on standard error how closely the pictures\n"
    "               followed the sound\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "Keys: Esc quits; Space or Pause pauses and resumes; M mutes and unmutes the\n"
    "sound.  In the window F11 or Alt+Enter toggles fullscreen, F12 saves\n"
    "titel-shot-NNN.png where intro started.\n";

enum class Choice { automatic, window, terminal };

struct Options {
  Choice choice = Choice::automatic;
  std::string dir;  // empty: the current folder
  platform::term::Options terminal;
  sound::OutputSettings output;
  platform::Scale scale = platform::Scale::automatic;
  platform::ViewOptions view;
  bool debug_sync = false;
};

// A whole number from 0 to 100, nothing else.
bool parse_volume(std::string_view text, int& volume) {
  if (text.empty() || text.size() > 3 ||
      text.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  volume = 0;
  for (char c : text)
    volume = volume * 10 + (c - '0');
  return volume <= 100;
}

// The options that take a value ("--size 80x24" or "--size=80x24").
bool takes_value(std::string_view option) {
  return option == "--dir" || option == "--graphics" || option == "--colors" ||
         option == "--size" || option == "--scale" || option == "--volume";
}

// Reads one option and its value into `o`; false when either is unknown.
bool apply(std::string_view option, std::string_view value, Options& o) {
  platform::term::Graphics graphics;
  platform::term::Colours colours;
  int columns = 0, rows = 0;
  if (option == "--window") {
    o.choice = Choice::window;
  } else if (option == "--terminal") {
    o.choice = Choice::terminal;
  } else if (option == "--speaker") {
    o.output.voicing = sound::Voicing::speaker;
  } else if (option == "--volume" && parse_volume(value, o.output.volume)) {
    // read by parse_volume
  } else if (option == "--hold" && value.empty()) {
    o.view.hold = true;
  } else if (option == "--debug-sync" && value.empty()) {
    o.debug_sync = true;
  } else if (option == "--reduce-flashing" && value.empty()) {
    o.view.reduce_flashing = true;
  } else if (option == "--scale" && platform::parse_scale(value)) {
    o.scale = *platform::parse_scale(value);
  } else if (option == "--dir" && !value.empty()) {
    o.dir = value;
  } else if (option == "--graphics" && platform::term::parse_graphics(value, graphics)) {
    o.terminal.graphics = graphics;
  } else if (option == "--colors" && platform::term::parse_colours(value, colours)) {
    o.terminal.colours = colours;
  } else if (option == "--size" && platform::term::parse_size(value, columns, rows)) {
    o.terminal.columns = columns;
    o.terminal.rows = rows;
  } else {
    return false;
  }
  return true;
}

bool have_display() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// Runs the intro on `host`.  The message of a reported failure has no line
// end; on a terminal the prompt then starts on a line of its own, as it did
// on the original machine.
int run_on(core::Host& host) {
  const int status = intro::run(host);
  if (status == program::kExitFailure && ::isatty(STDOUT_FILENO)) std::fputs("\n", stdout);
  return status;
}

int play_in_terminal(const Options& o) {
  std::string error;
  auto host = platform::TerminalHost::create(o.terminal, o.output, error);
  if (!host) {
    std::fprintf(stderr, "intro: cannot play in the terminal: %s\n", error.c_str());
    return program::kExitFailure;
  }
  host->set_view(o.view);
  host->set_debug_sync(o.debug_sync);
  const int status = run_on(*host);
  // Interrupted: the terminal is back; exit as the signal asks.
  if (const int signal = host->interrupted_by()) return 128 + signal;
  return status;
}

// Plays where the options say; screenshots go to `start_dir`.  Returns the
// status of run_program, or kExitFailure when no host comes up.
int play(const Options& o, const std::string& start_dir) {
  if (o.choice == Choice::terminal || (o.choice == Choice::automatic && !have_display())) {
    return play_in_terminal(o);
  }
  std::string error;
  auto window = platform::SdlHost::create(error, o.output);
  if (!window) {
    if (o.choice == Choice::window) {
      std::fprintf(stderr, "intro: no window: %s\n", error.c_str());
      return program::kExitFailure;
    }
    return play_in_terminal(o);
  }
  window->set_screenshot_dir(start_dir);
  window->set_scale(o.scale);
  window->set_view(o.view);
  window->set_debug_sync(o.debug_sync);
  return run_on(*window);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts("titel-intro " INTRO_VERSION);
      return 0;
    }
    std::string_view value;
    const std::size_t equals = arg.find('=');
    if (arg.starts_with("--") && equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    } else if (takes_value(arg)) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "intro: %s needs a value (see --help)\n", argv[i]);
        return 2;
      }
      value = argv[++i];
    }
    if (!apply(arg, value, options)) {
      std::fprintf(stderr, "intro: unknown option or value %s (see --help)\n", argv[i]);
      return 2;
    }
  }

  std::string error;
  const std::string start_dir = app::enter_dir(options.dir, error);
  if (start_dir.empty()) {
    std::fprintf(stderr, "intro: cannot play from %s\n", error.c_str());
    return program::kExitFailure;
  }
  app::warn_if_no_title_file("intro");

  try {
    return play(options, start_dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "intro: %s\n", e.what());
    return program::kExitFailure;
  }
}
