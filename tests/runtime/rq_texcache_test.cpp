// Textures and colour tables on the CPU test backend: CLUT loads in both storage modes and their
// deferral, indexed and direct textures decoded from hand-made GS memory, the 512-entry cache
// with its page stamps, partial refresh and eviction, and render surfaces used as textures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/rq/rq_tex_int.h"
#include "tests/support/rq_cpu_backend.h"
#include "tests/support/rq_tex_fixture.h"

namespace {

// CSM1 keeps a 256-entry table with index bits 3 and 4 exchanged.
uint32_t csm1_pixel(uint32_t j) { return (j & ~0x18u) | ((j & 8) << 1) | ((j & 16) >> 1); }

class TexCache : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_ = rq_cpu_queue();
    ASSERT_NE(rq_, nullptr);
    t_ = rq_->tex;
    c_ = rq_cpu(rq_);
  }
  void TearDown() override {
    EXPECT_EQ(c_->refused, 0u) << "a call reached outside a target or texture";
    rq_destroy(rq_);
  }
  void put(uint32_t psm, uint32_t bp, uint32_t bw, int32_t x, int32_t y, int32_t w, int32_t h,
           const std::vector<uint32_t>& px) {
    rqs_write_rect(t_->mem, psm, bp, bw, x, y, w, h, px.data(), w, nullptr, nullptr);
  }
  // An upload: the pixels written and the write reported.
  void upload(uint32_t psm, uint32_t bp, uint32_t bw, int32_t x, int32_t y, int32_t w, int32_t h,
              const std::vector<uint32_t>& px) {
    uint32_t first, end;
    if (rqs_write_rect(t_->mem, psm, bp, bw, x, y, w, h, px.data(), w, &first, &end))
      vram_changed(rq_, first, end, psm);
  }
  RqTexUse look(uint64_t t0, const Surface* colour = nullptr) {
    RqTexUse u{};
    tex_lookup(rq_, t0, colour, &u);
    return u;
  }
  uint32_t texel(uint32_t tex, int32_t x, int32_t y) {
    const RqCpuTexture& x_ = c_->tex[tex - 1];
    return x_.px[static_cast<size_t>(y) * x_.width + x];
  }
  // The whole texture against a fresh decode of GS memory.
  void expect_current(uint32_t tex, uint32_t psm, uint32_t tbp0, uint32_t tbw, int32_t w,
                      int32_t h) {
    std::vector<uint32_t> want(static_cast<size_t>(w) * h);
    read_rgba(psm, t_->mem, tbp0, tbw, 0, 0, w, h, nullptr, 0, want.data());
    const RqCpuTexture& x = c_->tex[tex - 1];
    ASSERT_EQ(x.width, w);
    ASSERT_EQ(x.height, h);
    EXPECT_EQ(std::memcmp(x.px, want.data(), want.size() * 4), 0);
  }
  void paint(const Surface* s, int32_t y0, int32_t y1, uint32_t value) {
    RqCpuTarget& tg = c_->t[s->target - 1];
    for (int32_t y = y0; y < y1; y++)
      for (int32_t x = 0; x < tg.width; x++) tg.px[static_cast<size_t>(y) * tg.width + x] = value;
  }
  int live_textures() {
    int n = 0;
    for (const RqCpuTexture& x : c_->tex) n += x.px != nullptr;
    return n;
  }
  Rq* rq_ = nullptr;
  RqTex* t_ = nullptr;
  RqCpu* c_ = nullptr;
};

