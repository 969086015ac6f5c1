// The screen: 320 x 200 pixels of 4-bit colour indices shown through a
// palette of 16 six-bit colour codes (display mode 7), and the drawing
// operations the scenes call on it.  Every operation has taken effect when it
// returns; nothing is buffered.  Failures throw core::Failure.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "core/failure.h"
#include "core/numbers.h"

namespace screen {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 200;
// Shown at 4:3, the screen is as tall as kShownHeight square pixels.
inline constexpr int kShownHeight = kWidth * 3 / 4;

using Palette = std::array<std::uint8_t, 16>;  // colour codes, 6 bits each

// The cell that the next character goes into (rows 1..25, columns 1..40;
// column 0 marks a deferred wrap).  Moved by the text operations.
struct TextCursor {
  int row = 1;
  int column = 1;
};

struct Screen {
  std::array<std::uint8_t, kWidth * kHeight> pixels{};  // index y * 320 + x, values 0..15
  Palette palette{};                                    // entry i shows pixels of index i
  std::uint8_t foreground_colour = 15;                  // colour of printed characters
  bool mode_active = false;                             // set by the first set_screen_mode(7)
  TextCursor text_cursor;

  std::uint8_t at(int x, int y) const { return pixels[y * kWidth + x]; }
  void set(int x, int y, std::uint8_t c) { pixels[y * kWidth + x] = c; }
};

// Loaded when mode 7 is entered: code (i & 7) | ((i & 8) << 1).
inline constexpr Palette mode_palette = [] {
  Palette p{};
  for (int i = 0; i < 16; ++i)
    p[i] = static_cast<std::uint8_t>((i & 7) | ((i & 8) << 1));
  return p;
}();
// Loaded at program start and end, and by set_colour with a background.
inline constexpr Palette default_palette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                            0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// The screen at program start: text display, nothing drawn, default_palette.
inline Screen start_screen() {
  Screen s;
  s.palette = default_palette;
  return s;
}

// The one screen of the program (part of services::state()).
Screen& the_screen();
// Back to the state at program start (start_screen()), no mode-entered hook.
void reset_screen();
// Called once each time mode 7 is entered from the text display, after the
// screen has been cleared (the program opens the graphics display here).
void set_mode_entered_hook(std::function<void()> hook);

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
// The colour a 6-bit colour code shows in mode 7: AA per set bit (0 blue,
// 1 green, 2 red), +55 on every channel for bit 4, code & 0x17 == 0x06 brown.
Rgb code_rgb(std::uint8_t code);
// The 16 colours that `palette` shows.
std::array<Rgb, 16> palette_rgb(const Palette& palette);
// sRGB: a channel value as linear light (0..1), exact to the sRGB curve, and
// linear light (clamped to 0..1) as the nearest channel value.  The relative
// luminance of a colour (0 black .. 1 white) is weighed from linear light.
double srgb_to_linear(std::uint8_t v);
std::uint8_t linear_to_srgb(double c);
double relative_luminance(Rgb c);
// The word 0xFFRRGGBB that render_rgba writes for `c` (argb_words), and the
// colour such a word holds: the one packing of a pixel into a word.
constexpr std::uint32_t argb_word(Rgb c) {
  return 0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}
constexpr Rgb word_rgb(std::uint32_t word) {
  return {static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
          static_cast<std::uint8_t>(word)};
}
// How render_rgba lays out a pixel: 0xFFRRGGBB words (the window's and the
// terminal's textures), or the bytes R, G, B, 255 in memory order (a web
// page's canvas).
enum class PixelOrder { argb_words, rgba_bytes };
// Writes the screen through its current palette, row by row; `out` holds
// kWidth * kHeight pixels (a shorter span gets what fits).
void render_rgba(const Screen& s, std::span<std::uint32_t> out,
                 PixelOrder order = PixelOrder::argb_words);
// The same as the bytes R, G, B of each pixel (a video frame); `out` holds
// 3 * kWidth * kHeight bytes (a shorter span gets the pixels that fit whole).
void render_rgb(const Screen& s, std::span<std::uint8_t> out);

// The ratio of a circle's vertical to its horizontal radius (just below 5/6).
extern const float circle_aspect;

using core::CallSite;
using core::Wide;

void set_screen_mode(int mode, CallSite site = {});
void clear_screen();
// Foreground only: the colour of printed characters.
void set_colour(int foreground);
// With a background: also loads default_palette with entry 0 replaced.
void set_colour(int foreground, int background_code);
void plot_pixel(Wide x, Wide y, int colour, CallSite site = {});
void draw_line(Wide x1, Wide y1, Wide x2, Wide y2, int colour, CallSite site = {});
void draw_circle(Wide x, Wide y, Wide r, int colour, CallSite site = {});
void paint_region(Wide x, Wide y, int paint_colour, int border_colour, CallSite site = {});

// Capacity of paint_region's seed store.
inline constexpr int kSeedCapacity = 1024;

}  // namespace screen
