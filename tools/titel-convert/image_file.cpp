#include "tools/titel-convert/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

// The decoder: Debian's stb_image (built in stb_image_impl.cpp).
#include <stb/stb_image.h>

namespace titel {

FileKind sniff(std::span<const std::uint8_t> h) {
  auto starts = [&](std::string_view sig) {
    return h.size() >= sig.size() && std::memcmp(h.data(), sig.data(), sig.size()) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return FileKind::png;
  if (starts("\xFF\xD8\xFF")) return FileKind::jpeg;
  if (starts("GIF87a") || starts("GIF89a")) return FileKind::gif;
  // "BM", then the file size and two reserved words; the data file's first
  // bytes are a space, a minus sign or a digit, never these.
  if (starts("BM") && h.size() >= 14) return FileKind::bmp;
  return FileKind::other;
}

const char* kind_name(FileKind kind) {
  switch (kind) {
    case FileKind::png:
      return "PNG";
    case FileKind::jpeg:
      return "JPEG";
    case FileKind::gif:
      return "GIF";
    case FileKind::bmp:
      return "BMP";
    default:
      return "data file";
  }
}

std::string read_regular_file(const std::string& path, std::size_t max_bytes,
                              std::vector<std::uint8_t>& bytes, bool& whole) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  // Sized by what the file holds, but read to its end, whatever it grew to.
  bytes.assign(std::min<std::size_t>(max_bytes, static_cast<std::size_t>(st.st_size)) + 1, 0);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::strerror(errno);
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
    if (filled == bytes.size() && filled <= max_bytes)
      bytes.resize(std::min(max_bytes + 1, filled * 2));
  }
  whole = filled <= max_bytes;
  bytes.resize(std::min(filled, max_bytes));
  return "";
}

std::string image_size(std::span<const std::uint8_t> file, int& width, int& height) {
  if (file.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return "the file is too large";
  int channels = 0;
  if (!stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &width, &height,
                             &channels))
    return std::string("not a readable image (") + stbi_failure_reason() + ")";
  return "";
}

std::string decode_image(std::span<const std::uint8_t> file, png_io::RgbaImage& image) {
  int w = 0, h = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels, 4),
      stbi_image_free);
  if (!pixels) return std::string("cannot be decoded (") + stbi_failure_reason() + ")";
  image.width = w;
  image.height = h;
  image.rgba.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(w) * h * 4);
  return "";
}

}  // namespace titel
