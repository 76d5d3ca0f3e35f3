// The paint screen: the garage's entry to a mech's look. Its top level offers colours, emblem and
// weapon colours; colours and emblem open a second level whose choices lead to the colour
// editors and the emblem screens, weapon colours open the weapon colour screens directly.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mfunc.h"
#include "src/menu/mobj.h"

struct stMenuRK;

constexpr int MPAINT_FILE = 3005;  // the paint screen's menu data
constexpr int MPAINT_ROW_STEP = 56;  // pixels between two label rows (the cursor's y step)
constexpr int MPAINT_LABEL_ROWS = 3;
constexpr int MPAINT_RELABEL_COUNT = 15;  // where the fade-in counter restarts after a child
constexpr int MPAINT_LABEL_COUNT = 30;    // the counter value at which the labels are made

// Label levels.
enum : uint8_t { MPAINT_TOP = 0, MPAINT_COLOURS = 1, MPAINT_EMBLEM = 2 };

// The top level's work.
struct stPaintSys {
  gptr<stMobj> sub;        // the running sub-screen
  gptr<stMenuRK> mech;     // null: the player's current mech
  int8_t choice;           // 0 colours, 1 emblem, 2 weapon colours
  uint8_t player;
  uint8_t step;            // fade-in step 0-3
  uint8_t dialog;          // the refusal dialog is open
  uint8_t relabel;         // render the label texts again
  uint8_t pad[3];
  gptr<stMobj> labels;
  gptr<uint8_t> savedWorkp;  // where file 3005 began
  int32_t counter;
};

// A second level (colours or emblem).
struct stPaintSub {
  gptr<stMenuRK> mech;
  uint8_t kind;  // 0 colours, 1 emblem
  uint8_t player;
  int8_t choice;
  uint8_t step;
  int32_t helpBase;  // 103700 colours, 100365 emblem
  uint8_t decided;   // 1 decide, 0 cancel
  uint8_t relabel;
  uint8_t pad[2];
  int32_t counter;
  gptr<stMobj> labels;
  gptr<stMobj> child;
};

// The label rows of a level: plates, marks, texts and one blinking cursor.
struct stPaintLabels {
  gptr<stMobj> sprite[2 * MPAINT_LABEL_ROWS];
  gptr<stMobj> string[MPAINT_LABEL_ROWS];
  gptr<stMobj> cursor;
  MoveMng move;
  int32_t offset[MPAINT_LABEL_ROWS];
  int32_t lastOffset[MPAINT_LABEL_ROWS];
  int16_t stringX[MPAINT_LABEL_ROWS];
  uint8_t rows;
  uint8_t level;
  int8_t cursorRow;  // wanted row
  int8_t shownRow;   // the row the cursor shows
  uint8_t frame;
  uint8_t slid;  // the slide in has ended
};

// The short-lived object that deletes an old cursor after its fade.
struct stPaintCursorDel {
  gptr<stMobj> cursor;
};

// Layout names of the two label layouts (1115: three rows, 1114: two rows).
extern const char* const sGaragePaint3Layout[10];
extern const char* const sGaragePaint2Layout[7];

// The paint screen of player for mech (null: the player's current mech); null when the pool is
// full. It ends in state 5.
stMobj* DF_MPAINT_NewSystem(stMobj* parent, int player, void* mech);

// The screens the second levels open.
stMobj* DF_MSEMB_NewSystem(stMobj* parent, int player, stMenuRK* mech);
stMobj* DF_MEMBE_NewSystem(stMobj* parent, int player, stMenuRK* mech);
