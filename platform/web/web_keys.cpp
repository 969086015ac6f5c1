/*
 * Maps a browser key value to a queued PC key: names are looked up first, and what is left must
 * come out as a single code page 437 character, which Alt or Ctrl may then change. Pause is
 * handled apart, as a player command.
 */
#include "platform/web/web_keys.h"

#include <array>
#include <utility>

#include "services/text/cp437.h"
#include "services/text/keyboard.h"

namespace platform {
namespace {

using text::PcKey;

std::optional<PcKey> named_key(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, PcKey>, 14> kNamed{{
      {"ArrowUp", PcKey::up},
      {"ArrowDown", PcKey::down},
      {"ArrowLeft", PcKey::left},
      {"ArrowRight", PcKey::right},
      {"Home", PcKey::home},
      {"End", PcKey::end},
      {"PageUp", PcKey::page_up},
      {"PageDown", PcKey::page_down},
      {"Insert", PcKey::insert},
      {"Delete", PcKey::del},
      {"Enter", PcKey::enter},
      {"Escape", PcKey::escape},
      {"Backspace", PcKey::backspace},
      {"Tab", PcKey::tab},
  }};
  for (const auto& [name, pc] : kNamed)
    if (key == name) return pc;
  // F5 gives n = 5 and so f1 + 4, which needs the PcKey values f1 to f12 to be consecutive; F0 and
  // F13 fall through to nullopt.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    int n = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 12) return static_cast<PcKey>(static_cast<int>(PcKey::f1) + n - 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<text::Key> web_key(std::string_view key, bool ctrl, bool alt) {
  // For a named key, Ctrl and Alt are dropped here.
  if (auto pc = named_key(key)) return text::pc_key(*pc);
  // A character: one code point, which code page 437 must hold.
  const std::string cp437 = text::utf8_to_cp437(key);
  if (cp437.size() != 1 || key.empty()) return std::nullopt;
  const char c = cp437[0];
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // Alt is tested before Ctrl; with both held, a letter without an Alt form is queued as the plain
  // character.
  if (alt && letter) {
    if (auto pc = text::pc_alt_letter(c)) return text::pc_key(*pc);
  }
  if (ctrl && !alt && letter) {
    // For Ctrl+C, the 0x20 bit makes both C and c 99, and 99 - 97 + 1 gives control code 3.
    return text::char_key(static_cast<std::uint8_t>((c | 0x20) - 'a' + 1));
  }
  return text::char_key(static_cast<std::uint8_t>(c));
}

live::Command web_command(std::string_view key) {
  return key == "Pause" ? live::Command::pause : live::Command::none;
}

}  // namespace platform
