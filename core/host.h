// The seam between the portable core and whatever shows, sounds and times it.
//
// The core never sleeps, reads a clock or touches a device: it asks its host.
// Time is counted in periods of the 1193182 Hz tone clock from program start;
// t = 0 lies on a tick boundary that has already passed.  All calls come from
// the scene thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/time.h"

namespace screen {
struct Screen;
}
namespace sound {
class Voice;
}

namespace core {

// Thrown by a live host when the user closes the window or interrupts the
// program; run_program ends the program normally when it sees it.
struct QuitRequested {};

class Host {
 public:
  virtual ~Host() = default;

  // The clock: tone-clock periods since program start.
  virtual Periods now() = 0;

  // Blocks until `done()` holds at a step boundary, or until the clock reaches
  // `deadline`, whichever comes first.  `done` (may be empty: never) is
  // checked at once, then after every step boundary the voice has processed.
  // Drives the voice through the boundaries it passes, keeps the display up
  // to date and collects keys meanwhile.
  virtual void wait(Periods deadline, const std::function<bool()>& done) = 0;

  // Hands the host the voice its clock drives.  Called once at start-up.
  virtual void attach_voice(sound::Voice& voice) = 0;

  // Mode 7 has been entered: open the graphics display.
  virtual void open_display() = 0;
  // A pacing point of the scene: show the screen as it stands now.
  virtual void present(const screen::Screen& screen) = 0;
  // Shows the screen and lets one display refresh pass (the flashes).
  virtual void refresh(const screen::Screen& screen) = 0;
  // Back to the display present at program start (the window closes).
  virtual void close_display() = 0;

  // Collects waiting input into the keyboard queue (text::key_queue()).
  virtual void poll_input() = 0;

  // Writes code page 437 text on the starting display (standard output).
  virtual void write_console(std::string_view text) = 0;

  // The intro has ended by itself and its sound has played; the last
  // picture is still shown (a host may keep it a while).
  virtual void ended() {}

  // A step of the intro's timeline has finished (the recorder listens).
  virtual void step_finished(std::string_view /*step*/, const screen::Screen& /*screen*/) {}
};

// The host the core talks to; set by the program entry before anything runs.
Host& host();
void set_host(Host* host);

}  // namespace core
