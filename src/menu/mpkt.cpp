/*
 * Builds DMA chains for the VIF1 channel in memory areas and sends them. Each maker writes one
 * packet at the address it is given and returns the address after it, so calls are strung together
 * by passing the result on; the makers do not move MPktCurrentp themselves. Packets that fits
 * refuses are left out and the address comes back unchanged. A frame's chain is closed with
 * DF_MPKT_MakeEnd and sent by DF_MPKT_Kick, which then swaps between areas 0 and 1. DF_MPKT_Init
 * must run first to lay out the areas.
 */
#include "src/menu/mpkt.h"

#include <cstring>

#include "lib/sdk/gs.h"
#include "runtime/log/log.h"
#include "runtime/rq/rq.h"
#include "src/menu/mobj.h"
#include "src/menu/mtex.h"

// Areas 0 and 1 take turns as the frame's buffer; area 2 is the temporary area that MPktTmpTopp
// points to.
gptr<void> MPktBuff[MPKT_AREAS];
int32_t MPktBuffID;
// Write position of the current frame. DF_MPKT_Kick takes a position still at the buffer's start
// as an empty frame.
gptr<void> MPktCurrentp;
gptr<void> MPktTmpTopp;

namespace {

constexpr uint32_t VIF1_CHANNEL = 1;
constexpr uint32_t CHCR_CHAIN = 0x105;
constexpr uint32_t TAG_CNT = 0x10000000;
constexpr uint32_t TAG_REF = 0x30000000;
constexpr uint32_t TAG_CALL = 0x50000000;
constexpr uint32_t TAG_RET = 0x60000000;
constexpr uint32_t VIF_DIRECT = 0x51000000;
constexpr uint32_t VIF_UNPACK_V4_32 = 0x6C000000;
constexpr uint64_t GIF_EOP = 1ull << 15;
constexpr uint64_t GIF_PRE = 1ull << 46;
constexpr uint64_t GIF_AD = 0xE;
constexpr uint64_t R_TEX0_1 = 0x06, R_TEX1_1 = 0x14;
constexpr uint32_t SCREEN_X = 0x6C00, SCREEN_Y = 0x7200;

// Set when fits refuses a packet and cleared by the next kick that sends a frame, so many refusals
// give one log line.
bool s_overflow = false;

uint8_t* bytes(void* p) { return static_cast<uint8_t*>(p); }

// Whether n bytes fit at p: inside a packet area the last quadword is the closing tag's
// (closing: the closing tag itself may take it).
bool fits(void* p, uint64_t n, bool closing = false) {
  const uint32_t at = gaddr(p);
  // The areas lie back to back, so a cursor on a boundary is the end of one and the start of the
  // next: the frame's cursor there is the end of the area being filled; any other pointer (the
  // temporary area's) starts the next area, or ends the last one.
  const gptr<void>* in = nullptr;
  const int current = MPktBuffID & 1;
  if (at == MPktCurrentp.addr && MPktBuff[current] && at >= MPktBuff[current].addr &&
      at <= MPktBuff[current].addr + MPKT_AREA_BYTES)
    in = &MPktBuff[current];
  // The end is left out here, so an address on a boundary belongs to the area that starts there.
  // The second loop then catches only an end where no area begins.
  for (int i = 0; i < MPKT_AREAS && !in; ++i) {
    const gptr<void>& a = MPktBuff[i];
    if (a && at >= a.addr && at < a.addr + MPKT_AREA_BYTES) in = &a;
  }
  for (int i = 0; i < MPKT_AREAS && !in; ++i) {
    const gptr<void>& a = MPktBuff[i];
    if (a && at == a.addr + MPKT_AREA_BYTES) in = &a;
  }
  // Memory outside the packet areas is not checked; its size is the caller's responsibility.
  if (!in) return true;
  // With 32 bytes left, a 32-byte packet is refused and a 16-byte one accepted, which leaves 16
  // bytes for the closing tag.
  const uint64_t end = uint64_t(in->addr) + MPKT_AREA_BYTES - (closing ? 0 : 16);
  if (at + n <= end) return true;
  s_overflow = true;
  return false;
}

void put_qw(uint8_t* q, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  const uint32_t w[4] = {w0, w1, w2, w3};
  std::memcpy(q, w, 16);
}
void put_qw64(uint8_t* q, uint64_t lo, uint64_t hi) {
  std::memcpy(q, &lo, 8);
  std::memcpy(q + 8, &hi, 8);
}
// Each tag made here carries the end-of-packet bit. The register count has four bits, where 0
// stands for 16.
uint64_t gif_tag(uint32_t nloop, uint32_t nreg, uint64_t extra) {
  return nloop | GIF_EOP | extra | uint64_t(nreg & 0xF) << 60;
}

int bits_per_pixel(int psm) {
  switch (psm) {
    case 0x00: return 32;
    case 0x01: return 24;
    case 0x02: case 0x0A: return 16;
    case 0x13: case 0x1B: return 8;
    default: return 4;
  }
}
// Pixels one GS block holds in a format.
int block_pixels(int psm) {
  // A block is 256 bytes. 24-bit pixels take up 32 bits each in GS memory, so they share the count
  // of 64 although their transferred data is smaller.
  switch (bits_per_pixel(psm)) {
    case 32: case 24: return 64;
    case 16: return 128;
    case 8: return 256;
    default: return 512;
  }
}

struct LoadPlan {
  GsLoadImage set;
  uint32_t n;  // image quadwords
};
// Prepares a transfer without writing to the packet, so the caller can learn its size first. The
// buffer width is in units of 64 pixels, rounded up: 100 pixels give 2.
bool plan_load(LoadPlan* lp, int dbp, int psm, int x, int y, int w, int h) {
  const int dbw = (w + 63) / 64;
  if (w <= 0 || h <= 0 || !sceGsSetDefLoadImage(&lp->set, dbp, dbw, psm, x, y, w, h)) return false;
  // The quadword count is taken from the image GIF tag that the library call filled in, so it must
  // be read after that call.
  lp->n = uint32_t(lp->set.giftag1.lo & 0x7FFF);
  return true;
}
uint64_t load_bytes(const LoadPlan& lp) { return 16 * (7 + uint64_t(lp.n)); }
// The image bytes of w x h pixels; the last quadword is padded with zeros rather than read on.
uint8_t* write_load(uint8_t* q, const LoadPlan& lp, const void* data, int psm, int w, int h) {
  // The DMA count covers the VIF quadword, the six setup quadwords and the image, but not the tag
  // itself. The DIRECT count below is one less, as it leaves out its own quadword.
  put_qw(q, TAG_CNT | (7 + lp.n), 0, 0, 0);
  put_qw(q + 16, 0, 0, 0, VIF_DIRECT | (6 + lp.n));
  std::memcpy(q + 32, &lp.set, sizeof lp.set);
  uint8_t* img = q + 32 + sizeof lp.set;
  // Rounded up to whole bytes for 4-bit formats, then limited to the planned quadwords. Ten bytes
  // in one quadword are followed by six zeros.
  uint64_t n = (uint64_t(w) * uint64_t(h) * uint64_t(bits_per_pixel(psm)) + 7) / 8;
  if (n > 16ull * lp.n) n = 16ull * lp.n;
  std::memcpy(img, data, n);
  std::memset(img + n, 0, 16ull * lp.n - n);
  return img + 16ull * lp.n;
}

}  // namespace

