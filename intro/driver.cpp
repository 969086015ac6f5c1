// The intro's timeline: the scenes strictly one after another.

#include "core/host.h"
#include "intro/scenes.h"
#include "intro/state.h"
#include "intro/steps.h"
#include "services/screen/screen.h"

namespace intro {
namespace {

// Tells the host that a step of the timeline is complete (the recorder
// writes a picture of each).
void finished(const char* step) {
  core::host().step_finished(step, screen::the_screen());
}

}  // namespace

void run_intro() {
  IntroState& s = state();
  create_star_field();  // before any screen change: the stars exist before the first picture
  finished("create_star_field");
  screen::set_screen_mode(7, step("enter_graphics_mode"));
  finished("set_screen_mode");
  screen::clear_screen();
  finished("clear_screen");
  fly_star_field();
  finished("fly_star_field");
  s.banner_row = 12;
  s.banner_column = 12;
  rescatter_stars();
  finished("rescatter_stars");
  type_banner();
  finished("type_banner");
  falling_sweeps();
  finished("falling_sweeps");
  twin_discs();
  finished("twin_discs");
  flash_background();
  finished("flash_background");
  show_caption();
  finished("show_caption");
  show_title_picture();
  finished("show_title_picture");
}

}  // namespace intro
