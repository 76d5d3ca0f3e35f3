// The stage environment: air temperature from the floor's area and the temperature regions, the
// reverb following the viewed model's region, and the thunder light's flash.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/tq/tqsd.h"
#include "src/camera/cam.h"
#include "src/event/ptemp.h"
#include "src/event/rtrc.h"
#include "src/event/thunder.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkctrl.h"
#include "src/sound/sndmanage.h"
#include "src/stage/stginfo.h"
#include "tests/support/magic_rig.h"
#include "tests/support/log_capture.h"
#include "tests/support/tq_fixture.h"

namespace {

// Both the temperature and the reverb tests use this mech, so each fixture zeroes it in SetUp
// before filling in what it needs.
alignas(16) StModel g_mech, g_floor;
alignas(16) StageRecSt g_body;
alignas(16) float g_areas[PTEMP_AREAS];

// Drives DF_PTEMP_CalcAirTemp with a mech at the origin standing on g_floor. The target
// temperature is the table entry of the floor's area, here 20, plus what the active regions add.
class AirTemperature : public ::testing::Test {
 protected:
  void SetUp() override {
    PTEMP_Reset();
    std::memset(static_cast<void*>(&g_mech), 0, sizeof g_mech);
    std::memset(static_cast<void*>(&g_floor), 0, sizeof g_floor);
    // Area i reads 10 * i degrees, so an expected value shows which entry was used.
    for (int i = 0; i < PTEMP_AREAS; ++i) g_areas[i] = float(10 * i);
    StgInfo.airTemp = reinterpret_cast<uint8_t*>(g_areas);
    g_floor.body = &g_body;
    g_floor.area = 2;  // 20 degrees
    g_mech.floor_model = &g_floor;
  }
  void TearDown() override { StgInfo.airTemp = nullptr; }
  // Overwrites the whole entry and makes it active. Only x of the centre is set, so with the mech
  // at 0 the distance is simply |x|.
  static void region(int i, float x, float radius, float change) {
    PTemp[i] = PTempSt{};
    PTemp[i].centre[0] = x;
    PTemp[i].active = 1;
    PTemp[i].radius = radius;
    PTemp[i].change = change;
  }
};

TEST_F(AirTemperature, SmoothsTowardsTheAreaTemperature) {
  DF_PTEMP_CalcAirTemp(&g_mech);
  EXPECT_FLOAT_EQ(g_mech.air_temp[0], 6.0f);  // 30 % of 20 from 0
  EXPECT_FLOAT_EQ(g_mech.air_temp[1], 6.0f);
  DF_PTEMP_CalcAirTemp(&g_mech);
  // The second frame closes 30 % of the remaining 14 degrees: 6 + 4.2 = 10.2.
  EXPECT_FLOAT_EQ(g_mech.air_temp[0], 10.2f);
  // A floor without a collision body, or no floor, leaves it as it was.
  g_floor.body = nullptr;
  DF_PTEMP_CalcAirTemp(&g_mech);
  g_mech.floor_model = nullptr;
  DF_PTEMP_CalcAirTemp(&g_mech);
  EXPECT_FLOAT_EQ(g_mech.air_temp[0], 10.2f);
}

TEST_F(AirTemperature, RegionsAddTheirShare) {
  struct Case {
    float x, radius;   // region centre on the x axis and radius; the mech stands at 0
    float change;
    float want;        // the air temperature after one frame from 0
  };
  // The share falls with the square of distance over radius: at 5 of 10 it is 1 - 0.25 = 0.75, so
  // the target is 20 + 75 = 95 and one frame gives 28.5. At the rim nothing is added. A radius of
  // 0 counts only at the exact centre, and a negative change cools: 30 % of 20 - 50 is -9.
  for (const Case& c : {Case{0, 10, 100, 36}, Case{5, 10, 100, 28.5f}, Case{10, 10, 100, 6},
                        Case{0, 0, 100, 36}, Case{1, 0, 100, 6}, Case{0, 10, -50, -9}}) {
    SCOPED_TRACE(c.x + c.radius);
    PTEMP_Reset();
    region(5, c.x, c.radius, c.change);
    g_mech.air_temp[0] = g_mech.air_temp[1] = 0;
    DF_PTEMP_CalcAirTemp(&g_mech);
    EXPECT_FLOAT_EQ(g_mech.air_temp[0], c.want);
  }
  // Entry 0 and inactive entries are not read.
  PTEMP_Reset();
  region(0, 0, 10, 100);
  region(63, 0, 10, 100);
  // Must follow region(), which sets the entry active. Either entry, if read, would lift the
  // result from 6 to 36.
  PTemp[63].active = 0;
  g_mech.air_temp[0] = g_mech.air_temp[1] = 0;
  DF_PTEMP_CalcAirTemp(&g_mech);
  EXPECT_FLOAT_EQ(g_mech.air_temp[0], 6.0f);
}

TEST_F(AirTemperature, AreasPastTheTableReadZero) {
  LogCapture log;
  // Area 31 is the last valid one: 30 % of 310 is 93. The two areas beyond it give a target of 0
  // and share a single log line.
  for (int area : {31, 32, 255}) {
    g_floor.area = uint8_t(area);
    g_mech.air_temp[0] = g_mech.air_temp[1] = 0;
    DF_PTEMP_CalcAirTemp(&g_mech);
    EXPECT_FLOAT_EQ(g_mech.air_temp[0], area == 31 ? 93.0f : 0.0f);
  }
  EXPECT_EQ(log.starting("ptemp: ").size(), 1u);
}

// ---- reverb ----
SoundRecSt record(uint8_t type, int16_t volume) {
  // The middle fields get distinct values so that a swapped or skipped copy shows up.
  SoundRecSt r{};
  r.type = type;
  r.depth = 11;
  r.delay = 22;
  r.feedback = 33;
  r.volume = volume;
  return r;
}

SoundManageData sm_;
alignas(16) SoundRecSt region_;

class Reverb : public ::testing::Test {
 protected:
  void SetUp() override {
    tqfx::start();
    tqsd_reset();
    ASSERT_EQ(tqsdInit(), 1);
    std::memset(&sm_, 0, sizeof sm_);
    Sm = &sm_;
    std::memset(static_cast<void*>(&g_mech), 0, sizeof g_mech);
    g_body = StageRecSt{};
    // The region's reverb record is reached through the viewed model's body, so changing region_
    // is enough to move the mech into another region.
    g_body.destroy_sound = reinterpret_cast<uint8_t*>(&region_);
    g_mech.body = &g_body;
    g_rk[0].body = &g_mech;
    ViewNum = 1;
    ViewCamID[0] = 0;
    // Start from volume 0, since the volume left by an earlier test would change the steps.
    SoundAttribute = record(0, 0);
  }
  void TearDown() override {
    Sm = nullptr;
    g_rk[0].body = nullptr;
    ViewCamID[0] = 0;
    tqsd_reset();
    tqfx::stop();
  }
  // The reverb volumes the sound layer was given since the last call (first core's parameter).
  std::vector<int> given() {
    // Clears the call log after reading, so the next call returns only newer volumes.
    std::vector<int> v;
    for (const tqfx::Call& c : tqfx::calls_of(4))
      if (c.command == 0xD00 && c.word(0) == 0xB80) v.push_back(int(c.word(1)));
    tqfx::calls().clear();
    return v;
  }
};

TEST_F(Reverb, VolumeStepsTowardsTheRegion) {
  region_ = record(3, 10);
  for (int f = 0; f < 8; ++f) DF_RTRC_Proc();
  // The steps shrink with the remaining distance, 3, 2, 2, 1, 1, 1, and stay at least 1 so the
  // target is reached. Eight frames give six calls: nothing is sent once the volume matches.
  EXPECT_EQ(given(), (std::vector<int>{3, 5, 7, 8, 9, 10}));
  EXPECT_EQ(SoundAttribute.type, 3);
  EXPECT_EQ(SoundAttribute.feedback, 33);
  region_ = record(3, 0);
  for (int f = 0; f < 8; ++f) DF_RTRC_Proc();
  EXPECT_EQ(given(), (std::vector<int>{7, 5, 3, 2, 1, 0}));
}

TEST_F(Reverb, OnlyOneViewWithAModelCounts) {
  region_ = record(3, 10);
  ViewNum = 2;
  DF_RTRC_Proc();
  ViewNum = 1;
  g_mech.body = nullptr;
  DF_RTRC_Proc();
  EXPECT_TRUE(given().empty());
  EXPECT_EQ(SoundAttribute.volume, 0);
  // Camera 4 follows the mech its record names.
  g_mech.body = &g_body;
  g_rk[0].body = nullptr;
  g_rk[2].body = &g_mech;
  ViewCamID[0] = 4;
  // The fixture does not restore this field or g_rk[2], so the test puts both back itself.
  CAM[4].mech = 2;
  DF_RTRC_Proc();
  CAM[4].mech = 0;
  g_rk[2].body = nullptr;
  EXPECT_EQ(given(), std::vector<int>{3});
}

TEST(ReverbInit, CopiesTheDefinition) {
  SoundRecSt d = record(2, 40);
  DF_RTRC_Init(reinterpret_cast<uint8_t*>(&d));  // no sound system: only the copy
  EXPECT_EQ(std::memcmp(&SoundAttribute, &d, sizeof d), 0);
}

// ---- thunder ----
class Thunder : public ::testing::Test {
 protected:
  void SetUp() override {
    InitThunder();
    std::memset(lights_, 0, sizeof lights_);
    // Each source matrix carries its own number in the first element: 1 and 2 for the flash pair,
    // 9 for normal, 7 for lightning. Reading that element back tells which one was copied.
    for (int m = 0; m < 2; ++m) thunder_mng.flash_mtx[m][0][0] = float(m + 1);
    thunder_mng.normal_mtx[0][0] = 9.0f;
    lightning__S__src_event_thunder[0][0] = 7.0f;
  }
  float matrix(int light) const {
    float v;
    // A light takes 128 bytes, with its matrix starting at byte 64.
    std::memcpy(&v, lights_ + 128 * light + 64, sizeof v);
    return v;
  }
  alignas(16) uint8_t lights_[32 * 128];
};

TEST_F(Thunder, FlashAlternatesTheTargetAndLightZero) {
  EXPECT_EQ(thunder_mng.value[0], 120);
  EXPECT_EQ(thunder_mng.value[1], 300);
  thunder_mng.target = 5;
  EffectThunderLight(lights_);  // not active
  EXPECT_EQ(matrix(5), 0.0f);
  thunder_mng.active = 1;
  // Ends on 0 again to show that light zero gets its normal matrix back after a flash.
  for (int flash : {0, 1, 0}) {
    thunder_mng.flash = int8_t(flash);
    EffectThunderLight(lights_);
    EXPECT_EQ(matrix(5), float(flash + 1));
    EXPECT_EQ(matrix(0), flash ? 7.0f : 9.0f);
  }
  // The effect spawns only when on and numbered.
  magicfix::pool_begin();
  thunder_mng.effect = 12;
  thunder_mng.effect_pos[0] = 3.0f;
  // The effect has a number but is still off, so this call must spawn nothing; the single emitter
  // below comes from the next call.
  EffectThunderLight(lights_);
  thunder_mng.effect_on = 1;
  EffectThunderLight(lights_);
  ASSERT_EQ(magicfix::emitters().size(), 1u);
  ASSERT_EQ(magicfix::requests(12).size(), 1u);
  EXPECT_EQ(magicfix::requests(12)[0]->pos[0], 3.0f);
}

TEST_F(Thunder, TargetOutsideTheLightsFlashesOnlyLightZero) {
  thunder_mng.active = 1;
  thunder_mng.flash = 1;
  LogCapture log;
  // One below the first light, one past the last, and the largest int8_t value. Light zero still
  // flashes, no other light is written, and the three bad targets log one line together.
  for (int target : {-1, 32, 127}) {
    thunder_mng.target = int8_t(target);
    EffectThunderLight(lights_);
  }
  EXPECT_EQ(matrix(0), 7.0f);
  for (int l = 1; l < 32; ++l) EXPECT_EQ(matrix(l), 0.0f);
  EXPECT_EQ(log.starting("thunder: ").size(), 1u);
}

}  // namespace
