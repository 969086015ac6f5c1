// The voice, the note player, tones and waits, timed on the virtual clock.
// Times are in steps (2048 tone-clock periods); a tick is 32 steps.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/failure.h"
#include "platform/virtual/virtual_host.h"
#include "services/reset.h"
#include "services/sound/sound.h"
#include "services/sound/voice.h"

namespace {

using core::kStepPeriods;
using sound::SoundEntry;
using sound::VoiceState;

constexpr std::int64_t kTick = 32;  // steps

struct Started {
  std::int64_t step;
  SoundEntry entry;
};

class Log : public sound::VoiceListener {
 public:
  void entry_started(std::int64_t step, const SoundEntry& entry) override {
    started.push_back({step, entry});
  }
  void output_changed(std::int64_t step, std::uint16_t divisor) override {
    changes.emplace_back(step, divisor);
  }
  std::vector<Started> started;
  std::vector<std::pair<std::int64_t, std::uint16_t>> changes;
};

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::set_host(&host_);
    host_.attach_voice(voice());
    voice().set_listener(&log_);
    services::reset_state();
    sound::reset_sound();
  }
  void TearDown() override { voice().set_listener(nullptr); }

  static sound::Voice& voice() { return sound::the_voice(); }
  std::int64_t step() { return host_.now() / kStepPeriods; }
  // Moves the clock to step `s` (a plain wait, as a scene's drawing would take none).
  void wait_until_step(std::int64_t s) { host_.wait(s * kStepPeriods, {}); }
  // Lets everything queued play out.
  void drain() {
    host_.wait(core::kNever, [] { return voice().state() != VoiceState::playing; });
  }
  template <class F>
  core::FailureCode failure_of(F&& f) {
    try {
      f();
    } catch (const core::Failure& failure) {
      return failure.code;
    }
    return 0;
  }

  platform::VirtualHost host_{false};
  Log log_;
};

TEST_F(SoundTest, ResetSoundWaitsForTheFirstTickAndStopsTheVoice) {
  EXPECT_EQ(host_.now(), core::kTickPeriods);
  EXPECT_EQ(voice().state(), VoiceState::stopped);
  const sound::NotePlayerState& p = sound::note_player();
  EXPECT_EQ(p.octave, 4);
  EXPECT_EQ(p.note_length, 4);
  EXPECT_EQ(p.tempo, 120);
  EXPECT_EQ(p.whole_note_steps, 1165);
  EXPECT_EQ(p.gap_shift, 3);

  sound::play_music("O2L8");
  sound::reset_sound();  // a second program start: the voice counts as running again
  EXPECT_EQ(host_.now(), 2 * core::kTickPeriods);
  EXPECT_EQ(sound::note_player().octave, 4);
  EXPECT_EQ(sound::note_player().note_length, 4);
}

TEST_F(SoundTest, JingleFromAStoppedVoice) {
  wait_until_step(50);  // stopped since step 32
  sound::play_music("O0L60CDADC");
  // The next tick boundary is step 64; one step of silence, then the tune.
  const std::int64_t s0 = 65;
  const std::uint16_t divisors[] = {18078, 16070, 10847, 16070, 18078};
  ASSERT_EQ(log_.started.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(log_.started[i].step, s0 + 19 * i) << i;
    EXPECT_EQ(log_.started[i].entry.divisor, divisors[i]) << i;
    EXPECT_EQ(log_.started[i].entry.tone_steps, 17u) << i;
    EXPECT_EQ(log_.started[i].entry.gap_steps, 2u) << i;
  }
  EXPECT_EQ(step(), s0 + 83);
  EXPECT_EQ(voice().state(), VoiceState::playing);

  // The tune is 95 steps long; it falls idle at step 160, a tick boundary that
  // does not count, and stops at the second one after it.
  wait_until_step(s0 + 94);
  EXPECT_EQ(voice().state(), VoiceState::playing);
  wait_until_step(s0 + 95);
  EXPECT_EQ(voice().state(), VoiceState::idle);
  wait_until_step(6 * kTick);
  EXPECT_EQ(voice().state(), VoiceState::idle);
  wait_until_step(7 * kTick - 1);
  EXPECT_EQ(voice().state(), VoiceState::idle);
  wait_until_step(7 * kTick);
  EXPECT_EQ(voice().state(), VoiceState::stopped);

  // The output: each note's tone, then its gap.
  ASSERT_EQ(log_.changes.size(), 10u);
  EXPECT_EQ(log_.changes[0], std::make_pair(s0, std::uint16_t{18078}));
  EXPECT_EQ(log_.changes[1], std::make_pair(s0 + 17, std::uint16_t{0}));
  EXPECT_EQ(log_.changes[9], std::make_pair(s0 + 4 * 19 + 17, std::uint16_t{0}));
}

