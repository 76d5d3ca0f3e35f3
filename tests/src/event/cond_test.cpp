// Stage conditions on a hand-made stage array: curves and step counts, per-element frames, the
// four elements' values (lights, fog with its coefficients, screen-effect kind rules, background
// into both frame buffers), the blend by percentage and the refused numbers.
#include "src/event/cond.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "src/gfx/draw.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "tests/support/log_capture.h"

namespace {

constexpr uint32_t ARRAY_BYTES = COND_BGC + COND_SETS * COND_BGC_STRIDE;
alignas(64) uint8_t g_array[ARRAY_BYTES];
alignas(64) uint8_t g_light[4096];
alignas(64) uint8_t g_fog[1024];
alignas(64) uint8_t g_fogParam[512];
alignas(64) uint8_t g_scrEff[1536];

template <typename T>
void put(uint8_t* p, uint32_t offset, T v) {
  std::memcpy(p + offset, &v, sizeof v);
}
template <typename T>
T get(const uint8_t* p, uint32_t offset) {
  T v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}

uint8_t* bgc(int n) { return g_array + COND_BGC + COND_BGC_STRIDE * n; }
uint8_t* light_set(int n) { return g_array + COND_LIGHT + COND_LIGHT_STRIDE * n; }
uint8_t* pfx_set(int n) { return g_array + COND_PFX + COND_PFX_STRIDE * n; }
float clear_red() { return get<float>(CopyOfSysInfo, SYSINFO_CLEAR); }

class Conditions : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(g_array, 0, sizeof g_array);
    std::memset(g_light, 0, sizeof g_light);
    std::memset(g_fog, 0, sizeof g_fog);
    std::memset(g_fogParam, 0, sizeof g_fogParam);
    std::memset(g_scrEff, 0, sizeof g_scrEff);
    std::memset(CopyOfSysInfo, 0, sizeof CopyOfSysInfo);
    Array = reinterpret_cast<uint16_t*>(g_array);
    s_blockEnd = g_array + sizeof g_array;
    StgInfo.baseLight = g_light;
    StgInfo.fog = g_fog;
    StgInfo.fogParam = g_fogParam;
    StgInfo.scrEff = g_scrEff;
    // Background sets: condition n has red 10 n (n = 0..15).
    for (int n = 0; n < COND_SETS; ++n) bgc(n)[0] = uint8_t(10 * n);
    Cond_Init();
  }
  void TearDown() override {
    Array = nullptr;
    s_blockEnd = nullptr;
    StgInfo.baseLight = StgInfo.fog = StgInfo.fogParam = StgInfo.scrEff = nullptr;
  }
  // Runs frames of Cond_Proc and gives the clear colour's red after each.
  std::vector<float> run(int frames) {
    std::vector<float> red;
    for (int f = 0; f < frames; ++f) {
      Cond_Proc();
      red.push_back(clear_red());
    }
    return red;
  }
};

TEST_F(Conditions, StepCountsAndCurves) {
  // Length 0: one step onto the to values, the flag gone at once.
  ASSERT_EQ(Cond_Set(3, 0, 2, 4, 0), 1);
  Cond_Run(0, 1);
  EXPECT_EQ(run(1), std::vector<float>{40.0f});
  EXPECT_EQ(s_CondMng.elements, 0);
  EXPECT_EQ(s_CondMng.run, 0);

  // Length L: L + 1 steps, the last with x = 1; the clear colour then stays.
  struct Case {
    int curve;
    std::vector<float> red;  // from condition 0 (0) to 8 (80) over 4 frames
  };
  for (const Case& c : {Case{0, {0, 20, 40, 60, 80, 80}},
                        Case{2, {0, 0, 0, 80, 80, 80}},  // pulse: from values up to the middle frame
                        Case{3, {0, 35, 60, 75, 80, 80}},
                        Case{4, {0, 5, 20, 45, 80, 80}}}) {
    SCOPED_TRACE(c.curve);
    Cond_Init();
    ASSERT_EQ(Cond_Set(3, c.curve, 0, 8, 4), 1);
    Cond_Run(0, 1);
    EXPECT_EQ(run(6), c.red);
    EXPECT_EQ(s_CondMng.elements, 0);
  }
  // Sine: sin(x * pi/2) reaches 1 on the last step.
  Cond_Init();
  Cond_Set(3, 1, 0, 8, 2);
  Cond_Run(0, 1);
  const std::vector<float> red = run(3);
  EXPECT_NEAR(red[1], 80.0f * 0.70710678f, 1e-3);
  EXPECT_NEAR(red[2], 80.0f, 1e-3);
}

