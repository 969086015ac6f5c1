// The frame around the intro: start-up, the normal end and the failure
// report.  Whatever the path, the display returns to the state it had when
// the program started.
#pragma once

#include <cstdint>
#include <optional>

#include "core/failure.h"
#include "platform/host.h"

namespace program {

// Exit statuses.  A reported failure and a start-up refusal exit with 1, so
// a caller can tell a missing or broken "Titel.dat" from a good run.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;

// The program entry: the start-up checks, start_program, run_intro and the
// end, all on `host`.  Returns the exit status.  A window closed by the user
// ends the program normally.
int run_program(platform::Host& host);

// Sets up the starting state on top of a fresh services' record: intro
// state zeroed, random sequence at its seed, voice silenced.
void start_program();

}  // namespace program
