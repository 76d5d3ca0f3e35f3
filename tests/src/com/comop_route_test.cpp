// Route and follow operations of a computer pilot on markers written by the synthetic stage
// builder: the route search, following the first links, following the first player with its roam
// draws and obstacle states, the marker network of kind 9, and the route seeker that stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "lib/libc/libc.h"
#include "runtime/plat/lowmem.h"
#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/com/comop_work.h"
#include "src/lib/calc.h"
#include "src/stage/stage.h"
#include "tests/support/com_op_rig.h"
#include "tests/support/com_tree.h"
#include "tests/support/hit_world.h"
#include "tests/support/log_capture.h"
#include "tests/support/synthetic_stage.h"

namespace {

using stgfix::Marker;

// A route marker (kind 2) at x, z with a box of +-5 and a vertical band of +-50, and its links.
Marker route(float x, float z, std::initializer_list<int8_t> links = {}) {
  Marker m;
  m.kind = 2;
  m.pos[0] = x;
  m.pos[2] = z;
  for (int i = 0; i < 3; ++i) m.lo[i] = -5, m.hi[i] = 5;
  m.lo[1] = -50, m.hi[1] = 50;
  int i = 0;
  for (int8_t l : links) m.links[size_t(i++)] = l;
  return m;
}
Marker other() {
  Marker m;
  m.kind = 5;
  return m;
}

class ComRoute : public ::testing::Test, protected ComOpRig {
 protected:
  void SetUp() override { init(2); }
  void TearDown() override {
    Array = nullptr;
    if (block_) plat_low_free(block_, size_);
    block_ = nullptr;
    s_pHitBoxHead = nullptr;
    s_pHitBoxUpdateList = nullptr;
    Com_Reset();
  }
  // The stage array of a synthetic stage holding these markers from marker 0.
  void stage(const std::vector<Marker>& markers) {
    stgfix::Stage s;
    s.markers = markers;
    const stgfix::Bytes b = stgfix::stage_block(s);
    if (block_) plat_low_free(block_, size_);
    size_ = b.size();
    block_ = static_cast<uint8_t*>(plat_low_alloc(size_));
    std::memcpy(block_, b.data(), size_);
    Array = reinterpret_cast<uint16_t*>(block_ + stgfix::kArray);
  }
  StageMarkerSt* first() { return STAGE_GetMakerPointer(1); }

