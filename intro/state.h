// The intro's one global record, its literal texts, its random sequence and
// the counting rule of its loops.
//
// Scene variables are binary32; the arithmetic of one assignment is carried
// out in core::Wide and rounded to float when it is stored, so code here
// writes `x = store(Wide(x) - ...)`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/failure.h"
#include "core/numbers.h"
#include "services/pending_fault.h"
#include "services/text/image.h"

namespace intro {

using core::Wide;

inline constexpr int kStarCount = 1001;
inline constexpr int kPictureNumbers = text::kScreenBlockNumbers;  // 8001

struct StarField {
  std::array<float, kStarCount> star_x;       // pixels; 0 = left edge, unbounded after the flight
  std::array<float, kStarCount> star_y;       // pixels; 0 = top row
  std::array<float, kStarCount> star_delay;   // frames before the star is shown (always 0)
  std::array<float, kStarCount> star_colour;  // 15, 7 or 8
};

struct DiscCentre {
  float x, y;
};

struct IntroState {
  StarField stars;
  std::array<std::int32_t, kPictureNumbers> picture_buffer;  // the title picture's image block
  float frame;                                               // outer loop counter
  float i;                                                   // inner loop counter
  float star_class;                                          // random colour class 0..2
  float banner_row;                                          // text row of the banner (12)
  float banner_column;                                       // text column of its first letter (12)
  DiscCentre disc_a;  // the light-blue disc, rising from the bottom-left corner
  DiscCentre disc_b;  // the blue disc, rising from the bottom-right corner
};

// The one record.  allocate_state() obtains it (false when the memory cannot
// be had); state() requires it.
bool allocate_state();
IntroState& state();
// Every field zero, every array element included.
void clear_state();

// Literal texts, code page 437.
inline constexpr std::string_view kBanner = "MORVILAND-SOFTWARE";
inline constexpr std::string_view kShortJingle = "O0L60CDADC";
inline constexpr std::string_view kLongJingle = "O0L60CDEFDACGBAFDCAEDFC";
inline constexpr std::string_view kCaption = "PR\x8eSENTIERT";
inline constexpr std::string_view kTitleFile = "Titel.dat";

// The random sequence: S = S * 134775813 + 1 (mod 2^32), starting from
// 0xFFFFFFFF; each value is (S >> 1) * 2^-31, all 31 bits kept.
void reset_random();
std::uint32_t random_state();
Wide random_unit();
// floor(random_unit() * n), computed exactly as (n * V) >> 31.
Wide random_class(std::uint32_t n);

// Rounds a wide result to the binary32 variable it is stored in.
inline float store(Wide v) {
  return static_cast<float>(v);
}

// A number handed to an operation that takes a 16-bit integer (index,
// colour, cursor position, frequency): nearest, ties to even.  A number that
// does not fit records the pending fault 6 and gives 0.
int to_integer(Wide v);

// The counted loop: `counter` runs from `start` to `limit` inclusive in steps
// of `step` (+1 or -1).  Start, limit and step are evaluated once; the test
// comes before each pass, so a start beyond the limit runs no pass.
template <typename Body>
void count(float& counter, Wide start, Wide limit, int step, Body&& body) {
  const float last = store(limit);
  counter = store(start);
  while (step > 0 ? counter <= last : counter >= last) {
    body();
    counter = store(Wide(counter) + step);
  }
}

// The position that the failure report shows for a failed call: the
// number the scenes gave it from intro/steps.h, or nullopt for a call made
// outside the scenes.
std::optional<int> step_position(const core::CallSite& site);

}  // namespace intro
