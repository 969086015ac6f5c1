// The number syntax of a field of a number file.
#pragma once

#include <string_view>

#include "core/numbers.h"

namespace files {

// The value of `field`, read from its first byte up to the first byte that
// does not fit; a field that is not a number gives 0.
//  - "&H" hex, "&O" / "&Q" / "&" digit octal, "&B" binary: a signed 16-bit
//    value (the low 16 bits of the digits read).
//  - Otherwise decimal: [+|-] digits with at most one point, then optionally
//    E, e, D or d, [+|-] digits (above 9999 counts as 9999; no digits, 0).
//    The first 18 significant digits are taken exactly, later ones only
//    scale; the result is rounded once to a 64-bit significand.
core::Wide number_value(std::string_view field);

}  // namespace files
