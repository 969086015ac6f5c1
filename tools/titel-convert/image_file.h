// Picture files of the common formats (PNG, JPEG, GIF, BMP), told apart by
// their first bytes, never by their names, and their sizes read from their
// headers before any decoder sees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace title {

enum class FileKind : std::uint8_t { png, jpeg, gif, bmp, other };

// The format `head` (the first bytes of a file) begins, or other.
FileKind sniff(std::span<const std::uint8_t> head);
const char* kind_name(FileKind kind);

// Reads `path` into `bytes`, at most `max_bytes` of it (`whole` tells
// whether that was all), if it is a regular file.  The open never blocks: a
// FIFO or a device is refused, not waited for.  "" on success, else why not.
std::string read_regular_file(const std::string& path, std::size_t max_bytes,
                              std::vector<std::uint8_t>& bytes, bool& whole);

// The EXIF orientation (1-8) of a JPEG: the Orientation entry (0x0112) of
// IFD0 in its first APP1 "Exif" segment, in either byte order.  1 (as
// stored) when there is none, or when the segment is cut short or broken in
// any way: a hostile file is read within its bytes.
int jpeg_orientation(std::span<const std::uint8_t> file);

// Whether orientation `o` turns a picture a quarter (5-8: its width and
// height swap).
inline bool orientation_swaps_sides(int o) {
  return o >= 5 && o <= 8;
}

// The size an image file's header gives, read without decoding its pixels
// (of a JPEG, as its EXIF orientation turns it); a size above kMaxImageSide
// on either side, or of 0, is refused.
std::string image_size(std::span<const std::uint8_t> file, FileKind kind, int& width, int& height);

}  // namespace title
