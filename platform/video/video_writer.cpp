/*
 * Turns raw RGB frames into an MP4 by feeding them through a pipe to a child ffmpeg, which encodes
 * them into a temporary file beside the target. A video goes through open, one write_frame per
 * picture, then finish, which ends the encoder and either renames the temporary file or has a
 * second ffmpeg run add the sound. Errors travel as strings, an empty one meaning success. The
 * pipe end, the child's pid and the temporary name are the shared state, and abandon releases
 * whichever of them are still held.
 */
#include "platform/video/video_writer.h"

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

#include "services/screen/screen.h"

extern char** environ;

namespace video {
namespace {

std::string errno_text(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a program counts; the regular-file test keeps out
  // directories, whose execute bit only means they may be searched.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Starts `args` (args[0] found on PATH by posix_spawnp); with `stdin_fd` >= 0
// that descriptor becomes the child's standard input.
std::string spawn(const std::vector<std::string>& args, int stdin_fd, pid_t& pid) {
  // The pointers borrow from `args`, which must stay unchanged until the spawn call returns; the
  // list has to end with a null pointer.
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 does not carry close-on-exec, so standard input survives the exec even
  // when `stdin_fd` itself closes there.
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number, so the text comes from rc and not from errno.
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
  return wait_child(pid, what);
}

// Writes all of `data` to the pipe.  A reader that has gone away gives EPIPE
// instead of the process-wide SIGPIPE: the signal is blocked for this thread
// while writing and a pending one is taken off again.
std::string write_all(int fd, const std::uint8_t* data, std::size_t size) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  // A SIGPIPE already pending before the write is not ours to swallow, so it is remembered and
  // left in place.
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
  // The zero timeout makes this a poll: it takes the SIGPIPE our write raised, or returns at once
  // when the failure was another one and none is pending. It must happen before the old mask
  // returns, or the signal would be delivered then.
  if (!err.empty() && !was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  return err;
}

}  // namespace

std::string find_ffmpeg() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  std::size_t start = 0;
  // With <= an empty last entry is visited too: for "/bin:" (size 5) the second pass starts at 5
  // and looks in ".". An unset PATH likewise gives one pass, over the current directory.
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

// Each part tests and resets its own marker, so this works in any state and may be repeated. The
// child is reaped before the file is removed, so it cannot still be writing it.
void VideoWriter::abandon() {
  if (pipe_fd_ >= 0) {
    ::close(pipe_fd_);
    pipe_fd_ = -1;
  }
  // The test matters: kill with -1 or 0 would signal many processes instead of one child.
  if (child_ > 0) {
    ::kill(child_, SIGTERM);
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
  }
  if (!temp_path_.empty()) {
    std::remove(temp_path_.c_str());
    temp_path_.clear();
  }
}

std::string VideoWriter::open(const std::string& path, int width, int height, int fps_num,
                              int fps_den) {
  if (is_open()) return "a video is already being written";
  if (path.empty()) return "no video file name given";
  // yuv420p stores colour at half the width and height, hence the even sizes.
  if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0)
    return "the frame size " + std::to_string(width) + "x" + std::to_string(height) +
           " is not a positive even size";
  if (fps_num <= 0 || fps_den <= 0) return "the frame rate must be positive";
  ffmpeg_ = find_ffmpeg();
  if (ffmpeg_.empty())
    return "ffmpeg was not found on PATH; install the Debian package ffmpeg "
           "(apt-get install ffmpeg) to write videos";

  path_ = path;
  temp_path_ = path + ".video-only.mp4";
  // Widened before multiplying, so large sizes do not overflow int; 1280x960 gives 3686400 bytes.
  frame_bytes_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  frames_ = 0;

