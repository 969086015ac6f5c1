// titel-convert: makes the title picture's data file from a picture file,
// and shows a data file as a PNG of the screen the intro would show.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "apps/common/messages.h"
#include "apps/common/options.h"
#include "io/atomic_file.h"
#include "tools/titel-convert/convert_file.h"
#include "tools/titel-convert/image_file.h"
#include "tools/titel-convert/options.h"
#include "tools/titel-convert/picture.h"
#include "tools/titel-convert/titel_file.h"

namespace {

// Turns a picture into a title data file, or a data file into a PNG, one input and one output per
// run. main gathers the options and the two names, reads the first bytes of the input and lets the
// format found there choose the direction. For a readable input it then checks the output's name,
// and that it is not the input, before to_data_file or to_png does the work. Both report failure
// through error, whose 1 travels up as the exit status.
constexpr const char* kHelp =
    R"(Usage: %s [options] INPUT OUTPUT

  titel-convert picture.png Titel.dat
      Makes a title data file from a picture (PNG, JPEG, GIF or BMP; of an
      animation the first frame) of at most 320x200 pixels.  A smaller
      picture is shown at the top-left corner of the screen (see --center).
      The file holds one number per line (a space or a minus sign before it,
      a space after it, CR LF); it is always padded with zeros to 8001
      numbers, because the intro reads 8001 numbers and stops with Error 62
      on a shorter file.

      Colours: the picture is shown in the 16 colours of the title scene:
        0 black    000000   4 red        AA0000   8 dark grey     555555  12 light red     FF5555
        1 blue     0000AA   5 magenta    AA00AA   9 light blue    5555FF  13 light magenta FF55FF
        2 green    00AA00   6 light red  FF5555  10 light green   55FF55  14 yellow        FFFF55
        3 cyan     00AAAA   7 light grey AAAAAA  11 light cyan    55FFFF  15 white         FFFFFF
      A picture in exactly these colours converts exactly; an indexed PNG
      whose palette entry i (i < 16) holds colour i keeps its indices.  Other
      colours are matched to the nearest of these in the OKLab colour space,
      and a line on standard error says how many pixels were approximated.
      Fully transparent pixels become colour 0.

  titel-convert Titel.dat picture.png
      Shows a data file as the intro would: its first 8001 numbers, read with
      the intro's own number reader, blitted with exclusive or at (0, 0) onto
      a cleared 320x200 screen, written as an indexed PNG in the title
      colours.  A file the intro cannot show is reported with the intro's
      failure code, for example:
        Error 53  the file does not exist
        Error 75  the file cannot be opened (no permission, not a file)
        Error 76  a directory on its path does not exist
        Error 62  fewer than 8001 numbers
        Error 5   a picture header of size 0 or one that does not fit the screen
        Error 6   a number outside the signed 32-bit range, and then a failure
      and no PNG is written.  A number out of range alone does not stop the
      intro (it reads -2147483648 there), so it is only noted.

  Which way is chosen by the input's first bytes, not its name: a PNG, JPEG,
  GIF or BMP picture is converted to a data file, anything else is read as
  a data file.  The output's name must fit: a PNG is written only under a
  name ending in .png, a data file never under a picture's name.  The output
  is never the input; it is written to a temporary file beside it and renamed
  into place, so a failure leaves an older file of its name whole.  Only
  regular files are read (a FIFO or device is refused at once), and a
  picture larger than 8192x8192 is refused from its header.  Pictures are
  decoded by libpng, libjpeg-turbo, giflib and a bounds-checked BMP reader
  of the converter's own; a broken file, or one there is no memory for, is
  refused with the reason.  Names in messages show control characters
  escaped.

Options:
)";

// Kept apart from kHelp because the list made from the option table is printed between the two. It
// goes out through fputs, so a percent sign here stands for itself.
constexpr const char* kHelpTail = R"(
Exit status: 0 on success, 1 on any error.
)";

// Messages start with the name the program was started by, their control
// characters (of names, say) shown escaped.
void say(const std::string& message) {
  app::say(message);
}

// Returns 1 so that a caller can report and fail in one statement; main passes the value on
// unchanged as the exit status.
int error(const std::string& message) {
  say(message);
  return 1;
}

