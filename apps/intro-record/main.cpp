// intro-record: runs the intro on the virtual clock, as fast as the machine
// allows, and writes what was shown and played.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "apps/common/options.h"
#include "apps/common/start.h"
#include "apps/intro-record/options.h"
#include "apps/intro-record/recorder.h"
#include "intro/program.h"
#include "io/atomic_file.h"
#include "io/screen_png.h"
#include "io/video_writer.h"
#include "io/wav.h"
#include "platform/flash_limiter.h"
#include "platform/virtual/virtual_host.h"
#include "services/screen/screen.h"
#include "services/sound/sound.h"
#include "services/sound/synth.h"
#include "services/sound/voice.h"
#include "services/text/cp437.h"
#include "services/text/keyboard.h"

namespace {

constexpr const char* kUsageHead = R"(Usage: intro-record [OPTION]...
Runs the intro on a virtual clock, as fast as the machine allows, and writes
what it showed and played.  The intro reads Titel.dat from the current
directory, exactly as `intro` does.

)";

constexpr const char* kUsageTail = R"(
The exit status is that of `intro`: 0 after a normal end, 1 after a reported
failure (its message is written on standard output).
)";

struct Options {
  std::string scenes, sound_log, wav, video, frames, keys, dir;
  std::bitset<32> given;  // the options given, by their ids
  bool quiet = false;
  sound::OutputSettings output;
  bool lossless = false;
  bool reduce_flashing = false;
  std::vector<double> at;  // --at moments, seconds
};

// Reads one option and its value into `o`: "" or why not.
std::string apply(const app::Option& option, std::string_view value, Options& o) {
  using namespace record_app;
  o.given.set(static_cast<std::size_t>(option.id));
  switch (option.id) {
    case kDir:
      o.dir = value;
      break;
    case kScenes:
      o.scenes = value;
      break;
    case kSoundLog:
      o.sound_log = value;
      break;
    case kWav:
      o.wav = value;
      break;
    case kVideo:
      o.video = value;
      break;
    case kFrames:
      o.frames = value;
      break;
    case kKeys:
      o.keys = value;
      break;
    case kSpeaker:
      o.output.voicing = sound::Voicing::speaker;
      break;
    case kVolume:
      if (!app::parse_volume(value, o.output.volume))
        return "--volume takes a whole number from 0 to 100, not " + std::string(value);
      break;
    case kReduceFlashing:
      o.reduce_flashing = true;
      break;
    case kLossless:
      o.lossless = true;
      break;
    case kAt: {
      const std::string text(value);
      char* end = nullptr;
      const double t = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !(t >= 0 && t < 3600))
        return "--at needs a number of seconds, not \"" + text + "\"";
      o.at.push_back(t);
      break;
    }
    case kQuiet:
      o.quiet = true;
      break;
    case kHelp:
      std::fputs(kUsageHead, stdout);
      std::fputs(app::help_text(kOptions, 20).c_str(), stdout);
      std::fputs(kUsageTail, stdout);
      std::exit(0);
    case kVersion:
      std::puts("titel-intro-record " INTRO_VERSION);
      std::exit(0);
    default:
      return app::refused(option, value);
  }
  return "";
}

bool parse(int argc, char** argv, Options& o) {
  const std::string problem = app::parse_options(
      record_app::kOptions, argc, argv,
      [&](const app::Option& option, std::string_view value) { return apply(option, value, o); });
  if (problem.empty()) return true;
  std::fprintf(stderr, "intro-record: %s\n", problem.c_str());
  return false;
}

bool make_dir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!ec && ::access(dir.c_str(), W_OK | X_OK) != 0)
    ec = std::error_code(errno, std::generic_category());
  if (ec)
    std::fprintf(stderr, "intro-record: cannot write into %s: %s\n", dir.c_str(),
                 ec.message().c_str());
  return !ec;
}

// Whether a file can be written at `path`: a name that is not a directory,
// in a directory that exists and may be written.
bool usable_file_name(const char* option, const std::string& path) {
  std::string why;
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  if (path.empty() || path.back() == '/')
    why = "needs a file name";
  else if (std::filesystem::is_directory(path))
    why = "names a directory";
  else if (::access(dir.c_str(), W_OK | X_OK) != 0)
    why = std::string("cannot write into its directory: ") + std::strerror(errno);
  if (why.empty()) return true;
  std::fprintf(stderr, "intro-record: %s \"%s\" %s\n", option, path.c_str(), why.c_str());
  return false;
}

