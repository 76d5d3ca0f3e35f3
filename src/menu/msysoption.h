// The system option screen (BGM and SE volume, sound output, two on/off options, the key type, the
// door to the key configuration and, when starting a new game, the entry that goes on with it) and
// the new-game dialog that asks for the key type before opening the option screen. Every change is
// written to the player's option store at once; there is no confirm step.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"

constexpr int MSYSOPT_LAYOUT = 1019;          // unit sprites and entry positions
constexpr int MSYSOPT_STRING_LAYOUT = 1047;   // strings, arrows and value windows
constexpr int MSYSOPT_SCENE_LABEL = 75;
constexpr int MSYSOPT_ENTRIES = 8;            // 0-6, and 7 in mode 2
constexpr int MSYSOPT_SPRITES = 8;
constexpr int MSYSOPT_STRINGS = 18;           // layout items 0-16 (5 unused) and the proceed text
constexpr int MSYSOPT_PROCEED_STRING = 17;
constexpr int MSYSOPT_ARROWS = 4;
constexpr int MSYSOPT_WINDOWS = 4;
constexpr int MSYSOPT_VOLUME_OFFSET = 27;     // stored volume = shown volume + 27 (0 stays 0)
constexpr int MSYSOPT_BAR_WIDTH = 400;        // bar of a volume of 100
constexpr int MSYSOPT_ORIGIN_DIALOG = 10;     // the option screen was opened by the new-game dialog

// Option store numbers.
enum : int { MSYSOPT_OPT_BGM = 1, MSYSOPT_OPT_3 = 3, MSYSOPT_OPT_4 = 4, MSYSOPT_OPT_OUTPUT = 5, MSYSOPT_OPT_SE = 6 };

// Screen states of both objects.
enum : uint8_t {
  MSYSOPT_RUN = 0,
  MSYSOPT_FADE_IN = 1,
  MSYSOPT_FADE_OUT = 2,
  MSYSOPT_CHILD = 3,
  MSYSOPT_DONE = 5,
};

// Results of the option screen.
enum : uint8_t { MSYSOPT_NONE = 0, MSYSOPT_CANCEL = 1, MSYSOPT_LEFT = 2 };

// One entry position: x and y of its layout item (w and h kept beside them).
struct MSysOptPos {
  int32_t x, y, w, h;
};
static_assert(sizeof(MSysOptPos) * MSYSOPT_ENTRIES == 128);

struct stMSysOption {
  int32_t mode;    // 0 or 1 from the memory-card screen, 2 when starting a new game
  int32_t origin;  // 10 when opened by the new-game dialog
  uint8_t player;
  uint8_t result;
  uint8_t pad0[2];
  gptr<stMobj> sprite[MSYSOPT_SPRITES];
  gptr<stMobj> string[MSYSOPT_STRINGS];
  gptr<stMobj> arrow[MSYSOPT_ARROWS];    // left_0, right_0, left_1, right_1
  gptr<stMobj> window[MSYSOPT_WINDOWS];  // values of entries 2, 3, 4, 5
  gptr<stMobj> cursorSprite;
  gptr<stMobj> bar[2];  // holders: first work word the bar's y, the bar sprite under them
  gptr<stMobj> logo;
  gptr<stMobj> child;
  gptr<MSysOptPos> positions;  // 128 bytes of menu memory kind 0
  int32_t cursor;
  int32_t prevCursor;
  int32_t volume[2];  // shown BGM and SE, 0-100
  uint8_t output;
  uint8_t pad1[3];
  int32_t option3, option4;
  uint8_t keyType;
  uint8_t pad2[3];
  int32_t repeatWait;  // volume auto-repeat: frames to wait
  int32_t repeatAct;   // and whether this frame acts
  uint8_t next;        // 2: open the key configuration after the fade-out
  uint8_t pad3[3];
};
static_assert(offsetof(stMSysOption, sprite) == 12 && offsetof(stMSysOption, positions) == 168);
static_assert(sizeof(stMSysOption) <= MOBJ_WORK);

// A bar holder's work: the bar's y and the bar sprite (null for a volume of 0).
struct stMSysOptBar {
  int32_t y;
  gptr<stMobj> sprite;
};

struct stMSysOptNewGameDlg {
  int32_t mode;
  int32_t origin;
  uint8_t player;
  uint8_t result;  // 0 cancelled, 1 confirmed
  uint8_t pad0[2];
  gptr<stMobj> window;
  gptr<stMobj> string[3];
  gptr<stMobj> cursor;
  gptr<stMobj> child;  // the option screen
  uint8_t choice;      // key type 0 or 1
  uint8_t pad1[3];
};
static_assert(sizeof(stMSysOptNewGameDlg) <= 48);

// Help texts (info texts) of the entries; layout 1047 string ids by item number (-1: no item).
extern const int32_t mopt_entry_help[MSYSOPT_ENTRIES];
extern const int32_t mopt_option_name_index[17];

stMobj* MenuSysOption_NewGameDlg_New(stMobj* parent, int player, int mode, int origin);
void __MenuSysOption_NewGameDlg_Play(stMobj* dialog);
void __MenuSysOption_NewGameDlg_Enter(stMobj* dialog);
void __MenuSysOption_NewGameDlg_SetFadeOut(stMobj* dialog);

stMobj* MenuSysOption_New(stMobj* parent, int player, int mode, int origin);
void __MenuSysOption_Play(stMobj* screen);
void __MenuSysOption_Enter(stMobj* screen);
void __MenuSysOption_SetFadeIn(stMobj* screen);
void __MenuSysOption_SetFadeOut(stMobj* screen);
void __MenuSysOption_Exit(stMobj* screen);

// The shown form of a stored volume: 0 stays 0, any other is v - 27 kept within 1-100 (a card
// can hold any byte).
int msysopt_shown_volume(int stored);
// The stored form of a shown volume: 0 stays 0, else s + 27.
int msysopt_stored_volume(int shown);
// The width of the bar of a shown volume, 0-400.
int msysopt_bar_width(int shown);
