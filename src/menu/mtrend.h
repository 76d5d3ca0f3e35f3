// Trend pages: the statistics tab of the record screen. Three pages taken from a 272-byte combat
// (trend) record: the weapons used with their counts, times and counts, and hit ratios, turned
// with Up and Down and drawn with the menu font.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

struct stMobj;
struct stMFontAttr;

constexpr int MTREND_RECORD_BYTES = 272;
constexpr int MTREND_WEAPONS = 9;
constexpr int MTREND_WEAPON_OFFSET = 112;
constexpr int MTREND_LAST_PAGE = 2;
constexpr int MTREND_PAGE_SLOTS = 5;  // painters, the last two empty

// One weapon entry of the record as the pages read it.
struct stMTrendWeapon {
  uint16_t countA;
  uint8_t unused[2];
  uint8_t countB;
  uint8_t type;  // 255 empty; 1 selects unit text 900212, else 900211
  uint16_t partId;
  float sum;
  float divisor;
};
static_assert(sizeof(stMTrendWeapon) == 16);
constexpr uint8_t MTREND_WEAPON_EMPTY = 255;

struct stTrendMng {
  uint8_t course, stage, level;
  int8_t page;
  int8_t lastPage;
  int8_t reportedPage;  // the page the arrows were last set for
  uint8_t kind;         // 1 or 2
  uint8_t pad;
  gptr<uint8_t> record;
};
static_assert(sizeof(stTrendMng) == 12);
extern stTrendMng s_stTrendMng;

// For weapon slots 0-8: the index into the menu mech's part list whose part the slot shows.
extern const uint8_t s_mtrend_part_tab[MTREND_WEAPONS];

// The statistics page object.
enum : uint8_t { MTREND_RUNNING = 1, MTREND_CLOSING = 3 };
enum : uint8_t { MTREND_ITEM_SHOWN = 1, MTREND_ITEM_HIDDEN = 2 };
struct stMTrainingTrend {
  gptr<stMobj> child;  // stays null
  uint8_t phase;
  uint8_t itemState;
  uint8_t kind;
  uint8_t pad;
  gptr<stMobj> tabInfo;  // shared unit 7
  gptr<stMobj> drawObj;  // draws the page; its first work word points back here
};
static_assert(sizeof(stMTrainingTrend) == 16);

// Kinds 1 and 3 show the current combat record, kind 2 the record of the training level.
stMobj* MTrainingTrend_NewSystem(stMobj* parent, int kind);
void __MTrainingTrend_Play(stMobj* obj);
void __MTrainingTrend_Draw(stMobj* obj);
void __MTrainingTrend_Pkt(stMobj* obj);
void __MTrainingTrend_DrawTrend(stMobj* draw);
void MTrainingTrend_FadeInItem(stMobj* obj);
void MTrainingTrend_FadeOutItem(stMobj* obj);
void MTrainingTrend_InitPhaseCancel(stMobj* obj);

void MTrendMng_SetConfig(int course, int stage, int level, void* record, int kind);
// Draws the current page, then turns pages with Up and Down unless the key guide is up.
void MTrendMng_Play();
// 1 once after every page change.
int MTrendMng_IsChangePage();
// Tab arrows: 2 on page 0, 3 on page 1, 1 on page 2.
int MTrendMng_GetArrowState();
// A frame count (60 per second) as "mm:ss:hh", cut to size bytes.
void __MTrendMng_OutputDataForTime(char* text, size_t size, int32_t frames);
void __MTrendMng_Page1(stMFontAttr* font);
void __MTrendMng_Page2(stMFontAttr* font);
void __MTrendMng_Page3(stMFontAttr* font);

// Every text of the pages is drawn through this (DF_MFONT_Draw); tests record the rows here.
using MTrendTextDraw = void(const stMFontAttr* font, int fade);
extern MTrendTextDraw* g_mtrendTextDraw;
