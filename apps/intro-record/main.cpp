// intro-record: runs the intro on the virtual clock, as fast as the machine
// allows, and writes what was shown and played.

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
#include <regex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "apps/common/messages.h"
#include "apps/common/options.h"
#include "apps/common/start.h"
#include "apps/intro-record/options.h"
#include "apps/intro-record/recorder.h"
#include "intro/program.h"
#include "io/atomic_file.h"
#include "io/gif_writer.h"
#include "io/screen_png.h"
#include "io/video_writer.h"
#include "io/wav.h"
#include "platform/live/flash_limiter.h"
#include "platform/look/crt_look.h"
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
failure (its message is written on standard output); 2 when an output cannot
be written.
)";

struct Options {
  std::string scenes, sound_log, wav, video, frames, keys, dir;
  std::bitset<32> given;  // the options given, by their ids
  bool quiet = false;
  sound::OutputSettings output;
  bool lossless = false;
  bool reduce_flashing = false;
  int video_width = 0, video_height = 0;  // --video-size (0: the format's own)
  platform::Look look = platform::Look::sharp;
  std::vector<double> at;  // --at moments, seconds
};

void say(const std::string& text) {
  app::say(text);
}

constexpr const char* kVideoSizes =
    "320x200, or 4:3 from 320x240 to 2560x1920 with the width a multiple of 8 (640x480, "
    "960x720, 1280x960, ...)";

// "WxH": 320x200, or a 4:3 size the encoders all take.
bool parse_video_size(const std::string& text, int& width, int& height) {
  std::smatch m;
  if (!std::regex_match(text, m, std::regex("([0-9]{1,5})[xX]([0-9]{1,5})"))) return false;
  const int w = std::stoi(m[1]), h = std::stoi(m[2]);
  const bool screen = w == 320 && h == 200;
  const bool four_by_three = w * 3 == h * 4 && w % 8 == 0 && w >= 320 && w <= 2560;
  if (!screen && !four_by_three) return false;
  width = w;
  height = h;
  return true;
}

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
    case kVideoSize:
      if (!parse_video_size(std::string(value), o.video_width, o.video_height))
        return "--video-size takes " + std::string(kVideoSizes) + ", not " + std::string(value);
      break;
    case kReduceFlashing:
      o.reduce_flashing = true;
      break;
    case kLook:
      if (!platform::parse_look(value)) return app::refused(option, value);
      o.look = *platform::parse_look(value);
      break;
    case kLossless:
      o.lossless = true;
      break;
    case kAt: {
      const std::string text(value);
      char* end = nullptr;
      const double t = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !(t >= 0 && t < 3600))
        return "--at takes a number of seconds from 0 to 3600, not \"" + text + "\"";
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
  say(problem);
  return false;
}

bool make_dir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!ec && ::access(dir.c_str(), W_OK | X_OK) != 0)
    ec = std::error_code(errno, std::generic_category());
  if (ec) say("cannot write into " + dir + ": " + ec.message());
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
  say(std::string(option) + " \"" + path + "\" " + why);
  return false;
}

std::string at_name(double seconds) {
  char name[64];
  std::snprintf(name, sizeof name, "at-%06.3f.png", seconds);
  return name;
}

// One file an option writes.
struct Output {
  std::string option, path;
};

// The file `path` names: its directory with every link resolved, and the
// device and inode when it exists (so that hard links are one file too).
struct FileIdentity {
  std::string canonical;
  dev_t dev = 0;
  ino_t ino = 0;
  bool exists = false;
  bool operator==(const FileIdentity& o) const {
    return canonical == o.canonical || (exists && o.exists && dev == o.dev && ino == o.ino);
  }
};

FileIdentity identity(const std::string& path) {
  FileIdentity id;
  std::error_code ec;
  id.canonical = std::filesystem::weakly_canonical(path, ec).string();
  if (ec) id.canonical = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
  }
  return id;
}

