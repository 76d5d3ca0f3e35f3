// Booster flames: creation and pairs, the switches, and the ramp, pulse and release of the age
// frame by frame.
#include <gtest/gtest.h>

#include <vector>

#include "lib/vu0/vu0.h"
#include "src/main/game_main.h"
#include "src/rk/rkptsres.h"
#include "src/sfx/effects.h"
#include "src/sfx/magic.h"
#include "tests/support/magic_rig.h"

namespace {

using magicfix::def;
using magicfix::frames;
using magicfix::plain;

// Game records point at the parent matrix: it lives in low memory.
alignas(16) float mtx[4][4];

class Boost : public ::testing::Test {
 protected:
  void SetUp() override {
    magicfix::pool_begin();
    sceVu0UnitMatrix(mtx);
  }
  void TearDown() override {
    magicfix::pool_end();
  }
  // A flame definition with ramp end T1, loop end T2 and key period P.
  static _magic2_data_st flame_def(int t1, int t2, int period) {
    _magic2_data_st d = plain(0);
    d.flags = MAGIC2_DF_ENDLESS;
    d.scale_t1[0] = uint16_t(t1);
    d.scale_t2[0] = uint16_t(t2);
    d.key_period = uint16_t(period);
    return d;
  }
  // The ages of n frames with the flame switched on or off before each.
  std::vector<int> ages(_magic2_st* p, int on, int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
      DF_MAGIC2_Boost(p, on);
      frames(1);
      out.push_back(p->age);
    }
    return out;
  }
  static std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int a = from; from <= to ? a <= to : a >= to; a += from <= to ? 1 : -1) v.push_back(a);
    return v;
  }
};

TEST_F(Boost, RampsToT1ThenPulsesBetweenT1AndT2) {
  def(1) = flame_def(10, 20, 40);
  auto* p = static_cast<_magic2_st*>(DF_MAGIC2_AppearBoost(1, nullptr, mtx, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->flags & MAGIC2_F_BOOST);
  EXPECT_TRUE(p->flags & MAGIC2_F_HIDDEN);
  EXPECT_EQ(p->group, 0);
  // Off with age 0: hidden, nothing moves.
  EXPECT_EQ(ages(p, 0, 3), std::vector<int>(3, 0));
  EXPECT_TRUE(p->flags & MAGIC2_F_HIDDEN);
  EXPECT_EQ(ages(p, 1, 10), range(1, 10));
  EXPECT_FALSE(p->flags & MAGIC2_F_HIDDEN);
  std::vector<int> want = range(11, 20);
  for (int a : range(19, 10)) want.push_back(a);
  for (int a : range(11, 20)) want.push_back(a);
  EXPECT_EQ(ages(p, 1, 30), want);
}

TEST_F(Boost, ReleasePlaysTheTrackToPThenHidesAndResumesWhereItIs) {
  def(1) = flame_def(10, 20, 40);
  auto* p = static_cast<_magic2_st*>(DF_MAGIC2_AppearBoost(1, nullptr, mtx, 0));
  ages(p, 1, 15);
  ASSERT_EQ(p->age, 15);
  EXPECT_EQ(ages(p, 0, 25), range(16, 40));
  EXPECT_FALSE(p->flags & MAGIC2_F_HIDDEN);
  EXPECT_EQ(ages(p, 0, 1), std::vector<int>{0});
  EXPECT_TRUE(p->flags & MAGIC2_F_HIDDEN);
  // Released at 30 and switched on again: counts down to T2, then pulses.
  ages(p, 1, 15);
  ages(p, 0, 15);
  ASSERT_EQ(p->age, 30);
  std::vector<int> want = range(29, 20);
  for (int a : range(19, 15)) want.push_back(a);
  EXPECT_EQ(ages(p, 1, 15), want);
  // Released below T1 it rises again.
  ages(p, 0, 100);
  ages(p, 1, 4);
  ages(p, 0, 1);
  EXPECT_EQ(ages(p, 1, 3), range(6, 8));
}

TEST_F(Boost, PairsAreMirroredAndTheSwitchesReachBoth) {
  def(1) = flame_def(10, 20, 40);
  def(2) = flame_def(10, 20, 40);
  def(2).colour[0] = 7;
  auto* p = static_cast<_magic2_st*>(DF_MAGIC2_AppearBoost(1, nullptr, mtx, MAGIC2_F_PAIR));
  ASSERT_NE(p, nullptr);
  _magic2_st* q = p->partner.get();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->def.get(), &def(2));
  EXPECT_EQ(q->partner.get(), nullptr);
  EXPECT_FALSE(p->flags & MAGIC2_F_MIRROR);
  EXPECT_TRUE(q->flags & MAGIC2_F_MIRROR);
  EXPECT_EQ(q->base_colour[0], 7);
  DF_MAGIC2_Boost(p, 1);
  EXPECT_TRUE(q->status & 2);
  DF_MAGIC2_Boost(p, 0);
  EXPECT_FALSE(q->status & 2);
  DF_MAGIC2_BoostSetHide(p, 5, 1);
  EXPECT_EQ(p->view_hide, 0x20);
  EXPECT_EQ(q->view_hide, 0x20);
  DF_MAGIC2_BoostSetHide(p, 5, 0);
  EXPECT_EQ(q->view_hide, 0);
  DF_MAGIC2_BoostSetHide(p, 9, 1);  // no such view
  EXPECT_EQ(p->view_hide, 0);
  const int32_t rgba[4] = {0x101, 2, 3, 4};
  DF_MAGIC2_BoostColorChange(p, rgba);
  EXPECT_EQ((std::vector<int>{q->base_colour[0], q->base_colour[1], q->base_colour[2], q->base_colour[3]}),
            (std::vector<int>{1, 2, 3, 4}));
  DF_MAGIC2_BoostColorChange(p, nullptr);
  // Killing the first kills its partner.
  DF_MAGIC2_Kill(p);
  EXPECT_EQ(q->state, -2);
}

