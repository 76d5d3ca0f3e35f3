/*
 * Builds the console's graphics packets in caller memory and sends them through the render queue.
 * The SetDef functions only fill structures; the Put, Exec and Swap functions then kick them or
 * write privileged registers. sdk_gparam, set by sceGsResetGraph, holds the video mode that the
 * default environments are derived from, so the reset has to come before them. Packet lengths are
 * read back from the tags, so tags and contents must agree.
 */
#include "lib/sdk/gs.h"

#include <algorithm>
#include <cstring>

#include "runtime/kernel/ps2c.h"
#include "runtime/kernel/ps2k.h"
#include "runtime/kernel/vsync.h"
#include "runtime/rq/rq.h"

namespace {

// Privileged register addresses.
constexpr uint32_t GS_PMODE = 0x12000000u, GS_SMODE2 = 0x12000020u, GS_DISPFB2 = 0x12000090u,
                   GS_DISPLAY2 = 0x120000A0u, GS_BGCOLOR = 0x120000E0u, GS_CSR = 0x12001000u,
                   GS_BUSDIR = 0x12001040u;

// General register numbers.
enum : uint64_t {
  R_PRIM = 0x00, R_RGBAQ = 0x01, R_XYOFFSET_1 = 0x18, R_PRMODECONT = 0x1A, R_SCISSOR_1 = 0x40,
  R_DTHE = 0x45, R_COLCLAMP = 0x46, R_TEST_1 = 0x47, R_FRAME_1 = 0x4C, R_ZBUF_1 = 0x4E,
  R_XYZ2 = 0x05, R_BITBLTBUF = 0x50, R_TRXPOS = 0x51, R_TRXREG = 0x52, R_TRXDIR = 0x53,
  R_FINISH = 0x61,
};

// Fields of a GIF tag: the end-of-packet bit, the image format, and the descriptor for
// address-and-data pairs. The low 15 bits, filled in by the callers, hold the loop count.
constexpr uint64_t GIF_EOP = 1ull << 15;
constexpr uint64_t GIF_IMAGE = 2ull << 58;
constexpr uint64_t GIF_AD = 0xE;
constexpr uint64_t ONE_F = 0x3F800000ull;
// Normal-mode kicks from memory; readbacks run the other way.
constexpr uint32_t CHCR_SEND = 0x101, CHCR_READ = 0x100;

constexpr uint64_t GIF_NREG1 = 1ull << 60;

void priv_write(uint32_t address, uint64_t value) { rq_priv_write(yrbo_rq(), address, 8, &value); }

void kick(uint32_t channel, uint32_t chcr, const void* address, uint32_t qwc) {
  rq_dma_kick(yrbo_rq(), channel, chcr, gaddr(address), qwc, 0);
}

void pair(GsADPair& p, uint64_t reg, uint64_t data) {
  p.data = data;
  p.addr = reg;
}

// Bit 16 enables the depth test and bits 17-18 choose the method. Zero gives 0x30000, a test that
// always passes; ztest = 2 gives 0x50000.
uint64_t test_of(int ztest) { return ztest ? (0x10000ull | static_cast<uint64_t>(ztest & 3) << 17) : 0x30000ull; }

// Frame-buffer pages of a w x h picture; 16-bit formats fit twice the rows in a page.
uint32_t pages_of(int psm, int w, int h) {
  // Both counts round up. 640 x 448 takes 10 * 14 = 140 pages in a 32-bit format and 10 * 7 = 70
  // in a 16-bit one.
  uint32_t across = static_cast<uint32_t>((w + 63) / 64);
  uint32_t down = static_cast<uint32_t>((psm & 2) ? (h + 63) / 64 : (h + 31) / 32);
  return across * down;
}

uint64_t xyz(int64_t x, int64_t y, uint32_t z) {
  return (static_cast<uint64_t>(x) & 0xFFFF) | (static_cast<uint64_t>(y) & 0xFFFF) << 16 |
         static_cast<uint64_t>(z) << 32;
}

uint64_t xyoffset(int64_t ofx, int64_t ofy) {
  return (static_cast<uint64_t>(ofx) & 0xFFFF) | (static_cast<uint64_t>(ofy) & 0xFFFF) << 32;
}

// Clears by drawing one sprite between two corners, given in sixteenths of a pixel. The order
// matters: the first test setting lets each pixel pass whatever its old depth, and the last one
// restores the caller's depth test for later drawing.
void fill_clear(GsClear& c, int ztest, int x, int y, int w, int h, uint64_t rgba, uint32_t z) {
  pair(c.testa, R_TEST_1, 0x30000);
  pair(c.prim, R_PRIM, 6);
  pair(c.rgbaq, R_RGBAQ, rgba | ONE_F << 32);
  pair(c.xyz2a, R_XYZ2, xyz(int64_t{x} * 16, int64_t{y} * 16, z));
  pair(c.xyz2b, R_XYZ2, xyz((int64_t{x} + w) * 16, (int64_t{y} + h) * 16, z));
  pair(c.testb, R_TEST_1, test_of(ztest));
}

// Pixel data of a transfer in quadwords, 0 for a format that cannot be sent.
uint64_t image_qwc(int psm, int64_t pixels) {
  // Divisions round down, so a partial last quadword is not counted. Four 32-bit pixels fill a
  // quadword, and sixteen 24-bit pixels fill three.
  switch (psm) {
    case 0: case 48: return static_cast<uint64_t>(pixels / 4);
    case 1: case 49: return static_cast<uint64_t>(3 * pixels / 16);
    case 2: case 10: case 50: case 58: return static_cast<uint64_t>(pixels / 8);
    case 19: case 27: return static_cast<uint64_t>(pixels / 16);
    case 20: case 36: case 44: return static_cast<uint64_t>(pixels / 32);
    default: return 0;
  }
}

alignas(16) uint8_t g_tail[16];  // the last, partial quadword of a readback

}  // namespace