TEST_F(TexCache, Psmt8WithA32BitTableDecodesFromHandMadeMemory) {
  const uint32_t CBP = 0x3000, TBP = 0x2000;
  std::vector<uint32_t> img(256);
  for (uint32_t p = 0; p < 256; p++) img[p] = 0x80000000u | (p * 0x00010307u);
  put(PSMCT32, CBP, 1, 0, 0, 16, 16, img);
  // By hand: table pixel (0, 1) is word 2 of block CBP, and it is entry 8.
  const uint32_t pinned = 0x7F123456;
  std::memcpy(t_->mem + CBP * 256 + 8, &pinned, 4);
  img[16] = pinned;
  std::vector<uint32_t> idx(256);
  for (uint32_t i = 0; i < 256; i++) idx[i] = (i * 37 + 11) & 0xFF;
  put(PSMT8, TBP, 2, 0, 0, 16, 16, idx);
  t_->mem[TBP * 256] = 8;  // pixel (0, 0) is byte 0 of its first block
  idx[0] = 8;

  const uint32_t gen = t_->clut_gen;
  clut_queue(rq_, PSMT8, CBP, PSMCT32, 0, 0, 0);
  EXPECT_EQ(t_->clut_count, 1u);
  EXPECT_EQ(t_->clut_gen, gen) << "a load waits until it is run";
  clut_run_pending(rq_);
  EXPECT_EQ(t_->clut_count, 0u);
  EXPECT_EQ(t_->clut_gen, gen + 1);
  EXPECT_EQ(t_->clut[8], 0x3456);
  EXPECT_EQ(t_->clut[8 + 256], 0x7F12);

  const RqTexUse u = look(rq_tex0(TBP, 2, PSMT8, 4, 4, PSMCT32));
  EXPECT_EQ(u.live, 0u);
  EXPECT_EQ(u.amode, 0u);
  EXPECT_EQ(u.width, 16);
  EXPECT_EQ(u.height, 16);
  EXPECT_EQ(u.scale, 1u);
  EXPECT_EQ(texel(u.tex, 0, 0), pinned);
  for (int32_t y = 0; y < 16; y++)
    for (int32_t x = 0; x < 16; x++)
      ASSERT_EQ(texel(u.tex, x, y), img[csm1_pixel(idx[y * 16 + x])]) << x << "," << y;
  EXPECT_EQ(t_->n.decodes, 1u);
}

TEST_F(TexCache, Psmt4WithA16BitTableDecodesFromHandMadeMemory) {
  const uint32_t CBP = 0x3100, TBP = 0x2400, CSA = 3;
  std::vector<uint32_t> tab = rq_random_px(16, 0xFFFF, 5);
  put(PSMCT16, CBP, 1, 0, 0, 8, 2, tab);
  // By hand: entry 10 is table pixel (2, 1), halfword 12 of block CBP.
  t_->mem[CBP * 256 + 24] = 0x1F;
  t_->mem[CBP * 256 + 25] = 0x80;
  tab[10] = 0x801F;
  std::vector<uint32_t> idx = rq_random_px(32 * 16, 0xF, 6);
  put(PSMT4, TBP, 2, 0, 0, 32, 16, idx);
  // By hand: byte 0 holds pixel (0, 0) in its low nibble and pixel (4, 2) in its high one.
  t_->mem[TBP * 256] = 0x5A;
  idx[0] = 0xA;
  idx[2 * 32 + 4] = 0x5;

  clut_queue(rq_, PSMT4, CBP, PSMCT16, 0, CSA, 0);
  clut_run_pending(rq_);
  for (uint32_t j = 0; j < 16; j++) EXPECT_EQ(t_->clut[CSA * 16 + j], tab[j]) << j;

  const RqTexUse u = look(rq_tex0(TBP, 2, PSMT4, 5, 4, PSMCT16, CSA));
  EXPECT_EQ(u.amode, 2u);
  EXPECT_EQ(u.width, 32);
  EXPECT_EQ(texel(u.tex, 0, 0), 0x800000F8u);  // red 31 with the A bit
  for (int32_t y = 0; y < 16; y++)
    for (int32_t x = 0; x < 32; x++)
      ASSERT_EQ(texel(u.tex, x, y), rqt_rgba16(tab[idx[y * 32 + x]])) << x << "," << y;
}

