// The screen's hot paths against bare loops doing the same pixel work:
// one star-flight frame, a full-screen flood fill, the RGBA rendering.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "services/screen/screen.h"

namespace {

using core::Wide;

constexpr int kStars = 1001;

// Index i names one star across all three arrays; the coordinates are floats because move leaves
// fractions.
struct Stars {
  std::array<float, kStars> x, y;
  std::array<int, kStars> colour;
};

// A field like the intro's: positions on the screen, colours 15, 7 and 8.
Stars make_stars() {
  Stars s{};
  std::uint32_t state = 0xFFFFFFFF;
  // Treats the upper 31 bits of the state as a fraction of 2^31 and scales it to 0..n-1: the first
  // state, 4160191484, halves to 2080095742, and n = 320 then gives 309. The product needs 64
  // bits, and the fixed seed gives both star benchmarks the same field.
  auto next = [&](std::uint32_t n) {
    state = state * 134775813u + 1;
    return static_cast<std::uint32_t>((std::uint64_t{state >> 1} * n) >> 31);
  };
  const int colours[] = {15, 7, 8};
  for (int i = 0; i < kStars; ++i) {
    s.x[i] = static_cast<float>(next(screen::kWidth));
    s.y[i] = static_cast<float>(next(screen::kHeight));
    s.colour[i] = colours[next(3)];
  }
  return s;
}

// The first frame's move: 5 % outward from the centre, then the drift.
void move(float& x, float& y) {
  // Each store rounds to float before the next step reads it, so merging the two could change the
  // last bits. From x = 200 the spread gives 202 and the drift 197; from y = 50 they give 47.5 and
  // 52.5.
  x = static_cast<float>(Wide{x} - (160 - Wide{x}) / 20);
  y = static_cast<float>(Wide{y} - (100 - Wide{y}) / 20);
  x = static_cast<float>(Wide{x} + -5);
  y = static_cast<float>(Wide{y} + 5);
}

void BM_StarFrame_PlotPixel(benchmark::State& state) {
  screen::reset_screen();
  screen::set_screen_mode(7);
  const Stars start = make_stars();
  Stars s = start;
  for (auto _ : state) {
    // Restarting from the same field keeps every iteration on the first frame; otherwise the stars
    // would travel further with each pass. The bare loop times the same copy.
    s = start;
    for (int i = 0; i < kStars; ++i)
      screen::plot_pixel(s.x[i], s.y[i], s.colour[i]);
    for (int i = 0; i < kStars; ++i) {
      // The erase must precede the move, which overwrites the coordinates the star was drawn at.
      screen::plot_pixel(s.x[i], s.y[i], 0);
      move(s.x[i], s.y[i]);
    }
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kStars);
}
BENCHMARK(BM_StarFrame_PlotPixel);

// The same pixels written straight into the array: no mode test, no range
// test, no 16-bit conversion (every star of the first frame is on screen).
void BM_StarFrame_BareLoop(benchmark::State& state) {
  std::vector<std::uint8_t> pixels(screen::kWidth * screen::kHeight);
  const Stars start = make_stars();
  Stars s = start;
  auto at = [&](float x, float y) -> std::uint8_t& {
    // Row-major index without a bounds check: it relies on being called only with the starting
    // positions, before move changes them.
    return pixels[static_cast<int>(std::nearbyint(y)) * screen::kWidth +
                  static_cast<int>(std::nearbyint(x))];
  };
  for (auto _ : state) {
    s = start;
    for (int i = 0; i < kStars; ++i)
      at(s.x[i], s.y[i]) = static_cast<std::uint8_t>(s.colour[i]);
    for (int i = 0; i < kStars; ++i) {
      at(s.x[i], s.y[i]) = 0;
      move(s.x[i], s.y[i]);
    }
    benchmark::DoNotOptimize(s);
    // The buffer's address must escape for ClobberMemory to cover it; otherwise the compiler could
    // drop the stores.
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kStars);
}
BENCHMARK(BM_StarFrame_BareLoop);

// Each pass fills the whole screen in a new colour up to that colour.
void BM_FullScreen_PaintRegion(benchmark::State& state) {
  screen::reset_screen();
  screen::set_screen_mode(7);
  int colour = 5;
  for (auto _ : state) {
    // Passes paint 6, 5, 6 and so on, so the previous pass leaves no pixel in the new border
    // colour to stop the fill early.
    colour = colour == 5 ? 6 : 5;
    screen::paint_region(160, 100, colour, colour);
    benchmark::ClobberMemory();
  }
  // Checked once after timing, at a corner far from the seed, so the test costs the loop nothing.
  if (screen::the_screen().at(0, 0) != colour) state.SkipWithError("the fill missed a pixel");
  state.SetBytesProcessed(state.iterations() * screen::kWidth * screen::kHeight);
}
BENCHMARK(BM_FullScreen_PaintRegion);

void BM_FullScreen_BareFill(benchmark::State& state) {
  std::vector<std::uint8_t> pixels(screen::kWidth * screen::kHeight);
  std::uint8_t colour = 5;
  for (auto _ : state) {
    colour = colour == 5 ? 6 : 5;
    std::fill(pixels.begin(), pixels.end(), colour);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * screen::kWidth * screen::kHeight);
}
BENCHMARK(BM_FullScreen_BareFill);

void BM_Frame_RenderRgba(benchmark::State& state) {
  screen::reset_screen();
  screen::Screen& s = screen::the_screen();
  // Cycles through colours 0 to 15, so neighbouring pixels differ and the conversion never sees a
  // flat picture.
  for (std::size_t i = 0; i < s.pixels.size(); ++i)
    s.pixels[i] = static_cast<std::uint8_t>(i % 16);
  std::vector<std::uint32_t> out(s.pixels.size());
  for (auto _ : state) {
    screen::render_rgba(s, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Counts the bytes written, four per pixel, which makes the rate comparable with the memcpy
  // below.
  state.SetBytesProcessed(state.iterations() * out.size() * 4);
}
BENCHMARK(BM_Frame_RenderRgba);

void BM_Frame_BareMemcpy(benchmark::State& state) {
  std::vector<std::uint32_t> in(screen::kWidth * screen::kHeight, 0xFF123456u);
  std::vector<std::uint32_t> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size() * 4);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * out.size() * 4);
}
BENCHMARK(BM_Frame_BareMemcpy);

}  // namespace
