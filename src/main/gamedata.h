// Game data: the persistent record of each of the four player slots (name, credits, options,
// key configuration, progress, awards), stored whole in saves, and its accessors.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int GAME_PLAYERS = 4;
constexpr int GAME_NAME_BYTES = 48;  // no guaranteed terminator
constexpr int GAME_OPTION_BYTES = 16;
constexpr int KEY_ACTIONS = 22;
constexpr int AWARD_SLOTS = 16;

// Option bytes.
enum : int {
  OPT_MASTER_VOLUME = 0,
  OPT_BGM_VOLUME = 1,
  OPT_SOUND_MODE = 5,
  OPT_SE_VOLUME = 6,
  OPT_RKOPT = 7,  // copied into the mech option record
};

// Key configuration: the layout in use (1 standard, 0 analog) and two maps; entry i of a map is
// the key id of action i, 0xFF for none.
struct StKeyConfig {
  uint8_t setInUse;
  uint8_t zero[3];
  uint8_t map[2][KEY_ACTIONS];
};
static_assert(sizeof(StKeyConfig) == 48);

enum : uint8_t { AWARD_FREE = 0, AWARD_SECRET_PARTS = 1, AWARD_DEFEAT_ENEMY = 2 };
enum : uint8_t { AWARD_NEEDS_CLEAR = 1, AWARD_SETTLE = 2 };

struct StAwardSlot {
  uint8_t kind;
  uint8_t detail;    // the hidden part's extra byte, or the enemy id
  uint8_t category;  // part category 0 to 13
  uint8_t id;
  uint8_t flags;
  uint8_t zero0;
  uint8_t discType;
  uint8_t zero1;
};
static_assert(sizeof(StAwardSlot) == 8);

// A training stage's result: its score and the number of its missions cleared.
struct StGameTableEntry {
  int32_t score;
  uint8_t cleared;
  uint8_t rest[3];
};

// An official arena opponent as the game data keeps it: the opponent's 16-byte search flag block,
// its assembly record (0 = no opponent), pilot and names, and the match set for it.
constexpr int ARENA_FLAG_BYTES = 16;
constexpr int ARENA_NAME_BYTES = 26;
struct StArenaOfficial {
  uint8_t flag[ARENA_FLAG_BYTES];
  int32_t asmIndex;
  uint8_t pilotInfo[8];
  uint8_t r01C[108 - 28];
  char mechName[ARENA_NAME_BYTES];
  char pilotName[ARENA_NAME_BYTES];
  uint8_t isNew;      // the "new" mark is shown while set
  uint8_t stage;      // the arena map of the match
  uint8_t rankValue;  // entry 0: the opponent's rank or class; entry 1: the rank won
  uint8_t r0A3[5];
};
static_assert(sizeof(StArenaOfficial) == 168 && offsetof(StArenaOfficial, mechName) == 108);
static_assert(offsetof(StArenaOfficial, pilotName) == 134 && offsetof(StArenaOfficial, rankValue) == 162);

constexpr int ARENA_COLOR_BYTES = 208;
constexpr int ARENA_SEARCH_ROWS = 5;

