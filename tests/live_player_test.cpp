// The live player that the window, the terminal and the page drive: its keys,
// pause, mute and volume, the hold, and the pipeline that puts a picture up
// only when it differs from the one shown.  A fake pace shows each presented
// screen at once; a fake device records what it was asked.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/live/player.h"
#include "services/reset.h"
#include "services/screen/screen.h"
#include "services/sound/output_stage.h"
#include "services/text/keyboard.h"

namespace {

using platform::ViewOptions;
using platform::live::Command;
using platform::live::Event;
using platform::live::Player;
using platform::live::Status;

class FakePace final : public platform::live::Pace {
 public:
  core::Periods now() const override { return now_; }
  void attach_voice(sound::Voice&) override {}
  void wait(core::Periods deadline, const std::function<bool()>&, const screen::Screen* screen,
            platform::live::Display& display) override {
    now_ = deadline;
    if (screen != nullptr) display.show(*screen, now_);
    display.service();
  }
  void drain(platform::live::Display&, std::chrono::milliseconds) override {}
  void forget_pictures() override {}
  void set_paused(bool paused) override { paused_.push_back(paused); }

  core::Periods now_ = 0;
  std::vector<bool> paused_;
};

class FakeDevice final : public platform::live::Device {
 public:
  bool draw(const screen::Screen& shown) override {
    if (refuse_) return false;
    drawn_.push_back(shown);
    return true;
  }
  void poll_keys(Player& player) override {
    for (const auto& [key, command] : waiting_) {
      if (key) player.press(*key);
      if (command != Command::none) player.command(command);
    }
    waiting_.clear();
    if (on_poll_) on_poll_(player);
  }
  void idle(std::chrono::milliseconds) override { ++idles_; }
  void changed(Event event, const Status& status) override {
    events_.push_back(event);
    last_ = status;
  }

  void key(text::Key k) { waiting_.push_back({k, Command::none}); }
  void command(Command c) { waiting_.push_back({std::nullopt, c}); }

  std::vector<std::pair<std::optional<text::Key>, Command>> waiting_;
  std::function<void(Player&)> on_poll_;
  std::vector<screen::Screen> drawn_;
  std::vector<Event> events_;
  Status last_;
  bool refuse_ = false;
  int idles_ = 0;
};

class LivePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services::reset_state();
    text::key_queue().clear();
    player_.opened();
  }
  // Runs one refresh with the screen as it stands: keys are polled, the
  // screen offered.
  void step() { player_.refresh(screen_); }

  FakePace pace_;
  FakeDevice device_;
  sound::OutputStage output_{48000, {sound::Voicing::clean, 60, false}};
  Player player_{pace_, device_, &output_};
  screen::Screen screen_;
};

const text::Key kEscape{27, 1};
const text::Key kSpace{' ', 57};
const text::Key kLowerM{'m', 50};
const text::Key kUpperM{'M', 50};
const text::Key kA{'a', 30};

TEST(LivePlayerKeys, OneTableForEveryHost) {
  EXPECT_EQ(platform::live::command_of(kEscape), Command::quit);
  EXPECT_EQ(platform::live::command_of(kSpace), Command::pause);
  EXPECT_EQ(platform::live::command_of(kLowerM), Command::mute);
  EXPECT_EQ(platform::live::command_of(kUpperM), Command::mute);
  EXPECT_EQ(platform::live::command_of(kA), Command::none);
  EXPECT_EQ(platform::live::command_of(text::Key{13, 28}), Command::none);  // Ctrl+M is Enter
  // The volume keys, as a keyboard's row of digits and its keypad type them.
  for (const text::Key key : {text::char_key('9'), text::char_key('-')})
    EXPECT_EQ(platform::live::command_of(key), Command::volume_down) << key.character;
  for (const text::Key key : {text::char_key('0'), text::char_key('+'), text::char_key('=')})
    EXPECT_EQ(platform::live::command_of(key), Command::volume_up) << key.character;
  for (const char other : {'8', '1', '(', ')', '_'})
    EXPECT_EQ(platform::live::command_of(text::char_key(other)), Command::none) << other;
}

TEST_F(LivePlayerTest, MMutesAndUnmutesTheOutputAndSaysSo) {
  EXPECT_FALSE(player_.status().muted);
  device_.key(kLowerM);
  step();
  EXPECT_TRUE(output_.muted());
  EXPECT_TRUE(player_.status().muted);
  device_.key(kUpperM);
  step();
  EXPECT_FALSE(output_.muted());
  EXPECT_EQ(device_.events_, (std::vector<Event>{Event::muted, Event::unmuted}));
  EXPECT_TRUE(text::key_queue().empty());  // the player's keys never reach the intro
  // A held-down M toggles nothing.
  player_.command(Command::mute, /*repeat=*/true);
  EXPECT_FALSE(output_.muted());
}

TEST_F(LivePlayerTest, VolumeStepsStayWithinTheRangeAndReachTheOutput) {
  EXPECT_EQ(player_.status().volume, 60);  // from the output's settings
  for (int i = 0; i < 6; ++i)
    player_.command(Command::volume_up);
  EXPECT_EQ(player_.status().volume, 100);
  EXPECT_EQ(output_.settings().volume, 100);
  // Four steps up to the top, then nothing more to say.
  EXPECT_EQ(device_.events_.size(), 4U);
  player_.command(Command::volume_down);
  EXPECT_EQ(output_.settings().volume, 90);
  EXPECT_EQ(device_.last_.volume, 90);
}