void* DF_MPKT_Init(void* arena) {
  // Rounds up to a multiple of 256: 0x1001 becomes 0x1100. The areas then follow without gaps, and
  // the address after the last is returned for the next user of the arena.
  uintptr_t a = (reinterpret_cast<uintptr_t>(arena) + 255) & ~uintptr_t(255);
  for (int i = 0; i < MPKT_AREAS; ++i) MPktBuff[i] = reinterpret_cast<void*>(a + uintptr_t(i) * MPKT_AREA_BYTES);
  MPktTmpTopp = MPktBuff[2];
  MPktBuffID = 0;
  MPktCurrentp = MPktBuff[0];
  s_overflow = false;
  return reinterpret_cast<void*>(a + uintptr_t(MPKT_AREAS) * MPKT_AREA_BYTES);
}

// Sends the frame's chain, which must already be closed, and switches buffers. If nothing was
// written it does nothing, and the same buffer stays current.
void DF_MPKT_Kick() {
  const gptr<void> start = MPktBuff[MPktBuffID & 1];
  if (!start || MPktCurrentp.addr <= start.addr) return;
  if (s_overflow)
    plat_log("mpkt: packets of buffer %d passed its %u bytes; sent what fit", MPktBuffID & 1, MPKT_AREA_BYTES);
  s_overflow = false;
  // DMA reads main memory, so packet data still in the CPU cache must be written back before the
  // kick.
  FlushCache(0);
  rq_dma_kick(yrbo_rq(), VIF1_CHANNEL, CHCR_CHAIN, 0, 0, start.addr);
  // The next frame is built in the other buffer, so it does not overwrite the chain just sent.
  MPktBuffID = 1 - (MPktBuffID & 1);
  MPktCurrentp = MPktBuff[MPktBuffID];
}