// CSM 0 reads the table image at CBP in its exchanged order, CSM 1 one row of a CBW-wide buffer
// from (COU x 16, COV).
TEST_F(TexCache, BothClutStorageModesArePinned) {
  const uint32_t CBP = 0x2800;
  std::vector<uint32_t> img = rq_random_px(256, 0xFFFF, 7);
  put(PSMCT16, CBP, 1, 0, 0, 16, 16, img);
  clut_queue(rq_, PSMT8, CBP, PSMCT16, 0, 0, 0);
  clut_run_pending(rq_);
  for (uint32_t j = 0; j < 256; j++) ASSERT_EQ(t_->clut[j], img[csm1_pixel(j)]) << j;

  const uint32_t CBW = 5, COU = 1, COV = 3;
  std::vector<uint32_t> row = rq_random_px(256, 0xFFFF, 8);
  put(PSMCT16, CBP, CBW, COU * 16, COV, 256, 1, row);
  const uint64_t texclut = CBW | COU << 6 | COV << 12;
  clut_queue(rq_, PSMT8, CBP, PSMCT16, 1, 0, texclut);
  clut_run_pending(rq_);
  for (uint32_t j = 0; j < 256; j++) ASSERT_EQ(t_->clut[j], row[j]) << j;
}

TEST_F(TexCache, ClutOffsetsFollowTheTableWidth) {
  struct Case {
    uint32_t cpsm;
    uint32_t low, high;  // first cell of the low halves and of the high halves (none: 512)
  } cases[] = {{PSMCT16, 272, 512}, {PSMCT32, 16, 272}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cpsm);
    std::memset(t_->clut, 0, sizeof t_->clut);
    const std::vector<uint32_t> tab = rq_random_px(16, 0xFFFFFFFF, 9);
    put(c.cpsm, 0x3300, 1, 0, 0, 8, 2, tab);
    clut_queue(rq_, PSMT4, 0x3300, c.cpsm, 0, 17, 0);
    clut_run_pending(rq_);
    for (uint32_t j = 0; j < 16; j++) {
      EXPECT_EQ(t_->clut[c.low + j], tab[j] & 0xFFFF);
      if (c.high < 512) {
        EXPECT_EQ(t_->clut[c.high + j], tab[j] >> 16);
      }
    }
    // The lookup takes the same cells back.
    std::vector<uint32_t> zero(32 * 16, 0);
    put(PSMT4, 0x3400, 2, 0, 0, 32, 16, zero);
    const RqTexUse u = look(rq_tex0(0x3400, 2, PSMT4, 5, 4, c.cpsm, 17));
    EXPECT_EQ(texel(u.tex, 0, 0), c.cpsm == PSMCT32 ? tab[0] : rqt_rgba16(tab[0]));
  }
}

TEST_F(TexCache, LoadsWaitUpToSixteenAndAWholeTableDropsTheWaitingOnes) {
  for (uint32_t i = 0; i < 16; i++) {
    put(PSMCT16, 0x1000 + 32 * i, 1, 0, 0, 8, 2, std::vector<uint32_t>(16, 0x100 + i));
    clut_queue(rq_, PSMT4, 0x1000 + 32 * i, PSMCT16, 0, i, 0);
  }
  EXPECT_EQ(t_->clut_count, 16u);
  EXPECT_EQ(t_->clut[15 * 16], 0) << "nothing applied yet";
  clut_queue(rq_, PSMT4, 0x1000, PSMCT16, 0, 16, 0);  // the 17th runs the 16 first
  EXPECT_EQ(t_->clut_count, 1u);
  for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(t_->clut[i * 16], 0x100 + i);
  EXPECT_EQ(t_->clut[256], 0);

  for (uint32_t i = 0; i < 5; i++) clut_queue(rq_, PSMT4, 0x1000, PSMCT16, 0, i, 0);
  EXPECT_EQ(t_->clut_count, 6u);
  clut_queue(rq_, PSMT8, 0x1000, PSMCT32, 1, 0, 0);  // CSM2: not a whole table
  EXPECT_EQ(t_->clut_count, 7u);
  clut_queue(rq_, PSMT8H, 0x1000, PSMCT24, 0, 0, 0);
  EXPECT_EQ(t_->clut_count, 1u);
  clut_queue(rq_, PSMCT32, 0x1000, PSMCT16, 0, 0, 0);  // not indexed: changes nothing
  clut_run_pending(rq_);
  const uint32_t gen = t_->clut_gen;
  // The same table again leaves the buffer and the generation alone.
  clut_queue(rq_, PSMT8H, 0x1000, PSMCT24, 0, 0, 0);
  clut_run_pending(rq_);
  EXPECT_EQ(t_->clut_gen, gen);
}

