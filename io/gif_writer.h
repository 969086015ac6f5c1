// Writing the run as an animated GIF: the screen's 16 colours as the colour
// table, each picture's delay in hundredths of a second accumulated so that
// the animation lasts as long as the run, and only the rectangle that
// changed stored for each picture.  Written whole or not at all (through
// output::AtomicFile).  Errors are returned as text ("" is success).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "io/atomic_file.h"

namespace gif {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
using Colours = std::array<Rgb, 16>;

// Players show a delay shorter than this (in 1/100 s) much longer, so no
// picture is given less: a picture that comes sooner after the one before
// is shown that much later, or left out when a third comes before then
// (a screen that changes with every frame, 70 times a second, is shown 50
// times a second at most, never falling behind by more than a frame).
inline constexpr int kShortestDelay = 2;

class GifWriter {
 public:
  // Starts `path` for pictures of width x height colour indices, stored
  // enlarged (nearest-neighbour) to out_width x out_height.
  std::string open(const std::string& path, int width, int height, int out_width, int out_height);
  // The picture `indices` (width * height values 0..15, rows top first)
  // through `colours`, shown from `seconds` into the run on.  Times must
  // not go back.
  std::string add(const std::uint8_t* indices, const Colours& colours, double seconds);
  // Ends the last picture at `end_seconds`, the end of the run (or one
  // hundredth later, for its shortest delay), and puts the file in place.
  std::string finish(double end_seconds);
  // Removes what was written.
  void abandon();
  bool is_open() const { return file_.stream() != nullptr; }

 private:
  void write_picture(int delay);
  // Shows the held picture when its time has come by `now`.
  void promote(long long now);
  void put_u16(unsigned v);
  // "" while every write went well; else the error, and the file removed.
  std::string check_written();

  output::AtomicFile file_;
  std::string path_;
  int width_ = 0, height_ = 0, out_width_ = 0, out_height_ = 0;
  Colours global_{};
  // The picture waiting to be written (its delay is known once the next
  // one comes), in output pixels, and when it is shown (1/100 s).
  std::vector<std::uint8_t> pending_;
  Colours pending_colours_{};
  long long pending_at_ = -1;
  // A picture that came too soon after the pending one, and when.
  std::vector<std::uint8_t> held_;
  Colours held_colours_{};
  long long held_at_ = -1;
  // What a viewer shows before the pending picture: each output pixel's
  // colour as 0xRRGGBB (or ~0u before the first picture).
  std::vector<std::uint32_t> shown_;
  std::vector<std::uint8_t> scratch_;
};

// The LZW-compressed image data of `indices` (values below 16) as GIF
// stores it after the minimum code size: sub-blocks of at most 255 bytes
// and the empty block that ends them.
std::vector<std::uint8_t> lzw_blocks(const std::vector<std::uint8_t>& indices);

}  // namespace gif
