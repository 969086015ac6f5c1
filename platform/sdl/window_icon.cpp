/*
 * Decodes the embedded PNG anew at each call and returns an empty image when the decoder reports
 * an error.
 */
#include "platform/sdl/window_icon.h"

#include <cstdint>

namespace platform {
namespace {

constexpr std::uint8_t kIconPng[] = {
#include "titel_icon.inc"
};

}  // namespace

png_io::RgbaImage window_icon() {
  png_io::RgbaImage image;
  if (!png_io::decode_rgba(kIconPng, sizeof kIconPng, image).empty()) return {};
  return image;
}

}  // namespace platform
