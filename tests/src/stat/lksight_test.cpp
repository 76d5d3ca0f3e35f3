// The lock sight read back from the frame's draw records: what a manager shows, the marker's
// slide, the family animation, the missile cursor, the lock-window frame and range ticks, the
// families of two sights on one target and the reload bar.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/rq/rq_batch.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "src/gfx/libgs.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/rk/rkwep.h"
#include "src/stat/lksight.h"
#include "src/stat/lock.h"
#include "tests/support/hud_text.h"
#include "tests/support/rk_rig.h"
#include "tests/support/rq_fresh.h"

namespace {

RkRig rig;
alignas(16) StModel target;
_weapon_st weapon;

struct Line {
  int a;  // alpha of the second vertex
};
std::vector<Line> lines() {
  const RqRecList* l = yrbo_rq()->rec;
  const auto* h = reinterpret_cast<const RqRecHeader*>(l->headers.data);
  const auto* v = reinterpret_cast<const RqVert*>(l->verts.data);
  std::vector<Line> out;
  for (uint32_t i = 0; i < l->count; ++i)
    if (h[i].type == RQ_REC_DRAW && h[i].cls == RQ_CLS_LINE)
      for (uint32_t k = 0; k + 1 < h[i].nverts; k += 2) out.push_back({v[h[i].first_vert + k + 1].a});
  return out;
}

SightSprSt* records(uint8_t* table) { return reinterpret_cast<SightSprSt*>(table); }
SightSetSt& set(int half, int a, int f) {
  return reinterpret_cast<SightSetSt*>(sight_company)[(half * SIGHT_TYPES + a) * SIGHT_FAMILIES + f];
}
// A 1 x 1 pixel sprite whose texture u names it.
void sprite(SightSprSt& r, int u) {
  r = SightSprSt{};
  r.uv[0] = r.uv[2] = u * 16;
  r.xy1[0] = r.xy1[1] = 16;
}

class LockSight : public ::testing::Test {
 protected:
  StWeaponLockManage* L = nullptr;
  alignas(16) float V[4][4] = {};
  void SetUp() override {
    rq_fresh();
    GS_ListReset();
    rig.init(0);
    L = &rig.m->lock;
    Lock_InitMng(L);
    L->work.shown = 1;
    CurSightType = 0;
    FRAME = 0;
    std::memset(sight_company, 0, sizeof sight_company);
    std::memset(sight_anim_max, 0, sizeof sight_anim_max);
    std::memset(sight_lock_speed, 0, sizeof sight_lock_speed);
    std::memset(sight_col, 0, sizeof sight_col);
    for (int s = 0; s < SIGHT_COLOURS; ++s) reinterpret_cast<int32_t(*)[4]>(sight_col)[s][3] = 100 + s;
    std::memset(gun_animA, 0, sizeof gun_animA);
    std::memset(gun_alphaA, 0, sizeof gun_alphaA);
    // Fixed sets of family f draw u = 10 + f (two records: the second shows the lock).
    uint8_t* fixed[SIGHT_FAMILIES] = {lgun_texA__S__src_stat_lkdat, lmis_texA__S__src_stat_lkdat,
                                      lcan_texA__S__src_stat_lkdat, lleftgun_texA__S__src_stat_lkdat,
                                      lgun_texB__S__src_stat_lkdat, lleftgun_texB__S__src_stat_lkdat};
    for (int f = 0; f < SIGHT_FAMILIES; ++f) {
      sprite(records(fixed[f])[0], 10 + f);
      sprite(records(fixed[f])[1], 20 + f);
      set(1, 0, f) = SightSetSt{records(fixed[f]), 2};
    }
    sprite(*records(seeker_texA__S__src_stat_lkdat), 40);
    // The view: GS x = 16 (x + 2048), y likewise.
    for (int i = 0; i < 4; ++i) V[i][i] = 1.0f;
    V[3][0] = V[3][1] = 2048.0f;
    target = StModel{};
    weapon = _weapon_st{};
  }
  void TearDown() override {
    std::memset(sight_company, 0, sizeof sight_company);
    FRAME = 0;
  }
  // Slot s tracking the target at pixel (x, y) of the view.
  StWepLock& track(StWepLock& s, int x, int y, uint16_t flags = LOCK_IN_CONE) {
    s.target = &target;
    s.flags = flags;
    s.centre[0] = float(x), s.centre[1] = float(y), s.centre[2] = 100.0f, s.centre[3] = 1.0f;
    s.marker[0] = s.marker[1] = LOCK_MARKER_NONE;
    return s;
  }
  static std::vector<HudSprite> with_u(int u) {
    std::vector<HudSprite> out;
    for (const HudSprite& s : hud_sprites())
      if (s.u == u && s.u1 == u) out.push_back(s);
    return out;
  }
};

TEST_F(LockSight, NothingWithoutTheShownByte) {
  track(L->slot[0], 10, 10);
  L->work.flags = 3;
  L->work.shown = 0;
  DF_draw_lock_sight(0, V);
  EXPECT_TRUE(hud_sprites().empty());
  EXPECT_TRUE(lines().empty());
  L->work.shown = 1;
  DF_draw_lock_sight(0, V);
  EXPECT_EQ(with_u(10).size(), 1u);
  // A lock type with no family, a sight type with no textures, a mech beyond the four.
  rq_fresh();
  L->slot[0].lock_type = 6;
  DF_draw_lock_sight(0, V);
  L->slot[0].lock_type = 0;
  L->work.sight_type = 3;
  DF_draw_lock_sight(0, V);
  DF_draw_lock_sight(4, V);
  EXPECT_TRUE(hud_sprites().empty());
}

TEST_F(LockSight, MarkerSlidesAQuarterOfTheWayAndLands) {
  StWepLock& s = track(L->slot[0], -100, 37);
  // Differences in screen units from 0x8000: -1600 and 592.
  const int32_t want[][2] = {{0x8000 - 400, 0x8000 + 148}, {0x8000 - 700, 0x8000 + 259}};
  for (const auto& w : want) {
    DF_draw_lock_sight(0, V);
    EXPECT_EQ(s.marker[0], w[0]);
    EXPECT_EQ(s.marker[1], w[1]);
  }
  // A difference of 3 units or less lands on the point; a negative quarter rounds down.
  s.marker[0] = 0x8000 - 1600 - 3;
  s.marker[1] = 0x8000 + 592 + 5;
  DF_draw_lock_sight(0, V);
  EXPECT_EQ(s.marker[0], 0x8000 - 1600);
  EXPECT_EQ(s.marker[1], 0x8000 + 592 + 5 - 2);
}

TEST_F(LockSight, ThirtyFrameAnimationRunsAtDoubleSpeed) {
  // One part moving 60 pixels right over 60 frames of the animation; a 30-frame animation on a
  // 15-frame standard lock plays twice as fast.
  sight_anim_max[0] = 1;
  const uint16_t speed = 30;
  std::memcpy(sight_lock_speed, &speed, 2);
  SightPosKeySt k{0, 0, 60, 0, 60, 0, -1, {}};
  std::memcpy(gun_animA, &k, sizeof k);
  SightAlphaKeySt a{128.0f, 128.0f, 60, 0, -1, {}};
  std::memcpy(gun_alphaA, &a, sizeof a);
  sprite(records(gun_texA__S__src_stat_lkdat)[0], 50);
  set(0, 0, 0) = SightSetSt{records(gun_texA__S__src_stat_lkdat), 3};
  StWepLock& s = track(L->slot[0], 0, 0);
  s.marker[0] = s.marker[1] = 0x8000;
  s.tracked = 10;
  DF_draw_lock_sight(0, V);
  auto part = with_u(50);
  ASSERT_EQ(part.size(), 1u);
  EXPECT_EQ(part[0].x, 20);
  EXPECT_EQ(part[0].a, 128);
  // Past its end the part holds its last key.
  s.tracked = 100;
  rq_fresh();
  DF_draw_lock_sight(0, V);
  part = with_u(50);
  ASSERT_EQ(part.size(), 1u);
  EXPECT_EQ(part[0].x, 60);
  // A key chain that loops on itself stops instead of walking for ever.
  k.next = 0;
  std::memcpy(gun_animA, &k, sizeof k);
  rq_fresh();
  DF_draw_lock_sight(0, V);
  EXPECT_EQ(with_u(50).size(), 1u);
}

TEST_F(LockSight, MissileCursorFadesInOverTwoFrames) {
  StWepLock& s = track(L->slot[0], 0, 0, LOCK_IN_CONE);
  s.lock_type = 1;
  L->current = &s;
  L->flags = LOCK_MNG_ADDING;
  L->shooter[3] = 1.0f;
  const int want[] = {0, 64, 128, 128};
  for (int counter = 0; counter < 4; ++counter) {
    SCOPED_TRACE(counter);
    rq_fresh();
    s.counter = int16_t(counter);
    DF_draw_lock_sight(0, V);
    const auto cursor = with_u(40);
    ASSERT_EQ(cursor.size(), 1u);
    EXPECT_EQ(cursor[0].a, want[counter]);
    EXPECT_EQ(cursor[0].r, 240);
  }
  L->flags = 0;
  rq_fresh();
  DF_draw_lock_sight(0, V);
  EXPECT_TRUE(with_u(40).empty());
}

TEST_F(LockSight, FrameNeedsAllEightPointsTicksGoAlone) {
  rig.m->rot[1] = 3.14159265f;  // heading pi: the body matrix turns by nothing
  L->work.flags = 3;
  L->work.yaw_window = 0.1f;
  L->work.pitch_window = 0.1f;
  DF_draw_lock_sight(0, V);
  std::vector<int> alphas;
  for (const Line& l : lines()) alphas.push_back(l.a);
  ASSERT_EQ(alphas.size(), 12u);
  // Ticks at 100, 275, 450 and 625 units: fading in, full, fading out.
  EXPECT_EQ(std::vector<int>(alphas.begin() + 8, alphas.end()), (std::vector<int>{0, 80, 57, 28}));
  // Moved so that the left corners leave the screen: no frame, the ticks stay.
  V[3][0] = 50.0f;
  rq_fresh();
  DF_draw_lock_sight(0, V);
  EXPECT_EQ(lines().size(), 4u);
}

TEST_F(LockSight, SecondSightOnTheFirstSightsTargetAndTheReloadBar) {
  track(L->slot[0], 0, 0, LOCK_IN_CONE);
  StWepLock& extra = track(L->extra, 0, 0, LOCK_IN_CONE);
  extra.sight = 1;
  DF_draw_lock_sight(0, V);
  EXPECT_EQ(with_u(10).size(), 1u);  // family 0
  EXPECT_EQ(with_u(15).size(), 1u);  // family 5, not 3
  EXPECT_TRUE(with_u(13).empty());
  // The current weapon's bar: full at countdown 0 and when the weapon has no reload wait, one
  // untextured sprite 50 pixels long plus its ends.
  L->extra.target = nullptr;
  rig.m->weapon_sel[WEP_SEL_SELECTED] = 0;
  rig.m->weapon[0].params = &weapon;
  for (int reload : {10, 0}) {
    SCOPED_TRACE(reload);
    weapon.reload = uint8_t(reload);
    rig.m->weapon[0].wait = 0;
    rq_fresh();
    DF_draw_lock_sight(0, V);
    int bars = 0;
    for (const HudSprite& s : hud_sprites())
      if (s.w() == 52) ++bars;
    EXPECT_EQ(bars, 1);
  }
  // Half way through a reload of 10: 25 pixels.
  weapon.reload = 10;
  rig.m->weapon[0].wait = 5;
  rq_fresh();
  DF_draw_lock_sight(0, V);
  int half = 0;
  for (const HudSprite& s : hud_sprites())
    if (s.w() == 27) ++half;
  EXPECT_EQ(half, 1);
}

// The render queue places a drawing with the 3D picture (or not) by its tag: every sprite and line
// of the sight, not only its state packets and ticks, carries the sight's HUD tag.
TEST_F(LockSight, EverythingDrawnCarriesTheSightsTag) {
  StWepLock& s = track(L->slot[0], 0, 0, LOCK_IN_CONE);
  s.lock_type = 1;
  s.counter = 2;
  s.distance = 123.0f;
  L->current = &s;
  L->flags = LOCK_MNG_ADDING;
  L->shooter[3] = 1.0f;
  rig.m->weapon_sel[WEP_SEL_SELECTED] = 0;
  rig.m->weapon[0].params = &weapon;
  weapon.reload = 10;
  rig.m->rot[1] = 3.14159265f;
  L->work.flags = 3;
  L->work.yaw_window = 0.1f;
  L->work.pitch_window = 0.1f;
  DF_draw_lock_sight(0, V);
  const RqRecList* l = yrbo_rq()->rec;
  const auto* h = reinterpret_cast<const RqRecHeader*>(l->headers.data);
  const auto* runs = reinterpret_cast<const RqTagRun*>(l->runs.data);
  int sprites = 0, segments = 0;
  for (uint32_t i = 0; i < l->count; ++i) {
    if (h[i].type != RQ_REC_DRAW) continue;
    (h[i].cls == RQ_CLS_SPRITE ? sprites : segments) += int(h[i].nverts / 2);
    RqKickTag tag = h[i].tag;
    for (uint32_t v = 0, r = 0; v < h[i].nverts; ++v) {
      if (r < h[i].nruns && runs[h[i].first_run + r].vert == v) tag = runs[h[i].first_run + r++].tag;
      EXPECT_EQ(tag.kind, RQ_TAG_HUD) << "record " << i << " vertex " << v;
      EXPECT_EQ(tag.id, 4u) << "record " << i << " vertex " << v;
    }
  }
  // The marker's sprites, its distance digits, the reload bar and the cursor; the frame and ticks.
  EXPECT_GE(sprites, 6);
  EXPECT_EQ(segments, 12);
}

}  // namespace

