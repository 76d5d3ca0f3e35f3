// Enemy sounds and effects on the game's sound layer (no sound system: calls are counted and
// refused), the projectile pool and the magic effect pool.
#include "src/enemy/enese.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "lib/libc/libc.h"
#include "src/enemy/enedamage.h"
#include "src/enemy/enemove.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/sound/sndse.h"
#include "src/stage/stginfo.h"
#include "tests/support/enemy_rig.h"
#include "tests/support/magic_rig.h"
#include "tests/support/spell_rig.h"

namespace {

constexpr int N = 2;
alignas(16) StModel g_chr[N];
alignas(16) EneVtxSt g_vtx[N * ENE_VTX_NUM];
alignas(16) float g_part[4][4];

class EnemySfx : public ::testing::Test {
 protected:
  void SetUp() override {
    DF_SND2_Reset();
    Memm_InitGeneralBuffer();
    for (StModel& m : g_chr) m = StModel{};
    e_ = enemyfix::install(N, {&g_chr[0], &g_chr[1]});
    std::memset(static_cast<void*>(g_vtx), 0, sizeof g_vtx);
    std::memset(g_part, 0, sizeof g_part);
    for (int i = 0; i < 4; ++i) g_part[i][i] = 1.0f;
    g_part[3][0] = 100.0f;  // the part stands at x = 100
    for (int i = 0; i < N; ++i) {
      e_[i].voice[0] = e_[i].voice[1] = e_[i].voice[2] = ENE_VOICE_NONE;
      e_[i].direction = ENE_DIR_NONE;
      g_chr[i].pos[3] = 1.0f;
      for (int p = 0; p < ENE_VTX_NUM; ++p) {
        g_vtx[i * ENE_VTX_NUM + p].part = &g_part;
        g_vtx[i * ENE_VTX_NUM + p].m[3][2] = float(p);  // point p lies p ahead of its part
      }
    }
    ene_vtx = g_vtx;
    file_ = new spellfix::SpellFile(400);
    spellfix::pool_begin();
    for (int n : {ENE_SPELL_NAP, ENE_SPELL_ECM, ENE_SPARK_SPELL_METAL, ENE_SPARK_SPELL_DUST})
      (*file_)[n] = spellfix::def(3);
    magicfix::pool_begin();
    for (int n : {ENE_SPARK_SPELL_METAL, ENE_SPARK_MAGIC_WATER, 40, 41}) magicfix::def(n) = magicfix::plain(100);
    frame_ = FRAME;
  }
  void TearDown() override {
    FRAME = frame_;
    magicfix::pool_end();
    delete file_;
    ene_vtx = nullptr;
    enemyfix::clear();
    StgInfo.nChr = 0;
    DF_SND2_Reset();
  }
  EnemySoundSt& sound(int n, int i = 0) { return enemyfix::data(i).sound[n]; }
  static int traces() { return DF_SND2_CallCounts().trace; }
  static int points() { return DF_SND2_CallCounts().point; }
  // Spawned spells of definition n: (connection point by z, flags) pairs.
  std::vector<std::pair<int, uint32_t>> sparks(int n) {
    std::vector<std::pair<int, uint32_t>> out;
    for (const spellfix::Spawned& s : spellfix::spawned())
      if (s.def == &(*file_)[n]) out.push_back({int(s.slot->pos[2]), s.flags});
    return out;
  }
  // Emitters of magic effect n: the connection point each hangs on.
  std::vector<int> effects(int n) {
    std::vector<int> out;
    for (_magic2_dup_st* d : magicfix::requests(n))
      out.push_back(int(reinterpret_cast<EneVtxSt*>(d->attach.get()) - g_vtx));
    return out;
  }
  EnemySt* e_ = nullptr;
  spellfix::SpellFile* file_ = nullptr;
  int frame_ = 0;
};

TEST_F(EnemySfx, CallsRefuseEmptyRecordsAndPickTheModesRoutine) {
  const float at[4] = {0, 0, 0, 1};
  EnemySoundSt r{7, 100, 0, 1.0f};
  EXPECT_EQ(_DFene_SECall(nullptr, at, 1.0f, 0), ENE_VOICE_NONE);
  EXPECT_EQ(_DFene_SECall(&(r.number = 0, r), at, 1.0f, 0), ENE_VOICE_NONE);
  r = {7, 0, 0, 1.0f};
  EXPECT_EQ(_DFene_SECall(&r, at, 1.0f, 1), ENE_VOICE_NONE);
  EXPECT_EQ(traces() + points(), 0);
  r = {7, 100, 0, 1.0f};
  EXPECT_EQ(_DFene_SECall(&r, at, 2.0f, 2), 0);  // no such mode
  EXPECT_EQ(traces() + points(), 0);
  // Without a sound system the layer refuses; the enemy keeps that as a free slot.
  EXPECT_GE(_DFene_SECall(&r, at, 2.0f, 0), ENE_VOICE_NONE);
  EXPECT_EQ(points(), 1);
  EXPECT_GE(_DFene_SECall(&r, at, 0.5f, 1), ENE_VOICE_NONE);
  EXPECT_EQ(traces(), 1);
}

TEST_F(EnemySfx, MoveLoopRampsRetriesAndIsNotStoppedAtZero) {
  EnemySt& e = e_[0];
  sound(0) = {5, 0, 0, 1.0f};  // volume 0: never plays
  for (int f = 0; f < 3; ++f) enese_call_loop_on_move(&e, &sound(0), ENE_SE_MOVE, 0);
  EXPECT_EQ(e.move_sound_ramp, 3);
  EXPECT_EQ(e.voice[ENE_SE_MOVE], ENE_VOICE_NONE);
  EXPECT_EQ(traces(), 0);
  sound(0).volume = 90;  // refused by the layer each frame, so asked again each frame
  for (int f = 0; f < 40; ++f) enese_call_loop_on_move(&e, &sound(0), ENE_SE_MOVE, 2);
  EXPECT_EQ(e.move_sound_ramp, ENE_MOVE_RAMP_MAX);
  EXPECT_EQ(traces(), 40);
  // A playing loop whose ramp falls to 0 is left playing.
  e.voice[ENE_SE_MOVE] = 9;
  e.move_sound_ramp = 1;
  enese_call_loop_on_move(&e, &sound(0), ENE_SE_MOVE, ENE_DIR_NONE);
  EXPECT_EQ(e.move_sound_ramp, 0);
  enese_call_loop_on_move(&e, &sound(0), ENE_SE_MOVE, ENE_DIR_NONE);
  EXPECT_EQ(e.move_sound_ramp, 0);
  EXPECT_EQ(e.voice[ENE_SE_MOVE], 9);
  EXPECT_EQ(DF_SND2_CallCounts().stop, 0);
  // Slots above 2 are not the enemy's.
  enese_call_loop_on_move(&e, &sound(0), 3, 0);
  EXPECT_EQ(e.move_sound_ramp, 0);
  EXPECT_EQ(traces(), 40);
}

TEST_F(EnemySfx, StopsOneSlotAllSlotsAndEveryEnemy) {
  e_[0].voice[0] = 3, e_[0].voice[1] = 4;
  DFene_SEStop(&e_[0], 1);
  EXPECT_EQ(e_[0].voice[0], 3);
  EXPECT_EQ(e_[0].voice[1], ENE_VOICE_NONE);
  EXPECT_EQ(DF_SND2_CallCounts().stop, 1);
  DFene_SEStop(&e_[0], 5);
  EXPECT_EQ(DF_SND2_CallCounts().stop, 1);
  e_[0].voice[2] = 62, e_[1].voice[0] = 0, e_[1].voice[1] = 81;  // 81: a refused call, not a voice
  StgInfo.nChr = N;
  DFene_SEStopAll();
  EXPECT_EQ(DF_SND2_CallCounts().stop, 4);
  for (int i = 0; i < N; ++i)
    for (int s = 0; s < 3; ++s) EXPECT_GE(e_[i].voice[s], ENE_VOICE_NONE) << i << s;
}

TEST_F(EnemySfx, TrackSparksEveryTenthFrameOverPointsTwentyToTwentyThree) {
  EnemySt& e = e_[0];
  g_chr[0].floor_attr = 4;
  e.floor_height = 0.0f, e.water_height = 5.0f;  // the water lies below the floor
  e.direction = 0;
  for (FRAME = 0; FRAME < 50; ++FRAME) enesfx_tank_spark(&e);
  EXPECT_EQ(effects(ENE_SPARK_SPELL_METAL), (std::vector<int>{20, 21, 22, 23, 20}));
  // Standing still and not turning: none; turning on the spot: again.
  magicfix::drop_emitters();
  e.direction = ENE_DIR_NONE;
  for (FRAME = 0; FRAME < 20; ++FRAME) enesfx_tank_spark(&e);
  EXPECT_TRUE(effects(ENE_SPARK_SPELL_METAL).empty());
  e.action = 6;
  FRAME = 30;
  enesfx_tank_spark(&e);
  EXPECT_EQ(effects(ENE_SPARK_SPELL_METAL), (std::vector<int>{23}));
  // On water above the floor the water kind counts: kind 1 sparks even standing.
  e.action = 0;
  e.water_height = -2.0f;
  g_chr[0].water_attr = 1;
  FRAME = 10;
  enesfx_tank_spark(&e);
  EXPECT_EQ(effects(ENE_SPARK_MAGIC_WATER), (std::vector<int>{21}));
}

TEST_F(EnemySfx, GroundSparksByKindStateAndSpeed) {
  EnemySt& e = e_[0];
  StModel& m = g_chr[0];
  e.action = 1;
  e.floor_height = 0.0f;
  m.pos[1] = -0.1f;  // within 0.15 of the floor
  e.velocity[0] = 0.5f;
  m.floor_attr = 4;  // mask 10: point 20 + i on frames where (i ^ frame) & 10 is 0
  for (FRAME = 0; FRAME < 4; ++FRAME) common_spark_mng(&e, &m, 2, 0);
  EXPECT_EQ(sparks(ENE_SPARK_SPELL_METAL), (std::vector<std::pair<int, uint32_t>>{{20, 0}, {20, 0}, {21, 0}, {21, 0}}));
  spellfix::spawned().clear();
  m.floor_attr = 0;  // mask 1: one point a frame, dust spawned by chance (spawn flags 2)
  ps2_srand(1);
  for (FRAME = 0; FRAME < 400; ++FRAME) common_spark_mng(&e, &m, 2, 0);
  const auto dust = sparks(ENE_SPARK_SPELL_DUST);
  EXPECT_GT(dust.size(), 2u);
  EXPECT_LT(dust.size(), 40u);
  for (const auto& [point, flags] : dust) {
    EXPECT_TRUE(point == 20 || point == 21);
    EXPECT_EQ(flags, 2u);
  }
  spellfix::spawned().clear();
  struct Case {
    const char* what;
    int action, kind;
    float y, vx;
  } none[] = {{"standing state", 0, 4, -0.1f, 0.5f}, {"off the floor", 1, 4, -0.2f, 0.5f},
              {"too slow", 1, 4, -0.1f, 0.19f},      {"other kinds", 5, 2, -0.1f, 0.5f},
              {"kind 1 needs water", 2, 1, -0.1f, 0.5f}};
  for (const Case& c : none) {
    e.action = int8_t(c.action), m.floor_attr = uint8_t(c.kind), m.pos[1] = c.y, e.velocity[0] = c.vx;
    for (FRAME = 0; FRAME < 8; ++FRAME) common_spark_mng(&e, &m, 2, 0);
    EXPECT_TRUE(spellfix::spawned().empty()) << c.what;
  }
  // A spark faces against the motion: yaw of (vx, vz) + pi, both turned round below 0.3.
  e.action = 4, m.floor_attr = 4, m.pos[1] = -0.1f;
  e.velocity[0] = 0.0f, e.velocity[2] = 0.5f;
  FRAME = 0;
  common_spark_mng(&e, &m, 1, 0);
  ASSERT_EQ(spellfix::spawned().size(), 1u);
  EXPECT_NEAR(std::fabs(spellfix::spawned()[0].slot->angles[1]), 3.14159265f, 1e-5f);
  EXPECT_FLOAT_EQ(spellfix::spawned()[0].slot->pos[0], 100.0f);  // through the part's matrix
  e.velocity[2] = 0.25f;
  common_spark_mng(&e, &m, 1, 0);
  ASSERT_EQ(spellfix::spawned().size(), 2u);
  EXPECT_NEAR(spellfix::spawned()[1].slot->angles[1], 0.0f, 1e-5f);
}

TEST_F(EnemySfx, FlamesOnlyForPresentPointsFollowTheBoostFlag) {
  EnemySt& e = e_[0];
  g_vtx[17].part = nullptr;  // points 17 and 19 absent
  g_vtx[19].part = nullptr;
  sound(0) = {11, 100, 0, 1.0f};
  sound(3) = {12, 100, 0, 1.0f};
  ene_boost_sfx_init(&e, &g_chr[0], 40, 41);
  EXPECT_NE(e.boost_magic[0], 0);
  EXPECT_EQ(e.boost_magic[1], 0);
  EXPECT_NE(e.boost_magic[2], 0);
  EXPECT_EQ(e.boost_magic[3], 0);
  auto flame_on = [](int n) { return (Mag2St[n].status & 2) != 0; };
  e.motion = ENE_MOTION_BOOST;  // switched on this frame: loop and jet
  ene_boost_sfx(&e, ENE_SE_BOOST);
  EXPECT_TRUE(flame_on(e.boost_magic[0]) && flame_on(e.boost_magic[2]));
  EXPECT_EQ(traces(), 1);
  EXPECT_EQ(points(), 1);
  e.motion = ENE_MOTION_BOOST | ENE_MOTION_BOOST_WAS;  // held: the loop only
  ene_boost_sfx(&e, ENE_SE_BOOST);
  EXPECT_EQ(points(), 1);
  e.motion = 0;
  e.voice[ENE_SE_BOOST] = 6;
  ene_boost_sfx(&e, ENE_SE_BOOST);
  EXPECT_FALSE(flame_on(e.boost_magic[0]) || flame_on(e.boost_magic[2]));
  EXPECT_EQ(e.voice[ENE_SE_BOOST], ENE_VOICE_NONE);
  const int a = e.boost_magic[0];
  ene_boost_sfx_delete(&e);
  for (uint16_t n : e.boost_magic) EXPECT_EQ(n, 0);
  EXPECT_NE(Mag2St[a].state, a);  // killed
  // None for effect 0, a point outside 0..23 makes no effect.
  ene_boost_sfx_init(&e, &g_chr[0], 0, 0);
  for (uint16_t n : e.boost_magic) EXPECT_EQ(n, 0);
  EXPECT_EQ(DFene_SFX(&e, 40, 24), 0);
  EXPECT_EQ(DFene_SFX(&e, 40, -1), 0);
  EXPECT_NE(DFene_SFX_flag(&e, 40, 10, 4), 0);
}

TEST_F(EnemySfx, BurningAndEcmSpellsHaveNoOwner) {
  g_chr[0].pos[0] = 7.0f;
  DFene_BurnProc(&e_[0], &g_chr[0]);
  DFene_SFX_ECM(&g_chr[0]);
  ASSERT_EQ(spellfix::spawned().size(), 2u);
  EXPECT_EQ(spellfix::spawned()[0].def, &(*file_)[ENE_SPELL_NAP]);
  EXPECT_EQ(spellfix::spawned()[1].def, &(*file_)[ENE_SPELL_ECM]);
  for (const spellfix::Spawned& s : spellfix::spawned()) {
    EXPECT_EQ(s.owner, ENE_NO_ATTACKER);
    EXPECT_EQ(s.target, &g_chr[0]);
    EXPECT_FLOAT_EQ(s.slot->pos[0], 7.0f);
  }
}

}  // namespace
