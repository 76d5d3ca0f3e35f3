// Menu pad: one record per pad port that turns the pad library's state into what menu code reads:
// hold counters, key-repeat flags, both sticks as magnitude and angle, the left stick acting as
// the direction pad and the right stick as four more directions.
#pragma once
#include <cstddef>
#include <cstdint>

// Hold counter order.
enum {
  MPAD_UP, MPAD_DOWN, MPAD_LEFT, MPAD_RIGHT, MPAD_TRIANGLE, MPAD_CROSS, MPAD_SQUARE, MPAD_CIRCLE,
  MPAD_L1, MPAD_L2, MPAD_L3, MPAD_R1, MPAD_R2, MPAD_R3, MPAD_START, MPAD_SELECT, MPAD_BUTTONS
};

struct stMPad {
  uint8_t hold[MPAD_BUTTONS];  // 0 released, 1 first frame held, counting up, 249-254 after a long hold
  float leftStick[4];          // x, y, magnitude, angle (0 up, positive to the right)
  float rightStick[4];
  uint8_t repeat[2];       // bit per button in hold order, byte 1 from L1
  uint8_t stickRepeat;     // right stick up, down, left, right
  uint8_t mode;            // 255 no pad, 0 digital, 1 and 2 analog
  uint8_t stickOff;        // the sticks do not act as directions
  uint8_t stickHold[4];    // right stick up, down, left, right
};
static_assert(sizeof(stMPad) == 60);
static_assert(offsetof(stMPad, leftStick) == 16 && offsetof(stMPad, repeat) == 48 && offsetof(stMPad, stickHold) == 53);

extern stMPad MPad[2];
extern int32_t MPadUser;

// Clears both records and the wait counters' effect on them; MPadUser := 0.
void DF_MPAD_Init();
// Once per menu frame after the pad library's step.
void DF_MPAD_Update();
// DF_MPAD_Init and the wait counters back to 0, as at load (tests).
void DF_MPAD_Reset();
