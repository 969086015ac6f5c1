// The services' record: reset_state makes every part afresh, whatever the
// previous run left in it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/files/files.h"
#include "services/pending_fault.h"
#include "services/reset.h"
#include "services/screen/screen.h"
#include "services/sound/sound.h"
#include "services/sound/voice.h"
#include "services/state.h"
#include "services/text/console.h"
#include "services/text/keyboard.h"
#include "temp_dir.h"

namespace {

using StateTest = test_support::TempDirTest;

TEST_F(StateTest, ResetMakesEveryPartAfresh) {
  // Leave something behind in every part, as a run would.
  program::record_pending_fault(core::code::overflow);
  int hook_calls = 0;
  screen::set_mode_entered_hook([&] { ++hook_calls; });
  screen::set_screen_mode(7);
  screen::plot_pixel(3, 4, 12);
  text::key_queue().push({'a', 30});
  text::starting_console().set_colours(14, 1);
  const std::string printed = text::starting_console().print("left behind");
  services::state().note_player.octave = 2;
  sound::the_voice().stop(0);
  std::ofstream(dir_ / "numbers.txt") << "1\r\n";
  files::open_input((dir_ / "numbers.txt").string(), 1);
  ASSERT_EQ(hook_calls, 1);

  services::reset_state();

  EXPECT_EQ(program::pending_fault(), std::nullopt);
  const screen::Screen& s = screen::the_screen();
  EXPECT_FALSE(s.mode_active);
  EXPECT_EQ(s.palette, screen::default_palette);
  EXPECT_EQ(s.at(3, 4), 0);
  EXPECT_TRUE(text::key_queue().empty());
  text::TextConsole& console = text::starting_console();
  EXPECT_EQ(console.cursor().row, 1);
  EXPECT_EQ(console.cursor().column, 1);
  EXPECT_EQ(console.cell(1, 1), text::ConsoleCell{});
  EXPECT_EQ(console.print("x"), "x");
  EXPECT_EQ(console.cell(1, 1), (text::ConsoleCell{'x', 7, 0}));
  EXPECT_EQ(sound::note_player().octave, 4);
  EXPECT_EQ(sound::the_voice().state(), sound::VoiceState::idle);  // program start: running
  try {
    files::input_number(1);
    ADD_FAILURE() << "the file stayed open";
  } catch (const core::Failure& f) {
    EXPECT_EQ(f.code, core::code::not_open);
  }
  // The hook went with the rest: entering mode 7 again calls nothing.
  screen::set_screen_mode(7);
  EXPECT_EQ(hook_calls, 1);
}

}  // namespace
