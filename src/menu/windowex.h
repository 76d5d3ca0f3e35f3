// Extended windows (class StMWindow): a framed panel in one of about 25 styles with an optional
// text, an alpha fade, a rect that glides to a new place or size, and an optional pulse.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mfunc.h"
#include "src/menu/mobj.h"
#include "src/menu/mobjclass.h"

struct _LO_HEADER;

// Flag bits.
enum : uint32_t {
  MWINEX_BLINK = 1,
  MWINEX_MARK_A = 2,  // the marks of styles 13 and 14
  MWINEX_MARK_B = 4,
  MWINEX_DIM_TEXT = 8,
};
constexpr int MWINEX_BLINK_STYLE = 36;

struct StMWindow {
  MObjHead head;  // the StMobjCmdTarget part
  MoverRect rect;  // its current rect is what is drawn
  MoverI alpha;    // 0-128, scales the window's alpha
  stMenuRect baseRect;
  uint32_t colour;
  uint32_t alphaReg[2];  // GS ALPHA_1 as its low and high words
  int32_t style;
  gptr<const char> text;  // the caller's
  uint8_t blink;
  uint8_t pad0;
  int16_t textX, textY;  // from the current rect's top left
  uint8_t pad1[2];
  uint32_t flags;
  uint8_t rest[48];
};
static_assert(offsetof(StMWindow, rect) == 20 && offsetof(StMWindow, baseRect) == 96);
static_assert(offsetof(StMWindow, text) == 128 && offsetof(StMWindow, flags) == 140);
static_assert(sizeof(StMWindow) == 192);

extern MObjClassInfo StMWindow_s_ClassInfo;
void StMWindow_InitClassInfo(MObjClassInfo* info);

stMobj* WindowEx_New(stMobj* parent, int style, const stMenuRect* rect, const uint32_t* colour);
stMobj* WindowEx_NewFromLayout(stMobj* parent, int style, const _LO_HEADER* layout, const char* name);
void WindowEx_Delete(stMobj* window);
void WindowEx_SetFadeIn(stMobj* window);
void WindowEx_SetFadeOut(stMobj* window);
void WindowEx_Move(stMobj* window, const stMenuRect* rect, int frames);
void WindowEx_MovePos(stMobj* window, const stMenuIVec2* point, int frames);
void WindowEx_MoveAddPos(stMobj* window, const stMenuIVec2* delta, int frames);
int WindowEx_MoveToLayout(stMobj* window, const _LO_HEADER* layout, const char* name, int frames);
void WindowEx_ResetRect(stMobj* window, int frames);
int WindowEx_IsMoving(stMobj* window);
void WindowEx_SetCurMoveCount(stMobj* window, int n);
void WindowEx_GetRect(stMobj* window, stMenuRect* out);
void WindowEx_SetString(stMobj* window, const char* text);
void WindowEx_SetStringPos(stMobj* window, int x, int y);
void WindowEx_SetColor(stMobj* window, const uint32_t* colour);
void WindowEx_SetAlphaReg(stMobj* window, uint32_t low, uint32_t high);
void WindowEx_SetFlag(stMobj* window, uint32_t flags);
uint32_t WindowEx_GetFlag(stMobj* window);
void WindowEx_BlinkBegin(stMobj* window);
void WindowEx_BlinkEnd(stMobj* window);
void __WindowEx_Play(stMobj* obj);
void __WindowEx_Draw(stMobj* obj);
