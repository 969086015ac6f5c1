// The frame around a program: start-up, the normal end and the failure
// report.  Whatever the path, the display returns to the state it had when
// the program started.  The program itself (the intro) sits above the frame
// and is handed to it as a Program.
#pragma once

#include <optional>

#include "core/failure.h"
#include "core/host.h"

namespace program {

// Exit statuses.  A reported failure and a start-up refusal exit with 1, so
// a caller can tell a missing or broken "Titel.dat" from a good run.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;

// What the frame runs.
struct Program {
  // Obtains the program's own state; false when it cannot be had (the frame
  // then refuses to start with "Program too big").
  bool (*allocate)();
  // Puts the program's own state to its start.
  void (*start)();
  // The program from its first step to its last.
  void (*run)();
  // The position the failure report shows for a failure at `site`, or
  // nullopt to show none.
  std::optional<int> (*position)(const core::CallSite& site);
};

// The program entry: the start-up checks, the starting state (the services'
// record afresh, `program.start`, the voice silenced), `program.run` and the
// end, all on `host`.  Returns the exit status.  A window closed by the user
// ends the program normally.
int run_program(core::Host& host, const Program& program);

}  // namespace program
