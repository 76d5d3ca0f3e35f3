// The memory-card screen: a port selection with a card model per port and, as its child, the list
// of the saves of one kind on the chosen card with its save and load machines. The screen owns
// the two card records, the card layer's work buffers and a small child that steps the layer once
// per frame.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mcf.h"
#include "src/menu/mobj.h"

struct _stMModel;

// Screen types.
enum : int {
  MSYS_SAVE_GAME = 0,
  MSYS_LOAD_GAME = 1,
  MSYS_SAVE_EMBLEM = 2,
  MSYS_LOAD_EMBLEM = 3,
  MSYS_SAVE_STOPOVER = 6,
  MSYS_LOAD_OLD_GAME = 7,
};

constexpr int MSYS_DATA_FILE = 4014;
constexpr int MSYS_LIB_BUFFER_KB = 8;
constexpr int MSYS_LAYER_BUFFER = 1 << 20;
constexpr int MSYS_OLD_IMAGE_BYTES = 0xD800;
constexpr int MSYS_PANEL_STEP = 55;
constexpr int MSYS_ROWS_SHOWN = 6;
constexpr int MSYS_PANELS = MCF_FILES;
// A save needs this much free space on a card without a save of the kind (game data, emblem).
constexpr int MSYS_GAME_ROOM = 160, MSYS_EMBLEM_ROOM = 60;
// Frames a busy message stays at least.
constexpr int MSYS_BUSY_FRAMES = 15;
// Who read the card-screen data file.
enum : int32_t { MSYS_FILE_SYSTEM = 10, MSYS_FILE_EMBLEM_LOAD = 20, MSYS_FILE_CARD = 30 };

// 0 to 128 over a number of frames.
struct MsysMover {
  int16_t from, to;
  uint8_t count, frames;
  uint8_t pad[2];
};
static_assert(sizeof(MsysMover) == 8);

// The card screen's work.
struct stMcSystem {
  uint8_t phase, type, player, submode;
  uint8_t port;         // cursor: 0 port 1, 1 port 2
  uint8_t saveRequest;  // opened for the menu manager's save request
  uint8_t reentry;      // back from a list: no opening message
  uint8_t topLevel;
  uint8_t step;
  uint8_t readFile;  // this screen read the data file
  uint8_t title;
  uint8_t pad;
  int32_t frame;
  int32_t message;
  int32_t value;
  gptr<void> buffer;
  gptr<uint8_t> libBuffer;
  gptr<stMobj> model[2];
  gptr<stMobj> list;
  gptr<stMobj> stepper;
  McfCardSt card[2];
};
static_assert(sizeof(stMcSystem) <= MOBJ_WORK);

// One card model: strings, four models and the highlight, fade and presence movers.
struct stMcModel {
  gptr<stMobj> owner;
  gptr<stMobj> title, name, info[4];
  gptr<_stMModel> model[4];
  MsysMover highlight, fade, presence;
  int8_t port;
  uint8_t pad[3];
};
static_assert(sizeof(stMcModel) <= MOBJ_WORK);

// Panel kinds.
enum : uint8_t { MSYS_PANEL_FILLED = 0, MSYS_PANEL_DAMAGED = 1, MSYS_PANEL_EMPTY = 2 };

// One game-data panel.
struct stMcGamePanel {
  gptr<stMobj> window, highlight;
  gptr<stMobj> label, name, creditLabel, credits, creditUnit, pointsLabel, points, pointsUnit, stopover;
  gptr<stMobj> emptyText, corruptText;
  int32_t number;
  uint8_t kind, selected, shown, pad;
  int16_t row, fromRow;  // row × 55 pixels below the first row
  MsysMover move, alpha;
};
static_assert(sizeof(stMcGamePanel) <= MOBJ_WORK);

// The game-data list.
struct stMcGameSystem {
  gptr<stMobj> owner;
  gptr<McfCardSt> card;
  gptr<void> buffer;
  gptr<uint8_t> image;
  gptr<stMobj> panel[MSYS_PANELS];
  gptr<stMobj> arrow[2];
  gptr<stMobj> portName;
  int32_t value;
  int32_t help;
  int32_t frame;
  int32_t opFrame;
  uint8_t type, submode, player, port;
  uint8_t save;     // 1 a saving list
  uint8_t step;     // save or load machine step
  uint8_t started;  // the card operation was queued
  uint8_t done;     // the operation completed
  int8_t cursor, count, top;
  uint8_t phase;
  uint8_t closing;
  uint8_t pad[3];
};
static_assert(sizeof(stMcGameSystem) <= MOBJ_WORK);

