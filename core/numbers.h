// The number mode: how the intro's numbers are computed and turned into
// integers.
//
// Scene variables are binary32 (float).  The arithmetic of one assignment is
// carried out in `Wide` (x87 extended precision on x86-64: a 64-bit
// significand) and rounded to float when it is stored.  Every conversion to
// an integer rounds to nearest with ties to even; none is undefined
// behaviour: NaN, infinities and values outside the target type give nullopt.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace core {

using Wide = long double;

// Nearest integer, ties to even (15.5 -> 16, 2.5 -> 2, -2.5 -> -2).
inline Wide round_even(Wide v) {
  // The default rounding mode is to nearest, ties to even.  rint is one
  // instruction; nearbyint is a library call that saves the FP environment.
  return std::rint(v);
}

// round_even(v) if it fits a signed 16-bit integer, else nullopt (NaN too).
inline std::optional<std::int16_t> to_int16(Wide v) {
  Wide r = round_even(v);
  if (!(r >= -32768.0L && r <= 32767.0L)) return std::nullopt;
  return static_cast<std::int16_t>(r);
}

// round_even(v) if it fits a signed 32-bit integer, else nullopt (NaN too).
inline std::optional<std::int32_t> to_int32(Wide v) {
  Wide r = round_even(v);
  if (!(r >= -2147483648.0L && r <= 2147483647.0L)) return std::nullopt;
  return static_cast<std::int32_t>(r);
}

}  // namespace core
