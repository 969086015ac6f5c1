// The screen record, its palettes and colours, mode and colour changes, and
// single pixels.

#include "services/screen/screen.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "services/screen/detail.h"

namespace screen {
namespace {

Screen screen_state;
std::function<void()> mode_entered_hook;

constexpr Palette make_mode_palette() {
  Palette p{};
  for (int i = 0; i < 16; ++i)
    p[i] = static_cast<std::uint8_t>((i & 7) | ((i & 8) << 1));
  return p;
}

Screen start_screen() {
  Screen s;
  s.palette = default_palette;
  return s;
}

}  // namespace

const Palette mode_palette = make_mode_palette();
const Palette default_palette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
// (The builtin is std::bit_cast, which older standard libraries lack.)
const float circle_aspect = __builtin_bit_cast(float, std::uint32_t{0x3F555555});

Screen& the_screen() {
  return screen_state;
}

void reset_screen() {
  screen_state = start_screen();
  mode_entered_hook = nullptr;
}

void set_mode_entered_hook(std::function<void()> hook) {
  mode_entered_hook = std::move(hook);
}

Rgb code_rgb(std::uint8_t code) {
  if ((code & 0x17) == 0x06) return {0xAA, 0x55, 0x00};
  const std::uint8_t plus = (code & 0x10) ? 0x55 : 0x00;
  auto channel = [&](int bit) {
    return static_cast<std::uint8_t>(((code >> bit) & 1 ? 0xAA : 0x00) + plus);
  };
  return {channel(2), channel(1), channel(0)};
}

std::array<Rgb, 16> palette_rgb(const Palette& palette) {
  std::array<Rgb, 16> out{};
  for (int i = 0; i < 16; ++i)
    out[i] = code_rgb(palette[i]);
  return out;
}

void render_rgba(const Screen& s, std::span<std::uint32_t> out, PixelOrder order) {
  std::array<std::uint32_t, 16> lut{};
  const std::array<Rgb, 16> rgb = palette_rgb(s.palette);
  for (int i = 0; i < 16; ++i) {
    if (order == PixelOrder::argb_words) {
      lut[i] =
          0xFF000000u | std::uint32_t{rgb[i].r} << 16 | std::uint32_t{rgb[i].g} << 8 | rgb[i].b;
    } else {
      const std::uint8_t bytes[4] = {rgb[i].r, rgb[i].g, rgb[i].b, 0xFF};
      std::memcpy(&lut[i], bytes, sizeof bytes);
    }
  }
  // Two pixels per lookup: entry a | b << 4 holds the colours of a then b.
  std::array<std::uint64_t, 256> pairs{};
  for (int i = 0; i < 256; ++i)
    pairs[i] = lut[i & 15] | std::uint64_t{lut[i >> 4]} << 32;
  const std::size_t n = std::min(out.size(), s.pixels.size());
  const std::uint8_t* src = s.pixels.data();
  std::uint32_t* dst = out.data();
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 2 <= n; i += 2) {
      const std::uint64_t two = pairs[(src[i] & 15) | (src[i + 1] & 15) << 4];
      std::memcpy(dst + i, &two, sizeof two);
    }
  }
  for (; i < n; ++i)
    dst[i] = lut[src[i] & 15];
}

void set_screen_mode(int mode, CallSite site) {
  if (mode != 7) program::fail(program::code::argument, site);
  Screen& s = screen_state;
  s.foreground_colour = 15;
  if (s.mode_active) return;
  s.pixels.fill(0);
  s.palette = mode_palette;
  s.text_cursor = TextCursor{};
  s.mode_active = true;
  if (mode_entered_hook) mode_entered_hook();
}

void clear_screen() {
  screen_state.pixels.fill(0);
  screen_state.text_cursor = TextCursor{};
}

void set_colour(int foreground) {
  screen_state.foreground_colour = static_cast<std::uint8_t>(foreground & 15);
}

void set_colour(int foreground, int background_code) {
  set_colour(foreground);
  screen_state.palette = default_palette;
  screen_state.palette[0] = static_cast<std::uint8_t>(background_code & 63);
}

void plot_pixel(Wide x, Wide y, int colour, CallSite site) {
  detail::require_mode(site);
  const auto px = program::to_int16(x);
  const auto py = program::to_int16(y);
  if (!px || !py || !detail::on_screen(*px, *py)) return;
  screen_state.pixels[*py * kWidth + *px] = static_cast<std::uint8_t>(colour & 15);
}

namespace detail {

void require_mode(CallSite site) {
  if (!screen_state.mode_active) program::fail(program::code::argument, site);
}

}  // namespace detail

}  // namespace screen
