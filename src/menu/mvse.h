// The versus entry screen: gathers the consoles, fixes the player count, writes it into the battle
// form and opens the rules screen (leader) or the first wait screen (other consoles).
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct stMobj;
struct StPlayInfo;

constexpr int MVSE_MAX_CONSOLES = 5;
constexpr int MVSE_MAX_ITEMS = 4;
constexpr int MVSE_TEX_FIRST = 4115;
constexpr int MVSE_TEX_SECOND = 4114;
constexpr uint16_t MVSE_LAYOUT = 1042;
constexpr uint16_t MVSE_WAIT_LAYOUT = 1035;
constexpr int MVSE_ITEM_TEXT = 102341;
constexpr int MVSE_WAIT_TEXT = 102342;
constexpr int MVSE_MSG_LINK_ERROR = 200400;
constexpr int MVSE_MSG_BAD_ADDRESS = 200407;
constexpr int MVSE_ERR_BAD_ADDRESS = -17;
constexpr int MVSE_KEY_GUIDE_PAGE = 49;
constexpr int MVSE_SCENE_LABEL = 83;
constexpr int MVSE_RESUME_FRAMES = 600;
constexpr int MVSE_SYNC_FRAMES = 300;
constexpr int MVSE_CHECK_FRAMES = 600;
constexpr int MVSE_EMBLEM_BLOCK = 41477;  // four small emblems and three 32-byte scratch buffers
constexpr int MVSE_CHECK_BLOCK = 32;
constexpr int MVSE_ADDRESS_LIST = 128;
// Leave codes.
enum : int8_t { MVSE_LEAVE_LINK_ERROR = 5, MVSE_LEAVE_CANCEL = 6 };

// Items per console count, and the players the first item offers.
extern const int8_t s_mvse_max_idx[MVSE_MAX_CONSOLES];
extern const int8_t s_mvse_base[MVSE_MAX_CONSOLES];
// The network check block every console sends and the fill its receive buffer starts with.
extern const char s_mvse_check_block[MVSE_CHECK_BLOCK];
extern const char s_mvse_check_fill[MVSE_CHECK_BLOCK];

struct StMvse {
  int8_t resume;
  int8_t cursor;
  int8_t players;  // chosen
  int8_t playersConfirmed;
  int8_t consoles;
  int8_t consolesShown;
  int8_t index;
  int8_t indexShown;
  int8_t items;
  int8_t decided;
  int8_t chooser;
  int8_t allSynced;
  int8_t firstFrame;
  int8_t relayout;
  int8_t proceed;
  int8_t leaveCode;
  int8_t step;
  uint8_t musicStarted;
  uint8_t labelPushed;
  uint8_t dialogOpen;  // an error dialog waits to be closed
  uint8_t dialogSeen;
  uint8_t backFading;
  uint8_t checkStep;  // the network check, 255 done
  uint8_t checkFailed;
  int16_t counter;
  int16_t checkCounter;
  gptr<uint8_t> texBlock[2];  // as allocated
  gptr<uint8_t> tex[2];       // aligned to 64
  int32_t texSize[2];
  gptr<uint8_t> emblemBlock;
  gptr<uint8_t> scratch;  // three 32-byte buffers
  gptr<uint8_t> savedWorkp;
  gptr<stMobj> itemSprite[MVSE_MAX_ITEMS];
  gptr<stMobj> itemText[MVSE_MAX_ITEMS];
  gptr<stMobj> cursorWin;
  gptr<stMobj> waitText;
  gptr<stMobj> plate;
  gptr<stMobj> tag[MVSE_MAX_CONSOLES];
  gptr<stMobj> icon[MVSE_MAX_CONSOLES];
  gptr<stMobj> linkModel;
  gptr<stMobj> child;
  int8_t lastCursor;  // the cursor the tags were placed for
  uint8_t r[3];
};
static_assert(sizeof(StMvse) <= 196);

stMobj* DF_MVSE_NewSystem(stMobj* parent, int resume);
void __PlayVsEnterSystemFadeIn(stMobj* o);
void __PlayVsEnterSystem(stMobj* o);
void __PlayVsEnterSystemMove(stMobj* o);
void __PlayVsEnterSystemWaitSync(stMobj* o);
void __PlayVsEnterSystemFadeOut(stMobj* o);
void __PlayVsEnterDispatch(stMobj* o);
void __DrawVsEnterSystem(stMobj* o);
void __PktVsEnterSystem(stMobj* o);
// Stops the link: synchronisation, then the link itself, a vertical blank after each step; the
// error and cancel paths destroy it too.
void mvse_link_stop(int destroy);
// 1 on the console that only watches.
int mvse_onlook();
void __MVSE_ShowErrorDlg(stMobj* o, int code);
// The text of a player-count item for console count n.
void __MVSE_ItemText(char* out, int size, int n, int item);
// The tag above console k for console count n and cursor ("" when none).
const char* __MVSE_TagText(int n, int cursor, int k);

// The screens the entry screen opens as its child.
stMobj* DF_MVSS_NewSystem(stMobj* parent, StPlayInfo* form, int resume);
stMobj* DF_MVSW_NewSystem(stMobj* parent, StPlayInfo* form);
