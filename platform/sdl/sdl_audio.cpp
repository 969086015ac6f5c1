#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <cstdio>
#include <span>

namespace platform {
namespace {

void audio_callback(void* user, Uint8* stream, int bytes) {
  auto* clock = static_cast<LiveClock*>(user);
  clock->render(std::span<float>(reinterpret_cast<float*>(stream),
                                 static_cast<std::size_t>(bytes) / sizeof(float)));
}

}  // namespace

SdlAudio::SdlAudio(LiveClock& clock) : clock_(clock) {
  const char* why = nullptr;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = SDL_GetError();
  } else {
    subsystem_ = true;
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = kBufferSamples;
    want.callback = audio_callback;
    want.userdata = &clock_;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts, so the callback always sees the
    // format the clock counts in.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) why = SDL_GetError();
  }
  if (device_ == 0) {
    std::fprintf(stderr, "intro: no audio device (%s), playing silently\n",
                 why && *why ? why : "unknown reason");
    clock_.use_steady_clock();
    return;
  }
  SDL_PauseAudioDevice(device_, 0);
}

SdlAudio::~SdlAudio() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace platform
