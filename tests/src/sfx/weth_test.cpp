// Weather particles: the emitter's states and draws, slots and the cursor, the kinds' motion and
// life, and the packets of the draw.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/libc/libc.h"
#include "lib/vu0/vu0.h"
#include "src/camera/cam.h"
#include "src/gfx/libgs.h"
#include "src/gfx/mkdl_int.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/sfx/weth.h"
#include "tests/support/log_capture.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/rq_records.h"

namespace {

// Counts the occupied slots; an id of 0 marks a free one.
int live() {
  int n = 0;
  for (const __rain_st& r : s_Rain) n += r.id != 0;
  return n;
}

// Gives each test empty particle slots, default settings, a camera at the origin and a projection
// simple enough to work out pixels by hand. Particles, matrices and FRAME are globals, so the
// tear-down clears the particles and the frame count again for whatever runs next.
class Weather : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh();
    GS_ListReset();
    WETH_Reset();
    WETH_RainInit();
    ViewCamID[0] = 0;
    std::memset(CAM[0].eye, 0, sizeof CAM[0].eye);
    // World (x, y, z) lands on screen pixel (x, y) around the GS centre, at depth 16 z.
    std::memset(WORLD_SCREEN_MATRIX, 0, sizeof WORLD_SCREEN_MATRIX);
    for (int i = 0; i < 4; ++i) WORLD_SCREEN_MATRIX[i][i] = 1.0f;
    WORLD_SCREEN_MATRIX[3][0] = WORLD_SCREEN_MATRIX[3][1] = 2048.0f;
    sceVu0UnitMatrix(CAMERA_MATRIX2);
    std::memset(g_vu0_macro.vf[VU0_MACRO_FOG1], 0, 16);
    std::memset(g_vu0_macro.vf[VU0_MACRO_FOG2], 0, 16);
    // Two opposite corners, 2 units either side of the particle, so a sprite covers 4 by 4 pixels.
    const float corners[2][4] = {{-2, -2, 0, 1}, {2, 2, 0, 1}};
    std::memcpy(rain_xyz__S__src_sfx_weth, corners, sizeof corners);
    FRAME = 1;
  }
  void TearDown() override {
    WETH_RainInit();
    GS_ListReset();
    FRAME = 0;
  }
  // Places one particle exactly, without the emitter's random draws, and requires that a slot was
  // free. A failed assertion leaves only this helper, not the calling test.
  static void at(float x, float y, float z, int kind) {
    const float p[4] = {x, y, z, 1.0f};
    ASSERT_EQ(WETH_AppearRain(p, 0, 0, kind), 1);
  }
};

TEST_F(Weather, TheClearedBlockEmitsAndDrawsNothing) {
  const int before = PBuffID;
  ps2_srand(7);
  WETH_RainProc();
  WETH_WeatherProc();
  WETH_DrawRain();
  EXPECT_EQ(live(), 0);
  // After the same seed, the first value must come out again; a single draw spent in between would
  // shift it.
  const int next = ps2_rand();
  ps2_srand(7);
  EXPECT_EQ(next, ps2_rand());  // no draws used
  EXPECT_EQ(rq_record_totals().verts, 0u);
  EXPECT_EQ(PBuffID, before ^ 1);  // only the register list was sent
}

TEST_F(Weather, RainIsDrawnOnElevenFramesAndFreedOnItsTwelfthStep) {
  at(0, 0, 100, 0);
  std::vector<int> drawn;
  // The step counts the life of 12 down before the draw, so the first draw sees 11 and the twelfth
  // step frees the particle before it can be drawn. Clearing the records each frame keeps the
  // counts separate.
  for (int f = 0; f < 13; ++f) {
    WETH_WeatherProc();
    rq_fresh();
    WETH_DrawRain();
    drawn.push_back(int(rq_record_verts(1)));
  }
  EXPECT_EQ(drawn, (std::vector<int>{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0}));
  EXPECT_EQ(live(), 0);
}

