#include "platform/sdl/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/atomic_file.h"
#include "io/png_io.h"
#include "io/screen_png.h"

namespace platform {

namespace {

// What went wrong, without the file it was said of: the text after "FILE: ".
std::string reason(const std::string& error, const std::string& file) {
  const std::size_t at = error.find(file + ": ");
  return at == std::string::npos ? error : error.substr(at + file.size() + 2);
}

// Writes through `write` to a hidden temporary file, then gives it the
// first free name "PREFIX-NNN.png" (a hard link, which never replaces a
// file): the name appears only with the whole picture behind it.  A failure
// leaves nothing behind, and its error names the folder, not a file that
// was never written.
template <typename Write>
std::string save_as_new(const char* prefix, const std::string& directory, std::string& error,
                        Write write) {
  const std::string dir = directory.empty() ? "." : directory;
  const std::string first = dir + "/" + prefix + "-001.png";
  const std::string temp = output::make_temp_beside(first, error);
  if (temp.empty()) {
    error = dir + ": " + reason(error, first);
    return "";
  }
  error = write(temp);
  if (!error.empty()) {
    output::remove_temp(temp);
    error = dir + ": " + reason(error, temp);
    return "";
  }
  for (int n = 1; n <= 9999; ++n) {
    char name[48];
    std::snprintf(name, sizeof name, "%s-%03d.png", prefix, n);
    std::string path = directory.empty() ? name : directory + "/" + name;
    if (::link(temp.c_str(), path.c_str()) == 0) {
      output::remove_temp(temp);
      return path;
    }
    if (errno == EEXIST) continue;
    if (errno == EPERM || errno == EOPNOTSUPP) {
      // No hard links here (FAT, some network folders): the name is claimed
      // by creating it, then the picture renamed over it.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd >= 0) {
        ::close(fd);
        if (::rename(temp.c_str(), path.c_str()) == 0) {
          output::forget_temp(temp);
          return path;
        }
        ::unlink(path.c_str());
      }
    }
    error = dir + ": " + std::strerror(errno);
    output::remove_temp(temp);
    return "";
  }
  output::remove_temp(temp);
  error = std::string("no free ") + prefix + "-NNN.png name left";
  return "";
}

}  // namespace

std::string save_screenshot(const screen::Screen& screen, const std::string& directory,
                            std::string& error) {
  const png_io::IndexedImage image = png_io::screen_image(screen);
  return save_as_new("titel-shot", directory, error,
                     [&](const std::string& path) { return png_io::write_indexed(path, image); });
}

std::string save_picture(const std::vector<std::uint32_t>& rgba, int width, int height,
                         const std::string& directory, std::string& error) {
  std::vector<std::uint8_t> rgb(rgba.size() * 3);
  for (std::size_t k = 0; k < rgba.size(); ++k) {
    rgb[3 * k] = static_cast<std::uint8_t>(rgba[k] >> 16);
    rgb[3 * k + 1] = static_cast<std::uint8_t>(rgba[k] >> 8);
    rgb[3 * k + 2] = static_cast<std::uint8_t>(rgba[k]);
  }
  return save_as_new("titel-view", directory, error, [&](const std::string& path) {
    return png_io::write_rgb(path, width, height, rgb);
  });
}

}  // namespace platform
