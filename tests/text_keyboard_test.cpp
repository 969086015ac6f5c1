// The keyboard queue, read_key and the PC key codes.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "core/host.h"
#include "services/reset.h"
#include "services/text/keyboard.h"

namespace {

using text::Key;
using text::key_queue;
using text::PcKey;

// A host whose input arrives when read_key polls for it.
class KeyHost : public core::Host {
 public:
  // Runs inside poll_input, so a test can push keys at the very moment read_key polls. Left empty,
  // a poll is only counted.
  std::function<void()> on_poll;
  int polls = 0;

  // No time passes on this host: now stays at 0, and wait returns at once without calling its
  // condition.
  core::Periods now() override { return 0; }
  void wait(core::Periods, const std::function<bool()>&) override {}
  void attach_voice(sound::Voice&) override {}
  void open_display() override {}
  void present(const screen::Screen&) override {}
  void refresh(const screen::Screen&) override {}
  void close_display() override {}
  void poll_input() override {
    ++polls;
    if (on_poll) on_poll();
  }
  void write_console(std::string_view) override {}
};

class ReadKey : public ::testing::Test {
 protected:
  void SetUp() override {
    // key_queue is shared by all tests in the program, so each one starts from reset services; the
    // first test below relies on an empty queue.
    services::reset_state();
    core::set_host(&host_);
  }
  // host_ dies with the fixture, so the pointer to it is withdrawn first.
  void TearDown() override { core::set_host(nullptr); }
  KeyHost host_;
};

// An empty queue is an answer, not a reason to wait: read_key polls once and returns.
TEST_F(ReadKey, NoKeyGivesTheEmptyText) {
  EXPECT_EQ(text::read_key(), "");
  EXPECT_EQ(host_.polls, 1);
}

TEST_F(ReadKey, CharacterKeyGivesItsCharacter) {
  key_queue().push({'a', 30});
  EXPECT_EQ(text::read_key(), "a");
  EXPECT_TRUE(key_queue().empty());
  EXPECT_EQ(text::read_key(), "");
}

TEST_F(ReadKey, F1GivesZeroThen59) {
  key_queue().push(*text::pc_key(PcKey::f1));
  // The length is given because the text starts with a zero byte; built from the bare literal, the
  // string would be empty. 0x3B is 59, the scan code of F1.
  EXPECT_EQ(text::read_key(), std::string("\0\x3B", 2));
}

TEST_F(ReadKey, TakesTheOldestKeyOnly) {
  key_queue().push({'x', 45});
  key_queue().push({'y', 21});
  EXPECT_EQ(text::read_key(), "x");
  EXPECT_EQ(key_queue().size(), 1);
}

TEST_F(ReadKey, CollectsKeysPressedMeanwhile) {
  // The queue is still empty when read_key is called, so the key is found only if polling comes
  // before the look into the queue.
  host_.on_poll = [] { key_queue().push({0x8E, 40}); };
  EXPECT_EQ(text::read_key(), "\x8E");
}

TEST(KeyQueue, HoldsFifteenKeysOldestFirstAndDropsTheRest) {
  text::KeyQueue q;
  // Go round the ring once so the order is checked across its end.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(q.push({static_cast<std::uint8_t>('a'), 0}));
    ASSERT_TRUE(q.take());
  }
  for (int i = 0; i < 15; ++i)
    EXPECT_TRUE(q.push({static_cast<std::uint8_t>('A' + i), 0}));
  // The sixteenth key is the one refused; the takes below show that it overwrote none of the
  // fifteen before it.
  EXPECT_FALSE(q.push({'!', 0}));
  EXPECT_EQ(q.size(), 15);
  for (int i = 0; i < 15; ++i) {
    const auto key = q.take();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->character, 'A' + i);
  }
  EXPECT_FALSE(q.take());
  EXPECT_TRUE(q.empty());
}

