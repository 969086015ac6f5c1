#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <chrono>
#include <filesystem>

#include "intro/program.h"
#include "platform/live/flash_limiter.h"
#include "platform/look/crt_look.h"
#include "platform/sdl/sharp_scale.h"
#include "platform/terminal/term_image.h"
#include "platform/terminal/term_render.h"
#include "platform/virtual/virtual_host.h"
#include "services/screen/screen.h"

namespace {

// A busy screen: the title picture's worth of colours, every pixel random.
screen::Screen busy_screen(unsigned seed) {
  screen::Screen s;
  s.palette = screen::mode_palette;
  std::mt19937 random(seed);
  for (auto& p : s.pixels)
    p = static_cast<std::uint8_t>(random() & 15);
  return s;
}

void BM_RenderRgba(benchmark::State& state) {
  const screen::Screen s = busy_screen(1);
  std::vector<std::uint32_t> rgba(screen::kWidth * screen::kHeight);
  for (auto _ : state) {
    screen::render_rgba(s, rgba);
    benchmark::DoNotOptimize(rgba.data());
  }
}
BENCHMARK(BM_RenderRgba);

// The window's present: render_rgba, texture upload and the copy to a
// 1280 x 960 target.  Uses whichever video driver SDL finds; without a
// display the offscreen driver's software renderer.
void BM_WindowPresent(benchmark::State& state) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 1280, 960, SDL_WINDOW_HIDDEN);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  SDL_Texture* texture =
      renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   screen::kWidth, screen::kHeight)
               : nullptr;
  if (!texture) {
    state.SkipWithError(SDL_GetError());
  } else {
    screen::Screen s = busy_screen(2);
    std::vector<std::uint32_t> rgba(screen::kWidth * screen::kHeight);
    const SDL_Rect target{0, 0, 1280, 960};
    const bool copy = state.range(0) != 0;
    for (auto _ : state) {
      s.palette[0] ^= 0x3F;  // a flash: every frame differs
      screen::render_rgba(s, rgba);
      SDL_UpdateTexture(texture, nullptr, rgba.data(), screen::kWidth * 4);
      if (copy) {
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, &target);
      }
    }
  }
  if (texture) SDL_DestroyTexture(texture);
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  SDL_Quit();
}
BENCHMARK(BM_WindowPresent)->Arg(0)->Arg(1)->ArgNames({"with_copy"});

// Sharp-bilinear scaling of a busy frame to the window's picture: 1440 x 1080
// (fullscreen at 1920 x 1080) and 1000 x 750 (a window of no whole multiple).
void BM_SharpScale(benchmark::State& state) {
  const screen::Screen s = busy_screen(3);
  std::vector<std::uint32_t> rgba(screen::kWidth * screen::kHeight), scaled;
  screen::render_rgba(s, rgba);
  const int w = static_cast<int>(state.range(0)), h = w * 3 / 4;
  for (auto _ : state) {
    platform::sharp_scale(rgba.data(), screen::kWidth, screen::kHeight, w, h, scaled);
    benchmark::DoNotOptimize(scaled.data());
  }
}
BENCHMARK(BM_SharpScale)->Arg(1440)->Arg(1000)->ArgNames({"width"});

// The flash limiter on a frame whose palette turns light (the case that
// counts the screen's colours).
void BM_FlashLimiter(benchmark::State& state) {
  screen::Screen s = busy_screen(4);
  platform::FlashLimiter limiter(true);
  core::Periods t = 0;
  for (auto _ : state) {
    s.palette[0] ^= 0x3F;
    benchmark::DoNotOptimize(&limiter.filter(s, t += core::kRefreshPeriods));
  }
}
BENCHMARK(BM_FlashLimiter);

// The terminal's present for a 160 x 50 terminal: a full frame, and the
// diff after a star-flight-like change of a few hundred pixels.
void BM_TerminalFrame(benchmark::State& state) {
  const platform::term::Layout layout = platform::term::fit_layout(160, 50);
  screen::Screen s = busy_screen(3);
  std::vector<std::uint32_t> rgba(screen::kWidth * screen::kHeight);
  screen::render_rgba(s, rgba);
  const platform::term::Frame before = platform::term::sample_frame(rgba, layout);
  std::mt19937 random(4);
  for (int k = 0; k < 500; ++k)
    s.pixels[random() % s.pixels.size()] = 15;
  const bool diff = state.range(0) != 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    screen::render_rgba(s, rgba);
    const platform::term::Frame next = platform::term::sample_frame(rgba, layout);
    const std::string out = platform::term::render_frame(next, diff ? &before : nullptr, layout);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TerminalFrame)->Arg(0)->Arg(1)->ArgNames({"diff"});

