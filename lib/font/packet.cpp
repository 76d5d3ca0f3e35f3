// Font packets: the packet buffer of the selected context, begin and end, the GS packets of the
// head, page uploads, page selection and glyph quads, and sending the chain to the GIF channel.
#include "lib/font/packet.h"

#include <cstring>

#include "lib/sdk/gs.h"
#include "lib/vu0/vu0.h"
#include "runtime/rq/rq.h"

namespace {

constexpr uint32_t kTagCnt = 0x10000000;
constexpr uint32_t kTagRef = 0x30000000;
constexpr uint32_t kTagRet = 0x60000000;
constexpr uint32_t kTagEnd = 0x70000000;
constexpr uint32_t kTagIdMask = 0x70000000;
constexpr uint32_t kDirectHl = 0x51000000;

// GS register addresses; the context-2 variant is the next address.
enum : uint32_t {
  kTex0 = 0x06, kClamp = 0x08, kTex1 = 0x14, kTexFlush = 0x3F, kAlpha = 0x42, kTest = 0x47,
  kBitBltBuf = 0x50, kTrxPos = 0x51, kTrxReg = 0x52, kTrxDir = 0x53,
};

Ps2Info* info() { return tqfont_pPs2Info; }
bool gif_mode(const Ps2Info* pi) { return pi->flags & FONT_PK_GIF; }
uint32_t ctx2(const Ps2Info* pi) { return (pi->flags & FONT_PK_CONTEXT2) ? 1 : 0; }

uint64_t rd64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Appends quadwords at the write pointer.
struct Writer {
  uint32_t* p;
  void qw(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    p[0] = a, p[1] = b, p[2] = c, p[3] = d;
    p += 4;
  }
  void u64(uint64_t v) {
    std::memcpy(p, &v, 8);
    p += 2;
  }
  void ad(uint32_t reg, uint64_t v) {
    u64(v);
    u64(reg);
  }
};

// Opens a packet of n GS quadwords behind a cnt tag: the tag (and in VIF mode the DIRECTHL
// quadword that carries the GS data to path 2) becomes the last tag.
Writer open_block(Ps2Info* pi, uint32_t n) {
  Writer w{reinterpret_cast<uint32_t*>(pi->write.get())};
  pi->last_tag = w.p;
  if (gif_mode(pi)) {
    w.qw(kTagCnt | n, n, 0, 0);
  } else {
    w.qw(kTagCnt | (n + 1), n + 1, 0, 0);
    w.qw(0, 0, 0, kDirectHl | n);
  }
  return w;
}

// Bytes a packet of GS blocks takes: one tag per block, and a DIRECTHL per block in VIF mode.
uint32_t block_bytes(const Ps2Info* pi, uint32_t gs_qw, uint32_t blocks) {
  return (gs_qw + blocks * (gif_mode(pi) ? 1 : 2)) * 16;
}

void close_chain(Ps2Info* pi) {
  uint32_t* tag = pi->last_tag.get();
  if (!tag) return;
  tag[0] = (tag[0] & ~kTagIdMask) | (gif_mode(pi) ? kTagEnd : kTagRet);
  tag[1] = 0;
}

void restart(Ps2Info* pi) {
  pi->write = pi->start;
  pi->last_tag = reinterpret_cast<uint32_t*>(pi->start.get());
  if (uint32_t* t = pi->last_tag.get()) t[0] = kTagCnt, t[1] = 0, t[2] = 0, t[3] = 0;
  pi->packets = 0;
  pi->page = 0xFF;
}

bool usable(const Ps2Info* pi) { return pi && pi->start && pi->write; }

uint32_t free_bytes(const Ps2Info* pi) {
  return pi->capacity - static_cast<uint32_t>(pi->write.addr - pi->start.addr);
}

// Room for `bytes` at the write pointer, sending early where the flags allow it.
int make_room(Ps2Info* pi, uint32_t bytes) {
  if (free_bytes(pi) >= bytes) return 0;
  if (gif_mode(pi) ? !(pi->flags & FONT_PK_FLUSH) : !(pi->flags & FONT_PK_DOUBLE)) return -1;
  // A chain is never sent open: the GIF channel would walk past the buffer's end.
  close_chain(pi);
  fontlib_00101d70();
  return free_bytes(pi) >= bytes ? 0 : -1;
}

const uint8_t* page_texture(int page) {
  return static_cast<const uint8_t*>(fontlib_00100610(page));
}

}  // namespace