TEST_F(SoundTest, LongJingleReturns330StepsAfterItsFirstNote) {
  sound::play_music("O0L60CDEFDACGBAFDCAEDFC");
  ASSERT_EQ(log_.started.size(), 18u);
  const std::int64_t s0 = log_.started.front().step;
  EXPECT_EQ(s0, 2 * kTick + 1);
  EXPECT_EQ(step(), s0 + 330);
  drain();
  EXPECT_EQ(step(), s0 + 342);
}

TEST_F(SoundTest, SettingsPersistAndNotationIsForgiving) {
  const char* texts[] = {"O0L60CDADC", "o0l60c d a d c", " O 0 , L\t60 ;C\nDADC"};
  std::vector<std::vector<std::uint16_t>> played;
  for (const char* text : texts) {
    log_.started.clear();
    sound::play_music(text);
    drain();
    std::vector<std::uint16_t> divisors;
    for (const Started& s : log_.started)
      divisors.push_back(s.entry.divisor);
    played.push_back(divisors);
  }
  EXPECT_EQ(played[0], (std::vector<std::uint16_t>{18078, 16070, 10847, 16070, 18078}));
  EXPECT_EQ(played[1], played[0]);
  EXPECT_EQ(played[2], played[0]);

  // Settings alone queue nothing and return at once, but stay in force.
  sound::reset_sound();
  log_.started.clear();
  const auto before = host_.now();
  sound::play_music("O0L60");
  EXPECT_EQ(host_.now(), before);
  EXPECT_TRUE(log_.started.empty());
  sound::play_music("CDADC");
  ASSERT_EQ(log_.started.size(), 5u);
  EXPECT_EQ(log_.started[2].entry.divisor, 10847);
  EXPECT_EQ(log_.started[2].entry.tone_steps, 17u);
}

TEST_F(SoundTest, NoteDivisorsAndLengths) {
  struct Case {
    const char* text;
    std::uint16_t divisor;
    std::uint32_t tone;
    std::uint16_t gap;
  };
  const Case cases[] = {
      {"C", 1129, 255, 36},     // default octave 4, quarter note: 291 steps
      {"O6C", 282, 255, 36},    // 18078 >> 6
      {"O6B", 150, 255, 36},    // the highest note
      {"O0E", 14463, 255, 36},  //
      {"O0L1F", 13559, 1020, 145}, {"O0L64G", 12052, 16, 2},  // 1165 div 64 = 18
  };
  for (const Case& c : cases) {
    sound::reset_sound();
    log_.started.clear();
    sound::play_music(c.text);
    ASSERT_EQ(log_.started.size(), 1u) << c.text;
    const SoundEntry& e = log_.started[0].entry;
    EXPECT_EQ(e.divisor, c.divisor) << c.text;
    EXPECT_EQ(e.tone_steps, c.tone) << c.text;
    EXPECT_EQ(e.gap_steps, c.gap) << c.text;
  }
}

TEST_F(SoundTest, ToneDivisorsAndSteps) {
  struct Case {
    int frequency;
    float duration;
    std::uint16_t divisor;
    std::uint32_t steps;
  };
  const Case cases[] = {
      {9950, 0.1f, 119, 3},  {10000, 0.1f, 119, 3},     {37, 1.0f, 32248, 32},
      {440, 0.01f, 2711, 1}, {440, 2.5f / 32, 2711, 2}, {440, 3.5f / 32, 2711, 4},
      {500, 0.1f, 2386, 3},  {32767, 1.0f, 36, 32},  // 36: silence
  };
  for (const Case& c : cases) {
    sound::reset_sound();
    log_.started.clear();
    sound::sound_tone(c.frequency, c.duration);
    drain();
    ASSERT_EQ(log_.started.size(), 1u) << c.frequency << " " << c.duration;
    EXPECT_EQ(log_.started[0].entry.divisor, c.divisor) << c.frequency;
    EXPECT_EQ(log_.started[0].entry.tone_steps, c.steps) << c.duration;
    EXPECT_EQ(log_.started[0].entry.gap_steps, 0u);
  }
}

