// The screen record, its palettes and colours, mode and colour changes, and
// single pixels.

#include "services/screen/screen.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "services/screen/detail.h"
#include "services/state.h"

namespace screen {

// (The builtin is std::bit_cast, which older standard libraries lack.)
const float circle_aspect = __builtin_bit_cast(float, std::uint32_t{0x3F555555});

Screen& the_screen() {
  return services::state().screen;
}

// Replacing the whole record also clears mode_active, so drawing calls that go through
// require_mode fail until set_screen_mode(7) runs again. That call then does its full entry, but
// with no hook to call unless one has been set anew.
void reset_screen() {
  services::state().screen = start_screen();
  services::state().mode_entered_hook = nullptr;
}

void set_mode_entered_hook(std::function<void()> hook) {
  services::state().mode_entered_hook = std::move(hook);
}

Rgb code_rgb(std::uint8_t code) {
  // Bits 3 and 5 play no part, so 0x06, 0x0E, 0x26 and 0x2E all show brown. Code 0x16 has bit 4
  // set, misses this case and comes out as FF, FF, 55.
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

double srgb_to_linear(std::uint8_t v) {
  // Filled once, on the first call, so that later calls cost a lookup instead of a pow.
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
      const double c = static_cast<double>(i) / 255.0;
      t[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  return table[v];
}

std::uint8_t linear_to_srgb(double c) {
  // Keeps v * 255 within 0..255, so the narrowing cast below cannot wrap.
  c = std::clamp(c, 0.0, 1.0);
  const double v = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(v * 255));
}

double relative_luminance(Rgb c) {
  return 0.2126 * srgb_to_linear(c.r) + 0.7152 * srgb_to_linear(c.g) + 0.0722 * srgb_to_linear(c.b);
}

void render_rgba(const Screen& s, std::span<std::uint32_t> out, PixelOrder order) {
  std::array<std::uint32_t, 16> lut{};
  const std::array<Rgb, 16> rgb = palette_rgb(s.palette);
  for (int i = 0; i < 16; ++i) {
    if (order == PixelOrder::argb_words) {
      lut[i] = argb_word(rgb[i]);
    } else {
      // Copied as bytes rather than shifted into a word, so the order in memory is the same on
      // either endianness.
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
  // Only on a little-endian machine does the low half of a pair, the left pixel, land first in
  // memory. Elsewhere the single-pixel loop below does all the work; here it picks up the last
  // pixel of an odd count.
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 2 <= n; i += 2) {
      const std::uint64_t two = pairs[(src[i] & 15) | (src[i + 1] & 15) << 4];
      std::memcpy(dst + i, &two, sizeof two);
    }
  }
  for (; i < n; ++i)
    dst[i] = lut[src[i] & 15];
}

void render_rgb(const Screen& s, std::span<std::uint8_t> out) {
  const std::array<Rgb, 16> rgb = palette_rgb(s.palette);
  // Whole pixels only: a span of 10 bytes gets 3 pixels and its last byte is left alone.
  const std::size_t n = std::min(out.size() / 3, s.pixels.size());
  std::uint8_t* dst = out.data();
  for (std::size_t i = 0; i < n; ++i) {
    const Rgb c = rgb[s.pixels[i] & 15];
    *dst++ = c.r;
    *dst++ = c.g;
    *dst++ = c.b;
  }
}

void set_screen_mode(int mode, CallSite site) {
  if (mode != 7) core::fail(core::code::argument, site);
  Screen& s = the_screen();
  // Set before the early return: asking for mode 7 again resets the foreground but keeps the
  // picture, palette and cursor.
  s.foreground_colour = 15;
  if (s.mode_active) return;
  s.pixels.fill(0);
  s.palette = mode_palette;
  s.text_cursor = TextCursor{};
  s.mode_active = true;
  // Called last, so the hook finds the screen cleared and mode_active set, and may draw.
  if (const auto& hook = services::state().mode_entered_hook) hook();
}

void clear_screen() {
  Screen& s = the_screen();
  s.pixels.fill(0);
  s.text_cursor = TextCursor{};
}

void set_colour(int foreground) {
  the_screen().foreground_colour = static_cast<std::uint8_t>(foreground & 15);
}

// The pixels are untouched, so what is already drawn changes colour at the next render. Index 8,
// for one, goes from code 0x10 of mode_palette to 0x38.
void set_colour(int foreground, int background_code) {
  set_colour(foreground);
  Screen& s = the_screen();
  s.palette = default_palette;
  s.palette[0] = static_cast<std::uint8_t>(background_code & 63);
}

void plot_pixel(Wide x, Wide y, int colour, CallSite site) {
  // Checked before the coordinates, so a call outside the mode fails even for a point that would
  // be ignored.
  detail::require_mode(site);
  const auto px = core::to_int16(x);
  const auto py = core::to_int16(y);
  if (!px || !py || !detail::on_screen(*px, *py)) return;
  the_screen().pixels[*py * kWidth + *px] = static_cast<std::uint8_t>(colour & 15);
}

namespace detail {

void require_mode(CallSite site) {
  if (!the_screen().mode_active) core::fail(core::code::argument, site);
}

}  // namespace detail

}  // namespace screen
