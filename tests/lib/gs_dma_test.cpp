// Console GS and DMA calls: packets they build, and what reaches the render queue.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/sdk/dma.h"
#include "lib/sdk/gs.h"
#include "runtime/kernel/ps2c.h"
#include "runtime/kernel/vsync.h"
#include "runtime/plat/lowmem.h"
#include "runtime/rq/rq_int.h"
#include "tests/support/dma_chain.h"
#include "tests/support/gif_packet.h"
#include "tests/support/rq_fresh.h"

namespace {

// Game-visible memory for one object of T.
template <class T>
struct Low {
  // The block is larger than the object by 4096 bytes, and the destructor must pass the same sum
  // when it frees it.
  T* p = static_cast<T*>(plat_low_alloc(sizeof(T) + 4096));
  // Starting from zero lets a test tell a field that a call left alone from one it wrote, as the
  // check that clear0.prim.addr is still 0 does.
  Low() { std::memset(static_cast<void*>(p), 0, sizeof(T)); }
  ~Low() { plat_low_free(p, sizeof(T) + 4096); }
  T* operator->() { return p; }
};

// The queue is made fresh on both sides of each test, so record counts and the indexes given to
// hdr and fld start from 0 and nothing leaks into the next test.
class SdkGs : public ::testing::Test {
 protected:
  void SetUp() override { rq_fresh(); }
  void TearDown() override { rq_fresh(); }
  static uint64_t priv(uint32_t off) {
    uint64_t v;
    std::memcpy(&v, yrbo_rq()->priv + off, 8);
    return v;
  }
  // The index follows recording order and is not range-checked, so assert rq_rec_count before
  // reading a record.
  static const RqRecHeader& hdr(uint32_t i) {
    return reinterpret_cast<const RqRecHeader*>(yrbo_rq()->rec->headers.data)[i];
  }
  // The offset is added before the cast, so it counts in units of fields.data and not in 64-bit
  // fields.
  static const uint64_t* fld(uint32_t i) {
    return reinterpret_cast<const uint64_t*>(yrbo_rq()->rec->fields.data + hdr(i).field_offset);
  }
};

TEST_F(SdkGs, DoubleBufferFrameMode) {
  sceGsResetGraph(0, 1, 2, 1);
  Low<GsDBuff> db;
  sceGsSetDefDBuff(db.p, 0, 640, 448, 1, 0, 1);
  // 14 register pairs: 8 for the drawing environment and 6 for the clear. Without the clear the
  // count is 8, as the field mode test shows.
  EXPECT_EQ(db->giftag0.lo & 0x7FFF, 14u);
  EXPECT_EQ(db->giftag1.lo, 14u | 1u << 15 | 1ull << 60);
  EXPECT_EQ(db->giftag1.hi, 0xEu);
  // A PSMCT32 page is 64 x 32 pixels, so one buffer takes 640/64 * 448/32 = 10 * 14 = 140 pages.
  // The second buffer starts at 140 and the Z buffer behind both, at 280.
  EXPECT_EQ(db->draw0.frame1.data & 0x1FF, 140u);
  EXPECT_EQ(db->draw1.frame1.data & 0x1FF, 0u);
  EXPECT_EQ(db->disp[1].dispfb & 0x1FF, 140u);
  EXPECT_EQ(db->disp[0].dispfb & 0x1FF, 0u);
  EXPECT_EQ(db->draw0.zbuf1.data & 0x1FF, 280u);
  EXPECT_EQ(db->draw0.zbuf1.addr, 0x4Eu);
  EXPECT_EQ(db->draw0.test1.data, 0x10000u | 1u << 17);
  // Offsets are in sixteenths of a pixel and put the screen's centre at 2048: X is (2048 - 320) *
  // 16 = 27648. The clear sprite's corners below use the same origin.
  EXPECT_EQ(db->draw0.xyoffset1.data, (2048ull - 320) * 16 | (2048ull - 224) * 16 << 32);
  EXPECT_EQ(db->draw0.scissor1.data, 639ull << 16 | 447ull << 48);
  EXPECT_EQ(db->clear0.prim.data, 6u);
  EXPECT_EQ(db->clear0.xyz2a.data, (2048ull - 320) * 16 | (2048ull - 224) * 16 << 16);
  EXPECT_EQ(db->clear0.xyz2b.data, (2048ull + 320) * 16 | (2048ull + 224) * 16 << 16);
  // The colour is zero; the upper word is the float 1.0 for Q.
  EXPECT_EQ(db->clear0.rgbaq.data, 0x3F800000ull << 32);
  EXPECT_EQ(db->disp[0].smode2, 3u);

  // Swapping shows buffer 1 and draws into buffer 0 with a cleared screen.
  sceGsSwapDBuff(db.p, 1);
  Rq* rq = yrbo_rq();
  EXPECT_EQ(priv(0x90), db->disp[1].dispfb);
  EXPECT_EQ(priv(0xA0), db->disp[1].display);
  EXPECT_EQ(priv(0x00), 0x66u);
  EXPECT_EQ(rq->gs_ctx[0].frame & 0x1FF, 0u);
  EXPECT_EQ(rq->gs_ctx[0].test, 0x10000u | 1u << 17);
  // Register writes only change the queue's state, so the clear sprite is the sole record of the
  // swap.
  ASSERT_EQ(rq_rec_count(rq->rec), 1u);
  EXPECT_EQ(hdr(0).cls, 3);  // the clear sprite
  // Index 2 picks the same drawing environment as 0 would, so only the parity of the index counts
  // here.
  sceGsSwapDBuff(db.p, 2);
  EXPECT_EQ(rq->gs_ctx[0].frame & 0x1FF, 140u);
}

TEST_F(SdkGs, DoubleBufferFieldModeAndDrawEnvDetails) {
  sceGsResetGraph(0, 1, 2, 0);
  Low<GsDBuff> db;
  // The high bits are set beforehand to show that the call changes bit 0 alone: 0xF0 becomes 0xF1
  // here, and 0xF1 becomes 0xF0 in DTHE.
  db->draw0.prmodecont.data = 0xF0;
  db->draw0.dthe.data = 0xF1;
  sceGsSetDefDBuff(db.p, 1, 512, 224, 0, 1, 0);
  EXPECT_EQ(db->giftag0.lo & 0x7FFF, 8u);
  EXPECT_EQ(db->draw0.frame1.data & 0x1FF, 0u);
  EXPECT_EQ(db->disp[1].dispfb & 0x1FF, 0u);
  EXPECT_EQ(db->draw0.zbuf1.data, 56u | 1u << 24 | 1ull << 32);  // not doubled; ZMSK
  EXPECT_EQ(db->draw0.test1.data, 0x30000u);
  EXPECT_EQ(db->draw0.prmodecont.data, 0xF1u);
  EXPECT_EQ(db->draw0.dthe.data, 0xF0u);  // PSMCT24 is not 16-bit: no dithering
  EXPECT_EQ(db->clear0.prim.addr, 0u);     // no clear asked: left alone
  EXPECT_EQ(db->disp[0].smode2, 1u);
  // A 16-bit format counts 64-row pages.
  GsDrawEnv e{};
  sceGsResetGraph(5, 0, 2, 0);
  EXPECT_EQ(sceGsSetDefDrawEnv(&e, 2, 640, 448, 2, 0), 8);
  // 640 x 448 is 10 * 7 = 70 pages in this format. The count is doubled because this mode is not
  // interlaced, unlike the interlaced field mode above.
  EXPECT_EQ(e.zbuf1.data & 0x1FF, 10u * 7 * 2);
  EXPECT_EQ(e.dthe.data, 1u);
  // Field drawing moves the offset half a line down; X stays on the pixel grid.
  sceGsSetHalfOffset(&e, 2048, 2048, 1);
  EXPECT_EQ(e.xyoffset1.data, ((2048ull - 320) * 16) | ((2048ull - 224) * 16 + 8) << 32);
  sceGsSetHalfOffset(&e, 2048, 2048, 0);
  EXPECT_EQ(e.xyoffset1.data, ((2048ull - 320) * 16) | ((2048ull - 224) * 16) << 32);
}

TEST_F(SdkGs, DisplayEnvironments) {
  // The horizontal magnification comes from dividing the output's width in clocks by w. With 512
  // pixels, 2560 / 512 = 5 gives MAGH 4 and DW 5 * 512 - 1 = 2559, and a dx of 2 moves the picture
  // by 2 * 5 clocks. Interlaced frame mode doubles the height: 224 lines give DH 447.
  struct Case {
    int interlace, omode, ffmode, w, h, dx, dy;
    uint64_t dx_out, dy_out, magh, dw, dh;
    uint64_t smode2;
  } cases[] = {
      {1, 2, 0, 640, 224, 0, 0, 636, 50, 3, 2559, 223, 1},
      {1, 2, 1, 640, 224, 0, 0, 636, 50, 3, 2559, 447, 3},
      {0, 3, 0, 512, 256, 2, 3, 656 + 2 * 5, 36 + 3, 4, 2559, 255, 2},
      {1, 0x50, 0, 640, 480, 0, 0, (40 * 2 + 232), 35, 1, 1279, 479, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.omode);
    sceGsResetGraph(5, c.interlace, c.omode, c.ffmode);
    GsDispEnv d{};
    sceGsSetDefDispEnv(&d, 0, c.w, c.h, c.dx, c.dy);
    EXPECT_EQ(d.pmode, 0x66u);
    EXPECT_EQ(d.smode2, c.smode2);
    EXPECT_EQ(d.dispfb, static_cast<uint64_t>(c.w / 64) << 9);
    EXPECT_EQ(d.display & 0xFFF, c.dx_out);
    EXPECT_EQ((d.display >> 12) & 0x7FF, c.dy_out);
    EXPECT_EQ((d.display >> 23) & 0xF, c.magh);
    EXPECT_EQ((d.display >> 32) & 0xFFF, c.dw);
    EXPECT_EQ((d.display >> 44) & 0x7FF, c.dh);
  }
  sceGsResetGraph(5, 1, 7, 0);
  GsDispEnv d{};
  d.display = 0x1234;
  sceGsSetDefDispEnv(&d, 0, 640, 224, 0, 0);
  EXPECT_EQ(d.display, 0x1234u);  // unknown output: DISPLAY untouched
  sceGsResetGraph(5, 1, 2, 0);
  sceGsSetDefDispEnv(&d, 0, 0, 224, 0, 0);  // zero width: no division, DISPLAY untouched
  EXPECT_EQ(d.display, 0x1234u);
}

TEST_F(SdkGs, ResetGraphModes) {
  SdkGParam* gp = sceGsGetGParam();
  EXPECT_EQ(gp->interlace, 1);
  EXPECT_EQ(gp->omode, 2);
  EXPECT_EQ(gp->ffmode, 1);
  EXPECT_EQ(gp->version, 3);
  // CSR is filled with ones so that a reset shows as a change to 0, while the modes that must not
  // reset leave 0xFF.
  uint64_t csr = 0xFF;
  std::memcpy(yrbo_rq()->priv + 0x1000, &csr, 8);
  sceGsResetGraph(1, 0, 3, 0);  // FLUSH only
  EXPECT_EQ(gp->omode, 2);
  EXPECT_EQ(priv(0x1000), 0xFFu);
  // Mode 5 stores the parameters without touching CSR, and an ffmode of 7 is stored as 1.
  sceGsResetGraph(5, 0, 3, 7);
  EXPECT_EQ(gp->interlace, 0);
  EXPECT_EQ(gp->omode, 3);
  EXPECT_EQ(gp->ffmode, 1);
  EXPECT_EQ(gp->version, 0x1B);
  EXPECT_EQ(priv(0x1000), 0xFFu);
  sceGsResetGraph(0, 1, 2, 0);
  EXPECT_EQ(priv(0x1000), 0u);  // RESET
  EXPECT_EQ(gp->ffmode, 0);
  sceGsResetGraph(3, 0, 0, 0);  // other modes do nothing
  EXPECT_EQ(gp->interlace, 1);
  EXPECT_EQ(SetGsCrt(1, 2, 1), 0);
  EXPECT_EQ(sceGsSyncPath(0, 0), 0);
}

TEST_F(SdkGs, SyncVReturnsTheFieldOnlyWhenInterlaced) {
  // The hooks are lambdas without captures, so the counter must be static, and it has to be zeroed
  // by hand on each run.
  static uint32_t steps;
  steps = 0;
  VsyncDeps deps = sp_vsync_default_deps();
  // Each simulated vblank advances the count that vblank_count reports, so a wait on that count
  // can end without a real display.
  deps.busy_vblank = [] { steps++; };
  deps.vblank_count = [] { return steps; };
  sp_vsync_set_deps(&deps);
  sceGsResetGraph(5, 0, 2, 0);
  EXPECT_EQ(sceGsSyncV(0), 0);
  EXPECT_EQ(steps, 1u);  // exactly one vblank step
  sceGsResetGraph(5, 1, 2, 0);
  int f = sceGsSyncV(0);
  EXPECT_EQ(static_cast<uint32_t>(f), ps2c_gs_field());
  EXPECT_EQ(steps, 2u);
  // The hooks outlive the test body and would keep counting into steps if they stayed installed.
  sp_vsync_set_deps(nullptr);
}

TEST_F(SdkGs, LoadImageSizesAndUpload) {
  Low<GsLoadImage> lp;
  // 256 * 256 * 4 bytes / 16 = 16384 quadwords, which fits the tag's 15-bit count.
  EXPECT_EQ(sceGsSetDefLoadImage(lp.p, 0, 4, 0, 0, 0, 256, 256), 6);
  EXPECT_EQ(lp->giftag1.lo, 16384u | 1u << 15 | 2ull << 58);
  // 512 * 512 * 4 / 16 = 65536 quadwords does not fit in 15 bits, so the call returns 0.
  EXPECT_EQ(sceGsSetDefLoadImage(lp.p, 0, 8, 0, 0, 0, 512, 512), 0);
  EXPECT_EQ(lp->giftag1.lo & 0x7FFF, 16384u);  // refused: nothing written
  struct Case {
    int psm, w, h;
    uint64_t q;
  } cases[] = {{1, 16, 16, 48}, {2, 16, 16, 32}, {58, 8, 8, 8}, {19, 16, 16, 16},
               {44, 32, 32, 32}, {5, 16, 16, 0}};
  // The count is width * height * bits per pixel / 128: format 1 has 24 bits, so 256 * 24 / 128 =
  // 48. The unknown format 5 still returns 6, but with a count of 0.
  for (const Case& c : cases) {
    EXPECT_EQ(sceGsSetDefLoadImage(lp.p, 0, 1, c.psm, 0, 0, c.w, c.h), 6) << c.psm;
    EXPECT_EQ(lp->giftag1.lo & 0x7FFF, c.q) << c.psm;
  }
  // 4 x 2 pixels of PSMCT32 at (3, 5) into block 0x40: one UPLOAD with the 32 bytes.
  sceGsSetDefLoadImage(lp.p, 0x40, 1, 0, 3, 5, 4, 2);
  DmaBuf px(2);
  // Each word differs, so the comparison at the end also catches pixels copied in the wrong order.
  for (uint32_t i = 0; i < 8; i++) px.word(0x01010101u * i);
  EXPECT_EQ(sceGsExecLoadImage(lp.p, reinterpret_cast<void*>(static_cast<uintptr_t>(px.base()))), 0);
  Rq* rq = yrbo_rq();
  ASSERT_EQ(rq_rec_count(rq->rec), 1u);
  // Block, buffer width, format, x, y, width and height come first, followed by the size of 4 * 2
  // * 4 = 32 bytes.
  EXPECT_EQ(std::vector<uint64_t>(fld(0), fld(0) + 11),
            (std::vector<uint64_t>{0x40, 1, 0, 3, 5, 4, 2, 32, 0, 32, 0}));
  EXPECT_EQ(std::memcmp(rq->rec->data.data, px.at(px.base()), 32), 0);
}

TEST_F(SdkGs, StoreImagePadsRowsAndReadsBack) {
  Low<GsStoreImage> sp;
  // The return value of 7 is one quadword of VIF codes plus the 6 that the DIRECT code in
  // vifcode[3] announces.
  EXPECT_EQ(sceGsSetDefStoreImage(sp.p, 0x20, 1, 0, 1, 2, 3, 1), 7);
  EXPECT_EQ(sp->vifcode[1], 0x06008000u);
  EXPECT_EQ(sp->vifcode[3], 0x50000006u);
  // A store reads from GS memory, so block and width go into the source half of BITBLTBUF, the low
  // 32 bits; TRXPOS likewise holds x and y in its low half.
  EXPECT_EQ(sp->bitbltbuf.data, 0x20u | 1u << 16);
  EXPECT_EQ(sp->trxpos.data, 1u | 2u << 16);
  EXPECT_EQ(sp->trxdir.data, 1u);
  DmaBuf dst(8);
  // The pattern marks bytes that the read-back must not touch.
  for (int i = 0; i < 32; i++) dst.word(0xEEEEEEEE);
  Rq* rq = yrbo_rq();
  // The counter is cumulative, so the test compares differences.
  uint64_t before = rq->readbacks;
  sceGsExecStoreImage(sp.p, reinterpret_cast<void*>(static_cast<uintptr_t>(dst.base())));
  EXPECT_EQ(sp->trxreg.data, 3u | 4ull << 32);  // q 0, r 12: height padded to 4 rows
  EXPECT_EQ(rq->readbacks - before, 1u);        // one quadword for the partial tail
  ASSERT_EQ(rq_rec_count(rq->rec), 1u);
  EXPECT_EQ(hdr(0).type, RQ_REC_READBACK);
  EXPECT_EQ(fld(0)[7], 1u);
  EXPECT_EQ(*dst.at(dst.base() + 12), 0xEEEEEEEEu);  // only 12 bytes copied
  EXPECT_EQ(priv(0x1040), 0u);                       // BUSDIR back to host-to-GS
  EXPECT_EQ(priv(0x1000) & 2, 0u);                   // FINISH cleared
  // 8 x 4 PSMCT32: 8 whole quadwords in one kick, no tail.
  sceGsSetDefStoreImage(sp.p, 0, 1, 0, 0, 0, 8, 4);
  // 8 * 4 * 4 = 128 bytes fill the 8 quadwords of dst exactly.
  before = rq->readbacks;
  sceGsExecStoreImage(sp.p, reinterpret_cast<void*>(static_cast<uintptr_t>(dst.base())));
  EXPECT_EQ(rq->readbacks - before, 1u);
  EXPECT_EQ(fld(1)[7], 8u);
  EXPECT_EQ((sp->trxreg.data >> 32) & 0xFFF, 4u);
}

TEST_F(SdkGs, ResetPathWritesVifCodes) {
  Rq* rq = yrbo_rq();
  // Values other than zero show that the path reset really writes both registers.
  rq->vif_base = 5;
  rq->vif_mask = 7;
  sceGsResetPath();
  EXPECT_EQ(rq->vif_cl, 4u);
  EXPECT_EQ(rq->vif_wl, 4u);
  EXPECT_EQ(rq->vif_mask, 0u);
  EXPECT_EQ(rq->vif_base, 0u);
  EXPECT_EQ(rq->vif_code >> 24, 0x04u);  // ITOP was the last code
}

TEST_F(SdkGs, PutDrawEnvKicksTheTagAndItsPairs) {
  Low<GsDBuff> db;
  sceGsResetGraph(0, 1, 2, 1);
  sceGsSetDefDBuff(db.p, 0, 640, 448, 1, 0, 0);
  // The call gets only the tag's address and finds the register pairs behind it, so the tag and
  // its pairs must stay adjacent in the structure.
  EXPECT_EQ(sceGsPutDrawEnv(&db->giftag0), 0);
  Rq* rq = yrbo_rq();
  EXPECT_EQ(rq->gs_ctx[0].frame & 0x1FF, 140u);
  EXPECT_EQ(rq->gs_reg[0x46], 1u);  // COLCLAMP
  EXPECT_EQ(rq_rec_count(rq->rec), 0u);
}

TEST(SdkDma, SendShadowAndKick) {
  // These tests have no fixture, so they reset the queue and the DMA state themselves.
  yrbo_rq_reset();
  sdk_dma_init();
  EXPECT_EQ(sceDmaGetChan(10), nullptr);
  sceDmaChan* vif1 = sceDmaGetChan(1);
  sceDmaChan* gifc = sceDmaGetChan(2);
  // A channel handle is the console's hardware address and serves as a key: sdk_dma_reg turns it
  // into the shadow registers that the code reads and writes.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(gifc), 0x1000a000u);
  EXPECT_EQ(sdk_dma_reg(gifc), &sdk_dma_chan_reg[8]);
  EXPECT_EQ(sdk_dma_reg(sceDmaGetChan(4)), &sdk_dma_chan_reg[13]);

  DmaBuf b(16);
  uint32_t tag = b.tag(DMA_END, 1);
  b.words({vif::mark(0x1234), 0, 0, 0});
  SdkDmaChanReg* r = sdk_dma_reg(vif1);
  // The send keeps the upper half and the direction bit, replaces the mode bits with chain mode
  // and sets the start bit: 0x10D becomes 0x105. The stored value ends as 5, because the transfer
  // is over when the call returns.
  r->chcr = 0xFFFF0000u | 0x10D;
  void* tp = reinterpret_cast<void*>(static_cast<uintptr_t>(tag));
  EXPECT_EQ(sceDmaSend(vif1, tp), static_cast<int>(0xFFFF0000u | 0x105));
  EXPECT_EQ(r->chcr, 0xFFFF0000u | 5);
  EXPECT_EQ(r->tadr, tag);
  EXPECT_EQ(r->qwc, 0u);
  EXPECT_EQ(sceDmaSync(vif1, 1), 0);
  EXPECT_EQ(yrbo_rq()->vif_mark, 0x1234u);
  // The mark is cleared so that only a second transfer can bring it back.
  yrbo_rq()->vif_mark = 0;
  sceDmaSend(vif1, tp);  // the start bit is clear: the second send kicks again
  EXPECT_EQ(yrbo_rq()->vif_mark, 0x1234u);
  EXPECT_EQ(sceDmaSync(vif1, 1), 0);
  EXPECT_EQ(sceDmaSync(vif1, 0), 0);
  // A TADR of all ones is kept by the send instead of being replaced by the tag's address; MADR
  // behaves the same way in sceDmaSendN below.
  r->tadr = 0xFFFFFFFFu;
  sceDmaSend(vif1, tp);
  EXPECT_EQ(r->tadr, 0xFFFFFFFFu);

  // Normal mode on the GIF channel.
  std::vector<RqQw> p = gif::ad_packet({{0x4C, 0x77}});
  uint32_t at = b.here();
  for (const RqQw& q : p) b.words({q.w[0], q.w[1], q.w[2], q.w[3]});
  SdkDmaChanReg* g = sdk_dma_reg(gifc);
  // Two quadwords: the GIF tag and one pair that writes 0x77 to FRAME_1. The returned 0x101 is
  // normal mode with the direction and start bits.
  EXPECT_EQ(sceDmaSendN(gifc, reinterpret_cast<void*>(static_cast<uintptr_t>(at)), 2), 0x101);
  EXPECT_EQ(g->chcr, 1u);
  EXPECT_EQ(g->madr, at);
  EXPECT_EQ(g->qwc, 2u);
  EXPECT_EQ(yrbo_rq()->gs_ctx[0].frame, 0x77u);
  g->madr = 0xFFFFFFFFu;
  sceDmaSendN(gifc, reinterpret_cast<void*>(static_cast<uintptr_t>(at)), 2);
  EXPECT_EQ(g->madr, 0xFFFFFFFFu);

  // Reset leaves the SIF channels alone.
  SdkDmaChanReg* sif0 = sdk_dma_reg(sceDmaGetChan(5));
  // Nonzero values in all three registers would reveal a reset that also covers this channel.
  sif0->chcr = sif0->madr = sif0->tadr = 9;
  sdk_dma_env[0] = 1;
  EXPECT_EQ(sceDmaReset(), 0);
  EXPECT_EQ(sif0->chcr, 9u);
  EXPECT_EQ(r->chcr | r->madr | r->tadr, 0u);
  EXPECT_EQ(g->qwc, 2u);  // QWC is not cleared
  EXPECT_EQ(sdk_dma_env[0], 0);
  yrbo_rq_reset();
}

// The first three bytes may be at most 9 and the fourth at most 6. The first case breaks all four
// limits and gets -1, so the first failing byte decides the result.
TEST(SdkDma, PutEnvChecksInOrder) {
  sdk_dma_init();
  struct Case {
    uint8_t b[4];
    int want;
  } cases[] = {{{10, 10, 10, 7}, -1}, {{9, 10, 10, 7}, -2}, {{9, 9, 10, 7}, -3},
               {{9, 9, 9, 7}, -4},    {{9, 9, 9, 6}, 0}};
  for (const Case& c : cases) {
    uint8_t env[20] = {};
    std::memcpy(env, c.b, 4);
    // The last byte shows whether the whole block was copied. The valid case must stay last,
    // because the failing ones expect the 0 left by sdk_dma_init.
    env[19] = 0x5A;
    EXPECT_EQ(sceDmaPutEnv(env), c.want);
    EXPECT_EQ(sdk_dma_env[19], c.want ? 0 : 0x5A);
  }
  // This removes the accepted environment, so that later tests do not start with 0x5A in it.
  sdk_dma_init();
}

}  // namespace
