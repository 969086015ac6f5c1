// What a listener hears of a few calls: the voice's output rendered by the
// synthesiser and read back from the samples.  The expected edges are worked
// out by hand from the voice's rules: each entry sounds from its step to the
// end of its own steps; a tone after a tone goes on from the phase the
// square stands at, at its own rate; silence begins and ends on its step; a
// tone after silence rises at its step, high half first.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/virtual/virtual_host.h"
#include "services/reset.h"
#include "services/sound/sound.h"
#include "services/sound/synth.h"
#include "services/sound/voice.h"
#include "tests/sound_edges.h"

namespace {

using core::kStepPeriods;
using sound::VoiceState;
using test_support::Edge;

constexpr int kRate = sound::kSampleRate;

class SoundHeard : public ::testing::Test {
 protected:
  void SetUp() override {
    core::set_host(&host_);
    host_.attach_voice(sound::the_voice());
    sound::the_voice().set_listener(&log_);
    services::reset_state();
    sound::reset_sound();
  }
  void TearDown() override { sound::the_voice().set_listener(nullptr); }

  // Plays out what is queued, waits `extra` steps more and renders it all.
  std::vector<std::int16_t> heard(std::int64_t extra = 64) {
    host_.wait(core::kNever, [] { return sound::the_voice().state() != VoiceState::playing; });
    host_.wait(host_.now() + extra * kStepPeriods, {});
    return sound::render_run(log_.changes, host_.now());
  }
  static double at(std::int64_t step) { return test_support::step_time(step, kRate); }
  static double half(std::uint16_t divisor) { return test_support::half_period(divisor, kRate); }

  // `got` holds exactly the edges `want` (time in samples, level after).
  static void expect_edges(const std::vector<Edge>& got,
                           const std::vector<std::pair<double, int>>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].time, want[i].first, 0.1) << "edge " << i;
      EXPECT_EQ(got[i].to, want[i].second) << "edge " << i;
    }
  }

  platform::VirtualHost host_{false};
  sound::VoiceLog log_;
};

constexpr double kA = sound::kAmplitude * 32767;

// Three tones of 3 steps, back to back, from a stopped voice.  None of the
// windows (247 samples) is long enough for a whole half-period (480 to 600
// samples), so:
// - 40 Hz rises at its step; 247.2 of its 600.0 samples of high half pass;
// - 45 Hz takes the 58.8 % left of that half at its rate: 313.7 samples,
//   of which its window uses 247.2, leaving 12.5 % of its half;
// - 50 Hz finishes that 12.5 % in 59.9 of its 480.0 samples: the square
//   falls to its low half there, and rests at the end of the window.
// Were the 45 Hz skipped, 40 Hz would have left 17.6 % (84.6 samples of 50 Hz).
TEST_F(SoundHeard, ThreeShortTonesEachSoundInTheirOwnWindow) {
  sound::sound_tone(40, 0.1f);
  sound::sound_tone(45, 0.1f);
  sound::sound_tone(50, 0.1f);
  const std::vector<std::int16_t> out = heard();
  ASSERT_EQ(log_.started.size(), 3u);
  const std::int64_t s = log_.started[0].step;
  const std::uint16_t d40 = 29829, d45 = 26515, d50 = 23863;  // 1193182 div f
  EXPECT_EQ(log_.started[0].entry.divisor, d40);
  EXPECT_EQ(log_.started[1].entry.divisor, d45);
  EXPECT_EQ(log_.started[2].entry.divisor, d50);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(log_.started[k].step, s + 3 * k) << k;
    EXPECT_EQ(log_.started[k].entry.tone_steps, 3u) << k;
  }
  const double window = at(s + 3) - at(s);  // 247.2 samples
  const double left40 = 1 - window / half(d40);
  const double left45 = left40 - window / half(d45);
  ASSERT_GT(left45, 0);
  const double edge50 = at(s + 6) + left45 * half(d50);
  EXPECT_NEAR(edge50 - at(s + 6), 59.9, 0.1);
  const std::vector<Edge> edges = test_support::find_edges(out, kA);
  expect_edges(edges, {{at(s), 1}, {edge50, -1}, {at(s + 9), 0}});
  // Each edge lies inside the window of the tone it belongs to.
  EXPECT_LT(edges[0].time, at(s) + 1);
  EXPECT_GT(edges[1].time, at(s + 6));
  EXPECT_LT(edges[1].time, at(s + 9));
}

// A jingle note, 17 steps of C and 2 of silence, then D: C's edges one
// half-period apart inside its window, silence in the gap from a few samples
// after C ends to a few before D, D rising at its step.
TEST_F(SoundHeard, AJingleNoteIsSilentInItsGap) {
  sound::play_music("O0L60CD");
  const std::vector<std::int16_t> out = heard();
  ASSERT_EQ(log_.started.size(), 2u);
  const std::int64_t s = log_.started[0].step;
  ASSERT_EQ(log_.started[0].entry.tone_steps, 17u);
  ASSERT_EQ(log_.started[0].entry.gap_steps, 2u);
  ASSERT_EQ(log_.started[1].step, s + 19);
  const double c = half(18078), d = half(16070);  // 363.6 and 323.2 samples
  // C: 1400.6 samples hold four edges; it rests from its low half.
  std::vector<std::pair<double, int>> want = {
      {at(s), 1}, {at(s) + c, -1}, {at(s) + 2 * c, 1}, {at(s) + 3 * c, -1}, {at(s + 17), 0}};
  // D: five edges in its 17 steps (4.3 half-periods), then rest from its high half.
  for (int k = 0; k < 5; ++k)
    want.push_back({at(s + 19) + k * d, k % 2 == 0 ? 1 : -1});
  want.push_back({at(s + 36), 0});
  expect_edges(test_support::find_edges(out, kA), want);
  // The gap: 164.8 samples, silent but for the two edges' kernels.
  const auto from = static_cast<std::size_t>(std::ceil(at(s + 17))) + 16;
  const auto to = static_cast<std::size_t>(at(s + 19)) - 16;
  ASSERT_GT(to, from + 100);
  for (std::size_t n = from; n < to; ++n)
    ASSERT_LE(std::abs(out[n]), kA / 100) << "sample " << n << " of the gap";
}

}  // namespace
