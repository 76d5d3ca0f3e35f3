// Point lights: a fixed pool of short-lived coloured lights. A light enters its slot number into
// the light lists of the models it reaches and takes it out again when it ends; the display-list
// build lights each model with the lights its list names.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

struct alignas(16) StPointLight {
  float pos[3];
  float inv_range2;       // 1 / range^2: the reach the lighting uses
  float colour[3];
  uint8_t slot;           // the slot's own number; 0 = free
  uint8_t target;         // PLIT_TARGET_*
  uint8_t type;           // 0 fading, 1 tracking
  uint8_t fresh;         // 1 until the init function has run
  int32_t life;           // frames left
  float range;
  uint8_t attached;       // follows a position and angles
  uint8_t pad29[3];
  gptr<float> follow_pos;  // 3 floats
  gptr<float> follow_rot;  // x, y, z angles orienting the beam
  float base_inv_range2;
  uint32_t pad38[2];
  float offset[4];        // beam direction in the followed frame
};
static_assert(sizeof(StPointLight) == 80 && offsetof(StPointLight, offset) == 64);

constexpr int PLIGHT_SLOTS = 128;  // slot 0 is never used
constexpr uint8_t PLIT_TARGET_MODELS = 1u << 0;
constexpr uint8_t PLIT_TARGET_MECHS = 1u << 1;
constexpr int PLIT_TYPE_FADE = 0, PLIT_TYPE_TRACK = 1;
// Mechs are reached this much beyond the light's range.
constexpr float PLIT_MECH_MARGIN = 18.0f;
// Length of an attached light's beam.
constexpr float PLIT_BEAM_LENGTH = 500.0f;

extern StPointLight PLight[PLIGHT_SLOTS];
extern int PLightNum;

using PointLightFunc = void (*)(StPointLight* light);
extern const PointLightFunc DF_PointLightInit[2];
extern const PointLightFunc DF_PointLightFunc[2];
extern const PointLightFunc DF_PointLightDestroy[2];

// The slot number, or -1 when the range is 1e-6 or less, the type unknown or no slot is free.
int DF_PutPointLight(int target, int type, const float* pos, float range, int life, float r, float g, float b);
int DF_AttachPointLight(int target, int type, float range, int life, float r, float g, float b, float* follow_pos,
                        float* follow_rot, const float* offset);
// Ends the light of slot 1..127 at once, taking it out of the model lists; other numbers do nothing.
void DF_DetachPointLight(int slot);
// The per-frame step: starts new lights, runs live ones and ends those whose life ran out.
void DF_PointLightProc();
// Clears every slot without touching the model lists (the sortie's models go with it).
void PLIT_Reset();
