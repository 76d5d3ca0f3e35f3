// Help lists and help cursor: screens register their items as help parameters grouped in lists;
// in help mode a blinking cursor hops between them and a kind-3 message dialog explains the item.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mbguide.h"
#include "src/menu/mobj.h"

constexpr int MHELP_LISTS = 16;
constexpr int MHELP_PARAMS = 128;
constexpr int MHELP_MAX_STEPS = 99;

struct MHelpParam;

struct MHelpList {
  gptr<MHelpList> prev, next;
  gptr<MHelpParam> first;
  uint8_t count;
  int8_t cursor;
  uint8_t used;
  uint8_t layout;  // 0 items stacked vertically, other side by side
};
static_assert(sizeof(MHelpList) == 16);

struct MHelpParam {
  int32_t strKind;
  int32_t strId;
  gptr<MHelpParam> prev, next;
  gptr<stMobj> obj;
  int16_t helpX, helpY;
  uint8_t used;
  uint8_t enabled;
  uint8_t pad[6];
};
static_assert(sizeof(MHelpParam) == 32);

constexpr int MHELP_AREA = MHELP_LISTS * sizeof(MHelpList) + MHELP_PARAMS * sizeof(MHelpParam);
static_assert(MHELP_AREA == 4352);

// Cursor states.
enum : uint8_t { MHELP_CSR_SHOWN, MHELP_CSR_FADE_IN, MHELP_CSR_FADE_OUT, MHELP_CSR_HIDDEN };

struct stHelpMng {
  stMenuRect csr;  // x, y, 24, 24
  int32_t level;   // fade level 0-128
  uint8_t colour[4];
  uint8_t csrState;
  int32_t guideKinds[MBG_SLOTS];
  gptr<MHelpList> lists;
  gptr<MHelpList> curList;
  gptr<MHelpParam> params;
  gptr<MHelpParam> curParam;
};
static_assert(sizeof(stHelpMng) == 76);

extern stHelpMng HelpMng;

void* DF_MHELP_Init(void* area);
void DF_MHELP_Reset();
MHelpList* DF_MHELP_NewList(int layout);
void DF_MHELP_DeleteList(MHelpList* list);
MHelpParam* DF_MHELP_NewParam(int strKind, int strId, stMobj* obj);
MHelpList* DF_MHELP_AddParamToList(MHelpList* list, MHelpParam* param);
int DF_MHELP_DeleteParamFromList(MHelpList* list, MHelpParam* param);
MHelpParam* DF_MHELP_GetParam(MHelpList* list, int n);
MHelpParam* DF_MHELP_GetLastParam(MHelpList* list);
void DF_MHELP_SetParamEnable(MHelpParam* param, int on);
void DF_MHELP_Select(MHelpList* list, int n);
void DF_MHELP_Mode(int on);
void DF_MHELP_Play();
void DF_MHELP_DrawBack();
void DF_MHELP_Draw();
