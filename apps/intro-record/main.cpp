// intro-record: runs the intro on the virtual clock, as fast as the machine
// allows, and writes what was shown and played.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/common/start.h"
#include "apps/intro-record/recorder.h"
#include "intro/program.h"
#include "platform/flash_limiter.h"
#include "platform/png/screen_png.h"
#include "platform/video/video_writer.h"
#include "platform/virtual/virtual_host.h"
#include "platform/wav/wav.h"
#include "services/screen/screen.h"
#include "services/sound/sound.h"
#include "services/sound/synth.h"
#include "services/sound/voice.h"
#include "services/text/cp437.h"
#include "services/text/keyboard.h"

namespace {

constexpr const char* kUsage = R"(Usage: intro-record [OPTION]...
Runs the intro on a virtual clock, as fast as the machine allows, and writes
what it showed and played.  The intro reads Titel.dat from the current
directory, exactly as `intro` does.

  --dir DIR         play from DIR (reads DIR/Titel.dat); the outputs are still
                    named from the current directory
  --scenes DIR      after each step of the intro's timeline, write the screen
                    as DIR/NN-step.png (320x200, indexed, 16 colours as shown)
  --sound-log FILE  write every sound as a CSV row
                    start_step,divisor,tone_steps,gap_steps at the step
                    (1/32 clock tick, 2048 tone-clock periods) it began
  --wav FILE        write the sound as 48000 Hz 16-bit mono PCM
  --speaker         voice the sound (WAV and video) as the small PC
                    loudspeaker: weak bass, a resonance, dull treble
  --volume N        the sound's volume, 0 (silent) to 100 (the default)
  --video FILE      write a video with its sound (H.264 and AAC, 70 frames a
                    second, 1280x960); needs the ffmpeg program
  --frames DIR      write the video's frames as DIR/frame-NNNNN.png
                    (320x200, indexed), 70 a second
  --reduce-flashing show the flashes no more than 3 times a second in the
                    frames and the video (the timeline and sound stay)
  --keys TEXT       keys waiting in the keyboard queue when the intro starts
                    (UTF-8, converted to code page 437)
  --quiet           no progress line on standard error
  --help            show this help and exit
  --version         show the version and exit

The exit status is that of `intro`: 0 after a normal end, 1 after a reported
failure (its message is written on standard output).
)";

struct Options {
  std::string scenes, sound_log, wav, video, frames, keys, dir;
  bool keys_given = false;
  bool quiet = false;
  sound::OutputSettings output;
  bool reduce_flashing = false;
};

// A whole number from 0 to 100, nothing else.
bool parse_volume(const std::string& text, int& volume) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  volume = std::stoi(text);
  return volume <= 100;
}

bool parse(int argc, char** argv, Options& o) {
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    auto value = [&](std::string& into) {
      if (a + 1 >= argc) {
        std::fprintf(stderr, "intro-record: %s needs a value\n", arg.c_str());
        return false;
      }
      into = argv[++a];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--version") {
      std::puts("titel-intro-record " INTRO_VERSION);
      std::exit(0);
    } else if (arg == "--dir") {
      if (!value(o.dir)) return false;
    } else if (arg == "--scenes") {
      if (!value(o.scenes)) return false;
    } else if (arg == "--sound-log") {
      if (!value(o.sound_log)) return false;
    } else if (arg == "--wav") {
      if (!value(o.wav)) return false;
    } else if (arg == "--video") {
      if (!value(o.video)) return false;
    } else if (arg == "--frames") {
      if (!value(o.frames)) return false;
    } else if (arg == "--keys") {
      if (!value(o.keys)) return false;
      o.keys_given = true;
    } else if (arg == "--speaker") {
      o.output.voicing = sound::Voicing::speaker;
    } else if (arg == "--volume") {
      std::string text;
      if (!value(text)) return false;
      if (!parse_volume(text, o.output.volume)) {
        std::fprintf(stderr, "intro-record: --volume takes a whole number from 0 to 100, not %s\n",
                     text.c_str());
        return false;
      }
    } else if (arg == "--reduce-flashing") {
      o.reduce_flashing = true;
    } else if (arg == "--quiet") {
      o.quiet = true;
    } else {
      std::fprintf(stderr, "intro-record: unknown option %s (see --help)\n", arg.c_str());
      return false;
    }
  }
  return true;
}

