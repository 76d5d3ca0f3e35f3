// The per-frame generator, temperature, ECM, radar, jamming and burning steps of a mech.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/libc/libc.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkact.h"
#include "src/rk/combat.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkdamage.h"
#include "src/stage/ecmfield.h"
#include "tests/support/rk_rig.h"

namespace {

RkRig rig;
float g_saved[ASMPARAM_ENTRIES];

// How many values were drawn from ps2_rand since it was seeded with `seed`.
int draws_since(unsigned seed) {
  const int next = ps2_rand();
  ps2_srand(seed);
  for (int i = 0; i < 16; ++i)
    if (ps2_rand() == next) return i;
  return -1;
}

class RkEnergy : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(g_saved, g_asmparam, sizeof g_saved);
    std::memset(g_asmparam, 0, sizeof g_asmparam);
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    std::memset(static_cast<void*>(&s_EcmField), 0, sizeof s_EcmField);
    s_sortie.type = SORTIE_TEST_RUN;
    std::memset(s_sortie.prov_ecm_side, 0, sizeof s_sortie.prov_ecm_side);
    g_asmparam[100] = g_asmparam[101] = 1.0f;
    LoopSortie_Reset();
    Memm_InitGeneralBuffer();
    NowPlayerNum = NowUserPlayerNum = 1;
    Info_Reset();
    ASSERT_EQ(Info_CreateData(INFO_RK, 1), 1);
    rig.init(0);
    m = rig.m;
    RK_SetAction(m, RKACT_STOP);
    // Gauge full 1000, red zone 100: reserve 400, maximum 1300.
    m->asmp.energy_capacity = 1000;
    m->asmp.generator_value = 100;
    m->energy_gauge = 1000;
    m->energy_reserve = 400;
    m->energy = m->energy_max = 1300;
    m->asmp.option_mul2 = 1.0f;
  }
  void TearDown() override {
    std::memcpy(g_asmparam, g_saved, sizeof g_saved);
    Info_Reset();
  }
  RkPlayerSt* m = nullptr;
};

TEST_F(RkEnergy, GaugeShowsAQuarterUpToTheReserve) {
  for (const auto& [energy, gauge] : std::vector<std::pair<int, int>>{{400, 100}, {401, 101}, {3, 0}, {1300, 1000}}) {
    m->energy = energy;
    rkctrl_Energy(m);
    EXPECT_EQ(m->energy_gauge, gauge) << energy;
  }
}

TEST_F(RkEnergy, ExhaustionAndRecharge) {
  m->asmp.recovery[0] = 40;  // standing gain
  m->asmp.radiator_cool[0] = 5;
  m->asmp.boost_drain = 100;
  m->energy = 50;
  m->boost_frames = 10;
  CombatRecord_Init();
  rkctrl_Energy(m);
  EXPECT_EQ(m->energy, 0);
  EXPECT_TRUE(RkCtrl_IsCharging(m));
  EXPECT_EQ(m->energy_gauge, 0);
  EXPECT_EQ(GetTrainingTrend()->energy_outs, 1u);
  EXPECT_EQ(Info_GetData(INFO_RK, 9, 0, 0), 1);
  EXPECT_EQ(RkCtrl_EnergyDrain(m, 0), 0);  // refused while exhausted
  // Exhausted: still boosting, the gauge fills at half the gain and the energy stays 0.
  for (int f = 1; f <= 49; ++f) {
    rkctrl_Energy(m);
    ASSERT_EQ(m->energy_gauge, 20 * f);
    ASSERT_EQ(m->energy, 0);
  }
  rkctrl_Energy(m);
  EXPECT_EQ(m->energy, 1300);
  EXPECT_FALSE(RkCtrl_IsCharging(m));
  EXPECT_EQ(GetTrainingTrend()->energy_outs, 1u);
  EXPECT_EQ(Info_GetData(INFO_RK, 9, 0, 0), 1);
  // Boosting with energy left: no generator gain, only the drain.
  m->energy = 1000;
  rkctrl_Energy(m);
  EXPECT_EQ(m->energy, 895);
  // Boosting costs nothing with the no-boost-energy flag (the idle drain neither), half with the other.
  m->special = RK_SPECIAL_NO_BOOST_ENERGY;
  rkctrl_Energy(m);
  EXPECT_EQ(m->energy, 895);
  m->special = RK_SPECIAL_HALF_BOOST_ENERGY;
  rkctrl_Energy(m);
  EXPECT_EQ(m->energy, 843);
  // Standing: the standing gain less the idle drain.
  m->special = 0;
  m->boost_frames = 0;
  rkctrl_Energy(m);
  EXPECT_EQ(m->energy, 878);
  EXPECT_EQ(RkCtrl_EnergyDrain(m, 879), 0);
  EXPECT_EQ(RkCtrl_EnergyDrain(m, 878), 1);
  EXPECT_EQ(m->energy, 0);
}

TEST_F(RkEnergy, OverheatedMechGainsNothingAndPaysItsHotIdleDrain) {
  m->asmp.recovery[0] = 40;
  m->asmp.radiator_cool[0] = 5;
  m->asmp.radiator_cool[1] = 9;
  m->energy = 1000;
  m->state = RK_STATE_OVERHEAT;
  rkctrl_Energy(m);
  EXPECT_EQ(m->energy, 991);
}

