// The page's timeline without a browser: a host built like the page host
// (the feed clock, and a worklet of the queued synthesiser that renders in
// quanta and reports now and then) plays a scene.  Waiting for the worklet
// must move nothing: the clock readings and the output changes are the
// unpaced clock's (the recorder's), and the samples those of the recorder's
// offline render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <vector>

#include "core/host.h"
#include "intro/program.h"
#include "platform/feed/feed_clock.h"
#include "platform/feed/queued_synth.h"
#include "platform/virtual/virtual_host.h"
#include "services/screen/screen.h"
#include "services/sound/sound.h"
#include "services/sound/synth.h"
#include "services/sound/voice.h"
#include "tests/golden_support.h"
#include "tests/temp_dir.h"

namespace sound {
// Readable failures: gtest finds this beside the type.
void PrintTo(const VoiceLog::Change& c, std::ostream* out) {
  *out << "{step " << c.step << ": " << c.divisor << "}";
}
}  // namespace sound

namespace {

using core::Periods;
using platform::FeedClock;
using platform::OutputChange;
using platform::QueuedSynth;

using Change = sound::VoiceLog::Change;

// The page host's waits (wait_on, as WebHost uses it), with the worklet played
// in place of the browser:
// `report_every` quanta of 128 samples between reports, or fewer when the
// worklet runs short.
class PageHost final : public core::Host {
 public:
  PageHost(int rate, int report_every, std::int64_t lookahead)
      : clock_(rate, lookahead), synth_(rate), report_every_(report_every) {}

  Periods now() override { return clock_.now(); }
  void wait(Periods deadline, const std::function<bool()>& done) override {
    std::vector<OutputChange> changes;
    platform::wait_on(
        clock_, deadline, done, changes,
        [this](const std::vector<OutputChange>& batch) {
          for (const OutputChange& c : batch)
            ASSERT_TRUE(synth_.change(c));
          synth_.allow(clock_.renderable());
        },
        [this] { play(); });
  }
  void attach_voice(sound::Voice& voice) override { clock_.attach_voice(voice); }
  void open_display() override {}
  void present(const screen::Screen&) override {}
  void refresh(const screen::Screen&) override { wait(now() + core::kRefreshPeriods, {}); }
  void close_display() override {}
  void poll_input() override {}
  void write_console(std::string_view) override {}

  std::vector<float> heard;
  int short_quanta = 0;

 private:
  void play() {
    for (int q = 0; q < report_every_; ++q) {
      float quantum[128];
      const std::size_t n = synth_.render(quantum);
      heard.insert(heard.end(), quantum, quantum + n);
      if (n < 128) {
        ++short_quanta;
        ASSERT_GT(n, 0u) << "the worklet may always play on when time has to wait for it";
        break;
      }
    }
    clock_.report(synth_.position());
  }

  FeedClock clock_;
  QueuedSynth synth_;
  int report_every_;
};

// Music, tones, tick waits, refreshes and the end of the sound; the clock
// is read after each.
std::vector<Periods> play_scene() {
  core::Host& host = core::host();
  std::vector<Periods> times;
  const auto mark = [&] { times.push_back(host.now()); };
  sound::reset_sound();
  mark();
  sound::play_music("O2L16CDEFGABO3C");
  mark();
  for (int i = 1; i <= 12; ++i)
    sound::sound_tone(200 * i, 0.1f);
  mark();
  for (int i = 0; i < 7; ++i)
    host.refresh(screen::the_screen());
  mark();
  sound::delay_seconds(0.2f);
  mark();
  sound::play_music("L8GEC");
  mark();
  sound::finish_sound();
  mark();
  return times;
}

struct Played {
  std::vector<Periods> times;
  std::vector<Change> changes;
};

Played run_on(core::Host& host) {
  sound::VoiceLog log;
  sound::the_voice().set_listener(&log);
  host.attach_voice(sound::the_voice());
  core::set_host(&host);
  Played run;
  run.times = play_scene();
  core::set_host(nullptr);
  sound::the_voice().set_listener(nullptr);
  run.changes = log.changes;
  return run;
}

TEST(PageTimelineTest, WaitingForTheWorkletMovesNoMoment) {
  platform::VirtualHost virtual_host;
  const Played expected = run_on(virtual_host);
  ASSERT_GT(expected.changes.size(), 20u);

  struct Case {
    int rate;
    int report_every;  // quanta between reports
    std::int64_t lookahead;
  };
  for (const Case c :
       {Case{48000, 2, 2000}, Case{44100, 1, 1837}, Case{48000, 8, 1500}, Case{48000, 16, 1500}}) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, a report every " << c.report_every
                                      << " quanta, lookahead " << c.lookahead);
    PageHost page(c.rate, c.report_every, c.lookahead);
    const Played got = run_on(page);
    EXPECT_EQ(got.times, expected.times);
    EXPECT_EQ(got.changes, expected.changes);
    // Reports further apart than the lookahead leave the worklet short.
    EXPECT_EQ(page.short_quanta > 0, c.report_every * 128 > c.lookahead);