// The system screen's mode (1 versus), the last result (1 game data saved, 2 loaded).
extern uint8_t gMcMode;
extern uint8_t s_msysMcResult;
extern int32_t Mcf_Proc_Ret;
extern gptr<uint8_t> Mcf_Start_Buf;
extern gptr<uint8_t> Mcf_Start_Info;
extern McfListInfoSt mc_info[2][MCF_FILES];
extern int32_t mc_ret[2][MCF_FILES];
// Per player: 1 once game data was loaded from a card.
extern uint8_t gLoadCheckF[4];
struct MsysFileMngSt {
  gptr<uint8_t> data;
  gptr<uint8_t> savedWorkp;  // the menu cursor before the read
  int32_t owner;
};
static_assert(sizeof(MsysFileMngSt) == 12);
extern MsysFileMngSt s_msysFileMng;
extern gptr<uint8_t> IconInfo[3];
// The card port and list row used last (normal mode); -1 none.
extern int8_t s_msysLastPort;
extern int8_t s_msysLastRow;
// Forgets them: the next card screen opens on the first port and row.
void DF_MSYS_ClearLastSlot();

stMobj* DF_MSYS_NewMcSystem(stMobj* parent, int player, int type, int submode, void* buffer, int value);
stMobj* DF_MSYS_NewMcSystemForSave(stMobj* parent, int player, int type, int submode, void* buffer, int value);
stMobj* __NewMcSystem(stMobj* parent, int player, int type, int submode, void* buffer, int value);
void __PlayMcProc(stMobj* stepper);
// Clears the card load-check flags.
void DF_InitMemCard();

// The card screen's play functions.
void __PlayMcSystemFadeIn(stMobj* s);
void __PlayMcSystem(stMobj* s);
void __DlgMcSystemMessage(stMobj* s);
void __DlgMcSystemFormat(stMobj* s);
void __DlgMcSystemLeave(stMobj* s);
void __PlayMcSystemDispatch(stMobj* s);
void __PlayMcSystemFadeOut(stMobj* s);
// The card model of a port (0 or 1).
stMobj* __MC_MODEL_New(stMobj* owner, int port, int cursor);
void __MC_MODEL_Update(stMobj* m);
void __MC_MODEL_PktMdl(stMobj* m);
// The game-data list and its parts.
stMobj* __NewMcGameSystem(stMobj* owner, int type, int submode, int player, int port, McfCardSt* card, void* buffer,
                          int value, int save, int help, int cursor);
void __PlayMcGameSystemFadeIn(stMobj* l);
void __PlayMcGameSystem(stMobj* l);
void __SaveMcGameSystem(stMobj* l);
void __LoadMcGameSystem(stMobj* l);
void __PlayMcGameSystemFadeOut(stMobj* l);
void __MakeMcGameSystemList(stMobj* l);
void __SelectMcGameSystem(stMobj* l, int old_cursor);
stMobj* __GAMEDATA_New(stMobj* list, int type, int row, int number, int kind, const McfListInfoSt* info);
// The emblem screens of types 2 and 3: the emblem load screen and the emblem list.
stMobj* __NewEmblemLoadSystem(stMobj* parent, int player, int submode, void* buffer, int value);
stMobj* __NewMcEmbSystem(stMobj* owner, int type, int submode, int player, int port, McfCardSt* card, void* buffer,
                         int value, int save, int help);
// ---- the emblem screens ----
constexpr int MSYS_EMB_PANELS = 9;   // the player's own and up to eight on the card
constexpr int MSYS_EMB_COLUMNS = 4;
constexpr int MSYS_EMB_STEP = 120;   // cursor pitch of the panel grid
constexpr int MSYS_EMB_OWN = 100;    // emblem index of player p's own emblem: 100 + p

// One emblem panel: window, cursor, image and the texts of an empty card slot.
struct stMcEmbPanel {
  gptr<stMobj> window, cursor, image;
  gptr<stMobj> empty[3];
  int32_t texture;  // single-texture handle of the image shown, -1 none
  int8_t slot;      // save number, -1 the player's own emblem
  uint8_t kind;     // MSYS_PANEL_*
  uint8_t pad[2];
};
static_assert(sizeof(stMcEmbPanel) <= MOBJ_WORK);

