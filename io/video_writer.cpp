#include "io/video_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "io/atomic_file.h"

namespace video {
namespace {

std::string errno_text(const std::string& what, int e = errno) {
  return what + ": " + std::strerror(e);
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// `args` as the null-terminated argument vector exec takes; it points into
// `args`.
std::vector<char*> argv_of(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Makes `from` the child's descriptor `to` (open across exec).
void give(int from, int to) {
  if (from == to)
    ::fcntl(to, F_SETFD, 0);
  else
    ::dup2(from, to);
}

// Starts the program args[0] (a path) with `stdin_fd` / `stdout_fd` /
// `stderr_fd` (when >= 0) as its standard input, output and error.  The child is killed when this
// thread ends, however it ends (PR_SET_PDEATHSIG), so that no encoder
// outlives a recorder killed by SIGKILL.
std::string spawn(const std::vector<std::string>& args, int stdin_fd, int stdout_fd, int stderr_fd,
                  pid_t& pid, bool cleanup_child = false) {
  const std::vector<char*> argv = argv_of(args);
  int report[2];  // carries exec's errno; closed by a successful exec
  if (::pipe2(report, O_CLOEXEC) != 0) return errno_text("cannot start " + args[0]);
  const pid_t parent = ::getpid();
  // The signals that clean up wait until the signal cleanup knows the
  // encoder, which it then stops before it removes the files.
  sigset_t cleanup_signals, old_mask;
  sigemptyset(&cleanup_signals);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    sigaddset(&cleanup_signals, sig);
  pthread_sigmask(SIG_BLOCK, &cleanup_signals, &old_mask);
  pid = ::fork();
  if (pid > 0 && cleanup_child) output::set_cleanup_child(pid);
  if (pid != 0) pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (pid < 0) {
    const int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    pid = -1;
    return errno_text("cannot start " + args[0], e);
  }
  if (pid == 0) {
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent is gone already
    if (stdin_fd >= 0) give(stdin_fd, STDIN_FILENO);
    if (stdout_fd >= 0) give(stdout_fd, STDOUT_FILENO);
    if (stderr_fd >= 0) give(stderr_fd, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    const int e = errno;
    ssize_t ignored = ::write(report[1], &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int e = 0;
  ssize_t n = 0;
  do {
    n = ::read(report[0], &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == sizeof e) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (cleanup_child) output::set_cleanup_child(-1);
    pid = -1;
    return errno_text("cannot start " + args[0], e);
  }
  return "";
}

// Waits for `pid`; "" when it exited with status 0.
std::string wait_child(pid_t pid, const std::string& what) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno_text("waiting for " + what);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (WIFEXITED(status))
    return what + " failed with exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return what + " was killed by signal " + std::to_string(WTERMSIG(status));
  return what + " failed";
}

// A file name as an ffmpeg argument: with the "file:" protocol named, a name
// such as "-x.mp4", "-" or "pipe:1" cannot be read as an option, standard
// input or output, or another protocol.
std::string file_arg(const std::string& path) {
  return "file:" + path;
}

// A file in memory for a child's messages (its standard error), which are
// passed on with the names in them escaped, not sent to the terminal as
// they are; -1 when none can be made (the child then writes to ours).
int make_message_file() {
  return ::memfd_create("ffmpeg-messages", MFD_CLOEXEC);
}

// The last lines the child wrote into `fd` (at most 3, joined by "; "), and
// the file emptied for the next one.
std::string messages_in(int fd) {
  if (fd < 0) return "";
  std::string text;
  char buf[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
    if (text.size() > 65536) text.erase(0, text.size() - 4096);
  }
  if (::ftruncate(fd, 0) != 0) {
    // the next messages follow these
  }
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find_first_not_of(" \r\t") != std::string::npos) lines.push_back(line);
  std::string joined;
  for (std::size_t k = lines.size() > 3 ? lines.size() - 3 : 0; k < lines.size(); ++k)
    joined += (joined.empty() ? "" : "; ") + lines[k];
  return joined;
}

// `error` with what the child said, when it said something.
std::string with_messages(const std::string& error, int fd) {
  const std::string said = messages_in(fd);
  return said.empty() ? error : error + " (" + said + ")";
}

// A child whose standard output is read through a pipe.
struct Capture {
  pid_t pid = -1;
  int fd = -1;
  int messages = -1;
};

Capture start_capture(const std::vector<std::string>& args) {
  Capture c;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return c;
  c.messages = make_message_file();
  if (spawn(args, -1, fds[1], c.messages, c.pid).empty())
    c.fd = fds[0];
  else
    ::close(fds[0]);
  ::close(fds[1]);
  return c;
}

// What the child wrote; `error` says how it ended ("" for status 0).
std::string finish_capture(Capture& c, const std::string& what, std::string& error) {
  std::string out;
  if (c.pid < 0) {
    error = "cannot start " + what;
    if (c.messages >= 0) ::close(c.messages);
    c = {};
    return out;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(c.fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(c.fd);
  error = wait_child(c.pid, what);
  if (!error.empty()) error = with_messages(error, c.messages);
  if (c.messages >= 0) ::close(c.messages);
  c = {};
  return out;
}

// The encoder names in the output of `ffmpeg -encoders`: lines such as
// " V....D libx264   libx264 H.264 / AVC ...".
std::set<std::string> encoder_names(const std::string& list) {
  std::set<std::string> names;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    const std::string line = list.substr(at, end - at);
    at = end + 1;
    if (line.size() < 9 || line[0] != ' ' || line[7] != ' ') continue;
    const std::size_t name_end = line.find(' ', 8);
    names.insert(line.substr(8, name_end == std::string::npos ? name_end : name_end - 8));
  }
  return names;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct Codecs {
  const char* video;
  const char* audio;  // nullptr: no sound
  const char* muxer;
};

Codecs codecs_of(const Format& f) {
  switch (f.container) {
    case Container::mkv:
      return {f.lossless ? "libx264rgb" : "libx264", "flac", "matroska"};
    case Container::webm:
      return {"libvpx-vp9", "libopus", "webm"};
    case Container::apng:
      return {"apng", nullptr, "apng"};
    case Container::gif:
      return {"gif", nullptr, "gif"};
    case Container::mp4:
    default:
      return {f.lossless ? "libx264rgb" : "libx264", "aac", "mp4"};
  }
}

// The encoder's options after "-c:v NAME".
std::vector<std::string> video_options(const Format& f) {
  switch (f.container) {
    case Container::webm: {
      // No look-ahead and tiles in four threads: under 200 MB at 1280x960.
      std::vector<std::string> o = {"-deadline",     "realtime", "-cpu-used",      "8",
                                    "-threads",      "4",        "-row-mt",        "1",
                                    "-tile-columns", "2",        "-lag-in-frames", "0"};
      if (f.lossless)
        o.insert(o.end(), {"-lossless", "1", "-pix_fmt", "gbrp"});
      else
        o.insert(o.end(), {"-pix_fmt", "yuv420p", "-b:v", "0", "-crf", "32"});
      return o;
    }
    case Container::apng:
    case Container::gif:
      return {"-pix_fmt", "rgb24", "-plays", "0"};
    default:
      // Four threads and no B-frames: as fast as x264's default threads
      // with B-frames, in well under half the memory.
      if (f.lossless)
        return {"-preset", "veryfast", "-threads", "4",        "-bf",
                "0",       "-qp",      "0",        "-pix_fmt", "rgb24"};
      return {"-preset", "veryfast", "-threads", "4", "-bf", "0", "-pix_fmt", "yuv420p"};
  }
}

std::vector<std::string> audio_options(const Format& f) {
  switch (f.container) {
    case Container::mkv:
      return {"-c:a", "flac"};
    case Container::webm:
      return {"-c:a", "libopus", "-b:a", "96k", "-ar", "48000"};
    default:
      return {"-c:a", "aac", "-b:a", "128k"};
  }
}

// Writes all of `data` to the pipe.  A reader that has gone away gives EPIPE
// instead of the process-wide SIGPIPE: the signal is blocked for this thread
// while writing and a pending one is taken off again.
std::string write_all(int fd, const std::uint8_t* data, std::size_t size) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  bool was_pending = false;
  {
    sigset_t pending;
    sigpending(&pending);
    was_pending = sigismember(&pending, SIGPIPE);
  }
  std::string err;
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno == EPIPE ? "ffmpeg stopped reading frames"
                           : errno_text("writing a frame to ffmpeg");
      break;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  if (!err.empty() && !was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  return err;
}

// Flushes `path` to the disk, so that the name never points at a file whose
// data is still only in memory.
std::string sync_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_text("cannot read back the video");
  std::string err;
  if (::fsync(fd) != 0) err = errno_text("cannot write the video");
  ::close(fd);
  return err;
}

// What a video file holds, as far as the check before the rename asks.
struct Contents {
  int videos = 0, sounds = 0;
  long long pictures = -1;  // of the picture stream
  double duration = -1;     // seconds; -1: not stored
};

// The contents as ffprobe reads them, every packet counted.
std::string probe(const std::string& ffprobe, const std::string& path, Contents& c) {
  std::string err;
  const std::vector<std::string> args = {
      ffprobe,         "-v",
      "error",         "-count_packets",
      "-show_entries", "stream=codec_type,nb_read_packets:format=duration",
      "-of",           "default=noprint_wrappers=1",
      file_arg(path)};
  Capture capture = start_capture(args);
  const std::string report = finish_capture(capture, "ffprobe", err);
  if (!err.empty()) return err;
  std::string type;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_type") {
      type = value;
      c.videos += type == "video";
      c.sounds += type == "audio";
    } else if (key == "nb_read_packets" && type == "video") {
      c.pictures = std::atoll(value.c_str());
    } else if (key == "duration" && value != "N/A") {  // an animated PNG has none
      c.duration = std::atof(value.c_str());
    }
  }
  return "";
}

std::uint64_t big_endian(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int k = 0; k < bytes; ++k)
    v = v << 8 | p[k];
  return v;
}

// The boxes of an MP4 file between `begin` and `end` of `data`: each as its
// type and its contents' range; false when they do not fill it exactly.
struct Box {
  std::string type;
  std::size_t begin = 0, end = 0;
};
bool boxes_in(const std::vector<std::uint8_t>& data, std::size_t begin, std::size_t end,
              std::vector<Box>& out) {
  while (begin < end) {
    if (end - begin < 8) return false;
    std::uint64_t size = big_endian(&data[begin], 4);
    std::size_t header = 8;
    if (size == 1) {
      if (end - begin < 16) return false;
      size = big_endian(&data[begin + 8], 8);
      header = 16;
    } else if (size == 0) {
      size = end - begin;
    }
    if (size < header || size > end - begin) return false;
    out.push_back({std::string(reinterpret_cast<const char*>(&data[begin + 4]), 4), begin + header,
                   begin + static_cast<std::size_t>(size)});
    begin += static_cast<std::size_t>(size);
  }
  return true;
}

const Box* child(const std::vector<std::uint8_t>& data, const Box& parent, const char* type,
                 std::vector<Box>& storage) {
  storage.clear();
  if (!boxes_in(data, parent.begin, parent.end, storage)) return nullptr;
  for (const Box& b : storage)
    if (b.type == type) return &b;
  return nullptr;
}

// The contents of the MP4 file `path`, read from its boxes: the top-level
// boxes must fill the file exactly (a file cut short does not), and the
// index (moov) gives the length, the tracks and the number of pictures.
std::string read_mp4(const std::string& path, Contents& c) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_text("cannot open it");
  struct stat st {};
  ::fstat(fd, &st);
  const auto file_size = static_cast<std::uint64_t>(st.st_size);
  std::vector<std::uint8_t> moov;
  bool media = false;
  std::string err;
  for (std::uint64_t at = 0; at < file_size && err.empty();) {
    std::uint8_t head[16];
    const ssize_t n = ::pread(fd, head, sizeof head, static_cast<off_t>(at));
    if (n < 8) {
      err = "a box cut short";
      break;
    }
    std::uint64_t size = big_endian(head, 4);
    if (size == 1 && n == 16) size = big_endian(head + 8, 8);
    if (size == 0) size = file_size - at;
    if (size < 8 || size > file_size - at) {
      err = "the file ends inside a box";
      break;
    }
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    if (type == "mdat") media = size > 8;
    if (type == "moov") {
      if (size > (64u << 20)) {
        err = "an index too large";
        break;
      }
      moov.resize(static_cast<std::size_t>(size));
      if (::pread(fd, moov.data(), moov.size(), static_cast<off_t>(at)) !=
          static_cast<ssize_t>(moov.size()))
        err = "cannot read its index";
    }
    at += size;
  }
  ::close(fd);
  if (!err.empty()) return err;
  if (moov.empty()) return "no index (moov)";
  if (!media) return "no media data (mdat)";
  std::vector<Box> top, a, b, d, e;
  if (!boxes_in(moov, 8, moov.size(), top)) return "a broken index";
  for (const Box& box : top) {
    if (box.type == "mvhd" && box.end - box.begin >= 32) {
      const std::uint8_t* p = &moov[box.begin];
      const bool v1 = p[0] == 1;
      const std::uint64_t scale = big_endian(p + (v1 ? 20 : 12), 4);
      const std::uint64_t length = big_endian(p + (v1 ? 24 : 16), v1 ? 8 : 4);
      if (scale > 0) c.duration = static_cast<double>(length) / static_cast<double>(scale);
    } else if (box.type == "trak") {
      const Box* mdia = child(moov, box, "mdia", a);
      if (mdia == nullptr) return "a track without media";
      const Box mdia_box = *mdia;
      const Box* hdlr = child(moov, mdia_box, "hdlr", b);
      if (hdlr == nullptr || hdlr->end - hdlr->begin < 12) return "a track without a handler";
      const std::string handler(reinterpret_cast<const char*>(&moov[hdlr->begin + 8]), 4);
      if (handler == "soun") ++c.sounds;
      if (handler != "vide") continue;
      ++c.videos;
      const Box* minf = child(moov, mdia_box, "minf", b);
      const Box* stbl = minf != nullptr ? child(moov, Box(*minf), "stbl", d) : nullptr;
      const Box* stsz = stbl != nullptr ? child(moov, Box(*stbl), "stsz", e) : nullptr;
      if (stsz == nullptr || stsz->end - stsz->begin < 12) return "a picture track without sizes";
      c.pictures = static_cast<long long>(big_endian(&moov[stsz->begin + 8], 4));
    }
  }
  return "";
}

}  // namespace

std::string format_for(const std::string& path, bool lossless, Format& format) {
  const std::size_t slash = path.rfind('/');
  const std::string base = lower(slash == std::string::npos ? path : path.substr(slash + 1));
  const std::size_t dot = base.rfind('.');
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : base.substr(dot + 1);
  format.lossless = lossless;
  if (ext == "mp4" || ext == "m4v") {
    format.container = Container::mp4;
  } else if (ext == "mkv") {
    format.container = Container::mkv;
  } else if (ext == "webm") {
    format.container = Container::webm;
  } else if (ext == "png" || ext == "apng") {
    format.container = Container::apng;
    format.lossless = true;
  } else if (ext == "gif") {
    format.container = Container::gif;
    format.lossless = true;
  } else {
    return path +
           ": name a video .mp4 (H.264, AAC), .mkv (H.264, FLAC), .webm (VP9, Opus), "
           ".apng (animated PNG, lossless, silent) or .gif (16 colours, silent)";
  }
  return "";
}

bool has_sound(Container container) {
  return container != Container::apng && container != Container::gif;
}

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";  // an empty PATH entry is the current directory
    std::string candidate = dir + "/" + name;
    if (is_executable_file(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

std::string find_ffmpeg() {
  return find_program("ffmpeg");
}

VideoWriter::~VideoWriter() {
  abandon();
}

void VideoWriter::abandon() {
  if (pipe_fd_ >= 0) {
    ::close(pipe_fd_);
    pipe_fd_ = -1;
  }
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    output::set_cleanup_child(-1);
  }
  output::remove_temp(temp_path_);
  temp_path_.clear();
  if (messages_fd_ >= 0) {
    ::close(messages_fd_);
    messages_fd_ = -1;
  }
}

std::string VideoWriter::open(const std::string& path, int width, int height, int fps_num,
                              int fps_den, const std::string& wav_path) {
  Format format;
  if (std::string err = format_for(path, false, format); !err.empty()) return err;
  return open(path, format, Frames{width, height, fps_num, fps_den, 0, 0}, wav_path);
}

std::string VideoWriter::open(const std::string& path, const Format& format, const Frames& frames,
                              const std::string& wav_path) {
  if (is_open()) return "a video is already being written";
  if (path.empty()) return "no video file name given";
  if (format.container == Container::gif) return path + ": a GIF is not written by ffmpeg";
  const int width = frames.width, height = frames.height;
  const int out_w = frames.out_width > 0 ? frames.out_width : width;
  const int out_h = frames.out_height > 0 ? frames.out_height : height;
  if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0 || out_w % 2 != 0 ||
      out_h % 2 != 0)
    return "the frame size " + std::to_string(out_w) + "x" + std::to_string(out_h) +
           " is not a positive even size";
  if (frames.fps_num <= 0 || frames.fps_den <= 0) return "the frame rate must be positive";
  ffmpeg_ = find_ffmpeg();
  if (ffmpeg_.empty())
    return "ffmpeg was not found on PATH; install the Debian package ffmpeg "
           "(apt-get install ffmpeg) to write videos";
  // ffprobe comes with ffmpeg; the one beside it first.
  const std::string beside = ffmpeg_.substr(0, ffmpeg_.rfind('/') + 1) + "ffprobe";
  ffprobe_ = is_executable_file(beside) ? beside : find_program("ffprobe");
  if (ffprobe_.empty() && format.container != Container::mp4)  // an MP4 is read by us
    return "ffprobe (of the ffmpeg package) was not found beside " + ffmpeg_ +
           " or on PATH; it checks each video before it is kept";
  const Codecs codecs = codecs_of(format);
  sound_ = !wav_path.empty() && codecs.audio != nullptr;

  // The encoder list is asked for while the encoder itself starts: both
  // spend most of their time loading ffmpeg's libraries.
  Capture check = start_capture({ffmpeg_, "-hide_banner", "-loglevel", "error", "-encoders"});

  std::string err;
  std::string temp = output::make_temp_beside(path, err);
  if (temp.empty()) {
    std::string ignored;
    finish_capture(check, "ffmpeg", ignored);
    return err;
  }
  path_ = path;
  temp_path_ = temp;
  format_ = format;
  frames_in_ = frames;
  frame_bytes_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  frames_ = 0;

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) == 0) {
    // Room for a few frames, so that the two sides wake each other less
    // often (the size the system allows; the default otherwise).
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  } else {
    err = errno_text("cannot make a pipe to ffmpeg");
    std::string ignored;
    finish_capture(check, "ffmpeg", ignored);
    abandon();
    return err;
  }
  // -xerror: any error (a full disk while writing the trailer, a file that
  // cannot be opened) ends ffmpeg with a failure, not with status 0.
  std::vector<std::string> args = {
      ffmpeg_,
      "-hide_banner",
      "-loglevel",
      "error",
      "-nostdin",
      "-xerror",
      "-y",
      "-f",
      "rawvideo",
      "-pix_fmt",
      "rgb24",
      "-video_size",
      std::to_string(width) + "x" + std::to_string(height),
      "-framerate",
      std::to_string(frames.fps_num) + "/" + std::to_string(frames.fps_den),
      "-i",
      "pipe:0"};
  if (sound_) args.insert(args.end(), {"-i", file_arg(wav_path), "-map", "0:v:0", "-map", "1:a:0"});
  if (out_w != width || out_h != height) {
    args.insert(args.end(), {"-vf", "scale=" + std::to_string(out_w) + ":" + std::to_string(out_h) +
                                        ":flags=neighbor"});
  }
  args.insert(args.end(), {"-c:v", codecs.video});
  for (const std::string& o : video_options(format))
    args.push_back(o);
  if (sound_) {
    for (const std::string& o : audio_options(format))
      args.push_back(o);
  } else {
    args.push_back("-an");
  }
  if (format.container == Container::mp4) args.insert(args.end(), {"-movflags", "+faststart"});
  args.insert(args.end(), {"-r", std::to_string(kOutputFps), "-fps_mode", "cfr", "-f", codecs.muxer,
                           file_arg(temp_path_)});
  messages_fd_ = make_message_file();
  err = spawn(args, fds[0], -1, messages_fd_, child_, /*cleanup_child=*/true);
  ::close(fds[0]);
  if (err.empty()) {
    pipe_fd_ = fds[1];
  } else {
    ::close(fds[1]);
  }

  std::string check_error;
  const std::set<std::string> known = encoder_names(finish_capture(check, "ffmpeg", check_error));
  if (err.empty() && !check_error.empty())
    err = "asking " + ffmpeg_ + " for its encoders: " + check_error;
  for (const char* name : {codecs.video, sound_ ? codecs.audio : nullptr}) {
    if (err.empty() && name != nullptr && known.count(name) == 0)
      err = path + ": this ffmpeg (" + ffmpeg_ + ") has no " + name + " encoder";
  }
  if (!err.empty()) abandon();
  return err;
}

