// The shared launch of projectiles: the pose from a launch base and a target block, speeds and
// scatter with their draws, effects and sounds by kind and batch, the launch-sound memory, the
// standard collision object's self codes, and the orbit drones' set-up and stations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "lib/libc/libc.h"
#include "src/collision/coll.h"
#include "src/lib/calc.h"
#include "src/lib/mathtbl.h"
#include "src/main/game_main.h"
#include "src/rk/rkwep.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"
#include "src/sfx/spell_prog.h"
#include "src/sound/sndse.h"
#include "tests/support/coll_rig.h"
#include "tests/support/magic_rig.h"
#include "tests/support/spell_rig.h"

namespace {

// Records, bases and matrices live in globals: the pool keeps 32-bit pointers to them.
alignas(16) _spell2_data_st g_def[4];
alignas(16) ObjCMatSt g_base;
alignas(16) float g_parent[4][4];
alignas(16) StModel g_target;

constexpr float PI = CALC_PI;

// Clears the 64 bytes of sixteen floats, then writes the four ones of the diagonal.
void identity(float m[4][4]) {
  std::memset(m, 0, 64);
  for (int i = 0; i < 4; ++i) m[i][i] = 1;
}
// Rows are vectors here: translation sits in row 3 and `a` is applied before `b`. The product is
// built in `t` and copied out last, so `out` may be one of the inputs, as in mul(m, m, ry) below.
void mul(float out[4][4], const float a[4][4], const float b[4][4]) {
  float t[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) t[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
  std::memcpy(out, t, sizeof t);
}

class SpellLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    spellfix::pool_begin();
    magicfix::pool_begin();
    FRAME = 100;
    DF_SND2_Reset();
    OneFrameVoiceCallNum = 0;
    // The table must be filled before a test works out directions, since TearDown leaves it
    // zeroed. Entry i holds the sine of i / SINTABLE_STEPS of a full turn.
    for (int i = 0; i < SINTABLE_SIZE; ++i) Sintable[i] = float(std::sin(i * 2.0 * M_PI / SINTABLE_STEPS));
    for (auto& d : g_def) d = spellfix::def(2);
  }
  void TearDown() override {
    magicfix::pool_end();
    // Zeroed again so that the sines set up here do not carry over into other tests.
    std::memset(Sintable, 0, sizeof Sintable);
  }
  // One projectile of g_def[0] (kind `kind`) whose Init runs `init`.
  _spell2* spawn(int kind, void (*init)(_spell2*), int t = 0, int o = 0, const float* pos = nullptr,
                 const float* angles = nullptr, const float* target = nullptr, ObjCMatSt* base = nullptr) {
    g_def[0].kind = uint16_t(kind);
    // The Init is put in place before the spawn because it runs inside that call. The tests look
    // at its results as soon as spawn returns.
    s_SpellFunc[kind].init = init;
    return DF_SPELL2_AppearSpellPtr(&g_def[0], t, o, nullptr, nullptr, nullptr, pos, angles, target, base, nullptr, 0,
                                    0);
  }
};

void pose(_spell2* s) { __spell_LaunchPose(s); }

