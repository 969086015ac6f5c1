// Number files on the file system: opening by name, reading, closing and the
// failure codes of each step.  Each test works in its own directory.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "services/files/files.h"
#include "services/pending_fault.h"

namespace {

namespace fs = std::filesystem;
using core::Wide;

// Open files belong to the process, not to the fixture, and so does the working directory. Each
// test therefore starts in a fresh directory and must hand both back; the descriptor count shows
// whether a file was left open.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "files_test.XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
    open_fds_ = count_fds();
  }
  void TearDown() override {
    // Closing comes before counting, so a test may end with files open; what still remains is a
    // leak. The working directory is left before it is removed.
    files::close_all_files();
    EXPECT_EQ(count_fds(), open_fds_) << "a descriptor was left open";
    fs::current_path(start_);
    fs::remove_all(dir_);
  }

  // The temporary stream is destroyed at the end of the statement, so the bytes are on file before
  // a test opens it. Binary mode keeps CR, LF and 0x1A as given.
  static void write(const fs::path& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  // Listing the directory takes a descriptor that is counted as well. It is there in each count,
  // so comparing two counts stays valid.
  static int count_fds() {
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
  }
  // The code that `call` fails with, or 0.
  static int failure_of(const std::function<void()>& call) {
    try {
      call();
    } catch (const core::Failure& f) {
      return f.code;
    }
    return 0;
  }
  // A failure is not caught here, so a file with fewer than `n` numbers fails the calling test.
  static std::vector<Wide> read_numbers(int file_number, int n) {
    std::vector<Wide> v;
    for (int i = 0; i < n; ++i)
      v.push_back(files::input_number(file_number));
    return v;
  }

  fs::path start_;
  fs::path dir_;
  int open_fds_ = 0;
};

// Writes 8001 integers as text and reads them back: nine values at the edges of the 32-bit and
// float ranges, then random ones over the whole range. The seed is fixed and mt19937 is specified
// exactly, so each run sees the same data.
TEST_F(FilesTest, ReadsTheTitleFileAsTheIntroDoes) {
  std::vector<std::int32_t> expected = {std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::min() + 1,
                                        -16777217,
                                        -1,
                                        0,
                                        1,
                                        16777217,
                                        std::numeric_limits<std::int32_t>::max() - 1,
                                        std::numeric_limits<std::int32_t>::max()};
  std::mt19937 random(1234);
  while (expected.size() < 8001)
    expected.push_back(static_cast<std::int32_t>(random()));
  std::string text;
  for (const std::int32_t v : expected) {
    if (v >= 0) text += ' ';  // one number per line, with a space for the sign and after it
    text += std::to_string(v);
    text += " \r\n";
  }
  write("Titel.dat", text);

  files::open_input("Titel.dat", 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Stops at the first difference, since after a lost or extra field all later numbers would be
    // shifted.
    ASSERT_EQ(program::store_int32(files::input_number(1)), expected[i]) << "number " << i;
  }
  // The space and CR LF after the last number must not count as one more empty field.
  EXPECT_EQ(failure_of([] { files::input_number(1); }), 62);
  files::close_file(1);
  // None of the conversions, including those of both ends of the range, may leave a fault pending.
  EXPECT_FALSE(program::pending_fault());
}

TEST_F(FilesTest, FewerNumbersThanRequested) {
  write("few.dat", "1\r\n2\r\n");
  files::open_input("few.dat", 1);
  EXPECT_EQ(read_numbers(1, 2), (std::vector<Wide>{1, 2}));
  EXPECT_EQ(failure_of([] { files::input_number(1); }), 62);
  // Reaching the end is lasting: a second attempt fails in the same way.
  EXPECT_EQ(failure_of([] { files::input_number(1); }), 62);
}

TEST_F(FilesTest, EndOfDataMarkWithBytesAfterIt) {
  write("mark.dat",
        "1,2\x1a"
        "3,4\r\n");
  files::open_input("mark.dat", 1);
  EXPECT_EQ(read_numbers(1, 2), (std::vector<Wide>{1, 2}));
  EXPECT_EQ(failure_of([] { files::input_number(1); }), 62);
}

TEST_F(FilesTest, EmptyFile) {
  write("empty.dat", "");
  files::open_input("empty.dat", 1);
  EXPECT_EQ(failure_of([] { files::input_number(1); }), 62);
}