SdkGParam sdk_gparam = {1, 2, 1, 3, nullptr, 0};

void sdk_gs_init() { sdk_gparam = SdkGParam{1, 2, 1, 3, nullptr, 0}; }

SdkGParam* sceGsGetGParam() { return &sdk_gparam; }

int sceGsResetGraph(int mode, int interlace, int omode, int ffmode) {
  // Mode 1 only flushes and other unknown modes do nothing. Mode 5 stores the video settings like
  // mode 0 but neither resets the GS nor removes the vsync callback.
  if (mode != 0 && mode != 1 && mode != 5) return 0;
  if (mode == 1) {
    priv_write(GS_CSR, 0x100);  // FLUSH
    return 0;
  }
  if (mode == 0) priv_write(GS_CSR, 0x200);  // RESET
  sdk_gparam.interlace = static_cast<int16_t>(interlace);
  sdk_gparam.omode = static_cast<int16_t>(omode);
  sdk_gparam.ffmode = ffmode ? 1 : 0;
  sdk_gparam.version = static_cast<uint8_t>((ps2c_gs_field() >> 3) | 0x1B);
  if (mode == 0 && sdk_gparam.vsync_callback) {
    // The interrupt is disabled before its handler is removed, and then the record is cleared so
    // that sceGsSyncV no longer sees a callback.
    DisableIntc(2);
    RemoveIntcHandler(2, sdk_gparam.vsync_callback_id);
    sdk_gparam.vsync_callback = nullptr;
    sdk_gparam.vsync_callback_id = 0;
  }
  return 0;
}

void sceGsResetPath() {
  static const RqQw codes[2] = {
      {{0x01000404u, 0x20000000u, 0, 0x05000000u}},              // STCYCL 4/4, STMASK 0, STMOD 0
      {{0x06000000u, 0x03000000u, 0x02000000u, 0x04000000u}},  // MSKPATH3 0, BASE, OFFSET, ITOP
  };
  Rq* rq = yrbo_rq();
  rq_fifo_write(rq, 1, &codes[0]);
  rq_fifo_write(rq, 1, &codes[1]);
}

