// The keyboard queue: keys waiting to be read, oldest first, fed by the host.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "services/text/text.h"

namespace text {

struct Key {
  std::uint8_t character;  // code page 437; 0 for function, cursor, editing and Alt keys
  std::uint8_t scan_code;  // the PC keyboard's scan code (F1 is 59)
  bool operator==(const Key&) const = default;
};

class KeyQueue {
 public:
  static constexpr int kCapacity = 15;
  // Appends a key; a key that finds the queue full is dropped (returns false).
  bool push(Key key);
  std::optional<Key> take();
  bool empty() const { return count_ == 0; }
  int size() const { return count_; }
  void clear() { head_ = count_ = 0; }

 private:
  std::array<Key, kCapacity> keys_{};
  int head_ = 0;
  int count_ = 0;
};

// The one keyboard queue of the program.
KeyQueue& key_queue();

// The oldest waiting key as a text, at once: empty when none waits, one
// character, or the byte 0 and the scan code for a key of character code 0.
// Collects the keys pressed meanwhile first (core::Host::poll_input).
Text read_key(CallSite site = {});

// The PC keys that no text input reports: the keys of character code 0
// (function, cursor and editing keys, Alt + letter) and the four control keys.
// clang-format off
enum class PcKey : std::uint8_t {
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  up, down, left, right, home, end, page_up, page_down, insert, del,
  alt_a, alt_b, alt_c, alt_d, alt_e, alt_f, alt_g, alt_h, alt_i, alt_j, alt_k, alt_l, alt_m,
  alt_n, alt_o, alt_p, alt_q, alt_r, alt_s, alt_t, alt_u, alt_v, alt_w, alt_x, alt_y, alt_z,
  enter, escape, backspace, tab,  // character codes 13, 27, 8, 9
};
// clang-format on

// The key as the PC keyboard queues it (F1 is {0, 59}, Enter {13, 28});
// nullopt for a value outside the enumeration.
std::optional<Key> pc_key(PcKey key);
// Alt together with a letter (either case); nullopt for any other character.
std::optional<PcKey> pc_alt_letter(char letter);
// The key that types code page 437 character `c`, with the scan code of its
// key on the PC (US) keyboard: 'a' is {97, 30}, Ctrl+C {3, 46}.  Characters
// that no single key types (beyond ASCII) get scan code 0.  The window, the
// page and the terminal all take typed characters through it.
Key char_key(std::uint8_t c);

}  // namespace text
