// The top menu: the hub of a game in progress, four pages (Garage, Training, Arena, System)
// chosen with a vertical cursor, each opening its screen as a child.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"

struct _stMModel;

constexpr int MTOPRT_ENTRIES = 4;
constexpr int MTOPRT_MODELS = 2 * MTOPRT_ENTRIES;

// Cursor entries.
enum : uint8_t { MTOPRT_GARAGE = 0, MTOPRT_TRAINING = 1, MTOPRT_ARENA = 2, MTOPRT_SYSTEM = 3 };
// Phases.
enum : uint8_t { MTOPRT_CHOOSE = 1, MTOPRT_OPEN = 2, MTOPRT_LEAVE = 3, MTOPRT_RUN = 4 };

struct stMTopRT {
  gptr<stMobj> child;
  gptr<stMobj> base;
  gptr<stMobj> training;
  gptr<stMobj> system;
  gptr<stMobj> arena;
  gptr<_stMModel> model[MTOPRT_MODELS];  // titles 1300-1303, then highlights 1310-1313
  float highlight[MTOPRT_ENTRIES];
  float fade;
  int32_t page;
  uint8_t phase;
  uint8_t cursor;
  uint8_t fadingOut;
  uint8_t unitFlag;
  uint8_t firstVisitStep;
  uint8_t firstVisitCount;
  uint8_t pad[6];
};
static_assert(sizeof(stMTopRT) == 88);

// The garage's menu mech while the top menu's garage page runs (null otherwise).
struct stMenuRK;
extern gptr<stMenuRK> mtoprt_garage_mech;

using MTopRTPageFn = void(stMobj* screen);
extern MTopRTPageFn* const MTopRT_PageFadeTbl[2 * MTOPRT_ENTRIES];

// The top menu under parent (the top scene manager), opened directly on page 1, 3 or 5 or on
// the cursor (any other page); null when the pool is full.
stMobj* MTopRT_NewSystem(stMobj* parent, int page);
void __MTopRT_Play(stMobj* screen);
void __MTopRT_Draw(stMobj* screen);
void __MTopRT_Pkt(stMobj* screen);
void mtoprt_page_fade_out(stMobj* screen, int unitCode, int baseCode);
void __MTopRT_FadeInItem(stMobj* screen, int code);
void __MTopRT_ChangeCursor(stMobj* screen, int now, int old);

// ---- the top menu's units (information panels) and the pages' screens it opens ----
stMobj* MUnitTopBase_NewSystem(stMobj* parent, int a);
stMobj* MUnitTopTraining_NewSystem(stMobj* parent);
stMobj* MUnitTopSystem_NewSystem(stMobj* parent, int a, int b);
stMobj* MUnitTopArena_NewSystem(stMobj* parent);
void MUnitTopBase_FadeInStart(stMobj* unit, int code, int frame);
void MUnitTopTraining_FadeInStart(stMobj* unit, int code);
void MUnitTopSystem_FadeInStart(stMobj* unit, int code);
void MUnitTopArena_FadeInStart(stMobj* unit, int code);
void MUnitTopBase_FadeOutStart(stMobj* unit, int code);
void MUnitTopTraining_FadeOutStart(stMobj* unit, int code);
void MUnitTopSystem_FadeOutStart(stMobj* unit, int code);
void MUnitTopArena_FadeOutStart(stMobj* unit, int code);
void MUnitTopBase_Cleanup(stMobj* unit);
void MUnitTopTraining_Cleanup(stMobj* unit);
void MUnitTopSystem_Cleanup(stMobj* unit);
void MUnitTopArena_Cleanup(stMobj* unit);
int MUnitTopTraining_IsMove(stMobj* unit);
int MUnitTopSystem_IsMove(stMobj* unit);
void MUnitTopBase_ChangeFrame(stMobj* unit, int frame);
void MUnitTopBase_SetData(stMobj* unit, const char* name);
stMobj* MArenaTop_NewSystem(stMobj* parent);