TEST_F(Conditions, RefusedElementsCurvesAndNumbersChangeNothing) {
  ASSERT_EQ(Cond_Set(1, 0, 1, 2, 5), 1);
  const __cond_mng_st before = s_CondMng;
  LogCapture log;
  for (auto [element, curve, from, to] : {std::array{4, 0, 1, 2}, std::array{0, 5, 1, 2}, std::array{-1, 0, 1, 2},
                                          std::array{0, 0, 16, 2}, std::array{0, 0, 1, 255}}) {
    EXPECT_EQ(Cond_Set(element, curve, from, to, 3), 0);
    EXPECT_EQ(std::memcmp(&before, &s_CondMng, sizeof before), 0);
  }
  Cond_SetNowCond(2, 16);
  EXPECT_EQ(s_NowCond[2], 0);
  Cond_SetNowCond(2, 15);
  EXPECT_EQ(s_NowCond[2], 15);
  // Damaged numbers are told once per stage.
  EXPECT_EQ(log.starting("cond: ").size(), 1u);
}

TEST_F(Conditions, NewChangeRestartsOnlyItsElement) {
  put(light_set(1), 0, 100.0f);  // light 0, vector 0, x
  Cond_Set(0, 0, 0, 1, 4);
  Cond_Set(3, 0, 0, 8, 4);
  Cond_Run(0, 1);
  run(2);
  EXPECT_FLOAT_EQ(get<float>(g_light, 0), 25.0f);
  EXPECT_FLOAT_EQ(clear_red(), 20.0f);
  Cond_Set(3, 0, 8, 0, 4);  // the background turns back; the lights go on
  run(1);
  EXPECT_FLOAT_EQ(get<float>(g_light, 0), 50.0f);
  EXPECT_FLOAT_EQ(clear_red(), 80.0f);
  EXPECT_EQ(s_CondMng.elmt[3].frame, 1);
  EXPECT_EQ(s_CondMng.elmt[0].frame, 3);
  run(2);
  EXPECT_EQ(s_CondMng.elements, 1u << 3);
  EXPECT_FLOAT_EQ(clear_red(), 40.0f);
}

TEST_F(Conditions, LightsFogAndBackgroundValues) {
  // Lights: vectors 0-2 and 4-7 mixed, vector 3 untouched, w from the from set.
  for (int v = 0; v < 8; ++v) {
    put(light_set(0), 128 * 15 + 16 * v, 10.0f);
    put(light_set(0), 128 * 15 + 16 * v + 12, 7.0f);
    put(light_set(1), 128 * 15 + 16 * v, 30.0f);
    put(light_set(1), 128 * 15 + 16 * v + 12, 9.0f);
  }
  put(g_light, 128 * 15 + 48, -1.0f);
  put(g_light, 128 * 16, -2.0f);  // light 16 is not part of the sets
  // Fog region 2: colour 0 -> 101, range (10, 20, 0, 100) -> (30, 40, 0, 100).
  put(g_array, COND_FOG_COLOUR + COND_FOG_COLOUR_STRIDE + 64, 101);
  put(g_array, COND_FOG_COLOUR + 64 + 12, 5);
  const float r0[4] = {10, 20, 0, 100}, r1[4] = {30, 40, 0, 100};
  std::memcpy(g_array + COND_FOG_RANGE + 32, r0, 16);
  std::memcpy(g_array + COND_FOG_RANGE + COND_FOG_RANGE_STRIDE + 32, r1, 16);
  // Background: second colour and third colour with alpha.
  const uint8_t b0[12] = {0, 0, 0, 0, 0, 50, 0, 0, 0, 0, 0, 128}, b1[12] = {160, 0, 0, 0, 100, 50, 0, 0, 0, 0, 0, 0};
  std::memcpy(bgc(0), b0, 12);
  std::memcpy(bgc(1), b1, 12);
  put(CopyOfSysInfo, SYSINFO_CLEAR + 12, 77.0f);
  for (int e = 0; e < 4; ++e) Cond_Set(e, 0, 0, 1, 2);
  Cond_Run(0, 1);
  Cond_Proc();
  Cond_Proc();  // x = 0.5
  EXPECT_FLOAT_EQ(get<float>(g_light, 128 * 15 + 16 * 7), 20.0f);
  EXPECT_FLOAT_EQ(get<float>(g_light, 128 * 15 + 16 * 7 + 12), 7.0f);
  EXPECT_FLOAT_EQ(get<float>(g_light, 128 * 15 + 48), -1.0f);
  EXPECT_FLOAT_EQ(get<float>(g_light, 128 * 16), -2.0f);
  EXPECT_EQ(get<int32_t>(g_fog, 64), 50);  // 50.5 truncated
  EXPECT_EQ(get<int32_t>(g_fog, 64 + 12), 5);
  EXPECT_FLOAT_EQ(get<float>(g_fogParam, 32), 20.0f);
  // Coefficients of near 20, far 30, intensities 0 and 100: A + B / z is 255 at 20 and 155 at 30.
  const float a = get<float>(g_fog, 64 + 24), b = get<float>(g_fog, 64 + 28);
  EXPECT_NEAR(a + b / 20.0f, 255.0f, 1e-3);
  EXPECT_NEAR(a + b / 30.0f, 155.0f, 1e-3);
  // Background: clear colour with its fourth value kept, second colour, third colour's alpha.
  EXPECT_FLOAT_EQ(clear_red(), 80.0f);
  EXPECT_FLOAT_EQ(get<float>(CopyOfSysInfo, SYSINFO_CLEAR + 12), 77.0f);
  EXPECT_EQ(CopyOfSysInfo[SYSINFO_BG_SECOND], 50);
  EXPECT_EQ(CopyOfSysInfo[SYSINFO_BG_SECOND + 1], 50);
  EXPECT_EQ(CopyOfSysInfo[SYSINFO_BG_THIRD + 3], 64);
  // Both frame buffers clear with it.
  EXPECT_EQ(DBUFF.clear0.rgbaq.data & 0xFFFFFFFFu, 80u | 77u << 24);
  EXPECT_EQ(DBUFF2.clear1.rgbaq.data & 0xFFFFFFFFu, 80u | 77u << 24);
}

