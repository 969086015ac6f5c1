#include "platform/sdl/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/screen_png.h"

namespace platform {

std::string save_screenshot(const screen::Screen& screen, const std::string& directory,
                            std::string& error) {
  const png_io::IndexedImage image = png_io::screen_image(screen);
  for (int n = 1; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "titel-shot-%03d.png", n);
    std::string path = directory.empty() ? name : directory + "/" + name;
    // Claimed by creating it: another program's file of that name stays.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = path + ": " + std::strerror(errno);
      return "";
    }
    ::close(fd);
    error = png_io::write_indexed(path, image);
    if (!error.empty()) {
      ::unlink(path.c_str());
      return "";
    }
    return path;
  }
  error = "no free titel-shot-NNN.png name left";
  return "";
}

}  // namespace platform
