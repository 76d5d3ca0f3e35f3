/*
 * Reads a PNG file into packed pixels. read_png loads the whole file, walks its chunks to collect
 * the size and the compressed data, inflates that in one go and unpacks the rows; on failure it
 * returns an empty vector and leaves width and height at zero.
 */
#include "tests/window/png_file.h"

#include <zlib.h>

#include <fstream>
#include <sstream>

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

namespace {
uint32_t be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint32_t(uint8_t(s[at + 3]));
}

}  // namespace

std::vector<uint32_t> read_png(const std::string& path, int* width, int* height) {
  const std::string f = slurp(path);
  *width = *height = 0;
  if (f.size() < 8 || f.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {};
  std::string idat;
  uint32_t w = 0, h = 0;
  bool end = false;
  // A chunk has 12 bytes around its data: length, type and checksum, 4 each.
  for (size_t at = 8; at + 12 <= f.size() && !end;) {
    const uint32_t len = be32(f, at);
    if (at + 12 + len > f.size()) return {};
    const std::string type = f.substr(at + 4, 4);
    if (type == "IHDR") {
      w = be32(f, at + 8);
      h = be32(f, at + 12);
      if (f.compare(at + 16, 5, std::string("\x08\x02\x00\x00\x00", 5)) != 0) return {};
    } else if (type == "IDAT") {
      // The IDAT chunks together make one zlib stream, so they are joined before inflating.
      idat += f.substr(at + 8, len);
    } else if (type == "IEND") {
      end = true;
    }
    at += 12 + len;
  }
  if (!end || !w || !h) return {};
  // Each row is a filter byte and three bytes a pixel: 640 x 480 needs 1921 x 480 = 922,080 bytes.
  std::vector<unsigned char> raw((size_t(w) * 3 + 1) * h);
  uLongf n = raw.size();
  if (uncompress(raw.data(), &n, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK || n != raw.size())
    return {};
  std::vector<uint32_t> px(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    const unsigned char* row = &raw[(size_t(w) * 3 + 1) * y];
    if (row[0] != 0) return {};
    for (uint32_t x = 0; x < w; ++x)
      px[size_t(y) * w + x] = uint32_t(row[1 + 3 * x]) << 16 | uint32_t(row[2 + 3 * x]) << 8 | row[3 + 3 * x];
  }
  *width = int(w);
  *height = int(h);
  return px;
}
