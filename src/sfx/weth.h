// Weather particles around the viewing camera: rain drawn as streaks, snow and a second rain kind
// as camera-facing sprites. The stage events run the emitter, the motion and the draw.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr int RAIN_PARTICLES = 1024;
constexpr int RAIN_KINDS = 4;
// Particles of one GIF path 3 kick.
constexpr int RAIN_GROUP = 16;

struct __rain_st;
using RainProc = void (*)(__rain_st*);

struct alignas(16) __rain_st {
  float pos[4];
  float end[4];  // the streak's second point; rewritten every frame
  uint16_t id;   // slot + 1, 0 free
  int16_t life;
  int32_t a, b;
  gptr<void> proc;  // RainProc; a record without one is not moved
  uint16_t draw;    // kind x 256
  uint8_t pad[10];
};
static_assert(sizeof(__rain_st) == 64);

struct RainParamSt {
  float offset[3];
  float range[3];
  int32_t count;
  int32_t ramp;
  int8_t kind;    // 0 rain, 1 snow, 2 snow 2, 3 rain 2
  uint8_t state;  // 0 running, 1 stopping, 2 stopped
  uint8_t pad[2];
};
static_assert(sizeof(RainParamSt) == 36);

extern __rain_st s_Rain[RAIN_PARTICLES];
extern int32_t s_NowRainTop;
extern RainParamSt g_RainParam;

// Settings; WETH_Reset restores their defaults. The first colour of RainRGBA is the colour of
// every particle drawn.
extern int32_t RainRGBA[2][4];
extern int32_t SnowFrm;
extern float SnowVec[4];
extern float SnowScale;
// Data tables of the module filled at boot: the sprite's two corners in camera-aligned space, and
// the module's TEX0 values (the draw uses the second).
extern float rain_xyz__S__src_sfx_weth[2][4];
extern uint64_t tex0__S__src_sfx_weth[2];

void WETH_RainInit();
void WETH_Reset();
void WETH_RainProc();
void WETH_WeatherProc();
void WETH_DrawRain();
// One particle at position (copied as given) of a kind 0..3; 1, or 0 when the pool is full or the
// kind has no procedures.
int WETH_AppearRain(const float* position, int a, int b, int kind);
