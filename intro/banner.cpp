// The banner: each letter burnt in by two red laser wedges rising from the
// bottom corners, with a jingle per letter.

#include "intro/scenes.h"
#include "intro/state.h"
#include "intro/steps.h"
#include "services/screen/screen.h"
#include "services/sound/sound.h"
#include "services/text/text.h"

namespace intro {
namespace {

using screen::draw_line;
using screen::paint_region;

constexpr int kBeam = 12;  // light red
constexpr int kBlack = 0;

}  // namespace

void type_banner() {
  IntroState& s = state();
  count(s.i, 0, text::text_length(kBanner) - 1, +1, [&] {
    // The beam tip: the fifth pixel column of the letter's cell, one pixel
    // row below it.
    const Wide tip_x = 8 * (Wide(s.i) + s.banner_column) - 4;
    const Wide tip_y = 8 * Wide(s.banner_row);

    draw_line(10, 200, tip_x, tip_y, kBeam, step("left_wedge_bottom_edge"));
    draw_line(0, 190, tip_x, tip_y, kBeam, step("left_wedge_side_edge"));
    draw_line(320, 190, tip_x, tip_y, kBeam, step("right_wedge_side_edge"));
    draw_line(310, 200, tip_x, tip_y, kBeam, step("right_wedge_bottom_edge"));
    paint_region(319, 199, kBeam, kBeam, step("right_wedge_fill"));
    paint_region(0, 199, kBeam, kBeam, step("left_wedge_fill"));

    // Returns about 20 ms before the tune ends: the erase begins while the
    // last note still sounds.
    sound::play_music(kShortJingle, step("letter_jingle"));

    // The black edges cover the red ones pixel for pixel; the black fill from
    // the corner can only move upward, and the wedge narrows upward to its
    // tip, so all of its inside is reached.
    draw_line(10, 200, tip_x, tip_y, kBlack, step("left_wedge_bottom_erase"));
    draw_line(0, 190, tip_x, tip_y, kBlack, step("left_wedge_side_erase"));
    paint_region(0, 199, kBlack, kBlack, step("left_wedge_clear"));
    draw_line(320, 190, tip_x, tip_y, kBlack, step("right_wedge_side_erase"));
    draw_line(310, 200, tip_x, tip_y, kBlack, step("right_wedge_bottom_erase"));
    paint_region(319, 199, kBlack, kBlack, step("right_wedge_clear"));

    redraw_stars();  // restores the stars the wedges covered

    text::locate_cursor(to_integer(s.banner_row), to_integer(Wide(s.i) + s.banner_column),
                        step("letter_cursor"));
    screen::set_colour(14);  // yellow
    const text::Text letter =
        text::mid_text(kBanner, to_integer(Wide(s.i) + 1), 1, step("letter_take"));
    text::print_text(letter, step("letter_print"));
    text::end_print_line();
    sound::delay_seconds(0.05f, step("letter_pause"));
  });
}

}  // namespace intro
