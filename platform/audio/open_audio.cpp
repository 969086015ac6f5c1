#include <cstdlib>
#include <string>

#include "platform/audio/audio_out.h"
#include "platform/audio/pulse_audio.h"
#include "platform/audio/sdl_audio.h"

namespace platform {

std::unique_ptr<AudioOut> open_audio(sound::OutputStage* output) {
  // SDL's driver named by the user is theirs to have; otherwise a PulseAudio
  // server (or one that speaks its protocol) is used directly, for its
  // timing.
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if (driver == nullptr || *driver == '\0' ||
      std::string(driver).find("pulse") != std::string::npos) {
    std::string why;
    if (std::unique_ptr<PulseAudio> pulse = PulseAudio::open(output, why)) return pulse;
  }
  return std::make_unique<SdlAudio>(output);
}

}  // namespace platform
