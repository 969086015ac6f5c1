#include "platform/terminal/term_image.h"

#include <chafa.h>
#include <zlib.h>

#include <algorithm>
#include <array>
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

// kitty: the image's number, and the most base64 one command carries.
constexpr int kKittyImage = 7031;
constexpr std::size_t kKittyChunk = 4096;

// A terminal of chafa's database that has the sequences of the protocol,
// whatever the real terminal's name: the command line may ask for one the
// database does not know this terminal offers.
ChafaTermInfo* iterm_info() {
  char iterm_term[] = "TERM=xterm-256color";
  char iterm[] = "TERM_PROGRAM=iTerm.app";
  char* env[] = {iterm_term, iterm, nullptr};
  return chafa_term_db_detect(chafa_term_db_get_default(), env);
}

std::string cursor_to(const Layout& layout) {
  char move[24];
  const int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", layout.top + 1, layout.left + 1);
  return {move, static_cast<std::size_t>(n)};
}

void append_number(std::string& out, long n) {
  char buffer[24];
  const int length = std::snprintf(buffer, sizeof buffer, "%ld", n);
  out.append(buffer, static_cast<std::size_t>(length));
}

// The rows of sixel data for one colour's six-row band: `bits` holds the
// six pixels of each column (bit 0 at the top).  Runs of one character are
// written as "!count".
void append_sixels(std::string& out, const std::vector<std::uint8_t>& bits) {
  std::size_t end = bits.size();
  while (end > 0 && bits[end - 1] == 0)
    --end;  // the blank tail stays as it is
  for (std::size_t x = 0; x < end;) {
    std::size_t run = 1;
    while (x + run < end && bits[x + run] == bits[x])
      ++run;
    const char c = static_cast<char>(63 + bits[x]);
    if (run > 3) {
      out += '!';
      append_number(out, static_cast<long>(run));
      out += c;
    } else {
      out.append(run, c);
    }
    x += run;
  }
}

}  // namespace

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += kDigits[v >> 6 & 63];
    out += kDigits[v & 63];
  }
  if (i < bytes.size()) {
    const unsigned v = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::string tmux_wrap(std::string_view sequence) {
  std::string out = "\x1bPtmux;";
  for (const char c : sequence) {
    if (c == '\x1b') out += '\x1b';
    out += c;
  }
  out += "\x1b\\";
  return out;
}

ImageEncoder::ImageEncoder(Graphics graphics, bool tmux_passthrough)
    : graphics_(graphics), passthrough_(tmux_passthrough) {
  if (graphics_ == Graphics::iterm) {
    // One thread: chafa's pool would start and end threads for every image.
    chafa_set_n_threads(1);
    info_ = iterm_info();
  }
}

ImageEncoder::~ImageEncoder() {
  if (canvas_) chafa_canvas_unref(canvas_);
  if (info_) chafa_term_info_unref(info_);
}

std::string ImageEncoder::encode(std::span<const std::uint32_t> rgba, const Layout& layout,
                                 int cell_width, int cell_height) {
  if (layout.width <= 0 || layout.height <= 0 ||
      rgba.size() < std::size_t{kScreenWidth * kScreenHeight})
    return {};
  rgba = rgba.first(kScreenWidth * kScreenHeight);
  cell_width = std::max(1, cell_width);
  cell_height = std::max(1, cell_height);
  if (graphics_ == Graphics::kitty) return kitty(rgba, layout);
  if (graphics_ == Graphics::iterm) return iterm(rgba, layout, cell_width, cell_height);
  width_ = layout.width * cell_width;
  // Sixel images come in bands of six pixel rows, and an image of any other
  // height would leave a part of a band.
  height_ = std::max(6, layout.height * cell_height / 6 * 6);
  // The cursor is moved in tmux's pane; the image goes through to the
  // terminal, at the cursor tmux put there.
  const std::string image = sixel(rgba);
  return cursor_to(layout) + (passthrough_ ? tmux_wrap(image) : image);
}

std::string ImageEncoder::sixel(std::span<const std::uint32_t> rgba) {
  // The screen's colours, numbered as they are first met.
  std::array<std::uint32_t, 256> colours{};
  int count = 0;
  std::vector<std::uint8_t> index(static_cast<std::size_t>(kScreenWidth) * kScreenHeight);
  for (std::size_t k = 0; k < index.size(); ++k) {
    const std::uint32_t c = rgba[k] & 0xFFFFFF;
    int i = 0;
    while (i < count && colours[i] != c)
      ++i;
    if (i == count && count < static_cast<int>(colours.size())) colours[count++] = c;
    index[k] = static_cast<std::uint8_t>(std::min(i, count - 1));
  }
  const int width = width_, height = height_;
  std::vector<int> source_x(width);
  for (int x = 0; x < width; ++x)
    source_x[x] = x * kScreenWidth / width;

  std::string out = "\x1bP0;1;0q\"1;1;";
  append_number(out, width);
  out += ';';
  append_number(out, height);
  for (int i = 0; i < count; ++i) {
    // Registers take percentages.
    const auto percent = [&](int shift) {
      return static_cast<long>(((colours[i] >> shift) & 0xFF) * 100 + 127) / 255;
    };
    out += '#';
    append_number(out, i);
    out += ";2;";
    append_number(out, percent(16));
    out += ';';
    append_number(out, percent(8));
    out += ';';
    append_number(out, percent(0));
  }
  std::vector<std::vector<std::uint8_t>> bits(count, std::vector<std::uint8_t>(width));
  std::vector<bool> used(count);
  for (int band = 0; band < height; band += 6) {
    for (int i = 0; i < count; ++i) {
      std::fill(bits[i].begin(), bits[i].end(), 0);
      used[i] = false;
    }
    for (int row = 0; row < 6 && band + row < height; ++row) {
      const std::uint8_t* line =
          index.data() +
          static_cast<std::size_t>((band + row) * kScreenHeight / height) * kScreenWidth;
      for (int x = 0; x < width; ++x) {
        const int i = line[source_x[x]];
        bits[i][x] = static_cast<std::uint8_t>(bits[i][x] | 1 << row);
        used[i] = true;
      }
    }
    bool first = true;
    for (int i = 0; i < count; ++i) {
      if (!used[i]) continue;
      if (!first) out += '$';  // back to the band's start for the next colour
      first = false;
      out += '#';
      append_number(out, i);
      append_sixels(out, bits[i]);
    }
    if (band + 6 < height) out += '-';
  }
  out += "\x1b\\";
  return out;
}

std::string ImageEncoder::kitty(std::span<const std::uint32_t> rgba, const Layout& layout) {
  // Twice the screen's pixels where the cells are large enough to show them.
  const int scale =
      layout.width * 10 >= 2 * kScreenWidth && layout.height * 20 >= 2 * kScreenHeight ? 2 : 1;
  if (!have_previous_ || !(placed_ == layout) || scale != scale_) {
    have_previous_ = false;
    placed_ = layout;
    scale_ = scale;
  }
  // The rectangle that changed, in screen pixels.
  int x0 = 0, y0 = 0, x1 = kScreenWidth, y1 = kScreenHeight;
  if (have_previous_) {
    x0 = kScreenWidth;
    y0 = kScreenHeight;
    x1 = y1 = 0;
    for (int y = 0; y < kScreenHeight; ++y) {
      const std::uint32_t* now = rgba.data() + y * kScreenWidth;
      const std::uint32_t* before = previous_.data() + y * kScreenWidth;
      for (int x = 0; x < kScreenWidth; ++x) {
        if (now[x] == before[x]) continue;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x + 1);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y + 1);
      }
    }
    if (x1 <= x0) return {};  // nothing changed
  }
  width_ = kScreenWidth * scale;
  height_ = kScreenHeight * scale;
  const int w = (x1 - x0) * scale, h = (y1 - y0) * scale;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  std::uint8_t* p = rgb.data();
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* row = rgba.data() + (y0 + y / scale) * kScreenWidth + x0;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = row[x / scale];
      *p++ = static_cast<std::uint8_t>(c >> 16);
      *p++ = static_cast<std::uint8_t>(c >> 8);
      *p++ = static_cast<std::uint8_t>(c);
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(rgb.size()));
  std::vector<std::uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, rgb.data(), static_cast<uLong>(rgb.size()), 6) != Z_OK)
    return {};
  packed.resize(packed_size);
  const std::string payload = base64(packed);

  std::string out;
  const auto command = [&](const std::string& keys, std::string_view data) {
    std::string one = "\x1b_G" + keys + ";";
    one.append(data);
    one += "\x1b\\";
    out += passthrough_ ? tmux_wrap(one) : one;
  };
  std::string keys;
  if (!have_previous_) {
    // The picture anew: the image the terminal held goes, the new one is
    // placed over the picture's cells (without moving the cursor).
    command("a=d,d=I,i=" + std::to_string(kKittyImage) + ",q=2", "");
    out += cursor_to(layout);
    keys = "a=T,i=" + std::to_string(kKittyImage) + ",c=" + std::to_string(layout.width) +
           ",r=" + std::to_string(layout.height) + ",C=1";
  } else {
    // An edit of the image's one frame: the changed rectangle replaces
    // what it covers.
    keys = "a=f,i=" + std::to_string(kKittyImage) + ",r=1,X=1,x=" + std::to_string(x0 * scale) +
           ",y=" + std::to_string(y0 * scale);
  }
  keys += ",f=24,o=z,s=" + std::to_string(w) + ",v=" + std::to_string(h) + ",q=2";
  for (std::size_t at = 0; at < payload.size() || at == 0; at += kKittyChunk) {
    const std::string_view chunk = std::string_view(payload).substr(at, kKittyChunk);
    const bool last = at + kKittyChunk >= payload.size();
    command(
        (at == 0 ? keys + "," : std::string()) + (last ? "m=0" : "m=1") + (at == 0 ? "" : ",q=2"),
        chunk);
  }
  // The edited frame shown.
  if (have_previous_) command("a=a,i=" + std::to_string(kKittyImage) + ",c=1,q=2", "");
  previous_.assign(rgba.begin(), rgba.end());
  have_previous_ = true;
  return out;
}

