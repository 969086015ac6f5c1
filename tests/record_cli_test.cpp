// intro-record as a program: the files each option writes, the failure
// report and its exit status, and what a broken encoder costs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "io/png_io.h"
#include "tests/gif_reader.h"
#include "tests/support.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using test_support::names_in;
using test_support::Outcome;
using test_support::slurp;

class RecordCli : public test_support::TempDirTest {
 protected:
  void copy_title() const {
    fs::copy_file(fs::path(PROJECT_DIR) / "assets" / "Titel.dat", dir_ / "Titel.dat");
  }

  // Runs intro-record in the test directory; `path_env` replaces PATH.
  Outcome run(std::vector<std::string> args, const std::string& path_env = "") const {
    args.insert(args.begin(), INTRO_RECORD);
    return test_support::run_command(args, dir_, path_env);
  }

  // Starts intro-record with `args` in the test directory, with `actions`
  // (may be null) and this process's environment, and returns at once;
  // posix_spawn's result.
  int start(std::vector<std::string> args, const posix_spawn_file_actions_t* actions,
            pid_t& pid) const {
    args.insert(args.begin(), INTRO_RECORD);
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path old = fs::current_path();
    fs::current_path(dir_);
    const int rc = posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ);
    fs::current_path(old);
    return rc;
  }
};

std::uint32_t le(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int k = bytes - 1; k >= 0; --k)
    v = v << 8 | static_cast<std::uint8_t>(s[at + k]);
  return v;
}

