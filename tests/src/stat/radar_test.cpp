// The radar scan: which mechs, enemies and projectiles become blips, their kinds, the limit of
// the list and the positions in the scanning mech's frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkctrl.h"
#include "src/sfx/spell.h"
#include "src/stage/stginfo.h"
#include "src/stat/radar.h"
#include "tests/support/enemy_rig.h"
#include "tests/support/log_capture.h"

namespace {

alignas(16) StModel g_body[4];
alignas(16) StModel g_enemy[enemyfix::POOL];
alignas(16) _spell2 g_pool[SPELL_SLOTS];
alignas(16) _spell2_data_st g_def[2];

class Radar : public ::testing::Test {
 protected:
  void SetUp() override {
    Radar_Reset();
    std::memset(static_cast<void*>(g_pool), 0, sizeof g_pool);
    std::memset(static_cast<void*>(g_def), 0, sizeof g_def);
    g_def[1].launch.radar = 1;
    sap0 = g_pool;
    for (int i = 0; i < 4; ++i) {
      RkInst_Init(i);
      g_rk[i].index = i;
      g_body[i] = StModel{};
      g_rk[i].body = &g_body[i];
    }
    g_body[0].team = 1;
    for (StModel& e : g_enemy) e = StModel{};
    enemyfix::install(enemyfix::POOL, {&g_enemy[0], &g_enemy[1], &g_enemy[2], &g_enemy[3], &g_enemy[4],
                                       &g_enemy[5], &g_enemy[6], &g_enemy[7]});
    StgInfo.nChr = 0;
    NowPlayerNum = 1;
  }
  void TearDown() override {
    sap0 = nullptr;
    enemyfix::clear();
    StgInfo.nChr = 0;
    NowPlayerNum = 0;
    Radar_Reset();
  }
  static void place(float* p, float x, float y, float z) {
    p[0] = x, p[1] = y, p[2] = z, p[3] = 1.0f;
  }
  // Projectile slot i, live, at (x, 0, z).
  static _spell2& shot(int i, uint16_t owner, uint8_t missile = 0, int def = 0) {
    _spell2& s = g_pool[i];
    s.number = int16_t(i + 1);
    s.owner = owner;
    s.missile = missile;
    s.def = &g_def[def];
    place(s.pos, 1.0f, 0.0f, 1.0f);
    return s;
  }
};

TEST_F(Radar, MechsAndEnemiesByTeamRangeAndFlags) {
  NowPlayerNum = 4;
  place(g_rk[1].pos, 3.0f, 50.0f, 4.0f);  // 5 away in x-z, any height
  place(g_rk[2].pos, 6.0f, 0.0f, 8.0f);   // 10 away: outside
  place(g_rk[3].pos, 0.0f, 0.0f, 2.0f);
  g_body[1].team = 3;  // shares team bit 0 with mech 0: friend
  g_body[3].team = 2;
  StgInfo.nChr = 5;  // the smaller of the stage's count and the pool's
  struct Enemy {
    uint16_t team;
    uint16_t disp;
    int32_t kind;  // -1 not shown
  } enemies[5] = {{0x0, 0, RADAR_HOSTILE},
                  {0x1, 0, RADAR_FRIEND},
                  {0x4000, 0, -1},
                  {0x0, MODEL_DISP_HIDDEN, -1},
                  {0x400, 0, -1}};
  for (int i = 0; i < 5; ++i) {
    g_enemy[i].team = enemies[i].team;
    g_enemy[i].disp_flags = enemies[i].disp;
    place(g_enemy[i].pos, 0.0f, 0.0f, float(i + 1));
  }
  place(g_enemy[5].pos, 0.0f, 0.0f, 1.0f);  // beyond the stage's count
  DF_RADER_SetRaderStruct(5.0f, 0);
  ASSERT_EQ(NumOfRaderObject[0], 4);
  EXPECT_EQ(RADER_OBJ[0][0].kind, RADAR_FRIEND);
  EXPECT_EQ(RADER_OBJ[0][0].distance, 5.0f);
  EXPECT_EQ(RADER_OBJ[0][1].kind, RADAR_HOSTILE);  // mech 3
  EXPECT_EQ(RADER_OBJ[0][2].kind, RADAR_HOSTILE);
  EXPECT_EQ(RADER_OBJ[0][3].kind, RADAR_FRIEND);
  // A head that sees 0x400 models shows the fifth enemy; a mech out of the battle never shows.
  g_rk[0].asmp.sensor_flags = 0x8;
  g_rk[3].out_of_area = 1;
  DF_RADER_SetRaderStruct(5.0f, 0);
  EXPECT_EQ(NumOfRaderObject[0], 4);
  EXPECT_EQ(RADER_OBJ[0][3].pos[2], 5.0f);
}

TEST_F(Radar, ProjectilesOwnShotsAndMissiles) {
  struct Case {
    uint16_t owner;
    uint8_t missile;
    int def;
    uint8_t bits;
    int32_t kind;  // -1 not shown
  } cases[] = {
      {2 | 1 << 2 | SPELL_OWNER_RADAR, 0, 0, 0, RADAR_HOSTILE},  // another mech's
      {2 | 0 << 2 | SPELL_OWNER_RADAR, 0, 0, 0xF, -1},           // its own
      {1 | 0 << 2 | SPELL_OWNER_RADAR, 0, 0, 0, RADAR_HOSTILE},  // enemy 0's
      {2 | 1 << 2, 0, 0, 0xF, -1},                               // not on the radar
      {2 | 0 << 2, 1, 0, 0x1, RADAR_MISSILE},                    // its own missile
      {2 | 0 << 2, 1, 0, 0x0, -1},
      {2 | 1 << 2, 1, 1, 0x1, -1},  // a missile hidden by its definition
      {2 | 1 << 2, 1, 1, 0x9, RADAR_MISSILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.owner << " " << int(c.missile) << " " << int(c.bits));
    std::memset(static_cast<void*>(g_pool), 0, sizeof g_pool);
    shot(7, c.owner, c.missile, c.def);
    g_rk[0].asmp.sensor_flags = c.bits;
    DF_RADER_SetRaderStruct(5.0f, 0);
    ASSERT_EQ(NumOfRaderObject[0], c.kind < 0 ? 0 : 1);
    if (c.kind >= 0) {
      EXPECT_EQ(RADER_OBJ[0][0].kind, c.kind);
    }
  }
  // Dying and free slots are not scanned.
  shot(8, SPELL_OWNER_RADAR | 1).number = -3;
  DF_RADER_SetRaderStruct(5.0f, 0);
  EXPECT_EQ(NumOfRaderObject[0], 1);
}

TEST_F(Radar, AtMost127ObjectsMechsFirst) {
  NowPlayerNum = 2;
  place(g_rk[1].pos, 0.0f, 0.0f, 1.0f);
  StgInfo.nChr = enemyfix::POOL;
  for (StModel& e : g_enemy) place(e.pos, 1.0f, 0.0f, 0.0f);
  for (int i = 0; i < 200; ++i) shot(i, SPELL_OWNER_RADAR | 1);
  DF_RADER_SetRaderStruct(5.0f, 0);
  EXPECT_EQ(NumOfRaderObject[0], RADAR_KEPT);
  EXPECT_EQ(RADER_OBJ[0][0].pos[2], 1.0f);           // the mech
  EXPECT_EQ(RADER_OBJ[0][1 + enemyfix::POOL].kind, RADAR_HOSTILE);
  EXPECT_EQ(RADER_OBJ[0][RADAR_KEPT].distance, 0.0f);  // the 128th entry stays untouched
}

TEST_F(Radar, LocalPositionsTurnWithTheHeading) {
  struct Case {
    float heading;
    float x, z;  // local of an object 2 ahead on world +z
  } cases[] = {{0.0f, 0.0f, 2.0f}, {3.14159265f, 0.0f, -2.0f}, {1.57079633f, 2.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    place(g_rk[0].pos, 10.0f, 1.0f, 20.0f);
    g_rk[0].rot[1] = c.heading;
    std::memset(static_cast<void*>(g_pool), 0, sizeof g_pool);
    _spell2& s = shot(0, SPELL_OWNER_RADAR | 1);
    place(s.pos, 10.0f, 4.0f, 22.0f);
    s.pos[3] = 7.0f;
    DF_RADER_SetRaderStruct(5.0f, 0);
    ASSERT_EQ(NumOfRaderObject[0], 1);
    const float* L = RADER_OBJ[0][0].local;
    EXPECT_NEAR(std::fabs(L[0]), std::fabs(c.x), 1e-5f);
    EXPECT_NEAR(L[1], 3.0f, 1e-5f);
    EXPECT_NEAR(L[2], c.z, 1e-5f);
    EXPECT_EQ(L[3], 7.0f);
  }
}

TEST_F(Radar, AMechOutsideTheFourIsRefused) {
  LogCapture log;
  NumOfRaderObject[0] = 3;
  DF_RADER_SetRaderStruct(5.0f, 4);
  DF_RADER_SetRaderStruct(5.0f, -1);
  EXPECT_EQ(log.starting("stat: ").size(), 2u);
  EXPECT_EQ(NumOfRaderObject[0], 3);
}

}  // namespace