// Every screen the intro shows, with how long it stands (virtual run).
struct Shown {
  std::vector<screen::Screen> screens;
  double seconds = 0;
};
const Shown& whole_run() {
  static const Shown shown = [] {
    Shown out;
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(PROJECT_DIR) / "assets");
    platform::VirtualHost host(false);
    host.on_advance([&](core::Periods, core::Periods, const screen::Screen& s) {
      if (out.screens.empty() || out.screens.back().pixels != s.pixels ||
          out.screens.back().palette != s.palette)
        out.screens.push_back(s);
    });
    intro::run(host);
    out.seconds = static_cast<double>(host.now()) / core::kToneClockHz;
    std::filesystem::current_path(old);
    return out;
  }();
  return shown;
}

// The terminal player's work for the whole run at 200 x 60 cells: every
// changed screen sampled and its changes rendered.  core_percent: the
// share of one core this takes while the intro plays (time per run over
// the run's length).
void BM_TerminalWholeRun(benchmark::State& state) {
  const Shown& shown = whole_run();
  const platform::term::Layout layout = platform::term::fit_layout(200, 60);
  std::vector<std::uint32_t> rgba(screen::kWidth * screen::kHeight);
  double bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    platform::term::Frame previous;
    bool have = false;
    bytes = 0;
    for (const screen::Screen& s : shown.screens) {
      screen::render_rgba(s, rgba);
      platform::term::Frame next = platform::term::sample_frame(rgba, layout);
      const std::string out =
          platform::term::render_frame(next, have ? &previous : nullptr, layout);
      bytes += static_cast<double>(out.size());
      previous = std::move(next);
      have = true;
    }
  }
  state.counters["frames"] = static_cast<double>(shown.screens.size());
  state.counters["bytes_per_s"] = bytes / shown.seconds;
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  state.counters["core_percent"] =
      100.0 * spent.count() / static_cast<double>(state.iterations()) / shown.seconds;
}
BENCHMARK(BM_TerminalWholeRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window's own work on the pictures of the whole run in fullscreen at
// 1920 x 1080, the picture 1440 x 1080: every changed screen made into the
// picture (look:0 sharp, render_rgba and sharp_scale; look:1 the CRT look).
// What follows (the upload and the copy to the display) is the same for
// both.  core_percent: the share of one core this takes while the intro
// plays.
void BM_WindowWholeRun(benchmark::State& state) {
  const Shown& shown = whole_run();
  constexpr int kW = 1440, kH = 1080;
  const bool crt = state.range(0) != 0;
  std::vector<std::uint32_t> rgba(screen::kWidth * screen::kHeight), scaled;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    platform::CrtLook look;  // the run starts afresh
    for (const screen::Screen& s : shown.screens) {
      if (crt) {
        benchmark::DoNotOptimize(look.render(s, kW, kH).data());
      } else {
        screen::render_rgba(s, rgba);
        platform::sharp_scale(rgba.data(), screen::kWidth, screen::kHeight, kW, kH, scaled);
        benchmark::DoNotOptimize(scaled.data());
      }
    }
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  const double per_run = spent.count() / static_cast<double>(state.iterations());
  state.counters["frames"] = static_cast<double>(shown.screens.size());
  state.counters["ms_per_frame"] = 1000 * per_run / static_cast<double>(shown.screens.size());
  state.counters["core_percent"] = 100.0 * per_run / shown.seconds;
}
BENCHMARK(BM_WindowWholeRun)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"look"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The CRT look of one busy frame at the window's sizes (1440 x 1080 in
// fullscreen at 1920 x 1080) and the video's (1280 x 960).
void BM_CrtLook(benchmark::State& state) {
  screen::Screen s = busy_screen(6);
  platform::CrtLook look;
  const int w = static_cast<int>(state.range(0)), h = w * 3 / 4;
  for (auto _ : state) {
    s.palette[0] ^= 0x3F;  // a flash: every frame differs
    benchmark::DoNotOptimize(look.render(s, w, h).data());
  }
}
BENCHMARK(BM_CrtLook)->Arg(1440)->Arg(1280)->ArgNames({"width"})->Unit(benchmark::kMillisecond);

// One image of the screen, as the player sends at most 10 a second: 64 x 24
// cells of 10 x 20 pixels (a 640 x 480 image).
void BM_TerminalImage(benchmark::State& state) {
  const auto graphics = static_cast<platform::term::Graphics>(state.range(0));
  platform::term::ImageEncoder encoder(graphics);
  const platform::term::Layout layout = platform::term::fit_layout(80, 23);
  screen::Screen s = busy_screen(5);
  std::vector<std::uint32_t> rgba(screen::kWidth * screen::kHeight);
  screen::render_rgba(s, rgba);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = encoder.encode(rgba, layout, 10, 20);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TerminalImage)
    ->Arg(static_cast<int>(platform::term::Graphics::kitty))
    ->Arg(static_cast<int>(platform::term::Graphics::sixel))
    ->Arg(static_cast<int>(platform::term::Graphics::iterm))
    ->ArgNames({"graphics"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
