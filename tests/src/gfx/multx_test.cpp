// Multi-texture screens: the list MultiTex_Draw writes, read with the display-list walker and
// straight from the quad blocks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "src/gfx/draw.h"
#include "src/gfx/mkdl.h"
#include "src/gfx/multx.h"
#include "src/main/game_main.h"
#include "src/stage/stage.h"
#include "tests/support/dl_walker.h"
#include "tests/support/log_capture.h"
#include "tests/support/rq_fresh.h"

namespace {

constexpr uint32_t R_TEX0_1 = 0x06, R_TEXFLUSH = 0x3F, R_ALPHA_1 = 0x42, R_ZBUF_1 = 0x4E, R_FRAME_1 = 0x4C;

alignas(16) uint8_t g_array[MULTX_STAGE_OFFSET + 1024];
alignas(16) uint32_t g_list[4 * 4096];

// The layer table is laid over the stage array at its fixed offset. The index is not checked; the
// buffer leaves 1024 bytes for the table.
MultxLayerSt& layer(int i) { return reinterpret_cast<MultxLayerSt*>(g_array + MULTX_STAGE_OFFSET)[i]; }

// A layer that gets drawn, with the pulse, scroll and orientation fields at zero. Tests start from
// it and change a field or two, so a different result comes from that change.
MultxLayerSt good_layer() {
  MultxLayerSt l{};
  l.width = 128, l.height = 64, l.block = 0x2000, l.psm = 0, l.blend = 2;
  l.src_width = 64, l.src_height = 32, l.src_block = 0x3000, l.src_psm = 4, l.clut_psm = 0, l.clut_block = 0x3F00;
  l.repeat_u = 1.0f, l.repeat_v = 1.0f;
  l.colour[0] = 10, l.colour[1] = 20, l.colour[2] = 30, l.colour[3] = 77;
  return l;
}

// One layer's quad as written: colour and four vertices (U, V, X, Y).
struct Quad {
  std::array<uint32_t, 4> colour;
  std::array<std::array<int32_t, 4>, 4> v;
};

class Multx : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh();
    Draw_ResetState();
    Draw_SetupFrameBuffer(0, 0);
    MultiTex_Reset();
    // The patterns are a global, so they are saved before being overwritten below; saved any
    // later, TearDown would put the test's values back instead.
    std::memcpy(saved_, AlphaBlendPaturn, sizeof saved_);

    std::memset(g_array, 0, sizeof g_array);
    Array = reinterpret_cast<uint16_t*>(g_array);
    FRAME = 0;
    std::memset(AlphaBlendPaturn, 0, sizeof AlphaBlendPaturn);
    // The first byte of each 8-byte pattern is 0x40 plus its index, so the blend register's value
    // tells which pattern was used.
    for (int i = 0; i < 8; ++i) AlphaBlendPaturn[8 * i] = uint8_t(0x40 + i);
  }
  void TearDown() override {
    Array = nullptr;
    MultiTex_Reset();
    std::memcpy(AlphaBlendPaturn, saved_, sizeof saved_);
    FRAME = 0;
  }
  // The list of this frame, ended with a ret.
  dlw::Walk draw() {
    MultiTex_Init();
    uint32_t* c = g_list;
    // The cursor is moved on by the draw and by the closing ret. Its final value bounds the scan
    // in quads(), which therefore needs a draw() first.
    MultiTex_Draw(&c);
    GL_EndList(&c);
    end_ = c;
    return dlw::Walker().walk(g_list);
  }
  std::vector<Quad> quads() const {
    std::vector<Quad> out;
    for (const uint32_t* q = g_list; q < end_; q += 4) {
      // A quad block is recognised by two words of its header: a tag counting 11 quadwords after
      // itself, and word 7. The colour is the fourth quadword, and each vertex takes two more,
      // texture coordinates before position.
      if (q[0] != (1u << 28 | 11) || q[7] != 0x5100000Au) continue;
      Quad k;
      std::memcpy(k.colour.data(), q + 12, 16);
      for (int i = 0; i < 4; ++i) {
        const uint32_t* uv = q + 16 + 8 * i;
        k.v[size_t(i)] = {int32_t(uv[0]), int32_t(uv[1]), int32_t(uv[4]), int32_t(uv[5])};
      }
      out.push_back(k);
      // Together with the loop's own step this skips all 12 quadwords of the block, so its
      // contents are not taken for another header.
      q += 4 * 11;
    }
    return out;
  }
  const uint32_t* end_ = nullptr;
  uint8_t saved_[64];
};