  uint8_t* block_ = nullptr;
  size_t size_ = 0;
};

TEST_F(ComRoute, SearchFindsRoutesRejectsCyclesDepthAndStrayLinks) {
  // Group from marker 1: g0 .. g4 (markers 1..5), then a non-route marker.
  stage({other(), route(0, 0), route(0, 100, {-1}), route(0, 200, {-1}), route(0, 300, {1}),
         route(0, 400, {-1, 10}), other()});
  int8_t buf[COM_ROUTE_BUFFER];
  auto clear = [&] { std::memset(buf, -1, sizeof buf); };
  clear();
  EXPECT_EQ(__OP_SerchRoute(first(), 0, 0, buf, 0), 0);
  EXPECT_EQ(buf[0], 0);
  clear();
  EXPECT_EQ(__OP_SerchRoute(first(), 2, 0, buf, 0), 2);
  EXPECT_EQ(std::vector<int>(buf, buf + 4), (std::vector<int>{2, 1, 0, -1}));
  // g3 -> g4 -> g3 is a cycle; g4's stray link (to 14) leads outside the group: dead ends.
  LogCapture log;
  clear();
  EXPECT_EQ(__OP_SerchRoute(first(), 3, 0, buf, 0), -1);
  EXPECT_EQ(buf[0], -1);
  EXPECT_EQ(log.starting("com: slot 0: route marker 4 links outside its group").size(), 1u);
  EXPECT_EQ(__OP_SerchRoute(first(), 0, 0, buf, 16), -2);
}

TEST_F(ComRoute, SearchTooDeepOnOneBranchTriesTheOthers) {
  // Twenty markers: each links one down; g17 also jumps to g0.
  std::vector<Marker> ms = {route(0, 0)};
  for (int i = 1; i < 20; ++i) ms.push_back(i == 17 ? route(0, 10.0f * i, {-1, -17}) : route(0, 10.0f * i, {-1}));
  stage(ms);
  int8_t buf[COM_ROUTE_BUFFER];
  std::memset(buf, -1, sizeof buf);
  StageMarkerSt* g = STAGE_GetMakerPointer(0);
  EXPECT_EQ(__OP_SerchRoute(g, 19, 0, buf, 0), 19);
  EXPECT_EQ(std::vector<int>(buf, buf + 5), (std::vector<int>{19, 18, 17, 0, -1}));
  // A chain reaches the goal at depth 15 at most; without the jump 19 is too far.
  std::memset(buf, -1, sizeof buf);
  EXPECT_EQ(__OP_SerchRoute(g, 15, 0, buf, 0), 15);
  EXPECT_EQ(buf[15], 0);
  EXPECT_EQ(__OP_SerchRoute(g, 16, 0, buf, 0), -1);
  reinterpret_cast<int8_t*>(STAGE_GetMakerPointer(17))[18] = 0;
  EXPECT_EQ(__OP_SerchRoute(g, 19, 0, buf, 0), -1);
}

TEST_F(ComRoute, FollowingTakesFirstLinksAndEndsAtAZeroFirstLink) {
  // g3 links on to g4 first (g4 has no links) and back to g0 second: the search finds g3 -> g0,
  // the com walks g3 -> g4 and stops there.
  stage({other(), route(0, 0), route(0, 100, {-1}), route(0, 200, {-1}), route(0, 300, {1, -3}),
         route(0, 400), other()});
  op(6);
  param<uint16_t>(26, 5);  // quiet frames
  start();
  auto* w = work<ComFollowMarkerWork>();
  ASSERT_EQ(w->first.get(), first());
  EXPECT_EQ(w->size, 5);
  EXPECT_EQ(w->current, -1);
  at(0, 0, 290);
  ASSERT_EQ(select(), 1);
  EXPECT_EQ(w->current, 3);
  EXPECT_EQ(w->goal, 0);
  EXPECT_EQ(w->quiet, 5);
  EXPECT_EQ(c->follow, 2);
  EXPECT_EQ(sel(), -1.0f);
  // Outside the box: heads for the marker.
  operate();
  EXPECT_EQ(c->dest[2], 300.0f);
  EXPECT_EQ(c->aim[2], 10.0f);
  // In g3's box: on to its first link, g4.
  at(0, 0, 302);
  operate();
  EXPECT_EQ(w->current, 4);
  EXPECT_EQ(c->dest[2], 400.0f);
  at(0, 0, 400);
  operate();
  EXPECT_EQ(w->current, -1);
  EXPECT_EQ(w->goal, -1);
  EXPECT_EQ(c->follow, 0);
  EXPECT_EQ(sel(), 0.0f);
  // The quiet countdown holds the not-selected value at 0.
  c->follow = 2;
  w->goal = 0;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(nosel(), 0.0f);
  EXPECT_EQ(nosel(), -1.0f);
}

TEST_F(ComRoute, FollowingEndsAtTheGoalAndOnALinkOutOfTheGroup) {
  stage({other(), route(0, 0, {1}), route(0, 100, {-1}), route(0, 200, {9}), other()});
  op(6);
  start();
  auto* w = work<ComFollowMarkerWork>();
  at(0, 0, 110);
  ASSERT_EQ(select(), 1);
  EXPECT_EQ(w->current, 1);
  at(0, 0, 100);
  operate();
  EXPECT_EQ(w->current, 0);
  at(0, 0, 0);
  operate();  // the goal's own link is not taken
  EXPECT_EQ(c->follow, 0);
  // From g2 no route exists (its link leaves the group); forced on, following ends in its box.
  LogCapture log;
  at(0, 0, 200);
  EXPECT_EQ(select(), 0);
  EXPECT_EQ(w->current, -1);
  w->current = 2;
  w->goal = 0;
  c->follow = 2;
  operate();
  EXPECT_EQ(w->current, -1);
  EXPECT_EQ(c->follow, 0);
  EXPECT_EQ(log.starting("com: slot 0: route marker 2 links outside its group").size(), 1u);
  // A stage without route markers has no group: never selected.
  stage({other()});
  start();
  EXPECT_EQ(work<ComFollowMarkerWork>()->size, 0);
  EXPECT_EQ(select(), 0);
  EXPECT_EQ(nosel(), 0.0f);
}

TEST_F(ComRoute, FollowPlayerFarDistanceDefaultsTo200) {
  op(7);
  param<float>(16, 50.0f);  // engage
  param<float>(24, 80.0f);  // near
  start();
  at(0, 0, 0);
  struct Case {
    float far, p;
    float nosel, sel;
  } cases[] = {{0, 150, 0, 1}, {0, 250, 1, 1}, {300, 250, 0, 1}, {0, 70, 0, 0}};
  for (const Case& k : cases) {
    param<float>(20, k.far);
    pbody.pos[2] = k.p;
    EXPECT_EQ(nosel(), k.nosel) << k.far << " " << k.p;
    EXPECT_EQ(sel(), k.sel) << k.far << " " << k.p;
  }
  // A near target in sight holds the com.
  pbody.pos[2] = 250;
  target(0, 0, 40);
  c->flags |= COM_F_SIGHT;
  EXPECT_EQ(nosel(), 0.0f);
  c->flags &= ~COM_F_SIGHT;
  EXPECT_EQ(nosel(), 1.0f);
}

TEST_F(ComRoute, FollowPlayerRoamPointEveryThirtyFramesAndObstacleStates) {
  op(7);
  param<float>(24, 80.0f);
  start();
  auto* w = work<ComFollowPlayerWork>();
  w->centre[0] = 10.0f;
  w->centre[2] = 20.0f;
  at(0, 0, 0);
  c->height = 20.0f;
  pbody.pos[2] = 60.0f;  // p = 60 < N
  FRAME = 30;
  ps2_srand(777);
  const int r1 = ps2_rand();
  const float r2 = randf();
  const float a = float(r1 % 361 - 180) * 3.14159274f / 180.0f, r = r2 * 40.0f + 40.0f;
  ps2_srand(777);
  operate();
  EXPECT_FLOAT_EQ(w->roam[0], 10.0f + std::cos(a) * r);
  EXPECT_FLOAT_EQ(w->roam[2], 20.0f + std::sin(a) * r);
  const float kept = w->roam[0];
  FRAME = 31;
  operate();
  EXPECT_EQ(w->roam[0], kept);

  // Walls across the line to mech 0: a low one (top -40) is climbed, a high one (top -100) roamed.
  struct Case {
    float top;
    uint8_t state;
  } cases[] = {{-40, 1}, {-100, 2}};
  for (const Case& k : cases) {
    hitfix::HitWorld world;
    mdlfix::Hmd h;
    hitfix::add_wall(h, -100, 30, 100, 30, k.top, 0);
    world.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
    world.alloc_lists();
    DF_HIT_HitInit();
    HitSpcInit();
    HitBoxInit();
    w->state = 0;
    FRAME = 60;
    operate();
    EXPECT_EQ(w->state, k.state) << k.top;
    EXPECT_EQ(w->clearance, k.top - 1.0f);
    EXPECT_EQ(w->centre[3], 1.0f);
    s_pHitBoxHead = nullptr;
    s_pHitBoxUpdateList = nullptr;
  }
  // Climbing the low one: jump from the ground, then fly while below its top.
  w->state = 1;
  w->clearance = -41.0f;
  FRAME = 61;
  mng.step = 0;
  c->pad = 0;
  operate();
  EXPECT_TRUE(c->pad & COMPAD_BOOST);
  EXPECT_EQ(mng.step, 0);
  m->air = 1;
  at(0, -20, 0);
  c->pad = 0;
  operate();
  EXPECT_EQ(mng.step, 2);
  EXPECT_TRUE(c->pad & COMPAD_BOOST);
  m->air = 0;
  m->asmp.asm_flags = 0;
  mng.step = 0;
  operate();
  EXPECT_EQ(mng.step, 2);
}

class ComMoveRoute : public ComRoute {
 protected:
  // Goal the target; markers 1..3 of the network.
  void network(uint8_t mode) {
    stage({other(), route(0, 100, {2, 3}), route(0, 300), route(0, -200), other()});
    op(9);
    param<float>(16, 50.0f);  // R
    param<float>(20, 0.7f);   // V
    param<uint8_t>(24, mode);
    param<uint8_t>(25, 0);
    start();
  }
};

TEST_F(ComMoveRoute, ModeZeroWithTheGoalNearerThanEveryMarkerPicksNone) {
  network(0);
  at(0, 0, 0);
  target(0, 0, 30);  // g = 900; the nearest marker is 10,000 away
  EXPECT_EQ(sel(), 0.0f);
  EXPECT_EQ(work<ComMoveRouteWork>()->current, 0);
  EXPECT_EQ(nosel(), 0.0f);  // 900 - 2500 is not above 0
  target(0, 0, 400);
  EXPECT_FLOAT_EQ(nosel(), 0.7f);
  EXPECT_FLOAT_EQ(sel(), 0.7f);
  EXPECT_EQ(work<ComMoveRouteWork>()->current, 1);
  EXPECT_EQ(work<ComMoveRouteWork>()->dest[2], 100.0f);
  // The gate byte silences all three.
  param<uint8_t>(26, 1);
  EXPECT_EQ(sel(), 0.0f);
  EXPECT_EQ(nosel(), 0.0f);
}

TEST_F(ComMoveRoute, ReachedMarkerHopsToTheNearestOrFarthestLink) {
  for (uint8_t mode : {0, 1}) {
    SetUp();
    network(mode);
    at(0, 0, 0);
    target(0, 0, 400);
    auto* w = work<ComMoveRouteWork>();
    w->current = 1;
    at(0, 0, 100);  // the body's centre is in marker 1's box
    EXPECT_FLOAT_EQ(sel(), 0.7f);
    EXPECT_EQ(w->reached, 1);
    EXPECT_FLOAT_EQ(sel(), 0.7f);
    EXPECT_EQ(w->current, mode == 0 ? 2 : 3) << int(mode);
    EXPECT_EQ(w->reached, 0);
    EXPECT_EQ(w->dest[2], mode == 0 ? 300.0f : -200.0f);
    TearDown();
  }
}

TEST_F(ComMoveRoute, StallDropsTheMarkerAfter152StillFramesAndStrayLinksAreSkipped) {
  network(0);
  at(0, 0, 0);
  target(0, 0, 400);
  auto* w = work<ComMoveRouteWork>();
  w->current = 1;
  for (int f = 0; f < 151; ++f) operate();
  EXPECT_EQ(w->current, 1);
  EXPECT_EQ(c->route_stall, 151);
  c->pos[0] = 0.05f;  // a movement below 0.1 still counts as still
  operate();
  EXPECT_EQ(w->current, 0);
  EXPECT_EQ(c->route_stall, 0);
  w->current = 1;
  c->route_stall = 40;
  c->pos[0] = 1.0f;
  operate();
  EXPECT_EQ(c->route_stall, 0);

  // Links past the marker table are skipped; none left: 0.
  reinterpret_cast<int8_t*>(STAGE_GetMakerPointer(1))[17] = -3;
  reinterpret_cast<int8_t*>(STAGE_GetMakerPointer(1))[18] = 0;
  w->current = 1;
  w->reached = 1;
  LogCapture log;
  EXPECT_EQ(sel(), 0.0f);
  EXPECT_EQ(log.starting("com: slot 0: marker 1 links to marker -3").size(), 1u);
}

TEST_F(ComRoute, SeekRouteStopsAtTheUnportedSeeker) {
  op(10);
  param<uint8_t>(25, 2);  // no goal: nothing reached
  start();
  EXPECT_EQ(nosel(), 0.0f);
  EXPECT_EQ(sel(), 0.0f);
  operate();
  // A tree with a seek-route operation (not the current one) and a target reaches the seeker's
  // value routine.
  comtree::Builder b;
  b.op(comtree::op_record(2, 50));
  b.op(comtree::op_record(10, 50));
  b.node(COM_NODE_OP, 0, 1);
  b.node(COM_NODE_OP, 1);
  b.write(0);
  EXPECT_EXIT(
      {
        g_rk[2].eye_handle = 0xFF;
        stComInfo* s = ComInit(0, 0, &g_rk[2]);
        s->target = &tbody;
        ComTree_SelMainProc(s->data->tree);
      },
      ::testing::ExitedWithCode(70), "reached SeekRoute_VL \\(src/enemy/eneop\\)");
}

}  // namespace
