// fontgen: checks font8x8.txt and turns it into the compiled glyph table.
#include "services/text/fontgen/font_parse.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace fontgen {
namespace {

// Writes at least two upper-case digits, so 10 gives "0x0A". Fault messages and the emitted C++
// table both use this form; the codes and row bytes passed here are 0..255, so four characters and
// the terminator fit the buffer.
std::string hex_code(int code) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", static_cast<unsigned>(code));
  return buffer;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// The code of a glyph header line, or nullopt when the line is not one.
std::optional<int> header_code(std::string_view line) {
  // The length test comes first because the four index reads depend on it.
  if (line.size() < 4 || line[0] != '0' || (line[1] != 'x' && line[1] != 'X')) return std::nullopt;
  const int high = hex_digit(line[2]);
  const int low = hex_digit(line[3]);
  if (high < 0 || low < 0) return std::nullopt;
  // The code may end the line or be followed by a space or tab: "0x41 A" gives 65, while "0x412"
  // is no header.
  if (line.size() > 4 && line[4] != ' ' && line[4] != '\t') return std::nullopt;
  return high * 16 + low;
}

// "" when `line` is a valid glyph row (its bits in `bits`), else the fault.
std::string parse_row(std::string_view line, std::uint8_t& bits) {
  bits = 0;
  // Stopping at eight keeps the shift inside the byte, and a wrong character among the first eight
  // is reported before a wrong length. "#......#" gives 0x80 | 0x01 = 0x81.
  for (std::size_t i = 0; i < line.size() && i < 8; ++i) {
    if (line[i] == '#') {
      bits |= static_cast<std::uint8_t>(0x80u >> i);
    } else if (line[i] != '.') {
      return "character " + std::to_string(i + 1) + " is '" + std::string(1, line[i]) +
             "'; a glyph row holds only '#' and '.'";
    }
  }
  if (line.size() != 8) {
    return "a glyph row is exactly 8 characters, this one has " + std::to_string(line.size());
  }
  return "";
}

// The views point into `source`, which must outlive them. A final line end adds no empty line:
// "a\n" gives one line, "a\n\n" two.
std::vector<std::string_view> split_lines(std::string_view source) {
  std::vector<std::string_view> lines;
  while (!source.empty()) {
    const std::size_t end = source.find('\n');
    std::string_view line = source.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without this stop, npos + 1 would wrap to 0, remove nothing and repeat the last line for
    // ever.
    if (end == std::string_view::npos) break;
    source.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::string parse_font(std::string_view source, std::string_view name, Font& font) {
  const std::vector<std::string_view> lines = split_lines(source);
  std::array<std::size_t, 256> defined_at{};  // line number of each code's header, 0 = not yet
  auto fault = [&](std::size_t line_number, const std::string& what) {
    return std::string(name) + ":" + std::to_string(line_number) + ": " + what;
  };

  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    const std::size_t line_number = i + 1;
    // The blank test goes first because front() needs a non-empty line.
    if (is_blank(line) || line.front() == ';') {
      ++i;
      continue;
    }
    const std::optional<int> code = header_code(line);
    if (!code) {
      return fault(line_number,
                   "expected a glyph header \"0xNN\" (two hex digits), a ';' comment or a blank "
                   "line, found \"" +
                       std::string(line.substr(0, 40)) + "\"");
    }
    if (defined_at[*code] != 0) {
      return fault(line_number, "glyph " + hex_code(*code) + " is already defined at line " +
                                    std::to_string(defined_at[*code]));
    }
    defined_at[*code] = line_number;
    // The eight rows are taken by position, so a blank or ';' line inside a glyph is a row fault
    // and is not skipped.
    for (int row = 0; row < 8; ++row) {
      const std::size_t row_index = i + 1 + static_cast<std::size_t>(row);
      const std::string where = "row " + std::to_string(row + 1) + " of glyph " + hex_code(*code);
      if (row_index >= lines.size()) {
        return fault(row_index + 1, "the file ends before " + where);
      }
      std::uint8_t bits = 0;
      const std::string problem = parse_row(lines[row_index], bits);
      if (!problem.empty()) return fault(row_index + 1, where + ": " + problem);
      font[*code][row] = bits;
    }
    // Steps over the header and its eight rows, all checked by now.
    i += 9;
  }

  std::string missing;
  int missing_count = 0;
  for (int code = 0; code < 256; ++code) {
    if (defined_at[code] != 0) continue;
    // Counting goes on after eight while the list stops there: with ten missing, eight codes are
    // named, then ", ...", and the count says 10.
    if (++missing_count <= 8) missing += (missing.empty() ? "" : ", ") + hex_code(code);
  }
  if (missing_count > 0) {
    if (missing_count > 8) missing += ", ...";
    return fault(lines.size() + 1,
                 "end of file: " + std::to_string(missing_count) + " glyph(s) missing: " + missing);
  }
  return "";
}

// The order of the entries alone ties a glyph to its code; the code written after each entry is a
// comment.
std::string emit_source(const Font& font, std::string_view name) {
  std::string out;
  out += "// Generated from " + std::string(name) + " by fontgen.  Edit that file, not this one.\n";
  out += "#include \"services/text/font.h\"\n\n";
  out += "namespace text {\n\n";
  out += "const std::uint8_t font8x8[256][8] = {\n";
  for (int code = 0; code < 256; ++code) {
    out += "    {";
    for (int row = 0; row < 8; ++row) {
      out += (row == 0 ? "" : ", ") + hex_code(font[code][row]);
    }
    out += "},  // " + hex_code(code) + "\n";
  }
  out += "};\n\n}  // namespace text\n";
  return out;
}

}  // namespace fontgen