uint32_t fontlib_psm_nibbles(uint32_t psm) {
  switch (psm) {
    case 0: return 8;
    case 1: return 6;
    case 2: return 4;
    case 19: case 27: return 2;
    case 20: case 36: case 44: return 1;
    default: return 0;
  }
}

uint16_t fontlib_gs_coord(float v) { return static_cast<uint16_t>(vu0_ftoi(v)); }

int fontlib_00100c10(int type, int on) {
  Ps2Info* pi = info();
  if (!pi || static_cast<unsigned>(type) > 5) return 0;
  const uint8_t bit = static_cast<uint8_t>(1u << type);
  pi->flags = static_cast<uint8_t>(on ? (pi->flags | bit) : (pi->flags & ~bit));
  return 0;
}

int fontlib_00100d90(int characters, int with_glyph) {
  const Ps2Info* pi = info();
  if (characters == 0) return 0;
  const uint8_t f = pi ? pi->flags : 0;
  const bool gif = f & FONT_PK_GIF;
  int per = 9 + (gif ? 0 : 1) - (with_glyph == 0 ? 2 : 0) +
            ((f & FONT_PK_UPLOAD) ? (gif ? 11 : 13) : 0);
  return characters * per * 16 + 80;
}

void fontlib_00100d30(void* buffer, uint32_t size) {
  Ps2Info* pi = info();
  if (!pi) return;
  const uint8_t f = pi->flags;
  const int min = ((f & FONT_PK_UPLOAD) ? ((f & FONT_PK_GIF) ? 10 : 13) : -(f & FONT_PK_GIF)) * 16 + 208;
  if (!buffer || size == 0 || size < static_cast<uint32_t>(min)) {
    pi->single = nullptr;
    pi->single_size = 0;
    return;
  }
  pi->single = static_cast<uint8_t*>(buffer);
  pi->single_size = size;
}

int fontlib_001009c0() {
  Ps2Info* pi = info();
  if (!pi) return 0;
  if (++pi->depth != 1) return 0;
  if (!pi->dbl_base) pi->flags &= static_cast<uint8_t>(~FONT_PK_DOUBLE);
  pi->start = pi->single;
  pi->capacity = pi->single_size;
  restart(pi);
  pi->glyphs = 0;
  fontlib_001020a0();
  return 0;
}

void fontlib_00100880() {
  Ps2Info* pi = info();
  if (!pi || pi->depth == 0) return;
  if (--pi->depth != 0 || !usable(pi)) return;
  close_chain(pi);
  if ((gif_mode(pi) || (pi->flags & FONT_PK_DOUBLE)) && pi->packets) fontlib_00101d70();
}

void fontlib_00101d70() {
  Ps2Info* pi = info();
  if (!usable(pi)) return;
  FlushCache(0);
  rq_dma_kick(yrbo_rq(), 2, 0x145, 0, 0, pi->start.addr);
  restart(pi);
}

int fontlib_00101f80(uint32_t quadwords) {
  Ps2Info* pi = info();
  if (!usable(pi)) return -1;
  return make_room(pi, quadwords * 16);
}

void fontlib_001020a0() {
  Ps2Info* pi = info();
  if (!usable(pi) || make_room(pi, block_bytes(pi, 4, 1)) < 0) return;
  const uint32_t c = ctx2(pi);
  Writer w = open_block(pi, 4);
  w.qw(0x00008003, 0x10000000, 0xE, 0);
  w.ad(kClamp + c, 0);
  w.ad(kTest + c, 0x31001);
  w.ad(kAlpha + c, 0x44);
  pi->write = reinterpret_cast<uint8_t*>(w.p);
}

