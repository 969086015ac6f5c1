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
Text read_key(CallSite site = CallSite::current());

}  // namespace text
