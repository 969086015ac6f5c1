#include "io/video_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "io/atomic_file.h"

#include "services/screen/screen.h"

namespace video {
namespace {

std::string errno_text(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// `args` as the null-terminated argument vector posix_spawn takes; it points
// into `args`.
std::vector<char*> argv_of(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Starts `args` (args[0] found on PATH by posix_spawnp); with `stdin_fd` >= 0
// that descriptor becomes the child's standard input.
std::string spawn(const std::vector<std::string>& args, int stdin_fd, pid_t& pid) {
  const std::vector<char*> argv = argv_of(args);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid = -1;
    return "cannot start " + args[0] + ": " + std::strerror(rc);
  }
  return "";
}

// Waits for `pid`; "" when it exited with status 0.
std::string wait_child(pid_t pid, const std::string& what) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno_text(("waiting for " + what).c_str());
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

std::string run(const std::vector<std::string>& args, const std::string& what) {
  pid_t pid = -1;
  if (std::string err = spawn(args, -1, pid); !err.empty()) return err;
  output::set_cleanup_child(pid);
  std::string err = wait_child(pid, what);
  output::set_cleanup_child(-1);
  return err;
}

// What `args` writes on standard output ("" when it cannot be started).
std::string capture(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "";
  const std::vector<char*> argv = argv_of(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n > 0) {
        out.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    wait_child(pid, "ffmpeg");
  }
  ::close(fds[0]);
  return out;
}

// The encoders of the ffmpeg at `ffmpeg`, asked once.
const std::set<std::string>& encoders(const std::string& ffmpeg) {
  static std::mutex mutex;
  static std::string asked;
  static std::set<std::string> names;
  std::lock_guard lock(mutex);
  if (asked != ffmpeg) {
    asked = ffmpeg;
    names.clear();
    const std::string list = capture({ffmpeg, "-hide_banner", "-loglevel", "error", "-encoders"});
    // Lines such as " V....D libx264   libx264 H.264 / AVC ...".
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
      return {"-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart"};
  }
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
  } else {
    return path +
           ": name a video .mp4 (H.264, AAC), .mkv (H.264, FLAC), .webm (VP9, Opus) or "
           ".apng (animated PNG, lossless, silent)";
  }
  return "";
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

std::string find_ffmpeg() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";  // an empty PATH entry is the current directory
    std::string candidate = dir + "/ffmpeg";
    if (is_executable_file(candidate)) return candidate;
    start = end + 1;
  }
  return "";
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
    ::kill(child_, SIGTERM);
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    output::set_cleanup_child(-1);
  }
  output::remove_temp(temp_path_);
  temp_path_.clear();
}

std::string VideoWriter::open(const std::string& path, int width, int height, int fps_num,
                              int fps_den) {
  Format format;
  if (std::string err = format_for(path, false, format); !err.empty()) return err;
  return open(path, format, Frames{width, height, fps_num, fps_den, 0, 0});
}

std::string VideoWriter::open(const std::string& path, const Format& format, const Frames& frames) {
  if (is_open()) return "a video is already being written";
  if (path.empty()) return "no video file name given";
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
  const Codecs codecs = codecs_of(format);
  const std::set<std::string>& known = encoders(ffmpeg_);
  for (const char* name : {codecs.video, codecs.audio}) {
    if (name != nullptr && known.count(name) == 0)
      return path + ": this ffmpeg (" + ffmpeg_ + ") has no " + name + " encoder";
  }

  std::string err;
  std::string temp = output::make_temp_beside(path, err);
  if (temp.empty()) return err;
  path_ = path;
  temp_path_ = temp;
  format_ = format;
  frame_bytes_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  frames_ = 0;

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    err = errno_text("cannot make a pipe to ffmpeg");
    abandon();
    return err;
  }
  std::vector<std::string> args = {
      ffmpeg_,
      "-hide_banner",
      "-loglevel",
      "error",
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
      "pipe:0",
      "-an"};
  if (out_w != width || out_h != height) {
    args.insert(args.end(), {"-vf", "scale=" + std::to_string(out_w) + ":" + std::to_string(out_h) +
                                        ":flags=neighbor"});
  }
  args.insert(args.end(), {"-c:v", codecs.video});
  for (const std::string& o : video_options(format))
    args.push_back(o);
  // The video alone goes to Matroska first; the sound is added in finish().
  args.insert(args.end(),
              {"-r", std::to_string(kOutputFps), "-fps_mode", "cfr", "-f",
               format.container == Container::apng ? "apng" : "matroska", file_arg(temp_path_)});
  err = spawn(args, fds[0], child_);
  ::close(fds[0]);
  if (!err.empty()) {
    ::close(fds[1]);
    abandon();
    return err;
  }
  output::set_cleanup_child(child_);
  pipe_fd_ = fds[1];
  return "";
}

std::string VideoWriter::write_frame(const std::uint8_t* rgb24) {
  if (!is_open()) return "no video is open";
  if (std::string err = write_all(pipe_fd_, rgb24, frame_bytes_); !err.empty()) {
    abandon();
    return err;
  }
  ++frames_;
  return "";
}

std::string VideoWriter::finish(const std::string& wav_path) {
  if (!is_open()) return "no video is open";
  ::close(pipe_fd_);
  pipe_fd_ = -1;
  std::string err = wait_child(child_, "ffmpeg (video encoding)");
  child_ = -1;
  output::set_cleanup_child(-1);
  if (err.empty() && frames_ == 0) err = "no frames were written";
  const Codecs codecs = codecs_of(format_);
  std::string muxed;
  if (err.empty() && (wav_path.empty() || codecs.audio == nullptr) &&
      format_.container == Container::apng) {
    muxed = temp_path_;
    temp_path_.clear();
  } else if (err.empty()) {
    muxed = output::make_temp_beside(path_, err);
    if (!muxed.empty()) {
      std::vector<std::string> args = {ffmpeg_, "-hide_banner",      "-loglevel",
                                       "error", "-nostdin",          "-y",
                                       "-i",    file_arg(temp_path_)};
      if (!wav_path.empty())
        args.insert(args.end(), {"-i", file_arg(wav_path), "-map", "0:v:0", "-map", "1:a:0"});
      args.insert(args.end(), {"-c:v", "copy"});
      if (!wav_path.empty())
        for (const std::string& o : audio_options(format_))
          args.push_back(o);
      else if (format_.container == Container::mp4)
        args.insert(args.end(), {"-movflags", "+faststart"});
      args.insert(args.end(), {"-f", codecs.muxer, file_arg(muxed)});
      err = run(args, "ffmpeg (adding the sound)");
    }
  }
  output::remove_temp(temp_path_);
  temp_path_.clear();
  if (!muxed.empty()) {
    if (err.empty() && std::rename(muxed.c_str(), path_.c_str()) != 0)
      err = errno_text(("cannot write " + path_).c_str());
    if (err.empty())
      output::forget_temp(muxed);
    else
      output::remove_temp(muxed);
  }
  return err;
}

}  // namespace video