TEST_F(Boost, RefusalsAndAFullPoolLeavingANullPartner) {
  def(1) = flame_def(10, 20, 40);
  def(2) = flame_def(10, 20, 40);
  EXPECT_EQ(DF_MAGIC2_AppearBoost(1, nullptr, nullptr, 0), nullptr);  // neither attachment nor matrix
  EXPECT_EQ(DF_MAGIC2_AppearBoost(0, nullptr, mtx, 0), nullptr);
  EXPECT_EQ(DF_MAGIC2_AppearBoost(512, nullptr, mtx, 0), nullptr);
  EXPECT_EQ(DF_MAGIC2_AppearBoostPtr(nullptr, nullptr, nullptr, mtx, 0), nullptr);
  // Record 511 has no next record: no partner.
  def(511) = flame_def(1, 2, 3);
  auto* last = static_cast<_magic2_st*>(DF_MAGIC2_AppearBoost(511, nullptr, mtx, MAGIC2_F_PAIR));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->partner.get(), nullptr);
  // Fill all but one slot: the pair's second flame finds none.
  while (static_cast<int>(magicfix::live().size()) < MAGIC2_SLOTS - 3)
    ASSERT_NE(DF_MAGIC2_AppearBoost(1, nullptr, mtx, 0), nullptr);
  auto* p = static_cast<_magic2_st*>(DF_MAGIC2_AppearBoost(1, nullptr, mtx, MAGIC2_F_PAIR));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->partner.get(), nullptr);
  EXPECT_EQ(DF_MAGIC2_AppearBoost(1, nullptr, mtx, 0), nullptr);
}