bool make_dir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec)
    std::fprintf(stderr, "intro-record: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) return 2;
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

  platform::VirtualHost host(/*echo_console=*/true);
  bool write_failed = false;
  auto report = [&](const std::string& error) {
    if (error.empty()) return;
    std::fprintf(stderr, "intro-record: %s\n", error.c_str());
    write_failed = true;
  };

  if (o.keys_given) {
    for (std::uint8_t c : text::utf8_to_cp437(o.keys))
      text::key_queue().push({c, 0});
  }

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
    if (std::string error = writer.open(o.video, video::kScaledWidth, video::kScaledHeight,
                                        platform::kRefreshHz, 1);
        !error.empty()) {
      std::fprintf(stderr, "intro-record: %s\n", error.c_str());
      return 2;
    }
  }
  std::vector<std::uint32_t> rgba(screen::kWidth * screen::kHeight);
  std::vector<std::uint8_t> rgb(rgba.size() * 3);
  platform::FlashLimiter limiter(o.reduce_flashing);
  record::FrameSampler sampler(
      platform::kRefreshHz, [&](std::int64_t frame, const screen::Screen& sampled) {
        const screen::Screen& s =
            limiter.filter(sampled, frame * platform::kToneClockHz / platform::kRefreshHz);
        if (!o.frames.empty()) {
          char name[64];
          std::snprintf(name, sizeof name, "/frame-%05lld.png", static_cast<long long>(frame));
          report(png_io::write_screen_png(o.frames + name, s));
        }
        if (writer.is_open()) {  // not after a failed frame: its error is reported once
          screen::render_rgba(s, rgba);
          for (std::size_t k = 0; k < rgba.size(); ++k) {
            rgb[3 * k] = static_cast<std::uint8_t>(rgba[k] >> 16);
            rgb[3 * k + 1] = static_cast<std::uint8_t>(rgba[k] >> 8);
            rgb[3 * k + 2] = static_cast<std::uint8_t>(rgba[k]);
          }
          report(writer.write_frame(video::scale_to_1280x960(rgb.data()).data()));
        }
        if (!o.quiet && frame % 35 == 0) {
          std::fprintf(stderr, "\rrecording %5.1f s",
                       static_cast<double>(frame) / platform::kRefreshHz);
        }
      });
  if (want_frames) {
    host.on_advance([&](platform::Periods from, platform::Periods to, const screen::Screen& s) {
      sampler.advance(from, to, s);
    });
  }

  const int status = intro::run(host);
  const platform::Periods end = host.now();
  if (!o.quiet && want_frames) std::fputs("\r", stderr);

  if (!o.sound_log.empty()) report(sound.write_log(o.sound_log));
  std::string wav_path = o.wav;
  if (wav_path.empty() && !o.video.empty()) wav_path = o.video + ".sound.wav";
  if (!wav_path.empty()) {
    const std::vector<std::int16_t> samples =
        sound::render_run(sound.changes, end, sound::kSampleRate, o.output);
    report(wav::write_wav(wav_path, samples, sound::kSampleRate));
  }
  if (!o.video.empty()) {
    if (writer.is_open()) report(writer.finish(wav_path));
    std::error_code ignored;  // a temporary file that cannot be removed is no failure
    if (o.wav.empty()) std::filesystem::remove(wav_path, ignored);
  }
  if (!o.quiet) {
    std::fprintf(stderr, "%svirtual run: %.3f s (%lld ticks)%s\n", status == 0 ? "" : "\n",
                 static_cast<double>(end) / platform::kToneClockHz,
                 static_cast<long long>(end / platform::kTickPeriods),
                 want_frames ? (", " + std::to_string(sampler.frames()) + " frames").c_str() : "");
  }
  if (write_failed) return 2;
  return status;
}
