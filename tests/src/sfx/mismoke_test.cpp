// Smoke trails and lightning: ids and the pool, point life and decay, drift and wind, the dying
// trail, and the packets of the display list (vertices, colours, texture coordinates, suppressed
// kicks and the list's margin).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "lib/vu0/vu0.h"
#include "src/camera/cam.h"
#include "src/gfx/mkdl_int.h"
#include "src/lib/mathtbl.h"
#include "src/main/memm.h"
#include "src/rk/rkwep.h"
#include "src/sfx/mismoke.h"
#include "tests/support/gif_packet.h"

namespace {

// The source points and display list live in globals: the trail keeps 32-bit pointers.
alignas(16) float g_src[MAGIC3_RECORDS][4];
alignas(16) float g_vel[4];
alignas(16) ObjCMatSt g_obj;
alignas(16) float g_parent[4][4];
constexpr uint32_t GUARD_QW = 64;
alignas(16) uint32_t g_dl[4 * (MAGIC3_DL_QW + GUARD_QW)];

class Mismoke : public ::testing::Test {
 protected:
  void SetUp() override {
    Memm_InitGeneralBuffer();
    DF_MAGIC3_Init(0);
    for (int i = 0; i < SINTABLE_SIZE; ++i) Sintable[i] = float(std::sin(i * 2.0 * M_PI / SINTABLE_STEPS));
    // Screen = world + 2048 pixels on x and y, depth 1000, fog 4080 (alpha = strength).
    std::memset(WORLD_SCREEN_MATRIX, 0, sizeof WORLD_SCREEN_MATRIX);
    WORLD_SCREEN_MATRIX[0][0] = WORLD_SCREEN_MATRIX[1][1] = 1.0f;
    WORLD_SCREEN_MATRIX[3][0] = WORLD_SCREEN_MATRIX[3][1] = 2048.0f;
    WORLD_SCREEN_MATRIX[3][2] = 1000.0f;
    WORLD_SCREEN_MATRIX[3][3] = 1.0f;
    g_vu0_macro.vf[VU0_MACRO_FOG1][3] = 4080.0f;
    g_vu0_macro.vf[VU0_MACRO_FOG2][3] = 0.0f;
    std::memset(g_dl, 0xEE, sizeof g_dl);
  }
  void TearDown() override { std::memset(Sintable, 0, sizeof Sintable); }

