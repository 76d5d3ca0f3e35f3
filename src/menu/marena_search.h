// The work of the arena's free search screen and of the list of opponents it found (the screens
// themselves are made through marena.h).
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"

// ---- the search screen ----
constexpr int MARENA_SEARCH_ROWS = 6;  // five rows of elements and the search button
extern const uint8_t g_aArenaSearchColumns[MARENA_SEARCH_ROWS];
constexpr int MARENA_SEARCH_DOTS = 8, MARENA_SEARCH_DOT_FRAMES = 30;
enum : uint8_t {
  MARENA_SEARCH_CHOOSE = 1,
  MARENA_SEARCH_MAKE_LIST = 2,
  MARENA_SEARCH_LEAVE = 3,
  MARENA_SEARCH_LIST = 4,
  // Not 5: the screen's state is its object's, and the parent takes state 5 for a finished child.
  MARENA_SEARCH_RUN = 6,
};
struct stMArenaSearch {
  gptr<stMobj> unit;
  gptr<stMobj> match;   // the list of opponents found
  gptr<stMobj> reader;  // the opponent mech reader of the list
  uint16_t timer;       // frames of the running search
  uint8_t step;         // the search's step 0-10
  int8_t column, row;
  uint8_t lockedHelp;   // the help shows the locked-element text
  uint8_t dots;         // progress dots shown
  uint8_t pad;
};
stMArenaSearch* MArenaSearch_Work(stMobj* screen);

// ---- the list of opponents found ----
constexpr int MARENA_MATCH_ROWS = 7;     // six shown and the spare that enters during a scroll
constexpr int MARENA_MATCH_VISIBLE = 6;
enum : uint8_t {
  MARENA_MATCH_CHOOSE = 1,
  MARENA_MATCH_CONFIRM = 2,
  MARENA_MATCH_START = 3,
  MARENA_MATCH_LEAVE = 4,
};
struct stMArenaMatch {
  gptr<stMobj> row[MARENA_MATCH_ROWS];  // in list order: row[0] at the top, row[6] the spare
  gptr<stMobj> cursor;
  gptr<stMobj> frame;
  gptr<stMobj> reader;
  uint8_t entries;  // opponents found, 1-15
  uint8_t current;  // the opponent under the cursor
  int8_t cursorRow;
  int8_t scroll;    // 1 up, -1 down: the row order turns once the rows rest
};
stMArenaMatch* MArenaMatch_Work(stMobj* screen);
