// Feeds arbitrary bytes to the converter's picture path as titel-convert
// takes a file: the checks of its header, the decoder of its format (libpng,
// libjpeg-turbo, giflib or the BMP reader), then the conversion with --fit
// and each dither.  Whatever the bytes, the path ends in a picture of at
// most 320x200 or a message, never in a fault.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "tools/titel-convert/convert_file.h"
#include "tools/titel-convert/decode.h"

namespace {

// Larger pictures are legitimate, but decoding them takes the fuzzer's time
// from the decoders' corners.
constexpr std::int64_t kMaxFuzzPixels = 1 << 20;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "picture_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  title::ConvertOptions options;
  options.fit = true;
  options.dither = static_cast<title::Dither>(size % 3);
  title::PictureHeader header;
  if (!title::check_picture_header(file, options, header).empty()) return 0;
  if (std::int64_t{header.width} * header.height > kMaxFuzzPixels) return 0;
  png_io::RgbaImage rgba;
  png_io::IndexedImage indexed;
  if (!title::decode_picture(file, header.kind, rgba, &indexed).empty()) {
    if (!rgba.rgba.empty()) broken("a failed decode left pixels behind");
    return 0;
  }
  if (rgba.width <= 0 || rgba.height <= 0 || rgba.width > title::kMaxImageSide ||
      rgba.height > title::kMaxImageSide)
    broken("a decoded picture of an impossible size");
  if (rgba.rgba.size() != static_cast<std::size_t>(rgba.width) * rgba.height * 4)
    broken("the pixels do not match the size");
  if (indexed.width > 0 &&
      (indexed.width != rgba.width || indexed.height != rgba.height ||
       indexed.indices.size() != static_cast<std::size_t>(indexed.width) * indexed.height))
    broken("the indexed picture does not match the decoded one");
  title::ConvertedFile out;
  const std::string err =
      title::convert_pixels("", rgba, indexed.width > 0 ? &indexed : nullptr, options, out);
  if (err.empty() && out.text.empty()) broken("a conversion without a data file");
  return 0;
}
