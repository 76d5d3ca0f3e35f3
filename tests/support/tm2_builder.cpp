/*
 * Builds texture records and packs with predictable contents, and takes records apart again.
 * tm2_record sizes everything from the spec and fills pixels and palette with a seeded pattern.
 * tm2_pixels and tm2_palette need no spec, since they recover format and size from the record's
 * own TEX0 word.
 */
#include "tests/support/tm2_builder.h"

#include <cstring>

namespace {
// Does not grow the string, so the four bytes must already exist.
void put32(std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }
uint32_t get32(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, &s[at], 4);
  return v;
}
uint64_t align16(uint64_t n) { return (n + 15) & ~uint64_t(15); }
}  // namespace

uint64_t tm2_pixel_bytes(uint32_t psm, uint32_t tw, uint32_t th) {
  // tw and th are log2, so their sum gives the texel count: 4 and 4 make 256 texels, which is 1024
  // bytes in PSMCT32 but 128 in PSMT4.
  const uint64_t n = uint64_t(1) << (tw + th);
  switch (psm) {
    case TM2_PSMCT32: return n * 4;
    case TM2_PSMCT24: return n * 3;
    case TM2_PSMCT16: case TM2_PSMCT16S: return n * 2;
    case TM2_PSMT8: case TM2_PSMT8H: return n;
    case TM2_PSMT4: case TM2_PSMT4HL: case TM2_PSMT4HH: return n / 2;
    default: return 0;
  }
}

uint64_t tm2_palette_bytes(uint32_t psm, uint32_t cpsm) {
  const uint64_t entries = psm == TM2_PSMT8 || psm == TM2_PSMT8H ? 256
                           : psm == TM2_PSMT4 || psm == TM2_PSMT4HL || psm == TM2_PSMT4HH ? 16 : 0;
  return entries * (cpsm == TM2_PSMCT32 ? 4 : cpsm == TM2_PSMCT24 ? 3 : 2);
}

uint64_t tm2_tex0(const Tm2Spec& s) {
  // Each field is masked to its width so that an oversized value cannot spill into its neighbour.
  return uint64_t(s.tbp & 0x3FFF) | uint64_t(s.tbw & 0x3F) << 14 | uint64_t(s.psm & 0x3F) << 20 |
         uint64_t(s.tw & 0xF) << 26 | uint64_t(s.th & 0xF) << 30 | 1ull << 34 | uint64_t(s.cbp & 0x3FFF) << 37 |
         uint64_t(s.cpsm & 0xF) << 51 | 1ull << 61;
}

std::string tm2_record(const Tm2Spec& s) {
  const uint64_t pixels = tm2_pixel_bytes(s.psm, s.tw, s.th), palette = tm2_palette_bytes(s.psm, s.cpsm);
  // A 2 x 2 PSMT4 image has 2 pixel bytes, so its palette goes to offset 16, byte 48 of the
  // record.
  const uint64_t pal_at = s.palette_offset >= 0 ? uint64_t(s.palette_offset) : align16(pixels);
  const uint64_t size = 32 + (palette ? pal_at + palette : pixels) + s.pad;
  std::string r(size_t(size), '\0');
  put32(r, 0, uint32_t(size));
  put32(r, 4, uint32_t(palette ? pal_at : 0));
  r.replace(8, 8, "TM2HEAD!");
  const uint64_t tex0 = tm2_tex0(s);
  put32(r, 16, uint32_t(tex0));
  put32(r, 20, uint32_t(tex0 >> 32));
  // i * 7 alone repeats every 256 bytes; the i / 4096 term makes successive 4096-byte stretches
  // differ.
  for (uint64_t i = 0; i < pixels; ++i) r[size_t(32 + i)] = char((i * 7 + uint64_t(s.seed) * 13 + i / 4096) & 0xFF);
  for (uint64_t i = 0; i < palette; ++i) r[size_t(32 + pal_at + i)] = char((i * 5 + uint64_t(s.seed) * 3 + 1) & 0xFF);
  return r;
}

std::string tm2_pixels(const std::string& record) {
  const uint64_t tex0 = uint64_t(get32(record, 16)) | uint64_t(get32(record, 20)) << 32;
  const uint64_t n = tm2_pixel_bytes(uint32_t(tex0 >> 20) & 0x3F, uint32_t(tex0 >> 26) & 0xF, uint32_t(tex0 >> 30) & 0xF);
  return record.substr(32, size_t(n));
}

std::string tm2_palette(const std::string& record) {
  const uint64_t tex0 = uint64_t(get32(record, 16)) | uint64_t(get32(record, 20)) << 32;
  const uint64_t n = tm2_palette_bytes(uint32_t(tex0 >> 20) & 0x3F, uint32_t(tex0 >> 51) & 0xF);
  return n ? record.substr(32 + get32(record, 4), size_t(n)) : std::string();
}

std::string tmx_pack(const std::vector<std::string>& records) {
  std::string p(16 + 16 * records.size(), '\0');
  put32(p, 4, uint32_t(records.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    // The entry stays 0 but still counts towards the total.
    if (records[i].empty()) continue;
    // Records of 100 and 50 bytes land at 48 and 160, and the pack is padded to 224.
    p.resize(size_t(align16(p.size())), '\0');
    put32(p, 16 + 16 * i, uint32_t(p.size()));
    p += records[i];
  }
  p.resize(size_t(align16(p.size())), '\0');
  return p;
}