int sceGsSetDefDrawEnv(GsDrawEnv* env, int psm, int w, int h, int ztest, int zpsm) {
  // Buffer width is counted in units of 64 pixels, rounded up: 640 gives 10.
  uint64_t fbw = static_cast<uint64_t>((w + 63) / 64) & 0x3F;
  pair(env->frame1, R_FRAME_1, fbw << 16 | static_cast<uint64_t>(psm & 0xF) << 24);
  uint32_t zbp = pages_of(psm, w, h);
  // The depth buffer starts after the frame buffers. Interlaced field mode has one frame buffer,
  // other modes have two: 640 x 448 at 32 bits puts it at page 140 or 280.
  if (!(sdk_gparam.interlace == 1 && sdk_gparam.ffmode == 0)) zbp *= 2;
  // Without a depth test, bit 32 also blocks depth writes.
  pair(env->zbuf1, R_ZBUF_1,
       (zbp & 0x1FF) | static_cast<uint64_t>(zpsm & 0xF) << 24 | (ztest ? 0ull : 1ull << 32));
  // Puts the picture in the middle of the 4096 x 4096 drawing space. For w = 640 the left edge is
  // 1728, stored as 27648 sixteenths.
  pair(env->xyoffset1, R_XYOFFSET_1, xyoffset((2048 - (w >> 1)) * 16, (2048 - (h >> 1)) * 16));
  pair(env->scissor1, R_SCISSOR_1,
       (static_cast<uint64_t>(w - 1) & 0x7FF) << 16 | (static_cast<uint64_t>(h - 1) & 0x7FF) << 48);
  // Only bit 0 of these three is set here; the rest of the data is left as it was.
  env->prmodecont.data |= 1;
  env->prmodecont.addr = R_PRMODECONT;
  env->colclamp.data |= 1;
  env->colclamp.addr = R_COLCLAMP;
  // Bit 1 of psm marks the 16-bit formats, which get dithering.
  env->dthe.data = (env->dthe.data & ~1ull) | ((psm >> 1) & 1);
  env->dthe.addr = R_DTHE;
  pair(env->test1, R_TEST_1, test_of(ztest));
  // The number of register pairs written, which is the loop count sceGsSetDefDBuff puts in its
  // tag.
  return 8;
}

void sceGsSetDefDispEnv(GsDispEnv* env, int psm, int w, int h, int dx, int dy) {
  const SdkGParam& gp = sdk_gparam;
  env->pmode = 0x66;
  env->smode2 = gp.interlace == 0 ? 2 : (gp.ffmode ? 3 : 1);
  env->dispfb = (static_cast<uint64_t>((w + 63) / 64) & 0x3F) << 9 |
                static_cast<uint64_t>(psm & 0xF) << 15;
  auto display = [](uint64_t x, uint64_t y, uint64_t magh, uint64_t dw, uint64_t dh) {
    return (x & 0xFFF) | (y & 0x7FF) << 12 | (magh & 0xF) << 23 | (dw & 0xFFF) << 32 |
           (dh & 0x7FF) << 44;
  };
  // The zero check protects the division below. For a mode that matches neither branch, or a zero
  // width here, env->display keeps its old value.
  if ((gp.omode == 2 || gp.omode == 3) && w != 0) {
    const bool pal = gp.omode == 3;
    // Rounds 2560 / w up to find how many video clocks one pixel lasts. For w = 640 this is 4, so
    // the register gets 3 and a displayed width of 2559.
    int64_t magh = (int64_t{w} + 2559) / w;
    int64_t x = dx * magh + (pal ? 656 : 636);
    int64_t base = gp.interlace == 1 ? (pal ? 72 : 50) : (pal ? 36 : 25);
    // An interlaced picture in frame mode covers twice as many display lines: h = 224 is stored as
    // 447.
    int64_t rows = (gp.interlace == 1 && gp.ffmode) ? 2 * int64_t{h} : h;
    env->display = display(static_cast<uint64_t>(x), static_cast<uint64_t>(dy + base),
                           static_cast<uint64_t>(magh - 1), static_cast<uint64_t>(w * magh - 1),
                           static_cast<uint64_t>(rows - 1));
  } else if (gp.omode == 0x50) {
    // Centres the picture in 720 pixels at two clocks each: w = 640 and dx = 0 give (0 + 40) * 2 +
    // 232 = 312.
    int64_t x = (dx + (720 - w) / 2) * 2 + 232;
    env->display = display(static_cast<uint64_t>(x), static_cast<uint64_t>(dy + 35), 1,
                           static_cast<uint64_t>(2 * int64_t{w} - 1),
                           static_cast<uint64_t>(int64_t{h} - 1));
  }
  env->bgcolor = 0;
}

