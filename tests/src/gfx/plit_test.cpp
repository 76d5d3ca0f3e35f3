/*
 * Checks how point lights are put, attached, stepped frame by frame, handed to the models and
 * mechs in reach, and detached. The fixture clears the light table, spreads the mechs out, and
 * lays map pads through build() for lights to land on. A test puts lights, calls DF_PointLightProc
 * once per simulated frame, then reads the slot numbers stored on a model through lights().
 * Putting a light changes no model's list by itself; the next step does that. The light table,
 * mechs and stage count are globals, so SetUp and TearDown reset or restore them.
 */
#include "src/gfx/plit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "src/collision/het.h"
#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/gfx/draw.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkloader.h"
#include "src/stage/stage.h"
#include "tests/support/hit_world.h"

using hitfix::HitWorld;
using hitfix::Place;
using mdlfix::Hmd;

namespace {

// The count is clamped to 0..4 before it becomes an end offset, so a wrong count shows up as a
// failed comparison and not as a read beyond the four slots.
std::vector<int> lights(const StModel* m) {
  return std::vector<int>(m->light_slot, m->light_slot + std::clamp(m->light_count, 0, 4));
}

class PointLights : public ::testing::Test {
 protected:
  void SetUp() override {
    PLIT_Reset();
    saved_players_ = NowPlayerNum;
    NowPlayerNum = 2;
    for (int i = 0; i < RK_SLOTS; ++i) {
      saved_rk_[i] = MyRK[i];
      std::memset(&MyRK[i], 0, sizeof MyRK[i]);
      // Mechs stand at x = 1000, 2000 and so on, so a light of range 10 near the origin reaches
      // none of them until a test moves one there.
      MyRK[i].pos[0] = 1000.0f * float(i + 1);
      MyRK[i].pos[3] = 1;
    }
  }
  void TearDown() override {
    PLIT_Reset();
    HetReset();
    s_pHitBoxHead = nullptr;
    s_pHitBoxUpdateList = nullptr;
    NowPlayerNum = saved_players_;
    STAGE_ModelNum[MODEL_KIND_MAP] = 0;
    for (int i = 0; i < RK_SLOTS; ++i) MyRK[i] = saved_rk_[i];
  }
  // Map pads of 40 x 40 at the given x, in the box grid and the octree.
  std::vector<StModel*> build(std::initializer_list<float> xs) {
    std::vector<StModel*> out;
    for (float x : xs) {
      Hmd pad;
      // The pad reaches 20 units either side of its place: one placed at x = 60 covers 40 to 80.
      hitfix::add_floor(pad, -20, -20, 20, 20, 0);
      Place p;
      p.pos[0] = x;
      out.push_back(world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(pad), p));
    }
    STAGE_ModelNum[MODEL_KIND_MAP] = int(out.size());  // as the stage loader counts them
    world_.alloc_lists();
    DF_HIT_HitInit();
    HitSpcInit();
    HitBoxInit();
    const float c[4] = {0, 0, 0, 1}, h[4] = {512, 512, 512, 0};
    HetBuildOctree(c, h);
    return out;
  }
  static int put(int target, int type, float x, float range, int life) {
    const float p[4] = {x, 0, 0, 1};
    // The three colour values differ, so a swapped channel would be noticed.
    return DF_PutPointLight(target, type, p, range, life, 1, 0.5f, 0.25f);
  }
  HitWorld world_{16};
  int saved_players_ = 0;
  StModel saved_rk_[RK_SLOTS];
};

TEST_F(PointLights, ALifeOneLightLastsFromItsFrameToTheNext) {
  auto m = build({0});
  const int s = put(PLIT_TARGET_MODELS | PLIT_TARGET_MECHS, PLIT_TYPE_FADE, 0, 10, 1);
  ASSERT_EQ(s, 1);
  EXPECT_TRUE(lights(m[0]).empty());
  DF_PointLightProc();  // frame N
  EXPECT_EQ(lights(m[0]), std::vector<int>{1});
  EXPECT_EQ(PLightNum, 1);
  // The step that ends the light empties the model's list and frees the slot; PLightNum is checked
  // only after one more step.
  DF_PointLightProc();  // frame N + 1
  EXPECT_TRUE(lights(m[0]).empty());
  EXPECT_EQ(PLight[1].slot, 0);
  DF_PointLightProc();
  EXPECT_EQ(PLightNum, 0);
}

