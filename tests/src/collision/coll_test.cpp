#include "src/collision/coll.h"

#include <gtest/gtest.h>

#include <vector>

#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/rk/rkloader.h"
#include "src/stage/stage.h"
#include "tests/support/hit_world.h"

using hitfix::HitWorld;
using hitfix::Place;
using hitfix::Surface;
using mdlfix::Hmd;

namespace {

struct Hit {
  void* user;
  void* what;
  int32_t code;
};
std::vector<Hit> g_hits;
int record(void* user, void* what, int32_t code) {
  g_hits.push_back({user, what, code});
  return 1;
}

StModel g_chr[2];
int g_user[COLL_OBJECTS];

class CollObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    g_hits.clear();
    for (StModel& m : MyRK) m = StModel{};
    for (StModel& m : g_chr) m = StModel{};
    saved_chr_ = Chr;
    Chr = g_chr;
    NowPlayerNum = 0;
    STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
  }
  void TearDown() override {
    DF_COLL_Reset();
    s_pHitBoxHead = nullptr;
    s_pHitBoxUpdateList = nullptr;
    Chr = saved_chr_;
    NowPlayerNum = 0;
    STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
  }
  static void place(StModel& m, float x, float z, float h, float r) {
    m.pos[0] = x, m.pos[1] = 0, m.pos[2] = z, m.pos[3] = 1;
    m.height = h;
    m.radius = r;
  }
  // One mech at z = 50, one character at x = 40, z = 50, a wall across z = 100 (attribute 6,
  // owner 5), all standing on y = 0.
  void stage() {
    Hmd h;
    hitfix::add_strip(h, {{-100, -50, 100}, {-100, 0, 100}, {100, -50, 100}, {100, 0, 100}}, Surface::Wall, 6);
    Place p;
    p.owner = 5;
    wall_ = world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h), p);
    world_.alloc_lists();
    DF_HIT_HitInit();
    HitSpcInit();
    HitBoxInit();
    NowPlayerNum = 1;
    place(MyRK[0], 0, 50, 20, 5);
    STAGE_ModelNum[MODEL_KIND_CHARACTER] = 1;
    place(g_chr[0], 40, 50, 20, 5);
    ASSERT_NE(DF_COLL_Create(), nullptr);
  }
  // A segment object along +z from (x, -10, 0), 200 long per frame.
  static int segment(float x, int slot = 0) {
    const int id = DF_COLL_AddList(&g_user[slot], record, 1);
    const float pos[4] = {x, -10, 0, 1}, dir[4] = {0, 0, 1, 0};
    DF_COLL_SetPos(id, pos);
    DF_COLL_SetVel(id, dir, 200);
    return id;
  }
  HitWorld world_;
  StModel* wall_ = nullptr;
  StModel* saved_chr_ = nullptr;
};

