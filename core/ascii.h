// Letter case as the intro's texts and file names know it: ASCII only.
#pragma once

namespace core {

// 'a'..'z' as 'A'..'Z'; every other byte as it is.
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace core