  // A record drawn as it is: points along +z at x, strengths given, the rest invisible.
  _magic3_st& shaped(int index, int kind, float x, const std::vector<float>& strengths) {
    _magic3_st& r = SmokeTop[index];
    r.state = MAGIC3_EMIT;
    r.flags = uint8_t(kind);
    const int n = _smoke_pmax;
    for (int j = 0; j < n; ++j) {
      const int k = j - (n - int(strengths.size()));
      r.strength[j] = k >= 0 ? strengths[size_t(k)] : 0.0f;
      const float p[4] = {x, 10.0f, float(j) * 4.0f, 1.0f};
      std::memcpy(r.points[j], p, sizeof p);
    }
    SmokeDraw[n_SmokeDraw++] = &r;
    return r;
  }
  // Draws into g_dl; the quadwords written.
  uint32_t draw() {
    uint32_t* c = g_dl;
    DF_MkDL_Magic3(&c);
    return uint32_t(c - g_dl) / 4;
  }
};

struct Vertex {
  uint32_t rgba[4];
  uint32_t uv[2];
  int32_t x, y;
  bool adc;
};
// One packet at quadword q: its vertices; q moves past it.
std::vector<Vertex> packet(uint32_t& q, uint64_t* prim = nullptr) {
  const uint32_t* p = g_dl + 4 * q;
  const uint32_t dma = p[0] & 0xFFFF;
  EXPECT_EQ(p[0] >> 28, 1u);  // cnt
  EXPECT_EQ(p[7], 0x51000000u | (dma - 1));  // DIRECTHL of the GIF packet
  const uint32_t* tag = p + 8;
  const uint32_t nloop = tag[0] & 0x7FFF;
  EXPECT_EQ(tag[0] >> 15 & 1, 1u);  // end of packet
  EXPECT_EQ(tag[2], uint32_t(gif::D_RGBAQ | gif::D_UV << 4 | gif::D_XYZ2 << 8));
  EXPECT_EQ(tag[1] >> 28, 3u);  // three registers
  if (prim) *prim = (uint64_t(tag[1]) << 32 | tag[0]) >> 47 & 0x7FF;
  EXPECT_EQ(dma, 2 + 3 * nloop);
  std::vector<Vertex> v;
  const uint32_t* d = tag + 4;
  for (uint32_t i = 0; i < nloop; ++i, d += 12) {
    Vertex x{};
    std::memcpy(x.rgba, d, 16);
    x.uv[0] = d[4], x.uv[1] = d[5];
    x.x = int32_t(d[8]), x.y = int32_t(d[9]);
    x.adc = (d[11] & 0x8000) != 0;
    v.push_back(x);
  }
  q += 1 + dma;
  return v;
}

TEST_F(Mismoke, IdsRunFrom1To95AndKillIgnoresOthers) {
  for (int i = 0; i < MAGIC3_IDS; ++i) EXPECT_EQ(DF_MAGIC3_Appear(g_src[i], nullptr, nullptr, 0), i + 1);
  EXPECT_EQ(DF_MAGIC3_Appear(g_src[95], nullptr, nullptr, 0), 0);
  EXPECT_EQ(SmokeTop[95].state, MAGIC3_FREE);
  EXPECT_EQ(n_smoke, 1);
  EXPECT_EQ(DF_MAGIC3_Appear(nullptr, nullptr, nullptr, 0), 0);
  const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(SmokeTop),
                                    reinterpret_cast<uint8_t*>(SmokeTop) + sizeof SmokeTop);
  for (int id : {0, 97, -1, 96}) DF_MAGIC3_Kill(id);
  EXPECT_EQ(std::memcmp(before.data(), SmokeTop, sizeof SmokeTop), 0);
  DF_MAGIC3_Kill(7);
  EXPECT_EQ(SmokeTop[6].state, MAGIC3_DYING);
  Mismoke_AllDelete();
  EXPECT_EQ(n_smoke, MAGIC3_RECORDS);
  EXPECT_EQ(SmokeTop[6].state, MAGIC3_FREE);
  EXPECT_EQ(DF_MAGIC3_Appear(g_src[0], nullptr, nullptr, 0), 1);
}

TEST_F(Mismoke, APointLivesItsFramesAndADyingTrailIsFreedAtItsNextShift) {
  struct Case {
    int kind;
    int frames_after;  // frames after its creation the point is still visible
    float created;
  };
  for (const Case c : {Case{MAGIC3_SMOKE, 81, 64.0f}, Case{MAGIC3_LIGHTNING, 34, 256.0f}}) {
    SCOPED_TRACE(c.kind);
    DF_MAGIC3_Init(0);
    const int id = DF_MAGIC3_Appear(g_src[0], nullptr, nullptr, c.kind);
    ASSERT_EQ(id, 1);
    _magic3_st& r = SmokeTop[0];
    DF_MAGIC3_Proc();
    EXPECT_EQ(r.strength[_smoke_pmax - 1], c.created);
    DF_MAGIC3_Kill(id);
    auto brightest = [&] {
      float m = 0;
      for (int j = 0; j < _smoke_pmax; ++j) m = std::fmax(m, r.strength[j]);
      return m;
    };
    for (int f = 1; f <= c.frames_after; ++f) DF_MAGIC3_Proc();
    EXPECT_GE(brightest(), 1.0f);
    DF_MAGIC3_Proc();
    EXPECT_LT(brightest(), 1.0f);
    // Freed at the next shift, not before.
    const int period = c.kind == MAGIC3_SMOKE ? 5 : 2;
    while (r.age % period != 0) {
      ASSERT_EQ(r.state, MAGIC3_DYING);
      DF_MAGIC3_Proc();
    }
    DF_MAGIC3_Proc();
    EXPECT_EQ(r.state, MAGIC3_FREE);
    EXPECT_EQ(n_smoke, MAGIC3_RECORDS);
    EXPECT_EQ(n_SmokeDraw, 0);
  }
}

