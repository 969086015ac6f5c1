// Pictures for the screen tests: small areas of the screen written and read
// as ASCII art, one character per pixel: '.' is index 0, '1'..'9' and
// 'a'..'f' the indices 1..15.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "services/reset.h"
#include "services/screen/screen.h"

namespace screen_test {

inline int index_of(char c) {
  if (c == '.') return 0;
  if (c >= '0' && c <= '9') return c - '0';
  return c - 'a' + 10;
}

inline char char_of(int index) {
  return index == 0 ? '.' : "0123456789abcdef"[index & 15];
}

// Writes the picture with its top-left corner at (x0, y0).
inline void put_art(int x0, int y0, std::initializer_list<std::string_view> rows) {
  screen::Screen& s = screen::the_screen();
  int y = y0;
  for (std::string_view row : rows) {
    for (int x = 0; x < static_cast<int>(row.size()); ++x) {
      s.set(x0 + x, y, static_cast<std::uint8_t>(index_of(row[x])));
    }
    ++y;
  }
}

// The area of w x h pixels at (x0, y0), rows ending in '\n'.
inline std::string art_at(int x0, int y0, int w, int h) {
  const screen::Screen& s = screen::the_screen();
  std::string out;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x)
      out += char_of(s.at(x, y));
    out += '\n';
  }
  return out;
}

inline std::string art(std::initializer_list<std::string_view> rows) {
  std::string out;
  for (std::string_view row : rows)
    (out += row) += '\n';
  return out;
}

// Pixels of any index other than 0 outside the area of w x h at (x0, y0).
inline int set_outside(int x0, int y0, int w, int h) {
  const screen::Screen& s = screen::the_screen();
  int n = 0;
  for (int y = 0; y < screen::kHeight; ++y) {
    for (int x = 0; x < screen::kWidth; ++x) {
      const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
      if (!inside && s.at(x, y) != 0) ++n;
    }
  }
  return n;
}

inline int count_index(int index) {
  int n = 0;
  for (std::uint8_t v : screen::the_screen().pixels)
    n += v == index;
  return n;
}

// A fresh screen in mode 7.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services::reset_state();
    screen::set_screen_mode(7);
  }
  void TearDown() override { services::reset_state(); }
};

// Runs `f` and returns the code of the Failure it throws (-1 if none).
template <typename F>
int failure_code(F&& f) {
  try {
    f();
  } catch (const core::Failure& failure) {
    return failure.code;
  }
  return -1;
}

}  // namespace screen_test
