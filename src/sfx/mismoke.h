// Smoke trails and lightning bolts: a pool of 96 ribbons of points fed by a moving source, stepped
// once per sortie frame and drawn into the view's display list.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr int MAGIC3_RECORDS = 96;
constexpr int MAGIC3_IDS = 95;  // ids 1-95: the last record is never handed out
constexpr int MAGIC3_POINTS = 24, MAGIC3_POINTS_REDUCED = 8;
// Trail kinds (flag bits 0-1) and the object-source flag.
constexpr uint8_t MAGIC3_SMOKE = 0, MAGIC3_LIGHTNING = 1, MAGIC3_THIN = 2, MAGIC3_THIN2 = 3;
constexpr uint8_t MAGIC3_F_OBJECT = 4;
// States.
constexpr uint8_t MAGIC3_FREE = 0, MAGIC3_EMIT = 1, MAGIC3_DYING = 2;

struct _magic3_st {
  uint8_t state;
  uint8_t flags;
  uint16_t age;
  gptr<const float> velocity;  // new points drift by -0.5 x this vector
  uint8_t reserved8[8];
  gptr<const void> source;     // a point, or with MAGIC3_F_OBJECT a model object
  gptr<float[4]> points;       // oldest first, newest at n - 1
  gptr<float> strength;        // visible while >= 1
  gptr<float[4]> drift;
};
static_assert(sizeof(_magic3_st) == 32);

extern _magic3_st SmokeTop[MAGIC3_RECORDS];
extern int32_t Smoke;       // allocation cursor
extern int32_t n_smoke;     // free records
extern int32_t _smoke_pmax; // points per trail
extern int32_t MAGIC3_FRAME;
extern gptr<_magic3_st> SmokeDraw[MAGIC3_RECORDS];
extern int32_t n_SmokeDraw;

void DF_MAGIC3_Init(int reduced);
// A new trail fed by `point` (or, when it is null, by the model object `object`): its id 1-95, or
// 0 when none could be made.
int DF_MAGIC3_Appear(const float* point, const void* object, const float* velocity, int kind);
void DF_MAGIC3_Kill(int id);
void DF_MAGIC3_Proc();
void DF_MkDL_Magic3(uint32_t** cursor);
void Mismoke_AllDelete();
// A world point through WORLD_SCREEN_MATRIX: x and y in 12.4 screen units, depth, fog (0-4080).
void mismoke_project(int32_t out[4], const float v[4]);
// The quadwords DF_MkDL_Magic3 may write at most (the display-list frame's callout margin).
constexpr uint32_t MAGIC3_DL_QW = 2048;