TEST_F(Conditions, ScreenEffectKindRules) {
  // Group 0: entry 0 same kind, 1 from kind 0, 2 to kind 0, 3 both kinds set but different.
  const uint8_t kinds[4][2] = {{4, 4}, {0, 5}, {6, 0}, {2, 3}};
  for (int e = 0; e < 4; ++e)
    for (int n = 0; n < 2; ++n) {
      uint8_t* p = pfx_set(n) + 24 * e;
      p[0] = uint8_t(n ? 200 : 100);  // colour A red
      p[12] = uint8_t(n ? 0x55 : 0x11);  // first mode selector
      p[13] = uint8_t(n ? 40 : 20);      // its parameter
      p[18] = uint8_t(n ? 90 : 10);      // first extra byte
      p[23] = kinds[e][n];
    }
  Cond_Set(2, 0, 0, 1, 2);
  Cond_Run(0, 1);
  Cond_Proc();
  Cond_Proc();  // x = 0.5
  const auto* cur = reinterpret_cast<const StMapScrEffSt*>(g_scrEff);
  struct Want {
    uint8_t kind, selector, param, extra;
  };
  const Want want[4] = {{0, 0, 30, 50}, {5, 0x55, 40, 90}, {6, 0x11, 20, 10}, {3, 0x55, 30, 50}};
  for (int e = 0; e < 4; ++e) {
    SCOPED_TRACE(e);
    const StMapScrEffPresetSt& p = cur[0].preset[e];
    EXPECT_EQ(p.colour[0], 150);
    EXPECT_EQ(p.kind, want[e].kind);
    EXPECT_EQ(p.mode[0].mode, want[e].selector);
    EXPECT_EQ(p.mode[0].param, want[e].param);
    EXPECT_EQ(p.extra[0], want[e].extra);
  }
  Cond_Proc();  // the last step: every entry takes the to entry's form
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(cur[0].preset[e].kind, kinds[e][1]);
    EXPECT_EQ(cur[0].preset[e].mode[0].mode, 0x55);
    EXPECT_EQ(cur[0].preset[e].colour[0], 200);
  }
}

TEST_F(Conditions, BlendByPercentage) {
  put(light_set(3), 16, 100.0f);   // light 0, vector 1, x
  put(g_light, 16 + 12, 6.0f);     // current w stays
  bgc(3)[0] = 200;
  bgc(3)[11] = 100;
  CopyOfSysInfo[SYSINFO_BG_THIRD + 3] = 100;
  s_CondMng.elmt[0] = __cond_element_st{0, 0, 0, 1, 3, 25, {}, 0, 0};
  s_CondMng.elmt[3] = __cond_element_st{0, 0, 0, 1, 3, 25, {}, 0, 0};
  s_CondMng.elmt[1] = __cond_element_st{0, 0, 0, 1, 200, 25, {}, 0, 0};  // no such condition
  Cond_Run(1, 1);
  Cond_Proc();
  EXPECT_FLOAT_EQ(get<float>(g_light, 16), 25.0f);
  EXPECT_FLOAT_EQ(get<float>(g_light, 16 + 12), 6.0f);
  EXPECT_FLOAT_EQ(clear_red(), 50.0f);
  EXPECT_EQ(CopyOfSysInfo[SYSINFO_BG_THIRD + 3], 75);  // only the current alpha's share
  Cond_Proc();
  EXPECT_FLOAT_EQ(get<float>(g_light, 16), 43.75f);
  EXPECT_EQ(s_CondMng.run, 2);  // the blend keeps running
  EXPECT_EQ(get<int32_t>(g_fog, 0), 0);
}

TEST_F(Conditions, SetsPastTheStageBlockAreNotRead) {
  s_blockEnd = g_array + COND_BGC + COND_BGC_STRIDE * 4;  // sets 0-3 only
  bgc(5)[0] = 99;
  Cond_Set(3, 0, 0, 5, 0);
  Cond_Run(0, 1);
  Cond_Proc();
  EXPECT_FLOAT_EQ(clear_red(), 0.0f);
  EXPECT_EQ(s_CondMng.elements, 0);
  Cond_Set(3, 0, 0, 3, 0);
  Cond_Run(0, 1);
  Cond_Proc();
  EXPECT_FLOAT_EQ(clear_red(), 30.0f);
}

}  // namespace
