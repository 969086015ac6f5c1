// A picture file made into the text of a title data file: the converter's
// whole reading side.  The checks and the conversion of decoded pixels are
// shared by titel-convert and the web page (which decodes with the
// browser's own decoders); the decoding of a file is titel-convert's.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "io/png_io.h"
#include "tools/titel-convert/image_file.h"
#include "tools/titel-convert/picture.h"

namespace title {

// Picture files larger than this are refused unread.
inline constexpr std::size_t kMaxPictureFileBytes = std::size_t{256} << 20;

struct ConvertedFile {
  std::string text;                // the data file
  std::vector<std::string> notes;  // what was scaled and approximated, one line each
};

// What a picture file's first bytes say: its format and size.
struct PictureHeader {
  FileKind kind = FileKind::other;
  int width = 0;
  int height = 0;
};

// Checks the start (or all) of a picture file: a PNG, JPEG, GIF or BMP of
// at most kMaxImageSide on either side, and at most 320x200 unless
// `options.fit`.  "" on success, else why not (not starting with a name).
std::string check_picture_header(std::span<const std::uint8_t> file, const ConvertOptions& options,
                                 PictureHeader& header);

// Converts decoded pixels (`indexed`, when given, the palette and indices of
// the same picture) into a data file, with the notes of what was scaled and
// approximated, each starting with `name`.  "" on success, else why not.
std::string convert_pixels(const std::string& name, const png_io::RgbaImage& rgba,
                           const png_io::IndexedImage* indexed, const ConvertOptions& options,
                           ConvertedFile& out);

// Converts the picture file at `path` (PNG, JPEG, GIF or BMP, told by its
// first bytes; only a regular file, opened without blocking).  Its size is
// checked from its header before its pixels are decoded.  "" on success,
// else why not (starting with `path`).  Not in the web page.
std::string convert_picture_file(const std::string& path, const ConvertOptions& options,
                                 ConvertedFile& out);

}  // namespace title
