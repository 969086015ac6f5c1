// Reading a picture file of any common format (PNG, JPEG, GIF, BMP) through
// stb_image, told apart by its first bytes, never by its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "io/png_io.h"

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

// The size an image file's header gives, read without decoding its pixels;
// a size above kMaxImageSide on either side is refused.
std::string image_size(std::span<const std::uint8_t> file, FileKind kind, int& width, int& height);

// Decodes an image file to 8-bit RGBA (the first frame of an animation).
std::string decode_image(std::span<const std::uint8_t> file, png_io::RgbaImage& image);

}  // namespace title
