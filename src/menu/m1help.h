// The one-line help bar: a band near the foot of the screen (a unit of the menu layout) with one
// line of explanation on it, cross-faded when the text changes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"

constexpr int M1HELP_TEXT = 72;      // buffer size
constexpr int M1HELP_TEXT_MAX = 66;  // bytes of a text that are kept
constexpr int M1HELP_AREA = 192;     // what Init carves from the work area
constexpr int M1HELP_PARENT_SLOT = 1260;
extern const char m1help_part_name[];

// States.
enum : uint8_t {
  M1HELP_IDLE = 0,
  M1HELP_FADE_IN = 1,
  M1HELP_FADE_OUT = 2,
  M1HELP_DONE = 3,
  M1HELP_CHANGE = 4,
};

struct stM1Help {
  char text[M1HELP_TEXT];
  char prevText[M1HELP_TEXT];
  stMenuRect rect;
  gptr<stMobj> parent;
  gptr<stMobj> string;
  gptr<stMobj> prevString;
  gptr<stMobj> band;
  uint8_t state;
  uint8_t pad[3];
};
static_assert(sizeof(stM1Help) == 180 && sizeof(stM1Help) <= M1HELP_AREA);

extern gptr<stM1Help> M1HelpMngP;

// DF_M1HELP_Init, DF_M1HELP_Play and DF_M1HELP_Finish are declared with the menu's modules
// (menu_parts.h).
void DF_M1HELP_FadeIn();
void DF_M1HELP_FadeOut();
void DF_M1HELP_ChangeString(const char* text);
void DF_M1HELP_ChangeStringId(int id);
void DF_M1HELP_SetString(const char* text);
void DF_M1HELP_SetStringId(int id);
void DF_M1HELP_SetStringIdCopy(int id);
int DF_M1HELP_GetStat();
void DF_M1HELP_SetWindow();
// No bar (tests).
void m1help_reset();
