/*
 * Builds the whole WAV image in memory, a 44-byte header and then the samples, and passes it to
 * output::write_file in one call, so a bad rate or excessive length returns before any output
 * starts.
 */
#include "io/wav.h"

#include <limits>
#include <string_view>
#include <vector>

#include "io/atomic_file.h"

namespace wav {

namespace {

// Low byte first, as RIFF needs whatever the host's byte order: 0x1234 becomes 34 12.
void put16(std::vector<unsigned char>& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v & 0xff));
  out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// `tag` must hold at least four characters; its terminating NUL is not copied.
void put_tag(std::vector<unsigned char>& out, const char* tag) {
  out.insert(out.end(), tag, tag + 4);
}

}  // namespace

std::string write_wav(const std::string& path, std::span<const std::int16_t> samples,
                      int sample_rate) {
  if (sample_rate <= 0) return "bad sample rate " + std::to_string(sample_rate);
  // RIFF sizes are 32 bits: at most (2^32 - 1 - 36) / 2 samples.
  constexpr std::uint64_t kMaxSamples = (std::numeric_limits<std::uint32_t>::max() - 36) / 2;
  if (samples.size() > kMaxSamples) return path + ": too many samples for a WAV file";
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);

  std::vector<unsigned char> out;
  out.reserve(44 + data_bytes);
  put_tag(out, "RIFF");
  // Counts what follows this field, so 8 bytes less than the file: 100 samples give 236 of 244.
  put32(out, 36 + data_bytes);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put32(out, 16);  // size of the format chunk
  put16(out, 1);   // PCM
  put16(out, 1);   // mono
  put32(out, static_cast<std::uint32_t>(sample_rate));
  put32(out, static_cast<std::uint32_t>(sample_rate) * 2);  // bytes per second
  put16(out, 2);                                            // bytes per sample frame
  put16(out, 16);                                           // bits per sample
  put_tag(out, "data");
  put32(out, data_bytes);
  // The unsigned cast keeps the two's complement bits: -2 becomes 0xfffe, stored as fe ff.
  for (std::int16_t s : samples)
    put16(out, static_cast<std::uint16_t>(s));

  return output::write_file(
      path, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
}

}  // namespace wav
