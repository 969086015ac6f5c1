// The 8x8 glyphs of all 256 characters of code page 437, compiled from
// font8x8.txt at build time.
#pragma once

#include <cstdint>

namespace text {

// Row k (0 = top) of the glyph of character c is font8x8[c][k]; bit 7 is the
// leftmost pixel of the cell, a set bit is drawn in the foreground colour.
extern const std::uint8_t font8x8[256][8];

}  // namespace text
