// The point-light pool: short-lived coloured lights that models name by slot number in their
// light lists, and whose first two quadwords the model block of the display list copies.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

struct alignas(16) StPointLight {
  float pos[3];
  float inv_range2;         // 1 / range^2: the reach the lighting uses
  float colour[3];
  uint8_t slot;             // the slot's own number; 0 = free
  uint8_t target;           // bit 0 lights stage models, bit 1 the mechs
  uint8_t type;             // 0 fading, 1 tracking
  uint8_t fresh;            // 1 until the light's init function has run
  int32_t life;             // frames left
  float range;
  uint8_t attached;         // 1: follows a position and angles
  uint8_t pad29[3];
  gptr<float> follow_pos;   // 3 floats the attached light starts from
  gptr<float> follow_rot;   // x, y, z angles orienting its beam
  float base_inv_range2;    // restored into inv_range2 on every attached update
  alignas(16) float offset[4];  // beam direction in the followed frame
};
static_assert(sizeof(StPointLight) == 80 && offsetof(StPointLight, life) == 0x20 && offsetof(StPointLight, offset) == 0x40);

constexpr int PLIGHT_SLOTS = 128;
// Slot 0 is never used, so at most 127 lights live at once.
extern StPointLight PLight[PLIGHT_SLOTS];
// Live lights, recounted every frame.
extern int PLightNum;