int sceGsSetDefClear(GsClear* clear, int ztest, int x, int y, int w, int h, int r, int g, int b,
                     int a, int z) {
  uint64_t rgba = static_cast<uint64_t>(r & 0xFF) | static_cast<uint64_t>(g & 0xFF) << 8 |
                  static_cast<uint64_t>(b & 0xFF) << 16 | static_cast<uint64_t>(a & 0xFF) << 24;
  fill_clear(*clear, ztest, x, y, w, h, rgba, static_cast<uint32_t>(z));
  return 6;
}

void sceGsSetDefDBuff(GsDBuff* db, int psm, int w, int h, int ztest, int zpsm, int clear) {
  sceGsSetDefDispEnv(&db->disp[0], psm, w, h, 0, 0);
  sceGsSetDefDispEnv(&db->disp[1], psm, w, h, 0, 0);
  sceGsSetDefDrawEnv(&db->draw0, psm, w, h, ztest, zpsm);
  sceGsSetDefDrawEnv(&db->draw1, psm, w, h, ztest, zpsm);
  if (clear) {
    // The same corner that the drawing offset maps to the top left of the screen, so the sprite
    // covers exactly the picture.
    int x = 2048 - (w >> 1), y = 2048 - (h >> 1);
    fill_clear(db->clear0, ztest, x, y, w, h, 0, 0);
    fill_clear(db->clear1, ztest, x, y, w, h, 0, 0);
  }
  // Eight pairs of drawing state, plus the six of the clear if wanted. Leaving the clear out of
  // the count keeps it from being sent.
  uint64_t tag = (clear ? 14u : 8u) | GIF_EOP | GIF_NREG1;
  db->giftag0 = GsGiftag{tag, GIF_AD};
  db->giftag1 = GsGiftag{tag, GIF_AD};
  const SdkGParam& gp = sdk_gparam;
  if (gp.interlace == 0 || (gp.interlace == 1 && gp.ffmode == 1)) {
    // Buffer 1 follows buffer 0: draw into one while the other is shown.
    uint64_t fbp = pages_of(psm, w, h) & 0x1FF;
    // Only draw0 and disp[1] move to the second buffer, because side 0 shows the first buffer
    // while drawing the second, and side 1 does the reverse.
    db->draw0.frame1.data = (db->draw0.frame1.data & ~0x1FFull) | fbp;
    db->disp[1].dispfb = (db->disp[1].dispfb & ~0x1FFull) | fbp;
  }
}

void sceGsSetHalfOffset(GsDrawEnv* env, int x, int y, int half) {
  // Takes the picture size back from the scissor, so the environment must already be filled in. A
  // right edge of 639 gives a half width of 320, and x and y are the centre.
  uint64_t sc = env->scissor1.data;
  int64_t scax1 = static_cast<int64_t>((sc >> 16) & 0x7FF), scay1 = static_cast<int64_t>((sc >> 48) & 0x7FF);
  int64_t ofx = (x - (scax1 + 1) / 2) * 16, ofy = (y - (scay1 + 1) / 2) * 16;
  // The other field of an interlaced picture lies half a line lower: only Y moves.
  if (half) ofy += 8;
  env->xyoffset1.data = xyoffset(ofx, ofy);
}

int sceGsPutDrawEnv(GsGiftag* giftag) {
  // One quadword for the tag plus one per pair: a count of 14 sends 15. The pairs must therefore
  // follow the tag directly in memory.
  kick(2, CHCR_SEND, giftag, static_cast<uint32_t>(giftag->lo & 0x7FFF) + 1);
  return 0;
}

