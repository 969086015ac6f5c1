/*
 * Encodes short synthetic videos through video::VideoWriter and judges the results from outside:
 * ffprobe reports the stream properties, and a first frame decoded by ffmpeg shows whether pixels
 * survived exactly. A writer is used in the order open, write_frame for each frame, finish, and
 * each call returns an error text that is empty on success. Some tests break that order or abandon
 * the writer, then look at what remains in the test's directory. The fixture's tests need an
 * installed ffmpeg; the PATH lookup and file name tests at plain TEST level run without it.
 */
#include "io/video_writer.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs `args` and returns what it wrote to standard output.
std::string capture(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets the pipe's write end as its standard output and drops the read end, which only
  // the parent uses. Standard error is left alone, so diagnostics never mix with the captured
  // bytes.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // These pointers refer into the strings of `args`, which outlive the spawn call; the list must
  // end with a null pointer.
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go before the read loop: while it is open, read
  // would never report end of file. It cannot go earlier, since the child inherits it at the
  // spawn.
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    // Draining comes before waitpid, because a child whose output fills the pipe blocks until
    // someone reads, and waiting first would then deadlock.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
      out.append(buf, static_cast<std::size_t>(n));
    int status;
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  return out;
}

// "key=value" lines of one ffprobe stream or format section.
std::map<std::string, std::string> probe(const std::string& path, const std::string& select) {
  std::vector<std::string> args = {"ffprobe", "-v", "error"};
  if (select == "format") {
    args.insert(args.end(), {"-show_entries", "format=duration,format_name"});
  } else {
    args.insert(args.end(), {"-select_streams", select, "-show_entries",
                             "stream=codec_name,pix_fmt,width,height,r_frame_rate,duration,"
                             "nb_frames,sample_rate"});
  }
  // Without the section wrappers, only "key=value" lines remain. A stream that does not exist
  // prints none, so the map comes back empty, which callers use to check that there is no sound.
  args.insert(args.end(), {"-of", "default=noprint_wrappers=1", path});
  std::map<std::string, std::string> fields;
  std::istringstream lines(capture(args));
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

// A mono 16-bit PCM WAV file of `seconds` of a square wave.
void write_wav(const fs::path& path, double seconds) {
  const std::uint32_t rate = 44100;
  // The fraction is cut off: 0.5 s gives 22050 samples and so 44100 data bytes.
  const std::uint32_t samples = static_cast<std::uint32_t>(seconds * rate);
  const std::uint32_t data_bytes = samples * 2;
  std::ofstream out(path, std::ios::binary);
  // WAV numbers are little-endian; shifting out the lowest byte first gives that order on every
  // host.
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&](std::uint16_t v) {
    out.put(static_cast<char>(v & 0xFF));
    out.put(static_cast<char>(v >> 8));
  };
  out.write("RIFF", 4);
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk's header make 36, plus the samples.
  u32(36 + data_bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(rate);
  // Bytes per second, then bytes per sample frame, then bits per sample; all three must agree with
  // mono 16-bit.
  u32(rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(data_bytes);
  // The level flips every 50 samples, so a period is 100 samples, or 441 Hz. As signed 16-bit
  // values the two levels are 8192 and -8192.
  for (std::uint32_t i = 0; i < samples; ++i)
    u16((i / 50) % 2 ? 0x2000 : 0xE000);
}

class VideoWriterTest : public test_support::TempDirTest {
 protected:
  // The skip returns from SetUp at once, so the base SetUp runs only when ffmpeg was found.
  void SetUp() override {
    if (video::find_ffmpeg().empty()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDirTest::SetUp();
  }
  // `count` frames of w x h, each a different shade, so the encoder has motion.
  static std::vector<std::vector<std::uint8_t>> frames(int count, int w, int h) {
    std::vector<std::vector<std::uint8_t>> out;
    for (int f = 0; f < count; ++f) {
      std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
      for (int i = 0; i < w * h; ++i) {
        // Red tells frames apart: frame 34 has 238, and the cast wraps from frame 37 on (259
        // becomes 3). Green rises by 4 per column and blue by 4 per row.
        rgb[i * 3] = static_cast<std::uint8_t>(f * 7);
        rgb[i * 3 + 1] = static_cast<std::uint8_t>(i % w * 4);
        rgb[i * 3 + 2] = static_cast<std::uint8_t>(i / w * 4);
      }
      out.push_back(std::move(rgb));
    }
    return out;
  }
};

TEST_F(VideoWriterTest, WritesH264WithAacSoundOfTheFramesDuration) {
  const fs::path wav = dir_ / "sound.wav";
  const fs::path mp4 = dir_ / "out.mp4";
  write_wav(wav, 0.5);
  video::VideoWriter writer;
  ASSERT_EQ(writer.open(mp4.string(), 64, 40, 70, 1, wav.string()), "");
  // 35 frames at 70 per second last 0.5 s, the same as the sound.
  for (const auto& frame : frames(35, 64, 40))
    ASSERT_EQ(writer.write_frame(frame.data()), "");
  ASSERT_EQ(writer.finish(), "");

  auto v = probe(mp4.string(), "v:0");
  EXPECT_EQ(v["codec_name"], "h264");
  EXPECT_EQ(v["pix_fmt"], "yuv420p");
  EXPECT_EQ(v["width"], "64");
  EXPECT_EQ(v["height"], "40");
  EXPECT_EQ(v["r_frame_rate"], "70/1");
  EXPECT_EQ(v["nb_frames"], "35");
  EXPECT_NEAR(std::stod(v["duration"]), 0.5, 0.02);

  auto a = probe(mp4.string(), "a:0");
  EXPECT_EQ(a["codec_name"], "aac");
  EXPECT_EQ(a["sample_rate"], "44100");
  // The tolerance is wider than for the picture because AAC codes sound in blocks of 1024 samples,
  // about 23 ms at this rate.
  EXPECT_NEAR(std::stod(a["duration"]), 0.5, 0.05);

  // Only the finished file is left beside it.
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(dir_))
    left.push_back(e.path().filename());
  // Directory iteration has no defined order, so the names are sorted before comparing.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<fs::path>{"out.mp4", "sound.wav"}));
}

TEST_F(VideoWriterTest, ResamplesOtherFrameRatesToSeventy) {
  const fs::path mp4 = dir_ / "out.mp4";
  video::VideoWriter writer;
  ASSERT_EQ(writer.open(mp4.string(), 32, 32, 35, 1), "");
  // 35 frames at 35 per second are one second; the output runs at 70 per second but must keep that
  // length.
  for (const auto& frame : frames(35, 32, 32))
    ASSERT_EQ(writer.write_frame(frame.data()), "");
  ASSERT_EQ(writer.finish(), "");  // no sound: the video stream alone
  auto v = probe(mp4.string(), "v:0");
  EXPECT_EQ(v["codec_name"], "h264");
  EXPECT_EQ(v["r_frame_rate"], "70/1");
  EXPECT_NEAR(std::stod(v["duration"]), 1.0, 0.03);
  EXPECT_TRUE(probe(mp4.string(), "a:0").empty());
}

TEST_F(VideoWriterTest, FileNamesAreNeverTakenForOptionsOrProtocols) {
  // Relative names that ffmpeg would otherwise read as an option ("-..."),
  // as standard input ("-") or as a protocol ("name:...").
  const fs::path old = fs::current_path();
  // The working directory belongs to the whole process, so it is restored at the end. The loop
  // uses EXPECT rather than ASSERT, as a failed ASSERT would return before that.
  fs::current_path(dir_);
  write_wav("-", 0.2);
  write_wav("-sound.wav", 0.2);
  struct Case {
    std::string video, wav;
  } const cases[] = {{"-out.mp4", "-sound.wav"}, {"pipe:1.mp4", "-"}, {"-quiet.mp4", ""}};
  for (const Case& c : cases) {
    video::VideoWriter writer;
    EXPECT_EQ(writer.open(c.video, 32, 32, 70, 1, c.wav), "") << c.video;
    for (const auto& frame : frames(14, 32, 32))
      EXPECT_EQ(writer.write_frame(frame.data()), "") << c.video;
    EXPECT_EQ(writer.finish(), "") << c.video;
    // The "./" prefix makes ffprobe take the name as a plain path, so the check itself cannot trip
    // over the dash or the colon.
    EXPECT_EQ(probe("./" + c.video, "v:0")["nb_frames"], "14") << c.video;
    EXPECT_EQ(probe("./" + c.video, "a:0").empty(), c.wav.empty()) << c.video;
  }
  fs::current_path(old);
}

TEST_F(VideoWriterTest, ReportsErrorsInsteadOfWritingBrokenFiles) {
  video::VideoWriter writer;
  // An odd width is refused, and so is a zero frame rate below. Both failures must leave the
  // writer closed, as the same object is opened successfully later.
  EXPECT_NE(writer.open((dir_ / "odd.mp4").string(), 63, 40, 70, 1), "");
  EXPECT_NE(writer.open((dir_ / "rate.mp4").string(), 64, 40, 0, 1), "");
  EXPECT_NE(writer.write_frame(nullptr), "");  // nothing open
  EXPECT_NE(writer.finish(), "");

  // A sound file ffmpeg cannot read fails the encoder (at once or at the
  // end), and the temporary video is still removed.
  const fs::path bad_wav = dir_ / "bad.wav";
  std::ofstream(bad_wav) << "not a wav file";
  ASSERT_EQ(writer.open((dir_ / "out.mp4").string(), 32, 32, 70, 1, bad_wav.string()), "");
  // The refused second open must not disturb the encode in progress.
  EXPECT_NE(writer.open((dir_ / "again.mp4").string(), 32, 32, 70, 1), "");  // already open
  // Holds the first error, whichever call reports it. After a failed write, finish is not called,
  // so the write itself must have cleaned up; the writer is still alive when the directory is
  // listed, so its destructor cannot have done it.
  std::string failed;
  for (const auto& frame : frames(3, 32, 32))
    if (failed.empty()) failed = writer.write_frame(frame.data());
  if (failed.empty()) failed = writer.finish();
  EXPECT_NE(failed, "");
  EXPECT_FALSE(fs::exists(dir_ / "out.mp4"));
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(dir_))
    left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<fs::path>{"bad.wav"});
}