TEST(PcKeys, KnownCodes) {
  struct Case {
    PcKey key;
    std::uint8_t character, scan_code;
  };
  const Case cases[] = {
      {PcKey::f1, 0, 59},     {PcKey::f10, 0, 68},     {PcKey::f11, 0, 133},
      {PcKey::f12, 0, 134},   {PcKey::up, 0, 72},      {PcKey::down, 0, 80},
      {PcKey::left, 0, 75},   {PcKey::right, 0, 77},   {PcKey::home, 0, 71},
      {PcKey::end, 0, 79},    {PcKey::page_up, 0, 73}, {PcKey::page_down, 0, 81},
      {PcKey::insert, 0, 82}, {PcKey::del, 0, 83},     {PcKey::alt_a, 0, 30},
      {PcKey::alt_m, 0, 50},  {PcKey::alt_q, 0, 16},   {PcKey::alt_z, 0, 44},
      {PcKey::enter, 13, 28}, {PcKey::escape, 27, 1},  {PcKey::backspace, 8, 14},
      {PcKey::tab, 9, 15},
  };
  for (const Case& c : cases) {
    const auto key = text::pc_key(c.key);
    ASSERT_TRUE(key) << int(c.key);
    EXPECT_EQ(key->character, c.character) << int(c.key);
    EXPECT_EQ(key->scan_code, c.scan_code) << int(c.key);
  }
  // 200 names no key, so pc_key gives an empty optional rather than a made-up code.
  EXPECT_FALSE(text::pc_key(static_cast<PcKey>(200)));
}

TEST(PcKeys, KeysWithoutCharacterHaveDistinctScanCodes) {
  std::set<int> codes;
  // The loop needs f1 to alt_z to be consecutive values that are all keys without a character.
  // Enter, escape, backspace and tab have one and must stay outside this range.
  for (int k = static_cast<int>(PcKey::f1); k <= static_cast<int>(PcKey::alt_z); ++k) {
    const auto key = text::pc_key(static_cast<PcKey>(k));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->character, 0) << k;
    // A program sees such a key as zero plus scan code, so two keys sharing a code could not be
    // told apart. insert reports false for a repeat.
    EXPECT_TRUE(codes.insert(key->scan_code).second) << "scan code " << int(key->scan_code);
  }
}

TEST(PcKeys, AltLetters) {
  EXPECT_EQ(text::pc_alt_letter('q'), PcKey::alt_q);
  EXPECT_EQ(text::pc_alt_letter('Q'), PcKey::alt_q);
  EXPECT_EQ(text::pc_alt_letter('a'), PcKey::alt_a);
  EXPECT_EQ(text::pc_alt_letter('z'), PcKey::alt_z);
  EXPECT_FALSE(text::pc_alt_letter('1'));
  // '@' and '[' are the ASCII neighbours of 'A' and 'Z', which catches a range check that is off
  // by one.
  EXPECT_FALSE(text::pc_alt_letter('@'));
  EXPECT_FALSE(text::pc_alt_letter('['));
}

TEST(CharKey, TypedCharactersCarryPcScanCodes) {
  struct Case {
    std::uint8_t c;
    Key key;
  };
  // Characters on one key share its scan code, as '/' and '?' share 53. Control codes 1 to 26
  // carry the code of their letter: 1 gives 30 like 'a', 26 gives 44 like 'z'. 0x8E has no key
  // here and gets 0.
  const Case cases[] = {{'a', {'a', 30}}, {'A', {'A', 30}}, {'q', {'q', 16}}, {'m', {'m', 50}},
                        {'/', {'/', 53}}, {'?', {'?', 53}}, {'~', {'~', 41}}, {'`', {'`', 41}},
                        {1, {1, 30}},     {26, {26, 44}},   {27, {27, 1}},    {0x8E, {0x8E, 0}}};
  for (const Case& c : cases)
    EXPECT_EQ(text::char_key(c.c), c.key) << int(c.c);
}

}  // namespace
