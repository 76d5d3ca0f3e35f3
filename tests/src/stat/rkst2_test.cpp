// The status display's switches, its destroyed-enemy count and the HUD colour of a player.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "src/main/myopt.h"
#include "src/main/sortie.h"
#include "src/menu/mfunc.h"
#include "src/stat/gauge.h"
#include "src/stat/rkst2.h"

namespace {

TEST(Rkst2, DisplaySwitchesTouchOnlyTheFirstRecordsBits) {
  std::memset(ginfo, 0, sizeof ginfo);
  ginfo[0].dispFlags = 0x81;
  DF_RKST2_DispSwitch(0x100, 1);
  DF_RKST2_DispSwitch(0x1, 0);
  DF_RKST2_DispSwitch(0x80, 0);
  EXPECT_EQ(ginfo[0].dispFlags, 0x100u);
  EXPECT_EQ(ginfo[1].dispFlags, 0u);
  GaugeFEIncreaseDestEne();
  GaugeFEIncreaseDestEne();
  EXPECT_EQ(ginfo[0].stats.destroyedEnemies, 2);
  EXPECT_EQ(ginfo[1].stats.destroyedEnemies, 0);
  std::memset(ginfo, 0, sizeof ginfo);
}

TEST(Rkst2, PlayerColourFromTheMechOptions) {
  static StRkOptRecord opt[2];
  opt[0] = opt[1] = StRkOptRecord{};
  opt[0].cockpitColor = 6;
  opt[1].cockpitColor = 9;  // beyond the table: reduced like the menus do
  s_sortie.rkOpt[2] = reinterpret_cast<RkOpt*>(&opt[0]);
  s_sortie.rkOpt[3] = reinterpret_cast<RkOpt*>(&opt[1]);
  struct Case {
    int player;
    uint32_t packed;
  } cases[] = {{2, s_tblCockpitColor[6]}, {3, s_tblCockpitColor[2]}, {7, s_tblCockpitColor[0]}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    int32_t out[4] = {-1, -1, -1, -1};
    EXPECT_EQ(DF_RKST2_GetMyCol(out, c.player), int32_t(c.packed >> 24));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], int32_t(c.packed >> (8 * i) & 0xFF)) << i;
  }
  s_sortie.rkOpt[2] = s_sortie.rkOpt[3] = nullptr;
}

}  // namespace

// ---- the per-frame update of the status records ----
#include <cmath>

#include "src/enemy/enemy.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkctrl_frame.h"
#include "src/sound/sndse.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "src/stat/sgnl.h"
#include "tests/support/rk_rig.h"

namespace {

// The mech's models are handed to game code: they live below 2 GB, not in the fixture.
RkRig rig;

class StatUpdate : public ::testing::Test {
 protected:
  RkPlayerSt* m = nullptr;
  void SetUp() override {
    DF_SND2_Reset();
    rig.init(0);
    m = rig.m;
    m->asmp.asm_params = RkInst_GetAllPartsParam(m);
    m->energy_max = 10000;
    m->energy = 8000;
    m->energy_reserve = 2000;
    ViewNum = 1;
    ViewCamID[0] = 0;
    DF_SGNL_Init(0);
    std::memset(ginfo, 0, sizeof ginfo);
    ginfo[0].mech = ginfo[1].mech = -1;
    StatType = 0;
    FRAME = 1;
    RK_VS_RESTTIME = -1;
    std::memset(CopyOfSysInfo + SYSINFO_AREA, 0, 48);
    std::memset(rkstat_anim__S__src_stat_gauge, 0, sizeof rkstat_anim__S__src_stat_gauge);
    std::memset(syserr_anim__S__src_stat_gauge, 0, sizeof syserr_anim__S__src_stat_gauge);
  }
  void TearDown() override {
    std::memset(ginfo, 0, sizeof ginfo);
    ViewNum = 0;
    FRAME = 0;
    RK_VS_RESTTIME = 0;
    std::memset(CopyOfSysInfo + SYSINFO_AREA, 0, 48);
  }
  GaugeInfoSt& r() { return ginfo[0]; }
  int voices() { return DF_SND2_CallCounts().call; }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(DF_RKST2_UpdateStat(), 1);
      ++FRAME;
    }
  }
  // Inner box -100..100, outer -200..200 on every axis.
  void boxes(float innerMax, float outerMax) {
    float b[4][3];
    for (int a = 0; a < 3; ++a) b[0][a] = innerMax, b[1][a] = -100.0f, b[2][a] = outerMax, b[3][a] = -200.0f;
    std::memcpy(CopyOfSysInfo + SYSINFO_AREA, b, sizeof b);
  }
};

