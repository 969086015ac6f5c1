// The page's audio path without a browser: the feed clock steps the voice
// ahead of the worklet's reports, the queued synthesiser renders what it is
// allowed, and together they must sound exactly like the recorder's offline
// render of the same voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/web/feed_clock.h"
#include "platform/web/queued_synth.h"
#include "services/sound/synth.h"
#include "services/sound/voice.h"

namespace {

using platform::FeedClock;
using platform::OutputChange;
using platform::Periods;
using platform::QueuedSynth;

struct Change {
  std::int64_t step;
  std::uint16_t divisor;
};

struct Log : sound::VoiceListener {
  void entry_started(std::int64_t, const sound::SoundEntry&) override {}
  void output_changed(std::int64_t step, std::uint16_t divisor) override {
    changes.push_back({step, divisor});
  }
  std::vector<Change> changes;
};

// A worklet: renders 128-sample quanta as far as it is allowed, reporting
// its position to the clock every `report_every` quanta; a starved quantum
// is reported at once.
struct Worklet {
  Worklet(int rate, int report_every) : synth(rate), report_every(report_every) {}

  void take(FeedClock& clock, std::int64_t rendered) {
    std::vector<OutputChange> changes;
    if (!clock.advance(rendered, changes)) return;
    for (const OutputChange& c : changes)
      synth.change(c);
    synth.allow(clock.renderable());
  }

  void run(FeedClock& clock, int quanta) {
    take(clock, 0);
    for (int q = 0; q < quanta; ++q) {
      float quantum[128];
      const std::size_t n = synth.render(quantum);
      heard.insert(heard.end(), quantum, quantum + n);
      starved += n < 128;
      if (n < 128 || (q + 1) % report_every == 0) take(clock, synth.position());
    }
  }

  QueuedSynth synth;
  int report_every;
  std::vector<float> heard;
  int starved = 0;
};

void queue_tune(sound::Voice& voice) {
  const sound::SoundEntry tune[] = {
      {2712, 7, 2}, {1193, 3, 0}, {36, 4, 1}, {119, 5, 3}, {18078, 9, 0}, {4000, 1, 1},
  };
  for (const sound::SoundEntry& e : tune)
    ASSERT_TRUE(voice.append(e));
}

TEST(FeedClockTest, WorkletSoundsLikeTheOfflineRender) {
  struct Case {
    int rate;
    int report_every;  // quanta between reports
    std::int64_t lookahead;
  };
  for (const Case c : {Case{48000, 4, 1500}, Case{44100, 1, 1378}, Case{48000, 11, 1500}}) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, report every " << c.report_every);
    sound::Voice voice;
    Log log;
    voice.set_listener(&log);
    queue_tune(voice);
    FeedClock clock(c.rate, c.lookahead);
    clock.attach_voice(voice);
    Worklet worklet(c.rate, c.report_every);
    worklet.run(clock, 500);

    ASSERT_GE(log.changes.size(), 6u);
    const std::vector<std::int16_t> offline = sound::render_run(
        log.changes, static_cast<Periods>(worklet.heard.size()) * 1193182 / c.rate, c.rate);
    const std::size_t n = std::min(offline.size(), worklet.heard.size());
    ASSERT_GT(n, static_cast<std::size_t>(sound::step_sample(log.changes.back().step, c.rate)));
    std::size_t differ = 0;
    for (std::size_t i = 0; i < n; ++i)
      differ += sound::to_pcm16(worklet.heard[i]) != offline[i];
    EXPECT_EQ(differ, 0u);
    // Reports less often than the lookahead covers leave the worklet short.
    EXPECT_EQ(worklet.starved > 0, c.report_every * 128 > c.lookahead);
  }
}

TEST(FeedClockTest, TimeFollowsTheRenderedSamples) {
  FeedClock clock(48000, 1500);
  std::vector<OutputChange> changes;
  EXPECT_EQ(clock.now(), 0);
  ASSERT_TRUE(clock.advance(0, changes));
  EXPECT_EQ(clock.renderable(), 1500);
  const Periods first = clock.now();
  // 1516 samples stepped (the renderable ones and the kernel's reach).
  EXPECT_EQ(first, 1516LL * 1193182 / 48000);
  std::int64_t unstepped = 1;
  while (sound::step_sample(unstepped, 48000) < 1516)
    ++unstepped;
  EXPECT_LT(first, unstepped * platform::kStepPeriods);

  EXPECT_FALSE(clock.advance(0, changes)) << "a repeated report is nothing new";
  ASSERT_TRUE(clock.advance(48000, changes));
  EXPECT_EQ(clock.renderable(), 49500);
  EXPECT_GT(clock.now(), first);
  EXPECT_LE(clock.now(), (48000 + 1516) * 1193182LL / 48000);
  EXPECT_FALSE(clock.advance(47000, changes)) << "an older report changes nothing";
  EXPECT_EQ(clock.renderable(), 49500);
  EXPECT_TRUE(changes.empty()) << "no voice attached: nothing sounds";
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