TEST_F(RkEnergy, Temperature) {
  g_asmparam[68] = 0.0f;   // no air exchange
  g_asmparam[69] = 0.5f;
  g_asmparam[70] = 1.0f;
  g_asmparam[71] = -20.0f;  // lowest temperature
  g_asmparam[72] = 2.0f;    // heat damage per degree
  m->asmp.core_value[0] = 100;  // heat limit
  m->asmp.core_value[1] = 80;   // caution level
  // However strong the cooling, never below k4.
  m->asmp.heat_cooling = 1.0e6f;
  __UpdateTemperature(m);
  EXPECT_EQ(m->temperature, -20.0f);
  EXPECT_EQ(m->inst->head.heat_carried, 0.0f);
  // With k2 = 0 the temperature holds where a test puts it.
  m->asmp.heat_cooling = 0.0f;
  g_asmparam[69] = 0.0f;
  struct Step {
    float t;
    bool over_before, over_after;
    uint16_t warning;
    int ap_lost;
  };
  const Step steps[] = {
      {90.0f, false, false, 0x0010, 0},   // above the caution level
      {150.0f, false, true, 0, 0},        // passing the limit sets the bit
      {150.0f, true, true, 0x0020, 100},  // above it the heat hurts
      {60.0f, true, true, 0x0020, 0},     // above half the limit it stays
      {50.0f, true, false, 0x0020, 0},    // at half the limit it clears
  };
  for (const Step& s : steps) {
    ASSERT_EQ((m->state & RK_STATE_OVERHEAT) != 0, s.over_before) << s.t;
    m->temperature = s.t;
    m->warning = 0;
    const int32_t ap = m->ap;
    const uint32_t overheated = GetTrainingTrend()->overheat_frames;
    __UpdateTemperature(m);
    EXPECT_EQ((m->state & RK_STATE_OVERHEAT) != 0, s.over_after) << s.t;
    EXPECT_EQ(m->warning, s.warning) << s.t;
    EXPECT_EQ(ap - m->ap, s.ap_lost) << s.t;
    EXPECT_EQ(GetTrainingTrend()->overheat_frames - overheated, s.over_before ? 1u : 0u) << s.t;
  }
}

TEST_F(RkEnergy, HeatSimulationFollowsTheFrameModel) {
  g_asmparam[68] = 0.0f;
  g_asmparam[69] = 0.25f;
  g_asmparam[70] = 0.5f;
  g_asmparam[71] = -1000.0f;
  m->asmp.generator_heat = 3.0f;
  m->asmp.heat_cooling = 1.0f;
  m->asmp.core_value[0] = 60000;
  for (int n : {1, 5, 40}) {
    m->temperature = 10.0f;
    m->inst->head.heat_carried = 4.0f;
    const float predicted = RkCtrl_HeatSimulation(m, 10.0f, 0.0f, n);
    EXPECT_EQ(m->inst->head.heat_carried, 4.0f);  // a prediction changes nothing
    for (int i = 0; i < n; ++i) __UpdateTemperature(m);
    EXPECT_NEAR(predicted, m->temperature, 1e-3f) << n;
  }
  for (int n : {0, -3}) EXPECT_EQ(RkCtrl_HeatSimulation(m, 12.5f, 100.0f, n), 12.5f);
}

TEST_F(RkEnergy, BurningHurtsAndHeatsUntilItRunsOut) {
  g_asmparam[110] = 3.0f;
  m->flare_frames = 3;
  m->flare_damage = 7;
  for (int f = 0; f < 5; ++f) rkctrl_Burning(m);
  EXPECT_EQ(m->ap, 1000 - 21);
  EXPECT_FLOAT_EQ(m->inst->head.heat_in, 9.0f);
  EXPECT_EQ(m->flare_frames, 0);
}