TEST_F(SoundTest, TonesFollowEachOtherWithoutGap) {
  for (int f = 500; f >= 100; f -= 10)
    sound::sound_tone(f, 0.1f);
  drain();
  ASSERT_EQ(log_.started.size(), 41u);
  for (std::size_t i = 1; i < log_.started.size(); ++i)
    EXPECT_EQ(log_.started[i].step, log_.started[i - 1].step + 3) << i;
  EXPECT_EQ(step(), log_.started.front().step + 41 * 3);
}

TEST_F(SoundTest, DelayCountsTickBoundaries) {
  struct Case {
    float seconds;
    std::int64_t ticks;
  };
  // 24576 s and 8192 s are 447442.5 and 149147.5 ticks: halves go to even.
  const Case cases[] = {{0.0f, 0},  {0.02f, 0}, {0.03f, 1},         {0.05f, 1},       {0.5f, 9},
                        {1.0f, 18}, {2.0f, 36}, {24576.0f, 447442}, {8192.0f, 149148}};
  for (const Case& c : cases) {
    for (const std::int64_t start : {3 * kTick, 3 * kTick + 7}) {
      host_.wait(start * kStepPeriods + 5, {});  // also off a step boundary
      const core::Periods t0 = host_.now();
      sound::delay_seconds(c.seconds);
      const core::Periods expected =
          c.ticks == 0 ? t0 : core::next_tick_after(t0) + (c.ticks - 1) * core::kTickPeriods;
      EXPECT_EQ(host_.now(), expected) << c.seconds << " from " << t0;
      host_.wait(host_.now() + 40 * core::kTickPeriods, {});
    }
  }
}

TEST_F(SoundTest, DelayLeavesTheVoicePlaying) {
  for (int i = 0; i < 10; ++i)
    sound::sound_tone(1000, 1.0f);  // 32 steps each
  sound::delay_seconds(0.5f);
  EXPECT_EQ(voice().state(), VoiceState::playing);
  // The first tone waited for the tick at step 64; 9 ticks from there.
  EXPECT_EQ(step(), 64 + 9 * kTick);
  EXPECT_EQ(log_.started.size(), 9u);  // entries at 65, 97, ..., 321
}

TEST_F(SoundTest, StoppedVoiceStartsOneStepAfterTheNextTick) {
  for (const std::int64_t offset : {0, 1, 31}) {
    sound::reset_sound();  // ends on a tick boundary
    const std::int64_t tick = step();
    log_.started.clear();
    wait_until_step(tick + offset);
    ASSERT_EQ(voice().state(), VoiceState::stopped);
    sound::sound_tone(440, 0.1f);
    EXPECT_EQ(step(), tick + kTick) << offset;  // the caller waited for the tick
    drain();
    ASSERT_EQ(log_.started.size(), 1u);
    EXPECT_EQ(log_.started[0].step, tick + kTick + 1) << offset;
    host_.wait(host_.now() + 3 * core::kTickPeriods, {});
  }
}

TEST_F(SoundTest, IdleVoiceStartsAtTheNextStep) {
  sound::sound_tone(440, 0.1f);  // starts at 65, ends (idle) at 68
  wait_until_step(68 + 20);
  ASSERT_EQ(voice().state(), VoiceState::idle);
  host_.wait(host_.now() + 100, {});  // between step boundaries
  sound::sound_tone(440, 0.1f);
  EXPECT_EQ(step(), 88);  // no wait
  drain();
  ASSERT_EQ(log_.started.size(), 2u);
  EXPECT_EQ(log_.started[1].step, 89);
}

