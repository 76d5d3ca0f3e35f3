// Distortion spots and the heat shimmer through the render queue's records: life, pattern
// frames, the screen copy and its clipping, depth suppression, the composite sprite, and the
// shimmer's fades, cells and field parity.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "src/camera/cam.h"
#include "src/gfx/draw.h"
#include "src/gfx/libgs.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/sfx/magic.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/magic_rig.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/rq_records.h"

namespace {

alignas(16) uint8_t g_patterns[64 + 16 * (32 + 8192 + 1024)];

using Copy = RqCopyRecord;
std::vector<Copy> copies() { return rq_copy_records(); }
std::vector<RqVert> sprites() {
  const RqRecList* l = yrbo_rq()->rec;
  const auto* h = reinterpret_cast<const RqRecHeader*>(l->headers.data);
  const auto* all = reinterpret_cast<const RqVert*>(l->verts.data);
  std::vector<RqVert> out;
  for (uint32_t i = 0; i < l->count; ++i)
    if (h[i].type == RQ_REC_DRAW && h[i].cls == 3) out.insert(out.end(), all + h[i].first_vert, all + h[i].first_vert + h[i].nverts);
  return out;
}

class Shake : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh();
    GS_ListReset();
    Draw_ResetState();
    if (Memm_GetInfo(1, 3) < 4096) Memm_InitGeneralBuffer();
    DF_SHAKE_Init();
    const std::string f = magicfix::pattern_file({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    std::memcpy(g_patterns, f.data(), f.size());
    for (int i = 0; i < 16; ++i) {
      uint32_t off;
      std::memcpy(&off, g_patterns + 4 * i, 4);
      bokashi[i] = g_patterns + off;
    }
    // World (x, y, z) projects to screen pixel (256 + x, 112 + y) at depth 16 z.
    std::memset(WORLD_SCREEN_MATRIX, 0, sizeof WORLD_SCREEN_MATRIX);
    for (int i = 0; i < 4; ++i) WORLD_SCREEN_MATRIX[i][i] = 1.0f;
    WORLD_SCREEN_MATRIX[3][0] = WORLD_SCREEN_MATRIX[3][1] = 2048.0f;
    FRAME = 1;
  }
  void TearDown() override {
    FRAME = 0;
    GS_ListReset();
    SHIMMER_Init();
    shake = nullptr;
    for (gptr<uint8_t>& b : bokashi) b = nullptr;
    g_odevCur = 0;
  }
  // A spot 64 x 32 pixels (depth 1,000,000) whose left edge lies at screen x `left`.
  static int spot(int left, int frames = -1) {
    const float at[3] = {float(left - 224), 0.0f, 62500.0f};
    const int h = DF_SHAKE_AppearShake(at, frames);
    DF_SHAKE_SetSW(h, 1);
    return h;
  }
  static void frame() {
    DF_SHAKE_Proc();
    ++FRAME;
  }
};

TEST_F(Shake, ASpotOfThreeFramesIsDrawnThreeTimesThenFree) {
  const int h = spot(224, 3);
  std::vector<size_t> drawn;
  for (int f = 0; f < 4; ++f) {
    rq_fresh();
    frame();
    drawn.push_back(sprites().size());
  }
  // The target's clear, the pattern and the composite, each 2 corners.
  EXPECT_EQ(drawn, (std::vector<size_t>{6, 6, 6, 0}));
  EXPECT_TRUE(DF_SHAKE_CheckFree(&shake[h - 1]));
  // Switched off, a spot keeps its slot and its frames.
  const int k = spot(224, 5);
  DF_SHAKE_SetSW(k, 0);
  frame();
  EXPECT_EQ(shake[k - 1].frames, 5);
}

TEST_F(Shake, PatternsAdvanceOnEvenFramesOnly) {
  const int h = spot(224);
  std::vector<uint32_t> seen;
  for (int f = 0; f < 32; ++f) {
    frame();
    seen.push_back(shake[h - 1].pattern);
  }
  EXPECT_EQ(seen[0], 0u);  // frame 1: odd
  EXPECT_EQ(seen[1], 1u);
  EXPECT_EQ(seen[2], 1u);
  EXPECT_EQ(seen[31], 0u);  // sixteen steps in 32 frames
  EXPECT_EQ(before_texture, 0u);
}

TEST_F(Shake, TheScreenCopyIsClippedAndPlacedInTheTexture) {
  struct Case {
    int left;
    uint64_t ssax, dsax, rrw;
  } cases[] = {{224, 224, 0, 64}, {-20, 0, 20, 44}};
  for (const Case& c : cases) {
    rq_fresh();
    Draw_ResetState();
    DF_SHAKE_Init();
    for (int i = 0; i < 16; ++i) bokashi[i] = g_patterns + 64;
    spot(c.left);
    frame();
    const std::vector<Copy> cp = copies();
    ASSERT_EQ(cp.size(), 2u) << c.left;  // the screen, then the pattern into its alpha
    EXPECT_EQ(cp[0].dbp, 0x3C40u);
    EXPECT_EQ(cp[0].ssax, c.ssax) << c.left;
    EXPECT_EQ(cp[0].ssay, 96u);
    EXPECT_EQ(cp[0].dsax, c.dsax) << c.left;
    EXPECT_EQ(cp[0].rrw, c.rrw) << c.left;
    EXPECT_EQ(cp[0].rrh, 32u);
    EXPECT_EQ(cp[1].sbp, 0x3BC0u);
    EXPECT_EQ(cp[1].dpsm, 0x1Bu);
    EXPECT_EQ(cp[1].rrw, 64u);
  }
}

TEST_F(Shake, FarDepthOffsetsSeventeenthSpotsAndMissingPatternsDrawNothing) {
  const int h = spot(224);
  DF_SHAKE_ADDz(h, -1000000.0f);
  frame();
  EXPECT_TRUE(sprites().empty());
  EXPECT_TRUE(copies().empty());
  for (int i = 1; i < SHAKE_SPOTS; ++i) EXPECT_NE(spot(224), 0);
  EXPECT_EQ(spot(224), 0);
  // An absent pattern leaves the spot undrawn; a present one draws it again.
  DF_SHAKE_Init();
  spot(224);
  rq_fresh();
  frame();
  EXPECT_TRUE(sprites().empty());
}

TEST_F(Shake, TheCompositeSpriteWordByWord) {
  alignas(16) uint64_t q[8][2];
  ASSERT_EQ(DF_SHAKE_SpriteDraw(&q[0][0], 224, 96, 288, 128, 64, 32, 62500), 7);
  EXPECT_EQ(q[0][0], 1u | 1ull << 60);
  EXPECT_EQ(q[1][0], 0x000000059C00BC40ull);
  EXPECT_EQ(q[1][1], 0x07u);  // TEX0_2
  EXPECT_EQ(q[2][0] & 0x7FFF, 1u);
  EXPECT_EQ((q[2][0] >> 47) & 0x7FF, 0x356u);  // sprite, textured, blended, UV, context 2
  EXPECT_EQ(q[3][0], 0u);
  EXPECT_EQ(q[4][0], uint64_t((224 + 1790) * 16) | uint64_t((96 + 1934) * 16) << 32);
  EXPECT_EQ(q[4][1], 62500u);
  EXPECT_EQ(q[5][0], uint64_t(64 * 16) | uint64_t(32 * 16) << 32);
  EXPECT_EQ(q[6][0] & 0xFFFFFFFFu, uint64_t((288 + 1794) * 16));
  // Degenerate or off-screen: the corners do not kick the drawing.
  DF_SHAKE_SpriteDraw(&q[0][0], 10, 10, 10, 20, 0, 10, 1);
  EXPECT_TRUE(q[6][1] & 1ull << 47);
}

// ---- heat shimmer ----

TEST_F(Shake, ShimmerAtFullAmplitudeAtOnceAndFadingOutWithItsLastFrame) {
  SHIMMER_Init();
  SHIMMER_Draw();
  EXPECT_TRUE(sprites().empty());  // off
  SHIMMER_SetAmp(3.0f, 1.5f);
  rq_fresh();
  SHIMMER_Draw();
  EXPECT_EQ(s_ShimMng.state, 2);
  EXPECT_EQ(sprites().size(), 16u * 14u * 2u);
  SHIMMER_Switch(0);
  int frames = 0;
  size_t last = 0;
  while (s_ShimMng.state != 0 && frames < 1000) {
    rq_fresh();
    SHIMMER_Draw();
    last = sprites().size();
    ++frames;
  }
  EXPECT_GT(frames, 1);
  EXPECT_EQ(last, 16u * 14u * 2u);  // the frame that ends it is still drawn
  rq_fresh();
  SHIMMER_Draw();
  EXPECT_TRUE(sprites().empty());
  SHIMMER_Switch(7);  // ignored
  EXPECT_EQ(s_ShimMng.state, 0);
}

TEST_F(Shake, ShimmerCellsMoveUpEightOnTheEvenField) {
  SHIMMER_Init();
  SHIMMER_SetAmp(0.0f, 0.0f);
  int32_t y[2];
  for (int odd : {0, 1}) {
    g_odevCur = odd;
    rq_fresh();
    SHIMMER_Draw();
    const std::vector<RqVert> v = sprites();
    ASSERT_FALSE(v.empty());
    y[odd] = v[0].y;
  }
  g_odevCur = 0;
  EXPECT_EQ(y[1] - y[0], 8);
}

// ---- the pattern file ----

using ShakeFile = GameKernelTest;

TEST_F(ShakeFile, PatternsOutsideTheFileAreLeftOutAndAFileTooLargeIsRefused) {
  std::string f = magicfix::pattern_file({0, 3, 5});
  const uint32_t past = uint32_t(f.size()) - 100;  // pattern 5 starts inside but ends outside
  std::memcpy(&f[4 * 5], &past, 4);
  open_game_disc({{SHAKE_FILE, f}});
  {
    LogCapture log;
    DF_SHAKE_Init();
    EXPECT_EQ(log.starting("shake: ").size(), 1u);
  }
  EXPECT_NE(bokashi[0].get(), nullptr);
  EXPECT_EQ(bokashi[3].get()[32], 4);  // pattern 3's image bytes
  EXPECT_EQ(bokashi[1].get(), nullptr);
  EXPECT_EQ(bokashi[5].get(), nullptr);
  open_game_disc({{SHAKE_FILE, std::string(SHAKE_FILE_BYTES + 1, '\0')}});
  LogCapture log;
  DF_SHAKE_Init();
  EXPECT_EQ(log.starting("shake: ").size(), 1u);
  for (const gptr<uint8_t>& b : bokashi) EXPECT_EQ(b.get(), nullptr);
  shake = nullptr;
}

}  // namespace
