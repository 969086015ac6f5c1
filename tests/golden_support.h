// The golden outputs of the default run (tests/golden/) and the digests they
// are made of: shared by golden_test, which compares the recorder with them,
// and golden_digest, which scripts/regen-golden uses to write them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "io/png_io.h"
#include "tests/support.h"

namespace golden {

namespace fs = std::filesystem;

// ---- The recording: the recorder run once in `dir` (made afresh) with the
// default Titel.dat and every output the golden files are made from:
// scenes/, sound-log.csv, sound.wav and frames/.  Returns "" or what went
// wrong.
inline std::string record(const std::string& recorder, const fs::path& default_title,
                          const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  if (ec) return "cannot create " + dir.string() + ": " + ec.message();
  fs::copy_file(default_title, dir / "Titel.dat", ec);
  if (ec) return "cannot copy " + default_title.string() + ": " + ec.message();
  const test_support::Outcome o =
      test_support::run_command({recorder, "--quiet", "--scenes", "scenes", "--sound-log",
                                 "sound-log.csv", "--wav", "sound.wav", "--frames", "frames"},
                                dir);
  if (o.status != 0 || !o.out.empty() || !o.err.empty()) {
    return recorder + " ended with status " + std::to_string(o.status) + "; output \"" + o.out +
           "\", errors \"" + o.err + "\"";
  }
  return "";
}

// SHA-256 (FIPS 180-4) of `data`, as 64 lower-case hex digits.
inline std::string sha256(std::string_view data) {
  static constexpr std::uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  auto rotr = [](std::uint32_t x, int n) { return x >> n | x << (32 - n); };

  std::string m(data);
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  m.push_back(static_cast<char>(0x80));
  while (m.size() % 64 != 56)
    m.push_back(0);
  for (int b = 7; b >= 0; --b)
    m.push_back(static_cast<char>(bits >> (8 * b)));

  for (std::size_t block = 0; block < m.size(); block += 64) {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) {
      w[t] = 0;
      for (int b = 0; b < 4; ++b)
        w[t] = w[t] << 8 | static_cast<std::uint8_t>(m[block + 4 * t + b]);
    }
    for (int t = 16; t < 64; ++t) {
      const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int t = 0; t < 64; ++t) {
      const std::uint32_t t1 =
          hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[t] + w[t];
      const std::uint32_t t2 =
          (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    const std::uint32_t add[8] = {a, b, c, d, e, f, g, hh};
    for (int j = 0; j < 8; ++j)
      h[j] += add[j];
  }
  std::string hex;
  for (std::uint32_t v : h) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", v);
    hex += part;
  }
  return hex;
}

// ---- Frames: one line per --frames picture, "NNNNN T.TTT DIGEST", the
// digest taken over the 64000 colour indices and then the 16 palette colours
// (r, g, b) the frame shows.

inline std::string image_digest(const png_io::IndexedImage& image) {
  std::string bytes(image.indices.begin(), image.indices.end());
  for (const png_io::Rgb& c : image.palette) {
    bytes.push_back(static_cast<char>(c.r));
    bytes.push_back(static_cast<char>(c.g));
    bytes.push_back(static_cast<char>(c.b));
  }
  return sha256(bytes);
}

// The lines for the frame-NNNNN.png files of `dir`, in order; `error` names
// the first file that cannot be read (the lines then stop before it).
inline std::vector<std::string> frame_lines(const fs::path& dir, std::string& error) {
  std::vector<std::string> lines;
  for (int frame = 0;; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", frame);
    const fs::path path = dir / name;
    if (!fs::exists(path)) break;
    png_io::IndexedImage image;
    if (std::string e = png_io::read_indexed(path.string(), image); !e.empty()) {
      error = path.string() + ": " + e;
      break;
    }
    char head[32];
    std::snprintf(head, sizeof head, "%05d %.3f ", frame, frame / 70.0);
    lines.push_back(head + image_digest(image));
  }
  return lines;
}

// ---- The WAV: a header line, then one line per block of kWavBlock samples,
// "FIRST T.TTT MIN MAX DIGEST" (the block's first sample, its time, its
// lowest and highest sample and the first 16 digits of the SHA-256 of its
// samples as 16-bit little-endian words).

inline constexpr int kWavBlock = 480;  // 10 ms at 48000 Hz

struct Wav {
  int rate = 0, channels = 0, bits = 0;
  std::vector<std::int16_t> samples;
};

// Parses the PCM WAV file `s` (named `name` in messages); returns "" or
// what is wrong with it.
inline std::string parse_wav(const std::string& s, const std::string& name, Wav& wav) {
  auto le = [&](std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k)
      v = v << 8 | static_cast<std::uint8_t>(s[at + k]);
    return v;
  };
  if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0)
    return name + ": not a WAV file";
  bool have_format = false;
  for (std::size_t at = 12; at + 8 <= s.size();) {
    const std::string tag = s.substr(at, 4);
    const std::size_t size = le(at + 4, 4);
    if (at + 8 + size > s.size()) return name + ": chunk " + tag + " runs past the end";
    if (tag == "fmt " && size >= 16) {
      if (le(at + 8, 2) != 1) return name + ": not PCM";
      wav.channels = static_cast<int>(le(at + 10, 2));
      wav.rate = static_cast<int>(le(at + 12, 4));
      wav.bits = static_cast<int>(le(at + 22, 2));
      have_format = true;
    } else if (tag == "data") {
      if (!have_format || wav.bits != 16) return name + ": no 16-bit format before data";
      wav.samples.resize(size / 2);
      for (std::size_t k = 0; k < wav.samples.size(); ++k)
        wav.samples[k] = static_cast<std::int16_t>(le(at + 8 + 2 * k, 2));
      return "";
    }
    at += 8 + size + (size & 1);
  }
  return name + ": no data chunk";
}