// Sends a chain the caller built elsewhere, leaving the frame's buffer and write position alone.
// An address of 0 is ignored.
void DF_MPKT_KickImmediate(uint32_t chain) {
  if (!chain) return;
  FlushCache(0);
  rq_dma_kick(yrbo_rq(), VIF1_CHANNEL, CHCR_CHAIN, 0, 0, chain);
}

// A refusal here also sets s_overflow, so merely asking can lead to the log line at the next kick.
bool mpkt_fits(void* p, uint64_t n) { return fits(p, n); }

void* DF_MPKT_MakeVIFCode(void* p, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
  // Returning p unchanged drops just this packet: the next one is written at the same place and
  // the chain stays unbroken.
  if (!fits(p, 32)) return p;
  uint8_t* q = bytes(p);
  put_qw(q, TAG_CNT | 1, 0, 0, 0);
  put_qw(q + 16, c0, c1, c2, c3);
  return q + 32;
}

// Only the address of the data goes into the chain, so the data must stay in place until the
// transfer is done. The unpack count has eight bits, with 0 meaning 256, while the tag takes
// sixteen; the two agree for n from 1 to 256.
void* DF_MPKT_MakeUnpackRef(void* p, uint32_t vuAddr, uint32_t n, const void* data) {
  if (!fits(p, 48)) return p;
  uint8_t* q = bytes(p);
  put_qw(q, TAG_CNT | 1, 0, 0, 0);
  put_qw(q + 16, 0, 0, 0, VIF_UNPACK_V4_32 | (n & 0xFF) << 16 | (vuAddr & 0x3FF));
  put_qw(q + 32, TAG_REF | (n & 0xFFFF), gaddr(data), 0, 0);
  return q + 48;
}

// Copies the data into the chain, so the source may be reused afterwards. The tag counts n + 1
// quadwords because the one with the unpack code comes first.
void* DF_MPKT_MakeUnpack(void* p, uint32_t vuAddr, uint32_t n, const void* data) {
  if (!fits(p, 32 + 16ull * n)) return p;
  uint8_t* q = bytes(p);
  put_qw(q, TAG_CNT | ((n + 1) & 0xFFFF), 0, 0, 0);
  put_qw(q + 16, 0, 0, 0, VIF_UNPACK_V4_32 | (n & 0xFF) << 16 | (vuAddr & 0x3FF));
  // The source may overlap the destination, but not the 32 header bytes, which are already written
  // by now.
  std::memmove(q + 32, data, 16ull * n);
  return q + 32 + 16ull * n;
}