TEST_F(RecordCli, WritesScenesSoundLogAndWav) {
  copy_title();
  const Outcome r =
      run({"--quiet", "--scenes", "shots", "--sound-log", "log.csv", "--wav", "s.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");

  std::vector<std::string> scenes;
  for (const auto& e : fs::directory_iterator(dir_ / "shots"))
    scenes.push_back(e.path().filename().string());
  std::sort(scenes.begin(), scenes.end());
  const std::vector<std::string> want = {
      "01-create_star_field.png", "02-set_screen_mode.png",   "03-clear_screen.png",
      "04-fly_star_field.png",    "05-rescatter_stars.png",   "06-type_banner.png",
      "07-falling_sweeps.png",    "08-twin_discs.png",        "09-flash_background.png",
      "10-show_caption.png",      "11-show_title_picture.png"};
  EXPECT_EQ(scenes, want);
  EXPECT_EQ(slurp(dir_ / "shots" / want[0]).substr(1, 3), "PNG");

  std::istringstream log(slurp(dir_ / "log.csv"));
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_EQ(line, "start_step,divisor,tone_steps,gap_steps");
  int rows = 0;
  long previous = -1;
  while (std::getline(log, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex("(\\d+),(\\d+),(\\d+),(\\d+)"))) << line;
    EXPECT_GE(std::stol(m[1]), previous) << "rows in the order the sounds began";
    previous = std::stol(m[1]);
    ++rows;
  }
  EXPECT_GT(rows, 90);  // the banner's jingles alone are 90

  const std::string wav = slurp(dir_ / "s.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le(wav, 20, 2), 1u);  // PCM
  EXPECT_EQ(le(wav, 22, 2), 1u);  // mono
  EXPECT_EQ(le(wav, 24, 4), 48000u);
  EXPECT_EQ(le(wav, 34, 2), 16u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(le(wav, 40, 4), wav.size() - 44);
  // About 14.7 s of sound.
  const std::size_t samples = (wav.size() - 44) / 2;
  EXPECT_NEAR(static_cast<double>(samples) / 48000, 14.665, 0.05);
}

TEST_F(RecordCli, AMissingDataFileIsReportedWithStatusOne) {
  const Outcome r = run({"--quiet", "--sound-log", "log.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::regex_match(r.out, std::regex("\nError 53 at pgm-ctr: \\d+"))) << r.out;
  EXPECT_TRUE(fs::exists(dir_ / "log.csv"));
}

TEST_F(RecordCli, DirPlaysFromAnotherFolderAndWritesWhereItStarted) {
  fs::create_directories(dir_ / "pictures");
  fs::copy_file(fs::path(PROJECT_DIR) / "assets" / "Titel.dat", dir_ / "pictures" / "TITEL.DAT");
  const Outcome r = run({"--dir", "pictures", "--sound-log", "log.csv", "--at", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "log.csv"));
  EXPECT_FALSE(fs::exists(dir_ / "pictures" / "log.csv"));
  EXPECT_TRUE(fs::exists(dir_ / "at-01.000.png"));
  EXPECT_FALSE(fs::exists(dir_ / "pictures" / "at-01.000.png"));
  EXPECT_EQ(r.err.find("no Titel.dat"), std::string::npos) << r.err;

  const Outcome missing = run({"--dir", "nowhere"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("nowhere"), std::string::npos) << missing.err;
}

TEST_F(RecordCli, AMissingDataFileIsNamedAtOnceWithItsFolder) {
  const Outcome r = run({"--sound-log", "log.csv"});
  EXPECT_EQ(r.status, 1);
  // Before anything else is written, naming the folder in full.
  EXPECT_EQ(r.err.rfind("intro-record: no Titel.dat in " + fs::canonical(dir_).string() + ":", 0),
            0u)
      << r.err;
}

// The mean relative luminance of each recorded frame, in order.
std::vector<double> frame_luminance(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    files.push_back(e.path());
  std::sort(files.begin(), files.end());
  auto linear = [](int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  std::vector<double> out;
  for (const fs::path& f : files) {
    png_io::IndexedImage image;
    EXPECT_EQ(png_io::read_indexed(f.string(), image), "");
    double sum = 0;
    for (std::uint8_t i : image.indices) {
      const png_io::Rgb c = image.palette.at(i);
      sum += 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
    }
    out.push_back(sum / static_cast<double>(image.indices.size()));
  }
  return out;
}

// The most light phases that begin within any 70 frames (one second): a
// light phase begins when the picture is at least 0.1 lighter than the
// darkest it was since the last one ended, and ends when it is 0.1 darker
// than its lightest.
int most_light_phases_a_second(const std::vector<double>& luminance) {
  std::vector<std::size_t> starts;
  bool light = false;
  double low = luminance.empty() ? 0 : luminance[0], high = low;
  for (std::size_t i = 0; i < luminance.size(); ++i) {
    const double l = luminance[i];
    if (!light) {
      low = std::min(low, l);
      if (l - low >= 0.1) {
        starts.push_back(i);
        light = true;
        high = l;
      }
    } else {
      high = std::max(high, l);
      if (high - l >= 0.1) {
        light = false;
        low = l;
      }
    }
  }
  int most = 0;
  for (std::size_t a = 0; a < starts.size(); ++a) {
    std::size_t b = a;
    while (b < starts.size() && starts[b] < starts[a] + 70)
      ++b;
    most = std::max(most, static_cast<int>(b - a));
  }
  return most;
}

TEST_F(RecordCli, ReducedFlashingShowsAtMostThreeLightPhasesASecond) {
  copy_title();
  const Outcome plain = run({"--quiet", "--frames", "plain", "--sound-log", "plain.csv"});
  const Outcome reduced =
      run({"--quiet", "--reduce-flashing", "--frames", "reduced", "--sound-log", "reduced.csv"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(reduced.status, 0) << reduced.err;

  const std::vector<double> a = frame_luminance(dir_ / "plain");
  const std::vector<double> b = frame_luminance(dir_ / "reduced");
  EXPECT_GT(most_light_phases_a_second(a), 3) << "the plain run flashes";
  EXPECT_LE(most_light_phases_a_second(b), 3);
  // The same timeline and sound; the pictures differ only while it flashes.
  EXPECT_EQ(a.size(), b.size());
  EXPECT_EQ(slurp(dir_ / "plain.csv"), slurp(dir_ / "reduced.csv"));
  int differing = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    differing += a[i] != b[i];
  EXPECT_GT(differing, 0);
  EXPECT_LT(differing, 70);
}

TEST_F(RecordCli, AnEncoderThatStopsIsReportedOnceAndUsersFilesStay) {
  copy_title();
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  // It names its encoders when asked, and fails at encoding.
  std::ofstream(bin / "ffmpeg")
      << "#!/bin/sh\n"
         "for a; do [ \"$a\" = -encoders ] && "
         "{ echo ' V....D libx264 x'; echo ' A..... aac x'; exit 0; }; done\n"
         "exit 1\n";
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  // Files of the user's beside the video, which an older recorder used.
  std::ofstream(dir_ / "out.mp4.sound.wav") << "mine";
  std::ofstream(dir_ / "out.mp4.video-only.mp4") << "mine too";
  const Outcome r = run({"--quiet", "--video", "out.mp4"}, bin.string());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("ffmpeg"), std::string::npos) << r.err;
  EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"Titel.dat", "bin", "out.mp4.sound.wav",
                                                      "out.mp4.video-only.mp4"}));
  EXPECT_EQ(slurp(dir_ / "out.mp4.sound.wav"), "mine");
}

TEST_F(RecordCli, UnusableOutputNamesAreRefusedBeforeTheRun) {
  copy_title();
  fs::create_directory(dir_ / "adir");
  const std::vector<std::vector<std::string>> cases = {
      {"--scenes", ""},           {"--frames", ""},   {"--wav", ""},
      {"--sound-log", ""},        {"--video", ""},    {"--wav", "adir"},
      {"--wav", "no/such/x.wav"}, {"--video", "out"}, {"--video", "out.avi"},
      {"--sound-log", "adir/"},   {"--at", "soon"},   {"--at", "-1"},
  };
  for (std::vector<std::string> args : cases) {
    const std::string what = args[0] + " \"" + args[1] + "\"";
    args.insert(args.begin(), {"--quiet", "--sound-log", "log.csv"});
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2) << what;
    EXPECT_NE(r.err.find(args[3]), std::string::npos) << what << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "log.csv")) << what << ": the run went on";
  }
}

TEST_F(RecordCli, AClosedStandardOutputStillGetsEveryFileWritten) {
  // No Titel.dat: the failure message goes to standard output, a pipe whose
  // reader is closed before the recorder starts.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  const std::string wav = (dir_ / "s.wav").string(), log = (dir_ / "log.csv").string();
  pid_t pid = -1;
  const int rc = start({"--quiet", "--wav", wav, "--sound-log", log}, &actions, pid);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  ASSERT_EQ(rc, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);  // the intro's failure
  EXPECT_GT(slurp(wav).size(), 44u);
  EXPECT_EQ(slurp(log).rfind("start_step,", 0), 0u);
}

TEST_F(RecordCli, AFullDiskLeavesNoPartialFiles) {
  copy_title();
  // A file size limit of 8 KB stands in for a full disk: the scenes and the
  // log fit, the WAV file does not.  The recorder is not killed by SIGXFSZ:
  // the write fails and is cleaned up as on a full disk.
  const Outcome r = test_support::run_command(
      {"/bin/sh", "-c", "ulimit -f 16; exec \"$0\" \"$@\"", INTRO_RECORD, "--quiet", "--scenes",
       "shots", "--wav", "s.wav", "--sound-log", "log.csv"},
      dir_);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("s.wav"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "s.wav"));
  for (const auto& e : fs::directory_iterator(dir_ / "shots"))
    EXPECT_GT(fs::file_size(e.path()), 0u) << e.path();
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"Titel.dat", "log.csv", "shots"}));
}

