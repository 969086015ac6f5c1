// Terminal rendering of the screen: two pixels per character cell (an upper
// half block, foreground = upper pixel, background = lower), 24-bit colour,
// redrawn only where a cell changed.  Pure functions on buffers.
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
  int height = 0;  // picture height in cells (= half its pixel rows)
  bool operator==(const Layout&) const = default;
};

// The largest picture of 4:3 look that fits, centred.  `cell_aspect` is a
// cell's height over its width (2 on most terminals).  A terminal of no
// cells gives a picture of no cells.
Layout fit_layout(int columns, int rows, double cell_aspect = 2.0);

// One character cell: the colours (0xRRGGBB) of its upper and lower pixel.
struct Cell {
  std::uint32_t upper = 0;
  std::uint32_t lower = 0;
  bool operator==(const Cell&) const = default;
};

// The picture as cells, row by row (layout.width x layout.height).
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<Cell> cells;
  const Cell& at(int x, int y) const { return cells[y * width + x]; }
};

// Scales a 320 x 200 picture of 0xFFRRGGBB pixels to the layout's cells:
// each cell pixel is the area average of the screen pixels it covers.
Frame sample_frame(std::span<const std::uint32_t> rgba, const Layout& layout);

// The bytes that turn a terminal showing `previous` (drawn with the same
// layout) into one showing `next`; with no previous frame, clears the
// terminal in black and draws every cell.  Nothing for an unchanged frame.
// The output leaves the colours set; the cursor stays hidden throughout.
std::string render_frame(const Frame& next, const Frame* previous, const Layout& layout);

}  // namespace platform::term