TEST_F(SpellLaunch, ThePoseComesFromTheBaseAndAimsOnlyAtAMarkedTargetBlock) {
  // Base: turned a quarter about y, at (1, 2, 3) in its parent, which sits at (100, 0, 0).
  identity(g_base.local);
  // With these rows the base's z axis points along the parent's +x and its x axis along -z.
  g_base.local[0][0] = 0, g_base.local[0][2] = -1, g_base.local[2][0] = 1, g_base.local[2][2] = 0;
  g_base.local[3][0] = 1, g_base.local[3][1] = 2, g_base.local[3][2] = 3;
  identity(g_parent);
  g_parent[3][0] = 100;
  g_def[0].launch.speed = 7;
  // A spread of 0 holds the speed at exactly 7, though the speed draw is still taken.
  g_def[0].launch.speed_spread = 0;
  // Pitch, yaw and roll in radians, added to the direction found from the target or the base.
  // Without a parent matrix they are the whole result.
  const float offsets[4] = {0.1f, 0.2f, 0.3f, 1};
  // This start position survives only where the base is ignored. Otherwise the base's world place
  // wins: (1, 2, 3) moved by (100, 0, 0) gives (101, 2, 3).
  const float start[4] = {5, 6, 7, 1};
  float w[4][4];
  mul(w, g_base.local, g_parent);
  float base_ang[4];
  // The expected pitch and yaw of an unaimed launch are those of the z axis of the base in world
  // space.
  MatrixZtoAng(base_ang, w);
  struct Case {
    const char* name;
    bool parent;
    // Fourth component of the target block. Exactly 1 marks it as a target, while 0.999 already
    // leaves the shot unaimed.
    float mark;
    float pos[3];
    // Expected angles before wrapping. In the aimed case the target is 10 above the base with no
    // sideways distance, so pitch gains pi/2 and yaw keeps just its offset of 0.2.
    float pitch, yaw;
  } cases[] = {
      // Target (101, 12, 3) straight above the base's place: pitch +pi/2 (towards +y).
      {"aimed", true, 1.0f, {101, 2, 3}, 0.1f + PI / 2, 0.2f},
      {"not aimed: the base's Z axis", true, 0.999f, {101, 2, 3}, 0.1f + base_ang[0], 0.2f + base_ang[1]},
      {"no parent matrix: base ignored", false, 0.999f, {5, 6, 7}, 0.1f, 0.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_base.source = c.parent ? g_parent : nullptr;
    const float target[4] = {101, 12, 3, c.mark};
    // The probe must exist before the spawn, because the draws it counts are made by the Init
    // inside that call.
    spellfix::DrawProbe probe;
    _spell2* s = spawn(2, pose, 0, 0, start, offsets, target, &g_base);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(probe.draws(), 3);  // two for the scatter, one for the speed
    for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(s->pos[j], c.pos[j]);
    EXPECT_NEAR(s->angles[0], calc_wrap_angle(c.pitch), 1e-5);
    EXPECT_NEAR(s->angles[1], calc_wrap_angle(c.yaw), 1e-5);
    EXPECT_FLOAT_EQ(s->angles[2], 0.3f);
    EXPECT_FLOAT_EQ(s->speed, 7.0f);
    // Direction (cos p sin y, sin p, cos p cos y); the world matrix Rz(roll) Rx(-pitch) Ry(yaw) T.
    const float p = s->angles[0], y = s->angles[1], r = s->angles[2];
    const float dir[3] = {std::cos(p) * std::sin(y), std::sin(p), std::cos(p) * std::cos(y)};
    float rz[4][4], rx[4][4], ry[4][4], m[4][4];
    identity(rz), identity(rx), identity(ry);
    rz[0][0] = std::cos(r), rz[0][1] = std::sin(r), rz[1][0] = -std::sin(r), rz[1][1] = std::cos(r);
    // The pitch is negated so that a positive one lifts the z axis towards +y. Row 2 of the
    // product then equals `dir`, which ties the matrix to the direction of flight.
    rx[1][1] = std::cos(-p), rx[1][2] = std::sin(-p), rx[2][1] = -std::sin(-p), rx[2][2] = std::cos(-p);
    ry[0][0] = std::cos(y), ry[0][2] = -std::sin(y), ry[2][0] = std::sin(y), ry[2][2] = std::cos(y);
    mul(m, rz, rx);
    mul(m, m, ry);
    // The position goes in after the rotations, so it is not turned by them.
    for (int j = 0; j < 3; ++j) m[3][j] = s->pos[j];
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(s->dir[j], dir[j], 2e-3);
      // The looser tolerance follows from the scale: an error of 2e-3 in the direction grows to
      // 1.4e-2 at speed 7.
      EXPECT_NEAR(s->velocity[j], 7 * dir[j], 2e-2);
    }
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(s->matrix[i][j], m[i][j], 2e-3) << i << "," << j;
  }
}

