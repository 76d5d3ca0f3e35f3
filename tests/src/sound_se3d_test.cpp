// 3D sound-effect parameters (pan laws, Doppler, fall-off) and the sound-number lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "src/sound/sndmanage.h"

namespace {

class SoundSe3d : public ::testing::Test {
 protected:
  void SetUp() override { SndManage_ResetRecord(); }

  // Heard from the origin facing +z; returns the volume.
  int hear(float x, float z, float range, int volume, int mode = 1, int previous = 0) {
    const float listener[4] = {0, 0, 0, 0};
    const float source[3] = {x, 0, z};
    out = {-5, -5, -5, previous};
    return DF_SND2_GetSEParam(listener, 0.0f, &state, 1, source, range, volume, &out, mode);
  }

  SeParamOut out{};
  float state = 0;
};

TEST_F(SoundSe3d, RecordLayoutAndDefaults) {
  EXPECT_EQ(Sm, &g_sound_manage_data);
  EXPECT_EQ(offsetof(SoundManageData, listener), 116u);
  EXPECT_EQ(offsetof(SoundManageData, pan_factor), 156u);
  EXPECT_EQ(Sm->doppler_scale, 80);
  EXPECT_EQ(Sm->pan_width, 20.0f);
  EXPECT_EQ(Sm->reverb[7], 0xFF);
}

TEST_F(SoundSe3d, StereoPanLaw) {
  struct Case {
    float x, z;
    int pan;
  } cases[] = {
      {0, 10, 81},    // straight ahead: panned as if at 64 degrees
      {5, 5, 78},     // 45 degrees right
      {-5, 5, 49},    // 45 degrees left
      {0, -10, 64},   // straight behind folds to the centre
      {10, 0, 84},    // exactly abeam: fully to that side, not flipped to the other
      {-10, 0, 44},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hear(c.x, c.z, 100, 100), 100) << c.x << "," << c.z;
    EXPECT_EQ(out.pan, c.pan) << c.x << "," << c.z;
  }
}

TEST_F(SoundSe3d, FallOffByRange) {
  struct Case {
    float distance, range;
    int volume;
  } cases[] = {
      {10, 10, 0},     // at the range: inaudible
      {10, 11, 100},   // range above 10, at distance 10: full
      {10, 100, 100},
      {50, 100, 56},   // 100 - 100 * 40 / 90
      {99, 100, 2},    // 100 - 100 * 89 / 90
      {5, 10, 100},    // within 10 nothing falls off
  };
  for (const Case& c : cases) EXPECT_EQ(hear(0, c.distance, c.range, 100), c.volume) << c.distance << "/" << c.range;
}

TEST_F(SoundSe3d, OutOfRangeTouchesOnlyTheDistance) {
  EXPECT_EQ(hear(0, 20, 10, 100, 1, 7), 0);
  EXPECT_EQ(out.volume, -5);
  EXPECT_EQ(out.pan, -5);
  EXPECT_EQ(out.pitch, -5);
  EXPECT_EQ(out.distance, 20000);
}

TEST_F(SoundSe3d, DopplerClamps) {
  struct Case {
    int delta;  // previous distance minus this frame's, in thousandths
    int pitch;
  } cases[] = {
      {0, 0},     {320, 73},       {-320, -71},       // x = ±100
      {18128, 8191}, {18140, 8191}, {-18140, -8191}, {-1000000, -8191}, {1000000, 8191},
  };
  for (const Case& c : cases) {
    hear(0, 10, 100, 100, 1, 10000 + c.delta);
    EXPECT_EQ(out.distance, 10000);
    EXPECT_EQ(out.pitch, c.pitch) << c.delta;
  }
  Sm->doppler_off = 3;
  hear(0, 10, 100, 100, 1, 30000);
  EXPECT_EQ(out.pitch, 0);
}

TEST_F(SoundSe3d, SurroundPanStateCrossesTheSeam) {
  const float listener[4] = {0, 0, 0, 0};
  // The bearing a (0 straight ahead) of a source at distance 10.
  auto at = [&](float a_deg, int not_first) {
    const float t = (a_deg + 180.0f) * 3.14159265f / 180.0f;
    const float source[3] = {-std::sin(t) * 10, 0, -std::cos(t) * 10};
    DF_SND2_GetSEParam(listener, 0.0f, &state, not_first, source, 100, 100, &out, 2);
  };
  at(170, 0);
  EXPECT_NEAR(state, 170, 0.01);
  at(-170, 1);  // 20 degrees further round, not 340 back
  EXPECT_NEAR(state, 190, 0.01);
  EXPECT_NEAR(out.pan, -796, 1);  // (190 + 90) / 360 * 1024, then wrapped into ±2048 and negated
  at(170, 1);
  EXPECT_NEAR(state, 170, 0.01);
  at(-170, 0);  // a first frame starts again from the plain angle
  EXPECT_NEAR(state, -170, 0.01);
}

TEST(SoundLookup, NumberBounds) {
  std::vector<int16_t> smart(16384), stage(8192);
  for (int i = 0; i < 8192; ++i) {
    smart[i] = int16_t(i % 500 + 1);            // program + 1
    smart[8192 + i] = int16_t(i % 700 + 2);
    stage[i] = int16_t(i == 2000 ? -1 : i % 900);
  }
  struct Case {
    int n, program;
  } cases[] = {
      {-1000, -1}, {-999, -1}, {-1, -1}, {0, 0},      {999, 499},  {1000, 301},
      {1999, 600}, {2000, -1}, {2001, 201}, {8191, 91}, {8192, -1}, {65535, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Se_LookupSound(c.n, smart.data(), stage.data()), c.program) << c.n;
  EXPECT_EQ(Se_LookupSound(5000, smart.data(), nullptr), -1);  // no stage table loaded
  EXPECT_EQ(Se_LookupSound(5, nullptr, stage.data()), -1);
}

}  // namespace
