/*
 * Prints one-line messages on standard error with control bytes made visible. The name that starts
 * each line is one static string shared by the whole process, so a line said before
 * set_program_name runs starts with "intro". Both the name and the text pass through escaped,
 * which asks utf8_length whether bytes from 0x80 up form a character it may copy whole.
 */
#include "apps/common/messages.h"

#include <cstdint>
#include <cstdio>

namespace app {
namespace {

std::string& name() {
  static std::string n = "intro";
  return n;
}

// The length of the valid UTF-8 sequence at `s[at]` (2 to 4), or 0.
std::size_t utf8_length(std::string_view s, std::size_t at) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
  const unsigned char lead = b(0);
  std::size_t n = 0;
  std::uint32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, min = 0x10000;
  } else {
    return 0;
  }
  if (at + n > s.size()) return 0;
  // The mask keeps the lead's payload bits: 0x1F for n = 2, 0x0F for 3, 0x07 for 4. C3 A9 gives 3,
  // then 3 << 6 | 0x29 = 0xE9.
  std::uint32_t cp = lead & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b(k) & 0x3F);
  }
  // The minimum rejects overlong forms: E0 80 AF decodes to 0x2F, below 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (cp >= 0x80 && cp <= 0x9F) return 0;  // C1 controls: escaped byte by byte
  return n;
}

}  // namespace

void set_program_name(const char* argv0) {
  if (argv0 == nullptr || *argv0 == '\0') return;
  const std::string_view path = argv0;
  const std::size_t slash = path.rfind('/');
  // Escaped when stored, since say puts the name in front as it stands.
  name() = escaped(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

const std::string& program_name() {
  return name();
}

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++at;
      continue;
    }
    if (c >= 0x80) {
      if (const std::size_t n = utf8_length(text, at); n > 0) {
        out.append(text.substr(at, n));
        at += n;
        continue;
      }
    }
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case 0x1B:
        out += "\\e";
        break;
      default: {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
      }
    }
    // One byte only: those after a rejected lead are judged afresh.
    ++at;
  }
  return out;
}

void say(std::string_view text) {
  const std::string line = name() + ": " + escaped(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace app
