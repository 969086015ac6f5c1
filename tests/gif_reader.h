// A reader of animated GIFs for the tests, written from the format's rules
// and sharing nothing with the writer: the logical screen, the colour
// tables, each picture's delay and rectangle, and the pictures as a viewer
// composes them (drawn over what was there).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test_gif {

// The rectangle is the part this picture stored, while canvas covers the full screen, so a small
// rectangle still comes with a complete image.
struct Frame {
  int delay = 0;  // 1/100 s
  int x = 0, y = 0, width = 0, height = 0;
  bool local_table = false;
  std::vector<std::uint32_t> canvas;  // the whole screen after it, 0xRRGGBB
};

struct Gif {
  // On an error the frames read before it remain in the list.
  std::string error;  // "" when the file was read to its end
  int width = 0, height = 0;
  std::vector<std::uint32_t> global;  // the global colour table
  bool loops = false;                 // a NETSCAPE2.0 block
  std::vector<Frame> frames;
  int total_delay() const {
    int sum = 0;
    for (const Frame& f : frames)
      sum += f.delay;
    return sum;
  }
};

namespace detail {

// Turns the codes back into colour indices, rebuilding the writer's table as it goes. An error is
// reported through the string, and the pixels decoded so far are returned.
inline std::vector<std::uint8_t> lzw_decode(const std::vector<std::uint8_t>& data, int min_size,
                                            std::size_t count, std::string& error) {
  // With min_size 4 the colours are codes 0 to 15, clear is 16, end is 17 and the first free code
  // is 18.
  const int clear = 1 << min_size, end = clear + 1;
  std::vector<std::vector<std::uint8_t>> table;
  auto reset = [&] {
    // Clear and end get empty entries, so that table.size() is always the next code to be
    // assigned.
    table.assign(static_cast<std::size_t>(end) + 1, {});
    for (int i = 0; i < clear; ++i)
      table[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i)};
  };
  reset();
  int size = min_size + 1;
  std::size_t bit = 0;
  int previous = -1;
  std::vector<std::uint8_t> out;
  for (;;) {
    if (bit + static_cast<std::size_t>(size) > data.size() * 8) {
      error = "the image data ends without its end code";
      return out;
    }
    int code = 0;
    // Codes are packed from the lowest bit of each byte upwards and may cross into the next byte.
    for (int k = 0; k < size; ++k, ++bit)
      code |= (data[bit / 8] >> (bit % 8) & 1) << k;
    if (code == clear) {
      reset();
      size = min_size + 1;
      previous = -1;
      continue;
    }
    if (code == end) break;
    std::vector<std::uint8_t> entry;
    if (code < static_cast<int>(table.size())) {
      entry = table[static_cast<std::size_t>(code)];
      // The first code after a clear has no predecessor and adds nothing. A full table of 4096
      // entries stays as it is until the next clear.
      if (previous >= 0 && table.size() < 4096) {
        std::vector<std::uint8_t> added = table[static_cast<std::size_t>(previous)];
        added.push_back(entry[0]);
        table.push_back(added);
      }
    } else if (code == static_cast<int>(table.size()) && previous >= 0) {
      // The code names the entry just being made, which must be the previous string plus its own
      // first index. With min_size 2, three pixels of colour 1 can arrive as 1, 6: code 6 is new
      // and becomes {1, 1}.
      entry = table[static_cast<std::size_t>(previous)];
      entry.push_back(entry[0]);
      table.push_back(entry);
    } else {
      error = "a code that is not in the table";
      return out;
    }
    out.insert(out.end(), entry.begin(), entry.end());
    previous = code;
    // The width grows once the next code no longer fits: with 8 entries, code 8 needs 4 bits
    // instead of 3. It stops at 12.
    if (static_cast<int>(table.size()) == 1 << size && size < 12) ++size;
  }
  if (out.size() != count) error = "the image holds a different number of pixels";
  return out;
}

}  // namespace detail

