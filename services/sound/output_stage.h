// What the listener hears of the synthesiser's samples: the voicing (the
// clean square, or the small PC loudspeaker), the volume and the mute.  The
// hosts apply it to each buffer after the synthesiser has rendered it, so
// none of it touches time: a muted voice goes on being rendered, silently.
//
// The loudspeaker is a 2-3 inch paper cone in a small metal case, modelled
// as two filters in a row (each a second-order section of the bilinear
// transform, the audio EQ cookbook's forms, at the output's sample rate):
//
//   1. High-pass, 500 Hz, Q 2.  A cone in a closed case behaves below its
//      resonance as a second-order high-pass whose corner is the resonance
//      of the moving mass on the springs of its suspension and the trapped
//      air, and whose Q is that resonance's sharpness.  Small cones resonate
//      at a few hundred hertz; a light paper cone with a weak magnet damps
//      it little, so Q is high: 6 dB of boom near 530 Hz, 12 dB an octave
//      less below it.
//   2. Low-pass, 4 kHz, Q 0.7.  The moving mass and the coil's inductance
//      leave little output above a few kilohertz.
//
// The chain's response at 48000 Hz, which the tests check:
//   100 Hz -27.7 dB, 250 Hz -10.0, 500 Hz +6.0, 1 kHz +2.0, 2 kHz +0.2,
//   4 kHz -3.0, 8 kHz -13.5, 10 kHz -18.4.
//
// The volume 0..100 scales the amplitude by (volume / 100)^2 (50 is -12 dB).
// Changes of volume, mute and voicing glide over a few milliseconds, so they
// do not click.
#pragma once

#include <atomic>
#include <span>

namespace sound {

enum class Voicing { clean, speaker };

struct OutputSettings {
  Voicing voicing = Voicing::clean;
  int volume = 100;  // 0..100
  bool muted = false;
};

class OutputStage {
 public:
  explicit OutputStage(int sample_rate = 48000, OutputSettings settings = {});

  // Any thread; take effect with the next process() call.
  void set_voicing(Voicing voicing) { speaker_.store(voicing == Voicing::speaker); }
  void set_volume(int volume);  // clamped to 0..100
  void set_muted(bool muted) { muted_.store(muted); }
  // Returns whether it is muted now.
  bool toggle_muted() {
    bool was = muted_.load();
    while (!muted_.compare_exchange_weak(was, !was)) {
    }
    return !was;
  }
  bool muted() const { return muted_.load(); }
  OutputSettings settings() const;

  // The audio side: rewrites `samples` in place.  Never blocks or allocates.
  // At the clean voicing, full volume and no mute the samples stay exactly
  // as they were.
  void process(std::span<float> samples);

 private:
  struct Section {  // one second-order filter, direct form I
    float b0, b1, b2, a1, a2;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    float run(float x) {
      const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1, x1 = x, y2 = y1, y1 = y;
      return y;
    }
  };

  std::atomic<bool> speaker_;
  std::atomic<int> volume_;
  std::atomic<bool> muted_;
  // The audio side's own.
  Section high_pass_, low_pass_;
  float gain_;   // now, moving towards the volume's (0 when muted)
  float mix_;    // of the speaker's sound against the clean one, 0..1
  float glide_;  // the largest change of either in one sample
};

}  // namespace sound
