// Terminal rendering of the screen in character cells: two pixels per cell
// (an upper half block, foreground = upper pixel, background = lower), or
// 2 x 2 (quadrants) or 2 x 3 (sextants) in two colours, where UTF-8 is
// allowed, one pixel per cell (a coloured space, or an ASCII shade
// without colour) elsewhere; 24-bit, 256 or 16 colours or none; redrawn only
// where a cell changed.  Pure functions on buffers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::term {

// Where the picture goes in a terminal of `columns` x `rows` cells.  All
// counts are cells; `left` and `top` count from 0.
struct Layout {
  int columns = 0;
  int rows = 0;
  int left = 0;
  int top = 0;
  int width = 0;   // picture width in cells (= pixels across)
  int height = 0;  // picture height in cells
  bool operator==(const Layout&) const = default;
};

// The largest picture of 4:3 look that fits, centred.  `cell_aspect` is a
// cell's height over its width (2 on most terminals).  A terminal of no
// cells gives a picture of no cells.
Layout fit_layout(int columns, int rows, double cell_aspect = 2.0);

// How cells are written.
enum class Colours { full, c256, c16, none };
// The block characters of a cell under UTF-8.
enum class Blocks { halves, quadrants, sextants };
struct Style {
  Colours colours = Colours::full;
  bool utf8 = true;  // block characters; otherwise one pixel per cell
  Blocks blocks = Blocks::halves;
  // Pixels per cell, down and across.
  int pixel_rows() const { return !utf8 ? 1 : blocks == Blocks::sextants ? 3 : 2; }
  int pixel_columns() const { return utf8 && blocks != Blocks::halves ? 2 : 1; }
};

// One character cell: the colours (0xRRGGBB) of its upper and lower pixel
// (the same colour twice where a cell shows one pixel); or, where `glyph`
// is not 0, that character of code page 437 in colour `upper` on `lower`.
// With two pixels across (quadrants, sextants), `upper` is the colour of
// the pixels set in `mask` (bit 2 * row + column), `lower` of the others.
struct Cell {
  std::uint32_t upper = 0;
  std::uint32_t lower = 0;
  std::uint8_t glyph = 0;
  std::uint8_t mask = 0;
  bool operator==(const Cell&) const = default;
};

// The picture as cells, row by row (layout.width x layout.height).
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<Cell> cells;
  const Cell& at(int x, int y) const { return cells[y * width + x]; }
};

// Scales a 320 x 200 picture of 0xFFRRGGBB pixels to the layout's cells,
// `pixel_columns` (1 or 2) x `pixel_rows` (1 to 3) per cell.  Made for pixel art: every cell pixel
// shows one of the colours of the screen pixels it covers, never a mixture.  Where one colour
// covers at least half of it (a background), the colour that stands out most from it wins, so lone
// stars and thin strokes stay bright; elsewhere the colour that covers most.  With two pixels
// across a cell shows two colours: the one most of its pixels have and, of the others, the one that
// stands out most from it (a lone star stays); every pixel takes the nearer of the two.  Where
// cells are too small to draw the font's 8 x 8 glyphs readably (fewer than four pixel rows for a
// text row, and at least 40 cells across), the screen's text (find_text) is drawn as characters
// instead.
Frame sample_frame(std::span<const std::uint32_t> rgba, const Layout& layout, int pixel_rows = 2,
                   int pixel_columns = 1);

// The cell of 2 x 2 or 2 x 3 pixels (row by row) in two colours: the one
// most pixels have (the darker of a tie) as background and, of the others,
// the one that stands out most from it as foreground; each pixel takes the
// nearer of the two.
Cell two_colours(std::span<const std::uint32_t> pixels);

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

// The bytes that turn a terminal showing `previous` (drawn with the same
// layout and style) into one showing `next`; with no previous frame, clears
// the terminal and draws every cell.  Nothing for an unchanged frame.  The
// output leaves the colours set; the cursor stays hidden throughout.
std::string render_frame(const Frame& next, const Frame* previous, const Layout& layout,
                         const Style& style = {});

// The nearest colour of the 256-colour cube and grey ramp (16..255), and of
// the 16 standard colours (0..15, ANSI order), to 0xRRGGBB.
int nearest_256(std::uint32_t rgb);
int nearest_16(std::uint32_t rgb);
// A colour's brightness, 0..255.
int luma(std::uint32_t rgb);

}  // namespace platform::term
