// The sortie record: the menus' request for the next battle (g_nextstage), the record every
// battle subsystem reads (s_sortie through g_sortie), the settled mission result handed back to
// the menus (g_nextmenu) and the mission information table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/main/playerinfo.h"

struct RkOpt;  // the mech option record, laid out by the mech code
constexpr int RKOPT_BYTES = 64;
constexpr int SORTIE_SLOTS = 4;

enum : uint8_t {
  SORTIE_MISSION = 0,
  SORTIE_TEST_RUN = 1,
  SORTIE_ARENA = 2,
  SORTIE_ARENA3 = 3,
  SORTIE_VERSUS = 4,
  SORTIE_VERSUS_NET = 5,
  SORTIE_SINGLE = 6,
  SORTIE_MISSION_LIKE = 7,
};

// Rank thresholds: AP per cent, ammunition cost and time, best first.
struct StThresholds {
  uint8_t ap[4];
  uint16_t ammo[4];
  uint16_t time[4];
};
static_assert(sizeof(StThresholds) == 20);

struct StRewardBlock {
  int32_t reward;
  int32_t bonus;
  int32_t extraCount;
  int32_t otherCount;
};

// The request for the next sortie, filled by the menus.
struct StNextStage {
  int32_t stage;
  int32_t flag;
  int32_t flagCopy[2];
  uint8_t missionState;
  uint8_t variant;
  uint8_t volume;
  uint8_t subStage;
  uint8_t r014[4];
  int32_t timeLimit;  // frames, -1 for none
  uint8_t type;
  uint8_t split;
  uint8_t r01E[2];
  int32_t menuReturn;
  int32_t paySuccess;
  int32_t payOther;
  uint32_t opponent;  // its bytes are the arena opponents' data bytes
  uint8_t slot[SORTIE_SLOTS];
  uint8_t retire;  // set by the pause menu
  uint8_t r035[3];
  int32_t slotWord[SORTIE_SLOTS];  // price factor per slot
  StThresholds thresholds;
  StRewardBlock rewards;
  uint8_t extra[2];
  uint8_t noCost;
  uint8_t mode;
  uint8_t rate;
  uint8_t r071;
  uint16_t result;  // high byte: no settlement
  uint8_t r074[0x7F - 0x74];
  uint8_t generatedOpponent;
  uint8_t r080[0xC0 - 0x80];
  StAssemblyInfo assembly[SORTIE_SLOTS];
  uint8_t rkOpt[SORTIE_SLOTS][RKOPT_BYTES];
};
static_assert(sizeof(StNextStage) == 1600);
static_assert(offsetof(StNextStage, timeLimit) == 0x18 && offsetof(StNextStage, type) == 0x1C);
static_assert(offsetof(StNextStage, opponent) == 0x2C && offsetof(StNextStage, slot) == 0x30);
static_assert(offsetof(StNextStage, retire) == 0x34 && offsetof(StNextStage, assembly) == 0xC0);

// The settled result of a sortie (copied whole into g_nextmenu).
struct StMissionResult {
  uint8_t result;
  uint8_t type;
  uint8_t noSettle;
  uint8_t r03;
  int32_t menuReturn;
  uint8_t resultFlag[4];  // set by the event manager
  int32_t resultCount;
  uint8_t r10[0x10];
  uint8_t winner;       // slot, 255 none
  uint8_t arenaResult;  // 0 none, 1 time over, 2 lost, 3 escaped
  uint8_t opponent;
  uint8_t r23[5];
  int32_t combatTime;
  int32_t enemiesDestroyed;
  int32_t destroyedPercent;
  int32_t timeSeconds;
  int32_t changeStage;
  int32_t rank;  // 1 to 6
  int32_t creditsStart;
  int32_t creditsAfter;
  int32_t reward;
  int32_t extraReward;
  int32_t otherCosts;
  int32_t ammoCost;
  int32_t repairCost;
  int32_t nextPayment;
  int32_t nextPaymentPlus;
  uint8_t r64[0x80 - 0x64];
};
static_assert(sizeof(StMissionResult) == 128);
static_assert(offsetof(StMissionResult, winner) == 0x20 && offsetof(StMissionResult, combatTime) == 0x28);

enum : uint8_t { ARENA_NONE = 0, ARENA_TIME_OVER = 1, ARENA_LOST = 2, ARENA_ESCAPED = 3 };
enum : uint8_t { VS_WON = 1, VS_LOST = 2 };
constexpr uint8_t NO_WINNER = 255;