void sceGsPutDispEnv(const GsDispEnv* env) {
  priv_write(GS_PMODE, env->pmode);
  priv_write(GS_SMODE2, env->smode2);
  priv_write(GS_DISPFB2, env->dispfb);
  priv_write(GS_DISPLAY2, env->display);
  priv_write(GS_BGCOLOR, env->bgcolor);
}

int sceGsSwapDBuff(GsDBuff* db, int which) {
  // Only bit 0 of which counts, so a running frame counter can be passed.
  sceGsPutDispEnv(&db->disp[which & 1]);
  sceGsPutDrawEnv((which & 1) ? &db->giftag1 : &db->giftag0);
  return 0;
}

int sceGsSyncV(int) {
  ps2_vsync_wait();
  // The field is reported only with a callback installed or in interlaced mode; otherwise the
  // result is 0.
  if (sdk_gparam.vsync_callback || sdk_gparam.interlace == 1) return static_cast<int>(ps2c_gs_field());
  return 0;
}

// Kicks are finished when they return, so there is no path to wait for.
int sceGsSyncPath(int, int) { return 0; }

int sceGsSetDefLoadImage(GsLoadImage* lp, int dbp, int dbw, int dpsm, int x, int y, int w, int h) {
  uint64_t q = image_qwc(dpsm, int64_t{w} * h);
  // The tag's count has 15 bits. A larger image returns 0 with lp untouched: 640 x 448 at 32 bits
  // needs 71680 quadwords and has to be sent in bands.
  if (q > 0x7FFF) return 0;
  // No end-of-packet bit here, because the image tag and its pixels continue the packet.
  lp->giftag0 = GsGiftag{4 | GIF_NREG1, GIF_AD};
  pair(lp->bitbltbuf, R_BITBLTBUF,
       static_cast<uint64_t>(dbp & 0x3FFF) << 32 | static_cast<uint64_t>(dbw & 0x3F) << 48 |
           static_cast<uint64_t>(dpsm & 0x3F) << 56);
  pair(lp->trxpos, R_TRXPOS,
       static_cast<uint64_t>(x & 0x7FF) << 32 | static_cast<uint64_t>(y & 0x7FF) << 48);
  pair(lp->trxreg, R_TRXREG,
       static_cast<uint64_t>(w & 0xFFF) | static_cast<uint64_t>(h & 0xFFF) << 32);
  pair(lp->trxdir, R_TRXDIR, 0);
  lp->giftag1 = GsGiftag{q | GIF_EOP | GIF_IMAGE, 0};
  return 6;
}

int sdk_gs_load_rows(int psm, int width) {
  // Bands stay a little under the 0x7FFF-quadword limit of one transfer.
  constexpr int64_t BAND_BYTES = 524224;
  const uint64_t q = image_qwc(psm, 128);  // quadwords of 128 pixels: the bits per pixel
  if (!q || width <= 0) return 0;
  // For 640 pixels at 32 bits, q is 32 and a row takes 2560 bytes, so a band has 204 rows, or
  // 32640 quadwords. A very wide row still gives 1.
  const int64_t row_bytes = std::max<int64_t>(1, int64_t(width) * int64_t(q) / 8);
  return int(std::max<int64_t>(1, BAND_BYTES / row_bytes));
}

int sceGsExecLoadImage(GsLoadImage* lp, const void* pixels) {
  // The setup has to go first, since it ends with the tag that announces the pixels. The second
  // length is read from that same tag.
  kick(2, CHCR_SEND, lp, 6);
  kick(2, CHCR_SEND, pixels, static_cast<uint32_t>(lp->giftag1.lo & 0x7FFF));
  return 0;
}

