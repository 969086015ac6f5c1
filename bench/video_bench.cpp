// The video export, side by side with one plain ffmpeg run doing the same
// work: the recorder's own frames (PNG files) and its WAV file encoded the
// same way in one process (nearest-neighbour to 1280x960, libx264 veryfast,
// four threads, no B-frames, AAC at 128 kbit/s, the index moved to the
// front): wall time per video (the medians of five pairs, and of the
// ratio), and the peak resident memory of the largest process of each (the
// recorder's own is a few MB beside ffmpeg's).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs `args` (args[0] looked up on PATH) in `dir`; the largest resident
// size of it and its descendants in MB, or -1 when it failed.
double run(std::vector<std::string> args, const fs::path& dir) {
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  fs::current_path(old);
  if (rc != 0) return -1;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

fs::path work_dir() {
  fs::path dir = fs::temp_directory_path() / ("video_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// The plain ffmpeg run of the same work: the frames from PNG files and
// the WAV file, encoded the way the recorder asks for.
std::vector<std::string> plain_ffmpeg(const fs::path& dir) {
  return {"ffmpeg",
          "-hide_banner",
          "-loglevel",
          "error",
          "-y",
          "-framerate",
          "70",
          "-i",
          (dir / "frames" / "frame-%05d.png").string(),
          "-i",
          (dir / "sound.wav").string(),
          "-vf",
          "scale=1280:960:flags=neighbor",
          "-c:v",
          "libx264",
          "-preset",
          "veryfast",
          "-threads",
          "4",
          "-bf",
          "0",
          "-pix_fmt",
          "yuv420p",
          "-c:a",
          "aac",
          "-b:a",
          "128k",
          "-movflags",
          "+faststart",
          "-r",
          "70",
          (dir / "plain.mp4").string()};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Pairs run one after the other, plain ffmpeg first, so that both meet the
// same load of a busy machine: the medians of each, and of the ratio.
void BM_ExportBesidePlainFfmpeg(benchmark::State& state) {
  const fs::path dir = work_dir();
  const fs::path assets = fs::path(PROJECT_DIR) / "assets";
  if (run({INTRO_RECORD, "--quiet", "--frames", (dir / "frames").string(), "--wav",
           (dir / "sound.wav").string()},
          assets) < 0) {
    state.SkipWithError("intro-record --frames failed");
    return;
  }
  std::vector<double> plain, ours, ratio, plain_mb, ours_mb;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    plain_mb.push_back(run(plain_ffmpeg(dir), dir));
    auto t1 = std::chrono::steady_clock::now();
    ours_mb.push_back(run({INTRO_RECORD, "--quiet", "--video", (dir / "v.mp4").string()}, assets));
    auto t2 = std::chrono::steady_clock::now();
    if (plain_mb.back() < 0 || ours_mb.back() < 0) {
      state.SkipWithError("ffmpeg or intro-record --video failed (is ffmpeg installed?)");
      break;
    }
    plain.push_back(std::chrono::duration<double>(t1 - t0).count());
    ours.push_back(std::chrono::duration<double>(t2 - t1).count());
    ratio.push_back(ours.back() / plain.back());
  }
  state.counters["plain_s"] = median(plain);
  state.counters["recorder_s"] = median(ours);
  state.counters["ratio"] = median(ratio);
  state.counters["plain_peak_mb"] = median(plain_mb);
  state.counters["recorder_peak_mb"] = median(ours_mb);
  fs::remove_all(dir);
}

BENCHMARK(BM_ExportBesidePlainFfmpeg)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(5);

}  // namespace
