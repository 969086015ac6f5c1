// The services' one record: everything the screen, text, sound and file
// services keep from one call to the next.  reset_state() (services/reset.h)
// makes it afresh, at program start and in the tests.  The intro's own
// IntroState is not part of it.
//
// Every part is built from its header alone, so each service can reach its
// part here without linking the others.
#pragma once

#include <functional>
#include <optional>

#include "core/failure.h"
#include "services/files/file_table.h"
#include "services/screen/fill_store.h"
#include "services/screen/screen.h"
#include "services/sound/sound.h"
#include "services/sound/voice.h"
#include "services/text/console.h"
#include "services/text/keyboard.h"

namespace services {

struct State {
  // The number mode's first arithmetic fault, shown only if a later failure
  // reaches the failure report.
  std::optional<core::FailureCode> pending_fault;

  screen::Screen screen = screen::start_screen();
  std::function<void()> mode_entered_hook;  // see screen::set_mode_entered_hook
  screen::detail::FillStore fill;           // the flood fill's working storage

  text::KeyQueue keys;
  text::TextConsole console{80};  // the starting display

  sound::NotePlayerState note_player;
  sound::Voice voice;

  files::FileTable files;
};

// The record of the program.
State& state();

}  // namespace services
