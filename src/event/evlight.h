// Event lights (colour effects on the stage's lights), event motion paths (key-framed position
// and angle paths with cubic-spline keys) and event polygons (a path applied every frame to a
// mech, a stage model or a camera).
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

// ---- event lights ----
constexpr int LIT_SLOTS = 32;
constexpr int LIT_EFFECTS = 128;      // a next effect of 128 or more ends the chain
constexpr int LIT_EFFECT_BYTES = 32;  // one record of the effect table
constexpr uint32_t STG_LIGHT_START = 0x62900;  // stage array: the effect light i starts with
enum : uint8_t { LIT_FREE = 0, LIT_FINISHED = 1, LIT_RUNNING = 2, LIT_HOLDING = 3 };
enum : uint8_t { LIT_BLEND = 1, LIT_SINE = 2, LIT_BLINK = 3 };
constexpr uint8_t LIT_REPEAT_FOREVER = 255;

struct _lit_tag;
using LitProc = void(_lit_tag* slot);
struct _lit_tag {
  uint8_t state;
  uint8_t light;
  uint8_t effect;
  uint8_t repeats;
  int16_t counter;
  int16_t pad;
  gptr<float> colour;  // the light's colour vector in the stage's light table
  gptr<LitProc> proc;
};
static_assert(sizeof(_lit_tag) == 16);
extern _lit_tag s_LitTag[LIT_SLOTS];
extern uint8_t* s_pLitData;

void DF_LIT_Init(void* effects);
void DF_LIT_Set(int light, int effect);
void DF_LIT_Proc();
void __EvLight_Exec(_lit_tag* slot);

// ---- event motion paths ----
constexpr int EVMI2_SLOTS = 16;
constexpr int EVMI2_KEY_BYTES = 128;
constexpr uint16_t EVMI2_END = 0xFFFF;
struct EvMi2St {
  uint8_t running;
  uint8_t pad1;
  uint8_t hold;  // 1: back to the start at the end
  uint8_t pad3;
  int32_t group;
  int32_t frame;
  int32_t key;
};
static_assert(sizeof(EvMi2St) == 16);
extern EvMi2St s_EvMi2[EVMI2_SLOTS];

void EVMI2_Init();
EvMi2St* EVMI2_Entry(int group, int hold);
void EVMI2_Proc();
int EVMI2_IsMI2AnimEnd(const EvMi2St* slot);
void EVMI2_GetMI2InterpolatePos(float* out, const EvMi2St* slot);
void EVMI2_GetMI2InterpolateAng(float* out, const EvMi2St* slot);

// ---- event polygons ----
constexpr int EVPOLYG_SLOTS = 16;
enum : uint8_t {
  EVPOLYG_MECH = 0, EVPOLYG_MAP = 1, EVPOLYG_OBJECT = 2, EVPOLYG_DOBJ = 3, EVPOLYG_CHR = 4, EVPOLYG_CAMERA = 5,
  EVPOLYG_NONE = 6,
};
struct EvPolygSt {
  uint8_t running;
  uint8_t mode;  // 1: loops
  uint8_t camMode;
  uint8_t type;
  uint8_t number;
  uint8_t pad[3];
  gptr<EvMi2St> path;
  uint32_t pad0c;
};
static_assert(sizeof(EvPolygSt) == 16);
extern EvPolygSt s_EvPolyg[EVPOLYG_SLOTS];

void EVPOLYG_Init();
EvMi2St* EVPOLYG_Entry(int group, int type, int number, int mode, int camMode);
void EVPOLYG_Proc();
int EVPOLYG_GetEvpolygType(int kind);

// Back to the state at program start (tests).
void EvLight_Reset();
