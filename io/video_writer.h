// Writing a video by piping raw RGB frames to the `ffmpeg` program, in one
// run that also encodes the sound.  The file appears only whole: ffmpeg
// writes a temporary file beside it, stops at the first error (-xerror), and
// the result is read back (an MP4 from its boxes, the other formats with
// ffprobe: its streams, the number of pictures and the length) before it is
// renamed into place.  Errors are returned as
// text ("" is success); nothing here throws.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/time.h"

namespace video {

// The frame rate of the encoded video, whatever rate the frames come at.
inline constexpr int kOutputFps = core::kRefreshHz;  // the display's

// Where the program `name` would be started from: its path found on PATH,
// or "".
std::string find_program(const std::string& name);
std::string find_ffmpeg();

enum class Container {
  mp4,   // .mp4, .m4v: H.264 and AAC
  mkv,   // .mkv: H.264 and FLAC
  webm,  // .webm: VP9 and Opus
  apng,  // .png, .apng: animated PNG, lossless, without sound
  gif,   // .gif: written by the recorder itself (io/gif_writer.h), not by ffmpeg
};

struct Format {
  Container container = Container::mp4;
  // H.264 as RGB at quantiser 0 (VP9 lossless in WebM): every pixel exact.
  // Without it H.264 and VP9 use yuv420p, which every player shows.
  bool lossless = false;
};

// The format a video named `path` is written in, chosen by its extension
// (without regard to case).  "" on success, else why the name does not do.
std::string format_for(const std::string& path, bool lossless, Format& format);
// Whether the container holds sound.
bool has_sound(Container container);

struct Frames {
  int width = 0, height = 0;      // of the frames sent (both even)
  int fps_num = 70, fps_den = 1;  // the rate they come at
  // The size the encoder scales them to, nearest-neighbour (0: as sent).
  int out_width = 0, out_height = 0;
};

class VideoWriter {
 public:
  VideoWriter() = default;
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;
  // An unfinished video is abandoned: the encoder is stopped and its
  // temporary file removed.
  ~VideoWriter();

  // Checks that ffmpeg can write `format` (the check runs while the encoder
  // starts), then starts encoding `frames` and the WAV file `wav_path`
  // ("" or a silent container: no sound) into a temporary file beside
  // `path`.  The WAV file must be complete: ffmpeg reads it as it goes.
  std::string open(const std::string& path, const Format& format, const Frames& frames,
                   const std::string& wav_path);
  // The same, in the format the name of `path` asks for, frames not scaled.
  std::string open(const std::string& path, int width, int height, int fps_num, int fps_den,
                   const std::string& wav_path = "");
  // Sends one frame of width * height * 3 bytes (R, G, B; rows top first).
  std::string write_frame(const std::uint8_t* rgb24);
  // Ends the video, checks what ffmpeg wrote and renames it to `path`; on
  // any failure `path` stays as it was and the temporary file is removed.
  std::string finish();
  // Stops the encoder and removes what it wrote.
  void abandon();

  bool is_open() const { return child_ > 0; }
  std::int64_t frames_written() const { return frames_; }

 private:
  std::string check_result(const std::string& temp) const;

  std::string path_;
  std::string temp_path_;
  std::string ffmpeg_, ffprobe_;
  Format format_;
  Frames frames_in_;
  bool sound_ = false;
  std::size_t frame_bytes_ = 0;
  int pipe_fd_ = -1;
  int messages_fd_ = -1;  // ffmpeg's standard error (a file in memory)
  pid_t child_ = -1;
  std::int64_t frames_ = 0;
};

}  // namespace video
