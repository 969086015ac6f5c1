#include "platform/terminal/term_keys.h"

#include <algorithm>
#include <array>
#include <optional>

#include "services/text/cp437.h"

namespace platform::term {
namespace {

using text::Key;
using text::PcKey;

Key pc(PcKey key) {
  return *text::pc_key(key);
}

// The escape sequences of the keys of character code 0: CSI or SS3 with a
// final byte, or CSI with a number and "~".  Modifier parameters are ignored.
std::optional<PcKey> final_byte_key(char final) {
  switch (final) {
    case 'A':
      return PcKey::up;
    case 'B':
      return PcKey::down;
    case 'C':
      return PcKey::right;
    case 'D':
      return PcKey::left;
    case 'H':
      return PcKey::home;
    case 'F':
      return PcKey::end;
    case 'P':
      return PcKey::f1;
    case 'Q':
      return PcKey::f2;
    case 'R':
      return PcKey::f3;
    case 'S':
      return PcKey::f4;
    default:
      return std::nullopt;
  }
}

// The keypad in its application mode sends SS3 and a letter for the
// character it types otherwise (the volume keys - and + among them); Enter
// is Enter's character.  0 for any other final byte.
char keypad_character(char final) {
  if (final >= 'p' && final <= 'y') return static_cast<char>('0' + (final - 'p'));
  switch (final) {
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    case 'X':
      return '=';
    case 'M':
      return '\r';
    default:
      return 0;
  }
}

std::optional<PcKey> tilde_key(int number) {
  switch (number) {
    case 1:
    case 7:
      return PcKey::home;
    case 2:
      return PcKey::insert;
    case 3:
      return PcKey::del;
    case 4:
    case 8:
      return PcKey::end;
    case 5:
      return PcKey::page_up;
    case 6:
      return PcKey::page_down;
    case 11:
      return PcKey::f1;
    case 12:
      return PcKey::f2;
    case 13:
      return PcKey::f3;
    case 14:
      return PcKey::f4;
    case 15:
      return PcKey::f5;
    case 17:
      return PcKey::f6;
    case 18:
      return PcKey::f7;
    case 19:
      return PcKey::f8;
    case 20:
      return PcKey::f9;
    case 21:
      return PcKey::f10;
    case 23:
      return PcKey::f11;
    case 24:
      return PcKey::f12;
    default:
      return std::nullopt;
  }
}

enum class Parse { key, dropped, incomplete };

// Reads one key from the front of `in` (which starts with ESC): the length
// used, or incomplete.
// The introducers of the control strings a terminal sends as answers (OSC,
// DCS, APC, PM, SOS): what follows up to the terminator is no key.
bool string_introducer(char c) {
  return c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X';
}

Parse parse_escape(std::string_view in, std::size_t& used, std::vector<Key>& keys) {
  if (in.size() < 2) return Parse::incomplete;
  const char second = in[1];
  if (string_introducer(second)) {
    // Up to ST (ESC \) or BEL; dropped whole.
    for (std::size_t i = 2; i < in.size(); ++i) {
      if (in[i] == '\a') {
        used = i + 1;
        return Parse::dropped;
      }
      if (in[i] == 0x1B && i + 1 < in.size() && in[i + 1] == '\\') {
        used = i + 2;
        return Parse::dropped;
      }
    }
    return Parse::incomplete;
  }
  if (second == '[' || second == 'O') {
    std::size_t i = 2;
    // Linux console F1..F5: ESC [ [ A..E.
    if (second == '[' && i < in.size() && in[i] == '[') {
      if (i + 1 >= in.size()) return Parse::incomplete;
      used = i + 2;
      const char c = in[i + 1];
      if (c < 'A' || c > 'E') return Parse::dropped;
      keys.push_back(pc(static_cast<PcKey>(static_cast<int>(PcKey::f1) + (c - 'A'))));
      return Parse::key;
    }
    int first_number = -1;
    int number = -1;
    for (; i < in.size(); ++i) {
      const auto c = static_cast<unsigned char>(in[i]);
      if (c >= '0' && c <= '9') {
        number = (number < 0 ? 0 : number) * 10 + (c - '0');
        if (number > 9999) number = 9999;
      } else if (c == ';') {
        if (first_number < 0) first_number = number;
        number = -1;
      } else if (c >= 0x40 && c <= 0x7E) {
        used = i + 1;
        if (first_number < 0) first_number = number;
        if (second == 'O') {
          if (const char typed = keypad_character(static_cast<char>(c))) {
            keys.push_back(typed == '\r' ? pc(PcKey::enter)
                                         : text::char_key(static_cast<std::uint8_t>(typed)));
            return Parse::key;
          }
        }
        std::optional<PcKey> key =
            c == '~' ? tilde_key(first_number) : final_byte_key(static_cast<char>(c));
        if (!key) return Parse::dropped;
        keys.push_back(pc(*key));
        return Parse::key;
      } else if (c < 0x20 || c > 0x3F) {
        used = i;  // not a sequence after all: drop what came before
        return Parse::dropped;
      }
    }
    return Parse::incomplete;
  }
  // ESC followed by a letter: Alt and the letter.
  used = 2;
  if (auto alt = text::pc_alt_letter(second)) {
    keys.push_back(pc(*alt));
    return Parse::key;
  }
  // ESC then something else: the Escape key, the rest read on its own.
  used = 1;
  keys.push_back(pc(PcKey::escape));
  return Parse::key;
}

Key control_key(unsigned char c) {
  switch (c) {
    case 0x0D:
      return pc(PcKey::enter);
    case 0x09:
      return pc(PcKey::tab);
    case 0x08:
    case 0x7F:
      return pc(PcKey::backspace);
    case 0x00:
      return {0, 3};  // Ctrl+@ (Ctrl+2)
    default:
      return text::char_key(c);
  }
}

}  // namespace

void InputDecoder::feed(std::string_view bytes, std::vector<Key>& keys) {
  pending_.append(bytes);
  // A string that never ends keeps only its start and its last byte, which
  // may be the ESC of its terminator.
  if (pending_.size() > kLongestString && pending_[0] == 0x1B && pending_.size() > 1 &&
      string_introducer(pending_[1]))
    pending_.erase(2, pending_.size() - 3);
  std::string_view in = pending_;
  while (!in.empty()) {
    const auto c = static_cast<unsigned char>(in[0]);
    if (c == 0x1B) {
      std::size_t used = 0;
      if (parse_escape(in, used, keys) == Parse::incomplete) break;
      in.remove_prefix(used);
    } else if (c < 0x20 || c == 0x7F) {
      keys.push_back(control_key(c));
      in.remove_prefix(1);
    } else if (c < 0x80) {
      keys.push_back(text::char_key(c));
      in.remove_prefix(1);
    } else {
      // UTF-8: wait for the rest of a sequence cut off at the end.
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (in.size() < length && std::all_of(in.begin() + 1, in.end(), [](char b) {
            return (static_cast<unsigned char>(b) & 0xC0) == 0x80;
          }))
        break;
      std::string_view one = in;
      if (auto u = text::take_utf8(one)) {
        if (auto b = text::unicode_to_cp437(*u)) keys.push_back(text::char_key(*b));
      }
      in.remove_prefix(in.size() - one.size());
    }
  }
  pending_.erase(0, pending_.size() - in.size());
}

void InputDecoder::flush(std::vector<Key>& keys) {
  // A lone ESC is the Escape key.  A sequence or string that never
  // completed is the start of an answer cut short, or late: no keys.  A
  // cut-off UTF-8 tail is dropped.
  if (lone_escape()) keys.push_back(pc(PcKey::escape));
  pending_.clear();
}

}  // namespace platform::term