TEST_F(PointLights, PutRefusals) {
  // Slots are handed out from 1 upwards, and 0 in a slot field means a free one. With every slot
  // taken the next put returns -1.
  for (int i = 1; i < PLIGHT_SLOTS; ++i) ASSERT_EQ(put(0, 0, 0, 1, 5), i);
  EXPECT_EQ(put(0, 0, 0, 1, 5), -1);
  PLIT_Reset();
  // The smallest accepted range lies between these cases: 1e-6 is refused, 2e-6 is accepted and
  // takes slot 1.
  EXPECT_EQ(put(0, 0, 0, 1e-6f, 5), -1);
  EXPECT_EQ(put(0, 0, 0, 0, 5), -1);
  EXPECT_EQ(put(0, 2, 0, 1, 5), -1);  // no such type
  EXPECT_EQ(put(0, 0, 0, 2e-6f, 5), 1);
  const int t = put(0, 1, 7, 4, 5);
  ASSERT_EQ(t, 2);
  EXPECT_EQ(PLight[t].pos[0], 7.0f);
  // Range is stored as its inverse square, here 1 / (4 x 4).
  EXPECT_EQ(PLight[t].inv_range2, 1.0f / 16.0f);
  EXPECT_EQ(PLight[t].colour[1], 0.5f);
  EXPECT_EQ(PLight[t].fresh, 1);
  // Numbers that name no light change nothing.
  StPointLight before[PLIGHT_SLOTS];
  // The whole table is compared byte by byte, since a number outside the valid slots must not
  // reach any entry.
  std::memcpy(before, PLight, sizeof before);
  for (int bad : {-1, 0, 128, 1000}) DF_DetachPointLight(bad);
  EXPECT_EQ(std::memcmp(before, PLight, sizeof before), 0);
}

