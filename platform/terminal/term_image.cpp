#include "platform/terminal/term_image.h"

#include <chafa.h>

#include <algorithm>
#include <cstdio>

#include "services/screen/screen.h"

namespace platform::term {
namespace {

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;

// kitty and iTerm2 scale an image to its cells themselves: beyond twice the
// screen's size a larger image only costs bytes.
constexpr int kScaledWidth = 640;
constexpr int kScaledHeight = 480;

ChafaPixelMode pixel_mode(Graphics g) {
  switch (g) {
    case Graphics::kitty:
      return CHAFA_PIXEL_MODE_KITTY;
    case Graphics::iterm:
      return CHAFA_PIXEL_MODE_ITERM2;
    default:
      return CHAFA_PIXEL_MODE_SIXELS;
  }
}

// A terminal of chafa's database that has the sequences of the protocol,
// whatever the real terminal's name: the command line may ask for one the
// database does not know this terminal offers.
ChafaTermInfo* protocol_info(Graphics g) {
  char kitty[] = "TERM=xterm-kitty";
  char sixel[] = "TERM=mlterm";
  char iterm_term[] = "TERM=xterm-256color";
  char iterm[] = "TERM_PROGRAM=iTerm.app";
  char* env_kitty[] = {kitty, nullptr};
  char* env_sixel[] = {sixel, nullptr};
  char* env_iterm[] = {iterm_term, iterm, nullptr};
  char** env = g == Graphics::kitty ? env_kitty : g == Graphics::iterm ? env_iterm : env_sixel;
  return chafa_term_db_detect(chafa_term_db_get_default(), env);
}

}  // namespace

ImageEncoder::ImageEncoder(Graphics graphics)
    : graphics_(graphics), info_(protocol_info(graphics)) {}

ImageEncoder::~ImageEncoder() {
  if (canvas_) chafa_canvas_unref(canvas_);
  if (info_) chafa_term_info_unref(info_);
}

std::string ImageEncoder::encode(std::span<const std::uint32_t> rgba, const Layout& layout,
                                 int cell_width, int cell_height) {
  std::string out;
  if (layout.width <= 0 || layout.height <= 0 ||
      rgba.size() < std::size_t{kScreenWidth * kScreenHeight})
    return out;
  cell_width = std::max(1, cell_width);
  cell_height = std::max(1, cell_height);
  if (graphics_ != Graphics::sixel) {
    // The terminal fits the image to its cells.
    cell_width = std::max(1, std::min(cell_width, kScaledWidth / layout.width));
    cell_height = std::max(1, std::min(cell_height, kScaledHeight / layout.height));
  }
  const int width = layout.width * cell_width;
  // Sixel images come in bands of six pixel rows: chafa would scale (and
  // blur) an image of any other height.
  const int height = graphics_ == Graphics::sixel ? std::max(6, layout.height * cell_height / 6 * 6)
                                                  : layout.height * cell_height;
  if (canvas_ == nullptr || canvas_columns_ != layout.width || canvas_rows_ != layout.height ||
      width != width_ || height != height_) {
    if (canvas_) chafa_canvas_unref(canvas_);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, layout.width, layout.height);
    chafa_canvas_config_set_cell_geometry(config, cell_width, cell_height);
    chafa_canvas_config_set_pixel_mode(config, pixel_mode(graphics_));
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    canvas_ = chafa_canvas_new(config);
    chafa_canvas_config_unref(config);
    canvas_columns_ = layout.width;
    canvas_rows_ = layout.height;
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<std::size_t>(width) * height * 4, 0);
  }

  // Nearest neighbour: image pixel (x, y) shows screen pixel
  // (x * 320 / width, y * 200 / height).
  std::vector<int> source_x(width);
  for (int x = 0; x < width; ++x)
    source_x[x] = x * kScreenWidth / width;
  std::uint8_t* p = pixels_.data();
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = rgba.data() + (y * kScreenHeight / height) * kScreenWidth;
    for (int x = 0; x < width; ++x) {
      const screen::Rgb c = screen::word_rgb(row[source_x[x]]);
      *p++ = c.r;
      *p++ = c.g;
      *p++ = c.b;
      *p++ = 0xFF;
    }
  }
  chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGBA8_UNASSOCIATED, pixels_.data(), width,
                               height, width * 4);
  GString* image = chafa_canvas_print(canvas_, info_);

  char move[24];
  const int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", layout.top + 1, layout.left + 1);
  // kitty keeps every image it was sent: the one before goes first.
  if (graphics_ == Graphics::kitty) out += "\x1b_Ga=d,d=A\x1b\\";
  out.append(move, n);
  out.append(image->str, image->len);
  g_string_free(image, TRUE);
  return out;
}

}  // namespace platform::term
