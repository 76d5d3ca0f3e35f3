// Key guide: the modal overlay that lists the controls of the current screen (dimming, a window
// that grows with the fade, one row per control with its button drawing), paged from disc file
// 4015; and the player's key type kept in the game data.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr int KEYGUIDE_FILE = 4015;
constexpr int KEYGUIDE_ICONS = 24;  // painters: icon numbers 1-24
constexpr int KEYGUIDE_FADE_FRAMES = 5;

// The file's tables after relocation (all integers little-endian).
struct KeyGuideItem {
  int32_t icon;  // 1-24
  gptr<const char> text;
  uint32_t unused[2];
};
struct KeyGuideGroup {
  int32_t itemCount;
  gptr<KeyGuideItem> items;  // index into the item table before relocation
  uint32_t unused[2];
};
struct KeyGuidePage {
  uint32_t unused0;
  int32_t groupCount;
  gptr<KeyGuideGroup> groups;  // index into the group table before relocation
  uint32_t unused1;
};
struct KeyGuideFileHead {
  uint32_t unused;
  uint32_t relocated;
  int32_t pageCount;
  gptr<KeyGuidePage> pages;
  int32_t groupCount;
  gptr<KeyGuideGroup> groups;
  int32_t itemCount;
  gptr<KeyGuideItem> items;
};
static_assert(sizeof(KeyGuideItem) == 16 && sizeof(KeyGuideGroup) == 16 && sizeof(KeyGuidePage) == 16);
static_assert(sizeof(KeyGuideFileHead) == 32);

// Overlay status.
enum : uint8_t { KEYGUIDE_FADE_IN = 0, KEYGUIDE_SHOWN = 1, KEYGUIDE_FADE_OUT = 2 };

struct KeyGuideMngSt {
  gptr<KeyGuideFileHead> file;  // in menu memory kind 0
  int32_t page;
  int32_t shown;    // 1 while the overlay is up
  int32_t counter;  // frames in the current status
  uint8_t status;
  uint8_t pad[3];
  int32_t fade;  // 0-100
  int32_t x, y;  // window left edge and top edge (origin of every unfold)
};
static_assert(sizeof(KeyGuideMngSt) == 32);

extern KeyGuideMngSt g_KeyGuideMng;

// Clears the record, reads file 4015 whole into kind 0 and relocates it. 1.
int MenuKeyGuide_Init();
// Frees the file. 1.
int MenuKeyGuide_Cleanup();
// Relocates a file of size bytes in memory: tables, group and item indexes and the pool's texts,
// each checked against the file. Entries that do not lie inside it are dropped with one line. 1.
int __MenuKeyGuideFile_Init(void* file, uint32_t size);
void MenuKeyGuide_Show(int page);
void MenuKeyGuide_Hide();
int MenuKeyGuide_IsShown();
// The head of a screen's input step: nothing while the guide is up; otherwise the pad user
// becomes player and a fresh Start press opens the guide at page. 1 when the step ends here.
int MenuKeyGuide_TakeInput(int player, int page);
// Play phase: Circle or Start closes the shown overlay.
void MenuKeyGuide_Update();
// Draw pass: the status step, then the page.
void MenuKeyGuide_Draw();
void MenuKeyGuideFunc(int page);
void MenuKeyGuideStatusFadeIn();
void MenuKeyGuideStatusStat();
void MenuKeyGuideStatusFadeOut();
// An item's text as the row shows it, NUL-terminated in out (size bytes): "%%" is one "%", every
// other "%" stays as it stands.
void __MenuKeyGuide_ItemText(char* out, int size, const char* text);

// The player's key type byte (0 or 1); players outside 0-3 write nothing and read 0.
void MenuKeyCnfg_SetKeyType(uint8_t type, int player);
void MenuKeyCnfg_GetKeyType(uint8_t* out, int player);