// The scene side looks at the state, then appends; on a live host the voice
// can stop itself in between.  A stopped voice refuses the entry, so the
// caller starts it (waiting for a tick) instead of it sounding at once.
TEST(Voice, StoppedVoiceRefusesEntriesUntilStarted) {
  sound::Voice voice;
  for (std::int64_t step = 1; step <= 2 * kTick; ++step)
    voice.boundary(step);  // idle from the start: stops at the second tick
  ASSERT_EQ(voice.state(), VoiceState::stopped);
  EXPECT_FALSE(voice.append({1000, 3, 0}));
  EXPECT_EQ(voice.state(), VoiceState::stopped);
  EXPECT_EQ(voice.waiting(), 0);
  voice.boundary(2 * kTick + 1);
  EXPECT_EQ(voice.output(), 0);

  voice.start();
  EXPECT_TRUE(voice.append({1000, 3, 0}));
  voice.boundary(3 * kTick + 1);
  EXPECT_EQ(voice.output(), 1000);
}

TEST_F(SoundTest, IdleVoiceStopsAtTheSecondTickAfterFallingIdle) {
  struct Case {
    float ticks;         // tone length
    std::int64_t idle;   // step at which the voice falls idle
    std::int64_t stops;  // step at which it stops
  };
  // From step 32 the tone begins at step 65.
  const Case cases[] = {{1.0f, 97, 160}, {30.0f / 32, 95, 128}, {31.0f / 32, 96, 160}};
  for (const Case& c : cases) {
    sound::reset_sound();                      // ends on a tick boundary
    const std::int64_t base = step() - kTick;  // the cases start from step 32
    log_.started.clear();
    sound::sound_tone(440, c.ticks);
    ASSERT_EQ(log_.started.empty(), true);
    wait_until_step(base + c.idle - 1);
    EXPECT_EQ(voice().state(), VoiceState::playing) << c.ticks;
    wait_until_step(base + c.idle);
    EXPECT_EQ(voice().state(), VoiceState::idle) << c.ticks;
    wait_until_step(base + c.stops - 1);
    EXPECT_EQ(voice().state(), VoiceState::idle) << c.ticks;
    wait_until_step(base + c.stops);
    EXPECT_EQ(voice().state(), VoiceState::stopped) << c.ticks;
  }
}

TEST_F(SoundTest, FullQueueBlocksTheCaller) {
  std::vector<std::int64_t> returned;
  for (int i = 0; i < 25; ++i) {
    sound::sound_tone(1000, 0.1f);
    returned.push_back(step());
    EXPECT_LE(voice().waiting(), sound::kQueueCapacity);
  }
  // The voice starts at step 64 and takes the first entry at 65: up to then
  // 20 entries wait.  Then one place frees every 3 steps.
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(returned[i], 64) << i;
  for (int i = 20; i < 25; ++i)
    EXPECT_EQ(returned[i], 65 + 3 * (i - 20)) << i;
  EXPECT_EQ(voice().waiting(), 20);
}

TEST_F(SoundTest, LongTuneBlocksUntilAllButTwentyAreTaken) {
  std::string tune = "O0L64";
  for (int i = 0; i < 25; ++i)
    tune += "CDEFG"[i % 5];
  sound::play_music(tune);
  ASSERT_EQ(log_.started.size(), 25u);
  const std::int64_t s0 = log_.started[0].step;
  for (int i = 0; i < 25; ++i)
    EXPECT_EQ(log_.started[i].step, s0 + 18 * i);
  EXPECT_EQ(step(), s0 + 24 * 18 + 6);  // 16 steps of tone, returns at 10 left
}

TEST_F(SoundTest, ZeroDurationSilencesAndDropsTheQueue) {
  for (int i = 0; i < 20; ++i)
    sound::sound_tone(1000 + i, 0.1f);  // steps 65..125
  wait_until_step(70);
  ASSERT_EQ(voice().state(), VoiceState::playing);
  sound::sound_tone(5, 0.0f);  // the frequency is not examined
  EXPECT_EQ(step(), 96);       // stopped at the next tick boundary
  EXPECT_EQ(voice().state(), VoiceState::stopped);
  EXPECT_EQ(voice().waiting(), 0);
  EXPECT_EQ(voice().output(), 0);
  ASSERT_FALSE(log_.changes.empty());
  EXPECT_EQ(log_.changes.back(), std::make_pair(std::int64_t{96}, std::uint16_t{0}));
  // A stopped voice: nothing to cut off, no wait.
  sound::sound_tone(5, 0.0f);
  EXPECT_EQ(step(), 96);
}