// Whether the file `name` is one that --scenes (`scenes`) or --frames would
// write into its folder.
bool scene_file(const std::string& name) {
  return std::regex_match(name, std::regex("[0-9]{2}-[a-z_]+\\.png"));
}
bool frame_file(const std::string& name) {
  return std::regex_match(name, std::regex("frame-[0-9]{5}\\.png"));
}

// Refuses two outputs that name one file: the one written last would be all
// that is left of both.
bool outputs_distinct(const Options& o, const std::string& at_dir) {
  std::vector<Output> files;
  if (o.given[record_app::kSoundLog]) files.push_back({"--sound-log", o.sound_log});
  if (o.given[record_app::kWav]) files.push_back({"--wav", o.wav});
  if (o.given[record_app::kVideo]) files.push_back({"--video", o.video});
  std::vector<double> at = o.at;
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  for (double t : at)
    files.push_back({"--at", at_dir + at_name(t)});
  std::vector<FileIdentity> ids;
  for (const Output& f : files)
    ids.push_back(identity(f.path));
  for (std::size_t a = 0; a < files.size(); ++a) {
    for (std::size_t b = a + 1; b < files.size(); ++b) {
      if (ids[a] == ids[b]) {
        say(files[a].option + " and " + files[b].option + " name one file, " + files[b].path +
            ": give each output a name of its own");
        return false;
      }
    }
    const std::filesystem::path p = ids[a].canonical;
    const std::string name = p.filename().string(), parent = p.parent_path().string();
    for (const auto& [option, dir, owns] :
         {std::tuple{"--scenes", &o.scenes, &scene_file}, {"--frames", &o.frames, &frame_file}}) {
      if (!dir->empty() && owns(name) && identity(*dir).canonical == parent) {
        say(files[a].option + " " + files[a].path + " is a file that " + option +
            " writes: give it another name");
        return false;
      }
    }
  }
  return true;
}

// The length of the run and, when asked for, its sound, found by playing it
// once with nothing written, in a child process so that this process starts
// fresh.
struct Prerun {
  core::Periods end = 0;
  std::vector<std::int16_t> samples;
};