int fontlib_00101b90(int page) {
  Ps2Info* pi = info();
  uint8_t* rec = const_cast<uint8_t*>(page_texture(page));
  if (!usable(pi) || !rec) return 0;
  if (make_room(pi, block_bytes(pi, 4, 1)) < 0) return -1;
  // The page's CLUT is loaded with this selection (CLD 2); the record keeps the change.
  rec[FONT_PAGE_TEX0 + 7] = static_cast<uint8_t>((rec[FONT_PAGE_TEX0 + 7] & 0x1F) | 0x40);
  const uint32_t c = ctx2(pi);
  Writer w = open_block(pi, 4);
  w.qw(0x00008001, 0x30000000, 0xEEE, 0);
  w.ad(kTexFlush, 0);
  w.ad(kTex1 + c, rd64(rec + FONT_PAGE_TEX1));
  w.ad(kTex0 + c, rd64(rec + FONT_PAGE_TEX0));
  pi->write = reinterpret_cast<uint8_t*>(w.p);
  return 0;
}

int fontlib_00101550(const void* page_texture_rec) {
  const auto* rec = static_cast<const uint8_t*>(page_texture_rec);
  if (!rec) return 0;
  const uint64_t tex0 = rd64(rec + FONT_PAGE_TEX0);
  const uint32_t tbp = tex0 & 0x3FFF, tbw = (tex0 >> 14) & 0x3F, psm = (tex0 >> 20) & 0x3F;
  const uint32_t tw = (tex0 >> 26) & 0xF, th = (tex0 >> 30) & 0xF;
  const uint32_t cbp = (tex0 >> 37) & 0x3FFF, cpsm = (tex0 >> 51) & 0xF;
  // The GS has no texture wider or taller than 1024.
  if (tw > 10 || th > 10) return 0;
  const uint8_t* image = rec + FONT_PAGE_IMAGE;
  int r = fontlib_00100e20(image, tbp, tbw, psm, 1u << tw, 1u << th);
  if (r < 0) return r;
  uint32_t cw = 0, ch = 0;
  if (psm == 19 || psm == 27) cw = 16, ch = 16;
  if (psm == 20 || psm == 36 || psm == 44) cw = 8, ch = 2;
  if (!cw) return 0;
  uint32_t clut_ofs;
  std::memcpy(&clut_ofs, rec + FONT_PAGE_CLUT_OFS, 4);
  return fontlib_00100e20(image + clut_ofs, cbp, 1, cpsm, cw, ch);
}

int fontlib_00100e20(const void* data, uint32_t dbp, uint32_t dbw, uint32_t psm, uint32_t width,
                     uint32_t height) {
  Ps2Info* pi = info();
  const uint32_t npp = fontlib_psm_nibbles(psm);
  if (!npp || !usable(pi) || !data || width == 0) return 0;
  const uint64_t total_nib = uint64_t{width} * height * npp;
  // Chunks hold whole rows, so that each transfer's rectangle matches its data and the next one
  // continues at the row below; a row longer than a chunk falls back to plain byte chunks.
  const uint64_t row_nib = uint64_t{width} * npp;
  const uint64_t max_nib = uint64_t{FONT_UPLOAD_CHUNK} * 2;
  const uint64_t rows_per = max_nib / row_nib;
  const uint64_t chunk_cap = rows_per ? rows_per * row_nib / 2 : FONT_UPLOAD_CHUNK;
  const uint32_t gs_qw = 4 + 1 + 1 + 2;  // GIF tags, A+D pairs and TEXFLUSH
  uint64_t done_nib = 0;
  uint32_t dsay = 0;
  while (done_nib < total_nib) {
    const uint64_t left = (total_nib - done_nib) / 2;
    const uint32_t chunk = static_cast<uint32_t>(left < chunk_cap ? left : chunk_cap);
    const uint32_t rows = static_cast<uint32_t>(uint64_t{chunk} * 2 / row_nib);
    if (make_room(pi, block_bytes(pi, gs_qw, 2) + 16) < 0) return -1;
    const auto* src = static_cast<const uint8_t*>(data) + done_nib / 2;
    Writer w = open_block(pi, 6);
    w.qw(4, 0x10000000, 0xE, 0);
    w.ad(kBitBltBuf, uint64_t{dbp | dbw << 16 | psm << 24} << 32);
    w.ad(kTrxPos, uint64_t{dsay & 0x7FF} << 48);
    w.ad(kTrxReg, width | uint64_t{rows} << 32);
    w.ad(kTrxDir, 0);
    w.qw(chunk / 16 | 0x8000, 0x08000000, 0, 0);
    // In VIF mode the ref tag's upper words carry the DIRECTHL of the image data.
    w.qw(kTagRef | chunk / 16, gaddr(src), 0, gif_mode(pi) ? 0 : kDirectHl | chunk / 16);
    pi->write = reinterpret_cast<uint8_t*>(w.p);
    w = open_block(pi, 2);
    w.qw(0x8001, 0x10000000, 0xE, 0);
    w.ad(kTexFlush, 0);
    pi->write = reinterpret_cast<uint8_t*>(w.p);
    done_nib += uint64_t{chunk} * 2;
    dsay += rows;
  }
  return 0;
}

