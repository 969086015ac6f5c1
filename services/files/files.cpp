/*
 * Keeps a table of open number files in the services' record and lets callers open, read and close
 * them by file number. Opening checks the name and number, finds the file on disk, loads its first
 * block and only then adds the record to the table. Reading looks the record up and hands over to
 * the block reader it derives from, which calls back here for more bytes. A descriptor has one
 * owner at a time, so a failure thrown midway closes whatever was opened.
 */
#include "services/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "services/files/platform_errors.h"
#include "services/files/reader.h"
#include "services/state.h"

namespace files {
namespace {

using core::fail;
using core::FailureCode;
using core::code::access_denied;

constexpr std::size_t kMaxNameLength = 255;
constexpr std::size_t kMaxOpenFiles = 255;

// A descriptor closed when its owner goes, unless released.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  // The old descriptor is closed before the new one is taken. Without the self-check, a move onto
  // itself would close the descriptor and leave -1.
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace

// One open file: the base class holds the block and the position in it, this class the descriptor
// that fills it. `attach` must come before `start`, which already reads.
class InputFile final : public detail::BlockReader {
 public:
  explicit InputFile(int file_number) : file_number_(file_number) {}

  int file_number() const { return file_number_; }
  void attach(Descriptor handle) { handle_ = std::move(handle); }
  // Closes the handle; the platform's refusal is returned as a code.
  std::optional<FailureCode> close() {
    // Released before closing, so the destructor cannot close the same number again after the
    // system has given it to another file. A second call finds -1 and reports success.
    const int fd = handle_.release();
    if (fd < 0 || ::close(fd) == 0 || errno == EINTR) return std::nullopt;  // EINTR: closed
    return detail::failure_code(errno);
  }

 protected:
  std::size_t read_block(std::span<std::uint8_t, detail::kBlockSize> block,
                         core::CallSite site) override {
    std::size_t filled = 0;
    // A read may return fewer bytes than asked, so it repeats until the block is full or the data
    // ends. A 300-byte file gives blocks of 128, 128 and 44 bytes, then 0.
    while (filled < block.size()) {
      const ssize_t n = ::read(handle_.get(), block.data() + filled, block.size() - filled);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(detail::failure_code(errno), site);
      }
      filled += static_cast<std::size_t>(n);
    }
    return filled;
  }

 private:
  int file_number_;
  Descriptor handle_;
};

namespace {

void delete_record(InputFile* f) {
  delete f;
}

std::vector<FileTable::Record>& open_files() {
  return services::state().files.open;
}

// Null when the number is not open. The pointer stays good until the record is erased, as the
// table holds pointers and not the records themselves.
InputFile* find(int file_number) {
  for (auto& f : open_files()) {
    if (f->file_number() == file_number) return f.get();
  }
  return nullptr;
}

bool same_without_case(std::string_view a, std::string_view b) {
  // The sizes are compared first, since `std::equal` is given no end for `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return core::ascii_upper(x) == core::ascii_upper(y);
         });
}

int open_flags() {
  // Non-blocking so that a FIFO cannot stall the open; it is refused below.
  return O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
}

// The first entry of `dir` (in byte order of the names) that equals `base`
// without regard to case.  A directory that cannot be listed fails.
std::optional<std::string> match_without_case(int dir, std::string_view base, core::CallSite site) {
  // A fresh descriptor is needed: `dir` may be an O_PATH one, which cannot be listed, and
  // `closedir` will close the one handed to `fdopendir`.
  const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) fail(detail::failure_code(errno), site);
  DIR* d = ::fdopendir(listing);
  if (d == nullptr) {
    const int e = errno;
    ::close(listing);
    fail(detail::failure_code(e), site);
  }
  std::optional<std::string> best;
  // `readdir` returns null both at the end and on an error; only errno tells them apart, so it is
  // cleared before each call.
  errno = 0;
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    // The name is copied because the entry may be overwritten by the next `readdir`. With
    // "Titel.dat" and "TITEL.DAT" both present, the second wins, as 'I' sorts before 'i'.
    if (same_without_case(name, base) && (!best || name < *best)) best = std::string(name);
    errno = 0;
  }
  const int e = errno;
  ::closedir(d);
  if (e != 0) fail(detail::failure_code(e), site);
  return best;
}