int sceGsSetDefStoreImage(GsStoreImage* sp, int sbp, int sbw, int spsm, int x, int y, int w,
                          int h) {
  sp->vifcode[0] = 0;            // NOP
  sp->vifcode[1] = 0x06008000u;  // MSKPATH3: path 3 masked
  sp->vifcode[2] = 0x13000000u;  // FLUSHA
  sp->vifcode[3] = 0x50000006u;  // DIRECT 6
  sp->giftag = GsGiftag{5 | GIF_EOP | GIF_NREG1, GIF_AD};
  pair(sp->bitbltbuf, R_BITBLTBUF,
       static_cast<uint64_t>(sbp & 0x3FFF) | static_cast<uint64_t>(sbw & 0x3F) << 16 |
           static_cast<uint64_t>(spsm & 0x3F) << 24);
  pair(sp->trxpos, R_TRXPOS, static_cast<uint64_t>(x & 0x7FF) | static_cast<uint64_t>(y & 0x7FF) << 16);
  pair(sp->trxreg, R_TRXREG, static_cast<uint64_t>(w & 0xFFF) | static_cast<uint64_t>(h & 0xFFF) << 32);
  pair(sp->finish, R_FINISH, 0);
  // Writing the direction register starts the transfer, so it comes after the area and format are
  // set.
  pair(sp->trxdir, R_TRXDIR, 1);
  return 7;
}

int sceGsExecStoreImage(GsStoreImage* sp, void* dst) {
  // The size and format are read back from the packet. q counts whole quadwords and r the bytes
  // left over: 10 x 3 pixels at 32 bits are 120 bytes, so q = 7 and r = 8. An unknown format
  // leaves both at 0 and reads no data.
  uint64_t w = sp->trxreg.data & 0xFFF, h = (sp->trxreg.data >> 32) & 0xFFF;
  uint64_t n = w * h;
  uint64_t q = 0, r = 0, rows = 1;
  switch ((sp->bitbltbuf.data >> 24) & 0x3F) {
    case 0: case 48: q = n / 4; r = (4 * n) & 0xC; rows = 4; break;
    case 1: case 49: q = 3 * n / 16; r = (3 * n) & 0xF; rows = 16; break;
    case 2: case 10: case 50: case 58: q = n / 8; r = (2 * n) & 0xE; rows = 8; break;
    case 19: case 27: q = n / 16; r = n & 0xF; rows = 8; break;
    case 20: case 36: case 44: q = n / 32; r = (n / 2) & 0xF; rows = 8; break;
    default: break;
  }
  if (r) {
    // The GS sends whole quadwords: ask for whole padded rows.
    uint64_t padded = (h + rows - 1) / rows * rows;
    sp->trxreg.data = (sp->trxreg.data & ~(0xFFFull << 32)) | (padded & 0xFFF) << 32;
  }
  // Writing bit 1 clears the FINISH flag, here before the transfer and again at the end.
  priv_write(GS_CSR, 2);
  kick(1, CHCR_SEND, sp, 7);
  // The bus is turned round only after the request has been sent, and back once the data is in;
  // sends need the normal direction.
  priv_write(GS_BUSDIR, 1);
  uint8_t* out = static_cast<uint8_t*>(dst);
  // Reads go in a block that is a multiple of 8 quadwords, then the remainder: q = 20 is read as
  // 16 and 4.
  uint32_t whole = static_cast<uint32_t>(q & ~7ull), rest = static_cast<uint32_t>(q & 7);
  if (whole) kick(1, CHCR_READ, out, whole);
  if (rest) kick(1, CHCR_READ, out + whole * 16, rest);
  if (r) {
    std::memset(g_tail, 0, sizeof g_tail);
    // The last quadword lands in g_tail and only its r valid bytes are copied, so nothing is
    // written past the end of dst. In the 120-byte case, 8 bytes go to offset 112.
    kick(1, CHCR_READ, g_tail, 1);
    std::memcpy(out + q * 16, g_tail, r);
  }
  priv_write(GS_BUSDIR, 0);
  priv_write(GS_CSR, 2);
  static const RqQw unmask = {{0x06000000u, 0, 0, 0}};  // MSKPATH3 0: path 3 open again
  rq_fifo_write(yrbo_rq(), 1, &unmask);
  return 0;
}

// Accepts the call and changes nothing; the video mode used here comes from sceGsResetGraph.
int SetGsCrt(int, int, int) { return 0; }

void FlushCache(int) {}
