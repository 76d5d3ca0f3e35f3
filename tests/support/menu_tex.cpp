/*
 * Builds texture images whose bytes follow from their fields and a seed, and puts the menu code
 * into a known state before it draws. The image's length is worked out from the same two size
 * rules that callers can use to find its sections. The string table lives in a low-memory copy and
 * its address goes into the global MStrTable, so the returned object must stay alive while that
 * table is read.
 */
#include "tests/support/menu_tex.h"

#include <cstring>

#include "runtime/plat/lowmem.h"
#include "src/gfx/draw.h"
#include "src/menu/mdraw.h"
#include "src/menu/mmm.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"
#include "tests/support/rq_fresh.h"

namespace menufix {

namespace {
uint32_t bits(uint32_t psm) {
  switch (psm) {
    case 0x00: return 32;
    case 0x01: return 24;
    case 0x02: case 0x0A: return 16;
    case 0x13: case 0x1B: return 8;
    default: return 4;
  }
}
void put(std::string& s, size_t at, const void* v, size_t n) { std::memcpy(&s[at], v, n); }
}  // namespace

uint64_t menu_tm2_pixel_bytes(uint32_t psm, uint32_t tw, uint32_t th) {
  // tw and th are powers of two: psm 0x13 with both at 4 gives 256 pixels, 256 bytes.
  return (uint64_t(1) << (tw + th)) * bits(psm) / 8;
}

uint64_t menu_tm2_clut_bytes(uint32_t psm, uint32_t cpsm) {
  if (psm != 0x13 && psm != 0x1B && psm != 0x14 && psm != 0x24 && psm != 0x2C) return 0;
  return uint64_t(bits(psm) == 4 ? 16 : 256) * (cpsm <= 1 ? 4 : 2);
}

std::string menu_tm2(const MenuTm2& s) {
  const uint64_t px = menu_tm2_pixel_bytes(s.psm, s.tw, s.th);
  const uint64_t cl = menu_tm2_clut_bytes(s.psm, s.cpsm);
  std::string r(32 + px + cl, '\0');
  // A data_size of 0 or more is written as it stands, while the buffer keeps its real length, so
  // the head can disagree with the pixels.
  const uint32_t size = s.data_size < 0 ? uint32_t(px) : uint32_t(s.data_size);
  put(r, 4, &size, 4);
  // The masks keep an oversized field from spilling into its neighbour; bits 34 to 36 stay zero.
  const uint64_t tex0 = uint64_t(s.tbp & 0x3FFF) | uint64_t(s.tbw & 0x3F) << 14 | uint64_t(s.psm & 0x3F) << 20 |
                        uint64_t(s.tw & 0xF) << 26 | uint64_t(s.th & 0xF) << 30 | uint64_t(s.cbp & 0x3FFF) << 37 |
                        uint64_t(s.cpsm & 0xF) << 51 | uint64_t(s.csm & 1) << 55;
  put(r, 16, &tex0, 8);
  put(r, 24, &s.tex1, 8);
  // i * 7 alone repeats every 256 bytes, so i >> 8 shifts each further run: with seed 1, byte 0 is
  // 13 and byte 256 is 14.
  for (uint64_t i = 0; i < px + cl; ++i) r[32 + i] = char(uint8_t(i * 7 + uint64_t(s.seed) * 13 + (i >> 8)));
  return r;
}

LowCopy::LowCopy(const std::string& bytes, size_t extra)
    : n_(bytes.size()), cap_(bytes.size() + extra + 256), p_(nullptr) {
  uint8_t* raw = static_cast<uint8_t*>(plat_low_alloc(cap_));
  std::memset(raw, 0, cap_);
  // Alignment: plat_low_alloc hands out whole pages.
  p_ = raw;
  std::memcpy(p_, bytes.data(), bytes.size());
}

LowCopy::~LowCopy() { plat_low_free(p_, cap_); }

void fresh_menu_drawing(uint8_t* plain, uint8_t* kind0, size_t kind0_bytes) {
  rq_fresh();
  DF_MDRAW_Reset();
  DF_MDRAW_InitBuffNoSPR(plain);
  g_odevCur = 0;
  DF_MMM_Init();
  DF_MMM_KindInit(0, kind0, int(kind0_bytes));
  MenuTex_Init();
}

std::unique_ptr<LowCopy> installed_string_table(const std::vector<StrEntry>& entries) {
  auto t = std::make_unique<LowCopy>(string_table(entries));
  MStrHead* h = reinterpret_cast<MStrHead*>(t->data());
  MStrEntry* e = reinterpret_cast<MStrEntry*>(t->data() + sizeof(MStrHead));
  // Texts are stored as offsets from the table's start, and 0 means no text, so it must stay 0.
  for (int i = 0; i < h->count; ++i)
    for (gptr<char>* text : {&e[i].name0, &e[i].info0, &e[i].name1, &e[i].info1})
      if (text->addr) text->addr += gaddr(t->data());
  MStrTable = h;
  return t;
}

}  // namespace menufix
