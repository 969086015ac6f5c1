#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/terminal/term_render.h"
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

}  // namespace