// The emblem list of the card screen (save or load).
struct stMcEmbSystem {
  gptr<stMobj> owner;
  gptr<McfCardSt> card;
  gptr<uint8_t> image;  // the load buffer
  gptr<stMobj> panel[MSYS_EMB_PANELS];
  gptr<stMobj> portName;
  int32_t help;
  int32_t frame;
  int32_t opFrame;
  uint8_t type, submode, player, port;
  uint8_t save;
  uint8_t step;
  uint8_t started;
  uint8_t done;
  int8_t cursor, count;
  uint8_t phase;
  uint8_t closing;
};
static_assert(sizeof(stMcEmbSystem) <= MOBJ_WORK);

// The emblem load screen: which title's emblems the card screen reads.
struct stMcEmbLoad {
  gptr<stMobj> child;
  gptr<stMobj> text[2][2];
  gptr<_stMModel> model[2][3];
  gptr<void> buffer;
  int32_t value;
  int32_t frame;
  MsysMover highlight[2], fade;
  uint8_t player, choice, phase, readFile;
  uint8_t leaving;
  uint8_t pad[3];
};
static_assert(sizeof(stMcEmbLoad) <= MOBJ_WORK);

void __PlayEmblemLoadSystemFadeIn(stMobj* s);
void __PlayEmblemLoadSystem(stMobj* s);
void __PlayEmblemLoadSystemFadeOut(stMobj* s);
void __PlayEmblemLoadSystemDispatch(stMobj* s);
void __PlayMcEmbSystemFadeIn(stMobj* l);
void __PlayMcEmbSystem(stMobj* l);
void __PlayMcEmbSystemMachine(stMobj* l);
void __PlayMcEmbSystemFadeOut(stMobj* l);
stMobj* __EMBDATA_New(int number, stMobj* parent, int slot);
void __EMBDATA_SetEmb(int index, stMobj* panel);
void __EMBDATA_Delete(stMobj* panel);
// The panel the cursor reaches from cursor in a grid of count panels, 4 to a row.
enum : int { MSYS_DIR_LEFT = 0, MSYS_DIR_RIGHT, MSYS_DIR_UP, MSYS_DIR_DOWN };
int msys_emb_grid_move(int count, int cursor, int dir);

// ---- the system screen ----
// Its actions (the normal items in order; versus shows save, load and options).
enum : uint8_t {
  MSYS_ACT_SAVE_GAME = 0,
  MSYS_ACT_LOAD_GAME = 1,
  MSYS_ACT_SAVE_EMBLEM = 2,
  MSYS_ACT_LOAD_EMBLEM = 3,
  MSYS_ACT_OPTIONS = 4,
  MSYS_ACT_LEAVE = 5,
};
constexpr int MSYS_ITEMS_NORMAL = 6, MSYS_ITEMS_VERSUS = 3;
// Help texts of the items.
extern const int32_t msys_strid_normal[MSYS_ITEMS_NORMAL];
extern const int32_t msys_strid_vs[MSYS_ITEMS_VERSUS];
// Why the screen fades: cancelled, an item chosen, back from a child.
enum : uint8_t { MSYS_REASON_CANCEL = 13, MSYS_REASON_ITEM = 9, MSYS_REASON_RETURN = 5 };

struct stMsysSystem {
  gptr<uint8_t> savedWorkp;
  gptr<stMobj> child;
  gptr<stMobj> unit;                // the system menu unit
  gptr<stMobj> topBase, topSystem;  // the top page's units (created here in versus mode)
  int32_t frame;
  uint8_t mode;  // 1 versus
  uint8_t player;
  int8_t cursor;
  uint8_t count;
  uint8_t guidePage;
  uint8_t action;
  uint8_t exitFlag;
  uint8_t exitSave;  // leaving once the save succeeds
  uint8_t reason;
  uint8_t phase;
  uint8_t readFile;
  uint8_t pad;
};
static_assert(sizeof(stMsysSystem) <= MOBJ_WORK);

// DF_MSYS_NewSystem is declared with the garage's children (src/menu/mgarage.h).
void __PlaySystemFadeIn(stMobj* s);
void __PlaySystem(stMobj* s);
void __PlaySystemFadeOut(stMobj* s);
void __PlaySystemDispatch(stMobj* s);
void __SetSystemFadeOut(stMobj* s, int reason);
// The action of item n of a screen of the mode.
int msys_item_action(int mode, int n);

// The card-screen data file: read once, freed by the screen that read it.
uint8_t* msys_FileReadSync(int owner);
void msys_FileFree(int owner);
// Resets the screen statics (tests).
void msys_reset();
