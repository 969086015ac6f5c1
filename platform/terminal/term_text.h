// The screen's text found in its pixels, so that cells too small for the
// font's 8 x 8 glyphs can write it as characters instead.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/terminal/term_frame.h"

namespace platform::term {

// A character of the screen's 40 x 25 text grid: its 8 x 8 cell shows the
// font's glyph of a letter, digit or sign, every set pixel in `colour` and
// no other pixel of the cell in that colour; `background` is the colour
// that most of the others have.
struct TextGlyph {
  int column = 0;
  int row = 0;
  std::uint8_t character = 0;
  std::uint32_t colour = 0;
  std::uint32_t background = 0;
};
std::vector<TextGlyph> find_text(std::span<const std::uint32_t> rgba);

// Whether cells of `layout` with `pixel_rows` pixels down are too small to
// draw the font's glyphs readably (fewer than four pixel rows for a text
// row, and at least 40 cells across, one for each character).
bool text_as_characters(const Layout& layout, int pixel_rows);

// The glyphs of find_text that read as text: runs of two or more side by
// side on a text row, one of them a letter or digit (a lone line or dot in
// a picture is no text).
std::vector<TextGlyph> readable_text(std::span<const std::uint32_t> rgba);

// Paints each glyph's pixels in its background, so the picture around the
// text is sampled without it.
void erase_text(std::span<std::uint32_t> rgba, std::span<const TextGlyph> glyphs);

// Writes each run of `glyphs` (readable_text) as a word, one cell a
// character, centred where it is, in its colour on its background.
void write_text(Frame& frame, const Layout& layout, std::span<const TextGlyph> glyphs);

}  // namespace platform::term
