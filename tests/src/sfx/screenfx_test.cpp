// The lens flare with a scripted depth read-back, the blur overlay, and the cloud and hit-effect
// lists that reach their unported routines only when something is in them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "src/collision/hit.h"
#include "src/gfx/draw.h"
#include "src/gfx/libgs.h"
#include "src/gfx/mkdl.h"
#include "src/main/memm.h"
#include "src/main/sysdata.h"
#include "src/sfx/screenfx.h"
#include "src/stage/stage.h"
#include "tests/support/rq_fresh.h"

namespace {

struct Sprite {
  int w, a, r;
};
// The frame's sprites in drawing order: width in pixels, alpha and red of the first corner.
std::vector<Sprite> sprites() {
  const RqRecList* l = yrbo_rq()->rec;
  const auto* h = reinterpret_cast<const RqRecHeader*>(l->headers.data);
  const auto* all = reinterpret_cast<const RqVert*>(l->verts.data);
  std::vector<Sprite> out;
  for (uint32_t i = 0; i < l->count; ++i) {
    if (h[i].type != RQ_REC_DRAW || h[i].cls != 3) continue;
    for (uint32_t k = 0; k + 1 < h[i].nverts; k += 2) {
      const RqVert& v0 = all[h[i].first_vert + k];
      const RqVert& v1 = all[h[i].first_vert + k + 1];
      out.push_back({(v1.x - v0.x) / 16, v0.a, v0.r});
    }
  }
  return out;
}

class Flare : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh();
    GS_ListReset();
    std::memset(CopyOfSysInfo, 0, sizeof CopyOfSysInfo);
    CopyOfSysInfo[0x54] = 200, CopyOfSysInfo[0x55] = 100, CopyOfSysInfo[0x56] = 50;
    CopyOfSysInfo[0x57] = 128;
    const float one = 1.0f;
    std::memcpy(CopyOfSysInfo + SYSINFO_FLARE_FLOAT, &one, 4);
    saved_lens_ = LenstexTopp;
    LenstexTopp = nullptr;
    // World (x, y, z) lands on GS pixel (2048 + x, 2048 + y) at depth 16 z.
    std::memset(world_screen_matrix, 0, sizeof world_screen_matrix);
    for (int i = 0; i < 4; ++i) world_screen_matrix[i][i] = 1.0f;
    world_screen_matrix[3][0] = world_screen_matrix[3][1] = 2048.0f;
    s_rateLfShow = 0.0f;
    g_depth = 0;
    saved_read_ = lensflare_read_depth;
    lensflare_read_depth = [](int px, int py) {
      g_at[0] = px, g_at[1] = py;
      return g_depth & 0xFFFFFFu;
    };
  }
  void TearDown() override {
    lensflare_read_depth = saved_read_;
    LenstexTopp = saved_lens_;
    GS_ListReset();
  }
  static std::vector<Sprite> draw(float x, float y, float z) {
    rq_fresh();
    float sun[4] = {x, y, z, 1.0f};
    DF_EFF_DrawLensFlare(sun);
    return sprites();
  }
  uint8_t* saved_lens_ = nullptr;
  uint32_t (*saved_read_)(int, int) = nullptr;
  // The scripted read-back: the stored depth and where it was read.
  static inline uint32_t g_depth = 0;
  static inline int g_at[2] = {-1, -1};
};

TEST_F(Flare, ASunBehindTheCameraDrawsNothing) {
  s_rateLfShow = 0.5f;
  EXPECT_TRUE(draw(0, 0, -10).empty());
  EXPECT_EQ(s_rateLfShow, 0.5f);
}

TEST_F(Flare, ACentredSunDrawsEveryGhostAtFullAlphaThenTheGlowsAndGlare) {
  const std::vector<Sprite> s = draw(0, 0, 1000);
  ASSERT_EQ(s.size(), 18u);
  for (int k = 0; k < FLARE_GHOSTS; ++k) {
    EXPECT_EQ(s[k].w, flaresize[k]) << k;
    EXPECT_EQ(s[k].a, flarealpha[k]) << k;
  }
  EXPECT_EQ(s[15].w, 240);
  EXPECT_EQ(s[15].a, 96);
  EXPECT_EQ(s[15].r, 200);
  EXPECT_EQ(s[16].w, 400);
  EXPECT_EQ(s[16].a, 64);
  EXPECT_EQ(s[17].w, 1400);
  EXPECT_EQ(s[17].a, 9);  // 48 x 0.2: the glare fades in over 5 frames
  EXPECT_FLOAT_EQ(s_rateLfShow, 0.2f);
}

