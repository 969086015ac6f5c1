// Keys as the PC keyboard queues them, from the bytes a terminal sends
// (typed characters go through text::char_key).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/text/keyboard.h"

namespace platform::term {

// Turns terminal input into keys.  Bytes of an escape or UTF-8 sequence cut
// off at the end of one read are kept for the next; a lone Escape shows as
// the Escape key once `flush` is called with nothing more arriving.  The
// control strings terminals answer with (OSC, DCS, APC, PM, SOS) are read up
// to their terminator (ST or BEL) and dropped, however late they come.
class InputDecoder {
 public:
  // Appends the keys that `bytes` completes to `keys`.
  void feed(std::string_view bytes, std::vector<text::Key>& keys);
  // Nothing more has arrived: a lone ESC is the Escape key; an unfinished
  // sequence or string (an answer cut short) is dropped.
  void flush(std::vector<text::Key>& keys);
  // Bytes of an unfinished sequence are held.
  bool holding() const { return !pending_.empty(); }
  // What is held is one ESC, which is the Escape key unless more follows
  // at once.
  bool lone_escape() const { return pending_ == "\x1b"; }

 private:
  // An unfinished string keeps no more than this many bytes.
  static constexpr std::size_t kLongestString = 4096;
  std::string pending_;
};

}  // namespace platform::term
