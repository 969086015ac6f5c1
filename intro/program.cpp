/*
 * Bundles the intro's callbacks for the program frame; start needs the record allocated, since
 * clear_state writes through its pointer.
 */
#include "intro/program.h"

#include "intro/scenes.h"
#include "intro/state.h"

namespace intro {

const program::Program& program() {
  static constexpr program::Program intro = {
      .allocate = allocate_state,
      .start =
          [] {
            clear_state();
            reset_random();
          },
      .run = run_intro,
      .position = step_position,
  };
  return intro;
}

}  // namespace intro