TEST_F(SpellLaunch, SpeedsAndScatterTakeTheirDraws) {
  // An empty Init leaves the speed and scatter to the direct calls below, so each probe counts the
  // draws of one call.
  _spell2* s = spawn(4, [](_spell2*) {});
  ASSERT_NE(s, nullptr);
  // A reference into the definition the projectile was spawned from. Changes made through it take
  // effect on the next call for `s`, without a new spawn.
  SpellLaunchSt& l = g_def[0].launch;
  l.speed = 50;
  // Slowest 60: 60 to 99 per cent of the base, one draw each.
  l.slowest_percent = 60;
  bool low = false, high = false;
  for (int i = 0; i < 400; ++i) {
    spellfix::DrawProbe probe;
    spell_init_speed(s);
    ASSERT_EQ(probe.draws(), 1);
    ASSERT_GE(s->speed_percent, 60);
    ASSERT_LE(s->speed_percent, 99);
    ASSERT_FLOAT_EQ(s->speed, s->speed_percent * 50.0f / 100.0f);
    // Notes whether both ends of the range turn up. Of the 40 possible values, 60 to 64 count as
    // low and 95 to 99 as high, so 400 tries are ample if the picks are even.
    low |= s->speed_percent < 65, high |= s->speed_percent > 94;
  }
  EXPECT_TRUE(low && high);
  // Slowest 0, spread 10.7: whole steps from base - 10 to base + 10.
  l.slowest_percent = 0;
  l.speed_spread = 10.7f;
  for (int i = 0; i < 400; ++i) {
    spellfix::DrawProbe probe;
    spell_init_speed(s);
    ASSERT_EQ(probe.draws(), 1);
    const float d = s->speed - 50.0f;
    // The fraction of the spread is dropped: 10.7 allows steps up to 10, so speeds run from 40 to
    // 60 in whole numbers.
    ASSERT_EQ(d, std::trunc(d));
    ASSERT_LE(std::fabs(d), 10.0f);
    ASSERT_EQ(s->speed_percent, 100);
  }
  // Above 100 the pick stays between 101 and the value: the 8-bit wrap is never reached.
  l.slowest_percent = 255;
  for (int i = 0; i < 400; ++i) {
    spellfix::DrawProbe probe;
    spell_init_speed(s);
    ASSERT_EQ(probe.draws(), 1);
    // A pick of 256 would wrap to 0 in eight bits and fail this lower bound.
    ASSERT_GE(s->speed_percent, 101);
  }
  // Scatter: two draws and the fixed offsets in degrees; the tail one more.
  g_def[0].pitch_offset = 90, g_def[0].yaw_offset = -45;
  // Zero spreads leave just the fixed offsets in the angles, yet both scatter draws are still
  // made.
  l.pitch_spread = l.yaw_spread = 0;
  s->angles[0] = s->angles[1] = 0;
  spellfix::DrawProbe probe;
  spell_er(s);
  EXPECT_EQ(probe.draws(), 2);
  EXPECT_NEAR(s->angles[0], PI / 2, 1e-6);
  EXPECT_NEAR(s->angles[1], -PI / 4, 1e-6);
  spellfix::DrawProbe tail;
  spell_launch_tail(s, 3);
  EXPECT_EQ(tail.draws(), 3);
  // The angles were not reset after spell_er, so the second -45 degrees adds to the first and the
  // yaw reaches -90.
  EXPECT_NEAR(s->angles[1], -PI / 2, 1e-6);
}

void full_init(_spell2* s) {
  __spell_LaunchPose(s);
  __spell_LaunchEffects(s);
  __spell_LaunchSounds(s);
}
// Differs from full_init in the pose step alone: the projectile is posed by
// spell_pose_launch_base, with effects and sounds following as before.
void carrier_init(_spell2* s) {
  spell_pose_launch_base(s, 1);
  __spell_LaunchEffects(s);
  __spell_LaunchSounds(s);
}