inline Gif read_gif(const std::string& file) {
  Gif g;
  std::size_t at = 0;
  auto byte = [&]() -> int {
    // The end of the file gives -1, which no real byte can equal, and leaves the position alone.
    return at < file.size() ? static_cast<std::uint8_t>(file[at++]) : -1;
  };
  auto u16 = [&] {
    // Separate initialisers fix the order of the two reads, low byte first: 0x40, 0x01 gives 320.
    const int lo = byte(), hi = byte();
    return lo | hi << 8;
  };
  auto table = [&](int bits) {
    std::vector<std::uint32_t> t;
    for (int i = 0; i < 1 << bits; ++i) {
      const int r = byte(), gr = byte(), b = byte();
      t.push_back(static_cast<std::uint32_t>(r << 16 | gr << 8 | b));
    }
    return t;
  };
  auto sub_blocks = [&] {
    std::vector<std::uint8_t> data;
    // A length of 0 closes the chain, and the -1 at the end of the file stops it too.
    for (int n = byte(); n > 0; n = byte())
      for (int k = 0; k < n; ++k)
        data.push_back(static_cast<std::uint8_t>(byte()));
    return data;
  };
  if (file.substr(0, 6) != "GIF89a") {
    g.error = "not a GIF89a file";
    return g;
  }
  at = 6;
  g.width = u16();
  g.height = u16();
  const int flags = byte();
  // The background colour index and the pixel aspect ratio are read past, since nothing here uses
  // them.
  byte();
  byte();
  if (flags & 0x80) g.global = table((flags & 7) + 1);
  // Kept from picture to picture, so pixels outside a later rectangle keep their colours.
  std::vector<std::uint32_t> canvas(static_cast<std::size_t>(g.width) * g.height, 0);
  int delay = 0;
  for (;;) {
    // A file without its closing 0x3B byte yields -1 here and ends in the unknown block error.
    const int kind = byte();
    if (kind == 0x3B) return g;
    if (kind == 0x21) {
      const int label = byte();
      // The data is read whatever the label is, so an extension of another kind is skipped whole.
      const std::vector<std::uint8_t> data = sub_blocks();
      if (label == 0xF9 && data.size() == 4) delay = data[1] | data[2] << 8;
      if (label == 0xFF && data.size() >= 11 &&
          std::string(data.begin(), data.begin() + 11) == "NETSCAPE2.0")
        g.loops = true;
    } else if (kind == 0x2C) {
      Frame f;
      f.delay = delay;
      // A delay belongs to the next picture alone, so one without its own control block gets 0.
      delay = 0;
      f.x = u16();
      f.y = u16();
      f.width = u16();
      f.height = u16();
      const int image_flags = byte();
      f.local_table = (image_flags & 0x80) != 0;
      const std::vector<std::uint32_t> colours =
          f.local_table ? table((image_flags & 7) + 1) : g.global;
      const int min_size = byte();
      const std::vector<std::uint8_t> pixels = detail::lzw_decode(
          sub_blocks(), min_size, static_cast<std::size_t>(f.width) * f.height, g.error);
      // Past this point pixels holds exactly width * height entries, which the indexing below
      // relies on.
      if (!g.error.empty()) return g;
      // Checked before drawing, because the canvas index would otherwise run into the next row or
      // past the end.
      if (f.x + f.width > g.width || f.y + f.height > g.height) {
        g.error = "a picture outside the screen";
        return g;
      }
      for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
          const std::uint8_t i = pixels[static_cast<std::size_t>(y) * f.width + x];
          if (i >= colours.size()) {
            g.error = "a colour outside the table";
            return g;
          }
          canvas[static_cast<std::size_t>(f.y + y) * g.width + f.x + x] = colours[i];
        }
      f.canvas = canvas;
      g.frames.push_back(std::move(f));
    } else {
      g.error = "an unknown block " + std::to_string(kind) + " at byte " + std::to_string(at - 1);
      return g;
    }
  }
}

}  // namespace test_gif
