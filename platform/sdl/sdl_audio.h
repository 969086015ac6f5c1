// The live hosts' sound: an SDL audio device whose callback renders the
// voice through the live clock.  Without a device the clock follows
// steady_clock and the intro runs at the same pace, silently.
#pragma once

#include <string>

#include "platform/live/live_clock.h"
#include "services/sound/output_stage.h"

namespace platform {

class SdlAudio {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kBufferSamples = 512;

  // Opens and starts the default device (mono float at kSampleRate); each
  // buffer the clock renders passes through `output` on its way there.  When
  // none opens, says so in one line on standard error and switches `clock`
  // to the steady clock.  `clock` and `output` must outlive this object.
  SdlAudio(LiveClock& clock, sound::OutputStage& output);
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  bool playing() const { return device_ != 0; }

  // What the audio callback renders with.
  struct Target {
    LiveClock* clock;
    sound::OutputStage* output;
  };

 private:
  // Opens the audio device; on failure device_ stays 0 and `why` says why.
  void open_device(std::string& why);
  LiveClock& clock_;
  Target target_;
  unsigned device_ = 0;  // SDL_AudioDeviceID; 0 when silent
  bool subsystem_ = false;
};

}  // namespace platform
