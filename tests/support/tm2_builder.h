// TM2 texture records and TMX packs: a header with the GS TEX0 word, pixels, an optional palette
// and padding; packs of records behind a directory of offsets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// GS pixel formats.
enum : uint32_t {
  TM2_PSMCT32 = 0x00, TM2_PSMCT24 = 0x01, TM2_PSMCT16 = 0x02, TM2_PSMCT16S = 0x0A, TM2_PSMT8 = 0x13,
  TM2_PSMT8H = 0x1B, TM2_PSMT4 = 0x14, TM2_PSMT4HL = 0x24, TM2_PSMT4HH = 0x2C,
};

struct Tm2Spec {
  uint32_t psm = TM2_PSMCT32;
  uint32_t tw = 4, th = 4;  // log2 of width and height
  uint32_t tbp = 0, tbw = 1;
  uint32_t cbp = 0, cpsm = TM2_PSMCT32;
  // Palette offset from byte 32; by default right behind the pixels (rounded up to 16 bytes).
  int64_t palette_offset = -1;
  uint32_t pad = 0;  // bytes after the last data
  int seed = 1;      // the pixel and palette pattern
};

// Bytes of the record's pixels and of its palette (0 for a format without one).
uint64_t tm2_pixel_bytes(uint32_t psm, uint32_t tw, uint32_t th);
uint64_t tm2_palette_bytes(uint32_t psm, uint32_t cpsm);
uint64_t tm2_tex0(const Tm2Spec& s);
std::string tm2_record(const Tm2Spec& s);
// The record's pixels and palette as they lie in it.
std::string tm2_pixels(const std::string& record);
std::string tm2_palette(const std::string& record);

// A TMX pack: count, then one 16-byte entry per record (its offset from the pack start), then
// the records, each on a 16-byte boundary. An empty record string makes an entry of offset 0.
std::string tmx_pack(const std::vector<std::string>& records);
