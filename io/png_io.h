// Reading and writing PNG files (libpng).  Errors are returned, not thrown:
// the callers are tools and writers that report them and go on or stop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace png_io {

struct Rgb {
  std::uint8_t r, g, b;
};

// An 8-bit indexed picture: one palette index per pixel, row by row.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;  // width * height
  std::vector<Rgb> palette;           // 1..256 entries
};

// An 8-bit RGBA picture, row by row.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4
};

// Writes `image` as PNG colour type 3 with bit depth 8.  Returns "" on
// success, else what went wrong.
std::string write_indexed(const std::string& path, const IndexedImage& image);
// Writes an RGB (colour type 2) PNG of `rgb` (width * height * 3 bytes).
std::string write_rgb(const std::string& path, int width, int height,
                      const std::vector<std::uint8_t>& rgb);
// Reads any PNG, converted to 8-bit RGBA.  Returns "" on success.
std::string read_rgba(const std::string& path, RgbaImage& image);
// Decodes a PNG held in memory, converted to 8-bit RGBA.  Returns "" on
// success.
std::string decode_rgba(const void* data, std::size_t size, RgbaImage& image);
// Reads an indexed PNG (colour type 3, any bit depth) as it stands.  Returns
// "" on success, an error when the file is not an indexed PNG.
std::string read_indexed(const std::string& path, IndexedImage& image);

}  // namespace png_io
