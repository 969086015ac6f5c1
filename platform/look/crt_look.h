// The CRT look: the 320 x 200 screen as a colour monitor of its time showed
// it, at any output size (meant for 4:3).  Each of the 200 lines is drawn as
// the three guns' beams, each with its own vertical profile, a Gaussian whose
// width grows with the gun's current, so bright lines are wider and dark
// gaps stay between dim ones; along the line the beam follows the pixels
// with soft edges.  An aperture grille of red, green and blue stripes at the
// output's resolution, a little glow of the glass around bright areas, all
// in linear light, encoded as sRGB with a soft knee at the top.  The picture
// is the same at every refresh: no flicker, no interlace.
//
// The GL shader (crt_shader.h) draws the same model on a GPU.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "services/screen/screen.h"

namespace platform {

// How a player shows the screen (--look).
enum class Look { sharp, crt };
std::optional<Look> parse_look(std::string_view name);
std::string_view look_name(Look look);

// The model's figures, shared by the CPU path and the shaders.
namespace crt {
// A gun's beam across its line: a Gaussian of unit area as wide as
// kSigmaDark (its standard deviation, in line pitches) for a faint beam,
// blended towards one as wide as kSigmaFull, by the square root of the
// linear current: the brighter the line, the wider.
inline constexpr double kSigmaDark = 0.16;
inline constexpr double kSigmaFull = 0.30;
// Along a line: the width of the soft edge between two pixels, as a share
// of a pixel.
inline constexpr double kEdge = 0.4;
// The grille: a stripe of the other two colours lets this much through.
inline constexpr double kMaskDim = 0.35;
// Overall gain: a white line's brightest stripe just reaches full.
inline constexpr double kGain = 0.65;
// The glow: this share of the picture, blurred, added in front.
inline constexpr double kGlow = 0.12;
// Below kKnee linear output is encoded as it stands; above it is rolled off
// smoothly towards 1.
inline constexpr double kKnee = 0.8;
// Outputs narrower than this show no grille (its stripes would alias).
inline constexpr int kMinMaskWidth = 640;
}  // namespace crt

// Per output column: the two source pixels and the weight of the second.
struct CrtColumn {
  int a, b;
  float weight;
};

// Per output row: the lines above and below (kHeight: none), what the
// narrow and the wide profile give at their distances, and the weight of the
// line below in the glow.
struct CrtRow {
  int above, below;
  float narrow_above, wide_above, narrow_below, wide_below;
  float glow_below;
};

class CrtLook {
 public:
  static constexpr int kEncodeSize = 8192;  // linear 0..2

  CrtLook();
  // The picture of `s` at `width` x `height`: 0xFFRRGGBB words, rows top
  // first, valid until the next call.  Only the rows whose lines (or their
  // glow) changed since the last call are drawn again.
  const std::vector<std::uint32_t>& render(const screen::Screen& s, int width, int height);

 private:
  void resize(int width, int height);
  // Marks the lines that differ from the last screen (all after a change
  // of size or palette) and makes those lines' values again.
  void make_lines(const screen::Screen& s);

  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> encode_;  // linear (kEncodeSize / 2 = 1) to sRGB
  std::vector<CrtColumn> columns_;
  std::vector<float> mask_;  // width x 3: the grille's factor for each gun
  std::vector<CrtRow> rows_;
  // 201 lines of width x 3 values (the last one dark): each gun's current,
  // the wide profile's share of it, and the glow.
  std::vector<float> current_, wide_, glow_;
  std::vector<float> blur_, blur_tmp_;  // 320 x 200 x 3: the glow at the source
  std::vector<std::uint16_t> index_;    // one row of encode_ indices
  std::vector<std::uint32_t> out_;
  screen::Screen last_;  // the screen last drawn
  bool have_last_ = false;
  std::array<bool, screen::kHeight + 1> dirty_{};  // lines whose values were made again
};

}  // namespace platform