TEST_F(Weather, KindsMoveBuildTheirSecondPointAndLiveTheirLife) {
  // The move is added to the position on each step, and the end is an offset from the moved
  // position. Kind 0 starting at (10, 20, 30) goes to (14, 84, 34), with its second point at (18,
  // 156, 38).
  struct Case {
    int kind;
    float move[3], end[3];
    int life, draw;
  } cases[] = {{0, {4, 64, 4}, {4, 72, 4}, 12, 0},
               {1, {4, 4, 4}, {32, 4, 32}, 64, 256},
               {2, {4, 4, 4}, {32, 4, 32}, 64, 512},
               {3, {4, 64, 4}, {32, 4, 64}, 12, 768}};
  for (const Case& c : cases) {
    WETH_RainInit();
    at(10, 20, 30, c.kind);
    const __rain_st& r = s_Rain[0];
    EXPECT_EQ(r.life, c.life);
    EXPECT_EQ(r.draw, c.draw);
    WETH_WeatherProc();
    for (int a = 0; a < 3; ++a) {
      const float p = (a == 0 ? 10.0f : a == 1 ? 20.0f : 30.0f) + c.move[a];
      EXPECT_EQ(r.pos[a], p) << c.kind;
      EXPECT_EQ(r.end[a], p + c.end[a]) << c.kind;
    }
    EXPECT_EQ(r.life, c.life - 1);
  }
  // Snow follows the settings.
  WETH_RainInit();
  // The snow settings give kind 1 its life and its motion, so the particle is gone after three
  // steps instead of 64.
  SnowFrm = 3;
  SnowVec[1] = -1.0f;
  at(0, 0, 0, 1);
  WETH_WeatherProc();
  EXPECT_EQ(s_Rain[0].pos[1], -1.0f);
  WETH_WeatherProc();
  WETH_WeatherProc();
  EXPECT_EQ(live(), 0);
  WETH_Reset();
  EXPECT_EQ(SnowFrm, 64);
  EXPECT_EQ(SnowVec[1], 4.0f);
  EXPECT_EQ(RainRGBA[0][2], 108);
  EXPECT_EQ(RainRGBA[1][3], 128);
}

TEST_F(Weather, AFullPoolDropsEmissionsButSpendsTheirDrawsAndTheCursorWraps) {
  for (int i = 0; i < RAIN_PARTICLES; ++i) at(0, 0, 100, 0);
  // The cursor is the index after the last slot taken, so a full pool leaves it one past the end.
  EXPECT_EQ(s_NowRainTop, RAIN_PARTICLES);
  const float p[4] = {0, 0, 0, 1};
  EXPECT_EQ(WETH_AppearRain(p, 0, 0, 0), 0);
  g_RainParam.count = 3;
  g_RainParam.range[0] = 100.0f;
  ps2_srand(11);
  WETH_RainProc();
  const int after = ps2_rand();
  ps2_srand(11);
  // Each emission spends three draws, so three dropped emissions must use nine. The random
  // sequence then does not depend on how full the pool is.
  for (int i = 0; i < 9; ++i) ps2_rand();
  EXPECT_EQ(after, ps2_rand());
  EXPECT_EQ(live(), RAIN_PARTICLES);
  // A slot freed below the cursor is found after the search wraps.
  s_Rain[5].id = 0;
  ps2_srand(11);
  g_RainParam.count = 1;
  WETH_RainProc();
  // The search starts at the end, wraps to 0 and stops at index 5. The id is the index plus one,
  // and the cursor moves on to 6.
  EXPECT_EQ(s_Rain[5].id, 6);
  EXPECT_EQ(s_Rain[5].a, 5);
  EXPECT_EQ(s_Rain[5].b, 16);
  EXPECT_EQ(s_NowRainTop, 6);
  // The emission box around the camera.
  EXPECT_GE(s_Rain[5].pos[0], -100.0f);
  EXPECT_LE(s_Rain[5].pos[0], 100.0f);
  EXPECT_EQ(s_Rain[5].pos[3], 1.0f);
}

TEST_F(Weather, EmitterStatesAndTheRamp) {
  g_RainParam.count = 2;
  // The ramp rises on odd frames only, while both frames emit their full count of 2, which makes 4
  // particles.
  FRAME = 1;
  WETH_RainProc();
  EXPECT_EQ(g_RainParam.ramp, 1);
  FRAME = 2;
  WETH_RainProc();
  EXPECT_EQ(g_RainParam.ramp, 1);  // even frames do not ramp
  EXPECT_EQ(live(), 4);
  // Stopping with a ramp of 0: one frame of full emission, then stopped.
  WETH_RainInit();
  g_RainParam.count = 3;
  // State 1 is stopping and state 2 stopped. The second call must add nothing to the three
  // particles.
  g_RainParam.state = 1;
  WETH_RainProc();
  EXPECT_EQ(live(), 3);
  EXPECT_EQ(g_RainParam.state, 2);
  EXPECT_EQ(g_RainParam.ramp, 0);
  WETH_RainProc();
  EXPECT_EQ(live(), 3);
}

