#include "src/event/rope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "src/gfx/model.h"
#include "src/main/memm.h"

namespace {

constexpr int OBJECTS = 6;
alignas(16) ObjectSt g_obj[OBJECTS];
alignas(16) float g_mtx[OBJECTS][4][4];
alignas(16) float g_end[4][4];
StModel g_model;

class Ropes : public ::testing::Test {
 protected:
  void SetUp() override {
    Memm_InitGeneralBuffer();
    ASSERT_NE(Memm_AllocStageBuffer(0x10000), nullptr);
    Rope_Init();
    g_model = StModel{};
    g_model.obj_num = OBJECTS;
    g_model.objects = g_obj;
    g_model.pos[1] = 5.0f;
    for (int i = 0; i < OBJECTS; ++i) {
      g_obj[i] = ObjectSt{};
      g_obj[i].mtx = &g_mtx[i];
      std::memset(g_mtx[i], 0, sizeof g_mtx[i]);
    }
    g_mtx[0][3][3] = 1.0f;
    std::memset(g_end, 0, sizeof g_end);
    g_end[3][0] = 4.0f;
    g_end[3][3] = 1.0f;
  }
  static RopePointSt* points(int rope) { return s_RopeData[rope].points.get(); }
};

TEST_F(Ropes, EntryChecksItsRequestAndEightRopesAtMost) {
  EXPECT_EQ(Rope_Entry(nullptr, &g_end, 0, 1, 1.0f), -1);
  EXPECT_EQ(Rope_Entry(&g_model, nullptr, 0, 1, 1.0f), -1);
  EXPECT_EQ(Rope_Entry(&g_model, &g_end, 2, 1, 1.0f), -1);   // last before first
  EXPECT_EQ(Rope_Entry(&g_model, &g_end, 0, 1, -1.0f), -1);  // negative length
  EXPECT_EQ(Rope_Entry(&g_model, &g_end, 0, OBJECTS, 1.0f), -1);  // beyond the model's objects
  EXPECT_EQ(Rope_Entry(&g_model, &g_end, -1, 1, 1.0f), -1);
  EXPECT_EQ(s_NowCtrlRopeNum, 0);
  for (int i = 0; i < ROPE_MAX; ++i) EXPECT_EQ(Rope_Entry(&g_model, &g_end, 0, 1, 1.0f), i);
  EXPECT_EQ(Rope_Entry(&g_model, &g_end, 0, 1, 1.0f), -1);
  EXPECT_EQ(s_RopeData[3].flags, ROPE_PIN_LAST);
  EXPECT_EQ(s_RopeData[3].count, 3);
  EXPECT_EQ(s_RopeData[3].ground, 5.0f);

  Rope_SetFlag(0, ROPE_GROUND | ROPE_PIN_FIRST, 1);
  EXPECT_EQ(s_RopeData[0].flags, ROPE_GROUND | ROPE_PIN_FIRST | ROPE_PIN_LAST);
  Rope_SetFlag(0, ROPE_PIN_LAST, 2);
  EXPECT_EQ(s_RopeData[0].flags, ROPE_GROUND | ROPE_PIN_FIRST);
  Rope_SetFlag(0, ROPE_STRETCH, 0);
  EXPECT_EQ(s_RopeData[0].flags, ROPE_STRETCH);
  Rope_SetFlag(0, 0, 3);
  Rope_SetFlag(ROPE_MAX, 0, 0);
  EXPECT_EQ(s_RopeData[0].flags, ROPE_STRETCH);
}

TEST_F(Ropes, FirstEqualLastIsTwoPointsAndOneSegment) {
  g_mtx[3][3][0] = 99.0f;
  ASSERT_EQ(Rope_Entry(&g_model, &g_end, 2, 2, 4.0f), 0);
  EXPECT_EQ(s_RopeData[0].count, 2);
  Rope_SetFlag(0, ROPE_PIN_FIRST | ROPE_PIN_LAST, 0);
  Rope_CtrlProc();
  // The segment object lies from the anchor (origin) to the far end along +x.
  EXPECT_FLOAT_EQ(g_mtx[2][3][0], points(0)[0].pos[0]);
  EXPECT_FLOAT_EQ(g_mtx[2][3][3], 1.0f);
  EXPECT_FLOAT_EQ(g_mtx[3][3][0], 99.0f);  // the next object is not the rope's
}

// Both ends pinned: each frame starts them at the anchor and the end matrix, the passes then move
// them; the velocity they keep is what the passes moved them by.
TEST_F(Ropes, PinnedEndsResetEachFrameButTheFramesPassesMoveThem) {
  ASSERT_EQ(Rope_Entry(&g_model, &g_end, 0, 2, 0.5f), 0);  // 4 points, far too short for the span
  Rope_SetFlag(0, ROPE_PIN_FIRST | ROPE_PIN_LAST, 0);
  for (int f = 0; f < 3; ++f) {
    Rope_CtrlProc();
    const RopePointSt* p = points(0);
    EXPECT_GT(p[0].pos[0], 0.01f);  // pulled towards the far end
    EXPECT_LT(p[3].pos[0], 3.99f);
    EXPECT_NEAR(p[0].vel[0], p[0].pos[0] * 0.9f, 1e-5f);
    EXPECT_NEAR(p[3].vel[0], (p[3].pos[0] - 4.0f) * 0.9f, 1e-5f);
  }
}

// Pinned at both ends with exactly the span's length: gravity sags the middle until the
// corrections hold it.
TEST_F(Ropes, RopeAtRestSagsUntilBalanced) {
  ASSERT_EQ(Rope_Entry(&g_model, &g_end, 0, 2, 4.0f / 3.0f), 0);
  Rope_SetFlag(0, ROPE_PIN_FIRST | ROPE_PIN_LAST, 0);
  RopePointSt* p = points(0);
  for (int k = 0; k < 4; ++k) p[k].pos[0] = p[k].prev[0] = 4.0f * float(k) / 3.0f;
  float last = 0.0f;
  for (int f = 0; f < 3000; ++f) {
    last = p[1].pos[1];
    Rope_CtrlProc();
  }
  EXPECT_GT(p[1].pos[1], 0.05f);  // y grows downwards
  EXPECT_LT(p[1].pos[1], 2.0f);
  EXPECT_NEAR(p[1].pos[1], last, 1e-4f);
  EXPECT_GT(p[2].pos[1], 0.05f);
  // Each segment object lies along its two points.
  const float dx = p[1].pos[0] - p[0].pos[0], dy = p[1].pos[1] - p[0].pos[1];
  EXPECT_FLOAT_EQ(g_mtx[0][3][0], p[0].pos[0]);
  const float z[3] = {g_mtx[0][2][0], g_mtx[0][2][1], g_mtx[0][2][2]};
  const float len = std::sqrt(dx * dx + dy * dy);
  EXPECT_NEAR(std::fabs(z[0] * dx + z[1] * dy) / len, 1.0f, 1e-3f);
}

}  // namespace