TEST_F(StatUpdate, InterceptLampFadeTakesAnyColourTable) {
  // The lamp fades from colour row 4 to row 5 of the disc's table; rows far apart must neither
  // overflow (the sanitizer build stops on that) nor leave the word.
  int32_t saved[2][4];
  std::memcpy(saved, STA2_RGBA[4], sizeof saved);
  const int32_t from[4] = {-1448961132, 0, 100, INT32_MAX}, to[4] = {959589156, 255, 100, INT32_MIN};
  std::memcpy(STA2_RGBA[4], from, sizeof from);
  std::memcpy(STA2_RGBA[5], to, sizeof to);
  m->asmp.icpt_chance = 1;
  m->intercept = 0x1;  // an interception this frame: the lamp's timer starts
  frames(1);
  m->intercept = 0;
  frames(20);
  const int32_t* c = r().interceptColor;
  // The spans wrap as the console's subtraction does: the first runs downwards, the last is +1.
  EXPECT_LT(c[0], from[0]);
  EXPECT_GT(c[1], 0);
  EXPECT_LE(c[1], 255);
  EXPECT_EQ(c[2], 100);
  EXPECT_EQ(c[3], INT32_MAX);
  std::memcpy(STA2_RGBA[4], saved, sizeof saved);
}

TEST_F(StatUpdate, NumbersFromTheMechRecord) {
  struct Case {
    int32_t ap;
    float heat, outside;
    int rest;
    int32_t wantAp, wantHeat, wantOut, wantMin, wantSec;
  } cases[] = {
      {1, 0.0f, 20.95f, -1, 1, 0, 21, 0, 0},
      {-1, -5.0f, -120.0f, 59, 0, 0, -99, 0, 1},
      {4000, 2147483648.0f, 5000.0f, 3600, 1000, 9999, 999, 1, 0},
      {4001, 123.7f, NAN, 3541, 1001, 123, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ap);
    m->ap = c.ap;
    m->temperature = c.heat;
    rig.body.air_temp[0] = c.outside;
    RK_VS_RESTTIME = c.rest;
    frames(1);
    EXPECT_EQ(r().ap, c.wantAp);
    EXPECT_EQ(r().heat, c.wantHeat);
    EXPECT_EQ(r().outTemp, c.wantOut);
    EXPECT_EQ(r().restMinutes, c.wantMin);
    EXPECT_EQ(r().restSeconds, c.wantSec);
  }
  EXPECT_EQ(r().mech, 0);
  EXPECT_EQ(r().radarFlag, 1);
  EXPECT_EQ(r().stats.frames, 4);
}

