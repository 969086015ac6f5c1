// The video export, side by side with one plain ffmpeg run doing the same
// work: the recorder's own frames (PNG files) and its WAV file encoded the
// same way in one process (nearest-neighbour to 1280x960, libx264 veryfast,
// four threads, no B-frames, AAC at 128 kbit/s, the index moved to the
// front): wall time per video (the median of five), and the peak resident
// memory of the largest process of each (the recorder's own is a few MB
// beside ffmpeg's).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

void BM_PlainFfmpeg(benchmark::State& state) {
  const fs::path dir = work_dir();
  const fs::path assets = fs::path(PROJECT_DIR) / "assets";
  if (run({INTRO_RECORD, "--quiet", "--frames", (dir / "frames").string(), "--wav",
           (dir / "sound.wav").string()},
          assets) < 0) {
    state.SkipWithError("intro-record --frames failed");
    return;
  }
  double peak = 0;
  for (auto _ : state) {
    peak = run({"ffmpeg",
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
                (dir / "plain.mp4").string()},
               dir);
    if (peak < 0) {
      state.SkipWithError("ffmpeg failed (is it installed?)");
      break;
    }
  }
  state.counters["peak_rss_mb"] = peak;
  fs::remove_all(dir);
}

void BM_RecorderVideo(benchmark::State& state) {
  const fs::path dir = work_dir();
  const fs::path assets = fs::path(PROJECT_DIR) / "assets";
  double peak = 0;
  for (auto _ : state) {
    peak = run({INTRO_RECORD, "--quiet", "--video", (dir / "v.mp4").string()}, assets);
    if (peak < 0) {
      state.SkipWithError("intro-record --video failed (is ffmpeg installed?)");
      break;
    }
  }
  state.counters["peak_rss_mb"] = peak;
  fs::remove_all(dir);
}

BENCHMARK(BM_PlainFfmpeg)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RecorderVideo)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
