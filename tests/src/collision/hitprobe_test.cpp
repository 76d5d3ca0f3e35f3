#include "src/collision/hitprobe.h"

#include <gtest/gtest.h>

#include "pending/pending.h"
#include "src/collision/hit.h"
#include "src/gfx/model.h"
#include "src/stage/stage.h"
#include "tests/support/hit_world.h"

using hitfix::HitWorld;
using hitfix::Surface;
using mdlfix::Hmd;

namespace {

class FloorProbes : public ::testing::Test {
 protected:
  void SetUp() override {
    pending_reset();
    mech = StModel{};
  }
  // The ground model and, linked to it, whatever the test added; the mech stands on the ground.
  StModel* build() {
    world_.alloc_lists();
    DF_HIT_HitInit();
    DF_HIT_BuildHitLink(Map, Array[STAGE_ARRAY_MAP]);
    mech.floor_model = Map;
    return Map;
  }
  static float* at(float x, float y, float z) {
    static float p[4];
    p[0] = x, p[1] = y, p[2] = z, p[3] = 1;
    return p;
  }
  HitWorld world_;
  static StModel mech;
};
StModel FloorProbes::mech;

TEST_F(FloorProbes, FloorExactlyAtTheDepthIsNotTaken) {
  Hmd h;
  hitfix::add_floor(h, -50, -50, 50, 50, 0, Surface::Floor, 4);
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
  StModel* ground = build();
  float out[4];
  hit_probe_work().probe_bits = HIT_PROBE_ONLY;
  EXPECT_EQ(DF_HIT_HitProc_YUKA(&mech, at(0, -10, 0), 10, 3, out), nullptr);
  EXPECT_EQ(out[1], 0.0f);  // the lowest allowed height
  hit_probe_work().probe_bits = HIT_PROBE_ONLY;
  EXPECT_EQ(DF_HIT_HitProc_YUKA(&mech, at(0, -10, 0), 10.5f, 3, out), ground);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(mech.floor_height, 0.0f);
  EXPECT_EQ(mech.floor_attr, 4);
  EXPECT_EQ(hit_probe_work().normal[1], -1.0f);
  EXPECT_EQ(hit_probe_work().recent[0].get(), ground);
  EXPECT_EQ(DF_HIT_DecideParent(&mech, at(0, -10, 0), 10.5f, 3, out), ground);
}

TEST_F(FloorProbes, SlopeBeyondTheDepthIsStillTestedAFlatFloorIsNot) {
  Hmd ground;
  hitfix::add_floor(ground, 60, 60, 70, 70, 0);  // the mech's floor model, linked to the others
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(ground));
  Hmd flat;
  hitfix::add_floor(flat, -50, -50, 50, 50, 2);
  hitfix::Place near;
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(flat), near);
  Hmd slope;
  hitfix::add_slope(slope, -50, -50, 50, 50, -23, 27);  // y = z / 2 + 2
  StModel* sloped = world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(slope), near);
  build();
  float out[4];
  hit_probe_work().probe_bits = HIT_PROBE_ONLY;
  // 12 down to both planes with depth 10: the flat floor is out of reach, the slope's highest point
  // within radius 10 (z = -10, y = -3) is not.
  EXPECT_EQ(DF_HIT_HitProc_YUKA(&mech, at(0, -10, 0), 10, 10, out), sloped);
  EXPECT_NEAR(out[1], -3.0f, 1e-4f);
}

TEST_F(FloorProbes, EqualHeightsKeepTheFirst) {
  Hmd h;
  hitfix::add_floor(h, -50, -50, 50, 50, 0, Surface::Floor, 0x20);
  hitfix::add_floor(h, -50, -50, 50, 50, 0, Surface::Floor, 0x22);
  hitfix::add_floor(h, -50, -50, 50, 50, -1, Surface::Floor, 0x23);  // odd kind: left out by the link probe
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
  build();
  static LightMtxPair before;
  mech.floor_light = &before;
  float out[4];
  hit_probe_work().probe_bits = 0;
  ASSERT_NE(DF_HIT_HitProc_YUKA(&mech, at(0, -10, 0), 100, 3, out), nullptr);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(mech.floor_attr, 0x20);
  EXPECT_EQ(mech.floor_light_frames, 0);  // a new light: the count restarts
  EXPECT_EQ(mech.prev_floor_light.get(), &before);
  hit_probe_work().probe_bits = 0;
  DF_HIT_HitProc_YUKA(&mech, at(0, -10, 0), 100, 3, out);
  EXPECT_EQ(mech.floor_light_frames, 1);  // same light as last time
  ASSERT_NE(DF_HIT_DecideParent(&mech, at(0, -10, 0), 100, 3, out), nullptr);
  EXPECT_EQ(out[1], -1.0f);
  EXPECT_EQ(mech.floor_attr, 0x23);
}

