// titel-convert: makes the title picture's data file from a PNG image, and
// shows a data file as a PNG of the screen the intro would show.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/titel-convert/picture.h"
#include "tools/titel-convert/titel_file.h"

namespace {

constexpr const char* kHelp =
    R"(Usage: titel-convert [options] INPUT OUTPUT

  titel-convert picture.png Titel.dat
      Makes a title data file from a PNG image of at most 320x200 pixels.
      A smaller image gives a smaller picture, shown at the top-left corner
      of the screen.  The file holds one number per line (a space or a minus
      sign before it, a space after it, CR LF); it is always padded with
      zeros to 8001 numbers, because the intro reads 8001 numbers and stops
      with Error 62 on a shorter file.

      Colours: the picture is shown in the 16 colours of the title scene:
        0 black    000000   4 red        AA0000   8 dark grey     555555  12 light red     FF5555
        1 blue     0000AA   5 magenta    AA00AA   9 light blue    5555FF  13 light magenta FF55FF
        2 green    00AA00   6 light red  FF5555  10 light green   55FF55  14 yellow        FFFF55
        3 cyan     00AAAA   7 light grey AAAAAA  11 light cyan    55FFFF  15 white         FFFFFF
      An image in exactly these colours converts exactly; an indexed PNG
      whose palette entry i (i < 16) holds colour i keeps its indices.  Other
      colours are matched to the nearest of these in the OKLab colour space.
      Fully transparent pixels become colour 0.

  titel-convert Titel.dat picture.png
      Shows a data file as the intro would: its first 8001 numbers, read with
      the intro's own number reader, blitted with exclusive or at (0, 0) onto
      a cleared 320x200 screen, written as an indexed PNG in the title
      colours.  A broken file is reported with the intro's failure code:
        Error 53  the file does not exist
        Error 62  fewer than 8001 numbers
        Error 5   a picture header of size 0 or one that does not fit the screen
        Error 6   a number outside the signed 32-bit range
      and no PNG is written.

  Which way is chosen by the input: a PNG file is converted to a data file,
  anything else is read as a data file.

Options:
  --fit      scale an image larger than 320x200 down until it fits, keeping
             its proportions as the 4:3 display shows them (a screen pixel is
             1.2 times as tall as it is wide); without it a larger image is
             refused.
  --dither   diffuse the colour error (Floyd-Steinberg, in linear light)
             instead of taking the nearest colour for every pixel.
  --help     show this text.
  --version  show the version.

Exit status: 0 on success, 1 on any error.
)";

bool is_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  return in.gcount() == 8 && std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8) == 0;
}

int error(const std::string& message) {
  std::fprintf(stderr, "titel-convert: %s\n", message.c_str());
  return 1;
}

int to_data_file(const std::string& in, const std::string& out, const title::ConvertOptions& opt) {
  png_io::RgbaImage rgba;
  if (std::string err = png_io::read_rgba(in, rgba); !err.empty()) return error(in + ": " + err);
  png_io::IndexedImage indexed;
  bool has_indexed = png_io::read_indexed(in, indexed).empty();
  title::Picture picture;
  if (std::string err = title::convert_image(rgba, has_indexed ? &indexed : nullptr, opt, picture);
      !err.empty())
    return error(in + ": " + err);
  const std::string text = title::numbers_text(title::block_numbers(title::encode_block(picture)));
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  if (!file) return error(out + ": cannot be written");
  if (picture.width != rgba.width || picture.height != rgba.height)
    std::fprintf(stderr, "titel-convert: %s: scaled %dx%d to %dx%d\n", in.c_str(), rgba.width,
                 rgba.height, picture.width, picture.height);
  return 0;
}

int to_png(const std::string& in, const std::string& out) {
  title::ShownTitle shown = title::show_titel_file(in);
  if (shown.code != 0) {
    std::fprintf(stderr, "%s: Error %d: %s\n", in.c_str(), shown.code, shown.problem.c_str());
    return 1;
  }
  if (std::string err = title::write_screen_png(out, shown.screen); !err.empty())
    return error(out + ": " + err);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  title::ConvertOptions options;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts("titel-convert " INTRO_VERSION);
      return 0;
    } else if (arg == "--fit") {
      options.fit = true;
    } else if (arg == "--dither") {
      options.dither = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return error("unknown option " + arg + " (see --help)");
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2) return error("needs an input and an output file (see --help)");
  return is_png(paths[0]) ? to_data_file(paths[0], paths[1], options) : to_png(paths[0], paths[1]);
}