std::string VideoWriter::write_frame(const std::uint8_t* rgb24) {
  if (!is_open()) return "no video is open";
  if (std::string err = write_all(pipe_fd_, rgb24, frame_bytes_); !err.empty()) {
    // An encoder that stopped reading is ending by itself: a moment for it
    // to finish saying why.
    for (int k = 0; k < 200; ++k) {
      int status = 0;
      const pid_t done = ::waitpid(child_, &status, WNOHANG);
      if (done == child_ || (done < 0 && errno != EINTR)) {
        child_ = -1;
        output::set_cleanup_child(-1);
        break;
      }
      ::usleep(10000);
    }
    err = with_messages(err, messages_fd_);
    abandon();
    return err;
  }
  ++frames_;
  return "";
}

std::string VideoWriter::check_result(const std::string& temp) const {
  Contents c;
  if (format_.container == Container::mp4) {
    if (std::string err = read_mp4(temp, c); !err.empty())
      return "the video ffmpeg wrote cannot be read back (" + err + ")";
  } else if (std::string err = probe(ffprobe_, temp, c); !err.empty()) {
    return "the video ffmpeg wrote cannot be read back (" + err + ")";
  }
  // The pictures ffmpeg makes of frames_ frames at the rate they came at.
  const double seconds = static_cast<double>(frames_) * frames_in_.fps_den / frames_in_.fps_num;
  const long long want = std::llround(seconds * kOutputFps);
  if (c.videos != 1 || c.sounds != (sound_ ? 1 : 0))
    return "the video ffmpeg wrote has " + std::to_string(c.videos) + " picture and " +
           std::to_string(c.sounds) + " sound streams, not 1 and " + (sound_ ? "1" : "0");
  if (c.pictures < want - 1 || c.pictures > want + 1)
    return "the video ffmpeg wrote holds " + std::to_string(c.pictures) + " pictures, not " +
           std::to_string(want);
  if (c.duration != -1 && !(c.duration >= seconds - 2.0 / kOutputFps))
    return "the video ffmpeg wrote lasts " + std::to_string(c.duration) + " s, not " +
           std::to_string(seconds) + " s";
  return "";
}

std::string VideoWriter::finish() {
  if (!is_open()) return "no video is open";
  ::close(pipe_fd_);
  pipe_fd_ = -1;
  std::string err = wait_child(child_, "ffmpeg");
  if (!err.empty()) err = with_messages(err, messages_fd_);
  child_ = -1;
  output::set_cleanup_child(-1);
  if (err.empty() && frames_ == 0) err = "no frames were written";
  if (err.empty()) err = check_result(temp_path_);
  if (err.empty()) err = sync_file(temp_path_);
  if (err.empty() && std::rename(temp_path_.c_str(), path_.c_str()) != 0)
    err = errno_text("cannot write " + path_);
  if (err.empty())
    output::forget_temp(temp_path_);
  else
    output::remove_temp(temp_path_);
  temp_path_.clear();
  if (messages_fd_ >= 0) {
    ::close(messages_fd_);
    messages_fd_ = -1;
  }
  return err;
}

}  // namespace video