// Opens `path` (as given, only its last component matched without case) for
// reading; it must be a regular file.
Descriptor open_existing(const std::string& path, core::CallSite site) {
  // "a/b.dat" splits into "a" and "b.dat", "/b.dat" into "/" and "b.dat", and a plain "b.dat" is
  // looked up in ".".
  const std::size_t slash = path.rfind('/');
  const std::string dir_part = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

#ifdef O_PATH
  constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  // The directory is opened on its own so that its absence can be told from a missing file, and so
  // that both lookups below use the same directory.
  Descriptor dir(::openat(AT_FDCWD, dir_part.c_str(), kDirFlags));
  if (dir.get() < 0) {
    const int e = errno;
    fail(e == ENOENT ? core::code::no_such_path : detail::failure_code(e), site);
  }
  if (base.empty()) fail(access_denied, site);  // names a directory

  // The exact spelling is tried first and wins over other spellings; the directory is listed only
  // when it does not exist.
  Descriptor file(::openat(dir.get(), base.c_str(), open_flags()));
  if (file.get() < 0) {
    if (errno != ENOENT) fail(detail::failure_code(errno), site);
    const std::optional<std::string> other = match_without_case(dir.get(), base, site);
    if (!other) fail(core::code::file_not_found, site);
    file = Descriptor(::openat(dir.get(), other->c_str(), open_flags()));
    // The assignment closed nothing, as `file` held -1, so errno is still that of `openat`. The
    // entry may have vanished since the listing, hence ENOENT again.
    if (file.get() < 0) {
      fail(errno == ENOENT ? core::code::file_not_found : detail::failure_code(errno), site);
    }
  }

  struct stat st;
  // The open descriptor is examined, not the path, so the file checked is the one that will be
  // read. Directories also open read-only and are refused here.
  if (::fstat(file.get(), &st) != 0) fail(detail::failure_code(errno), site);
  if (!S_ISREG(st.st_mode)) fail(access_denied, site);
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    fail(detail::failure_code(errno), site);
  }
  return file;
}

void check_file_number(int file_number, core::CallSite site) {
  if (file_number < std::numeric_limits<std::int16_t>::min() ||
      file_number > std::numeric_limits<std::int16_t>::max()) {
    fail(core::code::argument, site);
  }
}

}  // namespace

void open_input(std::string_view name, int file_number, CallSite site) {
  // The cut comes before the checks, so a '*' after byte 255 goes unnoticed.
  name = name.substr(0, std::min(name.size(), kMaxNameLength));
  if (name.empty() || name.find_first_of("*?") != std::string_view::npos) {
    fail(core::code::bad_file_name, site);
  }
  // A NUL cannot be passed to the platform: no file has such a name.
  if (name.find('\0') != std::string_view::npos) fail(core::code::bad_file_name, site);
  check_file_number(file_number, site);
  if (find(file_number) != nullptr) fail(core::code::already_open, site);

  auto& files = open_files();
  if (files.size() >= kMaxOpenFiles) fail(core::code::no_room, site);
  FileTable::Record record(nullptr, delete_record);
  try {
    // Room for the full table is made up front, so the `push_back` at the end neither allocates
    // nor throws.
    files.reserve(kMaxOpenFiles);
    record.reset(new InputFile(file_number));
  } catch (const std::bad_alloc&) {
    fail(core::code::out_of_memory, site);
  }
  // A failure from here on discards `record`, and with it the handle.
  record->attach(open_existing(std::string(name), site));
  // Reads the first block, so a read error already shows at opening and the number stays free.
  record->start(site);
  files.push_back(std::move(record));
}

core::Wide input_number(int file_number, CallSite site) {
  InputFile* f = find(file_number);
  if (f == nullptr) fail(core::code::not_open, site);
  return f->next_number(site);
}

void close_file(int file_number, CallSite site) {
  auto& files = open_files();
  const auto it = std::find_if(files.begin(), files.end(),
                               [&](const auto& f) { return f->file_number() == file_number; });
  if (it == files.end()) return;
  // The record leaves the table before the close, so the number can be used again even if the
  // close fails.
  FileTable::Record record = std::move(*it);
  files.erase(it);
  if (const std::optional<FailureCode> code = record->close()) fail(*code, site);
}

void close_all_files() {
  auto& files = open_files();
  // Closing explicitly drops the returned codes; the destructors run by `clear` then find no
  // descriptor left.
  for (auto& f : files)
    f->close();
  files.clear();
}

}  // namespace files