    const std::vector<std::int16_t> offline = sound::render_run(
        expected.changes, static_cast<Periods>(page.heard.size()) * 1193182 / c.rate, c.rate);
    const std::size_t n = std::min(offline.size(), page.heard.size());
    ASSERT_GT(n,
              static_cast<std::size_t>(sound::step_sample(expected.changes.back().step, c.rate)));
    std::size_t differ = 0;
    for (std::size_t i = 0; i < n; ++i)
      differ += sound::to_pcm16(page.heard[i]) != offline[i];
    EXPECT_EQ(differ, 0u);
  }
}

TEST(FeedClockTest, TimeWaitsForTheRenderer) {
  FeedClock clock(48000, 1500);
  std::vector<OutputChange> changes;
  const Periods second = core::kToneClockHz;
  EXPECT_FALSE(clock.run(second, {}, changes));
  const Periods first_limit = 1500LL * 1193182 / 48000;
  EXPECT_EQ(clock.now(), first_limit) << "no further than the lookahead before any report";
  EXPECT_FALSE(clock.run(second, {}, changes)) << "nothing moves without a report";
  EXPECT_EQ(clock.now(), first_limit);
  clock.report(48000);
  EXPECT_TRUE(clock.run(second, {}, changes));
  EXPECT_EQ(clock.now(), second);
  clock.report(47000);  // an older report changes nothing
  EXPECT_FALSE(clock.run(2 * second, {}, changes));
  EXPECT_EQ(clock.now(), (48000LL + 1500) * 1193182 / 48000);
  EXPECT_GE(clock.renderable(), 48000 + 1500 - 2 * sound::SquareSynth::kHalfWidth - 83)
      << "the renderer may play up to the step boundary before the clock";
  EXPECT_TRUE(changes.empty()) << "no voice attached: nothing sounds";
}

TEST(FeedClockTest, AStopBetweenBoundariesIsHeardFromTheNextOne) {
  sound::Voice voice;
  FeedClock clock(48000, 48000);
  clock.attach_voice(voice);
  ASSERT_TRUE(voice.append({1000, 100, 0}));
  std::vector<OutputChange> changes;
  const Periods mid = 5 * core::kStepPeriods + 100;
  EXPECT_TRUE(clock.run(mid, {}, changes));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].sample, core::step_sample(1, 48000));
  EXPECT_EQ(changes[0].divisor, 1000);
  voice.stop(5);
  changes.clear();
  // Not yet at the next boundary: nothing changes.
  EXPECT_TRUE(clock.run(6 * core::kStepPeriods - 1, {}, changes));
  EXPECT_TRUE(changes.empty());
  // The stretch of a stopped voice passes at once, silence from boundary 6.
  const std::function<bool()> never = [] { return false; };
  EXPECT_TRUE(clock.run(40 * core::kStepPeriods + 7, never, changes));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].sample, core::step_sample(6, 48000));
  EXPECT_EQ(changes[0].divisor, 0);
  EXPECT_EQ(clock.now(), 40 * core::kStepPeriods + 7);
  // Started again, the voice is stepped from the next boundary on.
  voice.start();
  ASSERT_TRUE(voice.append({2000, 3, 0}));
  changes.clear();
  EXPECT_TRUE(clock.run(43 * core::kStepPeriods, {}, changes));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].sample, core::step_sample(41, 48000));
  EXPECT_EQ(changes[0].divisor, 2000);
}

TEST(QueuedSynthTest, RendersNoFurtherThanAllowed) {
  QueuedSynth synth(48000);
  float out[128];
  EXPECT_EQ(synth.render(out), 0u);
  synth.allow(100);
  EXPECT_EQ(synth.render(out), 100u);
  EXPECT_EQ(synth.position(), 100);
  synth.allow(50);  // a limit never moves back
  synth.allow(300);
  EXPECT_EQ(synth.render(out), 128u);
  EXPECT_EQ(synth.render(out), 72u);
  EXPECT_EQ(synth.render(out), 0u);
}

}  // namespace

// The whole intro on the page's timeline: the worklet plays the golden WAV
// (tests/golden/sound.wav.gz), sample for sample.
class PageRunTest : public test_support::TempDirTest {};

TEST_F(PageRunTest, TheWholeRunIsTheGoldenSound) {
  golden::Wav want;
  ASSERT_EQ(golden::read_wav_gz(PROJECT_DIR "/tests/golden/sound.wav.gz", want), "");
  std::filesystem::copy_file(PROJECT_DIR "/assets/Titel.dat", dir_ / "Titel.dat");
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  PageHost page(48000, 2, 2000);
  const int status = intro::run(page);
  std::filesystem::current_path(old);
  ASSERT_EQ(status, program::kExitOk);

  std::vector<std::int16_t> heard;
  for (float s : page.heard)
    heard.push_back(sound::to_pcm16(s));
  // When the run ends the worklet has played all but its lookahead (2000
  // samples, silent there: the last tone ends in the closing wait).
  ASSERT_GE(heard.size() + 2000, want.samples.size());
  ASSERT_LE(heard.size(), want.samples.size());
  want.samples.resize(heard.size());
  const std::string d = golden::compare_samples(want.samples, heard, want.rate);
  if (!d.empty()) ADD_FAILURE() << d;
}
