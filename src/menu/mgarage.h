// The garage top screen: the player's three mechs on a turntable, seven items that open the
// editing screens, the test run, and the write-back of the shown mech when the garage is left.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mfunc.h"
#include "src/menu/mobj.h"

struct stMenuRK;

constexpr int MGARAGE_ITEMS = 7;
constexpr int MGARAGE_ROW_STEP = 24;    // pixels between two item rows
constexpr int MGARAGE_TURN_FRAMES = 15;  // frames per slot of the turntable
constexpr int MGARAGE_LAYOUT = 1113;
constexpr int MGARAGE_CAPTIONS = 8;
constexpr int MGARAGE_TEST_STAGE = 176;

// Menu exit states the garage reads and sets.
enum : uint8_t { MGARAGE_EXIT_CARD_LOAD = 4, MGARAGE_EXIT_TEST_RUN = 5, MGARAGE_EXIT_READ_ERROR = 12 };

// The garage screen's work.
struct stGarageSys {
  gptr<uint8_t> savedWorkp;  // MenuWorkp at creation
  int8_t item;               // 0-6, kept when the garage re-creates itself
  uint8_t mode;              // 0 single player, 1 versus set-up
  uint8_t player;
  uint8_t phase;  // fade-in step
  int32_t argument;
  uint8_t keepView;      // a child asked for the camera to stay
  uint8_t dialog;        // a garage dialog is open
  uint8_t backToFadeIn;  // the dialog was opened from the fade-in
  uint8_t caption;       // render the captions again
  int32_t savedPadUser;
  int32_t cameraMotion;
  gptr<stMobj> menu;   // the sub-menu
  gptr<stMobj> child;  // the item's screen while it runs
  int32_t wait;        // frame counter of the fade-in and opening waits
  int32_t step;        // fade-out step
};
static_assert(sizeof(stGarageSys) == 40);

// The sub-menu: cursor, help lines and the turntable.
struct stGarageSub {
  gptr<stMobj> garage;
  int8_t cursor;
  uint8_t count;  // 7
  int8_t dir;     // +1 (L1) or -1 (R1)
  uint8_t inputOff;
  int32_t help[MGARAGE_ITEMS];
  float turnStart;  // the shown mech's turn angle when the turn began
  float stand[3];   // 7.0, handed to the stand operations
  gptr<stMobj> top;
  int16_t frame;  // turn frame
  int8_t slot;    // the shown slot
  uint8_t fadeCount;
  uint8_t returning;
  uint8_t pad[3];
};
static_assert(sizeof(stGarageSub) == 64);

// The item column: plates and marks (sprites 0-6 plates, 7-13 marks), labels and the cursor.
struct stGarageTop {
  gptr<stMobj> sprite[2 * MGARAGE_ITEMS];
  gptr<stMobj> string[MGARAGE_ITEMS];
  gptr<stMobj> cursor;
  int32_t offset[MGARAGE_ITEMS];
  int32_t lastOffset[MGARAGE_ITEMS];
  MoveMng move;
  int8_t cursorRow;  // wanted row
  int8_t shownRow;   // the row the cursor shows
  uint8_t frame;
  uint8_t slid;  // the slide has ended
  int16_t stringX[MGARAGE_ITEMS];  // the labels' own x, before the slide offset
  uint8_t pad[2];
};
static_assert(sizeof(stGarageTop) == 176);

// The short-lived object that deletes an old cursor.
struct stGarageCursorDel {
  gptr<stMobj> cursor;
};

extern const uint32_t mgarage_draw_strid[MGARAGE_CAPTIONS];
extern const char* const sGarageTopLayout[3 * MGARAGE_ITEMS + 1];
extern uint8_t f_versus_mcload;

// The garage (mode 0 or 1) of player; null when the pool is full.
stMobj* DF_MGARAGE_NewSystem(stMobj* parent, int mode, int player, int argument);
// Writes the player's shown mech back into the saved assemblies and the mission mech.
void DF_MGARAGE_SetMissionRk(int player);
void mgarage_set_mission_rk(int player);

// The slot a player's menu shows (0-2; anything else stored reads as 0).
int mgarage_shown_slot(int player);

// The children the items open.
stMobj* DF_MASM_NewSystem(stMobj* parent, int a, int player);
stMobj* DF_MPERF_NewSystem(stMobj* parent, int a, int player, stMenuRK* mech);
stMobj* DF_MOP_NewSystem(stMobj* parent, int player);
stMobj* DF_MPAINT_NewSystem(stMobj* parent, int player, void* p);
stMobj* DF_MCOCKPIT_NewSystem(stMobj* parent, int player, int split);
stMobj* DF_MNAMEE_NewSystem(stMobj* parent, int player);
stMobj* DF_MSYS_NewSystem(stMobj* parent, int a, int b, stMobj* c, stMobj* d);