bool read_all(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::optional<Prerun> prerun(bool with_sound, const sound::OutputSettings& output) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    ::close(fds[0]);
    platform::VirtualHost host(/*echo_console=*/false);
    record::SoundRecorder sound;
    sound::the_voice().set_listener(&sound);
    intro::run(host);
    Prerun result;
    result.end = host.now();
    if (with_sound)
      result.samples = sound::render_run(sound.changes, result.end, sound::kSampleRate, output);
    const std::uint64_t count = result.samples.size();
    write_all(fds[1], &result.end, sizeof result.end);
    write_all(fds[1], &count, sizeof count);
    write_all(fds[1], result.samples.data(), count * sizeof(std::int16_t));
    ::_exit(0);
  }
  ::close(fds[1]);
  Prerun result;
  std::uint64_t count = 0;
  bool got = read_all(fds[0], &result.end, sizeof result.end) &&
             read_all(fds[0], &count, sizeof count) && count < (1u << 30);
  if (got) {
    result.samples.resize(count);
    got = read_all(fds[0], result.samples.data(), count * sizeof(std::int16_t));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return got ? std::optional(std::move(result)) : std::nullopt;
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

// The video of --video, fed one screen a frame: through ffmpeg, or as a
// GIF of our own.
class VideoOut {
 public:
  VideoOut() = default;
  VideoOut(const VideoOut&) = delete;
  VideoOut& operator=(const VideoOut&) = delete;
  ~VideoOut() { abandon(); }

  // Starts the encoder; `sound` is the run's sound for a container that
  // holds it (written to a temporary WAV file beside the video).
  std::string open(const Options& o, const video::Format& format,
                   const std::vector<std::int16_t>* sound) {
    // The screen's own pixels for the formats of pictures, else 1280x960;
    // the CRT look is drawn here, at the video's size (1280x960 unless
    // --video-size says otherwise, an animated PNG too).
    crt_ = o.look == platform::Look::crt;
    const bool pictures = !video::has_sound(format.container) && !crt_;
    const int width = o.video_width > 0 ? o.video_width : pictures ? screen::kWidth : 1280;
    const int height = o.video_height > 0 ? o.video_height : pictures ? screen::kHeight : 960;
    width_ = width;
    height_ = height;
    if (format.container == video::Container::gif) {
      if (crt_)
        return "--look crt needs more than a GIF's 16 colours: write .mp4, .mkv, .webm or .apng";
      gif_open_ = true;
      return gif_.open(o.video, screen::kWidth, screen::kHeight, width, height);
    }
    if (sound != nullptr && video::has_sound(format.container)) {
      std::string error;
      wav_temp_ = output::make_temp_beside(o.video, error);
      if (wav_temp_.empty()) return error;
      if (error = wav::write_wav(wav_temp_, *sound, sound::kSampleRate); !error.empty())
        return error;
    }
    // 320x200 is sent as it is and the encoder enlarges it,
    // nearest-neighbour; the CRT look is sent at the video's size.
    const video::Frames frames =
        crt_ ? video::Frames{width, height, core::kRefreshHz, 1, 0, 0}
             : video::Frames{screen::kWidth, screen::kHeight, core::kRefreshHz, 1, width, height};
    return writer_.open(o.video, format, frames, wav_temp_);
  }
  bool is_open() const { return writer_.is_open() || gif_.is_open(); }

  // The frame path: a look (a filter of the picture) belongs here, between
  // the screen and the encoder.  Frame `frame` is shown from frame / 70 s.
  std::string write(std::int64_t frame, const screen::Screen& s) {
    if (gif_open_) {
      const std::array<screen::Rgb, 16> rgb = screen::palette_rgb(s.palette);
      gif::Colours colours;
      for (std::size_t k = 0; k < rgb.size(); ++k)
        colours[k] = {rgb[k].r, rgb[k].g, rgb[k].b};
      return gif_.add(s.pixels.data(), colours, static_cast<double>(frame) / core::kRefreshHz);
    }
    const std::vector<std::uint32_t>* picture = &rgba_;
    if (crt_) {
      picture = &look_.render(s, width_, height_);
    } else {
      screen::render_rgba(s, rgba_);
    }
    const std::vector<std::uint32_t>& rgba = *picture;
    rgb_.resize(rgba.size() * 3);
    for (std::size_t k = 0; k < rgba.size(); ++k) {
      const screen::Rgb c = screen::word_rgb(rgba[k]);
      rgb_[3 * k] = c.r;
      rgb_[3 * k + 1] = c.g;
      rgb_[3 * k + 2] = c.b;
    }
    return writer_.write_frame(rgb_.data());
  }

  // Ends the video with the run at `end_seconds`.
  std::string finish(double end_seconds) {
    std::string error = gif_open_ ? gif_.finish(end_seconds) : writer_.finish();
    output::remove_temp(wav_temp_);
    wav_temp_.clear();
    return error;
  }
  void abandon() {
    writer_.abandon();
    gif_.abandon();
    output::remove_temp(wav_temp_);
    wav_temp_.clear();
  }

 private:
  video::VideoWriter writer_;
  gif::GifWriter gif_;
  bool gif_open_ = false;
  std::string wav_temp_;
  std::vector<std::uint32_t> rgba_ = std::vector<std::uint32_t>(screen::kWidth * screen::kHeight);
  std::vector<std::uint8_t> rgb_ = std::vector<std::uint8_t>(rgba_.size() * 3);
  bool crt_ = false;  // --look crt
  int width_ = 0, height_ = 0;
  platform::CrtLook look_;
};

// The checks made before anything runs: option values, output names, the
// folders to write into.  The paths of `o` become absolute, named from the
// folder the program started in.  false after the refusal was said.
bool prepare(Options& o, video::Format& format, std::string& at_dir) {
  using record_app::kFrames, record_app::kScenes, record_app::kSoundLog, record_app::kVideo,
      record_app::kWav;
  for (auto [id, option, name] :
       {std::tuple{kSoundLog, "--sound-log", &o.sound_log}, std::tuple{kWav, "--wav", &o.wav},
        std::tuple{kVideo, "--video", &o.video}}) {
    if (o.given[id] && !usable_file_name(option, *name)) return false;
  }
  for (auto [id, option, name] :
       {std::tuple{kScenes, "--scenes", &o.scenes}, std::tuple{kFrames, "--frames", &o.frames}}) {
    if (o.given[id] && name->empty()) {
      say(std::string(option) + " needs a directory name");
      return false;
    }
  }
  if (o.given[kVideo]) {
    if (std::string error = video::format_for(o.video, o.lossless, format); !error.empty()) {
      say("--video " + error);
      return false;
    }
  }
  std::string error;
  const std::string start_dir = app::enter_dir(o.dir, error);
  if (start_dir.empty()) {
    say("cannot play from " + error);
    return false;
  }
  for (std::string* path : {&o.scenes, &o.sound_log, &o.wav, &o.video, &o.frames}) {
    if (!path->empty() && path->front() != '/') *path = start_dir + "/" + *path;
  }
  // Named from where the program started, as the other outputs are (--dir
  // has changed the current directory by now).
  at_dir = (o.scenes.empty() ? start_dir : o.scenes) + "/";
  if (!outputs_distinct(o, at_dir)) return false;
  if (!o.quiet) app::warn_if_no_title_file(app::program_name().c_str());
  if (!o.scenes.empty() && !make_dir(o.scenes)) return false;
  if (!o.frames.empty() && !make_dir(o.frames)) return false;
  return true;
}

// One run of the intro with every output of `o` listening.
class Recording {
 public:
  Recording(const Options& o, const video::Format& format, std::string at_dir)
      : o_(o), format_(format), at_dir_(std::move(at_dir)), limiter_(o.reduce_flashing) {}

  // Starts what must run before the intro: the first run (for the
  // video's sound and the length the progress bar needs) and the encoder.
  bool start() {
    const bool video = !o_.video.empty();
    const bool sound_for_video = video && video::has_sound(format_.container);
    progress_ = !o_.quiet && ::isatty(STDERR_FILENO) == 1;
    if (sound_for_video || (progress_ && video)) {
      first_ = prerun(sound_for_video, o_.output);
      if (!first_) {
        say("cannot play the run beforehand for the video's sound");
        return false;
      }
    }
    if (video) {
      if (std::string error =
              video_.open(o_, format_, sound_for_video ? &first_->samples : nullptr);
          !error.empty()) {
        say(error);
        return false;
      }
    }
    return true;
  }

  // Plays the intro; the intro's own exit status.
  int run() {
    host_.on_step([this](std::string_view step, const screen::Screen& s) { on_step(step, s); });
    sound::the_voice().set_listener(&sound_);
    if (want_frames() || !o_.at.empty()) {
      at_written_.assign(o_.at.size(), false);
      host_.on_advance([this](core::Periods from, core::Periods to, const screen::Screen& s) {
        on_advance(from, to, s);
      });
    }
    started_ = std::chrono::steady_clock::now();
    const int status = intro::run(host_);
    end_ = host_.now();
    if (progress_ && want_frames()) {
      if (status == 0 && first_) show_progress(total_frames(), total_frames(), elapsed());
      std::fputs(first_ ? "\n" : "\r", stderr);
    }
    return status;
  }

  // Writes what is written after the run; false when an output failed.
  bool finish(int status) {
    for (std::size_t k = 0; k < o_.at.size(); ++k) {
      if (!at_written_[k])
        report("--at " + std::to_string(o_.at[k]) + ": the run ended after " +
               std::to_string(seconds(end_)) + " s");
    }
    if (!o_.sound_log.empty()) report(sound_.write_log(o_.sound_log));
    if (!o_.wav.empty()) {
      const std::vector<std::int16_t> samples =
          sound::render_run(sound_.changes, end_, sound::kSampleRate, o_.output);
      report(wav::write_wav(o_.wav, samples, sound::kSampleRate));
    }
    if (video_.is_open()) {
      if (failed_)
        video_.abandon();
      else
        report(video_.finish(seconds(end_)));
    } else {
      video_.abandon();
    }
    if (!o_.quiet) {
      char line[160];
      std::snprintf(line, sizeof line, "%svirtual run: %.3f s (%lld ticks)",
                    status == 0 ? "" : "\n", seconds(end_),
                    static_cast<long long>(end_ / core::kTickPeriods));
      std::string text = line;
      if (want_frames()) text += ", " + std::to_string(sampler_.frames()) + " frames";
      std::fprintf(stderr, "%s\n", text.c_str());
    }
    return !failed_;
  }

 private:
  static double seconds(core::Periods t) { return static_cast<double>(t) / core::kToneClockHz; }
  bool want_frames() const { return !o_.video.empty() || !o_.frames.empty(); }
  std::int64_t total_frames() const {
    return first_ ? (first_->end * core::kRefreshHz + core::kToneClockHz - 1) / core::kToneClockHz
                  : 0;
  }
  double elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  }
  void report(const std::string& error) {
    if (error.empty()) return;
    say(error);
    failed_ = true;
  }

  void on_step(std::string_view step, const screen::Screen& s) {
    if (o_.scenes.empty()) return;
    char name[64];
    std::snprintf(name, sizeof name, "%02d-%.*s.png", ++scene_, static_cast<int>(step.size()),
                  step.data());
    report(png_io::write_screen_png(o_.scenes + "/" + name, s));
  }

  void on_advance(core::Periods from, core::Periods to, const screen::Screen& s) {
    if (want_frames()) sampler_.advance(from, to, s);
    for (std::size_t k = 0; k < o_.at.size(); ++k) {
      const auto t = static_cast<core::Periods>(std::llround(o_.at[k] * core::kToneClockHz));
      if (!at_written_[k] && from <= t && t < to) {
        report(png_io::write_screen_png(at_dir_ + at_name(o_.at[k]), s));
        at_written_[k] = true;
      }
    }
  }

  void on_frame(std::int64_t frame, const screen::Screen& sampled) {
    const screen::Screen& s =
        limiter_.filter(sampled, frame * core::kToneClockHz / core::kRefreshHz);
    if (!o_.frames.empty()) {
      char name[64];
      std::snprintf(name, sizeof name, "/frame-%05lld.png", static_cast<long long>(frame));
      report(png_io::write_screen_png(o_.frames + name, s));
    }
    if (video_.is_open())
      report(video_.write(frame, s));  // not after a failed frame: reported once
    if (!progress_) return;
    if (first_ && !o_.video.empty()) {
      if (frame % 7 == 0) show_progress(frame, total_frames(), elapsed());
    } else if (frame % 35 == 0) {
      std::fprintf(stderr, "\rrecording %5.1f s", static_cast<double>(frame) / core::kRefreshHz);
    }
  }

  const Options& o_;
  video::Format format_;
  std::string at_dir_;
  bool progress_ = false;
  bool failed_ = false;
  std::optional<Prerun> first_;
  platform::VirtualHost host_{/*echo_console=*/true};
  record::SoundRecorder sound_;
  VideoOut video_;
  platform::FlashLimiter limiter_;
  record::FrameSampler sampler_{
      core::kRefreshHz,
      [this](std::int64_t frame, const screen::Screen& s) { on_frame(frame, s); }};
  int scene_ = 0;
  std::vector<bool> at_written_;
  std::chrono::steady_clock::time_point started_;
  core::Periods end_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  app::set_program_name(argc > 0 ? argv[0] : nullptr);
  // A closed standard output must not stop the files being written.
  std::signal(SIGPIPE, SIG_IGN);
  output::install_signal_cleanup();
  Options o;
  if (!parse(argc, argv, o)) return 2;
  video::Format format;
  std::string at_dir;
  if (!prepare(o, format, at_dir)) return 2;
  if (o.given[record_app::kKeys]) {
    for (std::uint8_t c : text::utf8_to_cp437(o.keys))
      text::key_queue().push({c, 0});
  }
  Recording recording(o, format, at_dir);
  if (!recording.start()) return 2;
  const int status = recording.run();
  if (!recording.finish(status)) return 2;
  return status;
}
