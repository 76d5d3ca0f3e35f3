// The magic effect pool: emitters frame by frame, refusals, chance gates, group ids and kills,
// the set-up's random draws and the move to world space, and the particle step table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "lib/libc/libc.h"
#include "lib/vu0/vu0.h"
#include "src/main/game_main.h"
#include "src/main/sysdata.h"
#include "src/rk/rkwep.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"
#include "tests/support/log_capture.h"
#include "tests/support/magic_rig.h"
#include "tests/support/spell_rig.h"

namespace {

using magicfix::def;
using magicfix::frames;
using magicfix::live;
using magicfix::plain;

constexpr float kPi = 3.1415927f;

// The fixture gives each test a fresh pool. Tests that walk a table of cases call pool_begin again
// inside the loop, so that ids, slots and counters left by one case do not shift the numbers
// expected in the next.
class Magic : public ::testing::Test {
 protected:
  void SetUp() override {
    magicfix::pool_begin();
  }
};

// Emitters are not part of this count, and neither is a particle that has been killed and sits at
// state -2 waiting for its slot to be released. Tests that care about pending bursts look at
// magicfix::emitters() as well.
int count_live() { return int(live().size()); }

// The table is 512 records of 320 bytes, so a definition number is also a fixed byte offset. A
// field added to the record would move each later definition and break the last of these sums.
TEST(MagicLayout, RecordsHaveTheirFixedSizes) {
  EXPECT_EQ(sizeof(_magic2_data_st), 320u);
  EXPECT_EQ(sizeof(_magic2_dup_st), 128u);
  EXPECT_EQ(SYSDATA_MAGIC_SIZE, 512u * 320u);
}

// ---- emitters ----

TEST_F(Magic, BurstsEmitOnTheirFramesThenTheEmitterAndItsIdAreFreed) {
  // Life 100 outlasts the ten frames, so the count can only grow. Three bursts of two with a gap
  // of 4 fall on frames 0, 4 and 8, which gives 2, 4 and 6 live particles.
  def(1) = plain(100);
  def(1).bursts = 3;
  def(1).per_burst = 2;
  def(1).burst_gap = 4;
  const int32_t id = DF_MAGIC2_AppearMagic(1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  ASSERT_EQ(id, 1);
  // Ids start at 1 and their counters at index 0. The waiting emitter holds one count itself, so
  // the id stays taken before the first particle exists.
  EXPECT_EQ(StillLiveID[0], 1);
  std::vector<int> counts;
  for (int f = 0; f < 10; ++f) {
    frames(1);
    counts.push_back(count_live());
  }
  EXPECT_EQ(counts, (std::vector<int>{2, 2, 2, 2, 4, 4, 4, 4, 6, 6}));
  EXPECT_TRUE(magicfix::emitters().empty());
  EXPECT_EQ(StillLiveID[0], 6);  // six particles; the emitter left
  for (_magic2_st* p : live()) EXPECT_EQ(p->group, 1);
  EXPECT_EQ(DF_MAGIC2_IsAlive(id), 1);
  DF_MAGIC2_Kill_ID(id);
  EXPECT_EQ(DF_MAGIC2_IsAlive(id), 0);
  EXPECT_EQ(count_live(), 0);
}

TEST_F(Magic, RequestsOutsideTheTableOrWithEverythingInUseGetZero) {
  def(1) = plain(5);
  EXPECT_EQ(DF_MAGIC2_AppearMagic(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(DF_MAGIC2_AppearMagic(512, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(DF_MAGIC2_AppearMagicOCMP(1, nullptr, 0), 0);
  EXPECT_TRUE(magicfix::emitters().empty());
  // No frame runs inside this loop, so the emitters pile up with their bursts unspent and each
  // takes the next id. The request after the loop is refused for want of an emitter, not of an id.
  for (int i = 0; i < MAGIC2_EMITTERS; ++i)
    ASSERT_EQ(DF_MAGIC2_AppearMagic(1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), i + 1);
  EXPECT_EQ(DF_MAGIC2_AppearMagic(1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
  frames(1);  // every emitter spends its one burst
  // The emitters are free again, but ids 1 to 128 are still held by the particles they left, which
  // have life 5. The lowest free id is therefore 129.
  EXPECT_EQ(DF_MAGIC2_AppearMagic(1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), 129);
  // With all 512 ids in use the emitter is made without a group.
  magicfix::pool_begin();
  def(1) = plain(5);
  for (uint16_t& c : StillLiveID) c = 1;
  // Zero has a second meaning here: the emitter was made but has no id to return. The return value
  // alone cannot tell this from a refusal, hence the look at the emitter list below.
  EXPECT_EQ(DF_MAGIC2_AppearMagic(1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(magicfix::emitters().size(), 1u);
}

TEST_F(Magic, AFullPoolDropsTheParticleWhileTheBurstStillCounts) {
  def(1) = plain(5);
  def(1).bursts = 2;
  def(2) = plain(0);
  def(2).flags = MAGIC2_DF_ENDLESS;
  for (int i = 1; i <= 510; ++i) {  // 510 live: slot 511 is never handed out
    // A live record's state is its own slot number and 0 means free, so the hand-made records must
    // carry i. Their endless definition keeps them from expiring during the step that follows.
    Mag2St[i].state = int16_t(i);
    Mag2St[i].def = &def(2);
  }
  Mag2St[511].state = 0;
  DF_MAGIC2_AppearMagic(1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  DF_MAGIC2_Proc();
  ASSERT_EQ(magicfix::emitters().size(), 1u);
  // One of the two bursts is spent although no particle came of it. A burst that meets a full pool
  // is lost, not put off to a later frame.
  EXPECT_EQ(magicfix::emitters()[0]->bursts_left, 1);
  EXPECT_EQ(Mag2St[511].state, 0);
  int index = -1;
  EXPECT_EQ(DF_MAGIC2_GetFreeMagic(&index), nullptr);
}

TEST_F(Magic, ChanceGatesDrawOnceEachAndTakeNothingWhenTheyFail) {
  def(1) = plain(5);
  struct Case {
    int flags;
  } cases[] = {{MAGIC2_F_CHANCE}, {MAGIC2_F_CHANCE | MAGIC2_F_RARE}};
  for (const Case& c : cases) {
    bool failed = false, passed = false;
    // The loop runs until it has seen both a refusal and a success. It relies on the random
    // generator carrying on across pool_begin: were it reseeded there, each try would end the same
    // way.
    for (int tries = 0; tries < 4000 && !(failed && passed); ++tries) {
      magicfix::pool_begin();
      def(1) = plain(5);
      const int first = ps2_impure_ptr->rand_next >> 16;  // peek: the draw this request will make
      (void)first;
      // The probe counts random draws from the moment it is made, so it has to stand directly
      // before the request it measures.
      spellfix::DrawProbe probe;
      const int32_t id = DF_MAGIC2_AppearMagic(1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, c.flags);
      const int draws = probe.draws(8);
      if (id == 0) {
        failed = true;
        EXPECT_TRUE(magicfix::emitters().empty());
        EXPECT_EQ(StillLiveID[0], 0);
        // With both flags set the request can fail at either gate, so a refusal only has a lower
        // bound on its draws. A success has passed both gates and costs exactly two.
        EXPECT_GE(draws, 1);
      } else {
        EXPECT_EQ(draws, c.flags == MAGIC2_F_CHANCE ? 1 : 2);
        passed = true;
      }
      if (c.flags == MAGIC2_F_CHANCE) EXPECT_EQ(draws, 1);
    }
    EXPECT_TRUE(failed && passed) << c.flags;
  }
}

// ---- groups and kills ----

TEST_F(Magic, GroupIdsAreTheLowestFreeAndCountTheirMembers) {
  def(1) = plain(1);
  EXPECT_EQ(DF_MAGIC2_AppearMagic(1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), 1);
  EXPECT_EQ(DF_MAGIC2_AppearMagic(1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), 2);
  frames(1);
  EXPECT_EQ(StillLiveID[0], 1);  // one particle, the emitter gone
  frames(2);                     // life 1: killed on its second step
  EXPECT_EQ(StillLiveID[0], 0);
  EXPECT_EQ(DF_MAGIC2_IsAlive(1), 0);
  // Id 1 is handed out again as soon as its counter is back at zero. A caller that keeps an old id
  // may thus find a later effect behind it.
  EXPECT_EQ(DF_MAGIC2_AppearMagic(1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), 1);
}

TEST_F(Magic, ChildrenJoinTheirParentsGroupAndDieWithIt) {
  def(1) = plain(50);
  def(1).child[0] = 2;
  def(1).child_trigger[0] = 1;
  def(2) = plain(50);
  const int32_t id = DF_MAGIC2_AppearMagic(1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  frames(2);  // the parent, then its child's emitter
  ASSERT_EQ(count_live(), 2);
  // The checks below depend on the order of this list: the parent comes first and the child, made
  // a frame later, second.
  const std::vector<_magic2_st*> l = live();
  EXPECT_EQ(l[1]->parent.get(), l[0]);
  EXPECT_EQ(l[1]->group, id);
  DF_MAGIC2_Kill_ID(id);
  EXPECT_EQ(count_live(), 0);
  EXPECT_EQ(DF_MAGIC2_IsAlive(id), 0);
}

TEST_F(Magic, AGroupKillingDefinitionEndsItsGroupOnly) {
  def(1) = plain(50);
  def(1).group_kill = 1;
  def(1).bursts = 3;
  def(1).burst_gap = 5;
  def(2) = plain(50);
  const int32_t a = DF_MAGIC2_AppearMagic(1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  const int32_t b = DF_MAGIC2_AppearMagic(2, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  frames(1);
  ASSERT_EQ(count_live(), 2);
  // The kill is aimed at one particle, found through its id. The group_kill field of its
  // definition widens it to the whole group, including the emitter that still has two of its three
  // bursts to come.
  DF_MAGIC2_Kill(DF_MAGIC2_SearchID(a));
  EXPECT_TRUE(magicfix::emitters().empty());  // the pending bursts went with it
  EXPECT_EQ(DF_MAGIC2_IsAlive(a), 0);
  EXPECT_EQ(DF_MAGIC2_IsAlive(b), 1);
  ASSERT_EQ(count_live(), 1);
  EXPECT_EQ(live()[0]->group, b);
}

TEST_F(Magic, RatesReachPartnerGroupsOnceEvenAroundALoop) {
  def(1) = plain(50);
  _magic2_st* p = DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, 0);
  _magic2_st* q = DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, 0);
  // The two partners point at each other. Setting a rate follows the partner link, so the walk has
  // to notice when it is back where it started, or the calls below would not return.
  p->partner = q;
  q->partner = p;
  DF_MAGIC2_SetAlphaRate(p->group, 0.25f);
  DF_MAGIC2_SetScaleRate(q->group, 2.0f);
  EXPECT_EQ(p->alpha_rate, 0.25f);
  EXPECT_EQ(q->alpha_rate, 0.25f);
  EXPECT_EQ(p->scale_rate, 2.0f);
  DF_MAGIC2_Kill(p);  // the partner goes with it
  EXPECT_EQ(q->state, -2);
}

TEST_F(Magic, DeleteAllHidesFlamesAndKeepAliveNeverRevives) {
  def(1) = plain(50);
  def(2) = plain(50);
  def(2).bursts = 3;
  def(2).burst_gap = 10;
  alignas(16) static float m[4][4];
  sceVu0UnitMatrix(m);
  _magic2_st* flame = static_cast<_magic2_st*>(DF_MAGIC2_AppearBoost(1, nullptr, m, 0));
  ASSERT_NE(flame, nullptr);
  DF_MAGIC2_Boost(flame, 1);
  // Age and status are given non-zero values by hand so that the reset done by
  // MAGIC2_DeleteAllMagic can be seen.
  flame->age = 7;
  flame->status |= 0x1C;
  const int32_t id = DF_MAGIC2_AppearMagic(2, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  frames(1);
  _magic2_st* other = DF_MAGIC2_SearchID(id);
  ASSERT_NE(other, nullptr);
  MAGIC2_DeleteAllMagic();
  // A flame is kept as a live but hidden record, so its state is still its slot number, while the
  // ordinary particle below goes to -2. Whoever holds the flame's pointer can go on using it.
  EXPECT_EQ(flame->state, magicfix::slot(flame));
  EXPECT_EQ(flame->age, 0);
  EXPECT_TRUE(flame->flags & MAGIC2_F_HIDDEN);
  // The lowest status bit is masked out and may have either value; the bits set above, 0x1C, must
  // be gone.
  EXPECT_EQ(flame->status & ~1, 0);
  EXPECT_EQ(other->state, -2);
  EXPECT_TRUE(magicfix::emitters().empty());
  // The pending emitter's hold on its id stays: a projectile may still name the group, and a new
  // effect must not be given it.
  ASSERT_GE(id, 1);
  // Before the call the id counted 2, one for the particle and one for the emitter with bursts
  // left. The particle's share is given back and the emitter's is kept.
  EXPECT_EQ(StillLiveID[id - 1], 1);
  EXPECT_NE(DF_MAGIC2_AppearMagic(2, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), id);
  // The request above left an emitter of its own. If it stayed, the next frames would emit from
  // it, and the new particle could take the slot whose release is checked here.
  magicfix::drop_emitters();
  frames(2);
  EXPECT_EQ(other->state, 0);
  // A child whose parent is free keeps the parent free.
  _magic2_st* child = DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, 0);
  child->parent = other;
  frames(1);
  EXPECT_EQ(other->state, 0);
  // A flame is killed by the ordinary kill.
  DF_MAGIC2_Kill(flame);
  EXPECT_EQ(flame->state, -2);
}

// ---- set-up ----

// Three for the position, three for the direction, one for the speed, one per spin spread, then
// one orientation draw in mode 1 and three in the others.
TEST_F(Magic, SetUpDrawsEightOrTenPlusOnePerSpinSpread) {
  // The sum is 7 for position, direction and speed, plus the spreads, plus 1 or 3 for the
  // orientation. Mode 0 with three spreads gives 7 + 3 + 3 = 13; mode 1 with one gives 7 + 1 + 1 =
  // 9. A change in these counts shifts each later random result in the game.
  struct Case {
    uint8_t ori_mode;
    int spreads;
    int draws;
  } cases[] = {{1, 0, 8}, {0, 0, 10}, {2, 0, 10}, {1, 1, 9}, {0, 3, 13}};
  for (const Case& c : cases) {
    magicfix::pool_begin();
    def(1) = plain(5);
    def(1).ori_mode = c.ori_mode;
    for (int a = 0; a < c.spreads; ++a) def(1).spin_spread[a] = 0.5f;
    spellfix::DrawProbe probe;
    ASSERT_NE(DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(probe.draws(64), c.draws) << int(c.ori_mode) << " " << c.spreads;
  }
}

TEST_F(Magic, TheSpawnMoveToWorldSpaceFollowsTheParentMode) {
  // Parent: a quarter turn about y (x axis -> -z, z axis -> +x), then (10, 0, 0).
  alignas(16) static float parent[4][4];
  sceVu0UnitMatrix(parent);
  sceVu0RotMatrixY(parent, parent, kPi / 2);
  parent[3][0] = 10.0f;
  // The mode changes the direction but not the spawn point: (1, 0, 0) turns to (0, 0, -1) and the
  // shift makes it (10, 0, -1). One step at speed 2 then ends at (12, 0, -1) in mode 0, (8, 0, -1)
  // in mode 1 and (10, 0, 1) in mode 2.
  struct Case {
    uint8_t mode;
    float dir[3];
  } cases[] = {{0, {1, 0, 0}}, {1, {-1, 0, 0}}, {2, {0, 0, 1}}};
  for (const Case& c : cases) {
    magicfix::pool_begin();
    def(1) = plain(5);
    def(1).flags = MAGIC2_DF_WORLD;
    def(1).parent_mode = c.mode;
    def(1).speed = 2.0f;
    const float at[4] = {1, 0, 0, 1};
    DF_MAGIC2_AppearMagic(1, at, nullptr, nullptr, nullptr, parent, 0, 0);
    frames(1);
    ASSERT_EQ(count_live(), 1);
    const _magic2_st* p = live()[0];
    // Once in world space the particle lets go of the matrix. Were the pointer kept, the parent
    // transform would be applied a second time.
    EXPECT_EQ(p->parent_mtx.get(), nullptr);
    EXPECT_NEAR(p->pos[0], 10.0f + 2.0f * c.dir[0], 1e-5) << int(c.mode);  // moved once after the spawn
    EXPECT_NEAR(p->pos[2], -1.0f + 2.0f * c.dir[2], 1e-5) << int(c.mode);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(p->dir[a], c.dir[a], 1e-5) << int(c.mode) << " " << a;
    EXPECT_NE(p->group, 1);  // a group of its own
  }
}

TEST_F(Magic, AParentIsSteppedBeforeItsChild) {
  def(1) = plain(50);
  def(1).speed = 1.0f;
  // The order of these two calls matters: the pool is stepped by slot, so the child is reached
  // first and must bring its parent up to date before using it.
  _magic2_st* child = DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, 0);   // the lower slot
  _magic2_st* parent = DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, 0);
  child->parent = parent;
  frames(1);
  // The stamp marks the parent as done for this pass, so it is skipped when its own slot comes up.
  // Without it the parent's age would already be 1.
  EXPECT_EQ(parent->step_stamp, 1u);
  EXPECT_EQ(parent->age, 0);  // stepped once, by its child
  EXPECT_EQ(child->age, 0);
}

// ---- the step table ----

TEST_F(Magic, LifeEndsOnTheStepAfterItAndTheSlotFreesTwoStepsLater) {
  def(1) = plain(10);
  _magic2_st* p = DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, 0);
  std::vector<int> states;
  for (int i = 0; i < 13; ++i) {
    frames(1);
    states.push_back(p->state);
  }
  const int s = magicfix::slot(p);
  // Ten steps are lived at ages 0 to 9 and the eleventh sets -2. Two more steps count that up
  // through -1 to 0, and the slot can be reused.
  EXPECT_EQ(states, (std::vector<int>{s, s, s, s, s, s, s, s, s, s, -2, -1, 0}));
}

TEST_F(Magic, AgesLoopHoldAndFeedTheKeyTrack) {
  def(1) = plain(0);
  def(1).flags = MAGIC2_DF_ENDLESS | MAGIC2_DF_LOOP;
  def(1).key_period = 20;
  def(1).key_kind = 1;
  // Kind 1 runs straight from key 0 to key 3, and keys are percentages. Over a period of 20, age
  // 19 gives 19 / 20 of 100 %, a scale of 0.95.
  def(1).scale_key[0][0] = 0;
  def(1).scale_key[3][0] = 100;
  _magic2_st* p = DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, 0);
  std::vector<int> ages;
  for (int i = 0; i < 22; ++i) {
    frames(1);
    ages.push_back(p->age);
    if (i == 19) EXPECT_FLOAT_EQ(p->scale[0], 0.95f);  // b = 19 of 20
  }
  for (int i = 0; i < 22; ++i) EXPECT_EQ(ages[size_t(i)], i % 20);
  // Key period 0: the loop wraps at 0, the key track divides by 2.
  magicfix::pool_begin();
  def(1) = plain(0);
  def(1).key_period = 0;
  def(1).flags = MAGIC2_DF_ENDLESS | MAGIC2_DF_LOOP;
  def(1).key_kind = 1;
  def(1).scale_key[0][0] = 0;
  def(1).scale_key[3][0] = 100;
  p = DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, 0);
  frames(3);
  EXPECT_EQ(p->age, 0);
  EXPECT_FLOAT_EQ(p->scale[0], 0.0f);
  // Without the loop bit the age holds at the period.
  def(1).flags = MAGIC2_DF_ENDLESS;
  def(1).key_period = 3;
  p = DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, 0);
  frames(6);
  // Six steps give the ages 0, 1, 2, 3, 3, 3: the period itself is reached and held, whereas a
  // looping track wraps to 0 on reaching it.
  EXPECT_EQ(p->age, 3);
}

TEST_F(Magic, PitchOfStraightUpAndDown) {
  struct Case {
    // Upward is negative pitch. The zero vector has no direction and must still give 0.
    float y, pitch;
  } cases[] = {{1, -kPi / 2}, {-1, kPi / 2}, {0, 0}};
  for (const Case& c : cases) {
    const float v[4] = {0, c.y, 0, 0};
    float out[4];
    DF_MAGIC2_Vec2Ang(out, v);
    EXPECT_FLOAT_EQ(out[0], c.pitch);
  }
}

TEST_F(Magic, AnAfterimageFadesByItsLifeAndLeavesNoneOfItsOwn) {
  def(1) = plain(0);
  def(1).flags = MAGIC2_DF_ENDLESS;
  def(1).after_life = 8;
  // A gap of 100 is far longer than the test, so the particle leaves a single afterimage at age 0
  // and the live counts stay easy to read.
  def(1).after_gap = 100;
  _magic2_st* p = DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, 0);
  frames(1);  // age 0: one afterimage, stepped in the same pass (its slot comes later)
  ASSERT_EQ(count_live(), 2);
  _magic2_st* a = live()[1];
  EXPECT_TRUE(a->flags & MAGIC2_F_AFTERIMAGE);
  EXPECT_NE(a->group, p->group);
  std::vector<float> reds{a->colour[0]};
  for (int i = 0; i < 7; ++i) {
    frames(1);
    reds.push_back(a->colour[0]);
  }
  // Each step takes an eighth of the colour, 128 / 8 = 16, so the first step shows 112 and the
  // eighth shows 0. The record is still live at 0 and is killed one step later.
  EXPECT_FLOAT_EQ(reds[0], 128.0f - 16.0f);
  EXPECT_FLOAT_EQ(reds[7], 0.0f);  // its eighth step
  EXPECT_GT(a->state, 0);
  frames(1);
  EXPECT_EQ(a->state, -2);  // its ninth step
  EXPECT_EQ(count_live(), 1);
}

TEST_F(Magic, BeamsRetractOverTheirComputedSteps) {
  alignas(16) static float parent[4][4];
  sceVu0UnitMatrix(parent);
  def(1) = plain(100);
  def(1).beam_unit = 1.0f;
  def(1).beam_max = 100.0f;
  struct Case {
    // A beam of length 9 at speed 2 needs five steps, since four cover only 8. Speed 0 would make
    // no headway, so it ends after one step.
    float speed;
    int steps;  // steps after the kill until the slot is free
  } cases[] = {{0, 1}, {2, 5}};
  for (const Case& c : cases) {
    parent[3][2] = 0.0f;
    _magic2_st* p = DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, MAGIC2_F_BEAM);
    // The particle keeps a pointer to the matrix, not a copy. That is why the move to z = 9 below,
    // made after this line, sets the beam's length on the next step.
    p->parent_mtx = parent;
    std::memset(p->origin, 0, sizeof p->origin);
    parent[3][2] = 9.0f;  // the beam's length is 9
    frames(1);
    EXPECT_FLOAT_EQ(p->scale[2], 9.0f);
    p->retract_speed = c.speed;
    DF_MAGIC2_Kill(p);
    int steps = 0, drawn = 0;
    // The bound of 20 turns a beam that fails to finish into a failed comparison instead of a
    // hang.
    while (p->state != 0 && steps < 20) {
      frames(1);
      ++steps;
      drawn += NowFrameMag2Num > 0;
    }
    EXPECT_EQ(steps, c.steps) << c.speed;
    EXPECT_EQ(drawn, c.steps) << c.speed;  // drawn while it retracts, the last step included
    EXPECT_EQ(p->parent_mtx.get(), nullptr);
  }
}

TEST_F(Magic, TextureBasesStepWaitRestartAndPlayOnce) {
  def(1) = plain(0);
  def(1).flags = MAGIC2_DF_ENDLESS;
  def(1).tex_frames = 3;
  // The low 14 bits hold the texture base, 0x1000, and the bits from 14 up the palette, 0x20.
  def(1).tex_base = 0x1000 | 0x20u << 14;
  // The low part of anim, 0x20, is added to the base per frame. Bit 15 shows each base for one
  // extra step, 0x40000000 stops on the last of the three frames instead of restarting, and
  // 0x80000000 moves the palette along by one with the texture.
  struct Case {
    uint32_t anim;
    std::vector<int> bases;
    std::vector<int> palettes;
  } cases[] = {
      {0x20, {0x1000, 0x1020, 0x1040, 0x1000, 0x1020}, {0x20, 0x20, 0x20, 0x20, 0x20}},
      {0x20 | 1u << 15, {0x1000, 0x1000, 0x1020, 0x1020, 0x1040}, {0x20, 0x20, 0x20, 0x20, 0x20}},
      {0x20 | 0x40000000u, {0x1000, 0x1020, 0x1040, 0x1040, 0x1040}, {0x20, 0x20, 0x20, 0x20, 0x20}},
      {0x20 | 0x80000000u, {0x1000, 0x1020, 0x1040, 0x1000, 0x1020}, {0x20, 0x21, 0x22, 0x20, 0x21}},
  };
  for (const Case& c : cases) {
    def(1).tex_anim = c.anim;
    _magic2_st* p = DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, 0);
    std::vector<int> bases, palettes;
    for (int i = 0; i < 5; ++i) {
      frames(1);
      bases.push_back(p->tex_now);
      palettes.push_back(p->pal_now);
    }
    EXPECT_EQ(bases, c.bases) << std::hex << c.anim;
    EXPECT_EQ(palettes, c.palettes) << std::hex << c.anim;
    DF_MAGIC2_Kill(p);
  }
}

TEST(MagicKeys, EasingsAtTheirEnds) {
  // The columns are t = 0, 0.5 and 1. Each curve meets 0 and 1 at its ends, so the middle value
  // tells them apart: 0.25 and 0.125 are t squared and t cubed, 0.75 and 0.875 the same curves
  // mirrored.
  const float want[5][3] = {{0, 0.5f, 1}, {0, 0.75f, 1}, {0, 0.25f, 1}, {0, 0.875f, 1}, {0, 0.125f, 1}};
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(Magic2_Erp(i, 0.5f * float(k)), want[i][k]) << i << " " << k;
  EXPECT_FLOAT_EQ(Magic2_Erp(7, 0.3f), 0.3f);  // out of the table: linear
}

TEST_F(Magic, FourKeysPickTheirSegmentAndEqualTimesDivideByZero) {
  def(1) = plain(0);
  def(1).flags = MAGIC2_DF_ENDLESS;
  def(1).key_kind = 3;
  def(1).key_period = 30;
  def(1).scale_t1[0] = 10;
  def(1).scale_t2[0] = 10;  // an empty middle segment
  const int8_t keys[4] = {0, 50, 80, 100};
  for (int k = 0; k < 4; ++k) def(1).scale_key[k][0] = keys[k];
  // The first index is the segment and the second the axis, so this bends only the first stretch
  // on x. At age 5 of 10, t is 0.5 and t * t is 0.25, which takes the way from 0 to 50 to 12.5 %.
  def(1).scale_ease[0][0] = 2;
  _magic2_st* p = DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, 0);
  std::vector<float> xs;
  for (int i = 0; i < 21; ++i) {
    frames(1);
    xs.push_back(p->scale[0]);
  }
  EXPECT_FLOAT_EQ(xs[5], 0.125f);   // first segment, eased t * t: 50 * 0.25 %
  EXPECT_FLOAT_EQ(xs[10], 0.5f);    // b = 10 is still the first segment
  EXPECT_FLOAT_EQ(xs[20], 0.9f);    // last segment: 80 .. 100 over 10 .. 30, half way
}

TEST_F(Magic, OutOfRangeEasingsAndKeyKindsReadAsNoneWithOneLine) {
  LogCapture log;
  def(1) = plain(0);
  def(1).flags = MAGIC2_DF_ENDLESS;
  def(1).key_kind = 9;
  def(2) = plain(0);
  def(2).flags = MAGIC2_DF_ENDLESS;
  def(2).key_kind = 1;
  def(2).scale_ease[2][0] = 17;
  def(2).scale_key[0][0] = 0;
  _magic2_st* p = DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, 0);
  // This second particle from the same definition must not log again. Three particles from two
  // definitions therefore give two lines.
  DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, 0);
  _magic2_st* q = DF_MAGIC2_AppearMagic2(2, nullptr, nullptr, 0);
  def(2).key_period = 4;
  frames(3);
  EXPECT_EQ(p->key_kind, 0);
  EXPECT_FLOAT_EQ(q->scale[0], 0.5f);  // linear at b = 2 of 4
  EXPECT_EQ(log.starting("magic: ").size(), 2u);
}

TEST_F(Magic, ChildNumbersBeyondTheHeadsTableSpawnNothing) {
  // Particles keep a pointer to their definition, so the table is static and remains valid while
  // they are still in the pool after the test body returns.
  alignas(16) static _magic2_data_st table[2];
  table[0] = plain(20);
  table[0].child[0] = 2;  // the head holds 2 records: 0 and 1
  table[0].child_trigger[0] = 1;
  table[1] = plain(20);
  alignas(16) static _stSfxCombHead head{};
  head.magic = reinterpret_cast<uint8_t*>(table);
  head.magics = 2;
  EXPECT_EQ(DF_MAGIC2_AppearMagicPtr(&table[0], &head, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 1);
  // The address lies 8 bytes inside a record and so is no record's start. It is answered with -1,
  // which sets it apart from the 0 of a refused request.
  EXPECT_EQ(DF_MAGIC2_AppearMagicPtr(reinterpret_cast<uint8_t*>(&table[1]) + 8, &head, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, 0),
            -1);
  frames(3);
  EXPECT_EQ(count_live(), 1);
  table[0].child[0] = 1;
  // Only this new parent spawns a child. The first one is already past its trigger age of 1, so
  // the corrected number comes too late for it, and the total is 1 + 2 = 3.
  DF_MAGIC2_AppearMagicPtr(&table[0], &head, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  frames(2);
  EXPECT_EQ(count_live(), 3);
}

}  // namespace
