// Sharp-bilinear scaling: every pixel enlarged by a whole factor (the final
// scale rounded up, nearest-neighbour), then that picture scaled linearly
// to the final size.
// Pixels keep hard edges and all come out the same size; only the one
// output line where two pixels meet is a blend of both.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// One output position along an axis: a blend of source pixels `a` and `b`,
// `weight` / 256 of `b`.
struct Tap {
  int a = 0;
  int b = 0;
  int weight = 0;
};

// The taps of `out` output pixels from `in` source pixels.
std::vector<Tap> sharp_taps(int in, int out);

// Scales `src` (in_w x in_h, 0xAARRGGBB) to `out_w` x `out_h` into `dst`.
void sharp_scale(const std::uint32_t* src, int in_w, int in_h, int out_w, int out_h,
                 std::vector<std::uint32_t>& dst);

// Scales `src` to `out_w` x `out_h` into `dst`, nearest-neighbour.
void nearest_scale(const std::uint32_t* src, int in_w, int in_h, int out_w, int out_h,
                   std::vector<std::uint32_t>& dst);

}  // namespace platform
