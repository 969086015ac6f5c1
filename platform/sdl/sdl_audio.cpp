#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <span>
#include <string>

namespace platform {
namespace {

void audio_callback(void* user, Uint8* stream, int bytes) {
  const auto* target = static_cast<SdlAudio::Target*>(user);
  const std::span<float> out(reinterpret_cast<float*>(stream),
                             static_cast<std::size_t>(bytes) / sizeof(float));
  target->clock->render(out);
  target->output->process(out);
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

SdlAudio::SdlAudio(LiveClock& clock, sound::OutputStage& output)
    : clock_(clock), target_{&clock, &output} {
  std::string why;
  {
    QuietStderr quiet;
    open_device(why);
  }
  if (device_ == 0) {
    std::fprintf(stderr, "intro: no audio device (%s), playing silently\n",
                 why.empty() ? "unknown reason" : why.c_str());
    clock_.use_steady_clock();
    return;
  }
  SDL_PauseAudioDevice(device_, 0);
}

void SdlAudio::open_device(std::string& why) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = SDL_GetError();
    return;
  }
  {
    subsystem_ = true;
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = kBufferSamples;
    want.callback = audio_callback;
    want.userdata = &target_;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts, so the callback always sees the
    // format the clock counts in.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) why = SDL_GetError();
  }
}

SdlAudio::~SdlAudio() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace platform
