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
    "usage: intro [--window | --terminal] [--speaker] [--volume N]\n"
    "Plays the title intro; reads Titel.dat from the current directory.\n"
    "  --window     play in a window (fails without a graphical display)\n"
    "  --terminal   play in this terminal (24-bit colour, half blocks)\n"
    "  --speaker    voice the sound as the small PC loudspeaker (weak bass,\n"
    "               a resonance, dull treble) instead of the clean square\n"
    "  --volume N   the sound's volume, 0 (silent) to 100 (the default)\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "Keys: M mutes and unmutes the sound.  In the window: F11 or Alt+Enter\n"
    "fullscreen, F12 screenshot (titel-shot-NNN.png).\n";

enum class Choice { automatic, window, terminal };

bool have_display() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// A whole number from 0 to 100, nothing else.
bool parse_volume(std::string_view text, int& volume) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != text.npos)
    return false;
  volume = 0;
  for (char c : text)
    volume = volume * 10 + (c - '0');
  return volume <= 100;
}

int play_in_terminal(const sound::OutputSettings& output) {
  std::string error;
  auto host = platform::TerminalHost::create(error, output);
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
  sound::OutputSettings output;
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
    if (arg == "--window") {
      choice = Choice::window;
    } else if (arg == "--terminal") {
      choice = Choice::terminal;
    } else if (arg == "--speaker") {
      output.voicing = sound::Voicing::speaker;
    } else if (arg == "--volume") {
      if (i + 1 >= argc || !parse_volume(argv[i + 1], output.volume)) {
        std::fprintf(stderr, "intro: --volume takes a whole number from 0 to 100 (see --help)\n");
        return 2;
      }
      ++i;
    } else {
      std::fprintf(stderr, "intro: unknown option %s (see --help)\n", argv[i]);
      return 2;
    }
  }

  try {
    if (choice == Choice::terminal || (choice == Choice::automatic && !have_display())) {
      return play_in_terminal(output);
    }
    std::string error;
    auto window = platform::SdlHost::create(error, output);
    if (!window) {
      if (choice == Choice::window) {
        std::fprintf(stderr, "intro: no window: %s\n", error.c_str());
        return program::kExitFailure;
      }
      return play_in_terminal(output);
    }
    return program::run_program(*window);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "intro: %s\n", e.what());
    return program::kExitFailure;
  }
}