void* DF_MPKT_MakeGSRegister(void* p, uint64_t reg, uint64_t value) {
  if (!fits(p, 64)) return p;
  uint8_t* q = bytes(p);
  put_qw(q, TAG_CNT | 3, 0, 0, 0);
  put_qw(q + 16, 0, 0, 0, VIF_DIRECT | 2);
  // One address-and-data entry follows: the value in the low half of the quadword, the register
  // number in the high half.
  put_qw64(q + 32, gif_tag(1, 1, 0), GIF_AD);
  put_qw64(q + 48, value, reg);
  return q + 64;
}

void* DF_MPKT_MakeEnd(void* p) {
  // Passing true lets the tag use the area's last 16 bytes, so a frame that ran full can still be
  // closed.
  if (!fits(p, 16, true)) return p;
  // A return tag ends the transfer when no call is pending, and otherwise goes back to the caller.
  // The same ending thus serves frame chains and called chains.
  put_qw(bytes(p), TAG_RET, 0, 0, 0);
  return bytes(p) + 16;
}

// The chain at address must end with a return tag, as DF_MPKT_MakeEnd writes; the transfer then
// goes on after this tag.
void* DF_MPKT_MakeCall(void* p, uint32_t address) {
  if (!fits(p, 16)) return p;
  put_qw(bytes(p), TAG_CALL, address, 0, 0);
  return bytes(p) + 16;
}

void* DF_MPKT_MakeTexSprite(void* p, const stMenuTexHead* head, const stMenuRect* r, const stMenuUV* uv,
                            uint32_t colour, uint32_t z) {
  if (!fits(p, 176)) return p;
  uint8_t* q = bytes(p);
  put_qw(q, TAG_CNT | 10, 0, 0, 0);
  put_qw(q + 16, 0, 0, 0, VIF_DIRECT | 9);
  put_qw64(q + 32, gif_tag(2, 1, 0), GIF_AD);
  put_qw64(q + 48, head->tex1, R_TEX1_1);
  put_qw64(q + 64, head->tex0, R_TEX0_1);
  // Sprite, textured, alpha blended, UV coordinates; RGBAQ UV XYZF2 UV XYZF2.
  put_qw64(q + 80, gif_tag(1, 5, GIF_PRE | uint64_t(0x156) << 47), 0x43431);
  put_qw(q + 96, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, colour >> 24);
  // Texture and screen coordinates are in sixteenths of a pixel.
  put_qw(q + 112, uint32_t(uv->u0 * 16), uint32_t(uv->v0 * 16), 0, 0);
  // The offsets put screen point (320, 224) at 0x8000 on both axes: 320 * 16 + 0x6C00 and 224 * 16
  // + 0x7200. Depth is shifted because its field starts at bit 4 of the word.
  put_qw(q + 128, uint32_t(r->x * 16) + SCREEN_X, uint32_t(r->y * 16) + SCREEN_Y, z << 4, 0);
  put_qw(q + 144, uint32_t(uv->u1 * 16), uint32_t(uv->v1 * 16), 0, 0);
  put_qw(q + 160, uint32_t((r->x + r->w) * 16) + SCREEN_X, uint32_t((r->y + r->h) * 16) + SCREEN_Y, z << 4, 0);
  return q + 176;
}

void* DF_MPKT_MakeTexSpriteI(void* p, uint32_t id, const stMenuRect* rect, const stMenuUV* uv, uint32_t colour,
                             uint32_t z) {
  stMenuTexHead head;
  // Returns null, not p, when the texture can't be made ready, so the result must be tested before
  // it is used as the next write address.
  if (!MenuTex_StandbyTexture(id, &head)) return nullptr;
  return DF_MPKT_MakeTexSprite(p, &head, rect, uv, colour, z);
}

void* DF_MPKT_MakeLoadImage(void* p, const void* data, int dbp, int psm, int x, int y, int w, int h) {
  LoadPlan lp;
  if (!plan_load(&lp, dbp, psm, x, y, w, h)) {
    plat_log("mpkt: image of %d x %d pixels (format %d) not sent", w, h, psm);
    return p;
  }
  if (!fits(p, load_bytes(lp))) return p;
  return write_load(bytes(p), lp, data, psm, w, h);
}