TEST_F(Multx, EmptyTableWritesOnlyTheLeadAndTheRestore) {
  const dlw::Walk w = draw();
  ASSERT_TRUE(w.ok) << w.error;
  std::vector<uint32_t> regs;
  for (const dlw::Event* e : w.of(dlw::Ev::Reg)) regs.push_back(e->reg);
  // These counts are the baseline: one TEX0_1, two ZBUF_1 and one FRAME_1. The single layer in the
  // next test raises them to two, four and two.
  ASSERT_EQ(regs.size(), 11u);
  EXPECT_EQ(regs[0], R_TEXFLUSH);
  EXPECT_EQ(regs[1], R_TEX0_1);
  EXPECT_EQ(w.regs(R_TEX0_1), std::vector<uint64_t>{0x8000000001400000ull});
  // ZBUF_1 with writes on, then the screen's drawing environment (which holds one too).
  const auto z = w.regs(R_ZBUF_1);
  ASSERT_EQ(z.size(), 2u);
  EXPECT_EQ(z[0], 0x3100008Cull);
  EXPECT_EQ(w.regs(R_FRAME_1).size(), 1u);  // the screen's drawing environment
  EXPECT_TRUE(quads().empty());
}

TEST_F(Multx, LayerWritesTargetBlendTextureAndQuad) {
  // Entries 0 to 2 are still zero, so an empty entry is passed over and does not end the table.
  layer(3) = good_layer();
  layer(3).blend = 10;  // taken modulo 8
  const dlw::Walk w = draw();
  ASSERT_TRUE(w.ok) << w.error;
  const auto z = w.regs(R_ZBUF_1);  // masked for the layer; its target's, the restore, the screen's
  ASSERT_EQ(z.size(), 4u);
  EXPECT_EQ(z[0], 0x131000000ull);
  EXPECT_EQ(z[2], 0x3100008Cull);
  // Blend 10 modulo 8 is 2, and pattern 2 starts with 0x40 + 2 = 0x42.
  EXPECT_EQ(w.regs(R_ALPHA_1), std::vector<uint64_t>{0x42});
  const auto fr = w.regs(R_FRAME_1);
  ASSERT_EQ(fr.size(), 2u);
  EXPECT_EQ(fr[0] & 0x1FF, 0x2000u / 32);
  const auto tex = w.regs(R_TEX0_1);
  ASSERT_EQ(tex.size(), 2u);
  // Built from good_layer: block 0x3000, buffer width 64 / 64 = 1, source format 4 written as
  // 0x13, sizes as powers of two (64 is 6, 32 is 5), then the palette block 0x3F00.
  const uint64_t want = 0x3000 | 1ull << 14 | 0x13ull << 20 | 6ull << 26 | 5ull << 30 | 1ull << 34 |
                        0x3F00ull << 37 | 4ull << 61;
  EXPECT_EQ(tex[1], want);
  const auto q = quads();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].colour, (std::array<uint32_t, 4>{10, 20, 30, 77}));  // no pulse: the entry's alpha
  // Orientation 0 at frame 0: (0, 0) top-left to (16 w, 16 h) bottom-right of a 128 x 64 target.
  EXPECT_EQ(q[0].v[0], (std::array<int32_t, 4>{0, 0, 0x8000 - 1024, 0x8000 - 512}));
  EXPECT_EQ(q[0].v[3], (std::array<int32_t, 4>{1024, 512, 0x8000 + 1024, 0x8000 + 512}));
}

TEST_F(Multx, PulseAlphaFollowsTheSine) {
  layer(0) = good_layer();
  layer(0).pulse_lo = 20, layer(0).pulse_hi = 120, layer(0).pulse_period = 8, layer(0).pulse_phase = 1;
  // The values fit 70 + 50 x sin(2 pi (frame + phase) / period): frame 1 gives 2/8 of a turn and
  // 120, frame 5 gives 6/8 and 20, frame 7 a whole turn and 70.
  for (auto [frame, alpha] : std::vector<std::pair<int, uint32_t>>{{1, 120}, {5, 20}, {7, 70}}) {
    FRAME = frame;
    draw();
    const auto q = quads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_NEAR(double(q[0].colour[3]), double(alpha), 1.0) << frame;
  }
}

