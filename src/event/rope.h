// Ropes: chains of points under gravity with fixed segment lengths that turn a rope model's
// consecutive objects along them every frame.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct StModel;

constexpr int ROPE_MAX = 8;
constexpr int32_t ROPE_PIN_FIRST = 1 << 0;  // first point held at the anchor
constexpr int32_t ROPE_PIN_LAST = 1 << 1;   // last point held at the end matrix
constexpr int32_t ROPE_STRETCH = 1 << 2;    // segments scale with their length
constexpr int32_t ROPE_GROUND = 1 << 3;     // points kept above the ground height

struct RopePointSt {
  float prev[4];
  float pos[4];
  float vel[4];
};
static_assert(sizeof(RopePointSt) == 48);

struct RopeSt {
  gptr<StModel> model;
  gptr<float[4][4]> end;
  gptr<RopePointSt> points;
  int32_t flags;
  int16_t first;
  int16_t last;
  int32_t count;
  float length;
  float ground;
  float anchor[4];
};
static_assert(sizeof(RopeSt) == 48);

extern RopeSt s_RopeData[ROPE_MAX];
extern int32_t s_NowCtrlRopeNum;

void Rope_Init();
// The rope number, or -1 when the request is refused.
int Rope_Entry(StModel* model, float (*end)[4][4], int first, int last, float length);
// op 0 sets the flags to bits, 1 sets bits, 2 clears bits.
void Rope_SetFlag(int rope, int bits, int op);
void Rope_CtrlProc();
