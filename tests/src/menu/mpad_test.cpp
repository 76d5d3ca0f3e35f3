// Menu pad through the console pad service: hold counters and key repeat, diagonals, sticks as
// directions, a pad that appears, and the analog-mode request.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lib/tqlibpad/tqpad.h"
#include "runtime/input/ps2pad.h"
#include "src/lib/pad.h"
#include "src/menu/mpad.h"

namespace {

constexpr float PI = 3.1415927f;

class MenuPad : public ::testing::Test {
 protected:
  void SetUp() override {
    ps2pad_reset();
    tqpad_reset();
    Pad_Init();
    DF_MPAD_Reset();
    // Port 0 from its first frame to reading (find, info, analog, motor alignment), then the ten
    // frames a pad that appears is ignored.
    for (int i = 0; i < 15; ++i) frame(0);
    ASSERT_EQ(MPad[0].mode, 1);
  }
  void TearDown() override {
    ps2pad_reset();
    tqpad_reset();
    DF_MPAD_Reset();
  }
  // One menu frame with the pad library's button bits held on port 0.
  static void frame(uint16_t tq, uint8_t lx = 0x80, uint8_t ly = 0x80, uint8_t rx = 0x80, uint8_t ry = 0x80,
                    int port = 0) {
    const PadFrame f = {uint16_t((tq & 0xFF) << 8 | tq >> 8), lx, ly, rx, ry};
    ps2pad_latch(port, &f);
    tqpad_PadUpdate();
    DF_MPAD_Update();
  }
  static bool flag(int i) { return (MPad[0].repeat[i >> 3] >> (i & 7)) & 1; }
};

TEST_F(MenuPad, HeldKeysRepeatOnTheirFirstFrameThenEverySixFromEighteen) {
  std::vector<int> on;
  for (int f = 1; f <= 30; ++f) {
    frame(TQPAD_CROSS);
    ASSERT_EQ(MPad[0].hold[MPAD_CROSS], f);
    if (flag(MPAD_CROSS)) on.push_back(f);
  }
  EXPECT_EQ(on, (std::vector<int>{1, 18, 24, 30}));
  // Long holds cycle through 249-254 and keep repeating every six frames, at 252.
  std::vector<int> holds, at;
  for (int f = 31; f <= 300; ++f) {
    frame(TQPAD_CROSS);
    if (f > 280) holds.push_back(MPad[0].hold[MPAD_CROSS]);
    if (f > 260 && flag(MPAD_CROSS)) at.push_back(MPad[0].hold[MPAD_CROSS]);
  }
  for (int h : holds) EXPECT_TRUE(h >= 249 && h <= 254) << h;
  EXPECT_FALSE(at.empty());
  for (int h : at) EXPECT_EQ(h, 252);
  frame(0);
  EXPECT_EQ(MPad[0].hold[MPAD_CROSS], 0);
  EXPECT_FALSE(flag(MPAD_CROSS));
}

TEST_F(MenuPad, ButtonsLandInTheirOwnCounters) {
  frame(TQPAD_L2 | TQPAD_START | TQPAD_SELECT | TQPAD_R3);
  for (int i = 0; i < MPAD_BUTTONS; ++i) {
    const bool want = i == MPAD_L2 || i == MPAD_START || i == MPAD_SELECT || i == MPAD_R3;
    EXPECT_EQ(MPad[0].hold[i], want ? 1 : 0) << i;
  }
  EXPECT_EQ(MPad[0].repeat[1], 1u << (MPAD_L2 - 8) | 1u << (MPAD_START - 8) | 1u << (MPAD_SELECT - 8) |
                                   1u << (MPAD_R3 - 8));
}

TEST_F(MenuPad, DiagonalKeysRepeatTogether) {
  for (int f = 0; f < 10; ++f) frame(TQPAD_RIGHT);
  std::vector<int> right_on, down_on;
  for (int f = 0; f < 20; ++f) {
    frame(TQPAD_RIGHT | TQPAD_DOWN);
    EXPECT_EQ(MPad[0].hold[MPAD_DOWN], MPad[0].hold[MPAD_RIGHT]) << f;
    if (flag(MPAD_RIGHT)) right_on.push_back(MPad[0].hold[MPAD_RIGHT]);
    if (flag(MPAD_DOWN)) down_on.push_back(MPad[0].hold[MPAD_DOWN]);
  }
  EXPECT_EQ(right_on, (std::vector<int>{18, 24, 30}));
  EXPECT_EQ(down_on, right_on);
}

TEST_F(MenuPad, SticksThroughTheDeadZoneAndAsDirections) {
  frame(0, 0xFF, 0x80);  // full right
  EXPECT_EQ(MPad[0].leftStick[0], 1.0f);
  EXPECT_EQ(MPad[0].leftStick[2], 1.0f);
  EXPECT_NEAR(MPad[0].leftStick[3], PI / 2, 1e-6);
  EXPECT_EQ(MPad[0].hold[MPAD_RIGHT], 1);
  EXPECT_EQ(MPad[0].hold[MPAD_UP] | MPad[0].hold[MPAD_DOWN] | MPad[0].hold[MPAD_LEFT], 0);

  struct Case {
    uint8_t lx, ly;
    std::vector<int> held;  // of up, down, left, right
    float angle;
  };
  for (const Case& c : {Case{0x80, 0x00, {1, 0, 0, 0}, 0.0f}, Case{0x80, 0xFF, {0, 1, 0, 0}, PI},
                        Case{0x00, 0x80, {0, 0, 1, 0}, -PI / 2}, Case{0xFF, 0x00, {1, 0, 0, 1}, PI / 4},
                        Case{0x00, 0xFF, {0, 1, 1, 0}, -3 * PI / 4}}) {
    frame(0);
    frame(0, c.lx, c.ly);
    const stMPad& p = MPad[0];
    EXPECT_EQ((std::vector<int>{p.hold[0], p.hold[1], p.hold[2], p.hold[3]}), c.held) << int(c.lx) << "," << int(c.ly);
    EXPECT_NEAR(std::fabs(p.leftStick[3]), std::fabs(c.angle), 1e-5);
  }
  // Inside the dead zone: nothing.
  for (const uint8_t v : {uint8_t(128 - 38), uint8_t(128 + 38)}) {
    frame(0, v, v, v, v);
    for (const float* st : {MPad[0].leftStick, MPad[0].rightStick}) {
      EXPECT_EQ(st[0], 0.0f);
      EXPECT_EQ(st[2], 0.0f);
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(MPad[0].hold[i] + MPad[0].stickHold[i], 0);
  }
  // The right stick counts as its own four directions; up-left holds both.
  frame(0, 0x80, 0x80, 0x00, 0x00);
  EXPECT_EQ((std::vector<int>(MPad[0].stickHold, MPad[0].stickHold + 4)), (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(MPad[0].stickRepeat, 0x5);
  // Turned off, the sticks still read but act as no direction.
  MPad[0].stickOff = 1;
  frame(0, 0xFF, 0x80, 0x00, 0x00);
  EXPECT_EQ(MPad[0].leftStick[2], 1.0f);
  EXPECT_EQ(MPad[0].hold[MPAD_RIGHT] + MPad[0].stickHold[0], 0);
}

TEST_F(MenuPad, APadThatAppearsIsIgnoredForTenFrames) {
  ps2pad_set_connected(1, 1);
  int frames_with_pad = 0, first_read = 0;
  for (int f = 0; f < 40 && !first_read; ++f) {
    const PadFrame held = {uint16_t(TQPAD_CROSS >> 8), 0x80, 0x80, 0x80, 0x80};
    ps2pad_latch(1, &held);
    frame(0);
    if (MPad[1].mode == 255) {
      EXPECT_EQ(MPad[1].hold[MPAD_CROSS], 0);
      continue;
    }
    ++frames_with_pad;
    if (MPad[1].hold[MPAD_CROSS]) first_read = frames_with_pad;
  }
  EXPECT_EQ(first_read, 11);
  EXPECT_EQ(MPad[1].hold[MPAD_CROSS], 1);
  // Unplugged: cleared, mode 255.
  ps2pad_set_connected(1, 0);
  frame(0);
  frame(0);
  EXPECT_EQ(MPad[1].mode, 255);
  EXPECT_EQ(MPad[1].hold[MPAD_CROSS], 0);
}

TEST_F(MenuPad, DigitalPadIsAskedForAnalogMode) {
  TqPadSlot& s = __PADMNG.slot[0][0];
  s.cur_mode = 0;
  s.req_mode = TQPAD_MODE_NONE;
  DF_MPAD_Update();
  EXPECT_EQ(s.req_mode, TQPAD_MODE_ANALOG);
  EXPECT_EQ(s.lock, 3);
  EXPECT_EQ(MPad[0].mode, 0);
  EXPECT_EQ(MPad[0].leftStick[2], 0.0f);  // no sticks in digital mode
}

}  // namespace
