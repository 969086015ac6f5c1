/*
 * Copies text from left to right into a new string, replacing what a terminal could act on. Plain
 * ASCII passes as it is, a byte from 0x80 up is kept only as part of a sequence that utf8_length
 * accepts, and the rest is escaped byte by byte.
 */
#include "tools/titel-convert/printable.h"

#include <cstdint>
#include <cstdio>

namespace title {
namespace {

void escape(std::string& out, std::uint8_t byte) {
  switch (byte) {
    case '\n':
      out += "\\n";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    case 0x1B:
      out += "\\e";
      return;
    default: {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
}

// The length of the UTF-8 sequence at `s[at]` that stands for a printable
// character, or 0 when it is none (broken, overlong, a surrogate, a C1
// control).
std::size_t utf8_length(const std::string& s, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[at + k]); };
  const std::uint8_t lead = byte(0);
  std::size_t n = 0;
  std::uint32_t c = 0;
  // C0 and C1 could only start overlong forms, so the overlong test below needs no case for two
  // bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    c = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    c = lead & 0x0FU;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    c = lead & 0x07U;
  } else {
    return 0;
  }
  // Checked before the loop, so that byte(k) stays inside the text when a sequence is cut short.
  if (at + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    c = c << 6 | (byte(k) & 0x3FU);
  }
  const bool overlong = (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
  // C2 9B gives 0x9B, a C1 control, so printable() escapes both bytes, as \xC2\x9B.
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0x80 && c <= 0x9F))
    return 0;
  return n;
}

}  // namespace

std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += text[at++];
    } else if (const std::size_t n = byte >= 0x80 ? utf8_length(text, at) : 0; n > 0) {
      out.append(text, at, n);
      at += n;
    } else {
      escape(out, byte);
      ++at;
    }
  }
  return out;
}

}  // namespace title
