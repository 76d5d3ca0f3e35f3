// Font packets: the GS packets in the buffer, and what the sent chains draw in the render queue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/font/font.h"
#include "lib/font/packet.h"
#include "runtime/plat/lowmem.h"
#include "runtime/rq/rq_int.h"
#include "tests/support/font_fixture.h"
#include "tests/support/rq_records.h"

namespace {

// A block of game-visible memory.
struct LowBlock {
  explicit LowBlock(size_t n) : size(n), p(static_cast<uint8_t*>(plat_low_alloc(n))) {
    std::memset(p, 0, n);
  }
  ~LowBlock() { plat_low_free(p, size); }
  LowBlock(const LowBlock&) = delete;
  LowBlock& operator=(const LowBlock&) = delete;
  uint32_t* words(uint32_t qw = 0) const { return reinterpret_cast<uint32_t*>(p) + 4 * qw; }
  size_t size;
  uint8_t* p;
};

// A page texture record: PSMT4 8 x 8 at TBP 0x100, its 8 x 2 CLUT (PSMCT32) at CBP 0x200.
constexpr uint64_t kPageTex0 = 0x100 | uint64_t{1} << 14 | uint64_t{20} << 20 | uint64_t{3} << 26 |
                               uint64_t{3} << 30 | uint64_t{0x200} << 37 | uint64_t{0x3} << 61;
constexpr uint64_t kPageTex1 = 0x60;
void make_page(uint8_t* rec, uint64_t tex0 = kPageTex0) {
  uint32_t clut_ofs = 32;
  std::memcpy(rec + FONT_PAGE_CLUT_OFS, &clut_ofs, 4);
  std::memcpy(rec + FONT_PAGE_TEX0, &tex0, 8);
  std::memcpy(rec + FONT_PAGE_TEX1, &kPageTex1, 8);
  for (int i = 0; i < 96; ++i) rec[FONT_PAGE_IMAGE + i] = static_cast<uint8_t>(i);
}

std::vector<uint32_t> qw(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return {a, b, c, d}; }
std::vector<uint32_t> at(const uint32_t* w) { return {w[0], w[1], w[2], w[3]}; }
std::vector<uint32_t> ad(uint32_t reg, uint64_t v) {
  return {static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32), reg, 0};
}

// A glyph's strip reaches the record list as two triangles.
constexpr uint32_t kGlyphVerts = 6;

uint32_t fbits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

class FontPacket : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh_quiet();
    fontlib_reset();
    ASSERT_EQ(fontlib_001007f0(ctx_.get(), font_.data(), font_.size(), 16), 0);
    make_page(page0_.p);
    make_page(page1_.p, kPageTex0 + 0x40);
    fontlib_00100630(0, page0_.p);
    fontlib_00100630(1, page1_.p);
  }
  void TearDown() override {
    fontlib_reset();
    yrbo_rq_reset();
  }
  // The timeline player's flags, optionally changed, and a buffer of `size` bytes.
  void setup(uint32_t size, uint8_t flags = FONT_PK_GIF | FONT_PK_FLUSH | FONT_PK_HALF | FONT_PK_UPLOAD) {
    for (int b = 0; b < 6; ++b) fontlib_00100c10(b, (flags >> b) & 1);
    fontlib_00100d30(buf_.p, size);
  }
  // Draws a byte text at (x, y) through the layout, as the player does.
  void draw(const char* text, float x = 100, float y = 50) {
    fontlib_00102c60(6, x, y);
    fontlib_001032a0(0, text);
  }
  static uint32_t kicks() { return yrbo_rq()->frame_kicks; }
  static uint32_t drawn_verts() { return rq_record_totals().verts; }
  static uint32_t uploads() { return rq_record_totals().uploads; }
  uint64_t tex0_of(const LowBlock& page) const {
    uint64_t v;
    std::memcpy(&v, page.p + FONT_PAGE_TEX0, 8);
    return v;
  }

  FontContext ctx_;
  FontFixture font_;
  LowBlock buf_{80000};
  LowBlock page0_{256}, page1_{256};
};