// A number that is already open gives 55, one that is not open gives 52. Each file keeps its own
// position, so reading from 2 does not move 1.
TEST_F(FilesTest, OpenAndCloseByNumber) {
  write("a.dat", "1,2,3");
  write("b.dat", "7,8,9");
  files::open_input("a.dat", 1);
  EXPECT_EQ(failure_of([] { files::open_input("b.dat", 1); }), 55);
  EXPECT_EQ(files::input_number(1), 1);  // the open file is untouched
  files::open_input("b.dat", 2);
  EXPECT_EQ(files::input_number(2), 7);
  EXPECT_EQ(files::input_number(1), 2);

  files::close_file(1);
  files::close_file(1);  // harmless
  EXPECT_EQ(failure_of([] { files::input_number(1); }), 52);
  EXPECT_EQ(files::input_number(2), 8);

  files::open_input("a.dat", 1);  // again from the start
  EXPECT_EQ(files::input_number(1), 1);

  files::close_all_files();
  EXPECT_EQ(failure_of([] { files::input_number(1); }), 52);
  EXPECT_EQ(failure_of([] { files::input_number(2); }), 52);
  EXPECT_EQ(failure_of([] { files::input_number(3); }), 52);
  // Closing a number that was never opened does nothing, as with the second close above.
  files::close_file(7);
}

// File numbers cover the signed 16-bit range, -32768 to 32767, with 0 and negative ones valid; one
// step beyond either end gives 5. The three files are open at the same time.
TEST_F(FilesTest, FileNumbers) {
  write("a.dat", "5");
  for (const int n : {-32768, 0, 32767}) {
    files::open_input("a.dat", n);
    EXPECT_EQ(files::input_number(n), 5) << n;
  }
  EXPECT_EQ(failure_of([] { files::open_input("a.dat", 32768); }), 5);
  EXPECT_EQ(failure_of([] { files::open_input("a.dat", -32769); }), 5);
}

TEST_F(FilesTest, BadNames) {
  write("a.dat", "1");
  // a.dat exists, so expanding a wildcard or cutting the name at the NUL would find a file and
  // succeed. The explicit length 7 keeps the NUL and the x in the string.
  const std::string names[] = {"", "*.dat", "a.da?", "?", std::string("a.dat\0x", 7)};
  for (const std::string& name : names) {
    EXPECT_EQ(failure_of([&] { files::open_input(name, 1); }), 64) << name;
  }
  EXPECT_EQ(failure_of([] { files::input_number(1); }), 52);
}

TEST_F(FilesTest, NameIsCutTo255Bytes) {
  const std::string name = std::string(251, 'n') + ".dat";
  ASSERT_EQ(name.size(), 255u);
  write(name, "3");
  // The cut comes before the check for wildcards; otherwise the * and ? behind the 255th byte
  // would give 64.
  files::open_input(name + "*?ignored", 1);
  EXPECT_EQ(files::input_number(1), 3);
}

// 53 means that the directory exists but the file does not, 76 that the path to it does not lead
// through directories, and 75 that something is there which cannot be read as a file.
TEST_F(FilesTest, RefusalsLeaveNothingOpen) {
  fs::create_directory("Titel.dat");
  fs::create_directory("sub");
  write("plain", "1");
  // Opening a pipe for reading normally waits for a writer. None ever comes here, so a blocking
  // open would hang the test.
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);

  struct Case {
    const char* name;
    int code;
  } const cases[] = {
      {"missing.dat", 53}, {"sub/missing.dat", 53},
      {"nodir/a.dat", 76}, {"nodir/deeper/a.dat", 76},
      {"plain/a.dat", 76},  // a file where a directory should be
      {"Titel.dat", 75},    // a directory
      {"sub/", 75},        {".", 75},
      {"pipe", 75},  // must not block either
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_of([&] { files::open_input(c.name, 1); }), c.code) << c.name;
    EXPECT_EQ(failure_of([] { files::input_number(1); }), 52) << c.name;
    // Checked after each refusal, so that a leak is reported with the name that caused it.
    EXPECT_EQ(count_fds(), open_fds_) << c.name;
  }
}

TEST_F(FilesTest, UnreadableFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000";
  write("locked.dat", "1");
  // TearDown can still delete the file, because that needs rights on the directory, not on the
  // file.
  fs::permissions("locked.dat", fs::perms::none);
  EXPECT_EQ(failure_of([] { files::open_input("locked.dat", 1); }), 75);
  EXPECT_EQ(failure_of([] { files::input_number(1); }), 52);
}