inline std::string read_wav(const fs::path& path, Wav& wav) {
  return parse_wav(test_support::slurp(path), path.string(), wav);
}

// The golden WAV itself, kept gzip-compressed as sound.wav.gz.
inline std::string read_wav_gz(const fs::path& path, Wav& wav) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) return path.string() + ": cannot open";
  std::string bytes;
  char buffer[1 << 16];
  int n = 0;
  while ((n = gzread(in, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<std::size_t>(n));
  const bool ok = n == 0;
  gzclose(in);
  if (!ok) return path.string() + ": not a complete gzip file";
  return parse_wav(bytes, path.string(), wav);
}

inline std::string wav_header_line(const Wav& wav) {
  std::string bytes;
  for (std::int16_t v : wav.samples) {
    bytes.push_back(static_cast<char>(v & 0xff));
    bytes.push_back(static_cast<char>((v >> 8) & 0xff));
  }
  return "rate " + std::to_string(wav.rate) + " channels " + std::to_string(wav.channels) +
         " bits " + std::to_string(wav.bits) + " samples " + std::to_string(wav.samples.size()) +
         " sha256 " + sha256(bytes);
}

inline std::vector<std::string> wav_block_lines(const std::vector<std::int16_t>& samples,
                                                int rate) {
  std::vector<std::string> lines;
  for (std::size_t first = 0; first < samples.size(); first += kWavBlock) {
    const std::size_t end = std::min(samples.size(), first + kWavBlock);
    std::string bytes;
    int lo = samples[first], hi = samples[first];
    for (std::size_t k = first; k < end; ++k) {
      bytes.push_back(static_cast<char>(samples[k] & 0xff));
      bytes.push_back(static_cast<char>((samples[k] >> 8) & 0xff));
      lo = std::min<int>(lo, samples[k]);
      hi = std::max<int>(hi, samples[k]);
    }
    char line[96];
    std::snprintf(line, sizeof line, "%07zu %.3f %d %d %s", first,
                  static_cast<double>(first) / rate, lo, hi, sha256(bytes).substr(0, 16).c_str());
    lines.push_back(line);
  }
  return lines;
}

// ---- The failure cases: the recorder in a directory with a missing and with
// a short Titel.dat (its first 4000 lines of the default), one line each,
// "NAME STATUS STDOUT" with the standard output's line ends written \n.

struct FailureCase {
  const char* name;
  int lines;  // lines of the default Titel.dat copied, -1 for no file
};
inline constexpr FailureCase kFailureCases[] = {{"missing", -1}, {"short", 4000}};

inline std::string escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

// Runs `recorder` for `c` in the empty directory `dir`; the line for the
// golden file, or the reason it could not be made in `error`.
inline std::string failure_line(const FailureCase& c, const std::string& recorder,
                                const fs::path& default_title, const fs::path& dir,
                                std::string& error) {
  if (c.lines >= 0) {
    std::ifstream in(default_title, std::ios::binary);
    std::ofstream out(dir / "Titel.dat", std::ios::binary);
    std::string line;
    for (int n = 0; n < c.lines && std::getline(in, line); ++n)
      out << line << '\n';  // getline keeps the CR of each CR LF
  }
  const test_support::Outcome o = test_support::run_command({recorder, "--quiet"}, dir);
  if (!o.err.empty()) error = std::string(c.name) + ": standard error: " + o.err;
  return std::string(c.name) + " " + std::to_string(o.status) + " " + escape(o.out);
}

// The lines of a text file, without their line ends.
inline std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// ---- Comparisons: each returns "" when `got` is the golden output, else
// where and how it differs first, and how much differs in all.

// Lines of two text outputs; `what` names a line in the message ("frame" for
// frames.txt, whose lines begin with the frame number and time).
inline std::string compare_lines(const std::vector<std::string>& expected,
                                 const std::vector<std::string>& got, const std::string& what) {
  std::size_t differing = 0, first = 0, last = 0;
  const std::size_t common = std::min(expected.size(), got.size());
  for (std::size_t k = 0; k < common; ++k) {
    if (expected[k] == got[k]) continue;
    if (differing++ == 0) first = k;
    last = k;
  }
  std::ostringstream out;
  if (differing > 0) {
    out << what << " " << first << " differs first (line " << first + 1 << "): expected \""
        << expected[first] << "\", got \"" << got[first] << "\"; " << differing << " of " << common
        << " differ, the last " << what << " " << last;
  }
  if (expected.size() != got.size()) {
    if (differing > 0) out << "; ";
    out << expected.size() << " lines expected, " << got.size() << " written";
  }
  return out.str();
}

// Two scene pictures (indexed PNGs): size, palette and every pixel.
inline std::string compare_scene(const fs::path& expected_png, const fs::path& got_png) {
  png_io::IndexedImage want, got;
  if (std::string e = png_io::read_indexed(expected_png.string(), want); !e.empty())
    return "golden picture unreadable: " + e;
  if (std::string e = png_io::read_indexed(got_png.string(), got); !e.empty())
    return "picture unreadable: " + e;
  std::ostringstream out;
  if (want.width != got.width || want.height != got.height) {
    out << "size " << got.width << "x" << got.height << ", expected " << want.width << "x"
        << want.height;
    return out.str();
  }
  const std::size_t colours = std::max(want.palette.size(), got.palette.size());
  for (std::size_t i = 0; i < colours; ++i) {
    const png_io::Rgb none{0, 0, 0};
    const png_io::Rgb& w = i < want.palette.size() ? want.palette[i] : none;
    const png_io::Rgb& g = i < got.palette.size() ? got.palette[i] : none;
    if (i >= want.palette.size() || i >= got.palette.size() || w.r != g.r || w.g != g.g ||
        w.b != g.b) {
      out << "palette entry " << i << ": expected (" << int(w.r) << "," << int(w.g) << ","
          << int(w.b) << "), got (" << int(g.r) << "," << int(g.g) << "," << int(g.b) << "); ";
    }
  }
  int differing = 0, x0 = want.width, y0 = want.height, x1 = -1, y1 = -1;
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      const int w = want.indices[y * want.width + x], g = got.indices[y * want.width + x];
      if (w == g) continue;
      if (differing < 5)
        out << "pixel (" << x << "," << y << "): expected " << w << ", got " << g << "; ";
      ++differing;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  if (differing > 0) {
    out << differing << " pixels differ, within (" << x0 << "," << y0 << ")-(" << x1 << "," << y1
        << ")";
  }
  return out.str();
}

// Samples against the golden ones, both at `rate` Hz: the first sample that
// differs, with its time, and how many differ.
inline std::string compare_samples(const std::vector<std::int16_t>& want,
                                   const std::vector<std::int16_t>& got, int rate) {
  std::size_t differing = 0, first = 0, last = 0;
  const std::size_t common = std::min(want.size(), got.size());
  for (std::size_t k = 0; k < common; ++k) {
    if (want[k] == got[k]) continue;
    if (differing++ == 0) first = k;
    last = k;
  }
  char text[256];
  std::string out;
  if (differing > 0) {
    std::snprintf(text, sizeof text,
                  "the sound differs first at sample %zu (%.6f s): expected %d, got %d; %zu of "
                  "%zu samples differ, the last at sample %zu (%.6f s)",
                  first, static_cast<double>(first) / rate, want[first], got[first], differing,
                  common, last, static_cast<double>(last) / rate);
    out = text;
  }
  if (want.size() != got.size()) {
    std::snprintf(text, sizeof text, "%s%zu samples expected (%.6f s), %zu written (%.6f s)",
                  out.empty() ? "" : "; ", want.size(), static_cast<double>(want.size()) / rate,
                  got.size(), static_cast<double>(got.size()) / rate);
    out += text;
  }
  return out;
}

}  // namespace golden
