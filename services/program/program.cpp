#include "services/program/program.h"

#include <string>

#include "core/numbers.h"
#include "services/files/files.h"
#include "services/pending_fault.h"
#include "services/reset.h"
#include "services/screen/screen.h"
#include "services/sound/sound.h"
#include "services/sound/voice.h"
#include "services/text/console.h"
#include "services/text/keyboard.h"

namespace program {
namespace {

// Back to the display present at program start: the default palette, the
// text display (leaving mode 7 clears it), the window closed.
void restore_display() {
  screen::reset_screen();
  core::host().close_display();
}

// The end of the program from the point where queued sound has played.
// After the intro's own end the host is told, the last picture still up.
void end_program(bool ended_by_itself = false) {
  sound::finish_sound();
  if (ended_by_itself) core::host().ended();
  files::close_all_files();
  restore_display();
}

// Shows the failure message on the starting display, then ends as
// end_program does.  A pending fault's code takes the place of `code`.
void report_failure(core::FailureCode code, std::optional<int> failure_position) {
  restore_display();
  core::Host& host = core::host();
  sound::Voice& voice = sound::the_voice();
  host.wait(core::kNever, [&] { return voice.state() != sound::VoiceState::playing; });

  if (auto pending = pending_fault()) code = *pending;
  std::string message = "Error " + std::to_string(code);
  if (failure_position) message += " at pgm-ctr: " + std::to_string(*failure_position);
  text::TextConsole& console = text::starting_console();
  console.set_colours(7, 0);  // light grey on black
  std::string out = console.end_line();
  out += console.print(message);
  host.write_console(out);
  end_program();
}

// Leaves at once, without waiting for sound: files closed, display restored.
void abandon() {
  files::close_all_files();
  restore_display();
}

// The starting state, on top of a fresh services' record.
void start_program(const Program& program) {
  program.start();
  sound::reset_sound();
}

}  // namespace

int run_program(core::Host& host, const Program& program) {
  core::set_host(&host);
  // Start-up refusal: the program's own state must be had before anything shows.
  if (!program.allocate()) {
    host.write_console("Program too big");
    return kExitFailure;
  }
  host.attach_voice(sound::the_voice());
  // The services' record afresh (the starting display, default palette
  // loaded), except the keyboard queue: keys typed before the start wait
  // for the title scene.
  const text::KeyQueue typed = text::key_queue();
  services::reset_state();
  text::key_queue() = typed;
  screen::set_mode_entered_hook([] { core::host().open_display(); });

  int status = kExitOk;
  try {
    try {
      start_program(program);
      program.run();
      end_program(/*ended_by_itself=*/true);
    } catch (const core::Failure& failure) {
      status = kExitFailure;
      report_failure(failure.code, program.position(failure.site));
    }
  } catch (const core::QuitRequested&) {
    // The user closed the window or interrupted the program: stop at once.
    sound::the_voice().stop(host.now() / core::kStepPeriods);
    abandon();
  } catch (const core::Failure&) {
    // A failure while ending (the report's own end) leaves nothing to show.
    abandon();
    status = kExitFailure;
  }
  return status;
}

}  // namespace program
