// TM2 records and TMX packs: each record uploads its pixels and palette to the GS memory named
// in its own TEX0 word. Records come from disc data and are checked against the bound their
// caller gives before anything is read or sent.
#include <cstring>

#include "lib/sdk/gs.h"
#include "runtime/log/log.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/gfx/dfunc.h"

namespace {

constexpr int64_t TWO_TRANSFERS = 256 * 1024;  // images of this many bytes or more go in halves
constexpr uint32_t MAX_LOG2 = 10;              // 1024 pixels
constexpr uint32_t TMX_HEAD = 16, TMX_ENTRY = 16;

// Bytes of n pixels of a format, 0 for a format that is not uploaded.
int64_t format_bytes(uint32_t psm, int64_t n) {
  switch (psm) {
    case 0x00: return n * 4;                          // PSMCT32
    case 0x01: return n * 3;                          // PSMCT24
    case 0x02: case 0x0A: return n * 2;               // PSMCT16, PSMCT16S
    case 0x13: case 0x1B: return n;                   // PSMT8, PSMT8H
    case 0x14: case 0x24: case 0x2C: return n / 2;    // PSMT4, PSMT4HL, PSMT4HH
    default: return 0;
  }
}

// Palette image of an indexed format: 16 x 16 or 8 x 2 entries; 0 x 0 for the others.
void palette_size(uint32_t psm, int* w, int* h) {
  *w = *h = 0;
  if (psm == 0x13 || psm == 0x1B) *w = 16, *h = 16;
  if (psm == 0x14 || psm == 0x24 || psm == 0x2C) *w = 8, *h = 2;
}

struct Tm2 {
  const uint8_t* base;
  uint32_t size, palette;
  uint32_t tbp, tbw, psm, tw, th, cbp, cpsm;
  int64_t bytes;
  int pw, ph;
  int64_t palette_bytes;
};

// The record's fields when it lies whole inside [record, end) and its pixels and palette inside
// the record; false (with one line) otherwise.
bool read_record(const void* record, const void* end, Tm2* t) {
  const auto* r = static_cast<const uint8_t*>(record);
  const auto* e = static_cast<const uint8_t*>(end);
  if (!r || !e || e < r || e - r < int64_t(sizeof(Tm2Head))) {
    plat_log("dfunc: TM2 record without room for its header");
    return false;
  }
  Tm2Head h;
  std::memcpy(&h, r, sizeof h);
  const uint64_t tex0 = uint64_t(h.tex0[0]) | uint64_t(h.tex0[1]) << 32;
  t->base = r;
  t->size = h.size;
  t->palette = h.palette;
  t->tbp = uint32_t(tex0 & 0x3FFF);
  t->tbw = uint32_t(tex0 >> 14) & 0x3F;
  t->psm = uint32_t(tex0 >> 20) & 0x3F;
  t->tw = uint32_t(tex0 >> 26) & 0xF;
  t->th = uint32_t(tex0 >> 30) & 0xF;
  t->cbp = uint32_t(tex0 >> 37) & 0x3FFF;
  t->cpsm = uint32_t(tex0 >> 51) & 0xF;
  const char* bad = nullptr;
  if (h.size < sizeof(Tm2Head) || int64_t(h.size) > e - r) bad = "its size runs outside the data";
  else if (t->tw > MAX_LOG2 || t->th > MAX_LOG2) bad = "its width or height is above 1024";
  if (!bad) {
    t->bytes = format_bytes(t->psm, int64_t(1) << (t->tw + t->th));
    palette_size(t->psm, &t->pw, &t->ph);
    t->palette_bytes = format_bytes(t->cpsm, int64_t(t->pw) * t->ph);
    if (int64_t(sizeof(Tm2Head)) + t->bytes > h.size) bad = "its pixels run past its end";
    else if (t->palette_bytes && int64_t(sizeof(Tm2Head)) + h.palette + t->palette_bytes > h.size)
      bad = "its palette runs past its end";
    // Transfers read whole quadwords from aligned addresses.
    else if ((reinterpret_cast<uintptr_t>(r) | (t->palette_bytes ? h.palette : 0)) & 15)
      bad = "its pixels or palette are not on a 16-byte boundary";
  }
  if (bad) {
    plat_log("dfunc: TM2 record of %u bytes (%lld left) refused: %s", h.size, static_cast<long long>(e - r), bad);
    return false;
  }
  return true;
}

alignas(16) GsLoadImage g_load;

// One host-to-GS transfer in its own render-queue scope.
void transfer(uint32_t block, uint32_t bw, uint32_t psm, int y, int w, int h, const uint8_t* pixels) {
  yrbo_rq_tag(1, 0, RQ_TAG_UPLOAD, uint16_t(block), psm, 9);
  if (sceGsSetDefLoadImage(&g_load, int(block), int(bw), int(psm), 0, y, w, h)) {
    FlushCache(0);
    sceGsExecLoadImage(&g_load, pixels);
  }
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

// The image in `parts` equal row bands (more when a band would exceed one transfer), then the
// palette.
void upload(const Tm2& t, uint32_t tbp, uint32_t cbp, int parts) {
  const int w = 1 << t.tw, h = 1 << t.th;
  if (t.bytes) {
    const int rows_max = sdk_gs_load_rows(int(t.psm), w);
    while (parts < h && h / parts > rows_max) parts *= 2;
    if (parts > h) parts = h;
    const int rows = h / parts;
    for (int k = 0; k < parts; ++k)
      transfer(tbp, t.tbw, t.psm, k * rows, w, rows, t.base + sizeof(Tm2Head) + t.bytes / parts * k);
  }
  if (t.palette_bytes) transfer(cbp, 1, t.cpsm, 0, t.pw, t.ph, t.base + sizeof(Tm2Head) + t.palette);
}

// The records of a pack in order (entries of offset 0 hold none); the end of the last good one.
template <class Read>
void* walk(void* pack, const void* end, Read read) {
  auto* p = static_cast<uint8_t*>(pack);
  const auto* e = static_cast<const uint8_t*>(end);
  if (!p || !e || e < p || e - p < int64_t(TMX_HEAD)) {
    plat_log("dfunc: TMX pack without room for its header");
    return p;
  }
  uint32_t count;
  std::memcpy(&count, p + 4, 4);
  void* last = p + TMX_HEAD;
  if (int64_t(count) * TMX_ENTRY + TMX_HEAD > e - p) {
    plat_log("dfunc: TMX pack of %u entries runs past its %lld bytes", count, static_cast<long long>(e - p));
    return last;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset;
    std::memcpy(&offset, p + TMX_HEAD + TMX_ENTRY * i, 4);
    if (offset == 0) continue;
    if (int64_t(offset) >= e - p) {
      plat_log("dfunc: TMX entry %u at offset %u lies outside the pack of %lld bytes", i, offset,
               static_cast<long long>(e - p));
      break;
    }
    void* next = read(p + offset);
    if (!next) break;
    last = next;
  }
  return last;
}

}  // namespace

int load_tm2(const void* record, const void* end) {
  Tm2 t;
  if (!read_record(record, end, &t)) return -1;
  upload(t, t.tbp, t.cbp, t.bytes >= TWO_TRANSFERS ? 2 : 1);
  return 0;
}

int load_tm2_TSS(const void* record, int image_offset, int palette_offset, const void* end) {
  Tm2 t;
  if (!read_record(record, end, &t)) return -1;
  upload(t, (t.tbp + uint32_t(image_offset)) & 0xFFFF, (t.cbp + uint32_t(palette_offset)) & 0xFFFF, 1);
  return 0;
}

void* DF_ReadTM2Pointer(void* record, int load, const void* end) {
  Tm2 t;
  if (!read_record(record, end, &t)) return nullptr;
  if (load) upload(t, t.tbp, t.cbp, t.bytes >= TWO_TRANSFERS ? 2 : 1);
  return static_cast<uint8_t*>(record) + t.size;
}

void* DF_ReadTM2Pointer_TSS(void* record, int load, int image_offset, int palette_offset, const void* end) {
  Tm2 t;
  if (!read_record(record, end, &t)) return nullptr;
  if (load) upload(t, (t.tbp + uint32_t(image_offset)) & 0xFFFF, (t.cbp + uint32_t(palette_offset)) & 0xFFFF, 1);
  return static_cast<uint8_t*>(record) + t.size;
}

void* DF_ReadTMXPointer(void* pack, int load, const void* end) {
  return walk(pack, end, [&](void* r) { return DF_ReadTM2Pointer(r, load, end); });
}

void* DF_ReadTMXPointer_TSS(void* pack, int load, int image_offset, int palette_offset, const void* end) {
  return walk(pack, end,
              [&](void* r) { return DF_ReadTM2Pointer_TSS(r, load, image_offset, palette_offset, end); });
}