TEST_F(Mismoke, PointsDriftWithTheWindAndFollowAnObjectSource) {
  g_vel[0] = 2, g_vel[1] = 4, g_vel[2] = -6, g_vel[3] = 0;
  g_src[0][0] = 100, g_src[0][1] = 0, g_src[0][2] = 0, g_src[0][3] = 1;
  ASSERT_EQ(DF_MAGIC3_Appear(g_src[0], nullptr, g_vel, MAGIC3_SMOKE), 1);
  _magic3_st& r = SmokeTop[0];
  const int n = _smoke_pmax;
  EXPECT_EQ(r.drift[n - 1][0], -1.0f);
  DF_MAGIC3_Proc();  // age 0: a shift, then the newest point
  DF_MAGIC3_Proc();  // age 1 (below the period): shifted again, the old point is n - 2
  EXPECT_FLOAT_EQ(r.points[n - 2][0], 100.0f - 1.0f - 0.0075f);
  EXPECT_FLOAT_EQ(r.points[n - 2][1], -2.0f);
  EXPECT_FLOAT_EQ(r.points[n - 2][2], 3.0f);
  // A model object: its translation through its parent matrix.
  std::memset(&g_obj, 0, sizeof g_obj);
  g_obj.local[3][0] = 1, g_obj.local[3][1] = 2, g_obj.local[3][2] = 3, g_obj.local[3][3] = 1;
  std::memset(g_parent, 0, sizeof g_parent);
  for (int i = 0; i < 4; ++i) g_parent[i][i] = 1;
  g_parent[3][0] = 50;
  g_obj.source = g_parent;
  const int id = DF_MAGIC3_Appear(nullptr, &g_obj, nullptr, MAGIC3_LIGHTNING);
  ASSERT_EQ(id, 2);
  DF_MAGIC3_Proc();
  EXPECT_EQ(SmokeTop[1].flags, MAGIC3_LIGHTNING | MAGIC3_F_OBJECT);
  EXPECT_EQ(SmokeTop[1].points[n - 1][0], 51.0f);
  EXPECT_EQ(SmokeTop[1].points[n - 1][2], 3.0f);
}

TEST_F(Mismoke, NoTrailWritesNothing) {
  EXPECT_EQ(draw(), 0u);
  EXPECT_EQ(g_dl[0], 0xEEEEEEEEu);
}

TEST_F(Mismoke, SmokeWidensAsItFadesAndOffScreenVerticesDrawNoTriangle) {
  // Strengths 64, 2, 64: half-widths 0.5 and 16 (thin smoke would be a quarter).
  shaped(0, MAGIC3_SMOKE, 0.0f, {64.0f, 2.0f, 64.0f});
  uint32_t q = 0;
  const uint32_t used = draw();
  uint64_t prim = 0;
  const std::vector<Vertex> v = packet(q, &prim);
  EXPECT_EQ(q, used);
  EXPECT_EQ(prim, 0x35Cu);  // strip, Gouraud, textured, blended, UV, second context
  ASSERT_EQ(v.size(), 6u);  // two pairs and the newest point
  const int32_t centre = 2048 * 16;
  const int32_t half[3] = {8, 256, 256};  // 12.4 units; the newest takes the last pair's width
  const uint32_t uv[4][2] = {{0, 0}, {0, 512}, {1024, 0}, {1024, 512}};
  const uint32_t alpha[3] = {64, 2, 64};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(v[2 * k].x, centre - half[k]);
    EXPECT_EQ(v[2 * k + 1].x, centre + half[k]);
    EXPECT_EQ(v[2 * k].y, (2048 + 10) * 16 + 8);  // y + 0.5, then y - 0.5
    EXPECT_EQ(v[2 * k + 1].y, (2048 + 10) * 16 - 8);
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(v[2 * k + s].rgba[0], 128u);
      EXPECT_EQ(v[2 * k + s].rgba[3], alpha[k]);
      EXPECT_EQ(v[2 * k + s].uv[0], uv[(2 * k + s) & 3][0]);
      EXPECT_EQ(v[2 * k + s].uv[1], uv[(2 * k + s) & 3][1]);
      EXPECT_FALSE(v[2 * k + s].adc);
    }
  }
  // The same trail pushed right: the right vertex of the wide pair leaves 1024-3072 and takes the
  // two after it with it.
  n_SmokeDraw = 0;
  shaped(0, MAGIC3_SMOKE, 1014.0f, {64.0f, 2.0f, 64.0f});
  std::memset(g_dl, 0xEE, sizeof g_dl);
  draw();
  q = 0;
  const std::vector<Vertex> w = packet(q);
  ASSERT_EQ(w.size(), 6u);
  const bool want[6] = {false, false, false, true, true, true};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(w[size_t(i)].adc, want[i]) << i;
  // A trail with a single pair and no newest point is not drawn.
  n_SmokeDraw = 0;
  shaped(0, MAGIC3_SMOKE, 0.0f, {64.0f, 64.0f, 0.0f});
  std::memset(g_dl, 0xEE, sizeof g_dl);
  EXPECT_EQ(draw(), 0u);
}