TEST_F(Boost, OrientationModeOneRollsByTwiceItsSpin) {
  def(1) = flame_def(10, 20, 40);
  def(1).ori_mode = 1;
  def(1).spin_base[2] = 0.125f;
  def(1).spin_base[0] = 0.5f;
  def(2) = def(1);
  def(2).ori_mode = 0;
  auto* p = static_cast<_magic2_st*>(DF_MAGIC2_AppearBoost(1, nullptr, mtx, MAGIC2_F_PAIR));
  _magic2_st* q = p->partner.get();
  ASSERT_NE(q, nullptr);
  const float z0 = p->angles[2], qz0 = q->angles[2], qx0 = q->angles[0];
  ages(p, 1, 2);
  EXPECT_FLOAT_EQ(p->angles[2] - z0, 0.5f);
  // The mirrored partner in the ordinary mode turns backwards, once per frame.
  EXPECT_FLOAT_EQ(q->angles[2] - qz0, -0.25f);
  EXPECT_FLOAT_EQ(q->angles[0] - qx0, -1.0f);
}

TEST_F(Boost, IntensityAndColourFollowTheKeyTrack) {
  def(1) = flame_def(10, 20, 40);
  def(1).key_kind = 1;
  def(1).colour_key[0][3] = 0;
  def(1).colour_key[3][3] = 100;
  auto* p = static_cast<_magic2_st*>(DF_MAGIC2_AppearBoost(1, nullptr, mtx, 0));
  EXPECT_EQ(DF_MAGIC2_GetIntensity(p), 0.0f);  // hidden
  ages(p, 1, 20);
  const float lit = DF_MAGIC2_GetIntensity(p);
  EXPECT_GT(lit, 0.0f);
  EXPECT_EQ(lit, DF_MAGIC2_GetColor(p)[3]);
  EXPECT_EQ(DF_MAGIC2_GetColorBytes(p), def(1).colour);
  EXPECT_EQ(DF_MAGIC2_GetIntensity(nullptr), 0.0f);
  EXPECT_EQ(DF_MAGIC2_GetColor(nullptr), nullptr);
}

// Emitters of record n made in the last frame (not yet emitted).
int fresh(int n) {
  int k = 0;
  for (_magic2_dup_st* e : magicfix::requests(n)) k += e->last_frame == 0;
  return k;
}

_stSfxCombHead g_head;

TEST_F(Boost, RepeatedChildByPeriodOnlyWhileOn) {
  // The head's table is the global one: its child record 3 is record 3.
  g_head = {};
  g_head.magic = reinterpret_cast<uint8_t*>(&def(0));
  g_head.magics = 8;
  struct Case {
    float period;
    int first_frame;
    std::vector<int> want;
  };
  const Case cases[] = {
      {3.0f, 30, {1, 0, 0, 1, 0, 0}},
      {0.5f, 0, {1, 0, 0, 0}},          // period 0 fires on frame 0 only
      {1e20f, 1, {0, 0, 0}},            // saturated: no frame of the run is a multiple
      {-1e20f, 2, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    magicfix::pool_begin();
    def(1) = flame_def(10, 20, 40);
    def(1).child[0] = 3;
    def(1).beam_unit = c.period;
    def(3) = plain(5);
    auto* p = static_cast<_magic2_st*>(DF_MAGIC2_AppearBoostPtr(&def(1), &g_head, nullptr, mtx, 0));
    ASSERT_NE(p, nullptr);
    FRAME = c.first_frame;
    std::vector<int> got;
    for (size_t i = 0; i < c.want.size(); ++i, ++FRAME) {
      DF_MAGIC2_Boost(p, 1);
      DF_MAGIC2_MainBoost(p);  // the flame's own step, frame 0 included
      got.push_back(fresh(3));
      magicfix::drop_emitters();
    }
    EXPECT_EQ(got, c.want) << c.period;
    // Switched off: no children.
    magicfix::drop_emitters();
    FRAME = 30;
    ages(p, 0, 3);
    EXPECT_TRUE(magicfix::requests(3).empty()) << c.period;
  }
  // Without a head the float names the global record.
  magicfix::pool_begin();
  def(1) = flame_def(10, 20, 40);
  def(1).child[0] = 1;
  def(1).beam_unit = 3.0f;
  def(3) = plain(5);
  auto* p = static_cast<_magic2_st*>(DF_MAGIC2_AppearBoost(1, nullptr, mtx, 0));
  FRAME = 3;
  ages(p, 1, 1);
  EXPECT_EQ(fresh(3), 1);
}

}  // namespace
