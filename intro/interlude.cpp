// Between the banner and the title: falling sweeps, rising discs, flashes
// and the caption.

#include "core/host.h"
#include "intro/scenes.h"
#include "intro/state.h"
#include "intro/steps.h"
#include "services/screen/screen.h"
#include "services/sound/sound.h"
#include "services/text/text.h"

namespace intro {
namespace {

using screen::draw_circle;
using screen::paint_region;

// One phase of a flash: index 0 shows `background_code`.  A phase that
// changes what index 0 shows is presented for one display refresh, so the
// strobe can be seen; the loop itself has no wait.
void flash_phase(int background_code) {
  screen::Screen& scr = screen::the_screen();
  const screen::Rgb before = screen::code_rgb(scr.palette[0]);
  screen::set_colour(0, background_code);
  if (screen::code_rgb(scr.palette[0]) != before) core::host().refresh(scr);
}

}  // namespace

void falling_sweeps() {
  IntroState& s = state();
  count(s.frame, 1, 2, +1, [&] {
    // 500 Hz down to 100 Hz, each tone 0.1 ticks (3 steps).
    count(s.i, 50, 10, -1,
          [&] { sound::sound_tone(to_integer(10 * Wide(s.i)), 0.1f, step("falling_tone")); });
  });
}

void twin_discs() {
  IntroState& s = state();
  s.disc_a = {0, 200};
  s.disc_b = {320, 200};
  count(s.i, 50, 0, -1, [&] {  // i is the radius
    draw_circle(s.disc_a.x, s.disc_a.y, s.i, 9, step("disc_a_outline"));
    paint_region(s.disc_a.x, s.disc_a.y, 9, 9, step("disc_a_fill"));  // light blue
    draw_circle(s.disc_b.x, s.disc_b.y, s.i, 1, step("disc_b_outline"));
    paint_region(s.disc_b.x, s.disc_b.y, 1, 1, step("disc_b_fill"));  // blue
    sound::delay_seconds(0.05f, step("disc_pause"));
    // The black fills are one-way: from the centre row they follow non-black
    // runs only further up and further down, taking along whatever stars or
    // letter pixels touch the disc that way.
    paint_region(s.disc_a.x, s.disc_a.y, 0, 0, step("disc_a_clear"));
    paint_region(s.disc_b.x, s.disc_b.y, 0, 0, step("disc_b_clear"));
    s.disc_a.x = store(Wide(s.disc_a.x) + 2);
    s.disc_a.y = store(Wide(s.disc_a.y) - Wide(2.1f));
    s.disc_b.x = store(Wide(s.disc_b.x) - 2);
    s.disc_b.y = store(Wide(s.disc_b.y) - Wide(2.1f));
  });
}

void flash_background() {
  IntroState& s = state();
  count(s.i, 1, 10, +1, [&] {
    flash_phase(0);
    flash_phase(15);  // light grey
    flash_phase(0);
  });
}

void show_caption() {
  screen::clear_screen();
  sound::play_music(kLongJingle, step("caption_first_jingle"));
  // Column 21 - 11 / 2 = 15.5, which rounds to 16.
  text::locate_cursor(12, to_integer(21 - Wide(text::text_length(kCaption)) / 2),
                      step("caption_cursor"));
  screen::set_colour(13);  // light magenta
  text::print_text(kCaption, step("caption_print"));
  text::end_print_line();
  sound::delay_seconds(0.5f, step("caption_first_pause"));
  sound::play_music(kLongJingle, step("caption_second_jingle"));
  flash_background();
  sound::delay_seconds(0.5f, step("caption_second_pause"));
}

}  // namespace intro
