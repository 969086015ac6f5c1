// Terminal rendering of the screen in character cells: two pixels per cell
// (an upper half block, foreground = upper pixel, background = lower), or
// 2 x 2 (quadrants) or 2 x 3 (sextants) in two colours, where UTF-8 is
// allowed, one pixel per cell (a coloured space, or an ASCII shade
// without colour) elsewhere; 24-bit, 256 or 16 colours or none; redrawn only
// where a cell changed.  The picture is made into cells by sample_frame
// (term_downscale.h), its text found by term_text.h, its colours matched
// by term_colours.h; this writes the cells.  Pure functions on buffers.
#pragma once

#include <string>

#include "platform/terminal/term_colours.h"
#include "platform/terminal/term_downscale.h"
#include "platform/terminal/term_frame.h"
#include "platform/terminal/term_text.h"

namespace platform::term {

// The bytes that turn a terminal showing `previous` (drawn with the same
// layout and style) into one showing `next`; with no previous frame, clears
// the terminal and draws every cell.  Nothing for an unchanged frame.  The
// output leaves the colours set; the cursor stays hidden throughout.
std::string render_frame(const Frame& next, const Frame* previous, const Layout& layout,
                         const Style& style = {});

}  // namespace platform::term