TEST_F(FontPacket, PlanningAndMinimumSizes) {
  const struct {
    uint8_t flags;
    int plan256, min;
  } cases[] = {
      {FONT_PK_GIF | FONT_PK_UPLOAD, 73808, 368},
      {FONT_PK_GIF, 256 * 7 * 16 + 80, 192},
      {FONT_PK_UPLOAD, 256 * 21 * 16 + 80, 416},
      {0, 256 * 8 * 16 + 80, 208},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.flags});
    setup(0, c.flags);
    EXPECT_EQ(fontlib_00100d90(256, 0), c.plan256);
    EXPECT_EQ(fontlib_00100d90(0, 0), 0);
    EXPECT_EQ(fontlib_00100d90(1, 1) - fontlib_00100d90(1, 0), 32);
    fontlib_00100d30(buf_.p, c.min - 1);
    EXPECT_FALSE(tqfont_pPs2Info->single);
    fontlib_00100d30(buf_.p, c.min);
    EXPECT_EQ(tqfont_pPs2Info->single.get(), buf_.p);
    EXPECT_EQ(tqfont_pPs2Info->single_size, static_cast<uint32_t>(c.min));
    fontlib_00100d30(nullptr, 1000);
    EXPECT_FALSE(tqfont_pPs2Info->single);
  }
  // Types above 5 are ignored.
  setup(0, 0);
  fontlib_00100c10(6, 1);
  fontlib_00100c10(-1, 1);
  EXPECT_EQ(tqfont_pPs2Info->flags, 0);
}

TEST_F(FontPacket, HeadPacketByModeAndContext) {
  const struct {
    uint8_t flags;
    std::vector<std::vector<uint32_t>> words;
  } cases[] = {
      {FONT_PK_GIF,
       {qw(0x10000004, 4, 0, 0), qw(0x8003, 0x10000000, 0xE, 0), ad(0x08, 0), ad(0x47, 0x31001),
        ad(0x42, 0x44)}},
      {FONT_PK_GIF | FONT_PK_CONTEXT2,
       {qw(0x10000004, 4, 0, 0), qw(0x8003, 0x10000000, 0xE, 0), ad(0x09, 0), ad(0x48, 0x31001),
        ad(0x43, 0x44)}},
      {0,
       {qw(0x10000005, 5, 0, 0), qw(0, 0, 0, 0x51000004), qw(0x8003, 0x10000000, 0xE, 0),
        ad(0x08, 0), ad(0x47, 0x31001), ad(0x42, 0x44)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.flags});
    setup(1000, c.flags);
    fontlib_001009c0();
    for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(at(buf_.words(i)), c.words[i]) << i;
    EXPECT_EQ(tqfont_pPs2Info->write.get(), buf_.p + 16 * c.words.size());
    EXPECT_EQ(tqfont_pPs2Info->page, 0xFF);
    fontlib_00100880();
    // Only the head packet: nothing is sent, and the chain is closed (END or RET).
    EXPECT_EQ(kicks(), 0u);
    EXPECT_EQ(buf_.words()[0] & 0x70000000, c.flags ? 0x70000000u : 0x60000000u);
  }
}