TEST_F(Weather, AKindOutsideTheTablesEmitsNothing) {
  LogCapture log;
  g_RainParam.count = 2;
  g_RainParam.kind = 4;
  WETH_RainProc();
  g_RainParam.kind = -1;
  WETH_RainProc();
  EXPECT_EQ(live(), 0);
  const float p[4] = {0, 0, 0, 1};
  EXPECT_EQ(WETH_AppearRain(p, 0, 0, 7), 0);
  // Three refusals with kinds 4, -1 and 7 produce a single line, so the message is not repeated.
  EXPECT_EQ(log.starting("weth: weather kind").size(), 1u);
}

TEST_F(Weather, StreaksWithAnEndOutsideTheAreaAreNotDrawn) {
  // One step adds (4, 64, 4) before the draw. In the second case x becomes 2048 - 2096 = -48. In
  // the third the first point fits at (2048 + 1994) * 16 = 64672, but the second gives 65824,
  // above 65535. In the last the depth is 1100004 * 16 = 17600064, above 16777215.
  struct Case {
    float x, y, z;
    uint32_t verts;
  } cases[] = {{0, 0, 100, 2},            // inside
               {-2100, 0, 100, 0},        // first point left of 0
               {0, 1930, 100, 0},         // second point (y + 72) past 0xFFFF
               {0, 0, 1100000, 0}};       // depth past 24 bits
  for (const Case& c : cases) {
    WETH_RainInit();
    at(c.x, c.y, c.z, 0);
    WETH_WeatherProc();
    rq_fresh();
    WETH_DrawRain();
    EXPECT_EQ(rq_record_verts(1), c.verts) << c.x << " " << c.y << " " << c.z;
  }
}

TEST_F(Weather, SpritesGoSixteenToAKick) {
  for (int n : {1, 16, 17, 40}) {
    WETH_RainInit();
    for (int i = 0; i < n; ++i) at(float(i), 0, 100, 1);
    WETH_WeatherProc();
    rq_fresh();
    const int before = PBuffID;
    WETH_DrawRain();
    // Rounds up, so 16 sprites need one kick and 17 need two. One more kick sends the register
    // list. PBuffID flips at each kick, so only the parity shows: 16 sprites leave it unchanged
    // and 17 flip it.
    const int kicks = (n + 15) / 16;
    EXPECT_EQ(PBuffID, before ^ ((1 + kicks) & 1)) << n;
    EXPECT_EQ(rq_record_verts(3), uint32_t(2 * n)) << n;
  }
  // The first group's packet: tag, then ST, colour and corner for each vertex.
  WETH_RainInit();
  at(10, 20, 100, 1);
  WETH_WeatherProc();
  // Taken before the draw: the register list goes out in this buffer and the sprites in the other
  // one.
  const int id = PBuffID;
  WETH_DrawRain();
  const uint32_t* q = PrimitiveBuffer(id ^ 1);
  EXPECT_EQ(q[0], 0x8002u);
  EXPECT_EQ(q[1], (1u << 14) | (0x56u << 15) | (3u << 28));
  EXPECT_EQ(q[2], 0x412u);
  // The tag, the ST and the colour take four words each, so the first corner starts at word 12 and
  // the first colour at word 8.
  const int32_t* v = reinterpret_cast<const int32_t*>(q + 12);
  // Coordinates are in sixteenths of a pixel, so x is 2060 * 16.
  EXPECT_EQ(v[0], (2048 + 14 - 2) * 16);  // x + move 4 - corner 2
  EXPECT_EQ(v[1], (2048 + 24 - 2) * 16);
  EXPECT_EQ(v[2], 104 * 16);
  EXPECT_EQ(q[8], 96u);  // the first colour
  EXPECT_EQ(q[11], 32u);
}

}  // namespace