TEST_F(Mismoke, LightningIsACrossedBoltOfFourPairsPerSegment) {
  shaped(0, MAGIC3_LIGHTNING, 0.0f, {100.0f, 50.0f});
  uint32_t q = 0;
  const uint32_t used = draw();
  const std::vector<Vertex> a = packet(q), b = packet(q);
  EXPECT_EQ(q, used);
  ASSERT_EQ(a.size(), 8u);
  ASSERT_EQ(b.size(), 8u);
  const uint32_t uv[8][2] = {{8, 8}, {8, 504}, {1016, 0}, {1016, 504}, {8, 520}, {8, 1016}, {1016, 520}, {1016, 1016}};
  const uint32_t alpha[4] = {100, 75, 75, 50};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[size_t(i)].rgba[0], 96u);
    EXPECT_EQ(a[size_t(i)].rgba[1], 160u);
    EXPECT_EQ(a[size_t(i)].rgba[2], 140u);
    EXPECT_EQ(a[size_t(i)].rgba[3], alpha[i / 2]);
    EXPECT_EQ(a[size_t(i)].uv[0], uv[i][0]);
    EXPECT_EQ(a[size_t(i)].uv[1], uv[i][1]);
    const int32_t side = i % 2 ? 1 : -1;
    EXPECT_NEAR(a[size_t(i)].x, 2048 * 16 + side * int32_t(3.6f * 16), 1);
    EXPECT_EQ(a[size_t(i)].y, (2048 + 10) * 16 - side * 8);
    EXPECT_EQ(b[size_t(i)].y, (2048 + 10) * 16 + side * 8);  // heights swapped
    EXPECT_EQ(b[size_t(i)].x, a[size_t(i)].x);
  }
}

TEST_F(Mismoke, AFullSetOfTrailsStaysInsideTheListsMargin) {
  for (int kind : {MAGIC3_SMOKE, MAGIC3_LIGHTNING}) {
    SCOPED_TRACE(kind);
    n_SmokeDraw = 0;
    const std::vector<float> full(size_t(_smoke_pmax), 64.0f);
    for (int i = 0; i < MAGIC3_IDS; ++i) shaped(i, kind, float(i), full);
    std::memset(g_dl, 0xEE, sizeof g_dl);
    const uint32_t used = draw();
    EXPECT_GT(used, 0u);
    EXPECT_LE(used, MAGIC3_DL_QW);
    for (uint32_t w = 4 * used; w < 4 * (MAGIC3_DL_QW + GUARD_QW); ++w) ASSERT_EQ(g_dl[w], 0xEEEEEEEEu) << w;
    uint32_t q = 0;
    while (q < used) packet(q);
    EXPECT_EQ(q, used);
  }
}

}  // namespace
