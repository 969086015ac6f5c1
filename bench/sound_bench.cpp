// The audio path's cost and latency, through LiveClock::render in buffers of
// 512 samples at 48000 Hz as an audio device would call it.
//
// BM_RenderOneSecond: time to render one second of sound; the counter
// core_percent is that time as a share of the second (goal: under 1 %).
// BM_SynthOneSecond: the synthesiser and the output stage alone, for each
// voicing (clean square, PC loudspeaker), on the top of the rising sweep
// (the most edges a second) and on silence: the same goal.
// BM_QueueToFirstSample: an idle voice gets one entry between two callbacks;
// counted is how many callbacks pass until the entry's first edge comes out
// and how far into the stream it lies (goal: within the next callback,
// at most 12 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "platform/live/live_clock.h"
#include "services/sound/output_stage.h"
#include "services/sound/synth.h"
#include "services/sound/voice.h"

namespace {

constexpr int kBuffer = 512;

void BM_RenderOneSecond(benchmark::State& state) {
  const auto divisor = static_cast<std::uint16_t>(state.range(0));
  std::vector<float> buffer(kBuffer);
  std::chrono::steady_clock::duration busy{};
  for (auto _ : state) {
    state.PauseTiming();
    sound::Voice voice;
    platform::LiveClock clock;
    clock.attach_voice(voice);
    // Tones of 3 steps, as the sweeps play them, kept topped up.
    for (int i = 0; i < sound::kQueueCapacity; ++i)
      voice.append({divisor, 3, 0});
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (int done = 0; done < sound::kSampleRate; done += kBuffer) {
      clock.render(buffer);
      while (voice.append({divisor, 3, 0})) {
      }
      benchmark::DoNotOptimize(buffer.data());
    }
    busy += std::chrono::steady_clock::now() - start;
  }
  // Seconds of work per second of sound, as a percentage.
  state.counters["core_percent"] =
      100.0 * std::chrono::duration<double>(busy).count() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RenderOneSecond)->Arg(119)->Arg(2386)->Arg(36)->Unit(benchmark::kMicrosecond);

void BM_SynthOneSecond(benchmark::State& state) {
  const auto voicing = static_cast<sound::Voicing>(state.range(0));
  const bool silent = state.range(1) == 0;
  std::vector<float> buffer(kBuffer);
  sound::SquareSynth synth;
  sound::OutputStage output(sound::kSampleRate, {voicing, 100, false});
  std::int64_t step = 0;
  std::uint16_t divisor = 126;
  std::chrono::steady_clock::duration busy{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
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
    busy += std::chrono::steady_clock::now() - start;
  }
  // Seconds of work per second of sound, as a percentage.
  state.counters["core_percent"] =
      100.0 * std::chrono::duration<double>(busy).count() / static_cast<double>(state.iterations());
  state.SetLabel(std::string(voicing == sound::Voicing::speaker ? "speaker" : "clean") +
                 (silent ? ", silence" : ", 10 kHz sweep"));
}
BENCHMARK(BM_SynthOneSecond)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMicrosecond);

void BM_QueueToFirstSample(benchmark::State& state) {
  std::mt19937 random(1);
  std::vector<float> buffer(kBuffer);
  double worst_ms = 0, sum_ms = 0;
  int worst_callbacks = 0;
  std::int64_t trials = 0;
  for (auto _ : state) {
    sound::Voice voice;
    platform::LiveClock clock;
    clock.attach_voice(voice);
    // Somewhere in the first tick, so the voice is still idle.
    const int before = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < before; ++i)
      clock.render(buffer);
    const std::int64_t queued_at = static_cast<std::int64_t>(before) * kBuffer;
    voice.append({2386, 100, 0});
    int callbacks = 0;
    std::int64_t first = -1;
    while (first < 0 && callbacks < 100) {
      clock.render(buffer);
      ++callbacks;
      for (int k = 0; k < kBuffer; ++k) {
        if (std::abs(buffer[k]) >= sound::kAmplitude / 2) {
          first = queued_at + static_cast<std::int64_t>(callbacks - 1) * kBuffer + k;
          break;
        }
      }
    }
    const double ms = 1000.0 * static_cast<double>(first - queued_at) / sound::kSampleRate;
    worst_ms = std::max(worst_ms, ms);
    sum_ms += ms;
    worst_callbacks = std::max(worst_callbacks, callbacks);
    ++trials;
  }
  state.counters["worst_ms"] = worst_ms;
  state.counters["mean_ms"] = trials ? sum_ms / static_cast<double>(trials) : 0;
  state.counters["worst_callbacks"] = worst_callbacks;
  state.counters["buffer_ms"] = 1000.0 * kBuffer / sound::kSampleRate;
}
BENCHMARK(BM_QueueToFirstSample)->Iterations(2000);

}  // namespace
