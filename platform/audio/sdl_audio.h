// The live hosts' sound: an SDL audio device whose callback takes the feed's
// samples.  Without a device, or with one of SDL's drivers that keep no real
// time (dummy, disk), the feed's time follows steady_clock and the intro runs
// at the same pace, silently.
#pragma once

#include <memory>
#include <string>

#include "platform/feed/live_feed.h"
#include "services/sound/output_stage.h"

namespace platform {

class SdlAudio {
 public:
  static constexpr int kSampleRate = core::kDefaultSampleRate;
  static constexpr int kBufferSamples = 2048;

  // Opens the default device (mono float at kSampleRate), makes the feed to
  // match what it obtained and starts it.  When no device opens, says so in
  // one line on standard error and the feed follows the steady clock.
  // Each buffer the device takes passes through `output` (when given) on its
  // way there; `output` must outlive this object.
  explicit SdlAudio(sound::OutputStage* output = nullptr);
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  LiveFeed& feed() { return *feed_; }

  // What the callback feeds from and passes the samples through, set before it starts.
  struct Callback {
    LiveFeed* feed = nullptr;
    sound::OutputStage* output = nullptr;
  };
  bool playing() const { return device_ != 0; }

 private:
  // Opens the audio device; on failure device_ stays 0 and `why` says why,
  // or `no_time` names a driver that keeps no time.
  void open_device(std::string& why, std::string& no_time, LiveFeed::Device& obtained);

  std::unique_ptr<LiveFeed> feed_;
  Callback callback_;
  unsigned device_ = 0;  // SDL_AudioDeviceID; 0 when silent
  bool subsystem_ = false;
};

}  // namespace platform