TEST_F(SoundTest, FinishSoundPlaysEverythingThenStops) {
  sound::play_music("O0L60CDADC");  // first note at 65, tune ends at 160
  sound::finish_sound();
  EXPECT_EQ(step(), 192);  // the tune ended at 160; then the next tick boundary
  EXPECT_EQ(voice().state(), VoiceState::stopped);
  EXPECT_EQ(log_.started.size(), 5u);
  // Already stopped: returns at once.
  sound::finish_sound();
  EXPECT_EQ(step(), 192);
}

TEST_F(SoundTest, InvalidArgumentsFailWithCode5) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"O7", [] { sound::play_music("O7"); }},
      {"L0", [] { sound::play_music("L0"); }},
      {"L65", [] { sound::play_music("L65"); }},
      {"unknown command", [] { sound::play_music("CX"); }},
      {"sharp", [] { sound::play_music("C#"); }},
      {"missing octave", [] { sound::play_music("O"); }},
      {"missing length", [] { sound::play_music("L C"); }},
      {"number beyond 16 bits", [] { sound::play_music("L65536"); }},
      {"carriage return", [] { sound::play_music("C\r"); }},
      // "," and ";" are skipped only where a command may start.
      {"comma before a number", [] { sound::play_music("O,3"); }},
      {"semicolon before a number", [] { sound::play_music("L;8C"); }},
      {"tone 36 Hz", [] { sound::sound_tone(36, 1.0f); }},
      {"tone 0 Hz", [] { sound::sound_tone(0, 1.0f); }},
      {"tone -1000 Hz", [] { sound::sound_tone(-1000, 1.0f); }},
      {"negative duration", [] { sound::sound_tone(440, -0.5f); }},
      {"duration too long", [] { sound::sound_tone(440, 67108872.0f); }},
      {"duration NaN", [nan] { sound::sound_tone(440, nan); }},
      {"duration infinite", [inf] { sound::sound_tone(440, inf); }},
      {"negative delay", [] { sound::delay_seconds(-0.01f); }},
      {"delay too long", [] { sound::delay_seconds(86401.0f); }},
      {"delay NaN", [nan] { sound::delay_seconds(nan); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_of(c.call), core::code::argument) << c.what;
  }
  // At the limits, no failure.
  EXPECT_EQ(failure_of([] { sound::sound_tone(37, 67108864.0f); }), 0);
  EXPECT_EQ(failure_of([] { sound::sound_tone(36, 0.0f); }), 0);
  EXPECT_EQ(failure_of([] { sound::play_music("O6L64L1O0"); }), 0);
  EXPECT_EQ(failure_of([] { sound::delay_seconds(0.0f); }), 0);
}

TEST_F(SoundTest, FailingTuneKeepsWhatItQueuedAndItsSettings) {
  const core::FailureCode code = failure_of([] { sound::play_music("O2L8CDO9E"); });
  EXPECT_EQ(code, core::code::argument);
  EXPECT_EQ(sound::note_player().octave, 2);
  EXPECT_EQ(sound::note_player().note_length, 8);
  EXPECT_EQ(voice().waiting(), 2);
  drain();
  ASSERT_EQ(log_.started.size(), 2u);
  EXPECT_EQ(log_.started[0].entry.divisor, 18078 >> 2);
  EXPECT_EQ(log_.started[1].entry.divisor, 16070 >> 2);
}

TEST_F(SoundTest, FailureCarriesTheCallersNumber) {
  for (int number : {0, 4321}) {
    try {
      sound::play_music("Z", core::CallSite{number});
      FAIL() << "no failure";
    } catch (const core::Failure& f) {
      EXPECT_EQ(f.site.number, number);
    }
  }
}

TEST_F(SoundTest, WaitTickEndsOnTheNextTickBoundary) {
  host_.wait(host_.now() + 1, {});
  sound::wait_tick();
  EXPECT_EQ(host_.now(), 2 * core::kTickPeriods);
  sound::wait_tick();
  EXPECT_EQ(host_.now(), 3 * core::kTickPeriods);
}

}  // namespace
