// The one-shot drawing helpers through a real render queue (null backend).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "lib/sdk/spr.h"
#include "runtime/boot/hooks.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "src/gfx/draw.h"
#include "src/gfx/libgs.h"
#include "src/gfx/mdlfile.h"
#include "src/gfx/model.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/rq_records.h"

namespace {

// Starts with an empty queue and default draw state. Hooks are cleared afterwards too, so a hook
// installed by one test cannot alter the projection in later ones.
class Helpers : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh();
    sp_hooks_reset();
    GS_ListReset();
    Draw_ResetState();
  }
  void TearDown() override {
    sp_hooks_reset();
    GS_ListReset();
  }
};

// Gathers the vertices of the recorded draws of one class, in order. A header holds only a range
// into the shared vertex array, so the range is copied out, and the result stays valid after
// rq_fresh replaces the records.
std::vector<RqVert> verts_of(uint8_t cls) {
  const RqRecList* l = yrbo_rq()->rec;
  std::vector<RqVert> out;
  const auto* all = reinterpret_cast<const RqVert*>(l->verts.data);
  for (uint32_t i = 0; i < l->count; ++i) {
    const auto& h = reinterpret_cast<const RqRecHeader*>(l->headers.data)[i];
    if (h.type == RQ_REC_DRAW && h.cls == cls) out.insert(out.end(), all + h.first_vert, all + h.first_vert + h.nverts);
  }
  return out;
}

TEST_F(Helpers, CentredSpriteClipsOnlyBeyondTheLimit) {
  // 32 x 16 sprite: half width 256, half height 64 (the height counts frame lines); clip 100 x 50.
  constexpr int L = 0x8000 - 1600, R = 0x8000 + 1600, T = 0x8000 - 800, B = 0x8000 + 800;
  struct Case {
    int x, y, z;
    bool drawn;
  } cases[] = {
      {0x8000, 0x8000, 100, true},
      {L - 256, 0x8000, 100, true},      // right edge exactly on the left limit
      {L - 257, 0x8000, 100, false},     // 1/16 pixel beyond
      {R + 256, 0x8000, 100, true},
      {R + 257, 0x8000, 100, false},
      {0x8000, T - 64, 100, true},
      {0x8000, T - 65, 100, false},
      {0x8000, B + 64, 100, true},
      {0x8000, B + 65, 100, false},
      {0x8000, 0x8000, 0xFFFFFF, true},
      {0x8000, 0x8000, 0x1000000, false},
  };
  const int32_t colour[4] = {128, 64, 32, 128};
  const float st[4] = {0, 0, 1, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
    for (bool light : {false, true}) {
      // A fresh queue for each call, since verts_of would otherwise also return the sprites of
      // earlier rounds.
      rq_fresh();
      const int32_t centre[4] = {c.x, c.y, 0, 0};
      if (light) DF_DrawSpriteCenterLight(centre, colour, st, 0x4000000, 32, 16, c.z, 0, 100, 50);
      else DF_DrawSpriteCenter(centre, colour, st, 0x4000000, 32, 16, c.z, 0, 100, 50);
      const auto v = verts_of(3);
      ASSERT_EQ(v.size(), c.drawn ? 2u : 0u) << light;
      if (c.drawn) {
        // Full width is 32 * 16 = 512. The height is halved, 16 * 8 = 128.
        EXPECT_EQ(v[1].x - v[0].x, 512);
        EXPECT_EQ(v[1].y - v[0].y, 128);
        EXPECT_EQ(v[0].a, 128);
      }
    }
  }
}