TEST_F(StatUpdate, EnergyRatiosPeakAndTheDropVoice) {
  frames(1);
  EXPECT_FLOAT_EQ(r().energyRatio, 0.8f);
  EXPECT_EQ(r().energyPeak, 8000);
  EXPECT_FLOAT_EQ(r().lowEnergyRatio, 0.2f);
  // At the warning level: no ratio, the whole bar in the warning part.
  m->energy = 2000;
  frames(1);
  EXPECT_FLOAT_EQ(r().energyRatio, -1.0f);
  EXPECT_FLOAT_EQ(r().lowEnergyRatio, 0.2f);
  EXPECT_EQ(voices(), 1);  // 8000 -> 2000 below the warning: a drop of 801 or more
  EXPECT_EQ(r().energyPeak, 2000);
  // Below the warning 5000 -> 4100: voice 11 once, the peak follows.
  m->energy_reserve = 6000;
  m->energy = 5000;
  frames(1);
  EXPECT_EQ(r().energyPeak, 5000);
  m->energy = 4100;
  frames(3);
  EXPECT_EQ(voices(), 2);
  EXPECT_EQ(r().energyPeak, 4100);
  // A drop of 800 says nothing.
  m->energy = 3300;
  frames(1);
  EXPECT_EQ(voices(), 2);
  // Capacity 0 counts as 1.
  m->energy_max = 0;
  m->energy_reserve = 0;
  m->energy = 3;
  frames(1);
  EXPECT_FLOAT_EQ(r().energyRatio, 3.0f);
}

TEST_F(StatUpdate, LeaveAreaIntervalAndVoice) {
  struct Case {
    const char* what;
    float innerMax, outerMax, x;
    int want;
  } cases[] = {
      {"no boxes", 0, 0, 0, 42},         {"inside", 100, 200, 10, 42},
      {"on the outer box", 100, 200, 200, 18}, {"beyond it", 100, 200, 900, 18},
      {"half way", 100, 200, 150, 30},   {"flat edge beyond", 100, 100, 150, 18},
      {"flat edge on it", 100, 100, 100, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.outerMax == 0) std::memset(CopyOfSysInfo + SYSINFO_AREA, 0, 48);
    else boxes(c.innerMax, c.outerMax);
    m->pos[0] = c.x;
    frames(1);
    EXPECT_EQ(r().leaveInterval, c.want);
  }
  EXPECT_EQ(voices(), 0);
  // Out of the area at interval 18: voice 9 at once and after 18 more frames; blinking restarts.
  boxes(100, 200);
  m->pos[0] = 200;
  m->out_of_area = 1;
  frames(19);
  EXPECT_EQ(voices(), 2);
  EXPECT_EQ(r().leaveBlink, 18);
  m->out_of_area = 0;
  frames(5);
  EXPECT_EQ(r().leaveBlink, 13);
  EXPECT_EQ(voices(), 2);
}

TEST_F(StatUpdate, LampsErrorsAndTheirVoices) {
  // Lamp 1: blink 4, voice 20 every 10 frames.
  uint8_t* e = rkstat_anim__S__src_stat_gauge + 16;
  const uint16_t blink = 4;
  const int32_t interval = 10, voice = 20;
  std::memcpy(e, &blink, 2);
  std::memcpy(e + 4, &interval, 4);
  std::memcpy(e + 8, &voice, 4);
  m->state = 0x2;
  std::vector<int> lamp;
  for (int i = 0; i < 6; ++i) {
    frames(1);
    lamp.push_back(r().lamp[1]);
  }
  EXPECT_EQ(lamp, (std::vector<int>{4, 3, 2, 1, 4, 3}));
  frames(5);
  EXPECT_EQ(voices(), 2);  // frames 1 and 11
  // Out of the battle the lamps stay dark.
  m->dead = 1;
  frames(4);
  EXPECT_EQ(r().lamp[1], 0);
  m->dead = 0;
  m->state = 0;
  // System errors: voice 13 every 30 frames, none while FRAME is 0.
  DF_SND2_Reset();
  m->warning = 0x2;
  FRAME = 0;
  EXPECT_EQ(DF_RKST2_UpdateStat(), 1);
  EXPECT_EQ(voices(), 0);
  FRAME = 1;
  frames(61);
  EXPECT_EQ(voices(), 3);
}