TEST_F(FloorProbes, ProbesWithoutAFloorReachTheUnportedLineQuery) {
  Hmd h;
  hitfix::add_floor(h, -50, -50, 50, 50, 0);
  world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
  build();
  float out[4];
  EXPECT_EXIT(DF_HIT_DecideParent(&mech, at(500, -10, 0), 100, 3, out), ::testing::ExitedWithCode(70),
              "reached DF_HIT_HitProc_Line \\(src/collision/hitline\\)");
  EXPECT_EXIT(DF_HIT_HitProc_2Point(at(0, 0, 0), at(0, 10, 0), out), ::testing::ExitedWithCode(70),
              "reached DF_HIT_HitProc_Line");
}

TEST_F(FloorProbes, CylinderAndLinePrimitives) {
  const float a[4] = {0, 0, 0, 1}, b[4] = {2.5f, 0, 0, 1};
  DF_HIT_CylinderCylinder(a, 2, 10, b, 1, 10);
  EXPECT_EQ(hit_probe_work().hit, 1);
  EXPECT_EQ(hit_probe_work().point[0], 1.5f);
  EXPECT_EQ(hit_probe_work().point[1], 0.0f);
  const float c[4] = {3, 0, 0, 1};  // touching is no overlap here
  DF_HIT_CylinderCylinder(a, 2, 10, c, 1, 10);
  EXPECT_EQ(hit_probe_work().hit, 0);
  const float high[4] = {1, -20, 0, 1};
  DF_HIT_CylinderCylinder(a, 2, 10, high, 1, 5);  // above the first's top
  EXPECT_EQ(hit_probe_work().hit, 0);

  const float ta[4] = {0, 5, 0, 1}, tb[4] = {10, 5, 0, 1}, tc[4] = {0, 5, 10, 1};
  const float start[4] = {2, 0, 2, 1}, down[4] = {0, 1, 0, 0};
  DF_HIT_LinePolygon(ta, tb, tc, start, down, 100);
  EXPECT_EQ(hit_probe_work().hit, 1);
  EXPECT_EQ(hit_probe_work().point[1], 5.0f);
  EXPECT_EQ(hit_probe_work().dist, 5.0f);
  DF_HIT_LinePolygon(ta, tb, tc, start, down, 4);
  EXPECT_EQ(hit_probe_work().hit, 0);
}

}  // namespace

#include "src/collision/hitchr.h"
#include "src/main/loopsortie.h"

namespace {

TEST(CharacterFloor, MechStandsOnAnotherMechsTop) {
  pending_reset();
  for (StModel& m : MyRK) m = StModel{};
  NowPlayerNum = 2;
  MyRK[1].pos[0] = 1, MyRK[1].pos[1] = 100, MyRK[1].pos[2] = 0;
  MyRK[1].height = 30;
  MyRK[1].radius = 5;
  const float point[4] = {0, 65, 0, 1};  // the caller's foot, 5 above the other's top (70)
  float out[4];
  EXPECT_EQ(DF_HIT_HitProc_YUKA_Char(0, point, 50, 4, out), &MyRK[1]);  // reaching past its foot
  EXPECT_EQ(out[1], 70.0f);
  MyRK[0].disp_flags = MODEL_DISP_NO_HIT;
  EXPECT_EQ(DF_HIT_HitProc_YUKA_Char(0, point, 50, 4, out), nullptr);
  NowPlayerNum = 0;
  for (StModel& m : MyRK) m = StModel{};
}

}  // namespace
