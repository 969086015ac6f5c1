// Small picture files made byte by byte, for the converter's decoders:
// BMPs of every layout, and broken or hostile files of each format.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace picture_files {

inline std::string le16(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
inline std::string le32(std::uint32_t v) {
  return le16(v & 0xFFFF) + le16(v >> 16);
}
inline std::string be16(std::uint32_t v) {
  return {static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string be32(std::uint32_t v) {
  return be16(v >> 16) + be16(v & 0xFFFF);
}

// A BMP: a `header`-byte info header (12: the old core header), then the
// bit fields `masks` (after a 40-byte header, or inside a longer one), then
// the palette (BGR0 entries; BGR for the core header), then `data` at the
// offset the file header names.
inline std::string bmp(std::uint32_t header, int bpp, std::uint32_t compression, int w, int h,
                       const std::vector<std::uint32_t>& palette,
                       const std::vector<std::uint32_t>& masks, const std::string& data) {
  std::string info;
  if (header == 12) {
    info = le32(12) + le16(static_cast<std::uint32_t>(w)) + le16(static_cast<std::uint32_t>(h)) +
           le16(1) + le16(static_cast<std::uint32_t>(bpp));
  } else {
    info = le32(header) + le32(static_cast<std::uint32_t>(w)) +
           le32(static_cast<std::uint32_t>(h)) + le16(1) + le16(static_cast<std::uint32_t>(bpp)) +
           le32(compression) + le32(static_cast<std::uint32_t>(data.size())) + le32(2835) +
           le32(2835) + le32(static_cast<std::uint32_t>(palette.size())) + le32(0);
    std::string fields;
    for (std::uint32_t m : masks)
      fields += le32(m);
    if (header == 40) {
      info += fields;
    } else {
      info += fields;
      info.resize(header, '\0');
    }
  }
  std::string colours;
  for (std::uint32_t c : palette)
    colours += header == 12 ? le32(c).substr(0, 3) : le32(c);
  const std::uint32_t offset = static_cast<std::uint32_t>(14 + info.size() + colours.size());
  return "BM" + le32(offset + static_cast<std::uint32_t>(data.size())) + le32(0) + le32(offset) +
         info + colours + data;
}

// A JPEG of 8x8 grey pixels whose Huffman table (before the frame header)
// claims 16 x 17 = 272 codes, more than the 256 a table may hold: 548 bytes.
inline std::string jpeg_with_overfull_huffman_table() {
  std::string f("\xFF\xD8", 2);
  f += std::string("\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 18);
  f += std::string("\xFF\xDB\0\x43\0", 5) + std::string(64, '\x01');
  std::string dht = std::string(1, '\0') + std::string(16, '\x11') + std::string(272, '\x01');
  f += "\xFF\xC4" + be16(static_cast<std::uint32_t>(2 + dht.size())) + dht;
  f += std::string("\xFF\xC0\0\x0B\x08\0\x08\0\x08\x01\x01\x11\0", 13);
  f += std::string("\xFF\xDA\0\x08\x01\x01\0\0\x3F\0", 10);
  f += std::string(548 - 2 - f.size(), '\x55') + std::string("\xFF\xD9", 2);
  return f;
}

// A PNG chunk: length, type, data and CRC.
inline std::string png_chunk(const std::string& type, const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (char ch : type + data) {
    crc ^= static_cast<std::uint8_t>(ch);
    for (int k = 0; k < 8; ++k)
      crc = crc >> 1 ^ (crc & 1 ? 0xEDB88320 : 0);
  }
  return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(~crc);
}

// A PNG of `raw` scanlines (each with its filter byte), deflated as stored
// blocks.
inline std::string png(std::uint32_t w, std::uint32_t h, int depth, int colour_type,
                       const std::string& raw) {
  std::string z("\x78\x01", 2);
  std::uint32_t a = 1, b = 0;
  for (char ch : raw) {
    a = (a + static_cast<std::uint8_t>(ch)) % 65521;
    b = (b + a) % 65521;
  }
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + n >= raw.size();
    z += static_cast<char>(last ? 1 : 0);
    z += le16(static_cast<std::uint32_t>(n)) + le16(static_cast<std::uint32_t>(~n & 0xFFFF));
    z += raw.substr(at, n);
    if (last) break;
  }
  z += be32(b << 16 | a);
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         png_chunk("IHDR", be32(w) + be32(h) + static_cast<char>(depth) +
                               static_cast<char>(colour_type) + std::string(3, '\0')) +
         png_chunk("IDAT", z) + png_chunk("IEND", "");
}

// Files whose headers say w x h but that hold next to nothing more: enough
// for each decoder to reach the allocation of the picture.
inline std::string png_header_only(std::uint32_t w, std::uint32_t h) {
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         png_chunk("IHDR", be32(w) + be32(h) + std::string("\x08\x02\0\0\0", 5)) +
         png_chunk("IDAT", std::string("\x78\x9c", 2));
}
inline std::string bmp_rle_empty(int w, int h) {
  return bmp(40, 8, 1, w, h, {0x000000, 0xFFFFFF}, {}, std::string("\0\x01", 2));
}
inline std::string gif_without_data(int w, int h) {
  // A two-colour global table, then a frame of the whole screen with no data.
  return "GIF89a" + le16(static_cast<std::uint32_t>(w)) + le16(static_cast<std::uint32_t>(h)) +
         std::string("\x80\0\0", 3) + std::string("\0\0\0\xFF\xFF\xFF", 6) + "," + le16(0) +
         le16(0) + le16(static_cast<std::uint32_t>(w)) + le16(static_cast<std::uint32_t>(h)) +
         std::string("\0\x02\0;", 4);
}
// A GIF screen of w x h with a 1 x 1 frame of colour 1 (white) at (x, y).
inline std::string gif_one_pixel(int w, int h, int x, int y) {
  return "GIF89a" + le16(static_cast<std::uint32_t>(w)) + le16(static_cast<std::uint32_t>(h)) +
         std::string("\x80\0\0", 3) + std::string("\0\0\0\xFF\xFF\xFF", 6) + "," +
         le16(static_cast<std::uint32_t>(x)) + le16(static_cast<std::uint32_t>(y)) + le16(1) +
         le16(1) + std::string("\0\x02\x02\x4C\x01\0;", 7);
}
inline std::string jpeg_without_data(int w, int h) {
  // Grey, one quantisation table, one-code DC and AC tables, no scan data.
  std::string f("\xFF\xD8", 2);
  f += std::string("\xFF\xDB\0\x43\0", 5) + std::string(64, '\x01');
  f += "\xFF\xC0" + be16(11) + std::string("\x08", 1) + be16(static_cast<std::uint32_t>(h)) +
       be16(static_cast<std::uint32_t>(w)) + std::string("\x01\x01\x11\0", 4);
  for (char table : {'\x00', '\x10'})
    f += std::string("\xFF\xC4\0\x14", 4) + table + std::string("\x01", 1) + std::string(15, '\0') +
         std::string(1, '\0');
  f += std::string("\xFF\xDA\0\x08\x01\x01\0\0\x3F\0", 10) + std::string("\xFF\xD9", 2);
  return f;
}

}  // namespace picture_files