TEST_F(RecordCli, AtWritesTheScreenAtTheGivenMoments) {
  copy_title();
  // 0.5 s: the stars in flight; 14 s: the title picture; 99 s: after the end.
  const Outcome r = run({"--quiet", "--at", "0.5", "--at", "14", "--scenes", "shots"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "shots" / "at-00.500.png"));
  EXPECT_TRUE(fs::exists(dir_ / "shots" / "at-14.000.png"));
  EXPECT_EQ(slurp(dir_ / "shots" / "at-14.000.png"),
            slurp(dir_ / "shots" / "11-show_title_picture.png"));
  EXPECT_NE(slurp(dir_ / "shots" / "at-00.500.png"), slurp(dir_ / "shots" / "03-clear_screen.png"));
  const Outcome late = run({"--quiet", "--at", "99"});
  EXPECT_EQ(late.status, 2);
  EXPECT_NE(late.err.find("ended after 14.665"), std::string::npos) << late.err;
}

// Waits up to 30 s until a temporary file of v.mp4 in `dir` has something
// in it (the sound handed to the encoder, or the video it writes); true when
// one has.  The recorder may then be anywhere in its work, making its next
// temporary file among others.
bool encoding_began(const fs::path& dir) {
  for (int k = 0; k < 3000; ++k) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind(".v.mp4.", 0) == 0 &&
          fs::file_size(e.path(), ec) > 0 && !ec)
        return true;
    ::usleep(10000);
  }
  return false;
}

TEST_F(RecordCli, SigintSigtermSighupOrSigquitRemovesThePartialVideo) {
  if (test_support::run_command({"/bin/sh", "-c", "command -v ffmpeg"}, dir_).status != 0)
    GTEST_SKIP() << "ffmpeg is not installed";
  copy_title();
  // SIGQUIT ends with a core dump, which would land in the directory.
  const rlimit no_core{0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
  std::ofstream(dir_ / "v.mp4") << "an older video";
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    pid_t pid = -1;
    ASSERT_EQ(start({"--quiet", "--video", "v.mp4"}, nullptr, pid), 0);
    EXPECT_TRUE(encoding_began(dir_));
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
    // The encoder, stopped too, may still be going away (a busy machine).
    const std::vector<std::string> want = {"Titel.dat", "v.mp4"};
    for (int k = 0; k < 1000 && names_in(dir_) != want; ++k)
      ::usleep(10000);
    EXPECT_EQ(names_in(dir_), want) << sig;
    EXPECT_EQ(slurp(dir_ / "v.mp4"), "an older video");
  }
}