int fontlib_00101690(int, const float screen[4], const uint32_t colours[4], const float tex[4],
                     float shear) {
  Ps2Info* pi = info();
  if (!usable(pi)) return 0;
  if (make_room(pi, block_bytes(pi, 9, 1)) < 0) return -1;
  const uint32_t c = ctx2(pi);
  Writer w = open_block(pi, 9);
  w.qw(1, c ? 0x112E4000 : 0x102E4000, 0xF, 0);
  w.qw(0, 0, 0, 0);
  w.qw(0x8001, 0xC4000000, 0x12512512, 0x5125);
  const bool half = pi->flags & FONT_PK_HALF;
  auto gx = [](float x) { return fontlib_gs_coord((x + 1728.0f) * 16.0f); };
  auto gy = [half](float y) {
    return fontlib_gs_coord(half ? (2048.0f - (224.0f - y) * 0.5f) * 16.0f
                                 : (2048.0f - (224.0f - y)) * 16.0f);
  };
  const float l = screen[0], t = screen[1], r = screen[2], b = screen[3];
  const struct {
    float s, t, x, y;
  } v[4] = {{tex[0], tex[1], l + shear, t}, {tex[2], tex[1], r + shear, t},
            {tex[0], tex[3], l, b}, {tex[2], tex[3], r, b}};
  for (int i = 0; i < 4; ++i) {
    uint32_t st[2];
    std::memcpy(&st[0], &v[i].s, 4);
    std::memcpy(&st[1], &v[i].t, 4);
    w.u64(st[0] | uint64_t{st[1]} << 32);
    w.u64(colours[i] | uint64_t{0x3F800000} << 32);
    w.u64(gx(v[i].x) | uint64_t{gy(v[i].y)} << 16 | uint64_t{0x01000000} << 32);
  }
  pi->write = reinterpret_cast<uint8_t*>(w.p);
  ++pi->packets;
  ++pi->glyphs;
  return 0;
}

int fontlib_00100b40(const GlyphDrawRecord* rec) {
  Ps2Info* pi = info();
  if (!rec || !usable(pi)) return 0;
  if (rec->page != pi->page) {
    if (pi->flags & FONT_PK_UPLOAD) fontlib_00101550(page_texture(rec->page));
    pi->page = static_cast<uint8_t>(rec->page);
    fontlib_00101b90(rec->page);
  }
  float shear;
  fontlib_00103580(&shear);
  const float screen[4] = {rec->left, rec->top, rec->right, rec->bottom};
  const float tex[4] = {rec->u0, rec->v0, rec->u1, rec->v1};
  return fontlib_00101690(rec->page, screen, rec->colour.get(), tex, shear);
}
