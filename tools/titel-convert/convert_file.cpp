#include "tools/titel-convert/convert_file.h"

#include "tools/titel-convert/image_file.h"
#include "tools/titel-convert/titel_file.h"

namespace title {
namespace {

const char* dither_name(Dither d) {
  switch (d) {
    case Dither::diffusion:
      return "error diffusion";
    case Dither::ordered:
      return "ordered dithering";
    default:
      return "the nearest colour";
  }
}

}  // namespace

std::string convert_picture_file(const std::string& path, const ConvertOptions& opt,
                                 const IndexedReader& read_indexed, ConvertedFile& out) {
  std::vector<std::uint8_t> file;
  bool whole = false;
  if (std::string err = read_regular_file(path, kMaxPictureFileBytes, file, whole); !err.empty())
    return path + ": " + err;
  if (!whole) return path + ": larger than " + std::to_string(kMaxPictureFileBytes >> 20) + " MB";
  const FileKind kind = sniff(file);
  if (kind == FileKind::other) return path + ": not a PNG, JPEG, GIF or BMP picture";
  int w = 0, h = 0;
  if (std::string err = image_size(file, kind, w, h); !err.empty())
    return path + ": the " + kind_name(kind) + " " + err;
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const bool too_big = w > 320 || h > 200;
  if (too_big && !opt.fit)
    return path + ": the picture is " + size +
           ", larger than the 320x200 screen; --fit scales it down";

  png_io::RgbaImage rgba;
  if (std::string err = decode_image(file, rgba); !err.empty())
    return path + ": the " + kind_name(kind) + " " + err;
  file = {};
  // An indexed PNG keeps its indices: 6 and 12 are the same colour.
  png_io::IndexedImage indexed;
  const bool has_indexed =
      kind == FileKind::png && !too_big && read_indexed && read_indexed(path, indexed).empty();
  Picture picture;
  if (std::string err = convert_image(rgba, has_indexed ? &indexed : nullptr, opt, picture);
      !err.empty())
    return path + ": " + err;
  out.text = numbers_text(block_numbers(encode_block(picture)));
  out.notes.clear();
  int fw = w, fh = h;
  if (too_big) {
    fit_size(w, h, fw, fh);
    out.notes.push_back(path + ": scaled " + size + " to " + std::to_string(fw) + "x" +
                        std::to_string(fh));
  }
  if (picture.approximated > 0)
    out.notes.push_back(path + ": " + std::to_string(picture.approximated) + " of " +
                        std::to_string(fw * fh) +
                        " pixels had no exact title colour and were approximated (" +
                        dither_name(opt.dither) + ")");
  return "";
}

}  // namespace title