TEST_F(RecordCli, AnIgnoredSigintStaysIgnored) {
  if (test_support::run_command({"/bin/sh", "-c", "command -v ffmpeg"}, dir_).status != 0)
    GTEST_SKIP() << "ffmpeg is not installed";
  copy_title();
  // As a script's background job starts: SIGINT ignored (and so inherited).
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &saved), 0);
  pid_t pid = -1;
  const int spawned = start({"--quiet", "--video", "v.mp4"}, nullptr, pid);
  ::sigaction(SIGINT, &saved, nullptr);
  ASSERT_EQ(spawned, 0);
  EXPECT_TRUE(encoding_began(dir_));
  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"Titel.dat", "v.mp4"}));
  EXPECT_GT(fs::file_size(dir_ / "v.mp4"), 0u);
}

bool have_ffmpeg(const fs::path& dir) {
  return test_support::run_command({"/bin/sh", "-c", "command -v ffmpeg && command -v ffprobe"},
                                   dir)
             .status == 0;
}

// The number of pictures ffprobe counts in the video `path`, -1 when it
// cannot read it.
long pictures_in(const fs::path& path, const fs::path& dir) {
  const Outcome r = test_support::run_command(
      {"/bin/sh", "-c",
       "exec ffprobe -v error -count_packets -select_streams v:0 -show_entries "
       "stream=nb_read_packets -of csv=p=0 \"$0\"",
       path.string()},
      dir);
  return r.status == 0 && !r.out.empty() ? std::stol(r.out) : -1;
}

// Processes whose command line mentions `text`.
std::vector<pid_t> processes_naming(const std::string& text) {
  std::vector<pid_t> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = slurp(e.path() / "cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(text) != std::string::npos && std::stoi(name) != ::getpid())
      found.push_back(std::stoi(name));
  }
  return found;
}

