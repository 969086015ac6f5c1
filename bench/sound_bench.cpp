// The audio path's cost, as the live hosts run it: the feed clock steps the
// voice on the scene thread and queues its output changes; the device's
// callback renders them through the queued synthesiser, in buffers of 512
// samples at 48000 Hz.
//
// BM_TakeOneSecond: the callback's time to render one second of sound; the
// counter core_percent is that time as a share of the second (goal: under
// 1 %).  scene_percent is the scene thread's share for stepping the voice
// and queueing the changes.
// BM_SynthOneSecond: the synthesiser and the output stage alone, for each
// voicing (clean square, PC loudspeaker), on the top of the rising sweep
// (the most edges a second) and on silence, counted in the thread's own
// processor time: the same goal.

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/feed/feed_clock.h"
#include "platform/feed/queued_synth.h"
#include "services/sound/output_stage.h"
#include "services/sound/synth.h"
#include "services/sound/voice.h"

namespace {

constexpr int kBuffer = 512;

void BM_TakeOneSecond(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto divisor = static_cast<std::uint16_t>(state.range(0));
  std::vector<float> buffer(kBuffer);
  std::vector<platform::OutputChange> changes;
  changes.reserve(1024);
  Clock::duration device{}, scene{};
  for (auto _ : state) {
    state.PauseTiming();
    sound::Voice voice;
    platform::FeedClock clock(sound::kSampleRate, kBuffer + sound::kSampleRate / 24);
    platform::QueuedSynth synth(sound::kSampleRate);
    clock.attach_voice(voice);
    state.ResumeTiming();
    for (int done = 0; done < sound::kSampleRate; done += kBuffer) {
      // Tones of 3 steps, as the sweeps play them, kept topped up.
      const auto t0 = Clock::now();
      while (voice.append({divisor, 3, 0})) {
      }
      clock.report(synth.rendered());
      changes.clear();
      clock.run(core::kNever, {}, changes);
      for (const platform::OutputChange& c : changes)
        synth.change(c);
      synth.allow(clock.renderable());
      const auto t1 = Clock::now();
      synth.render(buffer);
      benchmark::DoNotOptimize(buffer.data());
      const auto t2 = Clock::now();
      scene += t1 - t0;
      device += t2 - t1;
    }
  }
  const auto percent = [&](Clock::duration d) {
    return 100.0 * std::chrono::duration<double>(d).count() /
           static_cast<double>(state.iterations());
  };
  state.counters["core_percent"] = percent(device);
  state.counters["scene_percent"] = percent(scene);
}
BENCHMARK(BM_TakeOneSecond)->Arg(119)->Arg(2386)->Arg(36)->Unit(benchmark::kMicrosecond);

void BM_SynthOneSecond(benchmark::State& state) {
  const auto voicing = static_cast<sound::Voicing>(state.range(0));
  const bool silent = state.range(1) == 0;
  std::vector<float> buffer(kBuffer);
  sound::SquareSynth synth;
  sound::OutputStage output(sound::kSampleRate, {voicing, 100, false});
  std::int64_t step = 0;
  std::uint16_t divisor = 126;
  // The thread's own processor time, so other work on a busy machine does
  // not count.
  auto cpu_seconds = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  double busy = 0;
  for (auto _ : state) {
    const double start = cpu_seconds();
    for (int done = 0; done < sound::kSampleRate; done += kBuffer) {
      // Tones of 3 steps from 9470 to 10027 Hz, as the sweep ends (or silence).
      const std::int64_t reach = synth.position() + kBuffer + sound::SquareSynth::kHalfWidth;
      while (sound::step_sample(step) < reach) {
        synth.set_divisor(sound::step_sample(step), silent ? 36 : divisor);
        divisor = divisor == 119 ? 126 : divisor - 1;
        step += 3;
      }
      synth.render(buffer);
      output.process(buffer);
      benchmark::DoNotOptimize(buffer.data());
    }
    busy += cpu_seconds() - start;
  }
  // Seconds of processor time per second of sound, as a percentage.
  state.counters["core_percent"] = 100.0 * busy / static_cast<double>(state.iterations());
  state.SetLabel(std::string(voicing == sound::Voicing::speaker ? "speaker" : "clean") +
                 (silent ? ", silence" : ", 10 kHz sweep"));
}
BENCHMARK(BM_SynthOneSecond)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
