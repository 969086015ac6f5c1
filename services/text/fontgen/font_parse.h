// Reading font8x8.txt, the editable source of the 8x8 glyph table, and
// writing the C++ source that defines text::font8x8 from it.
//
// The file holds one glyph per code 0x00..0xFF, each exactly once, in any
// order: a line "0xNN" (two hex digits; the rest of the line after a space
// or tab is a comment), then exactly 8 rows of exactly 8 characters, '#'
// for a set pixel and '.' for a clear one, top row first, leftmost pixel
// first.  Between glyphs, blank lines and lines starting with ';' are
// ignored.  A trailing '\r' on any line is dropped.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace fontgen {

using Glyph = std::array<std::uint8_t, 8>;  // row 0 first, bit 7 = leftmost
using Font = std::array<Glyph, 256>;

// Parses `source`.  Returns "" and fills `font` on success; otherwise returns
// "NAME:LINE: what is wrong" for the first fault, `name` naming the file, and
// leaves `font` unspecified.
std::string parse_font(std::string_view source, std::string_view name, Font& font);

// The C++ source defining text::font8x8 (declared in services/text/font.h).
std::string emit_source(const Font& font, std::string_view name);

}  // namespace fontgen
