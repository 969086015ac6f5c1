#include "tools/titel-convert/titel_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <cstdio>
#include <filesystem>

#include "core/numbers.h"
#include "services/files/files.h"
#include "services/pending_fault.h"
#include "services/text/image.h"

namespace title {

std::vector<std::uint8_t> encode_block(const Picture& picture) {
  return text::encode_image(picture.width, picture.height, picture.indices);
}

std::vector<std::int32_t> block_numbers(const std::vector<std::uint8_t>& block) {
  std::vector<std::int32_t> numbers((block.size() + 3) / 4, 0);
  for (std::size_t i = 0; i < block.size(); ++i)
    numbers[i / 4] = static_cast<std::int32_t>(static_cast<std::uint32_t>(numbers[i / 4]) |
                                               std::uint32_t{block[i]} << (8 * (i % 4)));
  if (numbers.size() < kTitleNumbers) numbers.resize(kTitleNumbers, 0);
  return numbers;
}

std::string numbers_text(const std::vector<std::int32_t>& numbers) {
  std::string out;
  out.reserve(numbers.size() * 14);
  for (std::int32_t n : numbers) {
    if (n >= 0) out += ' ';
    out += std::to_string(n);
    out += " \r\n";
  }
  return out;
}

namespace {

std::string describe(core::FailureCode code) {
  switch (code) {
    case core::code::file_not_found:
      return "the file does not exist";
    case core::code::bad_file_name:
      return "the file name is not valid";
    case core::code::permission_denied:
    case core::code::access_denied:
      return "the file cannot be opened for reading";
    case core::code::no_such_path:
      return "a directory on its path does not exist";
    case core::code::too_many_files:
      return "too many files are open";
    case core::code::data_error:
    case core::code::device_failure:
      return "the file cannot be read";
    default:
      return "reading the file failed";
  }
}

// Changes the working directory for as long as it lives, for a path longer
// than the number reader takes (it opens names relative to the current
// directory).  The old directory is kept open, so it is found again even
// when it has been removed meanwhile.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& dir)
      : old_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    ok_ = dir.empty() || ::chdir(dir.c_str()) == 0;
    error_ = ok_ ? 0 : errno;
  }
  ~InDirectory() {
    if (old_ >= 0) {
      if (::fchdir(old_) != 0) {
      }
      ::close(old_);
    }
  }
  bool ok() const { return ok_; }
  int error() const { return error_; }

 private:
  int old_;
  bool ok_ = false;
  int error_ = 0;
};

constexpr std::size_t kNameLimit = 255;  // the number reader's longest name

}  // namespace

ShownTitle show_titel_file(const std::string& path) {
  ShownTitle shown;
  screen::Screen& screen = screen::the_screen();
  screen.pixels.fill(0);
  screen.mode_active = true;
  program::clear_pending_fault();

  std::vector<std::int32_t> buffer(kTitleNumbers, 0);
  int read = 0;
  int first_out_of_range = -1;
  const std::filesystem::path p(path);
  try {
    // The path as given when the reader takes it whole; the code of a
    // failure is then the one the intro gives in that file's directory.
    std::optional<InDirectory> here;
    if (path.size() <= kNameLimit && path.find_first_of("*?") == std::string::npos) {
      files::open_input(path, 1);
    } else {
      here.emplace(p.parent_path());
      if (!here->ok())
        core::fail(here->error() == ENOENT || here->error() == ENOTDIR ? core::code::no_such_path
                                                                       : core::code::access_denied,
                   core::CallSite{});
      files::open_input(p.filename().string(), 1);
    }
    for (; read < kTitleNumbers; ++read) {
      buffer[read] = program::store_int32(files::input_number(1));
      if (first_out_of_range < 0 && program::pending_fault()) first_out_of_range = read;
    }
    files::close_file(1);
  } catch (const core::Failure& failure) {
    files::close_all_files();
    // A pending fault is reported in place of the failure that follows it.
    shown.code = program::pending_fault().value_or(failure.code);
    if (shown.code == core::code::end_of_data)
      shown.problem = "the file ends after " + std::to_string(read) + " numbers; the intro reads " +
                      std::to_string(kTitleNumbers);
    else if (shown.code == core::code::overflow)
      shown.problem = "number " + std::to_string(first_out_of_range + 1) +
                      " lies outside the signed 32-bit range";
    else
      shown.problem = describe(shown.code);
    return shown;
  }
  // The intro goes on past a number out of range (it holds -2147483648
  // then); the fault is reported only if a failure follows.
  if (first_out_of_range >= 0)
    shown.note = "number " + std::to_string(first_out_of_range + 1) +
                 " lies outside the signed 32-bit range; the intro reads it as -2147483648";

  std::vector<std::uint8_t> bytes(buffer.size() * 4);
  for (std::size_t i = 0; i < buffer.size(); ++i)
    for (int k = 0; k < 4; ++k)
      bytes[i * 4 + k] =
          static_cast<std::uint8_t>(static_cast<std::uint32_t>(buffer[i]) >> (8 * k));
  try {
    text::put_image(0, 0, text::ImageBlock(bytes), text::BlitAction::blit_xor);
  } catch (const core::Failure& failure) {
    shown.code = program::pending_fault().value_or(failure.code);
    const int w = bytes[0] | bytes[1] << 8, h = bytes[2] | bytes[3] << 8;
    shown.problem = "the picture header says " + std::to_string(w) + "x" + std::to_string(h) +
                    ", which does not fit the 320x200 screen at (0, 0)";
    if (!shown.note.empty()) shown.problem += " (" + shown.note + ")";
    return shown;
  }
  shown.screen.width = screen::kWidth;
  shown.screen.height = screen::kHeight;
  shown.screen.indices.assign(screen.pixels.begin(), screen.pixels.end());
  return shown;
}

}  // namespace title
