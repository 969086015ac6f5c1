// Writing an MP4 video by piping raw RGB frames to the `ffmpeg` program.
// Errors are returned as text ("" is success); nothing here throws.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

namespace video {

// The frame rate of the encoded video, whatever rate the frames come at.
inline constexpr int kOutputFps = platform::kRefreshHz;  // the display's

// Where `ffmpeg` would be started from: its path found on PATH, or "".
std::string find_ffmpeg();

class VideoWriter {
 public:
  VideoWriter() = default;
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;
  // An unfinished video is abandoned: the encoder is stopped and its
  // temporary file removed.
  ~VideoWriter();

  // Starts encoding frames of width x height (both even) that come at
  // fps_num / fps_den frames a second, into a temporary file beside `path`.
  std::string open(const std::string& path, int width, int height, int fps_num, int fps_den);
  // Sends one frame of width * height * 3 bytes (R, G, B; rows top first).
  std::string write_frame(const std::uint8_t* rgb24);
  // Ends the video stream, then writes `path` from it and the WAV file
  // `wav_path` (AAC audio; an empty `wav_path` gives a video without sound)
  // and removes the temporary file.
  std::string finish(const std::string& wav_path);

  bool is_open() const { return child_ > 0; }
  std::int64_t frames_written() const { return frames_; }

 private:
  void abandon();

  std::string path_;
  std::string temp_path_;
  std::string ffmpeg_;
  std::size_t frame_bytes_ = 0;
  int pipe_fd_ = -1;
  pid_t child_ = -1;
  std::int64_t frames_ = 0;
};

inline constexpr int kScaledWidth = 1280;
inline constexpr int kScaledHeight = 960;

// A 320 x 200 RGB frame enlarged to 1280 x 960 without smoothing: each pixel
// becomes 4 columns wide, and each output row repeats the nearest source row
// (4.8 rows per source row, so rows alternate between 5 and 4 and 5...).
std::vector<std::uint8_t> scale_to_1280x960(const std::uint8_t* rgb320x200);

}  // namespace video