TEST_F(FilesTest, TooManyFilesAtThePlatform) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer runtime opens descriptors of its own (a pipe to probe
  // memory) and misreports when the limit leaves it none.
  GTEST_SKIP() << "needs spare descriptors under the sanitizers";
#endif
  write("a.dat", "1");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Room for one more descriptor (the directory's), not for the file's.
  const int first_free = ::dup(0);
  // The two dup calls find the lowest two free descriptors, which are then released. With 0 to 2
  // in use they are 3 and 4, and a limit of 4 allows descriptor 3 but not 4.
  const int second_free = ::dup(0);
  ::close(first_free);
  ::close(second_free);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(second_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const int code = failure_of([] { files::open_input("a.dat", 1); });
  // The limit is restored before anything is checked, because later steps, such as the count in
  // TearDown, need descriptors themselves.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(code, 67);
  EXPECT_EQ(failure_of([] { files::input_number(1); }), 52);
}

TEST_F(FilesTest, NoRoomForAnotherRecord) {
  write("a.dat", "1");
  int opened = 0;
  int code = 0;
  // Stops at the first refusal: numbers 1 to 255 open the same file, and 256 finds no record left.
  for (int n = 1; n <= 1000 && code == 0; ++n) {
    code = failure_of([n] { files::open_input("a.dat", n); });
    if (code == 0) ++opened;
  }
  EXPECT_EQ(code, 14);
  EXPECT_EQ(opened, 255);
  files::close_file(3);
  // Number 1000 gets the record that 3 gave up, so a record is not tied to a particular number.
  files::open_input("a.dat", 1000);  // room again
}

// open_input checks the name first, then whether the number is open, then
// whether there is room for a record, and only then looks for the file.
TEST_F(FilesTest, OpenChecksInOrderNameNumberRoomFile) {
  // Each call below is wrong in two ways at once, and the code shows which check came first. With
  // 1 open, an empty name gives 64 rather than 55, and a missing file 55 rather than 53.
  write("a.dat", "1");
  files::open_input("a.dat", 1);
  EXPECT_EQ(failure_of([] { files::open_input("", 1); }), 64);
  EXPECT_EQ(failure_of([] { files::open_input("missing.dat", 1); }), 55);
  EXPECT_EQ(files::input_number(1), 1);  // still open, untouched
  int n = 2;
  // Leaves `n` at the first number that could not be opened, 256. It is not open itself, so the
  // next call can tell a lack of room from a missing file.
  while (failure_of([n] { files::open_input("a.dat", n); }) == 0)
    ++n;
  // Every record is taken.
  EXPECT_EQ(failure_of([n] { files::open_input("missing.dat", n); }), 14);
  EXPECT_EQ(failure_of([n] { files::open_input("a*", n); }), 64);
  // The table is still full, yet the open number is reported before the lack of room.
  EXPECT_EQ(failure_of([] { files::open_input("missing.dat", 1); }), 55);
}

// Needs a file system that tells case apart, since names differing only in case stand side by
// side.
TEST_F(FilesTest, NamesMatchWithoutCase) {
  write("TITEL.DAT", "1");
  files::open_input("Titel.dat", 1);
  EXPECT_EQ(files::input_number(1), 1);
  files::close_file(1);

  write("Titel.dat", "2");  // the exact spelling wins
  files::open_input("Titel.dat", 1);
  EXPECT_EQ(files::input_number(1), 2);
  files::close_file(1);
  files::open_input("TITEL.DAT", 1);
  EXPECT_EQ(files::input_number(1), 1);
  files::close_file(1);

  // Neither exact: the first in byte order ("TiTel" < "tItel" < "tiTEL").
  fs::remove("TITEL.DAT");
  fs::remove("Titel.dat");
  // TiTel.dat is neither the first nor the last one created, so a choice by age would not give the
  // expected 4.
  write("tItel.dat", "3");
  write("TiTel.dat", "4");
  write("tiTEL.dat", "5");
  files::open_input("titel.Dat", 1);
  EXPECT_EQ(files::input_number(1), 4);
  files::close_file(1);

  // Only the last component ignores case; bytes beyond a-z must match.
  fs::create_directory("Sub");
  write("Sub/Data.txt", "6");
  // The bytes C4 and E4 differ by 20 hex, just as A and a do. Folding case by that bit alone would
  // wrongly match them.
  write("\xc4rger.dat", "7");
  files::open_input("Sub/DATA.TXT", 1);
  EXPECT_EQ(files::input_number(1), 6);
  files::close_file(1);
  // The directory is spelled Sub, so the path fails with 76 before the file name is compared.
  EXPECT_EQ(failure_of([] { files::open_input("sub/data.txt", 1); }), 76);
  EXPECT_EQ(failure_of([] { files::open_input("\xe4rger.dat", 1); }), 53);
  files::open_input("\xc4RGER.DAT", 1);
  EXPECT_EQ(files::input_number(1), 7);
}

TEST_F(FilesTest, PathsAsGiven) {
  fs::create_directories("a/b");
  write("a/b/n.dat", "8");
  // An absolute path works as well, and its last component still ignores case.
  files::open_input((dir_ / "a/b/N.DAT").string(), 1);
  EXPECT_EQ(files::input_number(1), 8);
  files::close_file(1);
  files::open_input("a/./b/../b//n.dat", 1);
  EXPECT_EQ(files::input_number(1), 8);
}

}  // namespace