TEST_F(SpellLaunch, ABatchShowsOneFlashAndOneLaunchSoundExceptCarriers) {
  // Effect 5 needs a definition before the launches ask for it as their muzzle flash. Its requests
  // are what the test counts.
  magicfix::def(5) = magicfix::plain(10);
  struct Case {
    int kind;
    void (*init)(_spell2*);
    size_t flashes;
  } cases[] = {{2, full_init, 1}, {10, carrier_init, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    magicfix::drop_emitters();
    DF_SND2_Reset();
    // Both cases launch on frame 100 with sound 9. Unless the memory is cleared, the second launch
    // would count as a repeat and stay silent.
    std::memset(s_seexp, 0, sizeof s_seexp);
    // One spawn call makes a batch of three. The carriers therefore show three flashes, but still
    // share one sound.
    g_def[0].count = 3;
    g_def[0].muzzle_magic = 5;
    g_def[0].launch.point_se = 9;
    ASSERT_NE(spawn(c.kind, c.init), nullptr);
    EXPECT_EQ(magicfix::requests(5).size(), c.flashes);
    EXPECT_EQ(DF_SND2_CallCounts().point, 1);
  }
}

TEST_F(SpellLaunch, TheLaunchSoundMemoryKeepsRepeatsApart) {
  _spell2* s = spawn(2, [](_spell2*) {});
  ASSERT_NE(s, nullptr);
  SpellLaunchSt& l = g_def[0].launch;
  l.point_se = 9;
  struct Case {
    int trace;
    // Runs in step with `plays`: entry i is the frame of a call and whether it sounds.
    std::vector<int> frames;
    std::vector<int> plays;
  } cases[] = {{0, {100, 101, 103, 104, 105}, {1, 0, 0, 1, 0}}, {51, {100, 101, 119, 120}, {1, 0, 0, 1}}};
  // The wait runs from the last sound played, not from the last refused call. With trace 0 it is 3
  // frames: 103 plays after 100 although 101 was refused, and 105 is too soon after 103. With
  // trace 51 it is 20 frames, so 119 is refused and 120 plays.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    std::memset(s_seexp, 0, sizeof s_seexp);
    l.trace_se = uint16_t(c.trace);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      FRAME = c.frames[i];
      const int before = DF_SND2_CallCounts().point;
      __spell_CallPointVoice(s);
      EXPECT_EQ(DF_SND2_CallCounts().point - before, c.plays[i]) << FRAME;
    }
  }
  // Four sounds remembered; a fifth replaces the oldest.
  l.trace_se = 0;
  std::memset(s_seexp, 0, sizeof s_seexp);
  for (int n = 1; n <= 5; ++n) {
    FRAME = 200 + n;
    l.point_se = uint16_t(n);
    __spell_CallPointVoice(s);
  }
  // Sounds 1 to 4 filled entries 0 to 3 on frames 201 to 204. The fifth takes entry 0, whose frame
  // 201 is the oldest.
  EXPECT_EQ(s_seexp[0].se, 5);
  EXPECT_EQ(s_seexp[0].frame, 205);
  EXPECT_EQ(s_seexp[3].se, 4);
  // No free voice, or not the first of its batch: nothing.
  const int before = DF_SND2_CallCounts().point;
  // Frame 400 is far beyond the repeat wait after 205, so the memory cannot be the reason for the
  // silence checked here.
  FRAME = 400;
  OneFrameVoiceCallNum = SE_CALLS_PER_FRAME + 1;
  __spell_CallPointVoice(s);
  // The voice count is cleared again so that the follower flag alone has to stop the second call.
  OneFrameVoiceCallNum = 0;
  s->flags |= SPELL_F_FOLLOWER;
  __spell_CallPointVoice(s);
  EXPECT_EQ(DF_SND2_CallCounts().point, before);
  // A refused trace sound leaves no voice.
  s->flags = 0;
  // The trace call is counted even though it is refused, so the count rises to 1 while the
  // projectile holds no voice.
  l.trace_se = 3;
  __spell_LaunchSounds(s);
  EXPECT_EQ(DF_SND2_CallCounts().trace, 1);
  EXPECT_EQ(s->voice, SPELL_VOICE_NONE);
}

