#include "tools/titel-convert/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "tools/titel-convert/picture.h"

namespace title {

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

namespace {

std::uint32_t be(std::span<const std::uint8_t> b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int k = 0; k < n; ++k)
    v = v << 8 | b[at + k];
  return v;
}
std::uint32_t le(std::span<const std::uint8_t> b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int k = n - 1; k >= 0; --k)
    v = v << 8 | b[at + k];
  return v;
}

// The Orientation of a TIFF structure `t` (the APP1 segment after its
// "Exif\0\0"): IFD0 only, whose next-IFD link is never followed.
int tiff_orientation(std::span<const std::uint8_t> t) {
  if (t.size() < 8) return 1;
  bool little = false;
  if (t[0] == 'I' && t[1] == 'I')
    little = true;
  else if (!(t[0] == 'M' && t[1] == 'M'))
    return 1;
  auto get = [&](std::uint64_t at, int n) {
    return little ? le(t, static_cast<std::size_t>(at), n) : be(t, static_cast<std::size_t>(at), n);
  };
  if (get(2, 2) != 42) return 1;
  const std::uint64_t ifd = get(4, 4);
  if (ifd < 8 || ifd + 2 > t.size()) return 1;
  const std::uint64_t count = get(ifd, 2);
  if (ifd + 2 + count * 12 > t.size()) return 1;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t entry = ifd + 2 + i * 12;
    if (get(entry, 2) != 0x0112) continue;
    // One SHORT, held in the first two bytes of the value field.
    if (get(entry + 2, 2) != 3 || get(entry + 4, 4) != 1) return 1;
    const std::uint32_t o = get(entry + 8, 2);
    return o >= 1 && o <= 8 ? static_cast<int>(o) : 1;
  }
  return 1;
}

// The size in a header, read by hand before any decoder sees the file.
// False if the header is cut short.
bool header_size(std::span<const std::uint8_t> b, FileKind kind, std::int64_t& w, std::int64_t& h) {
  switch (kind) {
    case FileKind::png:  // the IHDR chunk comes first
      if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return false;
      w = be(b, 16, 4);
      h = be(b, 20, 4);
      return true;
    case FileKind::gif:  // the logical screen
      if (b.size() < 10) return false;
      w = le(b, 6, 2);
      h = le(b, 8, 2);
      return true;
    case FileKind::bmp:  // BITMAPINFOHEADER and later; a negative height is top-down
      if (b.size() < 26) return false;
      if (le(b, 14, 4) == 12) {  // the old BITMAPCOREHEADER
        w = le(b, 18, 2);
        h = le(b, 20, 2);
      } else {
        w = static_cast<std::int32_t>(le(b, 18, 4));
        h = static_cast<std::int32_t>(le(b, 22, 4));
        if (h < 0) h = -h;
        if (w < 0) w = -w;
      }
      return true;
    case FileKind::jpeg:  // the first start-of-frame segment
      for (std::size_t at = 2; at + 4 <= b.size();) {
        if (b[at] != 0xFF) return false;
        const std::uint8_t marker = b[at + 1];
        if (marker == 0xFF) {
          ++at;
          continue;
        }
        const std::size_t length = be(b, at + 2, 2);
        const bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
          if (at + 9 > b.size()) return false;
          h = be(b, at + 5, 2);
          w = be(b, at + 7, 2);
          return true;
        }
        if (length < 2) return false;
        at += 2 + length;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace

int jpeg_orientation(std::span<const std::uint8_t> file) {
  const auto b = file;
  if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xD8) return 1;
  // The segments before the first scan; the first "Exif" APP1 is the one.
  for (std::size_t at = 2; at + 4 <= b.size();) {
    if (b[at] != 0xFF) return 1;
    const std::uint8_t marker = b[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length follows
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 1;
    const std::size_t length = be(b, at + 2, 2);
    if (length < 2 || at + 2 + length > b.size()) return 1;
    const auto segment = b.subspan(at + 4, length - 2);
    if (marker == 0xE1 && segment.size() >= 6 && std::memcmp(segment.data(), "Exif\0\0", 6) == 0)
      return tiff_orientation(segment.subspan(6));
    at += 2 + length;
  }
  return 1;
}

std::string image_size(std::span<const std::uint8_t> file, FileKind kind, int& width, int& height) {
  std::int64_t w = 0, h = 0;
  if (!header_size(file, kind, w, h)) return "header is cut short or broken";
  if (kind == FileKind::jpeg && orientation_swaps_sides(jpeg_orientation(file))) std::swap(w, h);
  if (w > kMaxImageSide || h > kMaxImageSide)
    return "says " + std::to_string(w) + "x" + std::to_string(h) + ", larger than the " +
           std::to_string(kMaxImageSide) + "x" + std::to_string(kMaxImageSide) +
           " this converter reads";
  if (w <= 0 || h <= 0) return "is empty (" + std::to_string(w) + "x" + std::to_string(h) + ")";
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return "";
}

}  // namespace title