// A tmpfs mounted over `dir` for the life of this object (as root).
class SmallDisk {
 public:
  SmallDisk(const fs::path& dir, const std::string& size) : dir_(dir) {
    fs::create_directories(dir);
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  // Fills the disk with the file `name` until `room` bytes are left.
  void leave(const std::string& name, long long room) const {
    struct statvfs st {};
    ASSERT_EQ(::statvfs(dir_.c_str(), &st), 0);
    const long long free_bytes = static_cast<long long>(st.f_bavail) * st.f_frsize;
    ASSERT_GT(free_bytes, room);
    const int fd = ::open((dir_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::posix_fallocate(fd, 0, free_bytes - room), 0);
    ::close(fd);
  }

 private:
  fs::path dir_;
  bool mounted_ = false;
  std::string error_;
};

TEST_F(RecordCli, AVideoThatDoesNotFitFailsAndKeepsTheOlderOne) {
  if (!have_ffmpeg(dir_)) GTEST_SKIP() << "ffmpeg is not installed";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs as a nearly full disk";
  copy_title();
  const fs::path disk_dir = dir_ / "disk";
  const SmallDisk disk(disk_dir, "32m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.error();
  // The sound the recorder keeps beside the video while it encodes.
  const long long wav = 44 + 2LL * 704077;
  for (const std::string name : {"out.mp4", "out.mkv"}) {
    const std::vector<std::string> args = {"--quiet",      "--dir",        dir_.string(), "--video",
                                           "disk/" + name, "--video-size", "320x240"};
    ASSERT_EQ(run(args).status, 0) << name;
    std::string older = slurp(disk_dir / name);
    const long pictures = pictures_in(disk_dir / name, dir_);
    ASSERT_GT(pictures, 1000) << name;
    const auto size = static_cast<long long>(older.size());
    // Room for the sound and half the video; for all but the end of it (the
    // index written last); for all of it and a little more.
    for (const long long room :
         {wav + size / 2, wav + size - 16384, wav + size - 4096, wav + size + (1LL << 20)}) {
      disk.leave("filler", room);
      const Outcome r = run(args);
      const std::string what = name + " with " + std::to_string(room) + " bytes free";
      if (room < wav + size) {
        EXPECT_EQ(r.status, 2) << what << ": " << r.err;
        EXPECT_NE(r.err.find(name), std::string::npos) << what << ": " << r.err;
      }
      if (r.status == 0) {
        EXPECT_EQ(pictures_in(disk_dir / name, dir_), pictures) << what;
        older = slurp(disk_dir / name);
      } else {
        EXPECT_TRUE(slurp(disk_dir / name) == older) << what << ": the older video was changed";
      }
      EXPECT_EQ(names_in(disk_dir), (std::vector<std::string>{"filler", name})) << what;
      fs::remove(disk_dir / "filler");
    }
    // Too few file descriptors for ffmpeg's files: a failure, never a
    // broken video reported as written.
    const Outcome few = test_support::run_command(
        {"/bin/sh", "-c", "ulimit -n 6; exec \"$0\" \"$@\"", INTRO_RECORD, "--quiet", "--dir",
         dir_.string(), "--video", "disk/" + name, "--video-size", "320x240"},
        dir_);
    if (few.status == 0)
      EXPECT_EQ(pictures_in(disk_dir / name, dir_), pictures) << name;
    else
      EXPECT_TRUE(slurp(disk_dir / name) == older) << name << ": the older video was changed";
    EXPECT_EQ(names_in(disk_dir), std::vector<std::string>{name});
    fs::remove(disk_dir / name);
  }
}

TEST_F(RecordCli, AVideoOverTheFileSizeLimitFailsAndLeavesNothing) {
  copy_title();
  // 64 KB: half the GIF.  1.5 MB: the video's sound (1.4 MB) fits, a
  // lossless video (2 MB) does not: ffmpeg inherits the limit and gets
  // EFBIG as the recorder does.
  std::vector<std::pair<std::string, std::string>> cases = {{"v.gif", "128"}};
  if (have_ffmpeg(dir_)) cases.push_back({"v.mkv", "3072"});
  for (const auto& [name, blocks] : cases) {
    std::ofstream(dir_ / name) << "an older video";
    const Outcome r = test_support::run_command(
        {"/bin/sh", "-c", "ulimit -f " + blocks + "; exec \"$0\" \"$@\"", INTRO_RECORD, "--quiet",
         "--video", name, "--lossless", "--video-size", "320x240"},
        dir_);
    EXPECT_EQ(r.status, 2) << name << ": " << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << name << ": " << r.err;
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"Titel.dat", name}));
    EXPECT_EQ(slurp(dir_ / name), "an older video");
    fs::remove(dir_ / name);
  }
}

TEST_F(RecordCli, AVideoFfmpegCallsWrittenButCannotBeReadIsNotKept) {
  if (!have_ffmpeg(dir_)) GTEST_SKIP() << "ffmpeg is not installed";
  copy_title();
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  // It names its encoders when asked, reads every frame, writes something
  // that is no video, says something with an escape sequence in it, and
  // exits 0.
  std::ofstream(bin / "ffmpeg")
      << "#!/bin/sh\n"
         "for a; do [ \"$a\" = -encoders ] && "
         "{ echo ' V....D libx264 x'; echo ' A..... aac x'; exit 0; }; last=$a; done\n"
         "/bin/cat >/dev/null; echo 'moov atom not found' >\"${last#file:}\"\n"
         "printf 'all well\\033]0;owned\\007\\n' >&2; exit 0\n";
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  const Outcome where = test_support::run_command({"/bin/sh", "-c", "command -v ffprobe"}, dir_);
  fs::create_symlink(where.out.substr(0, where.out.find('\n')), bin / "ffprobe");
  std::ofstream(dir_ / "v.mp4") << "an older video";
  const Outcome r = run({"--quiet", "--video", "v.mp4"}, bin.string());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot be read back"), std::string::npos) << r.err;
  // What ffmpeg and ffprobe say comes through the recorder, escaped.
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"Titel.dat", "bin", "v.mp4"}));
  EXPECT_EQ(slurp(dir_ / "v.mp4"), "an older video");
}

