// A picture file made into the text of a title data file: the converter's
// whole reading side, shared by titel-convert and the web page.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "io/png_io.h"
#include "tools/titel-convert/picture.h"

namespace title {

// Picture files larger than this are refused unread.
inline constexpr std::size_t kMaxPictureFileBytes = std::size_t{256} << 20;

// Reads the palette and indices of an indexed PNG; "" on success.  The web
// page has none (libpng is not built there), and converts by colour only.
using IndexedReader = std::function<std::string(const std::string& path, png_io::IndexedImage&)>;

struct ConvertedFile {
  std::string text;                // the data file
  std::vector<std::string> notes;  // what was scaled and approximated, one line each
};

// Converts the picture file at `path` (PNG, JPEG, GIF or BMP, told by its
// first bytes; only a regular file, opened without blocking).  Its size is
// checked from its header before its pixels are decoded.  "" on success,
// else why not (starting with `path`).
std::string convert_picture_file(const std::string& path, const ConvertOptions& options,
                                 const IndexedReader& read_indexed, ConvertedFile& out);

}  // namespace title
