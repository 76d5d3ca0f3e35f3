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
// The card port and save number used last (normal mode); -1 none.
extern int8_t s_msysLastPort;
extern int8_t s_msysLastNo;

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
// The card-screen data file: read once, freed by the screen that read it.
uint8_t* msys_FileReadSync(int owner);
void msys_FileFree(int owner);
// Resets the screen statics (tests).
void msys_reset();
