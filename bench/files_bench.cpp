// Reading a full title picture file: 8001 numbers, one per CR LF line.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/numbers.h"
#include "services/files/files.h"
#include "services/files/number_syntax.h"
#include "services/files/reader.h"
#include "services/pending_fault.h"
#include "services/text/image.h"

namespace {

// Measures reading numbers at three levels: through a numbered file on disk, from bytes in memory,
// and by converting single strings. The disk and memory cases use the same generated text, so
// their times can be compared. Files and text are made before the timed loop, and sums are kept so
// the reads cannot be optimized away.
constexpr int kNumbers = text::kScreenBlockNumbers;

std::string title_file_text() {
  // The fixed seed gives the same text on every run.
  std::mt19937 random(7);
  std::string text;
  for (int i = 0; i < kNumbers; ++i) {
    // The unsigned draw is reinterpreted as signed, so 4294967295 becomes -1 and both signs occur.
    const auto v = static_cast<std::int32_t>(random());
    if (v >= 0) text += ' ';  // one number per line, with a space for the sign and after it
    text += std::to_string(v);
    // With the leading space, 5 becomes " 5 " and -5 becomes "-5 ", each followed by CR LF.
    text += " \r\n";
  }
  return text;
}

// A directory holding "Titel.dat", removed at the end.
class TitleDir {
 public:
  TitleDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "files_bench.XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real directory name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    // Binary mode keeps CR LF unchanged; the temporary stream closes at the end of this statement,
    // so the file is complete before any read.
    std::ofstream(dir_ / "Titel.dat", std::ios::binary) << title_file_text();
  }
  ~TitleDir() { std::filesystem::remove_all(dir_); }
  std::string path() const { return (dir_ / "Titel.dat").string(); }

 private:
  std::filesystem::path dir_;
};

// Opens, reads and closes the file at `path` once per iteration.
void read_whole_file(benchmark::State& state, const std::string& path) {
  std::int64_t sum = 0;
  for (auto _ : state) {
    files::open_input(path, 1);
    for (int i = 0; i < kNumbers; ++i)
      sum += program::store_int32(files::input_number(1));
    // Frees number 1 for the next iteration's open.
    files::close_file(1);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kNumbers);
}

void BM_ReadTitleFile(benchmark::State& state) {
  const TitleDir dir;
  const std::string path = dir.path();
  read_whole_file(state, path);
}
BENCHMARK(BM_ReadTitleFile)->Unit(benchmark::kMicrosecond);

// The same case spelled differently, so every open lists the directory.
void BM_ReadTitleFileOtherCase(benchmark::State& state) {
  const TitleDir dir;
  std::string path = dir.path();
  // "Titel.dat" has 9 characters, so only the file name changes, not the directory.
  path.replace(path.size() - 9, 9, "TITEL.DAT");
  read_whole_file(state, path);
}
BENCHMARK(BM_ReadTitleFileOtherCase)->Unit(benchmark::kMicrosecond);

void BM_ReadTitleBytesFromMemory(benchmark::State& state) {
  const std::string text = title_file_text();
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int64_t sum = 0;
  for (auto _ : state) {
    // The reader gets a pointer and a size into text, which outlives it; a new one each time
    // starts again at the first number.
    files::detail::MemoryReader reader({data, text.size()});
    reader.start(core::CallSite{});
    for (int i = 0; i < kNumbers; ++i) {
      sum += program::store_int32(reader.next_number(core::CallSite{}));
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kNumbers);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadTitleBytesFromMemory)->Unit(benchmark::kMicrosecond);

void BM_NumberValue(benchmark::State& state) {
  // The lowest 32-bit integer, a short integer, a long fraction and an exponent form.
  const char* fields[] = {"-2147483648", "12345", "3.14159265358979323846", "1E-3"};
  for (auto _ : state) {
    for (const char* f : fields)
      benchmark::DoNotOptimize(files::number_value(f));
  }
  // The 4 has to match the number of strings in fields.
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_NumberValue);

}  // namespace