// A deferred load takes the table that GS memory held when the load was recorded, whatever is
// drawn or transferred into it before the load runs; what was drawn before it, it sees.
TEST_F(TexCache, DeferredLoadsTakeTheTableOfTheirMoment) {
  const uint32_t CBP = 0x3800;
  const std::vector<uint32_t> a = rq_random_px(256, 0xFFFFFFFF, 10);
  const std::vector<uint32_t> b(256, 0xCAFEF00D);
  for (int draw = 0; draw < 2; draw++) {
    SCOPED_TRACE(draw ? "draw" : "transfer");
    put(PSMCT32, CBP, 1, 0, 0, 16, 16, a);
    clut_queue(rq_, PSMT8, CBP, PSMCT32, 0, 0, 0);
    Surface* s = nullptr;
    if (draw) {
      s = surf_get(rq_, CBP, 1, PSMCT32, 0);
      prepare_target(rq_, s, 0, 16, 3);
      paint(s, 0, 16, 0xCAFEF00D);
    } else {
      upload(PSMCT32, CBP, 1, 0, 0, 16, 16, b);
    }
    clut_run_pending(rq_);
    for (uint32_t j = 0; j < 256; j++) {
      const uint32_t v = a[csm1_pixel(j)];
      ASSERT_EQ(t_->clut[j], v & 0xFFFF) << j;
      ASSERT_EQ(t_->clut[j + 256], v >> 16) << j;
    }
    // A load recorded now sees the new pixels, downloaded from the target when drawn.
    clut_queue(rq_, PSMT8, CBP, PSMCT32, 0, 0, 0);
    clut_run_pending(rq_);
    EXPECT_EQ(t_->clut[0], 0xF00D);
    EXPECT_EQ(t_->clut[256], 0xCAFE);
    if (s) {
      EXPECT_EQ(s->gpu_dirty, 0u);
    }
  }
}

TEST_F(TexCache, OneTextureWithTwoPalettesKeepsTwoEntries) {
  const uint32_t TBP = 0x100;
  put(PSMT8, TBP, 2, 0, 0, 16, 16, rq_random_px(256, 0xFF, 11));
  put(PSMCT32, 0x3000, 1, 0, 0, 16, 16, rq_random_px(256, 0xFFFFFFFF, 12));
  put(PSMCT32, 0x3020, 1, 0, 0, 16, 16, rq_random_px(256, 0xFFFFFFFF, 13));
  const uint64_t t0 = rq_tex0(TBP, 2, PSMT8, 4, 4, PSMCT32);
  auto with_table = [&](uint32_t cbp) {
    clut_queue(rq_, PSMT8, cbp, PSMCT32, 0, 0, 0);
    clut_run_pending(rq_);
    return look(t0).tex;
  };
  const uint32_t first = with_table(0x3000);
  const uint32_t second = with_table(0x3020);
  EXPECT_NE(first, second);
  EXPECT_EQ(t_->n.decodes, 2u);
  EXPECT_EQ(with_table(0x3000), first);
  EXPECT_EQ(t_->n.decodes, 2u);
  const uint32_t updates = c_->tex_updates;
  EXPECT_EQ(look(t0).tex, first);
  EXPECT_EQ(c_->tex_updates, updates) << "an unchanged texture is used as it is";
}