// The length of the run, found by playing it once with nothing written, in a
// child process so that this process starts fresh.
std::optional<core::Periods> run_length() {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    platform::VirtualHost host(/*echo_console=*/false);
    intro::run(host);
    const core::Periods end = host.now();
    ssize_t ignored = ::write(fds[1], &end, sizeof end);
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  core::Periods end = 0;
  const bool got = ::read(fds[0], &end, sizeof end) == sizeof end;
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return got ? std::optional(end) : std::nullopt;
}

// "[#########...........]  45%  2.1 s left" on one line of standard error.
void show_progress(std::int64_t done, std::int64_t total, double elapsed) {
  constexpr int kWidth = 30;
  const double part = total > 0 ? std::min(1.0, static_cast<double>(done) / total) : 0;
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i)
    bar[i] = i < static_cast<int>(part * kWidth) ? '#' : '.';
  bar[kWidth] = '\0';
  if (part > 0.02)
    std::fprintf(stderr, "\r[%s] %3d%%  %4.1f s left ", bar, static_cast<int>(part * 100),
                 elapsed * (1 - part) / part);
  else
    std::fprintf(stderr, "\r[%s] %3d%%              ", bar, static_cast<int>(part * 100));
}

std::string at_name(double seconds) {
  char name[64];
  std::snprintf(name, sizeof name, "at-%06.3f.png", seconds);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output must not stop the files being written.
  std::signal(SIGPIPE, SIG_IGN);
  output::install_signal_cleanup();
  Options o;
  if (!parse(argc, argv, o)) return 2;
  using record_app::kFrames, record_app::kScenes, record_app::kSoundLog, record_app::kVideo,
      record_app::kWav;
  for (auto [id, option, name] :
       {std::tuple{kSoundLog, "--sound-log", &o.sound_log}, std::tuple{kWav, "--wav", &o.wav},
        std::tuple{kVideo, "--video", &o.video}}) {
    if (o.given[id] && !usable_file_name(option, *name)) return 2;
  }
  for (auto [id, option, name] :
       {std::tuple{kScenes, "--scenes", &o.scenes}, std::tuple{kFrames, "--frames", &o.frames}}) {
    if (o.given[id] && name->empty()) {
      std::fprintf(stderr, "intro-record: %s needs a directory name\n", option);
      return 2;
    }
  }
  std::string error;
  const std::string start_dir = app::enter_dir(o.dir, error);
  if (start_dir.empty()) {
    std::fprintf(stderr, "intro-record: cannot play from %s\n", error.c_str());
    return 2;
  }
  for (std::string* path : {&o.scenes, &o.sound_log, &o.wav, &o.video, &o.frames}) {
    if (!path->empty() && path->front() != '/') *path = start_dir + "/" + *path;
  }
  if (!o.quiet) app::warn_if_no_title_file("intro-record");
  if (!o.scenes.empty() && !make_dir(o.scenes)) return 2;
  if (!o.frames.empty() && !make_dir(o.frames)) return 2;
  video::Format format;
  if (!o.video.empty()) {
    if (std::string error = video::format_for(o.video, o.lossless, format); !error.empty()) {
      std::fprintf(stderr, "intro-record: --video %s\n", error.c_str());
      return 2;
    }
  }
  // Named from where the program started, as the other outputs are (--dir
  // has changed the current directory by now).
  const std::string at_dir = (o.scenes.empty() ? start_dir : o.scenes) + "/";

  if (o.given[record_app::kKeys]) {
    for (std::uint8_t c : text::utf8_to_cp437(o.keys))
      text::key_queue().push({c, 0});
  }
  const bool progress = !o.quiet && !o.video.empty();
  const std::optional<core::Periods> length = progress ? run_length() : std::nullopt;

  platform::VirtualHost host(/*echo_console=*/true);
  bool write_failed = false;
  auto report = [&](const std::string& error) {
    if (error.empty()) return;
    std::fprintf(stderr, "intro-record: %s\n", error.c_str());
    write_failed = true;
  };

  int scene = 0;
  host.on_step([&](std::string_view step, const screen::Screen& s) {
    if (o.scenes.empty()) return;
    char name[64];
    std::snprintf(name, sizeof name, "%02d-%.*s.png", ++scene, static_cast<int>(step.size()),
                  step.data());
    report(png_io::write_screen_png(o.scenes + "/" + name, s));
  });

  record::SoundRecorder sound;
  sound::the_voice().set_listener(&sound);

  video::VideoWriter writer;
  const bool want_frames = !o.video.empty() || !o.frames.empty();
  if (!o.video.empty()) {
    // The encoder enlarges the frames; an animated PNG keeps the screen's
    // own pixels (and is quick to write only at that size).
    const bool scale = format.container != video::Container::apng;
    const video::Frames frames{screen::kWidth,   screen::kHeight, core::kRefreshHz, 1,
                               scale ? 1280 : 0, scale ? 960 : 0};
    if (std::string error = writer.open(o.video, format, frames); !error.empty()) {
      std::fprintf(stderr, "intro-record: %s\n", error.c_str());
      return 2;
    }
  }
  const std::int64_t total_frames =
      length ? (*length * core::kRefreshHz + core::kToneClockHz - 1) / core::kToneClockHz : 0;
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> rgb(std::size_t{screen::kWidth} * screen::kHeight * 3);
  platform::FlashLimiter limiter(o.reduce_flashing);
  record::FrameSampler sampler(core::kRefreshHz, [&](std::int64_t frame,
                                                     const screen::Screen& sampled) {
    const screen::Screen& s =
        limiter.filter(sampled, frame * core::kToneClockHz / core::kRefreshHz);
    if (!o.frames.empty()) {
      char name[64];
      std::snprintf(name, sizeof name, "/frame-%05lld.png", static_cast<long long>(frame));
      report(png_io::write_screen_png(o.frames + name, s));
    }
    if (writer.is_open()) {  // not after a failed frame: its error is reported once
      screen::render_rgb(s, rgb);
      report(writer.write_frame(rgb.data()));
    }
    if (progress && frame % 7 == 0) {
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
      show_progress(frame, total_frames, elapsed.count());
    } else if (!o.quiet && !progress && frame % 35 == 0) {
      std::fprintf(stderr, "\rrecording %5.1f s", static_cast<double>(frame) / core::kRefreshHz);
    }
  });
  std::vector<bool> at_written(o.at.size(), false);
  if (want_frames || !o.at.empty()) {
    host.on_advance([&](core::Periods from, core::Periods to, const screen::Screen& s) {
      if (want_frames) sampler.advance(from, to, s);
      for (std::size_t k = 0; k < o.at.size(); ++k) {
        const auto t = static_cast<core::Periods>(std::llround(o.at[k] * core::kToneClockHz));
        if (!at_written[k] && from <= t && t < to) {
          report(png_io::write_screen_png(at_dir + at_name(o.at[k]), s));
          at_written[k] = true;
        }
      }
    });
  }

  const int status = intro::run(host);
  const core::Periods end = host.now();
  if (progress && status == 0) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    show_progress(total_frames, total_frames, elapsed.count());
  }
  if (!o.quiet && want_frames) std::fputs(progress ? "\n" : "\r", stderr);
  for (std::size_t k = 0; k < o.at.size(); ++k) {
    if (!at_written[k])
      report("--at " + std::to_string(o.at[k]) + ": the run ended after " +
             std::to_string(static_cast<double>(end) / core::kToneClockHz) + " s");
  }

  if (!o.sound_log.empty()) report(sound.write_log(o.sound_log));
  std::string wav_path = o.wav;
  std::string wav_temp;  // the sound for the video, when no --wav was asked for
  if (wav_path.empty() && !o.video.empty() && writer.is_open()) {
    wav_temp = wav_path = output::make_temp_beside(o.video, error);
    report(error);
  }
  if (!wav_path.empty()) {
    const std::vector<std::int16_t> samples =
        sound::render_run(sound.changes, end, sound::kSampleRate, o.output);
    report(wav::write_wav(wav_path, samples, sound::kSampleRate));
  }
  if (!o.video.empty() && writer.is_open()) {
    if (write_failed)
      writer.abandon();
    else
      report(writer.finish(wav_path));
  }
  output::remove_temp(wav_temp);
  if (!o.quiet) {
    std::fprintf(stderr, "%svirtual run: %.3f s (%lld ticks)%s\n", status == 0 ? "" : "\n",
                 static_cast<double>(end) / core::kToneClockHz,
                 static_cast<long long>(end / core::kTickPeriods),
                 want_frames ? (", " + std::to_string(sampler.frames()) + " frames").c_str() : "");
  }
  if (write_failed) return 2;
  return status;
}