TEST_F(PointLights, AFifthLightDropsTheOldest) {
  // The four lights sit exactly on mech 0 and fill its list; mech 1 at x = 2000 is out of their
  // reach.
  for (int i = 0; i < 4; ++i) put(PLIT_TARGET_MECHS, PLIT_TYPE_FADE, 1000, 5, 10);
  DF_PointLightProc();
  EXPECT_EQ(lights(&MyRK[0]), (std::vector<int>{1, 2, 3, 4}));
  DF_DetachPointLight(2);
  // Detaching closes the gap, so the later lights move down one place and the freed last place
  // becomes 0.
  EXPECT_EQ(lights(&MyRK[0]), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(MyRK[0].light_slot[3], 0);
  EXPECT_EQ(put(PLIT_TARGET_MECHS, PLIT_TYPE_FADE, 1000, 5, 10), 2);  // slot 2 again, arriving last
  DF_PointLightProc();
  // The list is ordered by arrival and not by slot number: the reused slot 2 stands behind 4.
  EXPECT_EQ(lights(&MyRK[0]), (std::vector<int>{1, 3, 4, 2}));
  EXPECT_EQ(put(PLIT_TARGET_MECHS, PLIT_TYPE_FADE, 1000, 5, 10), 5);
  DF_PointLightProc();
  // The full list was 1, 3, 4, 2. Its first entry is dropped although light 1 still has life left,
  // the others move down, and 5 goes last.
  EXPECT_EQ(lights(&MyRK[0]), (std::vector<int>{3, 4, 2, 5}));
  EXPECT_TRUE(lights(&MyRK[1]).empty());
}

TEST_F(PointLights, AFadingLightShrinksBySqrtOnePointOne) {
  const int s = put(0, PLIT_TYPE_FADE, 0, 10, 5);
  DF_PointLightProc();
  // The first step leaves the range as it was put. The second multiplies the inverse square by
  // 1.1, from 0.01 to 0.011, which gives a range of about 9.53.
  EXPECT_EQ(PLight[s].inv_range2, 0.01f);
  DF_PointLightProc();
  EXPECT_NEAR(1.0f / std::sqrt(PLight[s].inv_range2), 10.0f / std::sqrt(1.1f), 1e-4);
  // Two steps cost only one unit of life, because the first one does not count.
  EXPECT_EQ(PLight[s].life, 4);
}

TEST_F(PointLights, MechsAtExactlyRangePlus18) {
  struct Case {
    float dist;
    bool lit;
  };
  // With a range of 2 the limit is 2 + 18 = 20, and a mech at exactly that distance is still lit.
  for (Case c : {Case{20.0f, true}, Case{19.0f, true}, Case{20.01f, false}}) {
    PLIT_Reset();
    // PLIT_Reset leaves the lists on the models alone, so the mech's list has to be emptied by
    // hand or the previous case would leak into this one.
    MyRK[0].light_count = 0;
    std::memset(MyRK[0].light_slot, 0, 4);
    const float p[4] = {1000.0f, c.dist, 0, 1};
    DF_PutPointLight(PLIT_TARGET_MECHS, PLIT_TYPE_FADE, p, 2, 3, 1, 1, 1);
    DF_PointLightProc();
    EXPECT_EQ(MyRK[0].light_count, c.lit ? 1 : 0) << c.dist;
  }
}

TEST_F(PointLights, ATrackingLightFollowsModelsAndMechs) {
  auto m = build({0, 60});
  const int s = put(PLIT_TARGET_MODELS | PLIT_TARGET_MECHS, PLIT_TYPE_TRACK, 0, 10, 2);
  DF_PointLightProc();
  EXPECT_EQ(lights(m[0]), std::vector<int>{s});
  // The second pad begins at x = 40, beyond the light's range of 10.
  EXPECT_TRUE(lights(m[1]).empty());
  // Writing the position directly is enough to move a tracking light, as each step searches again
  // from wherever it stands.
  PLight[s].pos[0] = 60;
  MyRK[1].pos[0] = 60 + 28;  // range + 18 away
  DF_PointLightProc();
  EXPECT_TRUE(lights(m[0]).empty());
  EXPECT_EQ(lights(m[1]), std::vector<int>{s});
  EXPECT_EQ(lights(&MyRK[1]), std::vector<int>{s});
  EXPECT_EQ(PLight[s].life, 2);  // lives on until detached
  MyRK[1].pos[0] = 200;
  DF_PointLightProc();
  EXPECT_TRUE(lights(&MyRK[1]).empty());
  EXPECT_EQ(PLight[s].slot, s);
}

TEST_F(PointLights, DetachRemovesEverywhereAndResetTouchesNoList) {
  auto m = build({0});
  const int a = put(PLIT_TARGET_MODELS | PLIT_TARGET_MECHS, PLIT_TYPE_TRACK, 0, 10, 2);
  const int b = put(PLIT_TARGET_MODELS, PLIT_TYPE_FADE, 0, 10, 9);
  MyRK[0].pos[0] = 5;
  DF_PointLightProc();
  EXPECT_EQ(lights(m[0]), (std::vector<int>{a, b}));
  // Light b does not target mechs, so only a appears here although both are in range.
  EXPECT_EQ(lights(&MyRK[0]), std::vector<int>{a});
  DF_DetachPointLight(a);
  EXPECT_EQ(lights(m[0]), std::vector<int>{b});
  EXPECT_TRUE(lights(&MyRK[0]).empty());
  EXPECT_EQ(PLight[a].slot, 0);
  PLIT_Reset();
  // The reset frees the slots but the model still names light b; whoever resets must deal with
  // lists that live on.
  EXPECT_EQ(lights(m[0]), std::vector<int>{b});
  EXPECT_EQ(PLight[b].slot, 0);
}

// What an attached light follows lies where game pointers reach.
float g_follow[4], g_angles[4];

TEST_F(PointLights, AnAttachedLightSitsWhereItsBeamMeetsTheStage) {
  build({0});
  float* follow = g_follow;
  float* angles = g_angles;
  const float f0[4] = {5, -100, 3, 1};
  std::memcpy(follow, f0, sizeof f0);
  std::memset(angles, 0, 16);
  const float down[4] = {0, 1, 0, 0};  // y points down
  const int s = DF_AttachPointLight(PLIT_TARGET_MODELS, PLIT_TYPE_TRACK, 20, 2, 1, 1, 1, follow, angles, down);
  // The position is already worked out when the light is attached, before any step: from y = -100
  // the beam runs down to the pad at y = 0.
  ASSERT_EQ(s, 1);
  EXPECT_NEAR(PLight[s].pos[0], 5, 1e-4);
  EXPECT_NEAR(PLight[s].pos[1], 0, 1e-3);
  EXPECT_NEAR(PLight[s].pos[2], 3, 1e-4);
  EXPECT_EQ(PLight[s].inv_range2, 1.0f / 400.0f);
  // Turned a quarter about z the beam runs along -x and meets nothing within 500.
  angles[2] = float(M_PI / 2);
  DF_PointLightProc();  // init
  DF_PointLightProc();  // first tracking step moves it
  EXPECT_NEAR(PLight[s].pos[1], -100, 1e-3);
  // A beam that meets nothing leaves the light at its far end, 500 units from the followed point.
  // The absolute value accepts either direction along x.
  EXPECT_NEAR(std::fabs(PLight[s].pos[0] - 5), 500, 1e-2);
  EXPECT_EQ(PLight[s].inv_range2, 1.0f / 400.0f);
}

}  // namespace
