// The live hosts' sound: an audio device whose thread takes the feed's
// samples.  With a PulseAudio server, its stream straight through libpulse,
// which reports when each sample is played; elsewhere an SDL audio device.
// Without a device the feed's time follows the steady clock and the intro
// runs at the same pace, silently.
#pragma once

#include <memory>

#include "platform/feed/live_feed.h"
#include "services/sound/output_stage.h"

namespace platform {

class AudioOut {
 public:
  static constexpr int kSampleRate = core::kDefaultSampleRate;

  virtual ~AudioOut() = default;
  virtual LiveFeed& feed() = 0;
};

// Opens the sound as above and starts its feed.  Each buffer the device
// takes passes through `output` (when given) on its way there; `output`
// must outlive the result.  When no device opens, one line on standard
// error says so and the feed follows the steady clock.
std::unique_ptr<AudioOut> open_audio(sound::OutputStage* output);

// Raises the calling thread (a device's) to the highest priority the system
// grants: real-time scheduling where allowed, else the lowest niceness.
void raise_audio_priority();

}  // namespace platform