TEST_F(Helpers, RegistersGoToTheAskedContext) {
  Rq* rq = yrbo_rq();
  const uint64_t t1 = rq->gs_ctx[0].test, a2 = rq->gs_ctx[1].alpha;
  // The last argument picks the context counting from 1, so 2 lands in gs_ctx[1]. The ones before
  // it fill the register from bit 0 up: 1 at bit 0, 6 at bit 1, 255 at bit 4.
  DF_SetTestRegister(1, 6, 255, 1, 0, 0, 1, 2, 2);
  EXPECT_EQ(rq->gs_ctx[1].test, 1u | 6u << 1 | 255u << 4 | 1u << 12 | 1u << 16 | 2u << 17);
  EXPECT_EQ(rq->gs_ctx[0].test, t1);
  DF_SetTestRegister(0, 0, 255, 0, 0, 0, 1, 1, 1);
  EXPECT_EQ(rq->gs_ctx[0].test, 255u << 4 | 1u << 16 | 1u << 17);
  DF_SetAlphaRegister(0, 1, 0, 1, 0x40, 1);
  // The first four values take two bits each, starting at bits 0, 2, 4 and 6, so 0, 1, 0, 1 gives
  // 0x44. The fixed value 0x40 goes into the upper word.
  EXPECT_EQ(rq->gs_ctx[0].alpha, 0x44u | 0x40ull << 32);
  EXPECT_EQ(rq->gs_ctx[1].alpha, a2);
}

TEST_F(Helpers, ColourScreenDrawsInBothContexts) {
  DF_DrawColorScreen_NoSemi(10, 20, 30, 128);
  const RqRecList* l = yrbo_rq()->rec;
  int sprites = 0;
  std::vector<uint64_t> keys;
  for (uint32_t i = 0; i < l->count; ++i) {
    const auto& h = reinterpret_cast<const RqRecHeader*>(l->headers.data)[i];
    if (h.type != RQ_REC_DRAW) continue;
    ASSERT_EQ(h.cls, 3);
    // A sprite is two corner vertices, so this counts correctly whether the sprites are recorded
    // in one draw or several.
    sprites += int(h.nverts / 2);
    EXPECT_EQ(h.tag.kind, RQ_TAG_POST);
  }
  EXPECT_EQ(sprites, 2);
  for (const RqVert& v : verts_of(3)) {
    EXPECT_EQ(v.r, 10);
    EXPECT_EQ(v.b, 30);
  }
}

// A one-object TP2 model with one strip over the given vertices (x, y, z), drawn through the
// cockpit matrix.
struct Tp2Rig {
  alignas(16) Tp2ObjSt rec{};
  alignas(16) uint8_t strip[32 + 32 * 8]{};
  alignas(16) float vtx[8][4]{};
  alignas(16) float mtx[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  alignas(16) ObjectSt obj{};
  StModel model{};

  // Fixtures the drawing follows 32-bit pointers into live in static storage.
  static Tp2Rig& make(const std::vector<std::array<float, 3>>& pts) {
    // There is one shared rig, so a further call overwrites what an earlier reference shows. It is
    // cleared before fill, which stores pointers to the rig's own arrays; clearing afterwards
    // would wipe them.
    static Tp2Rig rig;
    rig = Tp2Rig{};
    rig.fill(pts);
    return rig;
  }
  // Builds the strip as a count at byte 0, the primitive type at byte 6 and 16-byte entries from
  // byte 32 that begin with a vertex index. The vertex array has eight rows, so pts may hold at
  // most eight points.
  void fill(const std::vector<std::array<float, 3>>& pts) {
    const uint16_t n = uint16_t(pts.size()), prim = 4;
    std::memcpy(strip, &n, 2);
    std::memcpy(strip + 6, &prim, 2);
    for (uint32_t i = 0; i < n; ++i) {
      std::memcpy(vtx[i], pts[i].data(), 12);
      std::memcpy(strip + 32 + 16 * i, &i, 4);
    }
    rec.lists = 1;
    rec.list = strip;
    rec.items1 = n;
    rec.item1 = reinterpret_cast<uint8_t*>(vtx);
    obj.mtx = &mtx;
    model.obj_num = model.obj_table_num = 1;
    model.rest = reinterpret_cast<OmdRestSt*>(&rec);
    model.objects = &obj;
  }
};

TEST_F(Helpers, Tp2TrianglesTouchingAnOutOfRangeVertexAreNotDrawn) {
  using P = std::array<float, 3>;
  const float far = 1e6f;
  struct Case {
    int bad;  // vertex out of range, -1 none
    // Five points make the triangles 012, 123 and 234. Vertex 2 is in all three, vertex 1 in two,
    // and vertices 0 and 4 in one each, which gives the counts left over.
    size_t triangles;
  } cases[] = {{-1, 3}, {2, 0}, {4, 2}, {0, 2}, {1, 1}};
  const int32_t colour[4] = {200, 100, 50, 90};
  DF_SetPrimColor(colour);
  DF_SetWorldScreenMatrix(60.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad);
    std::vector<P> pts = {P{-1, -1, 10}, P{-1, 1, 10}, P{0, -1, 10}, P{0, 1, 10}, P{1, -1, 10}};
    if (c.bad >= 0) pts[size_t(c.bad)][0] = far;
    Tp2Rig& rig = Tp2Rig::make(pts);
    rq_fresh();
    DF_DrawModel_TP2(&rig.model, nullptr, nullptr);
    const auto v = verts_of(2);
    // Surviving triangles are recorded separately with three vertices each, not as a strip.
    EXPECT_EQ(v.size(), 3 * c.triangles);
    if (!v.empty()) {
      EXPECT_EQ(v[0].a, 90);
    }
  }
}

