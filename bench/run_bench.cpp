// The whole intro on the virtual clock: how much faster than real time the
// recorder runs it, with and without writing its pictures and sound.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "apps/intro-record/recorder.h"
#include "intro/program.h"
#include "io/screen_png.h"
#include "io/wav.h"
#include "platform/virtual/virtual_host.h"
#include "services/sound/sound.h"
#include "services/sound/synth.h"
#include "services/sound/voice.h"

namespace {

namespace fs = std::filesystem;

// Runs in assets/, where the default Titel.dat lives.
struct InAssets {
  fs::path old = fs::current_path();
  InAssets() { fs::current_path(fs::path(PROJECT_DIR) / "assets"); }
  ~InAssets() { fs::current_path(old); }
};

void report_speed(benchmark::State& state, core::Periods run_length) {
  const double seconds = static_cast<double>(run_length) / core::kToneClockHz;
  state.counters["run_s"] = seconds;
  // Seconds of intro per second of work: the factor over real time.
  state.counters["x_realtime"] = benchmark::Counter(
      seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WholeRun(benchmark::State& state) {
  InAssets here;
  core::Periods length = 0;
  for (auto _ : state) {
    platform::VirtualHost host(false);
    benchmark::DoNotOptimize(intro::run(host));
    length = host.now();
  }
  report_speed(state, length);
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond);

// What `intro-record --scenes DIR --wav FILE` does.
void BM_WholeRunWithScenesAndWav(benchmark::State& state) {
  InAssets here;
  const fs::path out = fs::temp_directory_path() / "run_bench_out";
  fs::create_directories(out);
  core::Periods length = 0;
  for (auto _ : state) {
    platform::VirtualHost host(false);
    int scene = 0;
    host.on_step([&](std::string_view step, const screen::Screen& s) {
      png_io::write_screen_png(out / (std::to_string(++scene) + std::string(step) + ".png"), s);
    });
    record::SoundRecorder sound;
    sound::the_voice().set_listener(&sound);
    benchmark::DoNotOptimize(intro::run(host));
    sound::the_voice().set_listener(nullptr);
    length = host.now();
    const auto samples = sound::render_run(sound.changes, length);
    wav::write_wav((out / "run.wav").string(), samples, sound::kSampleRate);
  }
  fs::remove_all(out);
  report_speed(state, length);
}
BENCHMARK(BM_WholeRunWithScenesAndWav)->Unit(benchmark::kMillisecond);

}  // namespace
