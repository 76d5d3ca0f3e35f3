// The arena result page: settles the fight once (counters, points, official
// matches, new opponents, unlocks) and then shows the result and its messages.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct StGameData;
struct stMobj;

constexpr int ARENA_RESULT_MESSAGE_BYTES = 2048;
constexpr int ARENA_COUNT_MAX = 9999;
constexpr int ARENA_POINT_MAX = 999999;

// Opponent kinds the match start leaves for the result.
enum : uint8_t { ARENA_OPP_SEARCHED = 1, ARENA_OPP_CHALLENGER = 2, ARENA_OPP_RANK_MATCH = 3 };

// What one settlement reads: the fight's outcome and the opponent fought.
struct stArenaFight {
  int result;  // 0 win, 1 loss, else draw
  int reason;  // 3: escaped, a loss
  int32_t frames;
  int32_t apLeft, apMax;
  uint8_t kind;
  const uint8_t* flag;  // the opponent's 16-byte search flag block
};

// What one settlement gives the display and the message queue.
struct stArenaSettlement {
  int32_t base, apBonus, timeBonus, total;
  int32_t oldPoint;
  int8_t oldRank;
  uint8_t passcode;     // 1: the passcode message is due
  uint8_t secretParts;  // 1: the secret-parts message is due
  uint8_t challenger;   // 0 none, 1 generated, 2 ranker
  uint8_t rankMatch;    // 0 none, 1 generated, 2 ranker
  uint8_t searchItems;  // 1: `message` lists new search elements
  uint8_t appellation;  // 1: a new appellation was reached
};

// 0 win, 1 loss, 2 draw.
int MArenaResult_Outcome(int result, int reason);
// A single-precision product made an int, saturating instead of wrapping.
int32_t MArenaResult_Bonus(float a, float b, float c);
// Settles one fight on the player's record. `message`
// (ARENA_RESULT_MESSAGE_BYTES) receives the search-element list.
void MArenaResult_Settle(StGameData* gd, const stArenaFight& fight, stArenaSettlement* out, char* message);

// Display texts of the result rows (the game's own character set: fullwidth
// percent, minute and second marks).
void MArenaResult_ApText(char* out, int size, int32_t left, int32_t max);
void MArenaResult_TimeText(char* out, int size, int32_t frames);
// The passcode message: the heading followed by the 16 stored symbols; an index
// outside the symbol table shows nothing.
void MArenaResult_PasscodeText(char* out, int size, const char* heading, const uint8_t* passcode);

// The result's message dialogs, in the order they are shown.
enum : uint8_t {
  ARENA_MSG_NONE,
  ARENA_MSG_PASSCODE,
  ARENA_MSG_SECRET_PARTS,
  ARENA_MSG_CHALLENGER,
  ARENA_MSG_RANK_MATCH,
  ARENA_MSG_SEARCH_ITEMS,
  ARENA_MSG_APPELLATION
};
// Takes the first message still due off `s`; for a challenger or rank match `text` receives the
// name text of its kind.
int MArenaResult_TakeMessage(stArenaSettlement* s, uint32_t* text);

// ---- the page (the record screen's arena tab) ----
constexpr int ARENA_RESULT_STRINGS = 22;
constexpr int ARENA_RESULT_IDLE_FRAMES = 10;  // quiet disc frames before the settlement
constexpr int ARENA_RESULT_FADE_FRAMES = 6;
constexpr int ARENA_RESULT_KEY_GUIDE = 66;
enum : uint8_t { ARENA_RESULT_SETTLING = 1, ARENA_RESULT_SHOWN = 2, ARENA_RESULT_CLEANUP = 4 };
// String slots: the winner and loser headings and names, the points heading, then per point row
// its label, middle text, value and unit.
enum : uint8_t {
  ARENA_STR_WINNER_HEAD,
  ARENA_STR_WINNER,
  ARENA_STR_LOSER_HEAD,
  ARENA_STR_LOSER,
  ARENA_STR_POINTS_HEAD,
  ARENA_STR_ROWS,  // + 4 x row + column
};
enum : uint8_t { ARENA_COL_LABEL, ARENA_COL_MIDDLE, ARENA_COL_VALUE, ARENA_COL_UNIT };
constexpr int arena_result_row_string(int row, int col) { return ARENA_STR_ROWS + 4 * row + col; }

struct stMArenaResult {
  gptr<stMobj> tabInfo;  // shared unit 7
  gptr<stMobj> frame;    // the arena frame, result style
  gptr<stMobj> str[ARENA_RESULT_STRINGS];
  gptr<stMobj> reader;  // a ranking reader, when one is attached
  gptr<char> text[2];   // menu memory: the search-element list and the passcode message
  stArenaSettlement settled;  // points, old standing and the messages still due
  uint8_t state;
  uint8_t ready;
  uint8_t idle;  // quiet disc frames counted
  uint8_t pad;
};

// Made by the record screen after an arena fight; the fight is settled on its first working frame.
stMobj* MArenaResult_NewSystem(stMobj* parent);
void __MArenaResult_Play(stMobj* page);
stMArenaResult* MArenaResult_Work(stMobj* page);
