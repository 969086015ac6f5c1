// Code page 437 and Unicode: the characters the font draws, the text input a
// host receives (UTF-8) and the console stream it writes to a terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// The character byte `c` draws: 0x01..0x1F and 0x7F as their graphic
// symbols (U+263A ... U+25BC, U+2302), 0x00 as U+0000 (a blank glyph).
char32_t cp437_to_unicode(std::uint8_t c);
// The byte that draws `u`: the inverse of cp437_to_unicode, plus U+0001..
// U+001F and U+007F for themselves and the look-alikes U+03B2 (as 0xE1),
// U+03BC (0xE6) and U+2126 (0xEA); nullopt for a character the code page lacks.
std::optional<std::uint8_t> unicode_to_cp437(char32_t u);

// Appends the UTF-8 form of `u`; nothing for a surrogate or a value above
// U+10FFFF.
void append_utf8(std::string& out, char32_t u);
// Decodes the code point at the front of `in` and removes its bytes.  An
// invalid, overlong or truncated sequence gives nullopt and removes one byte.
std::optional<char32_t> take_utf8(std::string_view& in);

// UTF-8 (typed text input) as code page 437; characters without a form and
// invalid bytes are dropped.
std::string utf8_to_cp437(std::string_view utf8);
// Code page 437 as UTF-8, every byte as it is drawn.
std::string cp437_to_utf8(std::string_view text);
// A console stream (see console.h) as UTF-8 for a terminal: "\n" stays the
// line end, 0x00 becomes a space and every other control byte its graphic
// symbol, so nothing printed can act as a terminal control.
std::string console_to_utf8(std::string_view stream);

}  // namespace text