TEST_F(CollObjects, ErrorCodes) {
  float v[4] = {0, 0, 0, 1};
  float speed;
  // Without a manager.
  EXPECT_EQ(DF_COLL_AddList(&g_user[0], record, 1), -1);
  EXPECT_EQ(DF_COLL_Update(), -1);
  EXPECT_EQ(DF_COLL_Delete(0), -1);
  EXPECT_EQ(DF_COLL_SetPos(0, v), -1);
  EXPECT_EQ(DF_COLL_GetVel(0, v, &speed), -1);
  ASSERT_NE(DF_COLL_Create(), nullptr);
  EXPECT_EQ(DF_COLL_Update(), 0);
  EXPECT_EQ(DF_COLL_AddList(nullptr, record, 1), -5);
  EXPECT_EQ(DF_COLL_AddList(&g_user[0], nullptr, 1), -5);
  const int id = DF_COLL_AddList(&g_user[0], record, 1);
  EXPECT_EQ(id, 0);
  struct Case {
    const char* what;
    int got, want;
  };
  const Case cases[] = {
      {"id 256", DF_COLL_SetPos(256, v), -3},
      {"id -1", DF_COLL_SetPos(-1, v), -3},
      {"delete 256", DF_COLL_Delete(256), -3},
      {"delete a free object", DF_COLL_Delete(1), -4},
      {"null position", DF_COLL_SetPos(id, nullptr), -5},
      {"null velocity", DF_COLL_SetVel(id, nullptr, 1), -5},
      {"null out", DF_COLL_GetPos(id, nullptr), -5},
      {"mode 3", DF_COLL_SetFlag(id, 1, 3), -5},
      {"mode -1", DF_COLL_SetFlag(id, 1, -1), -5},
      {"first delete", DF_COLL_Delete(id), 0},
      {"second delete", DF_COLL_Delete(id), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // Setters work in any state; the radius is the speed.
  EXPECT_EQ(DF_COLL_SetFlag(id, 0x300, 2), 0);
  EXPECT_EQ(DF_COLL_SetFlag(id, 0x100, 1), 0);
  EXPECT_EQ(DF_COLL_SetFlag(id, 0x8, 0), 0);
  EXPECT_EQ(s_mng->obj[id].flags, 0x208);
  EXPECT_EQ(DF_COLL_SetSphr(id, 7.5f), 0);
  EXPECT_EQ(s_mng->obj[id].flags, 0x20C);
  EXPECT_EQ(DF_COLL_GetVel(id, nullptr, &speed), 0);
  EXPECT_EQ(speed, 7.5f);
  EXPECT_EQ(DF_COLL_SetSelf(id, 4, 0x1003), 0);
  EXPECT_EQ(s_mng->obj[id].owner, 0x4003);
  EXPECT_EQ(DF_COLL_GetNorm(id, v), 0);
  EXPECT_EQ(v[3], 1.0f);  // (0, 0, 0, 1) at registration
}

TEST_F(CollObjects, AFullPoolAndTheDeleteCountdown) {
  ASSERT_NE(DF_COLL_Create(), nullptr);
  for (int i = 0; i < COLL_OBJECTS; ++i) ASSERT_EQ(DF_COLL_AddList(&g_user[i], record, 0), i);
  EXPECT_EQ(DF_COLL_AddList(&g_user[0], record, 1), -2);
  ASSERT_EQ(DF_COLL_Delete(17), 0);
  // Reusable on the sixth pass after the delete; a second delete starts the count again.
  for (int pass = 0; pass < 3; ++pass) DF_COLL_Update();
  ASSERT_EQ(DF_COLL_Delete(17), 0);
  for (int pass = 0; pass < 5; ++pass) {
    DF_COLL_Update();
    EXPECT_EQ(DF_COLL_AddList(&g_user[0], record, 1), -2) << pass;
  }
  DF_COLL_Update();
  EXPECT_EQ(s_mng->obj[17].state, COLL_FREE);
  EXPECT_EQ(DF_COLL_AddList(&g_user[0], record, 1), 17);
  EXPECT_EQ(s_mng->active.get(), &s_mng->obj[17]);
}

TEST_F(CollObjects, CallbacksReceiveTheHitCodes) {
  stage();
  // Straight at the mech: only the mech that frame, at its cylinder's surface.
  const int at_mech = segment(0, 0);
  // Beside both: the wall, with its owner, attribute and kind; the length is cut to it.
  const int at_wall = segment(-60, 1);
  DF_COLL_SetFlag(at_wall, COLL_CLIP_LENGTH, 0);
  // Through the character.
  const int at_chr = segment(40, 2);
  // Idle: never tested.
  const int idle = DF_COLL_AddList(&g_user[3], record, 0);
  const float pos[4] = {0, -10, 95, 1};
  DF_COLL_SetPos(idle, pos);
  DF_COLL_SetSphr(idle, 50);
  ASSERT_EQ(DF_COLL_Update(), 0);
  ASSERT_EQ(g_hits.size(), 3u);
  // The active list runs from the newest object.
  EXPECT_EQ(g_hits[0].user, &g_user[2]);
  EXPECT_EQ(g_hits[0].what, &g_chr[0]);
  EXPECT_EQ(g_hits[0].code, 0x30000000);
  EXPECT_EQ(g_hits[1].user, &g_user[1]);
  EXPECT_EQ(g_hits[1].what, wall_);
  EXPECT_EQ(uint32_t(g_hits[1].code), 5u | 6u << 24 | uint32_t{MODEL_KIND_MAP} << 28);
  EXPECT_EQ(g_hits[2].user, &g_user[0]);
  EXPECT_EQ(g_hits[2].what, &MyRK[0]);
  EXPECT_EQ(g_hits[2].code, 0x40000000);
  float loc[4], n[4], dir[4], speed;
  DF_COLL_GetHitLoc(at_mech, loc);
  EXPECT_FLOAT_EQ(loc[2], 45.0f);
  EXPECT_EQ(s_mng->obj[at_mech].hit_code, 0x40000000);
  DF_COLL_GetHitLoc(at_wall, loc);
  EXPECT_FLOAT_EQ(loc[2], 100.0f);
  DF_COLL_GetNorm(at_wall, n);
  EXPECT_FLOAT_EQ(std::fabs(n[2]), 1.0f);
  DF_COLL_GetVel(at_wall, dir, &speed);
  EXPECT_FLOAT_EQ(speed, 100.0f);
  DF_COLL_GetHitLoc(at_chr, loc);
  EXPECT_FLOAT_EQ(loc[2], 45.0f);

  // Piercing: the mech, then the wall in the same frame; its owner is passed through.
  g_hits.clear();
  for (int id : {at_wall, at_chr, idle}) DF_COLL_Delete(id);
  DF_COLL_SetFlag(at_mech, COLL_PIERCE, 0);
  DF_COLL_Update();
  ASSERT_EQ(g_hits.size(), 2u);
  EXPECT_EQ(g_hits[0].code, 0x40000000);
  EXPECT_EQ(g_hits[1].what, wall_);
  g_hits.clear();
  DF_COLL_SetSelf(at_mech, COLL_OWNER_MECH, 0);
  DF_COLL_SetFlag(at_mech, COLL_PIERCE, 1);
  DF_COLL_Update();
  ASSERT_EQ(g_hits.size(), 1u);
  EXPECT_EQ(g_hits[0].what, wall_);

  // A sphere on the wall leaves a zero normal; a hidden mech is not hit.
  g_hits.clear();
  MyRK[0].disp_flags = MODEL_DISP_NO_HIT;
  const int ball = DF_COLL_AddList(&g_user[4], record, 1);
  const float centre[4] = {0, -10, 97, 1};
  DF_COLL_SetPos(ball, centre);
  DF_COLL_SetSphr(ball, 5);
  DF_COLL_SetSelf(at_mech, 0, 0);
  DF_COLL_Update();
  ASSERT_EQ(g_hits.size(), 2u);
  EXPECT_EQ(g_hits[0].user, &g_user[4]);
  EXPECT_EQ(g_hits[0].what, wall_);
  DF_COLL_GetNorm(ball, n);
  EXPECT_EQ(n[0], 0.0f);
  EXPECT_EQ(n[2], 0.0f);
  EXPECT_EQ(g_hits[1].what, wall_);
}

TEST_F(CollObjects, ObjectsHitOtherOwnersTargetsWithinTheirGroups) {
  ASSERT_NE(DF_COLL_Create(), nullptr);
  // A target sphere at z = 50 and a segment through it; both tested only against objects.
  const int target = DF_COLL_AddList(&g_user[0], record, 1);
  const float at[4] = {0, -10, 50, 1};
  DF_COLL_SetPos(target, at);
  DF_COLL_SetSphr(target, 4);
  DF_COLL_SetFlag(target, COLL_SPHERE | COLL_TARGET, 2);
  DF_COLL_SetSelf(target, 7, 1);
  s_mng->obj[target].group = 0x6;
  const int shot = DF_COLL_AddList(&g_user[1], record, 1);
  const float pos[4] = {0, -10, 0, 1}, dir[4] = {0, 0, 1, 0};
  DF_COLL_SetPos(shot, pos);
  DF_COLL_SetVel(shot, dir, 200);
  DF_COLL_SetFlag(shot, COLL_TEST_OBJ, 2);
  struct Case {
    int owner_kind;
    uint8_t accept;
    uint16_t group_flag;
    bool hits;
  };
  const Case cases[] = {
      {7, 0xFF, 0, false},              // same owner
      {2, 0x00, 0, true},               // groups not asked for
      {2, 0x02, COLL_GROUPS, false},    // target's group 4 is outside the mask
      {2, 0x0E, COLL_GROUPS, true},
  };
  for (const Case& c : cases) {
    g_hits.clear();
    DF_COLL_SetSelf(shot, c.owner_kind, 1);
    s_mng->obj[shot].accept = c.accept;
    DF_COLL_SetFlag(shot, COLL_GROUPS, 1);
    DF_COLL_SetFlag(shot, c.group_flag, 0);
    DF_COLL_Update();
    ASSERT_EQ(g_hits.size(), c.hits ? 1u : 0u) << c.owner_kind << " " << int(c.accept);
    if (!c.hits) continue;
    EXPECT_EQ(g_hits[0].user, &g_user[1]);
    EXPECT_EQ(g_hits[0].what, &s_mng->obj[target]);
    EXPECT_EQ(g_hits[0].code, 0x50000000 | target);
    float loc[4];
    DF_COLL_GetHitLoc(shot, loc);
    EXPECT_FLOAT_EQ(loc[2], 46.0f);
  }
  // Not a target: a plain segment is never hit (a point object would be 2.5 wide).
  g_hits.clear();
  DF_COLL_SetFlag(target, COLL_TARGET, 1);
  DF_COLL_Update();
  EXPECT_TRUE(g_hits.empty());
}

}  // namespace

namespace {

int g_made_target;
int make_target(void* user, void* what, int32_t code) {
  record(user, what, code);
  DF_COLL_SetFlag(g_made_target, COLL_TARGET, 0);
  return 1;
}

// The object pass must see a target that a callback made earlier in the same frame, even after
// an object tested before it found none.
TEST_F(CollObjects, ATargetMadeByACallbackIsHitLaterInTheFrame) {
  stage();
  const float dir[4] = {0, 0, 1, 0};
  // Tested last (the newest object is tested first): through the sphere at x = 200.
  const int late = DF_COLL_AddList(&g_user[3], record, 1);
  const float late_pos[4] = {200, -10, 0, 1};
  DF_COLL_SetPos(late, late_pos);
  DF_COLL_SetVel(late, dir, 80);
  DF_COLL_SetFlag(late, COLL_TEST_OBJ, 2);
  DF_COLL_SetSelf(late, 2, 1);  // the sphere's owner is 0
  g_made_target = DF_COLL_AddList(&g_user[2], record, 1);
  const float at[4] = {200, -10, 50, 1};
  DF_COLL_SetPos(g_made_target, at);
  DF_COLL_SetSphr(g_made_target, 4);
  DF_COLL_SetFlag(g_made_target, COLL_SPHERE, 2);
  // Hits the mech and makes the sphere a target.
  const int shot = DF_COLL_AddList(&g_user[1], make_target, 1);
  const float shot_pos[4] = {0, -10, 0, 1};
  DF_COLL_SetPos(shot, shot_pos);
  DF_COLL_SetVel(shot, dir, 80);
  // Tested first: finds no target.
  const int early = DF_COLL_AddList(&g_user[0], record, 1);
  const float early_pos[4] = {-300, -10, 0, 1};
  DF_COLL_SetPos(early, early_pos);
  DF_COLL_SetVel(early, dir, 80);
  DF_COLL_SetFlag(early, COLL_TEST_OBJ, 2);
  DF_COLL_Update();
  ASSERT_EQ(g_hits.size(), 2u);
  EXPECT_EQ(g_hits[0].code, 0x40000000);
  EXPECT_EQ(g_hits[1].user, &g_user[3]);
  EXPECT_EQ(g_hits[1].code, 0x50000000 | g_made_target);
}

}  // namespace