// Mute and volume changed while playing are remembered; the status the
// player started with (an option, the SSH mute) and a step past the end are not.
TEST_F(LivePlayerTest, ChangesOfMuteAndVolumeAreRememberedAndNothingElse) {
  std::vector<std::pair<std::string, std::string>> kept;
  ViewOptions view;
  view.remember = [&](std::string_view name, std::string value) {
    kept.emplace_back(std::string(name), std::move(value));
  };
  player_.set_view(view);
  for (int i = 0; i < 3; ++i)
    step();
  EXPECT_TRUE(kept.empty()) << "the starting status was written";
  device_.key(text::char_key('9'));
  device_.key(kLowerM);
  device_.key(kSpace);
  step();
  for (int i = 0; i < 5; ++i)
    player_.command(Command::volume_up);
  player_.command(Command::mute, /*repeat=*/true);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"volume", "50"}, {"mute", "yes"},  {"volume", "60"}, {"volume", "70"},
      {"volume", "80"}, {"volume", "90"}, {"volume", "100"}};
  EXPECT_EQ(kept, want);
}

TEST_F(LivePlayerTest, SpacePausesAndResumesAndThePausedIntroTakesNoKeys) {
  device_.key(kSpace);
  step();
  EXPECT_EQ(pace_.paused_, (std::vector<bool>{true}));
  EXPECT_TRUE(player_.status().paused);
  device_.key(kA);
  step();
  EXPECT_TRUE(text::key_queue().empty());
  device_.command(Command::pause);  // the Pause key
  step();
  EXPECT_EQ(pace_.paused_, (std::vector<bool>{true, false}));
  EXPECT_EQ(device_.events_, (std::vector<Event>{Event::paused, Event::resumed}));
  device_.key(kA);
  step();
  EXPECT_EQ(text::key_queue().take(), kA);
}

TEST_F(LivePlayerTest, EscapeEndsTheRunAtThePoll) {
  device_.key(kEscape);
  EXPECT_THROW(player_.poll(), core::QuitRequested);
}

TEST_F(LivePlayerTest, HoldKeepsTheLastPictureUntilAKeyOtherThanThePlayersOwn) {
  platform::ViewOptions view;
  view.hold = true;
  player_.set_view(view);
  step();
  int polls = 0;
  device_.on_poll_ = [&](Player& p) {
    ++polls;
    if (polls == 1) p.press(kLowerM);               // mutes, holds on
    if (polls == 2) p.command(Command::volume_up);  // holds on
    if (polls == 3) p.press(kSpace);                // ends it, and pauses nothing
  };
  player_.ended(std::chrono::milliseconds(0));
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(device_.idles_, 3);
  // A key without a PC form (the window's Shift+Tab, say) ends it too.
  device_.on_poll_ = [&](Player& p) {
    ++polls;
    p.press(std::nullopt);
  };
  player_.ended(std::chrono::milliseconds(0));
  EXPECT_EQ(polls, 4);
  EXPECT_TRUE(output_.muted());
  EXPECT_TRUE(pace_.paused_.empty());
  EXPECT_TRUE(text::key_queue().empty());
  EXPECT_FALSE(player_.status().holding);
}

TEST_F(LivePlayerTest, WithoutHoldTheEndHoldsNothing) {
  step();
  player_.ended(std::chrono::milliseconds(0));
  EXPECT_EQ(device_.idles_, 0);
}

TEST_F(LivePlayerTest, OnlyAChangedPictureIsDrawnUnlessTheDisplayAsksAgain) {
  step();
  step();
  ASSERT_EQ(device_.drawn_.size(), 1U);
  screen_.pixels[100] = 7;
  step();
  ASSERT_EQ(device_.drawn_.size(), 2U);
  EXPECT_EQ(device_.drawn_.back().pixels[100], 7);
  player_.redraw();  // exposed, resized
  player_.poll();
  EXPECT_EQ(device_.drawn_.size(), 3U);
  // A display that cannot take the picture yet is offered it at the next poll.
  screen_.pixels[100] = 9;
  device_.refuse_ = true;
  step();
  EXPECT_EQ(device_.drawn_.size(), 3U);
  device_.refuse_ = false;
  player_.poll();
  ASSERT_EQ(device_.drawn_.size(), 4U);
  EXPECT_EQ(device_.drawn_.back().pixels[100], 9);
  ASSERT_NE(player_.on_display(), nullptr);
  EXPECT_EQ(player_.on_display()->pixels[100], 9);
}

TEST_F(LivePlayerTest, ReducedFlashingHoldsTheFastLightPhases) {
  platform::ViewOptions view;
  view.reduce_flashing = true;
  player_.set_view(view);
  step();
  const screen::Palette dark = screen_.palette;
  screen::Palette light = dark;
  light[0] = 0x3F;  // the background white
  // Light, dark and light again within one refresh each: the second light
  // phase is held back.
  for (const screen::Palette& p : {light, dark, light}) {
    screen_.palette = p;
    step();
  }
  ASSERT_GE(device_.drawn_.size(), 3U);
  EXPECT_EQ(device_.drawn_[1].palette, light);
  EXPECT_NE(device_.drawn_.back().palette, light);
  // The screen itself is what F12 saves.
  EXPECT_EQ(player_.on_display()->palette, light);
}

TEST_F(LivePlayerTest, NothingIsDrawnWhileTheDisplayIsClosed) {
  player_.closing(std::chrono::milliseconds(0));
  step();
  EXPECT_TRUE(device_.drawn_.empty());
  EXPECT_EQ(player_.on_display(), nullptr);
}

}  // namespace