TEST_F(RecordCli, AKilledRecorderLeavesNoEncoderRunning) {
  if (!have_ffmpeg(dir_)) GTEST_SKIP() << "ffmpeg is not installed";
  copy_title();
  pid_t pid = -1;
  ASSERT_EQ(start({"--quiet", "--video", "v.mp4"}, nullptr, pid), 0);
  ASSERT_TRUE(encoding_began(dir_));
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The encoder, writing into the hidden file beside v.mp4, goes with it.
  const std::string temp_prefix = (dir_ / ".v.mp4.").string();
  std::vector<pid_t> left = processes_naming(temp_prefix);
  for (int k = 0; k < 500 && !left.empty(); ++k) {
    ::usleep(10000);
    left = processes_naming(temp_prefix);
  }
  EXPECT_TRUE(left.empty()) << "ffmpeg outlived the recorder (pid " << left.front() << ")";
  for (pid_t p : left)
    ::kill(p, SIGKILL);
  // What it left (a killed process cleans up nothing) no longer grows.
  auto left_bytes = [&] {
    std::uintmax_t bytes = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().string().rfind(temp_prefix, 0) == 0) bytes += fs::file_size(e.path(), ec);
    return bytes;
  };
  const std::uintmax_t before = left_bytes();
  ::usleep(300000);
  EXPECT_EQ(left_bytes(), before);
}

TEST_F(RecordCli, TwoOutputsNamingOneFileAreRefusedBeforeTheRun) {
  copy_title();
  std::ofstream(dir_ / "mine") << "mine";
  fs::create_symlink("mine", dir_ / "link");
  fs::create_hard_link(dir_ / "mine", dir_ / "hard");
  fs::create_directory(dir_ / "sub");
  fs::create_directory_symlink("sub", dir_ / "sublink");
  const std::vector<std::vector<std::string>> cases = {
      {"--wav", "mine", "--sound-log", "mine"},
      {"--wav", "v.mkv", "--video", "v.mkv"},
      {"--wav", "link", "--sound-log", "mine"},
      {"--wav", "hard", "--sound-log", "mine"},
      {"--wav", "sub/x", "--sound-log", "sublink/x"},
      {"--wav", "./mine", "--sound-log", "sub/../mine"},
      {"--wav", "at-01.000.png", "--at", "1"},
      {"--wav", "sub/frame-00003.png", "--frames", "sublink"},
      {"--sound-log", "sub/03-clear_screen.png", "--scenes", "sub"},
  };
  for (std::vector<std::string> args : cases) {
    std::string what;
    for (const std::string& a : args)
      what += a + " ";
    args.insert(args.begin(), "--quiet");
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2) << what;
    EXPECT_NE(r.err.find(args[1]), std::string::npos) << what << ": " << r.err;
    EXPECT_NE(r.err.find(args[3]), std::string::npos) << what << ": " << r.err;
    EXPECT_EQ(slurp(dir_ / "mine"), "mine") << what;
    EXPECT_EQ(names_in(dir_),
              (std::vector<std::string>{"Titel.dat", "hard", "link", "mine", "sub", "sublink"}))
        << what;
    EXPECT_TRUE(fs::is_empty(dir_ / "sub")) << what;
  }
  // The same --at twice is one file, written once.
  EXPECT_EQ(run({"--quiet", "--at", "1", "--at", "1.000"}).status, 0);
}

TEST_F(RecordCli, MessagesNameTheProgramAsInvokedAndShowControlCharactersEscaped) {
  copy_title();
  fs::create_symlink(INTRO_RECORD, dir_ / "my-recorder");
  const std::string evil =
      "a\x1b]0;owned\x07\x1b[31m\x9b"
      "2J\r";
  const Outcome r =
      test_support::run_command({(dir_ / "my-recorder").string(), "--wav", evil + "/x.wav"}, dir_);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("my-recorder: --wav \"a\\e]0;owned\\x07\\e[31m\\x9b2J\\r/x.wav\"", 0), 0u)
      << r.err;
  // The folder named when Titel.dat is missing, an unknown option.
  fs::create_directory(dir_ / evil);
  const Outcome missing = run({"--dir", evil, "--sound-log", "log.csv", "--bad\x1b[2J"});
  EXPECT_NE(missing.err.find("--bad\\e[2J"), std::string::npos) << missing.err;
  const Outcome folder = run({"--dir", evil, "--sound-log", "log.csv"});
  EXPECT_NE(folder.err.find("a\\e]0;owned"), std::string::npos) << folder.err;
  for (const Outcome* o : {&r, &missing, &folder}) {
    EXPECT_EQ(o->err.find('\x1b'), std::string::npos) << o->err;
    EXPECT_EQ(o->err.find('\x07'), std::string::npos) << o->err;
    EXPECT_EQ(o->err.find('\x9b'), std::string::npos) << o->err;
  }
  // Text that is valid UTF-8 stays as it is.
  const Outcome umlaut = run({"--wav", "Präsentiert/x.wav"});
  EXPECT_NE(umlaut.err.find("Präsentiert/x.wav"), std::string::npos) << umlaut.err;
}

