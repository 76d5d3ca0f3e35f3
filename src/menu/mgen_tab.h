// Tabbed record screen: the battle results shown before the top menu comes back, a tab bar over
// the result page and the statistics page, switched with Left/Right or L1/R1.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct stMobj;

constexpr int MGENTAB_WORK_BYTES = 36;

enum : uint8_t { MGENTAB_RUNNING = 1, MGENTAB_CLOSING = 3 };

struct stMGenTab {
  gptr<stMobj> child;   // stays null
  gptr<stMobj> result;  // the arena result page (kind 3)
  gptr<stMobj> stats;   // the statistics page
  uint8_t phase;
  uint8_t kind;  // 0-3
  int8_t tab;
  uint8_t label;  // scene label pushed at creation, 0 none
  gptr<stMobj> tabUnit;  // shared unit 6
};
static_assert(sizeof(stMGenTab) <= MGENTAB_WORK_BYTES);

// The tab range (0-1 with kind 3).
extern int32_t s_indexCursorTop;
extern int32_t s_indexCursorBottom;
// Tab unit mode by kind.
extern const uint8_t s_mgentab_mode[4];

// Kind 3 after an arena battle; kinds 0-2 build the training pages, which this system does not
// carry.
stMobj* MGenTab_NewSystem(stMobj* parent, int kind, int label);
void __MGenTab_Play(stMobj* screen);
void __MGenTab_Draw(stMobj* screen);
void __MGenTab_Pkt(stMobj* screen);
void mgt_start(stMobj* screen);
void __MGenTab_FadeInUnder(stMobj* screen, int tab);
void __MGenTab_FadeOutUnder(stMobj* screen, int tab);

// ---- the arena subsystem's shared units and result page ----
// The shared unit of that number (6 tab bar, 7 tab info).
stMobj* MUnitMng_GetUnit(int number);
void MUnitTab_ChangeMode(stMobj* tab, int mode);
void MUnitTab_ChangeCursor(stMobj* tab, int cursor);
void MUnitTab_FadeInStart(stMobj* tab);
void MUnitTab_FadeOutStart(stMobj* tab);
// 1 while the tab bar animates.
int MUnitTab_IsMove(stMobj* tab);
// Bit 0 the left or up arrow, bit 1 the right or down arrow.
void MUnitTabInfo_SetArrowState(stMobj* info, int bits);
stMobj* MArenaResult_NewSystem(stMobj* parent);
// 1 while the page animates.
int MArenaResult_IsMove(stMobj* page);
void MArenaResult_FadeInItem(stMobj* page);
void MArenaResult_FadeOutItem(stMobj* page);
void MArenaResult_FadeInItemOne(stMobj* page);
void MArenaResult_FadeOutItemOne(stMobj* page);
// Starts the page's closing; it reports state 5 when closed.
void MArenaResult_InitPhaseCancel(stMobj* page);
