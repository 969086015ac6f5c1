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

// The page's own keys without a PC form of their own reach the player as its
// commands; with Ctrl or Alt the digits and signs are the intro's keys.
TEST(WebKeysTest, PauseAndTheVolumeKeysAreThePlayersCommands) {
  using platform::live::Command;
  const struct {
    std::string_view key;
    bool ctrl, alt;
    Command expected;
  } cases[] = {
      {"Pause", false, false, Command::pause},   {"Pause", true, false, Command::pause},
      {"9", false, false, Command::volume_down}, {"-", false, false, Command::volume_down},
      {"0", false, false, Command::volume_up},   {"+", false, false, Command::volume_up},
      {"=", false, false, Command::volume_up},   {"9", true, false, Command::none},
      {"0", false, true, Command::none},         {"8", false, false, Command::none},
      {"m", false, false, Command::none},  // the player's by its PC form
      {"Escape", false, false, Command::none},   {" ", false, false, Command::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(platform::web_command(c.key, c.ctrl, c.alt), c.expected);
  }
}

}  // namespace
