#include "platform/audio/sdl_audio.h"

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <span>
#include <string>

namespace platform {
namespace {

void audio_callback(void* user, Uint8* stream, int bytes) {
  const auto* callback = static_cast<const SdlAudio::Callback*>(user);
  const std::span<float> out(reinterpret_cast<float*>(stream),
                             static_cast<std::size_t>(bytes) / sizeof(float));
  callback->feed->take(out);
  if (callback->output != nullptr) callback->output->process(out);
}

// Standard error sent to /dev/null while it lives: audio back ends print
// their own complaints there when no device exists, and a missing device is
// worth one line of ours, not a screenful of theirs.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

SdlAudio::SdlAudio(sound::OutputStage* output) {
  callback_.output = output;
  std::string why, no_time;
  LiveFeed::Device obtained;
  {
    QuietStderr quiet;
    open_device(why, no_time, obtained);
  }
  feed_ = std::make_unique<LiveFeed>(obtained);
  if (!no_time.empty()) {
    feed_->use_steady_clock("SDL's " + no_time + " audio driver keeps no time");
    return;
  }
  if (device_ == 0) {
    feed_->use_steady_clock("no audio device (" + (why.empty() ? "unknown reason" : why) + ")");
    return;
  }
  callback_.feed = feed_.get();
  SDL_PauseAudioDevice(device_, 0);
}

void SdlAudio::open_device(std::string& why, std::string& no_time, LiveFeed::Device& obtained) {
  // The first SDL subsystem of a host decides whether SDL turns SIGINT and
  // SIGTERM into quit events; every host handles its signals itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = SDL_GetError();
    return;
  }
  subsystem_ = true;
  // These drivers take samples as fast as asked, not as a clock plays them
  // (and the disk driver would write a file): not opened at all.
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver != nullptr && (std::string(driver) == "dummy" || std::string(driver) == "disk")) {
    no_time = driver;
    return;
  }
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = kBufferSamples;
  want.callback = audio_callback;
  want.userdata = &callback_;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts, so the callback always sees the
  // format the feed counts in.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    why = SDL_GetError();
    return;
  }
  obtained.sample_rate = have.freq;
  obtained.buffer = have.samples;
  // A sample the callback writes is heard once the buffer queued before it
  // has played.
  obtained.latency = have.samples;
}

SdlAudio::~SdlAudio() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace platform
