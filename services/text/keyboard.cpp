#include "services/text/keyboard.h"

#include <array>

#include "core/host.h"
#include "services/state.h"

namespace text {

bool KeyQueue::push(Key key) {
  if (count_ == kCapacity) return false;
  keys_[(head_ + count_) % kCapacity] = key;
  ++count_;
  return true;
}

std::optional<Key> KeyQueue::take() {
  if (count_ == 0) return std::nullopt;
  const Key key = keys_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return key;
}

KeyQueue& key_queue() {
  return services::state().keys;
}

Text read_key(CallSite) {
  core::host().poll_input();
  const std::optional<Key> key = key_queue().take();
  Text result;  // at most two bytes: held in place, nothing to allocate
  if (!key) return result;
  if (key->character != 0) {
    result.push_back(static_cast<char>(key->character));
  } else {
    result.push_back('\0');
    result.push_back(static_cast<char>(key->scan_code));
  }
  return result;
}

namespace {

constexpr int kPcKeys = static_cast<int>(PcKey::tab) + 1;

// In the order of PcKey.
// clang-format off
constexpr std::array<Key, kPcKeys> kPcKeyCodes = {{
    {0, 59}, {0, 60}, {0, 61}, {0, 62}, {0, 63}, {0, 64},    // F1..F6
    {0, 65}, {0, 66}, {0, 67}, {0, 68}, {0, 133}, {0, 134},  // F7..F12
    {0, 72}, {0, 80}, {0, 75}, {0, 77},                      // up, down, left, right
    {0, 71}, {0, 79}, {0, 73}, {0, 81}, {0, 82}, {0, 83},    // Home End PgUp PgDn Ins Del
    // Alt + A..Z: the scan code of the letter's key
    {0, 30}, {0, 48}, {0, 46}, {0, 32}, {0, 18}, {0, 33}, {0, 34}, {0, 35}, {0, 23},
    {0, 36}, {0, 37}, {0, 38}, {0, 50}, {0, 49}, {0, 24}, {0, 25}, {0, 16}, {0, 19},
    {0, 31}, {0, 20}, {0, 22}, {0, 47}, {0, 17}, {0, 45}, {0, 21}, {0, 44},
    {13, 28}, {27, 1}, {8, 14}, {9, 15},  // Enter, Esc, Backspace, Tab
}};
// clang-format on

// PC scan codes (set 1) of the keys that type ASCII 0x20..0x7E on a US
// keyboard, shifted or not.
// clang-format off
constexpr std::array<std::uint8_t, 95> kPrintableScan = {
    57, 2,  40, 4,  5,  6,  8,  40, 10, 11, 9,  13, 51, 12, 52, 53,  // space !"#$%&'()*+,-./
    11, 2,  3,  4,  5,  6,  7,  8,  9,  10,                          // 0..9
    39, 39, 51, 13, 52, 53, 3,                                       // : ; < = > ? @
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,              // A..M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,              // N..Z
    26, 43, 27, 7,  12, 41,                                          // [ \ ] ^ _ `
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,              // a..m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,              // n..z
    26, 43, 27, 41,                                                  // { | } ~
};
// clang-format on

}  // namespace

Key char_key(std::uint8_t c) {
  if (c >= 0x20 && c <= 0x7E) return {c, kPrintableScan[c - 0x20]};
  // Ctrl+letter types 1..26 on the letter's key; the rest of the controls
  // as Ctrl with [ \ ] ^ _.
  if (c >= 1 && c <= 26) return {c, kPrintableScan['a' + c - 1 - 0x20]};
  switch (c) {
    case 27:
      return {27, 1};
    case 28:
      return {28, 43};
    case 29:
      return {29, 27};
    case 30:
      return {30, 7};
    case 31:
      return {31, 12};
    default:
      return {c, 0};
  }
}

std::optional<Key> pc_key(PcKey key) {
  const auto i = static_cast<unsigned>(key);
  if (i >= kPcKeyCodes.size()) return std::nullopt;
  return kPcKeyCodes[i];
}

std::optional<PcKey> pc_alt_letter(char letter) {
  int offset = -1;
  if (letter >= 'a' && letter <= 'z') offset = letter - 'a';
  if (letter >= 'A' && letter <= 'Z') offset = letter - 'A';
  if (offset < 0) return std::nullopt;
  return static_cast<PcKey>(static_cast<int>(PcKey::alt_a) + offset);
}

}  // namespace text
