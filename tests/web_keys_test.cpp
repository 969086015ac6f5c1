// Page keys as the PC keyboard queues them: the character and scan code for
// a key event's `key` value and modifiers.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "platform/web/web_keys.h"

namespace {

struct Case {
  std::string_view key;
  bool ctrl, alt;
  std::optional<text::Key> expected;
};

TEST(WebKeysTest, KeyValuesBecomePcKeys) {
  using K = text::Key;
  const Case cases[] = {
      {"a", false, false, K{97, 30}},
      {"A", false, false, K{65, 30}},
      {" ", false, false, K{32, 57}},
      {"7", false, false, K{55, 8}},
      {"\xC3\xA4", false, false, K{0x84, 0}},  // ä: code page 437, no key of its own
      {"Enter", false, false, K{13, 28}},
      {"Escape", false, false, K{27, 1}},
      {"Backspace", false, false, K{8, 14}},
      {"Tab", false, false, K{9, 15}},
      {"F1", false, false, K{0, 59}},
      {"F10", false, false, K{0, 68}},
      {"ArrowUp", false, false, K{0, 72}},
      {"ArrowLeft", false, false, K{0, 75}},
      {"PageDown", false, false, K{0, 81}},
      {"Delete", false, false, K{0, 83}},
      {"c", true, false, K{3, 46}},
      {"C", true, false, K{3, 46}},
      {"x", false, true, K{0, 45}},
      {"X", false, true, K{0, 45}},
      {"1", false, true, K{49, 2}},  // Alt with a digit types the digit
      {"Shift", false, false, std::nullopt},
      {"Control", true, false, std::nullopt},
      {"Dead", false, false, std::nullopt},
      {"F13", false, false, std::nullopt},
      {"F0", false, false, std::nullopt},
      {"Fx", false, false, std::nullopt},
      {"\xE2\x82\xAC", false, false, std::nullopt},  // the euro sign: not in code page 437
      {"", false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::optional<text::Key> got = platform::web_key(c.key, c.ctrl, c.alt);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->character, c.expected->character);
    EXPECT_EQ(got->scan_code, c.expected->scan_code);
  }
}

// Pause, which has no PC form, reaches the player as its command; the
// player's other keys go by their PC form (live::command_of), the volume
// keys among them.
TEST(WebKeysTest, PauseIsThePlayersCommandAndTheVolumeKeysItsByTheirPcForm) {
  using platform::live::Command;
  EXPECT_EQ(platform::web_command("Pause"), Command::pause);
  for (std::string_view key : {"9", "-", "0", "+", "=", "m", "Escape", " ", "a"})
    EXPECT_EQ(platform::web_command(key), Command::none) << key;
  const struct {
    std::string_view key;
    Command expected;
  } by_pc_form[] = {
      {"9", Command::volume_down}, {"-", Command::volume_down}, {"0", Command::volume_up},
      {"+", Command::volume_up},   {"=", Command::volume_up},   {"M", Command::mute},
      {" ", Command::pause},       {"Escape", Command::quit},   {"8", Command::none},
  };
  for (const auto& c : by_pc_form) {
    SCOPED_TRACE(c.key);
    const std::optional<text::Key> k = platform::web_key(c.key, false, false);
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(platform::live::command_of(*k), c.expected);
  }
}

}  // namespace
