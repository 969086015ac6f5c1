// Keys as the PC keyboard queues them, from the bytes a terminal sends
// (typed characters go through text::char_key).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/text/keyboard.h"

namespace platform::term {

// The keys a live host keeps for itself; they never reach the intro's
// keyboard queue.  Escape quits; Space (and Pause, where a host gets it)
// pauses and resumes.
enum class HostAction { none, quit, pause };
HostAction host_action(const text::Key& key);

// Turns terminal input into keys.  Bytes of an escape or UTF-8 sequence cut
// off at the end of one read are kept for the next; a lone Escape shows as
// the Escape key once `flush` is called with nothing more arriving.
class InputDecoder {
 public:
  // Appends the keys that `bytes` completes to `keys`.
  void feed(std::string_view bytes, std::vector<text::Key>& keys);
  // Nothing more has arrived: whatever is held is taken as typed keys.
  void flush(std::vector<text::Key>& keys);
  // Bytes of an unfinished sequence are held.
  bool holding() const { return !pending_.empty(); }

 private:
  std::string pending_;
};

}  // namespace platform::term