TEST_F(VideoWriterTest, AbandonedVideoLeavesNoTemporaryFile) {
  {
    // The inner block destroys the writer without finish, which leaves the clean-up to the
    // destructor.
    video::VideoWriter writer;
    ASSERT_EQ(writer.open((dir_ / "out.mp4").string(), 32, 32, 70, 1), "");
    for (const auto& frame : frames(2, 32, 32))
      ASSERT_EQ(writer.write_frame(frame.data()), "");
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST(VideoFfmpegLookup, MissingFfmpegNamesThePackage) {
  const char* old = std::getenv("PATH");
  // Copied because setenv may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  setenv("PATH", "/nonexistent-dir", 1);
  // Earlier tests in the process may have found ffmpeg, so the lookup has to follow the current
  // PATH rather than a remembered result.
  EXPECT_EQ(video::find_ffmpeg(), "");
  video::VideoWriter writer;
  std::string err = writer.open("/tmp/never-written.mp4", 32, 32, 70, 1);
  setenv("PATH", saved.c_str(), 1);
  EXPECT_NE(err.find("Debian package ffmpeg"), std::string::npos) << err;
  EXPECT_FALSE(writer.is_open());
}

TEST(VideoFormat, ChosenByTheNamesExtension) {
  struct Case {
    const char* name;
    bool ok;
    video::Container container;
  } const cases[] = {
      {"a.mp4", true, video::Container::mp4},
      {"dir.x/A.MP4", true, video::Container::mp4},
      {"a.m4v", true, video::Container::mp4},
      {"a.mkv", true, video::Container::mkv},
      {"a.webm", true, video::Container::webm},
      {"a.apng", true, video::Container::apng},
      {"a.png", true, video::Container::apng},
      {"out", false, {}},
      {"a.avi", false, {}},
      {".mp4", false, {}},
      {"mp4/out", false, {}},
  };
  // The match ignores case and looks only at the last path component; a name that is nothing but
  // ".mp4" has no extension.
  for (const Case& c : cases) {
    video::Format f;
    const std::string err = video::format_for(c.name, false, f);
    EXPECT_EQ(err.empty(), c.ok) << c.name << ": " << err;
    if (c.ok) {
      EXPECT_EQ(f.container, c.container) << c.name;
    }
  }
}

// The first frame of `path` decoded by ffmpeg to rgb24.
std::string first_frame_rgb(const std::string& path) {
  return capture({"ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo",
                  "-pix_fmt", "rgb24", "-"});
}

// A frame of w x h in the 16 colours of the screen, in bands 3 pixels wide.
std::vector<std::uint8_t> sixteen_colours(int w, int h) {
  static const std::uint8_t ega[16][3] = {
      {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},  {170, 0, 0},   {170, 0, 170},
      {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},  {85, 255, 85}, {85, 255, 255},
      {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255}};
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Bands shift by one colour every two rows: x=4, y=3 gives 1 + 1 = 2. Being 3 wide, they
      // straddle 2x2 pixel blocks, so an encoding with halved colour resolution cannot return them
      // exactly.
      const std::uint8_t* c = ega[(x / 3 + y / 2) % 16];
      rgb.insert(rgb.end(), c, c + 3);
    }
  return rgb;
}

TEST_F(VideoWriterTest, EachContainerGetsItsCodecsAndLosslessIsExact) {
  const fs::path wav = dir_ / "sound.wav";
  write_wav(wav, 0.2);
  struct Case {
    const char* name;
    bool lossless;
    const char* video_codec;
    const char* audio_codec;  // "" for none
    bool exact;
  } const cases[] = {
      {"a.mkv", false, "h264", "flac", false}, {"a.webm", false, "vp9", "opus", false},
      {"b.mp4", true, "h264", "aac", true},    {"b.mkv", true, "h264", "flac", true},
      {"a.apng", true, "apng", "", true},
  };
  const std::vector<std::uint8_t> frame = sixteen_colours(64, 40);
  for (const Case& c : cases) {
    const fs::path out = dir_ / c.name;
    video::Format format;
    ASSERT_EQ(video::format_for(out.string(), c.lossless, format), "") << c.name;
    video::VideoWriter writer;
    // The last two numbers are the output size; with zeros the picture keeps its 64x40.
    ASSERT_EQ(writer.open(out.string(), format, {64, 40, 70, 1, 0, 0}, wav.string()), "") << c.name;
    for (int f = 0; f < 7; ++f)
      ASSERT_EQ(writer.write_frame(frame.data()), "") << c.name;
    ASSERT_EQ(writer.finish(), "") << c.name;
    EXPECT_EQ(probe(out.string(), "v:0")["codec_name"], c.video_codec) << c.name;
    // APNG gets the sound file too but must carry no audio stream; the missing key then reads as
    // an empty string.
    EXPECT_EQ(probe(out.string(), "a:0")["codec_name"], c.audio_codec[0] ? c.audio_codec : "")
        << c.name;
    if (c.exact) {
      const std::string back = first_frame_rgb(out.string());
      // Compared inside EXPECT_TRUE so that a mismatch does not print 7680 raw bytes.
      EXPECT_TRUE(back == std::string(frame.begin(), frame.end())) << c.name << " is not exact";
    }
  }
}

TEST_F(VideoWriterTest, ScalesNearestNeighbourInTheEncoder) {
  const fs::path out = dir_ / "big.mp4";
  video::Format format;
  ASSERT_EQ(video::format_for(out.string(), true, format), "");
  video::VideoWriter writer;
  ASSERT_EQ(writer.open(out.string(), format, {32, 20, 70, 1, 128, 96}, ""), "");
  const std::vector<std::uint8_t> frame = sixteen_colours(32, 20);
  ASSERT_EQ(writer.write_frame(frame.data()), "");
  ASSERT_EQ(writer.finish(), "");
  const std::string back = first_frame_rgb(out.string());
  // Must stop the test on a wrong size, since the loops below index `back` without further checks.
  ASSERT_EQ(back.size(), 128u * 96u * 3u);
  // Every output pixel is exactly the colour of a source pixel near it.
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 128; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * 128 + x) * 3;
      const std::size_t src = (static_cast<std::size_t>(y * 20 / 96) * 32 + x / 4) * 3;
      bool near = false;
      // Width scales by exactly 4, so the source column is certain. Height scales by 4.8, where
      // rounding can pick a neighbouring row: y=50 maps to 1000 / 96 = 10, and rows 9 to 11 are
      // accepted. A blended colour matches none of them unless it happens to equal one.
      for (int dy = -1; dy <= 1 && !near; ++dy) {
        const int sy = y * 20 / 96 + dy;
        if (sy < 0 || sy >= 20) continue;
        const std::size_t s2 = (static_cast<std::size_t>(sy) * 32 + x / 4) * 3;
        // The cast matters where char is signed: 170 would be read as -86 and never match.
        near = std::equal(frame.begin() + s2, frame.begin() + s2 + 3, back.begin() + at,
                          [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
      }
      ASSERT_TRUE(near) << x << "," << y << " src " << src;
    }
}

}  // namespace