TEST_F(RecordCli, RefusedValuesNameWhatIsValid) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--volume", "150"}, "0 to 100"},
      {{"--volume", "-1"}, "0 to 100"},
      {{"--at", "soon"}, "0 to 3600"},
      {{"--video-size", "1280x720"}, "320x240 to 2560x1920"},
      {{"--video-size", "321x241"}, "320x200"},
      {{"--video", "v.avi"}, ".mp4"},
      {{"--video", "v.avi"}, ".gif"},
  };
  for (const auto& [args, valid] : cases) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args[1];
    EXPECT_NE(r.err.find(valid), std::string::npos) << args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(args[1]), std::string::npos) << r.err;
  }
}

TEST_F(RecordCli, OutputsTakeTheirModeFromTheUmask) {
  copy_title();
  const bool video = have_ffmpeg(dir_);
  for (const auto& [mask, mode] : {std::pair{"027", 0640}, std::pair{"002", 0664}}) {
    const fs::path out = dir_ / (std::string("out") + mask);
    fs::create_directory(out);
    std::vector<std::string> args = {
        "/bin/sh",     "-c",       std::string("umask ") + mask + "; exec \"$0\" \"$@\"",
        INTRO_RECORD,  "--quiet",  "--scenes",
        "scenes",      "--at",     "1",
        "--sound-log", "log.csv",  "--wav",
        "s.wav",       "--frames", "frames"};
    if (video) args.insert(args.end(), {"--video", "v.apng", "--video-size", "320x200"});
    fs::copy_file(dir_ / "Titel.dat", out / "Titel.dat");
    const Outcome r = test_support::run_command(args, out);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<fs::path> files = {out / "log.csv", out / "s.wav", out / "scenes" / "at-01.000.png",
                                   out / "scenes" / "01-create_star_field.png",
                                   out / "frames" / "frame-00000.png"};
    if (video) files.push_back(out / "v.apng");
    for (const fs::path& f : files) {
      struct stat st {};
      ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
      EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(mode)) << f << " under umask " << mask;
    }
  }
}

TEST_F(RecordCli, ProgressIsShownOnlyOnATerminal) {
  copy_title();
  // Standard error is a file here: the summary, and not one progress line.
  const Outcome r = run({"--frames", "frames"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("recording"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("virtual run: 14.665 s"), std::string::npos) << r.err;
  EXPECT_EQ(run({"--quiet", "--frames", "frames"}).err, "");
}

// The colours a viewer shows for the frame picture `path`, enlarged
// nearest-neighbour to width x height.
std::vector<std::uint32_t> shown_frame(const fs::path& path, int width, int height) {
  png_io::IndexedImage image;
  EXPECT_EQ(png_io::read_indexed(path.string(), image), "") << path;
  std::vector<std::uint32_t> out;
  if (image.indices.size() != 320u * 200u) return out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const png_io::Rgb c = image.palette.at(
          image.indices[static_cast<std::size_t>(y * 200 / height) * 320 + x * 320 / width]);
      out.push_back(static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b));
    }
  return out;
}