struct StGameData {
  char name[GAME_NAME_BYTES];
  int32_t credits;
  uint16_t clearCount;  // stops at 0x7FFF
  uint16_t setupWord;
  uint32_t cockpitWord;
  int8_t cockpitColor;  // 0 to 7
  uint8_t r03D;
  uint8_t stopover;  // set in a save made between missions
  int8_t appellation;  // index into the appellation table
  int16_t vsBattles;  // versus wins + losses
  int16_t vsWins;
  uint8_t cockpitView;
  uint8_t setupByte;
  uint16_t missionSortieCount;
  uint8_t r048[8];
  uint8_t option[GAME_OPTION_BYTES];
  StKeyConfig keyConfig;
  uint8_t r090[0xF0 - 0x90];
  uint8_t officialColor[2][ARENA_COLOR_BYTES];  // colour schemes of the official opponents
  uint8_t r290[0x2E0 - 0x290];
  StAwardSlot award[AWARD_SLOTS];
  StGameTableEntry table[6][5];  // training results by category and stage
  uint8_t unlockMask[16];  // bit mask of unlocked search elements per search row 0-4
  StArenaOfficial official[2];  // 0 the challenger, 1 the rank match
  int16_t arenaBattles;
  int16_t arenaWins;
  int16_t arenaLosses;
  int16_t arenaDraws;
  int16_t sinceChallenger;  // battles since the last challenger appeared
  int16_t sinceRankCheck;   // matches since the last rank check
  int8_t arenaRank;         // 1-30, or the classes 100-102
  uint8_t matchState;       // 0, 1 after losing a rank match, 255 after drawing one
  uint8_t r5BE[2];
  int32_t arenaPoint;
  uint8_t r5C4[0x13B24 - 0x5C4];
  int8_t passcodeSeed;  // negative: no passcode
  uint8_t r13B25[3];
  uint8_t passcode[17];  // 16 symbol indexes and a check byte
  uint8_t r13B39[3];
  int32_t totalPoint;  // the total points, stored by the top menu when the ending is requested
  uint8_t topVisited;  // 1 once the top page was shown
  uint8_t r13B41[0x13DA4 - 0x13B41];
  uint32_t rankingPoints;
  uint8_t r13DA8[0x13E00 - 0x13DA8];
};
static_assert(sizeof(StGameData) == 0x13E00);
static_assert(offsetof(StGameData, credits) == 0x30 && offsetof(StGameData, cockpitColor) == 0x3C);
static_assert(offsetof(StGameData, stopover) == 0x3E && offsetof(StGameData, cockpitView) == 0x44);
static_assert(offsetof(StGameData, vsBattles) == 0x40 && offsetof(StGameData, vsWins) == 0x42);
static_assert(offsetof(StGameData, missionSortieCount) == 0x46 && offsetof(StGameData, option) == 0x50);
static_assert(offsetof(StGameData, keyConfig) == 0x60 && offsetof(StGameData, award) == 0x2E0);
static_assert(offsetof(StGameData, table) == 0x360 && offsetof(StGameData, unlockMask) == 0x450);
static_assert(offsetof(StGameData, appellation) == 0x3F && offsetof(StGameData, officialColor) == 0xF0);
static_assert(offsetof(StGameData, officialColor) + ARENA_COLOR_BYTES == 0x1C0);
static_assert(offsetof(StGameData, official) == 0x460 && offsetof(StGameData, official) + 168 == 0x508);
static_assert(offsetof(StGameData, arenaBattles) == 0x5B0 && offsetof(StGameData, sinceRankCheck) == 0x5BA);
static_assert(offsetof(StGameData, arenaRank) == 0x5BC && offsetof(StGameData, matchState) == 0x5BD);
static_assert(offsetof(StGameData, arenaPoint) == 0x5C0 && offsetof(StGameData, passcodeSeed) == 0x13B24);
static_assert(offsetof(StGameData, passcode) == 0x13B28);
static_assert(offsetof(StGameData, totalPoint) == 0x13B3C && offsetof(StGameData, topVisited) == 0x13B40);
// Where the card layer finds this title's ranking points in a save.
static_assert(offsetof(StGameData, rankingPoints) == 81316);

extern StGameData g_gamedata[GAME_PLAYERS];

// The computer pilot's mech data: its mech name and its pilot name, Shift-JIS text zero-filled
// after the last character.
constexpr int AI_RK_NAME_BYTES = 24;
struct StAiRkData {
  char rkName[AI_RK_NAME_BYTES];
  char pilotName[AI_RK_NAME_BYTES];
};
static_assert(sizeof(StAiRkData) == 48);
extern StAiRkData gAiRkData;
extern int s_disctype;

// Player n is 0 to 3; other players read 0 (an all-zero name) and write nothing.
char* Game_GetName(int n);
int32_t Game_GetMoney(int n);
void Game_SetMoney(int n, int32_t v);
int Game_GetClearCount(int n);
void Game_IncClearCount(int n);
void Game_AddMissionSortieCount(int n);
int Game_IsStopoverSave(int n);
int Game_IsEnableCockpitView(int n);
// Option byte k, 0 to 15 (others read 0 and write nothing).
int Game_GetOptionValue(int n, int k);
void Game_SetOptionValue(int n, int k, int v);
// Clamped to 0..127, stored and passed to the sound runtime.
void Game_SetBgmVolume(int n, int v);
void Game_SetSeVolume(int n, int v);

void Game_SetKeyDefault(int n);
void Game_SetKeyDefaultAnalog(int n);
void Game_SetDefaultKeyConfig(StKeyConfig* cfg);
// set -1 is the set in use; action -1 does nothing.
void Game_SetConfigKeyIdAct(StKeyConfig* cfg, int set, int key, int action);
// The first action whose entry equals key (entries read signed), else -1.
int Game_GetConfigKeyIdAct(const StKeyConfig* cfg, int set, int key);
// The ranking points of a record.
uint32_t Game_GetRavenPointEx(const StGameData* record);

// Award slots: 1 written, 0 all 16 used.
int Game_Sitmp_PushSecretParts(int n, int category, int id, int extra, int needsClear, int keep);
int Game_Sitmp_PushDefeatEnemy(int n, int enemy);
// Settles the slots marked for the end of a mission.
void Game_Sitmp_ResultMission(int n, int cleared);

int Game_IsAchievement(int player, int part);
int Game_ResultMission();
int Game_ResultArena();
int Game_ResultExArena();
int Game_AddExArenaSortieCount();
int Game_SetMissionClearRank();
int Game_GetMissionClearRank();

// A new game; the second keeps player 1's parts, name, options and cockpit settings.
void Game_InitAllData();
void Game_InitAllDataWOparts();

void Rk_SetDiscType(int t);
int Rk_GetDiscType();

// The path unchanged: where a build could rewrite disc paths (movies, streams, sound modules).
const char* Env_ConvertPath(const char* path);
const char* Env_ConvertIrxPath(const char* path);
