// The 320 x 200 screen made smaller (or larger) for character cells: the
// colours of each cell's pixels (two a cell with half blocks, 2 x 2 or 2 x 3
// with quadrants and sextants).
#pragma once

#include <cstdint>
#include <span>

#include "platform/terminal/term_frame.h"

namespace platform::term {

// Scales a 320 x 200 picture of 0xFFRRGGBB pixels to the layout's cells,
// `pixel_columns` (1 or 2) x `pixel_rows` (1 to 3) per cell.  Each cell pixel
// shows the picture's average over the area it covers, taken in linear
// light, as closely as the cells can: with `blend` that colour itself (for
// terminals of 24-bit or 256 colours), otherwise the picture's own colour
// perceptually nearest to it.  Only a bright detail alone on a plain
// background (a star in the sky: a colour standing out from one that
// covers at least half of the cell pixel and nearly all of its neighbours)
// shows in its own colour instead, so the stars stay bright at any size.
// With two pixels across a cell shows two colours: the split of its pixels
// into two groups that changes them least, each group in its blend (or the
// nearest colour of the picture).  Where cells are too small to draw the
// font's 8 x 8 glyphs (text_as_characters), the screen's text is taken out
// of the picture and written as characters instead.
Frame sample_frame(std::span<const std::uint32_t> rgba, const Layout& layout, int pixel_rows = 2,
                   int pixel_columns = 1, bool blend = true);

// The cell of 2 x 2 or 2 x 3 pixels (0xRRGGBB, row by row) in two colours:
// the split into two groups that changes the pixels least (in linear
// light), each group in its blend.  The larger group (the darker of a tie)
// is the background (`lower`), the other the foreground (`upper`) with its
// pixels in `mask`.
Cell two_colours(std::span<const std::uint32_t> pixels);

}  // namespace platform::term
