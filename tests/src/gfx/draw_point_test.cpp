/*
 * Projects points to the screen with the matrix captured by the last kick, or with one passed in,
 * and checks the fixed-point results, the limits on the eye plane and the matrix left in VU0.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "runtime/plat/gptr.h"
#include "src/camera/cam.h"
#include "src/gfx/draw.h"
#include "tests/support/rq_fresh.h"

namespace {

alignas(16) uint32_t g_end[4] = {7u << 28, 0, 0, 0};  // an empty chain to kick

TEST(ScreenPoint, ReadsTheMatrixOfTheLastKick) {
  rq_fresh();
  Draw_ResetState();
  float m[4][4] = {};
  m[0][0] = 2, m[1][1] = 3, m[2][2] = 4, m[3][3] = 1;
  m[3][0] = 2048, m[3][1] = 2048;
  std::memcpy(WORLD_SCREEN_MATRIX, m, sizeof m);
  MapKickP = reinterpret_cast<void*>(uintptr_t(gaddr(g_end)));
  Draw_KickDmaDl();
  WORLD_SCREEN_MATRIX[0][0] = 100;  // the next frame's matrix, not yet kicked
  const float p[4] = {10, -20, 0.5f, 1};
  int32_t out[4];
  DF_CALC_ScreenPoint(out, p);
  // x is 10 * 2 + 2048 in 1/16 units; the unkicked 100 would give 3048 instead.
  EXPECT_EQ(out[0], (2048 + 20) * 16);
  EXPECT_EQ(out[1], (2048 - 60) * 16);
  EXPECT_EQ(out[2], 32);
  EXPECT_EQ(out[3], 16);
  Draw_ResetState();
}

TEST(ScreenPoint, EyePlaneSaturatesAndTheMatrixStaysInVu0) {
  float m[4][4] = {};
  m[0][0] = 1, m[1][1] = 1, m[2][3] = 1;  // w' = z: the eye plane is z = 0
  const float p[4] = {5, -5, 0, 1};
  int32_t out[4];
  DF_CALC_ScreenPointEx(out, p, m);
  // With w' at 0 the sign decides: x 5 goes to the maximum, y -5 to the minimum.
  EXPECT_EQ(out[0], INT32_MAX);
  EXPECT_EQ(out[1], INT32_MIN);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], INT32_MAX);
  EXPECT_EQ(std::memcmp(&g_vu0_macro.vf[VU0_MACRO_MATRIX], m, sizeof m), 0);
}

}  // namespace
