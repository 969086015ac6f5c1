/*
 * Judges a picture from its header, then turns its decoded pixels into the text of a data file.
 * The header check finds the format before the size, since each format stores its size
 * differently. The pixel step converts, encodes a block and prints it as numbers, then notes any
 * scaling or approximation. The two share no state, and the caller decodes the pixels between
 * them.
 */
#include "tools/titel-convert/convert_file.h"

#include <new>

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

std::string check_picture_header(std::span<const std::uint8_t> file, const ConvertOptions& options,
                                 PictureHeader& header) {
  header.kind = sniff(file);
  if (header.kind == FileKind::other) return "not a PNG, JPEG, GIF or BMP picture";
  // image_size sets the sides only on success, so after an error the kind is new but width and
  // height are unchanged.
  if (std::string err = image_size(file, header.kind, header.width, header.height); !err.empty())
    return std::string("the ") + kind_name(header.kind) + " " + err;
  // JPEG sides arrive already turned by EXIF: one stored as 200x320 with orientation 6 counts as
  // 320x200 and passes without --fit.
  if ((header.width > 320 || header.height > 200) && !options.fit)
    return "the picture is " + std::to_string(header.width) + "x" + std::to_string(header.height) +
           ", larger than the 320x200 screen; --fit scales it down";
  return "";
}

std::string convert_pixels(const std::string& name, const png_io::RgbaImage& rgba,
                           const png_io::IndexedImage* indexed, const ConvertOptions& options,
                           ConvertedFile& out) {
  const int w = rgba.width, h = rgba.height;
  const std::string at = name.empty() ? "" : name + ": ";
  try {
    Picture picture;
    if (std::string err = convert_image(rgba, indexed, options, picture); !err.empty())
      return at + err;
    // The first write to out, so an error from convert_image leaves it as it was.
    out.text = numbers_text(block_numbers(encode_block(picture)));
    out.notes.clear();
    // These stay the source size unless scaling replaces them, so the approximation note counts
    // against the fitted picture's pixels.
    int fw = w, fh = h;
    if (w > 320 || h > 200) {
      fit_size(w, h, fw, fh);
      out.notes.push_back(at + "scaled " + std::to_string(w) + "x" + std::to_string(h) + " to " +
                          std::to_string(fw) + "x" + std::to_string(fh));
    }
    if (picture.approximated > 0)
      out.notes.push_back(at + std::to_string(picture.approximated) + " of " +
                          std::to_string(fw * fh) +
                          " pixels had no exact title colour and were approximated (" +
                          dither_name(options.dither) + ")");
  } catch (const std::bad_alloc&) {
    // Memory can run out after the text is set, so a half-filled result is emptied.
    out = {};
    return at + "cannot be converted: out of memory for its " + std::to_string(w) + "x" +
           std::to_string(h) + " pixels";
  }
  return "";
}

}  // namespace title
