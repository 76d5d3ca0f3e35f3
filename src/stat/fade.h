// Full-screen fades drawn over the sortie picture: fade in, fade out, black out and the pause dim.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

enum : uint8_t { FADE_IDLE = 0, FADE_REQUESTED = 1, FADE_RUNNING = 2, FADE_FINISHED = 3, FADE_STOPPED = 4 };
enum : int32_t { FADE_PROC_NORMAL = 0, FADE_PROC_PAUSE = 1, FADE_PROC_IN = 2, FADE_PROC_OUT = 3, FADE_PROC_BLACK = 4 };
constexpr int FADE_RECORDS = 4, FADE_PROCS = 5;

struct __fade_st {
  uint8_t state;
  uint8_t visible;
  uint16_t frames;
  uint16_t counter;
  int32_t proc;
  gptr<void(__fade_st*)> draw;
  gptr<void(__fade_st*)> control;
  int32_t colour[4];  // red, green, blue, alpha (128 opaque)
};
static_assert(sizeof(__fade_st) == 36);

struct FadeMngSt {
  int8_t count;  // fades 0 .. count - 1 are stepped and drawn
  __fade_st fade[FADE_RECORDS];
};
extern FadeMngSt s_FadeMng;
// The procedures by index, then an empty entry.
extern gptr<void(__fade_st*)> s_pFadeProcTab[FADE_PROCS + 1];

void DF_FADE_Init(int count);
// 0, or -1 when the fade or procedure does not exist or the fade is busy.
int DF_FADE_SetProc(int n, int proc, int frames);
void DF_FADE_Exec();
void DF_FADE_Draw();
// 1 when fade n is idle, finished or stopped.
int DF_FADE_IsStop(int n);
void DF_FADE_Stop(int n);

void __FADE_DrawNormal(__fade_st* f);
void __FADE_CtrlNormal(__fade_st* f);
void __FADE_CtrlPause(__fade_st* f);
void __FADE_CtrlFadeIn(__fade_st* f);
void __FADE_CtrlFadeOut(__fade_st* f);
void __FADE_CtrlBlackOut(__fade_st* f);