// Starts at a value the test does not expect, so a hook that never ran shows up.
int g_hook_kind = -1;
void doubling_hook(int kind, float* aspect, float* distance) {
  g_hook_kind = kind;
  *distance *= 2.0f;
  *aspect *= 0.5f;
}

TEST_F(Helpers, ViewScreenHookChangesTheCockpitProjection) {
  using P = std::array<float, 3>;
  Tp2Rig& rig = Tp2Rig::make({P{1, 1, 10}, P{2, 1, 10}, P{1, 2, 10}});
  // Sets the projection up again on every call, so a hook installed between two calls can take
  // effect.
  auto draw = [&] {
    rq_fresh();
    DF_SetWorldScreenMatrix(60.0f);
    DF_DrawModel_TP2(&rig.model, nullptr, nullptr);
    return verts_of(2);
  };
  const auto plain = draw();
  hook_view_screen = doubling_hook;
  const auto hooked = draw();
  ASSERT_EQ(plain.size(), 3u);
  ASSERT_EQ(hooked.size(), 3u);
  EXPECT_EQ(g_hook_kind, 2);
  // Twice the distance, half the aspect: y offsets from the centre double, x offsets stay.
  EXPECT_EQ(hooked[1].x - hooked[0].x, plain[1].x - plain[0].x);
  // The positions are whole numbers, so doubling a rounded difference can be off by a unit or two.
  EXPECT_NEAR(double(hooked[2].y - hooked[0].y), 2.0 * (plain[2].y - plain[0].y), 2.0);
}

TEST_F(Helpers, CockpitMatrixSurvivesScratchpadUseBetweenSetUpAndDraw) {
  using P = std::array<float, 3>;
  Tp2Rig& rig = Tp2Rig::make({P{1, 1, 10}, P{2, 1, 10}, P{1, 2, 10}});
  DF_SetWorldScreenMatrix(45.0f);
  DF_DrawModel_TP2(&rig.model, nullptr, nullptr);
  const auto want = verts_of(2);
  rq_fresh();
  DF_SetWorldScreenMatrix(45.0f);
  // The collision queries' work area and the maths scratch take the scratchpad's first bytes.
  std::memset(g_ps2_spr, 0x7F, 0x100);
  DF_DrawModel_TP2(&rig.model, nullptr, nullptr);
  const auto got = verts_of(2);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].x, want[i].x);
    EXPECT_EQ(got[i].y, want[i].y);
  }
}

TEST_F(Helpers, Tp2CallbackRunsBeforeEachObject) {
  using P = std::array<float, 3>;
  Tp2Rig& rig = Tp2Rig::make({P{1, 1, 10}, P{2, 1, 10}, P{1, 2, 10}});
  // Static because the callback is a lambda without captures and can reach nothing local. The
  // test's own value arrives through the data pointer.
  static std::vector<int> seen;
  seen.clear();
  int data = 7;
  DF_SetWorldScreenMatrix(45.0f);
  DF_DrawModel_TP2(
      &rig.model, [](StModel*, int object, void* d) { seen.push_back(object * 100 + *static_cast<int*>(d)); },
      &data);
  // Object 0 with data 7 gives 0 * 100 + 7. A single entry also shows that the callback ran once
  // for the one object.
  EXPECT_EQ(seen, std::vector<int>{7});
}

}  // namespace
