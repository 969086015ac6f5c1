// The converter's reading of a picture file: the checks of its header, then
// the decoders of decode.cpp, then the conversion shared with the page.
#include <new>

#include "tools/titel-convert/convert_file.h"
#include "tools/titel-convert/decode.h"

namespace title {

std::string convert_picture_file(const std::string& path, const ConvertOptions& opt,
                                 ConvertedFile& out) {
  std::vector<std::uint8_t> file;
  bool whole = false;
  try {
    if (std::string err = read_regular_file(path, kMaxPictureFileBytes, file, whole); !err.empty())
      return path + ": " + err;
  } catch (const std::bad_alloc&) {
    return path + ": cannot be read: out of memory";
  }
  if (!whole) return path + ": larger than " + std::to_string(kMaxPictureFileBytes >> 20) + " MB";
  PictureHeader header;
  if (std::string err = check_picture_header(file, opt, header); !err.empty())
    return path + ": " + err;
  png_io::RgbaImage rgba;
  // An indexed PNG keeps its indices: 6 and 12 are the same colour.  Only a
  // picture that is not scaled keeps them.
  png_io::IndexedImage indexed;
  const bool small = header.width <= 320 && header.height <= 200;
  if (std::string err = decode_picture(file, header.kind, rgba, small ? &indexed : nullptr);
      !err.empty())
    return path + ": the " + kind_name(header.kind) + " " + err;
  file = {};
  return convert_pixels(path, rgba, indexed.width > 0 ? &indexed : nullptr, opt, out);
}

}  // namespace title