// ---- the line of sight of locked markers ----
#include "src/collision/het.h"
#include "src/collision/hit.h"
#include "src/collision/hitwork.h"
#include "tests/support/hit_world.h"

namespace {

alignas(16) StModel other;

TEST_F(LockSight, BlockedLockTestsOncePerTarget) {
  // A wall (a plane at y 100) between the target and the shooter below it.
  hitfix::HitWorld world(64);
  mdlfix::Hmd h;
  hitfix::add_floor(h, -50, 50, 50, 150, 100);
  world.add(MODEL_KIND_OBJECT, hitfix::hmd_with_flags(h));
  world.alloc_lists();
  DF_HIT_HitInit();
  HitSpcInit();
  hitfix::build_map_octree();
  L->shooter[0] = 0, L->shooter[1] = 200, L->shooter[2] = 100, L->shooter[3] = 1;
  track(L->slot[0], 0, 0, LOCK_IN_CONE | LOCK_LOCKED);
  // The same target seen clear of the wall keeps the first slot's state; another model there is
  // clear.
  track(L->slot[1], 500, 0, LOCK_IN_CONE | LOCK_LOCKED);
  StWepLock& third = track(L->slot[2], 500, 0, LOCK_IN_CONE | LOCK_LOCKED);
  third.target = &other;
  DF_draw_lock_sight(0, V);
  std::vector<int> alphas;
  for (const HudSprite& s : with_u(20)) alphas.push_back(s.a);  // the lock record of family 0
  EXPECT_EQ(alphas, (std::vector<int>{103, 103, 102}));
  HetReset();
}

}  // namespace