std::string ImageEncoder::iterm(std::span<const std::uint32_t> rgba, const Layout& layout,
                                int cell_width, int cell_height) {
  // The terminal fits the image to its cells.
  cell_width = std::max(1, std::min(cell_width, kScaledWidth / layout.width));
  cell_height = std::max(1, std::min(cell_height, kScaledHeight / layout.height));
  const int width = layout.width * cell_width;
  const int height = layout.height * cell_height;
  if (canvas_ == nullptr || canvas_columns_ != layout.width || canvas_rows_ != layout.height ||
      width != width_ || height != height_) {
    if (canvas_) chafa_canvas_unref(canvas_);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, layout.width, layout.height);
    chafa_canvas_config_set_cell_geometry(config, cell_width, cell_height);
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_ITERM2);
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
  std::uint8_t* p = pixels_.data();
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = rgba.data() + (y * kScreenHeight / height) * kScreenWidth;
    for (int x = 0; x < width; ++x) {
      const screen::Rgb c = screen::word_rgb(row[x * kScreenWidth / width]);
      *p++ = c.r;
      *p++ = c.g;
      *p++ = c.b;
      *p++ = 0xFF;
    }
  }
  chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGBA8_UNASSOCIATED, pixels_.data(), width,
                               height, width * 4);
  GString* image = chafa_canvas_print(canvas_, info_);
  const std::string data(image->str, image->len);
  g_string_free(image, TRUE);
  return cursor_to(layout) + (passthrough_ ? tmux_wrap(data) : data);
}

}  // namespace platform::term