TEST_F(StatUpdate, HiddenViewsAndMechSwitches) {
  frames(1);
  r().dispFlags = 0x1FF;
  r().lamp[2] = 7;
  sgnl[0].gaugeOff = 1;
  EXPECT_EQ(DF_RKST2_UpdateStat(), 0);
  EXPECT_EQ(r().dispFlags, 0x100u);
  EXPECT_EQ(r().mech, -1);
  EXPECT_EQ(r().makerCode, -1);
  EXPECT_EQ(r().lamp[2], 0);
  sgnl[0].gaugeOff = 0;
  // A view of another mech restarts the counters.
  frames(1);
  r().mech = 2;
  r().leaveBlink = 5;
  r().lampVoice[3] = 9;
  frames(1);
  EXPECT_EQ(r().mech, 0);
  EXPECT_EQ(r().leaveBlink, 0);
  EXPECT_EQ(r().lampVoice[3], 0);
  // A camera that is no mech.
  ViewCamID[0] = 4;
  EXPECT_EQ(DF_RKST2_UpdateStat(), 0);
  EXPECT_EQ(r().mech, -1);
}

TEST_F(StatUpdate, RemainingEnemiesLeaveOutTheFirstTeam) {
  alignas(16) static EnemySt enemies[3];
  alignas(16) static StModel models[3];
  alignas(16) static StModel bodies[2];
  for (int i = 0; i < 3; ++i) {
    enemies[i] = EnemySt{};
    models[i] = StModel{};
    enemies[i].model = &models[i];
    enemies[i].enabled = 1;
  }
  models[1].team = 1;        // first team: not counted
  enemies[2].state = 0x80;   // down
  const gptr<EnemySt> oldEnemy = Enemy;
  const int oldNum = EnemyNum, oldChr = StgInfo.nChr, oldUser = NowUserPlayerNum, oldAll = NowPlayerNum;
  Enemy = enemies;
  EnemyNum = 3;
  StgInfo.nChr = 3;
  NowUserPlayerNum = 1;
  NowPlayerNum = 3;
  for (int i = 0; i < 2; ++i) {
    bodies[i] = StModel{};
    g_rk[1 + i].body = &bodies[i];
    g_rk[1 + i].ap = 100;
  }
  bodies[1].disp_flags = 0x2;  // left out while it has AP
  frames(1);
  EXPECT_FLOAT_EQ(r().remnantRatio, 2.0f / 3.0f);
  StgInfo.nChr = 1;  // the smaller count bounds the walk
  g_rk[1].ap = 0;
  frames(1);
  EXPECT_FLOAT_EQ(r().remnantRatio, 1.0f / 2.0f);
  Enemy = oldEnemy;
  EnemyNum = oldNum;
  StgInfo.nChr = uint16_t(oldChr);
  NowUserPlayerNum = oldUser;
  NowPlayerNum = oldAll;
  for (int i = 1; i < 3; ++i) g_rk[i].body = nullptr, g_rk[i].ap = 0;
}