// A small upload into a big sheet re-decodes only the written blocks; a write elsewhere costs
// nothing; a large one, or a buffer narrower than the texture, decodes the whole texture.
TEST_F(TexCache, WritesRefreshOnlyTheChangedBlocks) {
  put(PSMCT32, 0, 4, 0, 0, 256, 256, rq_random_px(256 * 256, 0xFFFFFFFF, 14));
  const uint64_t sheet = rq_tex0(0, 4, PSMCT32, 8, 8);
  const uint32_t tex = look(sheet).tex;
  EXPECT_EQ(t_->n.decodes, 1u);

  upload(PSMCT32, 0, 4, 0, 0, 16, 16, rq_random_px(256, 0xFFFFFFFF, 15));
  uint32_t updates = c_->tex_updates;
  EXPECT_EQ(look(sheet).tex, tex);
  EXPECT_EQ(t_->n.decodes, 1u);
  EXPECT_EQ(t_->n.partial, 1u);
  EXPECT_EQ(c_->tex_updates, updates + 4) << "one update per changed 8 x 8 block";
  expect_current(tex, PSMCT32, 0, 4, 256, 256);

  upload(PSMCT32, 0x2000, 4, 0, 0, 64, 64, rq_random_px(64 * 64, 0xFFFFFFFF, 16));
  updates = c_->tex_updates;
  look(sheet);
  EXPECT_EQ(c_->tex_updates, updates) << "pages outside the texture";

  upload(PSMCT32, 0, 4, 0, 0, 256, 256, rq_random_px(256 * 256, 0xFFFFFFFF, 17));
  look(sheet);
  EXPECT_EQ(t_->n.decodes, 2u);
  EXPECT_EQ(t_->n.partial, 1u);
  expect_current(tex, PSMCT32, 0, 4, 256, 256);

  // PSMCT16 with TBW 1 and width 128: rows of the texture pass the buffer's width.
  put(PSMCT16, 0x1000, 1, 0, 0, 128, 64, rq_random_px(128 * 64, 0xFFFF, 18));
  const uint64_t narrow = rq_tex0(0x1000, 1, PSMCT16, 7, 6);
  const uint32_t ntex = look(narrow).tex;
  upload(PSMCT16, 0x1000, 1, 0, 0, 16, 8, rq_random_px(128, 0xFFFF, 19));
  look(narrow);
  EXPECT_EQ(t_->n.decodes, 4u);
  EXPECT_EQ(t_->n.partial, 1u);
  expect_current(ntex, PSMCT16, 0x1000, 1, 128, 64);
}

// PSMT4 sheets refresh block by block too, through their palette.
TEST_F(TexCache, IndexedSheetsRefreshThroughTheirPalette) {
  put(PSMCT16, 0x3000, 1, 0, 0, 8, 2, rq_random_px(16, 0xFFFF, 20));
  clut_queue(rq_, PSMT4, 0x3000, PSMCT16, 0, 0, 0);
  clut_run_pending(rq_);
  put(PSMT4, 0x400, 4, 0, 0, 256, 256, rq_random_px(256 * 256, 0xF, 21));
  const uint64_t t0 = rq_tex0(0x400, 4, PSMT4, 8, 8, PSMCT16, 0);
  const uint32_t tex = look(t0).tex;
  upload(PSMT4, 0x400, 4, 100, 100, 8, 8, rq_random_px(64, 0xF, 22));
  look(t0);
  EXPECT_EQ(t_->n.partial, 1u);
  EXPECT_EQ(t_->n.decodes, 1u);
  uint32_t pal[16];
  for (int k = 0; k < 16; k++) pal[k] = rqt_rgba16(t_->clut[k]);
  std::vector<uint32_t> want(256 * 256);
  read_rgba(PSMT4, t_->mem, 0x400, 4, 0, 0, 256, 256, pal, 16, want.data());
  EXPECT_EQ(std::memcmp(c_->tex[tex - 1].px, want.data(), want.size() * 4), 0);
}

