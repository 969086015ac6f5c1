// The star field: the opening flight and the backdrop of the banner.

#include <cmath>

#include "core/host.h"
#include "intro/scenes.h"
#include "intro/state.h"
#include "intro/steps.h"
#include "services/screen/screen.h"
#include "services/sound/sound.h"

namespace intro {
namespace {

using screen::plot_pixel;

// The drift of the whole field in the phase that `frame` belongs to.
struct Drift {
  Wide dx, dy;
};
Drift drift_of(float frame) {
  if (frame < 10) return {-5, 5};                  // down-left
  if (frame >= 10 && frame <= 15) return {-2, 2};  // slow down-left
  if (frame > 15 && frame <= 20) return {2, -2};   // slow up-right
  if (frame > 20 && frame < 40) return {5, -5};    // up-right
  return {5, -15};                                 // steep upward (frame >= 40)
}

}  // namespace

void create_star_field() {
  IntroState& s = state();
  StarField& f = s.stars;
  count(s.i, 0, kStarCount - 1, +1, [&] {
    const int k = to_integer(s.i);
    f.star_x[k] = store(random_class(320));
    f.star_y[k] = store(random_class(200));
    f.star_delay[k] = store(std::floor(random_unit() * 0));  // always 0, but it is drawn
    s.star_class = store(random_class(3));
    if (s.star_class == 0) f.star_colour[k] = 15;
    if (s.star_class == 1) f.star_colour[k] = 7;
    if (s.star_class == 2) f.star_colour[k] = 8;
  });
}

void fly_star_field() {
  IntroState& s = state();
  StarField& f = s.stars;
  count(s.frame, 1, 70, +1, [&] {
    count(s.i, 0, kStarCount - 1, +1, [&] {
      const int k = to_integer(s.i);
      if (f.star_delay[k] <= 0)
        plot_pixel(f.star_x[k], f.star_y[k], to_integer(f.star_colour[k]),
                   step("flight_draw_star"));
    });
    // One frame per clock tick: the stars stand between the draw and the erase.
    core::host().present(screen::the_screen());
    sound::wait_tick();
    const Drift drift = drift_of(s.frame);
    count(s.i, 0, kStarCount - 1, +1, [&] {
      const int k = to_integer(s.i);
      plot_pixel(f.star_x[k], f.star_y[k], 0, step("flight_erase_star"));
      // The offset from the centre (160, 100) grows by 5 % per frame.
      f.star_x[k] = store(Wide(f.star_x[k]) - (160 - Wide(f.star_x[k])) / 20);
      f.star_y[k] = store(Wide(f.star_y[k]) - (100 - Wide(f.star_y[k])) / 20);
      f.star_x[k] = store(Wide(f.star_x[k]) + drift.dx);
      f.star_y[k] = store(Wide(f.star_y[k]) + drift.dy);
      if (f.star_delay[k] != 0) f.star_delay[k] = store(Wide(f.star_delay[k]) - 1);
    });
  });
}

void rescatter_stars() {
  IntroState& s = state();
  StarField& f = s.stars;
  count(s.i, 0, 500, +1, [&] {
    const int k = to_integer(s.i);
    f.star_x[k] = store(random_class(320));
    f.star_y[k] = store(random_class(200));
    plot_pixel(f.star_x[k], f.star_y[k], to_integer(f.star_colour[k]), step("rescatter_plot_star"));
  });
}

void redraw_stars() {
  IntroState& s = state();
  StarField& f = s.stars;
  // Stars 501..1000 lie far off the screen since the flight; plotting them
  // does nothing.
  count(s.frame, 0, kStarCount - 1, +1, [&] {
    const int k = to_integer(s.frame);
    plot_pixel(f.star_x[k], f.star_y[k], to_integer(f.star_colour[k]), step("redraw_plot_star"));
  });
}

}  // namespace intro
