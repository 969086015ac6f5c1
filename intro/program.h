// The intro as the program frame (services/program) runs it.
#pragma once

#include "services/program/program.h"

namespace intro {

// Its state record, its start, run_intro and the positions of its steps.
const program::Program& program();

// Runs the intro under the program frame on `host`; returns the exit status.
inline int run(core::Host& host) {
  return program::run_program(host, program());
}

}  // namespace intro