// Only the letters A-Z of `s` are folded, so `suffix` must be given in lower case: a suffix ".PNG"
// would match no name at all.
bool ends_with_nocase(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  // A shorter name must leave here, because the unsigned s.size() - n below would wrap around. For
  // "a.PNG" and ".png" the comparison starts at index 5 - 4 = 1.
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[s.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// Used to refuse a data file output under a picture's name; a PNG output is held to .png alone, so
// this wider list must not stand in for that test.
bool picture_name(const std::string& path) {
  for (const char* ext : {".png", ".apng", ".jpg", ".jpeg", ".gif", ".bmp"})
    if (ends_with_nocase(path, ext)) return true;
  return false;
}

// Whether `out` names the file `in` (the same inode, by any name).
bool same_file(const std::string& in, const std::string& out) {
  // stat follows symbolic links, so a link to the input counts as the input. If either call fails
  // the answer is false, which lets through an output that does not exist yet. Device and inode
  // are compared together because an inode number is unique only within its device.
  struct stat a {
  }, b{};
  return ::stat(in.c_str(), &a) == 0 && ::stat(out.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// The whole text is built in memory before the output is touched, so a picture that cannot be
// converted causes no write. The notes come only after the write has succeeded; a failed write
// shows just its error.
int to_data_file(const std::string& in, const std::string& out, const title::ConvertOptions& opt) {
  title::ConvertedFile converted;
  if (std::string err = title::convert_picture_file(in, opt, converted); !err.empty())
    return error(err);
  if (std::string err = output::write_file(out, converted.text); !err.empty()) return error(err);
  for (const std::string& note : converted.notes)
    say(note);
  return 0;
}

// Takes no ConvertOptions: --fit, --center and --dither are accepted in this direction but change
// nothing. A nonzero code ends the run before the write, while a note alone does not.
int to_png(const std::string& in, const std::string& out) {
  title::ShownTitle shown = title::show_titel_file(in);
  if (shown.code != 0)
    return error(in + ": Error " + std::to_string(shown.code) + ": " + shown.problem);
  if (!shown.note.empty()) say(in + ": note: " + shown.note);
  if (std::string err = title::write_screen_png(out, shown.screen); !err.empty()) return error(err);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first because the messages and the help text use this name; argc may be 0, and then
  // there is no name to pass.
  app::set_program_name(argc > 0 ? argv[0] : nullptr);
  // Ctrl+C or SIGTERM during a write leaves no hidden temporary behind, and
  // a file size limit fails the write (EFBIG), which removes it too.
  output::install_signal_cleanup();
  title::ConvertOptions options;
  std::vector<std::string> paths;
  // Both callbacks answer "" to accept an argument and a message to refuse it; `problem` follows
  // the same convention.
  const std::string problem = app::parse_options(
      convert_app::kOptions, argc, argv,
      [&](const app::Option& option, std::string_view value) -> std::string {
        switch (option.id) {
          case convert_app::kHelp:
            // kHelp serves as the printf format here, its one %s taking the program name, so a
            // literal percent sign added to that text must be doubled.
            std::printf(kHelp, app::program_name().c_str());
            std::fputs(app::help_text(convert_app::kOptions, 15).c_str(), stdout);
            std::fputs(kHelpTail, stdout);
            // Leaving from inside the callback lets --help work without the two file names
            // demanded after parsing.
            std::exit(0);
          case convert_app::kVersion:
            std::printf("%s %s\n", app::program_name().c_str(), INTRO_VERSION);
            std::exit(0);
          case convert_app::kFit:
            options.fit = true;
            return "";
          case convert_app::kCenter:
            options.center = true;
            return "";
          case convert_app::kDither:
            if (value == "none")
              options.dither = title::Dither::none;
            else if (value == "diffusion")
              options.dither = title::Dither::diffusion;
            else if (value == "ordered")
              options.dither = title::Dither::ordered;
            else
              return app::refused(option, value);
            return "";
          default:
            return app::refused(option, value);
        }
      },
      [&](std::string_view path) {
        paths.emplace_back(path);
        return std::string();
      });
  if (!problem.empty()) return error(problem);
  // Must stay ahead of the two references below, which index paths without a check.
  if (paths.size() != 2) return error("needs an input and an output file (see --help)");
  const std::string& in = paths[0];
  const std::string& out = paths[1];

  std::vector<std::uint8_t> head;
  bool whole = false;
  // The first 64 bytes serve only to tell the format, so `whole` is not looked at. The chosen
  // function gets the path, not these bytes.
  const std::string unreadable = title::read_regular_file(in, 64, head, whole);
  // What cannot be read at all is reported as the intro reports it.
  if (!unreadable.empty()) return to_png(in, out);
  const title::FileKind kind = title::sniff(head);
  // Whatever sniff does not recognise counts as a data file; if it is not one, show_titel_file has
  // to report that.
  const bool to_picture = kind == title::FileKind::other;
  if (to_picture && !ends_with_nocase(out, ".png"))
    return error(out + ": the screen is written as a PNG; give a name ending in .png");
  if (!to_picture && picture_name(out))
    return error(out + ": a title data file would get a picture's name; name it Titel.dat");
  // Has to precede the write, since renaming the output into place would replace the input.
  // Comparing the two strings would miss a second name such as "./a.png" for "a.png".
  if (same_file(in, out)) return error(out + ": is the input; the input is never written over");
  return to_picture ? to_png(in, out) : to_data_file(in, out, options);
}