// Sends a texture and its palette to the GS addresses held in the image's own TEX0 value. Big
// images are cut into strips, planned first and written afterwards.
void* DF_MPKT_MakeTM2LoadImage(void* p, const void* image) {
  const uint8_t* img = static_cast<const uint8_t*>(image);
  if (!img || !MenuTex_Tm2Bytes(img)) {
    plat_log("mpkt: TM2 image at 0x%x is damaged; not sent", gaddr(img));
    return p;
  }
  uint64_t tex0;
  uint32_t data_size;
  std::memcpy(&tex0, img + 16, 8);
  std::memcpy(&data_size, img + 4, 4);
  const int tbp0 = int(tex0 & 0x3FFF);
  const int tbw = int(tex0 >> 14) & 0x3F;
  const int psm = int(tex0 >> 20) & 0x3F;
  const int tw = int(tex0 >> 26) & 0xF;
  const int th = int(tex0 >> 30) & 0xF;
  const int cbp = int(tex0 >> 37) & 0x3FFF;
  const int cpsm = int(tex0 >> 51) & 0xF;
  const int csm = int(tex0 >> 55) & 1;
  const int width = 1 << tw;
  // Pixels per strip, chosen so that a strip is at most 64 KB in the 32-bit, 8-bit and 4-bit
  // formats. An 8-bit image 512 wide gets 0x10000 >> 9 = 128 rows a strip.
  const int budget = psm == 0x13 || psm == 0x1B ? 0x10000 : psm == 0x14 ? 0x20000 : 0x4000;
  const int bpp = bits_per_pixel(psm);

  // The strips: every transfer moves the source on by what it sent and the destination by the
  // rows it covered, whatever the format.
  struct Strip {
    LoadPlan lp;
    int dbp, rows;
    const uint8_t* src;
  };
  Strip strips[64];  // at least 16 rows a strip, at most 1024 rows
  int count = 0;
  const uint8_t* src = img + 32;
  int dbp = tbp0;
  for (int left = 1 << th; left > 0;) {
    int rows = budget >> tw;
    if (rows > left) rows = left;
    rows &= 0xFFFF;
    if (rows <= 0 || count == 64) break;
    Strip& s = strips[count];
    if (!plan_load(&s.lp, dbp, psm, 0, 0, width, rows)) break;
    s.dbp = dbp;
    s.rows = rows;
    s.src = src;
    ++count;
    src += uint64_t(rows) * uint64_t(width) * uint64_t(bpp) / 8;
    // The destination counts in blocks: 128 rows of an 8-bit image with tbw 8 move it on by 128 *
    // 512 / 256 = 256.
    dbp += rows * tbw * 64 / block_pixels(psm);
    left -= rows;
  }
  LoadPlan clut{};
  bool has_clut = false;
  int cw = 0, ch = 0;
  // Only indexed formats have a palette. Its shape depends on the storage mode: one row when csm
  // is 1, otherwise 8 x 2 for 16 colours and 16 x 16 for 256.
  if (psm == 0x13 || psm == 0x14 || psm == 0x1B) {
    if (psm == 0x14) {
      cw = csm ? 16 : 8;
      ch = csm ? 1 : 2;
    } else {
      cw = csm ? 256 : 16;
      ch = csm ? 1 : 16;
    }
    has_clut = plan_load(&clut, cbp, cpsm, 0, 0, cw, ch);
  }
  uint64_t total = 0;
  for (int i = 0; i < count; ++i) total += load_bytes(strips[i].lp);
  if (has_clut) total += load_bytes(clut);
  if (!fits(p, total)) return p;
  uint8_t* q = bytes(p);
  for (int i = 0; i < count; ++i) q = write_load(q, strips[i].lp, strips[i].src, psm, width, strips[i].rows);
  // The palette lies directly after the pixel data, which starts at byte 32 and is data_size bytes
  // long.
  if (has_clut) q = write_load(q, clut, img + 32 + data_size, cpsm, cw, ch);
  return q;
}
