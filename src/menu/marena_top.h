// The arena top screen: the way to a free search, to the two official opponents and to the
// ranking list, each opened as a child after the screen's units have slid out.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"

constexpr int MARENA_TOP_ENTRIES = 3;
// Cursor entries.
enum : uint8_t { MARENA_TOP_SEARCH = 0, MARENA_TOP_OFFICIAL = 1, MARENA_TOP_RANKING = 2 };
// Steps of the screen.
enum : uint8_t { MARENA_TOP_CHOOSE = 1, MARENA_TOP_OPEN = 2, MARENA_TOP_LEAVE = 3, MARENA_TOP_RUN = 4 };

struct stMArenaTop {
  gptr<stMobj> menu;                        // the three entries and the cursor
  gptr<stMobj> base;                        // the caption frame
  gptr<stMobj> panel[MARENA_TOP_ENTRIES];   // the information panel of each entry
  gptr<stMobj> child;
  uint8_t step;
  uint8_t cursor;
  uint8_t pad[2];
};
static_assert(sizeof(stMArenaTop) == 28);

stMobj* MArenaTop_NewSystem(stMobj* parent);
void __MArenaTop_Play(stMobj* screen);
void __MArenaTop_ChangeCursor(stMobj* screen, int now, int old);
// True when either official entry holds an opponent the arena can fight.
bool MArenaTop_OfficialAvailable();
