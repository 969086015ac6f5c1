// The clock of a host whose sound is rendered elsewhere, a batch at a time:
// the page's audio worklet.  The renderer reports how many samples it has
// rendered; the clock then steps the voice a lookahead beyond that and hands
// over the changes of output the renderer will need.  As with the window's
// audio device, the renderer's sample count is the clock: when it stops,
// time stops.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host.h"
#include "platform/live/voice_stepper.h"

namespace sound {
class Voice;
}

namespace platform {

struct OutputChange {
  std::int64_t sample;    // the output is `divisor` from this sample on
  std::uint16_t divisor;  // 0: silent
};

class FeedClock {
 public:
  // `lookahead`: how many samples beyond the rendered ones the voice is
  // stepped; it must cover the renderer's time between two reports.
  FeedClock(int sample_rate, std::int64_t lookahead);

  void attach_voice(sound::Voice& voice) { voice_ = &voice; }

  // The renderer has rendered `rendered` samples in all.  Steps the voice,
  // appends the new output changes to `changes` and returns true when the
  // renderer has something new to hear: changes, or a later renderable().
  // A report older than the last one changes nothing.
  bool advance(std::int64_t rendered, std::vector<OutputChange>& changes);

  // The renderer may render every sample before this one: all changes up to
  // it plus the synthesiser's kernel half-width have been handed over.
  std::int64_t renderable() const;
  // Tone-clock periods since start; never past a step boundary the voice
  // has not processed.
  Periods now() const { return now_; }
  int sample_rate() const { return stepper_.sample_rate(); }

 private:
  VoiceStepper stepper_;
  std::int64_t lookahead_;
  sound::Voice* voice_ = nullptr;
  std::int64_t rendered_ = -1;
  std::int64_t ahead_ = 0;  // boundaries before this sample are processed
  Periods now_ = 0;
};

}  // namespace platform
