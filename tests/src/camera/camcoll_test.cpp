#include "src/camera/camcoll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "src/camera/cam.h"
#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/com/com.h"
#include "src/gfx/model.h"
#include "src/rk/rkctrl.h"
#include "src/stage/stage.h"
#include "tests/support/hit_world.h"

using hitfix::HitWorld;
using mdlfix::Hmd;

namespace {

StModel g_chr[4];

class CameraCollision : public ::testing::Test {
 protected:
  void SetUp() override {
    for (StModel& m : g_chr) m = StModel{};
    saved_chr_ = Chr;
    Chr = g_chr;
    // A wall x -100..100 in the plane z = 50, y -100..100; a floor far away so the grid is wide.
    Hmd h;
    hitfix::add_wall(h, -100, 50, 100, 50, -100, 100);
    world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
    world_.alloc_lists();
    DF_HIT_HitInit();
    HitSpcInit();
    HitBoxInit();
  }
  void TearDown() override {
    Chr = saved_chr_;
    s_pHitBoxHead = nullptr;
    s_pHitBoxUpdateList = nullptr;
  }
  HitWorld world_;
  StModel* saved_chr_ = nullptr;
};

TEST_F(CameraCollision, ClearSightChangesTheEyeOnlyByCharacterAndTargetRules) {
  float eye[4] = {0, 0, -30, 1};
  const float target[4] = {0, 0, 0, 1};
  __cam_SetCollPos(eye, target);
  EXPECT_EQ(eye[0], 0.0f);
  EXPECT_EQ(eye[2], -30.0f);
  // A character around the eye pushes it out to its radius + 7; no characters placed: nothing.
  g_chr[0].pos[0] = 0, g_chr[0].pos[1] = 10, g_chr[0].pos[2] = -28;
  g_chr[0].height = 20;
  g_chr[0].radius = 3;
  __cam_SetCollPos(eye, target);
  EXPECT_EQ(eye[2], -30.0f);  // count 0
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = 1;
  __cam_SetCollPos(eye, target);
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
  EXPECT_FLOAT_EQ(eye[2], -38.0f);
  EXPECT_EQ(eye[1], 0.0f);
}

TEST_F(CameraCollision, WallBetweenPullsTheEyeInAndTheTargetGapHolds) {
  float eye[4] = {0, 0, 120, 1};
  const float target[4] = {0, 0, 0, 7};
  __cam_SetCollPos(eye, target);
  EXPECT_LT(eye[2], 50.0f);
  EXPECT_GT(eye[2], 40.0f);  // short of the wall, then off its surface by the sphere rule
  EXPECT_EQ(eye[3], 7.0f);
  float close[4] = {1, 0, 2, 1};
  __cam_SetCollPos(close, target);
  EXPECT_FLOAT_EQ(std::sqrt(close[0] * close[0] + close[2] * close[2]), 6.5f);
  float above[4] = {0, -30, 0, 1};
  __cam_SetCollPos(above, target);
  EXPECT_FLOAT_EQ(std::sqrt(above[0] * above[0] + above[2] * above[2]), 6.5f);
}

TEST_F(CameraCollision, BoxBehindTheCameraIsNeverVisible) {
  std::memset(CAMERA_MATRIX1, 0, sizeof CAMERA_MATRIX1);
  for (int i = 0; i < 4; ++i) CAMERA_MATRIX1[i][i] = 1.0f;  // looking along +z from the origin
  const float a[3] = {-1, -1, 10}, b[3] = {1, 1, 12};
  EXPECT_EQ(CamFunc_RegionSightInOut(a, b), 1);
  const float ba[3] = {-1, -1, -12}, bb[3] = {1, 1, -10};
  EXPECT_EQ(CamFunc_RegionSightInOut(ba, bb), 0);
  const float side_a[3] = {40, -1, 10}, side_b[3] = {42, 1, 12};
  EXPECT_EQ(CamFunc_RegionSightInOut(side_a, side_b), 0);  // beyond the frustum's side
  const float around_a[3] = {-1, -1, -1}, around_b[3] = {1, 1, 1};
  EXPECT_EQ(CamFunc_RegionSightInOut(around_a, around_b), 1);
}

}  // namespace
