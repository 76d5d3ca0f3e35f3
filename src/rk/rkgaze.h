// Gaze lock (a second, wider lock sweep while on) and the blinking part (the mech and its carried
// models flicker, then turn half transparent), both switched with pad function 13.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/stat/lock.h"

struct RkPlayerSt;

constexpr int RK_SPECIAL_KEY = 13;

struct RkGazeSt {
  gptr<RkPlayerSt> mech;
  StWeaponLockManage lock;
  WepSightSt sight;  // the mech's working sight, widened
  uint16_t active;
  uint16_t pad;
};

struct RkOpcSt {
  gptr<RkPlayerSt> mech;
  float alpha;
  int32_t on;
  int32_t frames;
};

static_assert(sizeof(RkGazeSt) <= 2048 && sizeof(RkOpcSt) <= 128, "the blocks fit their areas");

// The flicker generators shared by all mechs: on-early, on-middle, off-early, off-middle.
extern float opc_frand[4];
// Puts the generators back to their start values.
void RkOpc_ResetRand();

int RkGaze_Init(void* gaze, RkPlayerSt* mech);
void RkGaze_Control(RkGazeSt* gaze);
StWeaponLockManage* RkGaze_GetLockMng(RkGazeSt* gaze);
int RkOpc_Init(void* opc, RkPlayerSt* mech);
void RkOpc_Control(RkOpcSt* opc);
// The alpha a flickering model of mech n (MODEL_DISP_OPC set) is drawn with; 1.0 without a
// blinking part.
float RkOpc_GetAlpha(int mech);
// The per-frame special-part procedures the boot-up installs.
int RkGaze_Exec(RkPlayerSt* mech);
int RkOpc_Exec(RkPlayerSt* mech);

// The wide sweep of the gaze lock (not carried by this build: reaching it ends the program).
extern "C" void Lock_GetGazeLock(StWeaponLockManage* manager, const float* origin, const float* angles,
                                 WepSightSt* sight);