TEST_F(TexCache, AFullCacheEvictsTheLeastRecentlyUsedEntry) {
  for (uint32_t i = 0; i < RQT_ENTRIES; i++) look(rq_tex0(i, 1, PSMCT32, 3, 3));
  EXPECT_EQ(t_->n.decodes, 512u);
  look(rq_tex0(0, 1, PSMCT32, 3, 3));  // the oldest is used again
  EXPECT_EQ(t_->n.decodes, 512u);
  look(rq_tex0(600, 1, PSMCT32, 3, 3));  // takes entry 1's place
  look(rq_tex0(0, 1, PSMCT32, 3, 3));
  EXPECT_EQ(t_->n.decodes, 513u);
  look(rq_tex0(1, 1, PSMCT32, 3, 3));
  EXPECT_EQ(t_->n.decodes, 514u);
  EXPECT_EQ(live_textures(), 512);
  // Another size replaces the texture of the entry it takes.
  for (uint32_t i = 0; i < 40; i++) look(rq_tex0(1000 + i, 2, PSMCT32, 7, 5));
  EXPECT_EQ(live_textures(), 512);
  int big = 0;
  for (const RqCpuTexture& x : c_->tex) big += x.px && x.width == 128;
  EXPECT_EQ(big, 40);
}

TEST_F(TexCache, DrawnSurfacesAreSampledWithoutATripThroughMemory) {
  Surface* s = surf_get(rq_, 0x800, 4, PSMCT32, 0);
  prepare_target(rq_, s, 0, 256, 3);
  paint(s, 0, 256, 0x80402010);
  const uint32_t downloads = c_->downloads;
  RqTexUse u = look(rq_tex0(0x800, 4, PSMCT32, 8, 8));
  EXPECT_EQ(u.live, 1u);
  EXPECT_EQ(u.tex, static_cast<uint32_t>(s->target));
  EXPECT_EQ(u.width, 256);
  EXPECT_EQ(u.height, 1024);
  EXPECT_EQ(u.scale, 1u);
  EXPECT_EQ(u.amode, 0u);
  EXPECT_EQ(c_->downloads, downloads);
  EXPECT_EQ(t_->n.rt_tex, 1u);
  EXPECT_EQ(t_->n.decodes, 0u);
  // Viewed as 24-bit: the same surface, no alpha.
  EXPECT_EQ(look(rq_tex0(0x800, 4, PSMCT24, 8, 8)).amode, 1u);

  // Drawing into it while sampling it: a snapshot.
  u = look(rq_tex0(0x800, 4, PSMCT32, 8, 8), s);
  EXPECT_EQ(u.live, 0u);
  EXPECT_EQ(u.tex, c_->snap);
  EXPECT_EQ(t_->n.snapshots, 1u);
  EXPECT_EQ(texel(u.tex, 255, 255), 0x80402010u);

  // Indexed formats and other widths decode from memory (downloading the drawn bands).
  put(PSMCT32, 0x3000, 1, 0, 0, 16, 16, rq_random_px(256, 0xFFFFFFFF, 23));
  clut_queue(rq_, PSMT8, 0x3000, PSMCT32, 0, 0, 0);
  clut_run_pending(rq_);
  EXPECT_EQ(look(rq_tex0(0x800, 4, PSMT8, 8, 8, PSMCT32)).live, 0u);
  EXPECT_EQ(s->gpu_dirty, 0xFCu) << "the two bands under the texture";
  u = look(rq_tex0(0x800, 2, PSMCT32, 7, 7));
  EXPECT_EQ(u.live, 0u);
  EXPECT_EQ(texel(u.tex, 0, 0), 0x80402010u);
}