TEST_F(RecordCli, AGifShowsTheRunInTheScreensColoursForItsLength) {
  copy_title();
  const Outcome r = run({"--quiet", "--video", "v.gif", "--frames", "frames"});
  ASSERT_EQ(r.status, 0) << r.err;
  const test_gif::Gif g = test_gif::read_gif(slurp(dir_ / "v.gif"));
  ASSERT_EQ(g.error, "");
  EXPECT_EQ(g.width, 320);
  EXPECT_EQ(g.height, 200);
  EXPECT_TRUE(g.loops);
  // As long as the run (14.665 s) to within 10 ms.
  EXPECT_NEAR(g.total_delay() * 10, 14665, 10);
  // The colour table: the 16 colours the screen shows at the start.
  png_io::IndexedImage first;
  ASSERT_EQ(png_io::read_indexed((dir_ / "frames" / "frame-00000.png").string(), first), "");
  std::vector<std::uint32_t> colours;
  for (const png_io::Rgb& c : first.palette)
    colours.push_back(static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b));
  colours.resize(16);
  EXPECT_EQ(g.global, colours);
  // Each picture is a frame of the run from near its time, and most store
  // only part of the screen.
  std::size_t frames = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "frames"))
    frames += e.is_regular_file();
  std::vector<std::vector<std::uint32_t>> shown(frames);
  int at = 0, partial = 0;
  for (const test_gif::Frame& f : g.frames) {
    bool found = false;
    for (std::size_t k = 0; k < frames && !found; ++k) {
      const double t = static_cast<double>(k) * 100 / 70;
      if (t <= at - 2 || t > at + 0.5) continue;
      char name[32];
      std::snprintf(name, sizeof name, "frame-%05zu.png", k);
      if (shown[k].empty()) shown[k] = shown_frame(dir_ / "frames" / name, 320, 200);
      found = shown[k] == f.canvas;
    }
    EXPECT_TRUE(found) << "the picture shown at " << at << "/100 s";
    partial += f.width * f.height < 320 * 200;
    at += f.delay;
  }
  EXPECT_GT(partial * 2, static_cast<int>(g.frames.size()));

  // Enlarged to 4:3, nearest-neighbour.
  const Outcome big = run({"--quiet", "--video", "big.gif", "--video-size", "640x480"});
  ASSERT_EQ(big.status, 0) << big.err;
  const test_gif::Gif b = test_gif::read_gif(slurp(dir_ / "big.gif"));
  ASSERT_EQ(b.error, "");
  EXPECT_EQ(b.width, 640);
  EXPECT_EQ(b.height, 480);
  ASSERT_FALSE(b.frames.empty());
  char last[32];
  std::snprintf(last, sizeof last, "frame-%05zu.png", frames - 1);
  EXPECT_TRUE(b.frames.back().canvas == shown_frame(dir_ / "frames" / last, 640, 480));
}

TEST_F(RecordCli, AnAnimatedPngTakesAFourByThreeSize) {
  if (!have_ffmpeg(dir_)) GTEST_SKIP() << "ffmpeg is not installed";
  copy_title();
  // The smallest, as the encoder of animated PNGs is slow.
  const Outcome r = run({"--quiet", "--video", "v.apng", "--video-size", "320x240"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Outcome probe = test_support::run_command(
      {"/bin/sh", "-c",
       "exec ffprobe -v error -show_entries stream=width,height -of csv=p=0 v.apng"},
      dir_);
  EXPECT_EQ(probe.out, "320,240\n");
}

}  // namespace

namespace {

// A title picture all white: the header (320 x 200), then every bit of
// every plane set.
void write_white_title(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "13107520\r\n";
  for (int k = 0; k < 8000; ++k)
    out << "-1\r\n";
}

double linear_of(std::uint8_t c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

}  // namespace

TEST_F(RecordCli, AVideoWithTheCrtLookShowsItsScanlinesAndGrille) {
  if (test_support::run_command({"/bin/sh", "-c", "command -v ffmpeg"}, dir_).status != 0)
    GTEST_SKIP() << "ffmpeg is not installed";
  write_white_title(dir_ / "Titel.dat");
  const Outcome r = run({"--quiet", "--video", "v.mp4", "--look", "crt"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The last frame: the white title picture.
  const Outcome last = test_support::run_command(
      {"/bin/sh", "-c", "ffmpeg -v error -sseof -0.3 -i v.mp4 -frames:v 1 last.png"}, dir_);
  ASSERT_EQ(last.status, 0) << last.err;
  png_io::RgbaImage frame;
  ASSERT_EQ(png_io::read_rgba((dir_ / "last.png").string(), frame), "");
  ASSERT_EQ(frame.width, 1280);
  ASSERT_EQ(frame.height, 960);
  auto light = [&](int x, int y) {
    const std::uint8_t* p = &frame.rgba[(static_cast<std::size_t>(y) * frame.width + x) * 4];
    return 0.2126 * linear_of(p[0]) + 0.7152 * linear_of(p[1]) + 0.0722 * linear_of(p[2]);
  };
  // Down the middle: 200 bright bands with darker gaps between them.
  std::vector<double> down;
  for (int y = 0; y < frame.height; ++y)
    down.push_back((light(639, y) + light(640, y) + light(641, y)) / 3);
  const double top = *std::max_element(down.begin(), down.end());
  int bands = 0;
  bool on = false;
  for (double v : down) {
    if (v > 0.75 * top && !on) ++bands;
    on = v > 0.75 * top;
  }
  EXPECT_EQ(bands, 200);
  // Across the middle of line 100: the grille's green stripe, the brightest
  // of the three, every third column.
  const int y = 100 * 960 / 200 + 2;
  std::array<double, 3> phase{};
  for (int x = 600; x < 690; ++x)
    phase[x % 3] += light(x, y);
  std::sort(phase.begin(), phase.end());
  EXPECT_LT(phase[1], 0.8 * phase[2]);
}
