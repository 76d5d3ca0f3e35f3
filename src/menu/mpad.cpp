/*
 * Turns the raw state of two pads into hold counts, repeat flags and stick values in MPad.
 * DF_MPAD_Update reads the hardware once and then updates each pad: it checks the mode, scales the
 * sticks, merges stick directions into the button word and counts how long each key is held. The
 * counts build on the previous call, so it is meant to run once a frame.
 */
#include "src/menu/mpad.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "lib/tqlibpad/tqpad.h"
#include "src/lib/pad.h"

stMPad MPad[2];
int32_t MPadUser;

namespace {

constexpr float PI = 3.1415927f;
constexpr int WAIT_FRAMES = 10;
// Frames a pad stays ignored after it appears; kept between menu runs.
int s_wait[2];

// Button word masks in hold order, then the right stick's directions.
constexpr uint32_t k_mask[MPAD_BUTTONS + 4] = {
    0x10,   0x40,   0x80,  0x20,  0x1000, 0x4000, 0x8000, 0x2000, 0x400,   0x100,
    0x2,    0x800,  0x200, 0x4,   0x8,    0x1,    0x10000, 0x20000, 0x40000, 0x80000};
// Sector bits clockwise from up, for each stick.
constexpr uint32_t k_left_sector[8] = {0x10, 0x30, 0x20, 0x60, 0x40, 0xC0, 0x80, 0x90};
constexpr uint32_t k_right_sector[8] = {0x10000, 0x90000, 0x80000, 0xA0000, 0x20000, 0x60000, 0x40000, 0x50000};

float axis(uint8_t v) {
  float f = (float(v) - 128.0f) / 128.0f;
  const float a = std::fabs(f);
  // Cuts out the middle 30 percent and stretches the rest to start from 0: 192 gives 0.5 and then
  // about 0.29. The next line rounds the ends, so 255, which gives about 0.99, becomes 1.
  f = a > 0.3f ? std::copysign((a - 0.3f) / 0.7f, f) : 0.0f;
  if (std::fabs(f) > 0.98f) f = std::copysign(1.0f, f);
  return f;
}

void update_stick(float* st, uint8_t xv, uint8_t yv) {
  const float x = axis(xv), y = axis(yv);
  st[0] = x;
  st[1] = y;
  const float mag = std::sqrt(x * x + y * y);
  st[2] = mag < 1.0f ? mag : 1.0f;
  // The angle is 0 at y = -1 and grows towards positive x, matching the clockwise sector tables.
  st[3] = std::atan2(x, -y);
}

uint32_t sector_bits(const float* st, const uint32_t* table) {
  if (!(st[2] > 0.25f)) return 0;
  // The added eighth of pi centres each sector on its direction. An angle of -pi/2 gives -2, which
  // the next line turns into sector 6.
  int s = int(std::floor((st[3] + PI / 8) / (PI / 4)));
  s = ((s % 8) + 8) % 8;
  return table[s];
}

bool get_flag(const stMPad& r, int i) {
  if (i < MPAD_BUTTONS) return (r.repeat[i >> 3] >> (i & 7)) & 1;
  return (r.stickRepeat >> (i - MPAD_BUTTONS)) & 1;
}
void set_flag(stMPad& r, int i, bool on) {
  uint8_t& b = i < MPAD_BUTTONS ? r.repeat[i >> 3] : r.stickRepeat;
  const int bit = i < MPAD_BUTTONS ? (i & 7) : i - MPAD_BUTTONS;
  b = uint8_t(on ? b | (1u << bit) : b & ~(1u << bit));
}
uint8_t& hold_of(stMPad& r, int i) { return i < MPAD_BUTTONS ? r.hold[i] : r.stickHold[i - MPAD_BUTTONS]; }

// Both keys of a diagonal take the older press's count and flag, so they repeat together.
void sync_pair(stMPad& r, int a, int b) {
  uint8_t& ha = hold_of(r, a);
  uint8_t& hb = hold_of(r, b);
  // Pairs with a released key are left alone. With counts of 20 and 1, both become 20.
  if (!ha || !hb || ha == hb) return;
  if (ha < hb) {
    ha = hb;
    set_flag(r, a, get_flag(r, b));
  } else {
    hb = ha;
    set_flag(r, b, get_flag(r, a));
  }
}

void clear_keep_mode(stMPad& r, uint8_t mode) {
  std::memset(&r, 0, sizeof r);
  r.mode = mode;
}

void update_pad(int pad) {
  stMPad& r = MPad[pad];
  const int mode = tqpad_PadGetCurrentMode(pad, 0);
  if (mode == 0) tqpad_PadModeAnalog(pad, 0, 3);
  if (mode == 255) {
    clear_keep_mode(r, 255);
    s_wait[pad] = WAIT_FRAMES;
    return;
  }
  if (s_wait[pad] > 0) {
    --s_wait[pad];
    clear_keep_mode(r, uint8_t(mode));
    return;
  }
  r.mode = uint8_t(mode);
  const TqPadData* d = tqpad_PadRead(pad, 0);
  uint32_t word = d ? d->on : 0;
  if (d && (mode == 1 || mode == 2)) {
    update_stick(r.rightStick, d->rx, d->ry);
    update_stick(r.leftStick, d->lx, d->ly);
  } else {
    std::memset(r.leftStick, 0, sizeof r.leftStick);
    std::memset(r.rightStick, 0, sizeof r.rightStick);
  }
  if (!r.stickOff) word |= sector_bits(r.leftStick, k_left_sector) | sector_bits(r.rightStick, k_right_sector);
  for (int i = 0; i < MPAD_BUTTONS + 4; ++i) {
    uint8_t& h = hold_of(r, i);
    if (word & k_mask[i]) {
      h = uint8_t(h + 1);
      // Going back to 249 keeps the repeat rhythm, as the count then cycles through six values,
      // 249 to 254, and only 252 sets the flag.
      if (h == 255 || h == 0) h = 249;
    } else {
      h = 0;
    }
    // Fires at count 1, then at 18, 24, 30 and so on.
    set_flag(r, i, h == 1 || (h >= 18 && (h - 18) % 6 == 0));
  }
  for (int base : {0, int(MPAD_BUTTONS)})
    for (const auto& pr : {std::pair{0, 2}, std::pair{0, 3}, std::pair{1, 2}, std::pair{1, 3}})
      sync_pair(r, base + pr.first, base + pr.second);
}

}  // namespace

void DF_MPAD_Init() {
  std::memset(MPad, 0, sizeof MPad);
  MPadUser = 0;
}

void DF_MPAD_Update() {
  Pad_ReadData();
  for (int pad = 0; pad < 2; ++pad) update_pad(pad);
}

void DF_MPAD_Reset() {
  DF_MPAD_Init();
  s_wait[0] = s_wait[1] = 0;
}
