// Stage conditions: numbered sets of lights, fog, screen effects and background colours in the
// stage array, and the per-element change (along a curve over a number of frames) or blend (by a
// percentage each frame) of the stage's current values towards one of them.
#pragma once
#include <cstdint>

constexpr int COND_ELEMENTS = 4;  // 0 lights, 1 fog, 2 screen effect, 3 background colour
constexpr int COND_SETS = 16;
constexpr int COND_CURVES = 5;

// Stage-array offsets of the condition sets and their strides.
constexpr uint32_t COND_LIGHT = 0x63B80, COND_LIGHT_STRIDE = 0x800;
constexpr uint32_t COND_FOG_COLOUR = 0x6BB80, COND_FOG_COLOUR_STRIDE = 0x200;
constexpr uint32_t COND_FOG_RANGE = 0x6DB80, COND_FOG_RANGE_STRIDE = 0x100;
constexpr uint32_t COND_PFX = 0x6EB80, COND_PFX_STRIDE = 0x600;
constexpr uint32_t COND_BGC = 0x74B80, COND_BGC_STRIDE = 12;

// Where the background colours live in CopyOfSysInfo.
constexpr int SYSINFO_BG_SECOND = 0x50;  // 3 bytes
constexpr int SYSINFO_BG_THIRD = 0x54;   // 4 bytes

struct __cond_element_st {
  uint8_t from;
  uint8_t to;
  uint8_t curve;
  uint8_t blend_on;
  uint8_t blend_cond;
  uint8_t blend_rate;  // percent
  uint8_t pad06[2];
  int32_t length;
  int32_t frame;
};
static_assert(sizeof(__cond_element_st) == 16);

struct __cond_mng_st {
  uint16_t run;       // bit 0 change running, bit 1 blend running
  uint16_t elements;  // bit i: element i changing
  __cond_element_st elmt[COND_ELEMENTS];
};
static_assert(sizeof(__cond_mng_st) == 68);

extern __cond_mng_st s_CondMng;
extern uint8_t s_NowCond[COND_ELEMENTS];

using CondIntpFunc = float(int32_t frame, int32_t length);
float __cond_IntpLinear(int32_t frame, int32_t length);
float __cond_IntpSin(int32_t frame, int32_t length);
float __cond_IntpPulse(int32_t frame, int32_t length);
float __cond_IntpEaseIn(int32_t frame, int32_t length);
float __cond_IntpEaseOut(int32_t frame, int32_t length);
extern CondIntpFunc* const cond_intp_func[COND_CURVES];

void Cond_Init();
int Cond_Set(int element, int curve, int from, int to, int length);
void Cond_SetNowCond(int element, int condition);
void Cond_Run(int mode, int on);
void Cond_Proc();