// What the battle hands to the settlement.
struct StResultInput {
  int32_t baseAmmoCost;
  int32_t time;  // compared with the time thresholds
  uint8_t result;
  uint8_t noCost;
  uint8_t extra[2];
  StRewardBlock rewards;
  float extraRate;
  float otherRate;
  uint8_t vsResult[SORTIE_SLOTS];  // VS_WON, VS_LOST
  uint8_t timeOver;
  uint8_t escaped;
  uint8_t r2A[2];
  StThresholds thresholds;
  int32_t payment;
  int32_t paySuccess;
  int32_t payOther;
};

struct StSortieCtrl {
  uint8_t halt;  // 1: the enemies and the matrix pass stop; other non-zero values: the enemies stop
  uint8_t menuByte;  // handed back to the menus
  uint8_t result;      // 0 none, 1 failed, 2 destroyed, 3 completed, 4 and 5 special ends
  uint8_t cleared;
  uint8_t missionEnd;
  uint8_t pauseAllowed;
  uint8_t changeStage;  // set by the mission-end command; the result asks for the next stage
  uint8_t r7[9];
};

struct StSortieSlot {
  uint8_t entry;  // the request's slot byte, or slot + 1
  uint8_t zero[3];
  int32_t word;         // slot 0: player 1's credits at sortie start
  int32_t priceFactor;  // the request's slot word
};

struct StSortie {
  int32_t stage;
  uint8_t flag[3];
  uint8_t subStage;
  uint8_t type;
  uint8_t variant;
  uint8_t zero[4];
  uint8_t difficulty;  // the enemies' skill column (0 to 2)
  uint8_t mode;
  int32_t menuReturn;
  uint32_t opponent;
  StSortieSlot slot[SORTIE_SLOTS];
  float rate;
  uint16_t result;  // high byte: no settlement
  uint8_t zero2[2];
  uint8_t split;
  uint8_t r51[3];
  int32_t missionFrame;  // frames of the mission that counted
  uint8_t continueRound;  // the arena offers another round
  uint8_t noMessage;      // the mission shows no end messages while retry is 0
  uint16_t retry;         // retries of the mission
  uint8_t prov_ecm_side[SORTIE_SLOTS];  // each mech's ECM side (its place in the record is not laid out yet)
  StSortieCtrl ctrl;
  StMissionResult missionResult;
  StResultInput input;
  gptr<StAssemblyInfo> assembly[SORTIE_SLOTS];
  gptr<RkOpt> rkOpt[SORTIE_SLOTS];
  // Share of damage taken off in missions and arenas; its place in the record is not laid out yet.
  float prov_damage_reduction;
};

struct StSortiePointers {
  gptr<StSortie> sortie;
  gptr<StSortieCtrl> ctrl;
  gptr<StMissionResult> result;
  gptr<StResultInput> input;
};

// What the sortie hands back to the menus.
struct StNextMenu {
  int32_t menuReturn;
  uint8_t movieSelect;  // the control record's second byte: 1 or 2 one of the two endings
  uint8_t r05[3];
  StMissionResult result;
  uint8_t r88[8];
};
static_assert(offsetof(StNextMenu, result) + offsetof(StMissionResult, winner) == 0x28);

constexpr int MISSION_TABLE_BYTES = 9600;

extern StNextStage g_nextstage;
extern StSortie s_sortie;
extern StSortiePointers g_sortie;
extern StNextMenu g_nextmenu;
extern uint8_t s_miTable[MISSION_TABLE_BYTES];

int Sortie_Init();
void Sortie_BeginStage();
void Sortie_EndStage();
int32_t Sortie_GetCombatTime();
void Sortie_SetEscapeSortie(int f);
void Sortie_SetVsTimeOver(int f);
void Sortie_SetVsWinner(int slot, int won, int lost);
// Slot 0 to 3, else null.
StAssemblyInfo* Sortie_GetRkAssembly(int slot);
StAssemblyInfo* Sortie_GetRkAssemblyForInitializer(int slot);
RkOpt* Sortie_GetRkOption(int slot);
RkOpt* Sortie_GetRkOptionForInitializer(int slot);
// Reads game file 57 into the mission table: 1, or 0 with the table unchanged.
int Miss_Init();
void MissRes_Settle(StMissionResult* result, StResultInput* input, int arena, int cleared);
