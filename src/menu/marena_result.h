// The arena result page: settles the fight once (counters, points, official
// matches, new opponents, unlocks) and then shows the result and its messages.
#pragma once
#include <cstdint>

struct StGameData;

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
