// The versus mech set-up screen: one cell per mech of the coming battle (humans first, then the
// COMs, ordered by team); a player's own cell opens the garage, a COM cell this console controls
// opens the arena ranking list, and OK checks the local mechs and starts the battle (directly on
// one console, through the second wait screen over a link).
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct stMobj;
struct StPlayInfo;

constexpr uint16_t MVSG_LAYOUT_PLATES = 1040;
constexpr uint16_t MVSG_LAYOUT_ITEMS = 1041;
constexpr int MVSG_SCENE_LABEL = 86;
constexpr int MVSG_KEY_GUIDE_PAGE = 49;
constexpr int MVSG_TITLE_HUMAN = 102280;
constexpr int MVSG_TITLE_COM = 102281;
constexpr int MVSG_HELP_OK = 102282;
constexpr int MVSG_NAME_TEXT = 102270;  // + slot
constexpr int MVSG_WIN_TEXT = 102277;
constexpr int MVSG_LOSS_TEXT = 102278;
constexpr int MVSG_PART_TEXT = 100055;
constexpr int MVSG_PILOT_NAME = 500099;  // + pilot number 1-99
constexpr int MVSG_MSG_INCOMPLETE = 200402;
constexpr int MVSG_MSG_NO_COM = 200405;
constexpr int MVSG_MSG_BUSY = 200309;  // + status
constexpr int MVSG_MSG_LINK_ERROR = 200400;
constexpr int MVSG_MSG_CONSOLE_LOST = 200403;
constexpr int MVSG_MSG_DATA = 200404;
constexpr int MVSG_MSG_COM_RESET = 200406;
constexpr int MVSG_MSG_STOPPED = 200408;
constexpr int MVSG_REPLY_FRAMES = 300;
constexpr int MVSG_SLOT_BLOCK = 384;
constexpr int MVSG_COUNT_MAX = 999;  // the count texts hold three digits
constexpr uint32_t MVSG_TINT_NONE = 0x80808080u;
constexpr uint32_t MVSG_TINT_TEAM1 = 0x801E1EC8u;
constexpr uint32_t MVSG_TINT_TEAM2 = 0x80968080u;
// A busy cell's plate: its team tint at half brightness.
constexpr uint32_t mvsg_busy_tint(uint32_t tint) { return (tint & 0xFF000000u) | ((tint >> 1) & 0x007F7F7Fu); }

enum : int8_t { MVSG_ACT_CANCEL = 0, MVSG_ACT_OPEN = 1, MVSG_ACT_START = 2 };
enum : int8_t {
  MVSG_ERR_NONE = 0,
  MVSG_ERR_COM_RESET = 97,
  MVSG_ERR_DATA = 98,
  MVSG_ERR_LINK = 99,
  MVSG_ERR_LOST = 100,
  MVSG_ERR_STOPPED = 101,
};

// One display record per slot, from the menu work area.
struct StMvsgCell {
  gptr<stMobj> plate, title, name, winLabel, lossLabel, part[2], winCount, lossCount, marker;
  char nameText[48];
  char winText[4];
  char lossText[4];
  char titleText[48];
  uint8_t r[164 - 40 - 48 - 8 - 48];
};
static_assert(sizeof(StMvsgCell) == 164);

struct StMvsg {
  // First: a child screen finds the situation-window slot at the start of its parent's work.
  gptr<uint8_t> parentWork;
  gptr<StPlayInfo> form;
  gptr<StMvsgCell> cells;
  gptr<uint8_t> savedWorkp;  // before the display records
  gptr<uint8_t> startWorkp;  // after them (the children's work begins here)
  gptr<stMobj> child;
  gptr<stMobj> cursorWin;
  gptr<stMobj> banner;
  int8_t cursor;
  int8_t selectable[5];  // cell positions; the last used index is OK (-1)
  int8_t selectableCount;
  int8_t ownCell;
  int8_t twoLocal;
  int8_t action;
  int8_t target;  // player 0/1, 100 + COM, 2 after an edit, -1 none
  int8_t waiting;
  int8_t replies[4];
  int8_t error;
  int8_t phase;
  int8_t dialog;  // 0 none, 1 a refusal, 2 an error dialog, 3 the COM-reset dialog, 4 the data dialog
  int8_t comReset;  // a COM was reset by another console while the cells were not up
  uint8_t busy[4];  // per cell position: another console marked the cell busy
  uint8_t step;
  uint8_t created;
  uint8_t labelPushed;
  uint8_t linkStopped;
  uint8_t backFaded;
  uint8_t leaving;
  int16_t counter;
  int16_t waitCounter;
};
static_assert(sizeof(StMvsg) <= 304);

stMobj* DF_MVSG_NewSystem(stMobj* parent, StPlayInfo* form, void* work);
void __PlayRKSetupSystemFadeIn(stMobj* o);
void __PlayRKSetupSystem(stMobj* o);
void __PlayRKSetupSystemStay(stMobj* o);
void __PlayRKSetupDispatch(stMobj* o);
void __PlayRKSetupSystemFadeOut(stMobj* o);
void __DrawRkSetupSystem(stMobj* o);
void __MVSG_ItemSetCursor(stMobj* o);
void __SetRKSetupSystemFadeOut(stMobj* o);
// The slot shown in cell position `cell`, or -1.
int mvsg_find_cell(int cell);
// Toggles the computer flag of the human slot under the cursor; 1 when it changed.
int mvsg_ready_toggle(StMvsg* w, int button);
void mvsg_recv_com(StMvsg* w, const uint8_t* message, int console);
void mvsg_names_refresh(StMvsg* w);
void mvsg_dialog_dispatch(stMobj* o, StMvsg* w, int text);
void mvsg_error_dialog(stMobj* o, StMvsg* w, int text);
// The count text of a tally: 0-999 in decimal.
void mvsg_count_text(char* out, int count);
