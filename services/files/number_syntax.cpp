#include "services/files/number_syntax.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "core/ascii.h"

namespace files {
namespace {

constexpr std::size_t kSignificantDigits = 18;
constexpr int kMaxExponent = 9999;

constexpr int kExactPowers = 27;

constexpr std::array<core::Wide, kExactPowers + 1> powers_of_ten = [] {
  std::array<core::Wide, kExactPowers + 1> p{};
  core::Wide v = 1;
  for (core::Wide& x : p) {
    x = v;
    v *= 10;
  }
  return p;
}();

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
// Digit value in base `radix`, or -1.
int digit_value(char c, int radix) {
  int d = -1;
  if (is_digit(c)) {
    d = c - '0';
  } else if (radix == 16 && core::ascii_upper(c) >= 'A' && core::ascii_upper(c) <= 'F') {
    d = core::ascii_upper(c) - 'A' + 10;
  }
  return d < radix ? d : -1;
}

// `field` starts with '&'.
core::Wide radix_value(std::string_view field) {
  std::size_t i = 1;
  int radix = 8;
  if (i < field.size()) {
    switch (core::ascii_upper(field[i])) {
      case 'H':
        radix = 16;
        ++i;
        break;
      case 'O':
      case 'Q':
        ++i;
        break;
      case 'B':
        radix = 2;
        ++i;
        break;
      default:
        break;  // a digit directly after '&' is octal; anything else ends the number
    }
  }
  std::uint16_t bits = 0;
  for (; i < field.size(); ++i) {
    const int d = digit_value(field[i], radix);
    if (d < 0) break;
    bits = static_cast<std::uint16_t>(bits * radix + d);
  }
  return static_cast<std::int16_t>(bits);
}

core::Wide decimal_value(std::string_view field) {
  std::size_t i = 0;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }

  // The kept digits as an integer times 10^scale, then "e" and the power of
  // ten: at most 18 + 1 + 6 characters and the terminator.
  char digits[32];
  std::size_t kept = 0;
  std::uint64_t kept_value = 0;
  int scale = 0;
  bool point = false;
  for (; i < field.size(); ++i) {
    const char c = field[i];
    if (c == '.') {
      if (point) break;
      point = true;
      continue;
    }
    if (!is_digit(c)) break;
    if (kept == 0 && c == '0') {
      if (point) --scale;
    } else if (kept < kSignificantDigits) {
      digits[kept++] = c;
      kept_value = kept_value * 10 + static_cast<std::uint64_t>(c - '0');
      if (point) --scale;
    } else if (!point) {
      ++scale;
    }
  }
  if (kept == 0) return 0;  // no digit, or zeros only

  int exponent = 0;
  if (i < field.size() &&
      (core::ascii_upper(field[i]) == 'E' || core::ascii_upper(field[i]) == 'D')) {
    ++i;
    bool exponent_negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
      exponent_negative = field[i] == '-';
      ++i;
    }
    for (; i < field.size() && is_digit(field[i]); ++i) {
      exponent = std::min(exponent * 10 + (field[i] - '0'), kMaxExponent + 1);
    }
    exponent = std::min(exponent, kMaxExponent);
    if (exponent_negative) exponent = -exponent;
  }

  const int power = scale + exponent;
  if constexpr (std::numeric_limits<core::Wide>::digits >= 64) {
    // Up to 18 digits and 10^27 are exact in a 64-bit significand, so one
    // multiplication or division rounds correctly.
    if (power >= -kExactPowers && power <= kExactPowers) {
      const core::Wide d = static_cast<core::Wide>(kept_value);
      const core::Wide magnitude = power < 0 ? d / powers_of_ten[-power] : d * powers_of_ten[power];
      return negative ? -magnitude : magnitude;
    }
  }
  // strtold rounds correctly; a string of digits and an exponent has no
  // decimal point, so the locale cannot change its reading.
  char* end = digits + kept;
  *end++ = 'e';
  end = std::to_chars(end, digits + sizeof digits - 1, power).ptr;
  *end = '\0';
  const core::Wide magnitude = std::strtold(digits, nullptr);
  return negative ? -magnitude : magnitude;
}

}  // namespace

core::Wide number_value(std::string_view field) {
  if (!field.empty() && field[0] == '&') return radix_value(field);
  return decimal_value(field);
}

}  // namespace files