// A surface drawn down to row 32 and sampled as a 64-row texture: the rows below come from GS
// memory, and later writes to them reach the target.
TEST_F(TexCache, RowsBelowTheDrawnOnesComeFromMemory) {
  const std::vector<uint32_t> mem = rq_random_px(64 * 64, 0xFFFFFFFF, 24);
  put(PSMCT32, 0x1000, 1, 0, 0, 64, 64, mem);
  Surface* s = surf_get(rq_, 0x1000, 1, PSMCT32, 0);
  prepare_target(rq_, s, 0, 32, 3);
  paint(s, 0, 32, 0x11223344);
  const RqTexUse u = look(rq_tex0(0x1000, 1, PSMCT32, 6, 6));
  ASSERT_EQ(u.live, 1u);
  EXPECT_EQ(s->used_height, 64);
  for (int32_t y = 0; y < 64; y++)
    for (int32_t x = 0; x < 64; x++)
      ASSERT_EQ(rq_cpu_pixel(rq_, s->target, x, y), y < 32 ? 0x11223344u : mem[y * 64 + x])
          << x << "," << y;

  const std::vector<uint32_t> row(64, 0x55667788);
  upload(PSMCT32, 0x1000, 1, 0, 40, 64, 1, row);
  look(rq_tex0(0x1000, 1, PSMCT32, 6, 6));
  EXPECT_EQ(rq_cpu_pixel(rq_, s->target, 7, 40), 0x55667788u);
  EXPECT_EQ(rq_cpu_pixel(rq_, s->target, 7, 10), 0x11223344u) << "the drawn rows stay";
}

// A texture whose coarse block range crosses a drawn buffer: GS memory is made current only
// under the pages the batch can read, and the decode serves only those pages until a batch that
// reads further brings the rest.
TEST_F(TexCache, DecodesWaitOnlyForThePagesTheBatchCanRead) {
  // A 64 x 64 PSMCT32 sheet at block 0 in a buffer four pages wide: its pages are blocks 0-31
  // and 128-159; a one-page-wide buffer from block 32 lies in between, and its fourth band is the
  // sheet's second page row.
  const std::vector<uint32_t> mem = rq_random_px(64 * 64, 0xFFFFFFFF, 40);
  put(PSMCT32, 0, 4, 0, 0, 64, 64, mem);
  Surface* s = surf_get(rq_, 32, 1, PSMCT32, 0);
  prepare_target(rq_, s, 0, 128, 3);
  paint(s, 0, 128, 0x01020304);
  const uint64_t sheet = rq_tex0(0, 4, PSMCT32, 6, 6);
  auto look_rows = [&](int32_t v1, int32_t v0 = 0) {
    RqTexUse u{};
    const RqTexRect need{0, v0, 64, v1};
    tex_lookup(rq_, sheet, nullptr, &u, &need);
    return u;
  };

  const uint32_t downloads = c_->downloads;
  const uint32_t tex = look_rows(32).tex;
  EXPECT_EQ(c_->downloads, downloads) << "no band of the other buffer lies under the first page row";
  EXPECT_EQ(s->gpu_dirty, 0xFu);
  EXPECT_EQ(texel(tex, 5, 7), mem[7 * 64 + 5]);
  look_rows(32);
  EXPECT_EQ(t_->n.decodes, 1u) << "the same pages again: the entry serves them";

  // Writes to the pages read still refresh block by block.
  upload(PSMCT32, 0, 4, 0, 0, 8, 8, std::vector<uint32_t>(64, 0x0A0B0C0D));
  look_rows(32);
  EXPECT_EQ(t_->n.decodes, 1u);
  EXPECT_EQ(t_->n.partial, 1u);
  EXPECT_EQ(texel(tex, 3, 3), 0x0A0B0C0Du);

  // Reading the second page row too: only its band comes down, and the decode shows it.
  look_rows(64);
  EXPECT_EQ(t_->n.decodes, 2u);
  EXPECT_EQ(s->gpu_dirty, 0x7u);
  EXPECT_EQ(texel(tex, 5, 40), 0x01020304u);
  EXPECT_EQ(texel(tex, 20, 7), mem[7 * 64 + 20]);
  EXPECT_EQ(texel(tex, 3, 3), 0x0A0B0C0Du);

  // Batches reading one page row each keep the entry good on both: a refresh for one does not
  // cost the other a decode.
  upload(PSMCT32, 0, 4, 8, 0, 8, 8, std::vector<uint32_t>(64, 0x0E0E0E0E));
  look_rows(16);
  look_rows(64, 32);
  EXPECT_EQ(t_->n.decodes, 2u);
  EXPECT_EQ(t_->n.partial, 2u);
  EXPECT_EQ(texel(tex, 9, 1), 0x0E0E0E0Eu);
  EXPECT_EQ(s->gpu_dirty, 0x7u);

  // Without a known reach: the sheet's own pages, not the other columns of its coarse range.
  look(sheet);
  EXPECT_EQ(s->gpu_dirty, 0x7u);
  EXPECT_EQ(t_->n.decodes, 2u);

  // Once a reader has brought everything down, the entry counts for the whole sheet again.
  sync_vram(rq_, 0, 256, 3);
  look(sheet);
  expect_current(tex, PSMCT32, 0, 4, 64, 64);
  const uint32_t decodes = t_->n.decodes;
  look_rows(16);
  look(sheet);
  EXPECT_EQ(t_->n.decodes, decodes);
}

