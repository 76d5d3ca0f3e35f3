// The menu's scene background and scene label: up to three background models with a spot-light
// level and a fade of their blend factors, and the label naming the innermost open screen, which
// screens push on entry and pop on exit.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mfunc.h"

struct _stMModel;
struct stMobj;

constexpr int MBACK_MODELS = 3;
constexpr int MBACK_LABELS = 32;
constexpr int MBACK_FIRST_MODEL = 1200;
constexpr int MBACK_LABEL_STRING = 103800;
constexpr int MBACK_LABEL_DELAY = 6;
constexpr int MBACK_FADE_IN = 7, MBACK_FADE_OUT = 15;

enum : uint8_t { MBACK_IDLE = 0, MBACK_FADING_IN = 1, MBACK_FADING_OUT = 2, MBACK_FADED_OUT = 3 };

using MBackFadeFunc = void();

struct stMBackMng {
  gptr<_stMModel> models[MBACK_MODELS];
  gptr<void> spare0;
  float scale;
  int16_t fadeCount;
  int16_t fadeLength;
  float turnSpeed;
  int32_t spare1;
  gptr<MBackFadeFunc> fadeHook;
  int32_t spare2[3];
  float blend[MBACK_MODELS];
  float speed[MBACK_MODELS];
  uint8_t initMode;
  uint8_t initOption;
  uint8_t fadeState;
  uint8_t pad0;
  uint16_t spare3;
  uint8_t draw;
  uint8_t sideDraw;
  uint8_t spare4;
  uint8_t hasRDraw;
  uint8_t spare5;
  uint8_t pad1;
  MoverI spot;
  uint8_t labels[MBACK_LABELS];
  int32_t depth;
  int32_t pending;
  gptr<stMobj> current;
  gptr<stMobj> previous;
};
static_assert(sizeof(stMBackMng) == 152);

extern stMBackMng MBackMng;

void DF_MBACK_Init(int mode, int option);
void DF_MBACK_Play();
void DF_MBACK_MakeVu1Packet();
void DF_MBACK_Draw();
void DF_MBACK_ChangeTag();
int DF_MBACK_Sync();
void DF_MBACK_SetDraw(int flag);
void DF_MBACK_SetSideDraw(int value);
void DF_MBACK_SetHasRDraw(int value);
void DF_MBACK_SetSpotLightFadeIn();
void DF_MBACK_SetSpotLightFadeOut();
void DF_MBACK_SetFadeInQV();
void DF_MBACK_SetFadeOutQV();
void DF_MBACK_PushSceneLabel(int label);
void DF_MBACK_PopSceneLabel();
void DF_MBACK_ClearSceneLabel();
// The fade step while a background fade runs.
void __MBack_PlayFadeQV();
