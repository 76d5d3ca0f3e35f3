// The option parts screen of the garage: the option parts the player owns, switched on and off
// for the shown mech within the option slots its core offers, with the part under the cursor
// shown as a model with its slot count and company, and a gauge of used and offered slots.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"
#include "src/menu/mscroll.h"

struct stMenuRK;
struct MPartIDTable;
struct MHelpList;

constexpr int MOP_ROWS = 12;         // rows of the list page
constexpr int MOP_SLOT_WINDOWS = 20; // core-slot windows "parts14_19" down to "parts14_0"
constexpr int MOP_LIST_BYTES = 1040;
constexpr int MOP_NAME = 16;         // a catalogue name (14 bytes) and its terminator
constexpr int MOP_GAUGE = 16;

// Steps of the play function.
enum : int32_t {
  MOP_STEP_INIT = 0,
  MOP_STEP_EXIT = 1,
  MOP_STEP_MAIN = 2,
  MOP_STEP_DIALOG = 3,
  MOP_STEP_HELP = 4,
  MOP_STEP_KEY_GUIDE = 5,
  MOP_STEP_WAIT_READ = 6,
  MOP_STEP_SCROLL = 7,
};

// The list view: twelve row windows, two spare rows for the slide, the cursor window, the arrows.
struct stMopListView {
  gptr<stMobj> row[MOP_ROWS];
  gptr<stMobj> spare[2];  // 0 below the page ("parts13_12"), 1 above it ("parts13_13")
  gptr<stMobj> cursorWin;
  gptr<stMobj> arrow[2];  // up, down
  char name[MOP_ROWS][MOP_NAME];
  char spareName[2][MOP_NAME];
  MenuScroll scroll;  // over a long run of the cyclic list when it holds more than a page
  int32_t entries;
  int32_t visible;  // min(entries, 12)
  int32_t frame;    // frames of the slide
  uint8_t sliding;  // the scroll's callbacks move the windows
  int8_t removed;   // the row that left at the edge in the last slide
  uint8_t pad[2];
};

// The info view: the part under the cursor.
struct stMopInfoView {
  gptr<stMobj> window;
  gptr<stMobj> company[3];
  gptr<stMobj> equipped;
  gptr<stMobj> plate[2];
  gptr<stMobj> name;
  gptr<stMobj> slot;
  gptr<stMobj> slotLabel;
  gptr<stMobj> slotUnit;
  gptr<stMobj> extra;
  gptr<stMobj> model;  // the model window
  char nameText[MOP_NAME];
  char slotText[MOP_GAUGE];
};

// The slot view: a window per core slot and the gauge.
struct stMopSlotView {
  gptr<stMobj> sprite;
  gptr<stMobj> window[MOP_SLOT_WINDOWS];
  gptr<stMobj> caption;
  gptr<stMobj> label;
  gptr<stMobj> gauge;
  int32_t windows;
  char gaugeText[MOP_GAUGE];
};

// The screen's work (in the object).
struct stMopSys {
  gptr<stMenuRK> mech;
  int32_t player;
  int32_t step;
  int32_t frame;  // frames of the leaving step
  gptr<MPartIDTable> list;
  gptr<stMopListView> listView;
  gptr<stMopInfoView> info;
  gptr<stMopSlotView> slots;
  gptr<MHelpList> help;
};
static_assert(sizeof(stMopSys) <= MOBJ_WORK);

// The screen (after the garage) of player's shown mech; null when the pool or menu memory is full.
stMobj* DF_MOP_NewSystem(stMobj* garage, int player);

// ---- what the screen computes ----
// Option slots of the mech's equipped core (byte 0x10C of its parameter record).
int mop_core_slots(const stMenuRK* mech);
// Sum of the option slot values of the list's entries that are switched on.
int mop_used_slots(const stMenuRK* mech, const MPartIDTable* list);
// The gauge text of used and offered slots, each number right-aligned in two characters.
void mop_gauge_text(char* out, size_t size, int used, int core);
// The list entry under the cursor (0 for an empty list).
int mop_cursor_entry(const stMopSys* screen);
// The cursor's row in the page.
int mop_cursor_row(const stMopSys* screen);