TEST_F(RkEnergy, EcmRatioAndJammingRolls) {
  g_asmparam[177] = 100.0f;  // noise above resistance that gives ratio 1
  g_asmparam[178] = 50.0f;
  g_asmparam[179] = 1.0f;    // a sure lock jam at ratio 1
  g_asmparam[180] = 120.0f;
  g_asmparam[181] = 40.0f;
  g_asmparam[182] = 1.0f;
  g_asmparam[183] = 60.0f;
  s_sortie.prov_ecm_side[0] = 2;
  m->asmp.ecm_resist = 30;
  m->asmp.radar_period = 10;
  // At or below the resistance: ratio 0, nothing drawn, nothing warned, the radar on its period.
  for (uint16_t noise : {0, 29, 30}) {
    s_EcmField.noise_level[1] = noise;
    m->warning = 0;
    ps2_srand(7);
    rkctrl_EcmNoise(m);
    rkctrl_Radar(m);
    EXPECT_EQ(m->ecm_ratio, 0.0f) << noise;
    EXPECT_EQ(m->lock.extra_frames, 0) << noise;
    EXPECT_EQ(m->warning, 0) << noise;
    EXPECT_EQ(draws_since(7), 0) << noise;
  }
  // Half way: the lock roll first, then the radar roll.
  s_EcmField.noise_level[1] = 80;
  ps2_srand(7);
  rkctrl_EcmNoise(m);
  rkctrl_Radar(m);
  EXPECT_EQ(draws_since(7), 2);
  EXPECT_FLOAT_EQ(m->ecm_ratio, 0.5f);
  EXPECT_EQ(m->lock.extra_frames, 25);
  EXPECT_EQ(m->warning, 0x0002 | 0x0004);
  ps2_srand(7);
  const bool lock_roll = float(ps2_rand()) * (1.0f / 2147483648.0f) < 0.5f;
  const bool radar_roll = float(ps2_rand()) * (1.0f / 2147483648.0f) < 0.5f;
  EXPECT_EQ(m->lock_jam_frames, lock_roll ? 60 : 0);
  EXPECT_EQ(m->radar_jam_frames, radar_roll ? 29 : 0);  // 30 frames, one counted down
  // A running jam draws no new roll.
  m->lock_jam_frames = 5;
  m->radar_jam_frames = 5;
  ps2_srand(7);
  rkctrl_EcmNoise(m);
  rkctrl_Radar(m);
  EXPECT_EQ(draws_since(7), 0);
  // Far above: the ratio stops at 1; a zero scale gives 1 too.
  s_EcmField.noise_level[1] = 5000;
  rkctrl_EcmNoise(m);
  EXPECT_EQ(m->ecm_ratio, 1.0f);
  g_asmparam[177] = 0.0f;
  s_EcmField.noise_level[1] = 31;
  rkctrl_EcmNoise(m);
  EXPECT_EQ(m->ecm_ratio, 1.0f);
}

TEST_F(RkEnergy, RadarUpdatesOnItsPeriodOnly) {
  m->asmp.radar_range = 100.0f;
  m->radar_range = 0.0f;
  int updates = 0;
  for (int period : {0, 4}) {
    m->asmp.radar_period = uint16_t(period);
    updates = 0;
    for (FRAME = 0; FRAME < 12; ++FRAME) {
      // A scan rebuilds the mech's radar list (empty here: the mech is alone).
      NumOfRaderObject[0] = -1;
      rkctrl_Radar(m);
      updates += NumOfRaderObject[0] == 0;
    }
    EXPECT_EQ(updates, period == 0 ? 0 : 3) << period;
  }
  EXPECT_NEAR(m->radar_range, 27.1f, 1e-4f);  // eased by a tenth three times
  // Jammed: the shown range drops to 0 and the radar is disturbed.
  m->radar_jam_frames = 3;
  FRAME = 0;
  rkctrl_Radar(m);
  EXPECT_EQ(m->radar_range, 0.0f);
  EXPECT_EQ(m->warning & 0x0004, 0x0004);
  // The immune head clears the jam at once.
  m->asmp.sensor_flags = 0x10;
  rkctrl_Radar(m);
  EXPECT_EQ(m->radar_jam_frames, 0);
  EXPECT_GT(m->radar_range, 0.0f);
}

TEST_F(RkEnergy, LockJamFramesAndTheWarningSummary) {
  // Jamming clears both kinds of slot.
  alignas(16) static StModel held;
  m->lock.slot[3].target = &held;
  m->lock.extra.target = &held;
  m->lock_jam_frames = 2;
  m->stealth_frames = 1;
  rkctrl_StealthJam(m);
  EXPECT_NE(m->lock.flags & LOCK_MNG_DISABLED, 0u);
  EXPECT_EQ(m->lock.slot[3].target.get(), nullptr);
  EXPECT_EQ(m->lock.extra.target.get(), nullptr);
  EXPECT_EQ(m->warning, 0x0008);
  EXPECT_EQ(m->stealth_frames, 0);
  rkctrl_StealthJam(m);
  rkctrl_StealthJam(m);
  EXPECT_EQ(m->lock.flags & LOCK_MNG_DISABLED, 0u);
  // The summary: no radar clears the radar bit; overloads and the any-warning bit; stealth.
  static RkPlayerParamSt params;
  params = RkPlayerParamSt{};
  m->asmp.asm_params = &params;
  params.legs.load = 500;
  params.legs.b.c.weight = 100;
  m->asmp.total_weight = 601;
  params.core.arm_load = 50;
  m->asmp.arm_weight = 50;
  params.generator.output = 10;
  params.head.b.c.drain = 11;
  m->warning = 0x0004;
  m->stealth_frames = 4;
  rkctrl_WarningSummary(m);
  EXPECT_EQ(m->warning, 0x0100 | 0x0200 | 0x0001);
  EXPECT_NE(m->body->team & 0x1000, 0);
  m->stealth_frames = 0;
  m->asmp.radar_range = 50.0f;
  m->asmp.total_weight = 600;
  params.generator.output = 11;
  m->warning = 0;
  rkctrl_WarningSummary(m);
  EXPECT_EQ(m->warning, 0);
  EXPECT_EQ(m->body->team & 0x1000, 0);
}

}  // namespace
