// The recorder's run of the default Titel.dat against the golden outputs in
// tests/golden/: every scene's pixels, the sound log, every video frame and
// the WAV, and the failure reports for a missing and a short Titel.dat.  A
// difference is a change to what the intro shows or plays; when it is meant,
// scripts/regen-golden writes the new outputs (see the README).
//
// The recording is made once per ctest run, by the test golden_record, into
// GOLDEN_RUN_DIR; run on its own, this program makes it when it is missing or
// older than the recorder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/golden_support.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The package test runs these tests on the installed recorder and picture:
// GOLDEN_RECORDER, GOLDEN_TITEL and GOLDEN_RUN_DIR in the environment then
// stand for the built recorder, assets/Titel.dat and the run's folder.
fs::path from_env(const char* name, const fs::path& otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? fs::path(value) : otherwise;
}

const fs::path kGolden = GOLDEN_DIR;
const fs::path kRun = from_env("GOLDEN_RUN_DIR", GOLDEN_RUN_DIR);
const std::string kRecorder = from_env("GOLDEN_RECORDER", INTRO_RECORD).string();
const fs::path kDefaultTitle =
    from_env("GOLDEN_TITEL", fs::path(PROJECT_DIR) / "assets" / "Titel.dat");

class GoldenRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path done = kRun / "sound.wav";
    std::error_code ec;
    if (!fs::exists(done) || fs::last_write_time(done, ec) < fs::last_write_time(kRecorder, ec))
      error_ = golden::record(kRecorder, kDefaultTitle, kRun);
  }
  void SetUp() override { ASSERT_EQ(error_, "") << "the recording failed"; }

  static std::vector<std::string> pngs(const fs::path& dir) {
    std::vector<std::string> names;
    if (!fs::is_directory(dir)) return names;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() == ".png") names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static inline std::string error_;
};

TEST_F(GoldenRun, EveryScenePictureIsTheGoldenOne) {
  const std::vector<std::string> want = pngs(kGolden / "scenes");
  ASSERT_EQ(want.size(), 11u) << "the golden scenes are missing";
  EXPECT_EQ(pngs(kRun / "scenes"), want);
  for (const std::string& name : want) {
    const std::string d = golden::compare_scene(kGolden / "scenes" / name, kRun / "scenes" / name);
    if (!d.empty()) ADD_FAILURE() << "scene " << name << ": " << d;
  }
}

TEST_F(GoldenRun, TheSoundLogIsTheGoldenOne) {
  const std::vector<std::string> want = golden::read_lines(kGolden / "sound-log.csv");
  ASSERT_FALSE(want.empty()) << "the golden sound log is missing";
  const std::string d =
      golden::compare_lines(want, golden::read_lines(kRun / "sound-log.csv"), "row");
  if (!d.empty()) ADD_FAILURE() << "sound-log.csv: " << d;
}

TEST_F(GoldenRun, EveryVideoFrameIsTheGoldenOne) {
  const std::vector<std::string> want = golden::read_lines(kGolden / "frames.txt");
  ASSERT_FALSE(want.empty()) << "the golden frame digests are missing";
  std::string error;
  const std::vector<std::string> got = golden::frame_lines(kRun / "frames", error);
  ASSERT_EQ(error, "");
  // A line is "frame time digest": the frame number and time lead the message.
  const std::string d = golden::compare_lines(want, got, "frame");
  if (!d.empty()) ADD_FAILURE() << "frames: " << d;
}

// The golden sound-log row sounding at sample `n`, for a failure message
// (an edge's band-limited step begins 16 samples before its time).
std::string row_sounding_at(std::size_t n, int rate) {
  const std::vector<std::string> log = golden::read_lines(kGolden / "sound-log.csv");
  const long double step = static_cast<long double>(n + 16) * 1193182 / (2048.0L * rate);
  std::string row = "none";
  for (std::size_t k = 1; k < log.size(); ++k) {
    if (std::stold(log[k]) > step) break;
    row = std::to_string(k) + " (" + log[k] + ")";
  }
  return "near step " + std::to_string(static_cast<long long>(step)) +
         "; the sound-log row begun last: " + row;
}

TEST_F(GoldenRun, TheSoundIsTheGoldenOne) {
  golden::Wav want, got;
  ASSERT_EQ(golden::read_wav_gz(kGolden / "sound.wav.gz", want), "");
  ASSERT_EQ(golden::read_wav(kRun / "sound.wav", got), "");
  EXPECT_EQ(got.rate, want.rate);
  EXPECT_EQ(got.channels, want.channels);
  const std::string d = golden::compare_samples(want.samples, got.samples, want.rate);
  if (!d.empty()) {
    const auto first = std::mismatch(want.samples.begin(), want.samples.end(), got.samples.begin(),
                                     got.samples.end());
    ADD_FAILURE() << "sound.wav: " << d << "; "
                  << row_sounding_at(static_cast<std::size_t>(first.first - want.samples.begin()),
                                     want.rate);
  }

  // The readable digest of the same sound: a header, then one line per 10 ms.
  const std::vector<std::string> lines = golden::read_lines(kGolden / "wav.txt");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(golden::wav_header_line(got), lines[0]) << "wav.txt: format, length or digest";
  const std::string b =
      golden::compare_lines({lines.begin() + 1, lines.end()},
                            golden::wav_block_lines(got.samples, got.rate), "10 ms block");
  if (!b.empty()) ADD_FAILURE() << "wav.txt: " << b;
}

class GoldenFailures : public test_support::TempDirTest {};

TEST_F(GoldenFailures, AMissingAndAShortTitelDatAreReportedAsBefore) {
  const std::vector<std::string> want = golden::read_lines(kGolden / "failures.txt");
  ASSERT_EQ(want.size(), std::size(golden::kFailureCases));
  std::vector<std::string> got;
  for (const golden::FailureCase& c : golden::kFailureCases) {
    const fs::path dir = dir_ / c.name;
    fs::create_directories(dir);
    std::string error;
    got.push_back(golden::failure_line(c, kRecorder, kDefaultTitle, dir, error));
    EXPECT_EQ(error, "");
  }
  const std::string d = golden::compare_lines(want, got, "failure case");
  if (!d.empty()) ADD_FAILURE() << "failures.txt: " << d;
}

// The digest everything above rests on, against the published test vectors.
TEST(GoldenDigest, Sha256GivesThePublishedDigests) {
  EXPECT_EQ(golden::sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(golden::sha256("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(golden::sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(golden::sha256(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
