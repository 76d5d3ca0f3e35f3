// The memory-card file layer: the game's save folders and file names on the card, one record per
// card port, a table of the saves of one kind, and the card operations the menus need (list, save,
// load, start-up title check) as step machines over the card request library. Requests are
// queued, then stepped one call of Rk2_Mcf_Proc at a time until it reports them done.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

// Save kinds as the port records hold them.
enum : int { MCF_KIND_GAME = 0, MCF_KIND_EMBLEM = 1, MCF_KIND_ARENA = 2 };
constexpr int MCF_TITLES = 6;
constexpr int MCF_TITLE_THIS_GAME = 5;
constexpr int MCF_FILES = 8;
// Names a card listing takes at most (the file table keeps 8 saves of them).
constexpr int MCF_DIR_ENTRIES = 64;
constexpr int MCF_ICONSYS_BYTES = 964;
constexpr int MCF_GAME_BYTES = 0x1E000;
constexpr int MCF_EMBLEM_BYTES = 17440;
constexpr int MCF_ARENA_BYTES = 0x35000;
// Queued commands that cannot be queued this many times in a row give up.
constexpr int MCF_RETRIES = 5;
// Calls a blocking Rk2_Mcf_Proc(0) makes at most before it gives the layer up for this call.
constexpr int MCF_BLOCK_STEPS = 4096;

// One card port as the calling screen owns it.
struct McfCardSt {
  gptr<void> data;     // load destination, save source
  gptr<void> icon[3];  // list, copy and delete icon images; only the first is written
  int32_t free;        // free 1 KB clusters
  uint8_t type;        // 2 a console memory card
  uint8_t status;      // 0 checked and idle, 1 to check or in use, 2 card error
  int8_t nfiles;       // saves of the kind found
  uint8_t kind;
  int8_t next_no;      // lowest free save number, -1 with 8 saves
  uint8_t present;
  uint8_t formatted;
  uint8_t room;    // a new save fits
  int16_t result;  // 1 no answer, 2 no usable card, 3 unformatted, 8 no space
  uint8_t pad[2];
};
static_assert(sizeof(McfCardSt) == 32);

// File-table flag bits; the save number is in bits 4-7.
enum : uint16_t { MCF_USED = 1, MCF_EMBLEM = 2, MCF_DAMAGED = 4, MCF_NO_ICONSYS = 8 };

struct McfFileEntSt {
  uint16_t flags;
  char name[26];
  int16_t count;
  int32_t money;
  int32_t points;
  char subtext[26];
  uint8_t subtext_flag;
  uint8_t stopover;
};
static_assert(sizeof(McfFileEntSt) == 68);

struct McfListInfoSt {
  char name[32];
  char subtext[32];
  gptr<uint8_t> emblem;
  int32_t number;
  int32_t count;
  int32_t money;
  int32_t points;
  uint8_t stopover;
  uint8_t subtext_valid;
  uint8_t subtext_flag;
  uint8_t pad;
};
static_assert(sizeof(McfListInfoSt) == 88);

// A request: the pending operation (gFunc) or the card watch (gChkFunc, whose code is its active
// flag, step its step 0-10 and flag its running flag).
struct McfFuncSt {
  int32_t port;  // index 0 or 1
  int32_t no;
  uint16_t code;
  uint16_t code_copy;
  uint8_t step;
  uint8_t retry;
  uint8_t flag;  // gFunc: the save is new
  uint8_t pad;
};
static_assert(sizeof(McfFuncSt) == 16);

enum : int {
  MCF_OP_NONE = 0,
  MCF_OP_INFO = 1,
  MCF_OP_FORMAT = 2,
  MCF_OP_LIST = 3,
  MCF_OP_SAVE = 4,
  MCF_OP_LOAD = 5,
  MCF_OP_TITLECHECK = 6,
  MCF_OP_WRONG = 99,
};

extern McfFuncSt gFunc;
extern McfFuncSt gChkFunc;
extern gptr<McfCardSt> gCp[2];
extern gptr<McfFileEntSt> gFilep;
extern gptr<uint8_t> gTblp;
extern gptr<uint8_t> gTblpRk2;
extern gptr<uint8_t> gISp;
extern gptr<uint8_t> gTmpp;
extern gptr<uint8_t> gTm2Topp;
extern int32_t mc_convert_f;

// The titles' folder bases, list patterns by kind, load sizes and list-read sizes.
extern const char mc_pqvm_tbl_f[MCF_TITLES][16];
extern const char mc_pqvm_tbl_chk[3][MCF_TITLES][32];
extern const int32_t mc_savedata_size[MCF_TITLES];
extern const int32_t mc_gamedata_size[MCF_TITLES];
extern const char mc_icon_name_tbl[3][20];
extern const int32_t mc_icon_size_tbl[3];

// Starts the card library and forgets both records: 0, or -1 when the library failed.
int Rk2_Mcf_Init();
int Rk2_Mcf_SetWorkBuffer(void* buffer, int kilobytes);
// Takes the two records and lays the layer's regions out in work; the address just past the
// read buffer, or null when refused.
void* Rk2_Mcf_Start(McfCardSt* card1, McfCardSt* card2, int kind, void* work);
void Rk2_Mcf_Stop();
int Rk2_Mcf_SetTitle(int title);
void ChangeConvertMode(int title);
// Queues the information request of both ports; 0.
int Rk2_Mcf_GetMcInfo();
void* Rk2_Mcf_GetList(int port, void* area);
int Rk2_Mcf_Save(int port, int number);
int Rk2_Mcf_Load(int port, int number);
int Rk2_Mcf_TitleCheck();
// One frame of the layer: 0 while the pending operation runs, 1 when done or idle.
int Rk2_Mcf_Proc(int step_only);
int Rk2_Mcf_GetListInfo(McfListInfoSt* info, int port, int number);
int Rk2_Mcf_GetTitleCheckMsg(int port);
int Rk2_Mcf_GetSnum(int port);
int GetPortStatus(int index);
void ResetMCardType(int index);
void SetForceMCardStatus(int index, int status);
int CheckMCardProc();
int Rk2_Mcf_CheckGetInfoStep();
// Builds the icon.sys record of save number of port index in gISp.
void Rk2_Mcf_MakeIconSys(int index, int number);

// Clears the card load-check flags.
void DF_InitMemCard();