TEST_F(Flare, GhostsVanishAtD128000AndTheGlowsShrinkAtSOne) {
  // X = 358 pixels: D = 128164, the alpha factor is 0.
  std::vector<Sprite> s = draw(358, 0, 1000);
  ASSERT_GE(s.size(), 2u);
  for (size_t k = 0; k + 2 < s.size(); ++k) EXPECT_EQ(s[k].a, 0) << k;
  // X = 320, Y = 224 half-lines (112 lines): D = 152576, s = 1.
  s = draw(320, 112, 1000);
  std::vector<int> widths;
  for (const Sprite& p : s) widths.push_back(p.w);
  ASSERT_GE(widths.size(), 2u);
  EXPECT_EQ(widths[widths.size() - 2], 15);
  EXPECT_EQ(widths.back(), 40);
}

TEST_F(Flare, ASunBehindTerrainKeepsTheGlowsAndFadesTheGlareOverTenFrames) {
  for (int f = 0; f < 5; ++f) draw(0, 0, 1000);
  ASSERT_FLOAT_EQ(s_rateLfShow, 1.0f);
  g_depth = 2000;  // nearer geometry
  std::vector<int> glare;
  for (int f = 0; f < 10; ++f) {
    const std::vector<Sprite> s = draw(0, 0, 1000);
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[0].w, 240) << f;  // no ghosts: the first is glow 1
    EXPECT_EQ(s[1].w, 400) << f;
    glare.push_back(s.size() == 3 ? s[2].a : 0);
  }
  EXPECT_EQ(glare, (std::vector<int>{43, 38, 33, 28, 23, 19, 14, 9, 4, 0}));
  EXPECT_EQ(g_at[0], 256);  // the screen centre in the depth buffer
  EXPECT_EQ(g_at[1], 112);
  // Depth nearer than the sun's own: not hidden.
  g_depth = 999;
  EXPECT_EQ(draw(0, 0, 1000).size(), 18u);
}

TEST(Blur, OffByDefaultAndOneStripPerLayerWithAlpha) {
  rq_fresh();
  GS_ListReset();
  DF_EFF_InitBlur();
  EXPECT_EQ(Blur[1].rgba[3], 0x80);
  DF_EFF_DrawBlur();
  EXPECT_EQ(yrbo_rq()->rec->count, 0u);
  BlurEnable = 1;
  Blur[1].rgba[3] = 0;
  DF_EFF_DrawBlur();
  uint32_t tri = 0;
  const RqRecList* l = yrbo_rq()->rec;
  const auto* h = reinterpret_cast<const RqRecHeader*>(l->headers.data);
  for (uint32_t i = 0; i < l->count; ++i) tri += h[i].type == RQ_REC_DRAW && h[i].cls == 2 ? h[i].nverts : 0;
  EXPECT_GT(tri, 0u);
  DF_EFF_InitBlur();
  GS_ListReset();
}

class Clouds : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Memm_GetInfo(1, 3) < 100 * 1024) Memm_InitGeneralBuffer();
    CLOUD_Init();
    HEFF_Reset();
  }
};

TEST_F(Clouds, EmptyListsNeverReachTheUnportedRoutines) {
  ASSERT_NE(s_pCloudBuf.get(), nullptr);
  EXPECT_EQ(s_CloudMng.limit.get(), s_pCloudBuf.get() + CLOUD_PARTICLES);
  CLOUD_Proc();
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  s_xlu_num = 0;
  CLOUD_Regist(m);
  EXPECT_EQ(s_xlu_num, 0);
  HitEffectNum = 3;
  HitEffect[0].kind = 2;  // inactive
  HitEffect[5].active = 1;  // beyond the count
  DF_EFF2_HitEffectProcAfter();
  DF_EFF2_HitEffectProc();
  HEFF_Reset();
  EXPECT_EQ(HitEffect[5].active, 0);
  // A stage's definitions are copied whole.
  uint8_t defs[CLOUD_DEFS * CLOUD_DEF_BYTES];
  for (size_t i = 0; i < sizeof defs; ++i) defs[i] = uint8_t(i);
  CLOUD_SetDefAll(defs);
  EXPECT_EQ(std::memcmp(s_CloudMng.defs, defs, sizeof defs), 0);
}

TEST_F(Clouds, AParticleInFrontIsRegisteredAndItsStepIsUnported) {
  CloudSt* p = s_pCloudBuf.get();
  p[0].pos[2] = 5.0f;
  p[1].pos[2] = -5.0f;  // behind: not registered
  s_CloudMng.end = p + 2;
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  s_xlu_num = 0;
  CLOUD_Regist(m);
  EXPECT_EQ(s_xlu_num, 1);
  EXPECT_EQ(p[0].cam[2], 5.0f);
  s_xlu_num = 0;
  EXPECT_EXIT(CLOUD_Proc(), ::testing::ExitedWithCode(70), "__cloud_ExecCloud");
  s_CloudMng.end = p;
  HitEffectNum = 1;
  HitEffect[0].active = 1;
  HitEffect[0].kind = 1;
  EXPECT_EXIT(DF_EFF2_HitEffectProcAfter(), ::testing::ExitedWithCode(70), "proc_zsprite");
  HEFF_Reset();
}

}  // namespace
