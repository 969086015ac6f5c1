// intro: plays the title intro in a window, or in the terminal where no
// graphical display is available.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apps/common/messages.h"
#include "apps/common/options.h"
#include "apps/common/settings.h"
#include "apps/common/start.h"
#include "apps/intro/options.h"
#include "intro/program.h"
#include "platform/sdl/sdl_host.h"
#include "platform/terminal/terminal_host.h"

namespace {

constexpr char kUsageHead[] =
    "usage: intro [--window | --terminal] [--dir DIR] [options]\n"
    "Plays the title intro; reads Titel.dat from the current directory.\n";
constexpr char kUsageTail[] =
    "Keys: Esc quits; Space or Pause pauses and resumes; M mutes and unmutes the\n"
    "sound; 9 or - and 0 or + turn the volume down and up (each shown on the\n"
    "picture for a moment).  In the window F11 or Alt+Enter toggles fullscreen,\n"
    "F12 saves the screen (320x200) as titel-shot-NNN.png where intro started,\n"
    "Shift+F12 the picture as shown (at the window's size, with the look) as\n"
    "titel-view-NNN.png.\n"
    "Settings (volume, mute, look, scale, reduce-flashing) are kept in\n"
    "$XDG_CONFIG_HOME/titel-intro/settings (else ~/.config/titel-intro/settings);\n"
    "options on the command line win.\n";

enum class Choice { automatic, window, terminal };

struct Options {
  Choice choice = Choice::automatic;
  std::string dir;  // empty: the current folder
  platform::term::Options terminal;
  sound::OutputSettings output;
  platform::Scale scale = platform::Scale::automatic;
  platform::Look look = platform::Look::sharp;
  bool fullscreen = false;
  platform::ViewOptions view;
  bool debug_sync = false;
  bool sound = false;  // --sound: also over SSH
};

// Reads one option and its value into `o`: "" or why not.
std::string apply(const app::Option& option, std::string_view value, Options& o) {
  using namespace intro_app;
  platform::term::Graphics graphics;
  platform::term::Colours colours;
  int columns = 0, rows = 0;
  switch (option.id) {
    case kWindow:
      o.choice = Choice::window;
      break;
    case kTerminal:
      o.choice = Choice::terminal;
      break;
    case kSpeaker:
      o.output.voicing = sound::Voicing::speaker;
      break;
    case kVolume:
      if (!app::parse_volume(value, o.output.volume)) return app::refused(option, value);
      break;
    case kSound:
      o.sound = true;
      break;
    case kHold:
      o.view.hold = true;
      break;
    case kDebugSync:
      o.debug_sync = true;
      break;
    case kReduceFlashing: {
      const auto on = value.empty() ? std::optional<bool>(true) : app::parse_switch(value);
      if (!on) return app::refused(option, value);
      o.view.reduce_flashing = *on;
      break;
    }
    case kMute: {
      const auto on = value.empty() ? std::optional<bool>(true) : app::parse_switch(value);
      if (!on) return app::refused(option, value);
      o.output.muted = *on;
      break;
    }
    case kScale:
      if (!platform::parse_scale(value)) return app::refused(option, value);
      o.scale = *platform::parse_scale(value);
      break;
    case kLook:
      if (!platform::parse_look(value)) return app::refused(option, value);
      o.look = *platform::parse_look(value);
      break;
    case kFullscreen:
      o.fullscreen = true;
      break;
    case kDir:
      if (value.empty()) return app::refused(option, value);
      o.dir = value;
      break;
    case kGraphics:
      if (!platform::term::parse_graphics(value, graphics)) return app::refused(option, value);
      o.terminal.graphics = graphics;
      break;
    case kColors:
      if (!platform::term::parse_colours(value, colours)) return app::refused(option, value);
      o.terminal.colours = colours;
      break;
    case kSize:
      if (!platform::term::parse_size(value, columns, rows)) return app::refused(option, value);
      o.terminal.columns = columns;
      o.terminal.rows = rows;
      break;
    case kHelp:
      std::fputs(kUsageHead, stdout);
      std::fputs(app::help_text(kOptions, 22).c_str(), stdout);
      std::fputs(kUsageTail, stdout);
      std::exit(0);
    case kVersion:
      std::puts("titel-intro " INTRO_VERSION);
      std::exit(0);
    default:
      return app::refused(option, value);
  }
  return "";
}

// The options a settings file may hold, under their names without "--".
constexpr std::string_view kRemembered[] = {"volume", "mute", "look", "scale", "reduce-flashing"};

const app::Option* remembered_option(std::string_view name) {
  if (std::find(std::begin(kRemembered), std::end(kRemembered), name) == std::end(kRemembered))
    return nullptr;
  for (const app::Option& option : intro_app::kOptions)
    if (option.name.substr(2) == name) return &option;
  return nullptr;
}

// A setting is good when its option takes the value.
std::string check_setting(std::string_view name, std::string_view value) {
  const app::Option* option = remembered_option(name);
  if (option == nullptr) return "no setting is called \"" + std::string(name) + "\"";
  if (value.empty()) return std::string(name) + " needs a value";
  Options scratch;
  std::string why = apply(*option, value, scratch);
  if (!why.empty() && name == "volume")
    return "volume takes a whole number from 0 to 100, not \"" + std::string(value) + "\"";
  // "--volume takes ..." says it of the option; here it is the setting.
  if (why.starts_with("--")) why.erase(0, 2);
  if (const auto see = why.find(" (see --help)"); see != std::string::npos) why.erase(see);
  return why;
}

// The settings file's values as the options' defaults; says in one line
// why a file is ignored, and then returns false.
bool load_settings(app::SettingsFile& settings, Options& o) {
  const std::string path = app::SettingsFile::default_path("titel-intro");
  if (path.empty()) return true;
  if (const std::string why = settings.load(path); !why.empty()) {
    app::say("settings file " + path + " ignored: " + why);
    return false;
  }
  for (std::string_view name : kRemembered) {
    if (const auto value = settings.get(name)) apply(*remembered_option(name), *value, o);
  }
  return true;
}

// Over SSH the audio device is the far machine's, where nobody listens.
bool over_ssh() {
  const char* connection = std::getenv("SSH_CONNECTION");
  const char* tty = std::getenv("SSH_TTY");
  return (connection && *connection) || (tty && *tty);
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
    app::say("cannot play in the terminal: " + error);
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
      app::say("no window: " + error);
      return program::kExitFailure;
    }
    return play_in_terminal(o);
  }
  window->set_screenshot_dir(start_dir);
  // A file name may hold control characters: shown escaped, never sent to the terminal.
  window->set_messages([](const std::string& text) { app::say(text); });
  window->set_scale(o.scale);
  window->set_look(o.look);
  window->set_fullscreen(o.fullscreen);
  window->set_view(o.view);
  window->set_debug_sync(o.debug_sync);
  const int status = run_on(*window);
  // Ended by a signal: exit as the signal asks (a closed window and Esc are 0).
  if (const int signal = window->interrupted_by()) return 128 + signal;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  app::set_program_name(argc > 0 ? argv[0] : nullptr);
  // A file size limit (ulimit -f) makes a write (F12, the settings) fail and
  // be reported as on a full disk, instead of ending the player.
  std::signal(SIGXFSZ, SIG_IGN);
  Options options;
  app::SettingsFile settings(check_setting);
  // --help and --version say nothing of the settings.
  bool asks_only = false;
  for (int i = 1; i < argc; ++i)
    asks_only = asks_only || std::string_view(argv[i]) == "--help" ||
                std::string_view(argv[i]) == "--version";
  // A setting that cannot be written is said once (a broken file already was).
  bool said = !asks_only && !load_settings(settings, options);
  options.view.remember = [&](std::string_view name, std::string value) {
    const std::string why = settings.set({{std::string(name), std::move(value)}});
    if (!why.empty() && !said) app::say("settings not kept: " + why);
    said = said || !why.empty();
  };
  const std::string problem = app::parse_options(
      intro_app::kOptions, argc, argv, [&](const app::Option& option, std::string_view value) {
        return apply(option, value, options);
      });
  if (!problem.empty()) {
    app::say(problem);
    return 2;
  }

  std::string error;
  const std::string start_dir = app::enter_dir(options.dir, error);
  if (start_dir.empty()) {
    app::say("cannot play from " + error);
    return program::kExitFailure;
  }
  if (options.dir.empty() && !app::has_title_file()) {
    // Installed, with no picture of one's own here: the default one.
    const std::string pictures = app::beside_program(INTRO_PICTURE_FROM_PLAYER);
    if (!pictures.empty() && app::has_title_file(pictures) && ::chdir(pictures.c_str()) == 0) {
      app::say("no Titel.dat here, so the default picture plays (" + pictures +
               "/Titel.dat); for your own, put a Titel.dat made by titel-convert here, or "
               "give --dir DIR");
    }
  }
  app::warn_if_no_title_file(app::program_name().c_str());
  if (over_ssh() && !options.sound) {
    options.output.muted = true;
    app::say(
        "over SSH the sound would play where the intro runs, not where you are: muted "
        "(--sound plays it, M unmutes)");
  }

  try {
    return play(options, start_dir);
  } catch (const std::exception& e) {
    app::say(e.what());
    return program::kExitFailure;
  }
}
