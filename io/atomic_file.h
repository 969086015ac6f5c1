// Output files written whole or not at all: the data goes to a temporary file
// in the same directory, which is renamed over the name only when all of it
// was written.  A failure, or SIGINT / SIGTERM / SIGHUP / SIGQUIT with the
// cleanup installed, leaves any earlier file of that name as it was and no
// temporary behind.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace output {

// A temporary file beside `path`, made with mkstemp.  Destroyed without
// commit() it is removed.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Creates the temporary file; "" on success, else what went wrong.
  std::string open(const std::string& path);
  // The open file as a stdio stream (owned by this object).
  std::FILE* stream() const { return stream_; }
  // Flushes and closes the file and renames it to the path; "" on success.
  // On failure the temporary file is removed.
  std::string commit();
  // Removes the temporary file.
  void discard();

 private:
  std::string path_, temp_;
  std::FILE* stream_ = nullptr;
  int slot_ = -1;
};

// Writes `data` to `path` through an AtomicFile.
std::string write_file(const std::string& path, std::string_view data);

// A unique temporary name beside `path` ("DIR/.NAME.XXXXXX", made with
// mkstemp and left empty) for a file another program writes; it is removed
// by remove_temp() and by the signal cleanup.  "" and `error` set on failure.
std::string make_temp_beside(const std::string& path, std::string& error);
void remove_temp(const std::string& temp);
// Stops tracking `temp` once it has been renamed into place.
void forget_temp(const std::string& temp);

// On SIGINT, SIGTERM, SIGHUP and SIGQUIT (those not ignored already): kill
// the registered child process, remove every temporary file still
// registered, then end by the signal as usual.  SIGXFSZ is ignored, so that
// a file over the size limit fails its write (EFBIG) like a full disk.
void install_signal_cleanup();
// The child process stopped by the signal cleanup (-1: none).
void set_cleanup_child(pid_t pid);

}  // namespace output
