/*
 * Sets the shared record back to its starting values member by member, leaving the open files to
 * their own closing routine.
 */
#include "services/reset.h"

#include "services/files/files.h"
#include "services/state.h"

namespace services {

void reset_state() {
  State& s = state();
  s.pending_fault.reset();
  s.screen = screen::start_screen();
  s.mode_entered_hook = nullptr;
  s.keys.clear();
  s.console = text::TextConsole{80};
  s.note_player = sound::NotePlayerState{};
  s.voice.reset();
  files::close_all_files();
}

}  // namespace services