// Fields from game packets stay inside GS memory: sizes past 2^10, buffers and tables at the end
// of memory, formats outside the table.
TEST_F(TexCache, BadFieldsDecodeInsideMemory) {
  // TW 15 and TH 11 are 1024; the sheet starts 16 blocks before the end and wraps.
  const RqTexUse u = look(rq_tex0(0x3FF0, 16, PSMCT32, 15, 11));
  EXPECT_EQ(u.width, 1024);
  EXPECT_EQ(u.height, 1024);
  // A buffer that wraps all of memory several times cannot be refreshed block by block.
  const uint64_t wide = rq_tex0(0x10, 63, PSMCT32, 10, 10);
  look(wide);
  upload(PSMCT32, 0x10, 63, 0, 0, 8, 8, std::vector<uint32_t>(64, 1));
  const uint32_t decodes = t_->n.decodes;
  look(wide);
  EXPECT_EQ(t_->n.decodes, decodes + 1);
  EXPECT_EQ(t_->n.partial, 0u);

  // An unknown format reads as 4-bit storage.
  const std::vector<uint32_t> nib = rq_random_px(32 * 16, 0xF, 25);
  put(PSMT4, 0x2000, 2, 0, 0, 32, 16, nib);
  const RqTexUse x = look(rq_tex0(0x2000, 2, 0x3F, 5, 4));
  EXPECT_EQ(x.amode, 0u);
  EXPECT_EQ(texel(x.tex, 3, 5), nib[5 * 32 + 3]);

  // Tables at the last block and at the far corner of a buffer.
  clut_queue(rq_, PSMT8, 0x3FFF, PSMCT32, 0, 31, 0);
  clut_queue(rq_, PSMT8, 0x3FFF, PSMCT16, 1, 31, ~0ull);
  clut_queue(rq_, PSMT4, 0x3FFF, 0xF, 0, 31, 0);
  clut_run_pending(rq_);
  look(rq_tex0(0x3FFF, 63, PSMT8, 10, 10, PSMCT32));
  look(rq_tex0(0x3FFF, 63, PSMT4, 10, 10, 0xF, 31));
}

}  // namespace
