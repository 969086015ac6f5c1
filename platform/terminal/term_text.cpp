#include "platform/terminal/term_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <unordered_map>

#include "services/screen/screen.h"
#include "services/text/font.h"

namespace platform::term {
namespace {

constexpr int kScreenWidth = screen::kWidth;
constexpr int kScreenHeight = screen::kHeight;

// The characters worth reading as text: ASCII's printable ones and the
// accented letters, by the bit pattern of their glyph (row 0 in the top
// byte).  Patterns that two characters share are left out.
const std::unordered_map<std::uint64_t, std::uint8_t>& glyph_patterns() {
  static const auto patterns = [] {
    std::unordered_map<std::uint64_t, std::uint8_t> map;
    std::unordered_map<std::uint64_t, int> uses;
    for (int c = 33; c <= 0xA5; ++c) {
      if (c > 126 && c < 0x80) continue;
      std::uint64_t bits = 0;
      for (int row = 0; row < 8; ++row)
        bits = bits << 8 | text::font8x8[c][row];
      if (bits == 0) continue;
      map[bits] = static_cast<std::uint8_t>(c);
      ++uses[bits];
    }
    for (const auto& [bits, count] : uses)
      if (count > 1) map.erase(bits);
    return map;
  }();
  return patterns;
}

// The character whose glyph `bits` shows: exactly, or with up to two of its
// pixels covered by something else (a star passing over a letter), when
// that leaves only one candidate.  -1 for none.
int match_glyph(const std::unordered_map<std::uint64_t, std::uint8_t>& patterns,
                std::uint64_t bits) {
  if (const auto exact = patterns.find(bits); exact != patterns.end()) return exact->second;
  if (std::popcount(bits) < 6) return -1;
  int found = -1;
  for (const auto& [glyph, character] : patterns) {
    if ((bits & ~glyph) != 0 || std::popcount(glyph & ~bits) > 2) continue;
    if (found >= 0) return -1;
    found = character;
  }
  return found;
}

bool alphanumeric(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

// Calls `run` for each run of readable glyphs (two or more side by side on
// a text row, one a letter or digit).
template <typename Run>
void each_run(std::span<const TextGlyph> glyphs, Run run) {
  // find_text lists them row by row, left to right.
  for (std::size_t first = 0; first < glyphs.size();) {
    std::size_t end = first + 1;
    while (end < glyphs.size() && glyphs[end].row == glyphs[first].row &&
           glyphs[end].column == glyphs[end - 1].column + 1)
      ++end;
    const auto glyphs_of_run = glyphs.subspan(first, end - first);
    first = end;
    if (glyphs_of_run.size() >= 2 &&
        std::any_of(glyphs_of_run.begin(), glyphs_of_run.end(),
                    [](const TextGlyph& g) { return alphanumeric(g.character); }))
      run(glyphs_of_run);
  }
}

}  // namespace

std::vector<TextGlyph> find_text(std::span<const std::uint32_t> rgba) {
  std::vector<TextGlyph> found;
  if (rgba.size() < std::size_t{kScreenWidth * kScreenHeight}) return found;
  const auto& patterns = glyph_patterns();
  for (int row = 0; row < kScreenHeight / 8; ++row) {
    for (int column = 0; column < kScreenWidth / 8; ++column) {
      const std::uint32_t* cell = rgba.data() + row * 8 * kScreenWidth + column * 8;
      // Each colour of the cell in turn as the glyph's.
      std::array<std::uint32_t, 64> seen{};
      int colours = 0;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const std::uint32_t p = cell[y * kScreenWidth + x] & 0xFFFFFF;
          if (std::find(seen.begin(), seen.begin() + colours, p) == seen.begin() + colours)
            seen[colours++] = p;
        }
      }
      if (colours < 2) continue;
      for (int k = 0; k < colours; ++k) {
        std::uint64_t bits = 0;
        std::array<int, 64> count{};
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            const std::uint32_t p = cell[y * kScreenWidth + x] & 0xFFFFFF;
            bits = bits << 1 | (p == seen[k] ? 1 : 0);
            if (p != seen[k])
              ++count[std::find(seen.begin(), seen.begin() + colours, p) - seen.begin()];
          }
        }
        const int character = match_glyph(patterns, bits);
        if (character < 0) continue;
        const auto most = std::max_element(count.begin(), count.begin() + colours) - count.begin();
        found.push_back({column, row, static_cast<std::uint8_t>(character), seen[k], seen[most]});
        break;
      }
    }
  }
  return found;
}

bool text_as_characters(const Layout& layout, int pixel_rows) {
  return layout.width >= 40 && pixel_rows * layout.height < 4 * 25;
}

std::vector<TextGlyph> readable_text(std::span<const std::uint32_t> rgba) {
  const std::vector<TextGlyph> all = find_text(rgba);
  std::vector<TextGlyph> text;
  each_run(all, [&](std::span<const TextGlyph> run) {
    text.insert(text.end(), run.begin(), run.end());
  });
  return text;
}

void erase_text(std::span<std::uint32_t> rgba, std::span<const TextGlyph> glyphs) {
  if (rgba.size() < std::size_t{kScreenWidth * kScreenHeight}) return;
  for (const TextGlyph& g : glyphs) {
    for (int y = 0; y < 8; ++y) {
      std::uint32_t* row = rgba.data() + (8 * g.row + y) * kScreenWidth + 8 * g.column;
      for (int x = 0; x < 8; ++x)
        if ((row[x] & 0xFFFFFF) == g.colour) row[x] = (row[x] & 0xFF000000) | g.background;
    }
  }
}

void write_text(Frame& frame, const Layout& layout, std::span<const TextGlyph> glyphs) {
  each_run(glyphs, [&](std::span<const TextGlyph> run) {
    const int length = static_cast<int>(run.size());
    const int middle = (8 * run[0].column + 4 * length) * layout.width / kScreenWidth;
    const int start = std::clamp(middle - length / 2, 0, std::max(0, layout.width - length));
    const int y = (8 * run[0].row + 4) * layout.height / kScreenHeight;
    if (y < 0 || y >= frame.height) return;
    for (int k = 0; k < length && start + k < frame.width; ++k) {
      Cell& c = frame.cells[static_cast<std::size_t>(y) * frame.width + start + k];
      if (c.glyph == 0) c = {run[k].colour, run[k].background, run[k].character};
    }
  });
}

}  // namespace platform::term
