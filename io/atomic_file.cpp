#include "io/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace output {
namespace {

// Temporary files that exist right now, for the signal handler.
constexpr int kSlots = 64;
std::array<std::atomic<char*>, kSlots> g_temps{};
std::atomic<pid_t> g_child{-1};

int register_temp(const std::string& path) {
  char* copy = ::strdup(path.c_str());
  if (copy == nullptr) return -1;
  for (int i = 0; i < kSlots; ++i) {
    char* expected = nullptr;
    if (g_temps[i].compare_exchange_strong(expected, copy)) return i;
  }
  std::free(copy);
  return -1;
}

void unregister_temp(int slot) {
  if (slot < 0) return;
  std::free(g_temps[slot].exchange(nullptr));
}

int find_slot(const std::string& path) {
  for (int i = 0; i < kSlots; ++i) {
    const char* p = g_temps[i].load();
    if (p != nullptr && path == p) return i;
  }
  return -1;
}

extern "C" void on_fatal_signal(int sig) {
  // The encoder first, and gone, so that it cannot write on into (or make
  // again) a removed file.
  if (const pid_t child = g_child.load(); child > 0) {
    ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (auto& slot : g_temps) {
    if (const char* p = slot.load()) ::unlink(p);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The mode a new file gets from open(..., 0666) under the current umask.
mode_t new_file_mode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

std::string errno_text(const std::string& what, int e) {
  return what + ": " + std::strerror(e);
}

// The signals whose cleanup removes the temporary files.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Holds the cleanup's signals back while it lives, so that a file is never
// made without the cleanup knowing it.
class HoldSignals {
 public:
  HoldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kSignals)
      sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;
  ~HoldSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_{};
};

// mkstemp beside `path`, registered for the signal cleanup in the same
// breath (`slot`: -1 when there was no room); the descriptor, or -1 with
// `error` set.
int make_temp(const std::string& path, std::string& temp, int& slot, std::string& error) {
  slot = -1;
  if (path.empty()) {
    error = "no file name given";
    return -1;
  }
  if (path.back() == '/') {
    error = path + ": names a directory";
    return -1;
  }
  // Renaming over a device, a FIFO or a socket would put a plain file in its
  // place (as root, /dev/null itself): only a regular file is replaced.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = path + ": is not a regular file; only a regular file is written over";
    return -1;
  }
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = dir + "." + base + ".XXXXXX";
  const HoldSignals held;
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    error = errno_text("cannot create a file beside " + path, errno);
    return -1;
  }
  slot = register_temp(pattern);
  ::fchmod(fd, new_file_mode());
  temp = pattern;
  return fd;
}

}  // namespace

AtomicFile::~AtomicFile() {
  discard();
}

std::string AtomicFile::open(const std::string& path) {
  discard();
  std::string error;
  const int fd = make_temp(path, temp_, slot_, error);
  if (fd < 0) return error;
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    const int e = errno;
    ::close(fd);
    discard();
    return errno_text("cannot write " + path, e);
  }
  path_ = path;
  return "";
}

std::string AtomicFile::commit() {
  if (stream_ == nullptr) return "no file is open";
  std::FILE* f = stream_;
  stream_ = nullptr;
  const bool write_error = std::ferror(f) != 0;
  int e = 0;
  if (std::fflush(f) != 0) e = errno;
  if (std::fclose(f) != 0 && e == 0) e = errno;
  if (write_error && e == 0) e = EIO;
  std::string error;
  if (e != 0) {
    error = errno_text("cannot write " + path_, e);
  } else if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    error = errno_text("cannot write " + path_, errno);
  } else {
    unregister_temp(slot_);
    slot_ = -1;
    temp_.clear();
    return "";
  }
  discard();
  return error;
}

void AtomicFile::discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temp_.empty()) ::unlink(temp_.c_str());
  unregister_temp(slot_);
  slot_ = -1;
  temp_.clear();
}

std::string write_file(const std::string& path, std::string_view data) {
  AtomicFile file;
  if (std::string error = file.open(path); !error.empty()) return error;
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file.stream()) != data.size()) {
    const int e = errno;
    file.discard();
    return errno_text("cannot write " + path, e);
  }
  return file.commit();
}

std::string make_temp_beside(const std::string& path, std::string& error) {
  std::string temp;
  int slot = -1;
  const int fd = make_temp(path, temp, slot, error);
  if (fd < 0) return "";
  ::close(fd);
  if (slot < 0) {
    ::unlink(temp.c_str());
    error = "too many temporary files";
    return "";
  }
  return temp;
}

void remove_temp(const std::string& temp) {
  if (temp.empty()) return;
  const int slot = find_slot(temp);
  if (slot < 0) return;  // only a file made by make_temp_beside is removed
  ::unlink(temp.c_str());
  unregister_temp(slot);
}

void forget_temp(const std::string& temp) {
  unregister_temp(find_slot(temp));
}

void install_signal_cleanup() {
  // A file size limit (ulimit -f) makes a write fail with EFBIG instead of
  // killing the process, so that the failure is reported and cleaned up as
  // a full disk is.
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  for (const int sig : kSignals)
    sigaddset(&sa.sa_mask, sig);
  for (const int sig : kSignals) {
    // A signal ignored on the way in (nohup, a background job of a script)
    // stays ignored.
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

void set_cleanup_child(pid_t pid) {
  g_child.store(pid);
}

}  // namespace output