TEST_F(SpellLaunch, TheStandardCollisionObjectCarriesTheOwnersSelfCode) {
  collfix::CollScene scene;
  struct Case {
    int t, o;
    // Owner kind 1 gives 3 in the bits from 12 up and kind 2 gives 4, with the owner's index
    // below: kind 1, index 5 becomes 12293. Kinds 0 and 3 get code 0.
    uint16_t self;
  } cases[] = {{1, 5, 3 << 12 | 5}, {2, 3, 4 << 12 | 3}, {0, 2, 0}, {3, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    _spell2* s = spawn(4, [](_spell2* p) { __spell_SetColl(p); }, c.t, c.o);
    ASSERT_NE(s, nullptr);
    ASSERT_GE(s->coll, 0);
    EXPECT_EQ(s_mng->obj[s->coll].owner, c.self);
    EXPECT_EQ(s_mng->obj[s->coll].user.get(), s);
  }
}

TEST_F(SpellLaunch, DronesTakeTwoObjectsAndStationBesideTheirTarget) {
  collfix::CollScene scene;
  // A radius of -1 falls back to 5, while 7 is used as it is.
  for (float radius : {-1.0f, 7.0f}) {
    SCOPED_TRACE(radius);
    g_def[0].value_a = radius;
    _spell2* s = spawn(16, DF_SPELL2_Funnel_Init, 2, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_GE(s->coll, 0);
    ASSERT_GE(s->coll2, 0);
    // The first object is the sphere that looks for characters and skips map and objects. The
    // second does not test characters.
    const CollObjSt &a = s_mng->obj[s->coll], &b = s_mng->obj[s->coll2];
    EXPECT_EQ(a.length, radius > 0 ? radius : 5.0f);
    EXPECT_TRUE(a.flags & COLL_SPHERE);
    EXPECT_FALSE(a.flags & (COLL_TEST_MAP | COLL_TEST_OBJ));
    EXPECT_TRUE(a.flags & COLL_TEST_CHR);
    EXPECT_FALSE(b.flags & COLL_TEST_CHR);
    EXPECT_EQ(a.owner, 5 << 12 | s->coll);
    // The second object carries the handle of the first, not its own, so the pair share one self
    // code.
    EXPECT_EQ(b.owner, 5 << 12 | s->coll);
    EXPECT_TRUE(s->owner & SPELL_OWNER_SPHERE);
  }
  // Station 3: the target's position + (-45, -25, 0), facing back along +x.
  _spell2* s = spawn(16, [](_spell2*) {});
  g_target = StModel{};
  g_target.pos[0] = 10, g_target.pos[1] = 20, g_target.pos[2] = 30, g_target.pos[3] = 1;
  s->target = &g_target;
  // Both 3 and 9 lead to station 3 and must give the same results: (10 - 45, 20 - 25, 30 + 0) is
  // (-35, -5, 30).
  for (uint8_t index : {3, 9}) {  // the index is taken modulo the six stations
    s->work.drone.index = index;
    float v[4];
    funnel_retarget(s, v);
    EXPECT_FLOAT_EQ(s->work.drone.station[0], -35.0f);
    EXPECT_FLOAT_EQ(s->work.drone.station[1], -5.0f);
    EXPECT_FLOAT_EQ(s->work.drone.station[2], 30.0f);
    EXPECT_FLOAT_EQ(v[0], -45.0f);
    EXPECT_FLOAT_EQ(v[1], -22.5f);
    EXPECT_FLOAT_EQ(s->work.drone.facing[1], inverse_angf(std::atan2(-1.0f, 0.0f)));
    // The pitch comes from the vector in `v`: 22.5 of height over 45 of distance is a slope of
    // 0.5.
    EXPECT_FLOAT_EQ(s->work.drone.facing[0], std::atan2(0.5f, 1.0f));
  }
  // decoy_ang on (3, 0, 4) at speed 5.
  const float d[4] = {3, 0, 4, 0};
  std::memcpy(s->dir, d, sizeof d);
  s->speed = 5;
  decoy_ang(s);
  EXPECT_FLOAT_EQ(s->speed, 0.2f);
  EXPECT_FLOAT_EQ(s->dir[0], 0.6f);
  EXPECT_FLOAT_EQ(s->dir[2], 0.8f);
  EXPECT_FLOAT_EQ(s->dir[3], 1.0f);
  // The yaw is turned by half a turn and wrapped: about 0.644 + 3.142 exceeds pi, so a full turn
  // is taken off, leaving about -2.498.
  EXPECT_NEAR(s->angles[1], std::atan2(0.6f, 0.8f) + PI - 2 * PI, 1e-6);
  EXPECT_FLOAT_EQ(s->angles[0], 0.0f);
}

}  // namespace