  int fds[2];
  // Close-on-exec keeps the write end out of the child. If ffmpeg held a copy, it would never see
  // the end of its input.
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno_text("cannot make a pipe to ffmpeg");
  // Raw video has no header, so pixel format, size and rate must stand before -i to describe the
  // input; the options after it apply to the output, where -r repeats or drops frames to reach
  // kOutputFps.
  std::vector<std::string> args = {ffmpeg_,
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
                                   std::to_string(fps_num) + "/" + std::to_string(fps_den),
                                   "-i",
                                   "pipe:0",
                                   "-an",
                                   "-c:v",
                                   "libx264",
                                   "-preset",
                                   "veryfast",
                                   "-pix_fmt",
                                   "yuv420p",
                                   "-r",
                                   std::to_string(kOutputFps),
                                   "-f",
                                   "mp4",
                                   file_arg(temp_path_)};
  // Our copy of the read end is closed either way, so that a dead ffmpeg shows up as EPIPE on the
  // next write.
  std::string err = spawn(args, fds[0], child_);
  ::close(fds[0]);
  if (!err.empty()) {
    ::close(fds[1]);
    temp_path_.clear();
    return err;
  }
  pipe_fd_ = fds[1];
  return "";
}

std::string VideoWriter::write_frame(const std::uint8_t* rgb24) {
  if (!is_open()) return "no video is open";
  // A failed write may leave part of a frame in the pipe, which would shift all that follow, so
  // the whole video is given up.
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
  // Waiting comes after closing the pipe: ffmpeg completes the file only at the end of its input,
  // and the wait would otherwise hang.
  std::string err = wait_child(child_, "ffmpeg (video encoding)");
  // Reaped, so the pid may be reused and abandon must not signal it.
  child_ = -1;
  if (err.empty() && frames_ == 0) err = "no frames were written";
  if (err.empty()) {
    if (wav_path.empty()) {
      if (std::rename(temp_path_.c_str(), path_.c_str()) != 0)
        err = errno_text(("cannot rename " + temp_path_ + " to " + path_).c_str());
    } else {
      // The finished picture stream is copied, not encoded again; only the sound is. This child
      // inherits our standard input, which -nostdin stops it from reading.
      err = run({ffmpeg_,        "-hide_banner",
                 "-loglevel",    "error",
                 "-nostdin",     "-y",
                 "-i",           file_arg(temp_path_),
                 "-i",           file_arg(wav_path),
                 "-map",         "0:v:0",
                 "-map",         "1:a:0",
                 "-c:v",         "copy",
                 "-c:a",         "aac",
                 "-b:a",         "128k",
                 "-movflags",    "+faststart",
                 file_arg(path_)},
                "ffmpeg (adding the sound)");
    }
  }
  // After a rename there is nothing left under this name and the call just fails; in the other
  // cases it deletes the intermediate file.
  std::remove(temp_path_.c_str());
  temp_path_.clear();
  return err;
}

// Nearest-neighbour scaling without blending: pixels become 4 wide and 4 or 5 high, 4.8 on
// average. The input must hold a full frame of packed RGB rows.
std::vector<std::uint8_t> scale_to_1280x960(const std::uint8_t* rgb320x200) {
  constexpr int kSrcWidth = screen::kWidth, kSrcHeight = screen::kHeight;
  constexpr std::size_t kSrcRow = kSrcWidth * 3, kDstRow = kScaledWidth * 3;
  std::vector<std::uint8_t> out(kDstRow * kScaledHeight);
  for (int y = 0; y < kScaledHeight; ++y) {
    // The source row under the centre of output row y: (y + 0.5) * 200 / 960.
    int sy = (2 * y + 1) * kSrcHeight / (2 * kScaledHeight);
    // Output rows 0 to 4 take source row 0 (9 * 200 / 1920 = 0), rows 5 to 9 row 1, rows 10 to 13
    // row 2; row 959 takes 199, so the last source row is never passed.
    const std::uint8_t* src = rgb320x200 + static_cast<std::size_t>(sy) * kSrcRow;
    std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * kDstRow;
    // The fixed factor 4 relies on kScaledWidth being four times kSrcWidth.
    for (int x = 0; x < kSrcWidth; ++x)
      for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c)
          dst[(x * 4 + k) * 3 + c] = src[x * 3 + c];
  }
  return out;
}

}  // namespace video
