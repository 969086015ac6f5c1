// The number of every service call in the scenes: the failure report shows
// it after "pgm-ctr:" (a missing Titel.dat gives "Error 53 at pgm-ctr: 5036").
//
// The numbers are part of what the intro shows, so they are fixed here and
// nowhere else: layout, comments and formatting of the scenes are free.  Each
// scene file has its own thousand.  A new call takes a number of its own that
// no call has had; a number never moves to another call.
#pragma once

#include <string_view>

#include "core/failure.h"

namespace intro {

struct NumberedStep {
  std::string_view name;
  int number;
};

inline constexpr NumberedStep kSteps[] = {
    // intro/driver.cpp
    {"enter_graphics_mode", 1023},
    // intro/stars.cpp
    {"flight_draw_star", 2051},
    {"flight_erase_star", 2059},
    {"rescatter_plot_star", 2077},
    {"redraw_plot_star", 2088},
    // intro/banner.cpp: the red wedges, the jingle, the black wedges, the letter
    {"left_wedge_bottom_edge", 3029},
    {"left_wedge_side_edge", 3030},
    {"right_wedge_side_edge", 3031},
    {"right_wedge_bottom_edge", 3032},
    {"right_wedge_fill", 3033},
    {"left_wedge_fill", 3034},
    {"letter_jingle", 3038},
    {"left_wedge_bottom_erase", 3043},
    {"left_wedge_side_erase", 3044},
    {"left_wedge_clear", 3045},
    {"right_wedge_side_erase", 3046},
    {"right_wedge_bottom_erase", 3047},
    {"right_wedge_clear", 3048},
    {"letter_cursor", 3052},
    {"letter_take", 3054},
    {"letter_print", 3055},
    {"letter_pause", 3057},
    // intro/interlude.cpp
    {"falling_tone", 4033},
    {"disc_a_outline", 4042},
    {"disc_a_fill", 4043},
    {"disc_b_outline", 4044},
    {"disc_b_fill", 4045},
    {"disc_pause", 4046},
    {"disc_a_clear", 4050},
    {"disc_b_clear", 4051},
    {"caption_first_jingle", 4070},
    {"caption_cursor", 4072},
    {"caption_print", 4074},
    {"caption_first_pause", 4076},
    {"caption_second_jingle", 4077},
    {"caption_second_pause", 4079},
    // intro/title.cpp
    {"open_title", 5036},
    {"read_title_number", 5038},
    {"close_title", 5040},
    {"title_mode", 5047},
    {"key_cursor", 5051},
    {"take_key", 5053},
    {"echo_key", 5054},
    {"show_picture", 5059},
    {"rising_tone", 5063},
    {"closing_pause", 5064},
};

consteval bool steps_are_distinct() {
  for (const NumberedStep& a : kSteps) {
    int same = 0;
    for (const NumberedStep& b : kSteps)
      same += a.name == b.name || a.number == b.number;
    if (same != 1 || a.number <= 0) return false;
  }
  return true;
}
static_assert(steps_are_distinct(), "each step needs a name and a number of its own");

// The call site of the step `name`, for the last argument of its service
// call: step("open_title").  A name not in the table does not compile.
consteval core::CallSite step(std::string_view name) {
  for (const NumberedStep& s : kSteps) {
    if (s.name == name) return {s.number};
  }
  throw "no such step in intro/steps.h";
}

}  // namespace intro
