// A title picture: up to 320 x 200 pixels of colour indices 0..15, and the
// conversion of any PNG image into one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/png_io.h"
#include "services/screen/screen.h"

namespace title {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;  // width * height, row by row, each 0..15
  // Of a converted image: the pixels that had no exact title colour and
  // were approximated (matched, dithered or averaged by --fit).
  int approximated = 0;

  std::uint8_t at(int x, int y) const { return indices[y * width + x]; }
};

// The colours the title scene shows: default_palette (entry 0 black), so
// index 6 is light red like index 12.
std::array<screen::Rgb, 16> title_colours();

// The largest image read, in either direction: a larger one is refused
// from its header, before its pixels are decoded.
inline constexpr int kMaxImageSide = 8192;

enum class Dither : std::uint8_t {
  none,       // the nearest title colour for every pixel
  diffusion,  // Floyd-Steinberg error diffusion in linear light
  ordered,    // an 8x8 Bayer threshold pattern, steady across frames of colour
};

struct ConvertOptions {
  bool fit = false;     // scale a picture larger than the screen down to fit
  bool center = false;  // place the picture in the middle of the screen
  Dither dither = Dither::none;
};

// The size a w x h image of square pixels is scaled to with --fit: as large
// as fits 320 x 200 (never enlarged), each screen pixel being 1.2 times as
// tall as wide on a 4:3 display.
void fit_size(int width, int height, int& fit_width, int& fit_height);

// Turns an RGBA image into a Picture.  Pixels of exactly a title colour keep
// it; `indexed`, when the source was an indexed PNG, keeps palette entries
// i < 16 that hold title colour i at index i (so 6 and 12 stay apart).  Other
// colours go to the perceptually nearest title colour (OKLab); fully
// transparent pixels become 0, partly transparent ones are seen over black.
// With `center` the result is the whole 320 x 200 screen, the picture in
// its middle on colour 0.
// Returns "" on success, else why the image cannot be converted.
std::string convert_image(const png_io::RgbaImage& rgba, const png_io::IndexedImage* indexed,
                          const ConvertOptions& options, Picture& out);

}  // namespace title