TEST_F(Multx, ScrollOffsets) {
  // Source 64 x 32: one turn is 256 x 64 in 1/256 texel.
  struct Case {
    int frame, su, sv;
    int32_t u0, v0;
  } cases[] = {
      {100, 0, 0, 0, 0},
      {3, 16, 0, 3, 0},         // (3 x 16) / 16
      {64, -256, 0, 1024, 0},   // a whole turn backwards: 16n, not 0
      {1, -256, 0, 1008, 0},    // (16384 - 256) / 16
      {5, 0, 48, 0, 15},
      {1, 0, -32, 0, 510},      // (8192 - 32) / 16
  };
  for (const Case& c : cases) {
    layer(0) = good_layer();
    layer(0).speed_u = int16_t(c.su), layer(0).speed_v = int16_t(c.sv);
    // The frames jump back and forth between cases, so the offset has to follow from FRAME and the
    // speed alone, not from earlier draws.
    FRAME = c.frame;
    draw();
    const auto q = quads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].v[0][0], c.u0) << c.frame << " " << c.su << " " << c.sv;
    EXPECT_EQ(q[0].v[0][1], c.v0) << c.frame << " " << c.su << " " << c.sv;
  }
}

TEST_F(Multx, OrientationsCornerOrders) {
  // Target 128 x 64: corners TL, BL, TR, BR; texture rectangle of size (du, dv).
  constexpr int32_t X0 = 0x8000 - 1024, X1 = 0x8000 + 1024, Y0 = 0x8000 - 512, Y1 = 0x8000 + 512;
  using C = std::array<int32_t, 2>;
  const C TL{X0, Y0}, BL{X0, Y1}, TR{X1, Y0}, BR{X1, Y1};
  struct Case {
    int orient;
    std::array<C, 4> corners;  // of (U0, V0), (U0, V1), (U1, V0), (U1, V1)
    int32_t du, dv;
  } cases[] = {
      {0, {TL, BL, TR, BR}, 64 * 16, 32 * 16},
      {1, {BL, BR, TL, TR}, 32 * 16, 64 * 16},
      {2, {BR, TR, BL, TL}, 64 * 16, 32 * 16},
      {3, {TR, TL, BR, BL}, 32 * 16, 64 * 16},
  };
  for (const Case& c : cases) {
    layer(0) = good_layer();
    layer(0).orient = uint8_t(c.orient);
    draw();
    const auto q = quads();
    ASSERT_EQ(q.size(), 1u);
    // Coordinates are compared relative to the first vertex, so only the extent and corner order
    // count here. Bit 1 of k selects U1 and bit 0 selects V1: vertex 2 is (U1, V0).
    const int32_t u0 = q[0].v[0][0], v0 = q[0].v[0][1];
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(testing::Message() << "orientation " << c.orient << " vertex " << k);
      EXPECT_EQ(q[0].v[size_t(k)][0], u0 + (k >= 2 ? c.du : 0));
      EXPECT_EQ(q[0].v[size_t(k)][1], v0 + (k & 1 ? c.dv : 0));
      EXPECT_EQ(q[0].v[size_t(k)][2], c.corners[size_t(k)][0]);
      EXPECT_EQ(q[0].v[size_t(k)][3], c.corners[size_t(k)][1]);
    }
  }
}

TEST_F(Multx, DamagedLayersAreLeftOutWithOneLine) {
  const auto damage = [](int i, auto f) {
    layer(i) = good_layer();
    // The entry is valid before f spoils one field, so that field alone is the reason for leaving
    // the layer out.
    f(layer(i));
  };
  damage(0, [](MultxLayerSt& l) { l.psm = 9; });
  damage(1, [](MultxLayerSt& l) { l.orient = 4; });
  damage(2, [](MultxLayerSt& l) { l.src_width = 48; });
  damage(3, [](MultxLayerSt& l) { l.src_height = 0; });
  damage(4, [](MultxLayerSt& l) { l.clut_psm = 200; });
  layer(5) = good_layer();
  LogCapture log;
  const dlw::Walk w = draw();
  ASSERT_TRUE(w.ok) << w.error;
  // The valid layer comes after the five damaged ones and is still drawn. All five together
  // produce a single log line.
  EXPECT_EQ(quads().size(), 1u);
  EXPECT_EQ(log.starting("multx: ").size(), 1u);
}

}  // namespace
