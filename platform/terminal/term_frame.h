// The terminal picture as character cells: where it goes in the terminal,
// how its cells are written, and the cells themselves.
#pragma once

#include <cstdint>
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

}  // namespace platform::term