TEST_F(StatUpdate, LockTargetWeaponsRefreshEvery25Frames) {
  alignas(16) static StModel foe;
  alignas(16) static _weapon_st w[4];
  const uint8_t kinds[4] = {0, 6, 5, 1};
  for (int k = 0; k < 4; ++k) {
    w[k] = _weapon_st{};
    w[k].position = kinds[k];
    w[k].ammo = uint16_t(10 * (k + 1));
    g_rk[1].weapon[k].params = &w[k];
  }
  g_rk[1].weapon_sel[WEP_SEL_SELECTED] = 1;
  g_rk[1].asmp.left_hand_kind = 4;
  foe = StModel{};
  g_rk[1].body = &foe;
  m->lock.current = &m->lock.slot[0];
  m->lock.slot[0].target = &foe;
  r().targetLeftCount = 77;
  frames(1);
  // From the foe's current slot on: kind 6 shows as 0, an empty slot counts nothing.
  EXPECT_EQ(std::vector<int>(r().targetWepKind, r().targetWepKind + 4), (std::vector<int>{0, 5, 1, 0}));
  EXPECT_EQ(std::vector<int>(r().targetWepCount, r().targetWepCount + 4), (std::vector<int>{20, 0, 40, 10}));
  EXPECT_EQ(r().targetLeftKind, 4);
  EXPECT_EQ(r().targetLeftCount, 77);  // no left hand keeps the old count
  EXPECT_EQ(r().targetPhase, 1);
  w[1].ammo = 99;
  frames(24);
  EXPECT_EQ(r().targetWepCount[0], 20);  // not refreshed before the phase comes round
  frames(1);
  EXPECT_EQ(r().targetWepCount[0], 99);
  // Without a target for 31 frames the target is forgotten.
  m->lock.slot[0].target = nullptr;
  frames(30);
  EXPECT_EQ(r().lockTarget.get(), &foe);
  frames(1);
  EXPECT_EQ(r().lockTarget.get(), nullptr);
  g_rk[1].body = nullptr;
  for (int k = 0; k < 4; ++k) g_rk[1].weapon[k].params = nullptr;
  m->lock.current = nullptr;
}

}  // namespace

// ---- the extension count and the statistics block ----
#include "src/main/myinfo.h"
#include "src/rk/combat.h"
#include "src/rk/rkext.h"

namespace {

TEST_F(StatUpdate, ExtensionCountIsTheMechsCounterOfItsKind) {
  RkPartsExtSt* ext = RkCtrl_GetPartsExt(m);
  ASSERT_NE(ext, nullptr);
  const RkPartsExtSt saved = *ext;
  struct Case {
    int kind;
    int uses;
    bool mounted;
    int ammo;
    int16_t want;
  } cases[] = {
      {17, 3, true, 40, -2},                                                       // no extension
      {10, 3, true, 40, 3},   {11, 2, true, 40, 2},  {12, 1, true, 40, 1},          // uses
      {13, 0, true, 40, 0},   {16, 4, true, 40, 4},
      {2, 9, true, 40, 40},   {3, 9, true, 12, 12},  {4, 9, true, 7, 7},            // weapon rounds
      {14, 9, true, 5, 5},    {15, 9, true, 30, 30}, {15, 9, true, 0, 0},
      {15, 9, false, 30, -1},                                                      // no weapon mounted
      {0, 9, true, 40, -1},   {6, 9, true, 40, -1},  {8, 9, true, 40, -1},  {9, 9, true, 40, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ext->kind = uint8_t(c.kind);
    ext->uses_left = int16_t(c.uses);
    m->asmp.ext_weapon.mount = c.mounted ? RKEXT_WEAPON_MOUNT : 0;
    m->asmp.ext_weapon.ammo = uint16_t(c.ammo);
    frames(1);
    EXPECT_EQ(r().extCount, c.want);
  }
  *ext = saved;
  m->asmp.ext_weapon = _weapon_st{};
}

TEST_F(StatUpdate, StatisticsKeepTheTrainingTrendUnlessTraining) {
  frames(2);
  EXPECT_EQ(r().stats.frames, 2);
  EXPECT_EQ(r().stats.trainingTrend.get(), GetTrainingTrend());
  EXPECT_NE(r().stats.trainingTrend.get(), nullptr);
  // While training the block stands still.
  r().stats.trainingTrend = nullptr;
  MyI.training = 1;
  RK_VS_RESTTIME = 77;
  frames(3);
  MyI.training = 0;
  EXPECT_EQ(r().stats.frames, 2);
  EXPECT_EQ(r().stats.trainingTrend.get(), nullptr);
  EXPECT_EQ(r().stats.restTime, -1);
  frames(1);
  EXPECT_EQ(r().stats.frames, 3);
  EXPECT_EQ(r().stats.restTime, 77);
}

}  // namespace
