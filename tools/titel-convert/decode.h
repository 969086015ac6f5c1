// Decoding a picture file held in memory to 8-bit RGBA, each format through a
// decoder made for untrusted input: PNG through libpng, JPEG through
// libjpeg-turbo, GIF through giflib (the first frame), BMP through the
// bounds-checked reader in bmp_decode.cpp.  Every decoder reads the size
// from the file and refuses one above kMaxImageSide before it allocates the
// picture; running out of memory is an error like any other.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "io/png_io.h"
#include "tools/titel-convert/image_file.h"

namespace title {

// Decodes `file`, a picture of the format `kind`, into `image`.  Of an
// indexed PNG, `indexed` (when given) receives its palette and indices too;
// otherwise indexed->width stays 0.  "" on success, else why not, for the
// user (e.g. "is cut short", "out of memory for its 8192x8192 pixels").
std::string decode_picture(std::span<const std::uint8_t> file, FileKind kind,
                           png_io::RgbaImage& image, png_io::IndexedImage* indexed);

// The BMP reader alone (bmp_decode.cpp).
std::string decode_bmp(std::span<const std::uint8_t> file, png_io::RgbaImage& image);

// "out of memory for the W x H pixels": the message of an allocation that
// failed.
std::string out_of_memory(int width, int height);

}  // namespace title