TEST_F(FontPacket, PageSelectWritesTheClutLoadIntoTheRecord) {
  setup(1000, FONT_PK_GIF | FONT_PK_CONTEXT2);
  fontlib_001009c0();
  ASSERT_EQ(fontlib_00101b90(0), 0);
  const uint64_t want = (kPageTex0 & ~(uint64_t{0xFF} << 56)) | uint64_t{0x40} << 56;
  EXPECT_EQ(tex0_of(page0_), want);
  const std::vector<std::vector<uint32_t>> golden = {
      qw(0x10000004, 4, 0, 0), qw(0x8001, 0x30000000, 0xEEE, 0), ad(0x3F, 0), ad(0x15, kPageTex1),
      ad(0x07, want)};
  for (size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(at(buf_.words(5 + i)), golden[i]) << i;
  // A second selection writes the same value; a slot without a texture writes nothing.
  ASSERT_EQ(fontlib_00101b90(0), 0);
  EXPECT_EQ(tex0_of(page0_), want);
  EXPECT_EQ(at(buf_.words(14)), ad(0x07, want));
  uint8_t* before = tqfont_pPs2Info->write;
  EXPECT_EQ(fontlib_00101b90(7), 0);
  EXPECT_EQ(tqfont_pPs2Info->write.get(), before);
}

TEST_F(FontPacket, GlyphQuadGolden) {
  const float tex[4] = {0.25f, 0.5f, 0.375f, 0.75f};
  const uint32_t col[4] = {0x80102030, 0x80405060, 0x80708090, 0x80A0B0C0};
  const struct {
    const char* name;
    uint8_t flags;
    float screen[4];
    float shear;
    uint16_t x[4], y[4];
  } cases[] = {
      {"gif ctx1", FONT_PK_GIF, {10, 20, 18, 36}, 0, {27808, 27936, 27808, 27936},
       {29504, 29504, 29760, 29760}},
      {"gif ctx2 italic", FONT_PK_GIF | FONT_PK_CONTEXT2, {10, 20, 18, 36}, 3,
       {27856, 27984, 27808, 27936}, {29504, 29504, 29760, 29760}},
      {"half height", FONT_PK_GIF | FONT_PK_HALF, {10, 20, 18, 36}, 0,
       {27808, 27936, 27808, 27936}, {31136, 31136, 31264, 31264}},
      // (-1800 + 1728) x 16 = -1152: the low 16 bits of the saturated integer.
      {"negative x", FONT_PK_GIF, {-1800, 20, -1792, 36}, 0, {0xFB80, 0xFC00, 0xFB80, 0xFC00},
       {29504, 29504, 29760, 29760}},
      {"vif", 0, {10, 20, 18, 36}, 0, {27808, 27936, 27808, 27936}, {29504, 29504, 29760, 29760}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setup(1000, c.flags);
    fontlib_001009c0();
    uint32_t* w = reinterpret_cast<uint32_t*>(tqfont_pPs2Info->write.get());
    ASSERT_EQ(fontlib_00101690(0, c.screen, col, tex, c.shear), 0);
    const bool vif = !(c.flags & FONT_PK_GIF);
    if (vif) {
      EXPECT_EQ(at(w), qw(0x1000000A, 10, 0, 0));
      EXPECT_EQ(at(w + 4), qw(0, 0, 0, 0x51000009));
      w += 4;
    } else {
      EXPECT_EQ(at(w), qw(0x10000009, 9, 0, 0));
    }
    EXPECT_EQ(at(w + 4), qw(1, (c.flags & FONT_PK_CONTEXT2) ? 0x112E4000 : 0x102E4000, 0xF, 0));
    EXPECT_EQ(at(w + 8), qw(0, 0, 0, 0));
    EXPECT_EQ(at(w + 12), qw(0x8001, 0xC4000000, 0x12512512, 0x5125));
    uint32_t* v = w + 16;
    const float s[4] = {tex[0], tex[2], tex[0], tex[2]}, t[4] = {tex[1], tex[1], tex[3], tex[3]};
    for (int i = 0; i < 4; ++i, v += 6) {
      EXPECT_EQ(v[0], fbits(s[i])) << i;
      EXPECT_EQ(v[1], fbits(t[i])) << i;
      EXPECT_EQ(v[2], col[i]) << i;
      EXPECT_EQ(v[3], 0x3F800000u) << i;
      EXPECT_EQ(v[4], c.x[i] | uint32_t{c.y[i]} << 16) << i;
      EXPECT_EQ(v[5], 0x01000000u) << i;
    }
    EXPECT_EQ(tqfont_pPs2Info->write.get(), reinterpret_cast<uint8_t*>(v));
    EXPECT_EQ(tqfont_pPs2Info->packets, 1);
    EXPECT_EQ(tqfont_pPs2Info->glyphs, 1);
    fontlib_00100880();
    EXPECT_EQ(kicks(), vif ? 0u : 1u);
    yrbo_rq_reset();
  }
}

TEST_F(FontPacket, CoordinatesSaturateThenWrap) {
  EXPECT_EQ(fontlib_gs_coord(2147483648.0f), 0xFFFF);
  EXPECT_EQ(fontlib_gs_coord(1e30f), 0xFFFF);
  EXPECT_EQ(fontlib_gs_coord(-16.9f), 0xFFF0);
  EXPECT_EQ(fontlib_gs_coord(-1e30f), 0);
  EXPECT_EQ(fontlib_gs_coord(65536.0f + 5.7f), 5);
}

TEST_F(FontPacket, TextIsSentAtTheOutermostEndWithItsPages) {
  setup(73808);
  fontlib_001009c0();
  fontlib_001009c0();
  draw("AB\x81\x40");  // two glyphs of page 0, one of page 1
  fontlib_00100880();
  EXPECT_EQ(kicks(), 0u);
  fontlib_00100880();
  EXPECT_EQ(kicks(), 1u);
  EXPECT_EQ(drawn_verts(), 3 * kGlyphVerts);
  // Each page uploaded once (image and CLUT) before its selection.
  EXPECT_EQ(uploads(), 4u);
  EXPECT_EQ(yrbo_rq()->gs_ctx[0].tex0 & 0x3FFF, 0x140u);
  EXPECT_EQ(tqfont_pPs2Info->glyphs, 3);
  // An end without a begin does nothing.
  fontlib_00100880();
  EXPECT_EQ(tqfont_pPs2Info->depth, 0);
  EXPECT_EQ(kicks(), 1u);
}

TEST_F(FontPacket, FullBufferWithoutFlushDropsGlyphs) {
  // Head 80 + select 80 + two quads of 160: the third quad does not fit.
  setup(480, FONT_PK_GIF);
  fontlib_001009c0();
  fontlib_00102c60(6, 100, 50);
  EXPECT_EQ(fontlib_001032a0(0, "ABCD"), 0);
  EXPECT_EQ(tqfont_pPs2Info->glyphs, 2);
  EXPECT_EQ(kicks(), 0u);
  fontlib_00100880();
  EXPECT_EQ(kicks(), 1u);
  EXPECT_EQ(drawn_verts(), 2 * kGlyphVerts);
}

TEST_F(FontPacket, FullBufferWithFlushSendsSeveralClosedChains) {
  // A trap chain right behind the buffer: a chain left open would walk into it and draw.
  LowBlock block(480 + 64);
  uint32_t* trap = block.words(30);
  const uint32_t trap_words[] = {0x70000003, 0, 0, 0, 0x8001, 0x20034000 | 0, 0x55, 0,
                                 0, 0, 0, 0, 0x100, 0x100, 0, 0};
  std::memcpy(trap, trap_words, sizeof trap_words);
  for (int b = 0; b < 6; ++b) fontlib_00100c10(b, ((FONT_PK_GIF | FONT_PK_FLUSH) >> b) & 1);
  fontlib_00100d30(block.p, 480);
  fontlib_001009c0();
  draw("ABCD");
  // The third glyph went into a fresh buffer without a selection; the fourth selected again.
  EXPECT_EQ(kicks(), 1u);
  EXPECT_EQ(drawn_verts(), 2 * kGlyphVerts);
  const uint32_t* w = block.words();
  EXPECT_EQ(w[4 * 10], 0x10000004u);  // the page select after the third quad
  fontlib_00100880();
  EXPECT_EQ(kicks(), 2u);
  EXPECT_EQ(drawn_verts(), 4 * kGlyphVerts);
  EXPECT_EQ(at(block.words(15)), qw(0x70000009, 0, 0, 0));  // the fourth quad closes with END
  EXPECT_EQ(tqfont_pPs2Info->glyphs, 4);
}

TEST_F(FontPacket, PagesChangingBetweenGlyphs) {
  setup(73808, FONT_PK_GIF);
  fontlib_001009c0();
  const uint8_t* start = tqfont_pPs2Info->write;
  draw("A\x81\x40" "B");
  // head, then select + quad three times
  EXPECT_EQ(tqfont_pPs2Info->write.get() - start, 3 * (80 + 160));
  fontlib_00100880();
  EXPECT_EQ(uploads(), 0u);  // uploads are off
  fontlib_001009c0();
  start = tqfont_pPs2Info->write;
  draw("AB");
  EXPECT_EQ(tqfont_pPs2Info->write.get() - start, 80 + 2 * 160);
  fontlib_00100880();
}

TEST_F(FontPacket, UploadsInChunksOfWholeRows) {
  setup(73808, FONT_PK_GIF);
  // 16 x 32768 PSMT8 is 0x80000 bytes: one chunk of 0x7FFF0 bytes (32767 rows) and one row.
  LowBlock image(0x80000);
  fontlib_001009c0();
  uint32_t* w = reinterpret_cast<uint32_t*>(tqfont_pPs2Info->write.get());
  ASSERT_EQ(fontlib_00100e20(image.p, 0x300, 1, 19, 16, 32768), 0);
  const std::vector<std::vector<uint32_t>> first = {
      qw(0x10000006, 6, 0, 0),
      qw(4, 0x10000000, 0xE, 0),
      ad(0x50, uint64_t{0x300 | 1 << 16 | 19 << 24} << 32),
      ad(0x51, 0),
      ad(0x52, 16 | uint64_t{32767} << 32),
      ad(0x53, 0),
      qw(0x7FFF | 0x8000, 0x08000000, 0, 0),
      qw(0x30000000 | 0x7FFF, gaddr(image.p), 0, 0),
      qw(0x10000002, 2, 0, 0),
      qw(0x8001, 0x10000000, 0xE, 0),
      ad(0x3F, 0)};
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(at(w + 4 * i), first[i]) << i;
  w += 4 * 11;
  EXPECT_EQ(at(w + 4 * 3), ad(0x51, uint64_t{32767 & 0x7FF} << 48));
  EXPECT_EQ(at(w + 4 * 4), ad(0x52, 16 | uint64_t{1} << 32));
  EXPECT_EQ(at(w + 4 * 6), qw(1 | 0x8000, 0x08000000, 0, 0));
  EXPECT_EQ(at(w + 4 * 7), qw(0x30000001, gaddr(image.p + 0x7FFF0), 0, 0));
  EXPECT_EQ(tqfont_pPs2Info->last_tag.get(), w + 4 * 8);
  EXPECT_EQ(tqfont_pPs2Info->write.get(), reinterpret_cast<uint8_t*>(w + 4 * 11));

  // A row that does not divide the chunk: 256 x 512 PSMCT32 goes as 511 rows and 1 row.
  uint8_t* mark = tqfont_pPs2Info->write;
  ASSERT_EQ(fontlib_00100e20(image.p, 0, 4, 0, 256, 512), 0);
  w = reinterpret_cast<uint32_t*>(mark);
  EXPECT_EQ(at(w + 4 * 4), ad(0x52, 256 | uint64_t{511} << 32));
  EXPECT_EQ(at(w + 4 * 6), qw(0x7FC0 | 0x8000, 0x08000000, 0, 0));
  EXPECT_EQ(at(w + 4 * 15), ad(0x52, 256 | uint64_t{1} << 32));
  // Formats without a known pixel size upload nothing.
  mark = tqfont_pPs2Info->write;
  EXPECT_EQ(fontlib_00100e20(image.p, 0, 4, 0x30, 16, 16), 0);
  EXPECT_EQ(tqfont_pPs2Info->write.get(), mark);
  fontlib_00100880();
}

TEST_F(FontPacket, PageUploadOfImageAndClut) {
  setup(73808, FONT_PK_GIF);
  fontlib_001009c0();
  uint32_t* w = reinterpret_cast<uint32_t*>(tqfont_pPs2Info->write.get());
  ASSERT_EQ(fontlib_00101550(page0_.p), 0);
  // 8 x 8 PSMT4 image, then the 8 x 2 CLUT at CBP with width 1 in CPSM 0.
  EXPECT_EQ(at(w + 4 * 2), ad(0x50, uint64_t{0x100 | 1 << 16 | 20 << 24} << 32));
  EXPECT_EQ(at(w + 4 * 4), ad(0x52, 8 | uint64_t{8} << 32));
  EXPECT_EQ(at(w + 4 * 7), qw(0x30000002, gaddr(page0_.p + 32), 0, 0));
  EXPECT_EQ(at(w + 4 * 13), ad(0x50, uint64_t{0x200 | 1 << 16} << 32));
  EXPECT_EQ(at(w + 4 * 15), ad(0x52, 8 | uint64_t{2} << 32));
  EXPECT_EQ(at(w + 4 * 18), qw(0x30000004, gaddr(page0_.p + 64), 0, 0));
  fontlib_00100880();
  // Null records and pages wider than the GS allows upload nothing.
  fontlib_001009c0();
  uint8_t* mark = tqfont_pPs2Info->write;
  EXPECT_EQ(fontlib_00101550(nullptr), 0);
  make_page(page1_.p, kPageTex0 | uint64_t{11} << 26);
  EXPECT_EQ(fontlib_00101550(page1_.p), 0);
  EXPECT_EQ(tqfont_pPs2Info->write.get(), mark);
  fontlib_00100880();
}

TEST_F(FontPacket, NoBufferWritesNothingButThePenMoves) {
  setup(100);  // below the minimum: dropped
  fontlib_001009c0();
  fontlib_00102c60(6, 100, 50);
  EXPECT_EQ(fontlib_001032a0(0, "AB"), 0);
  float x, y;
  fontlib_00102990(&x, &y);
  EXPECT_GT(x, 100.0f);
  fontlib_00100880();
  EXPECT_EQ(kicks(), 0u);
  EXPECT_EQ(fontlib_00101f80(1), -1);
}

}  // namespace
