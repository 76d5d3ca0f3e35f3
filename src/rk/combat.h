// The sortie's combat record and training trend of the player mech, and the training tables of
// the saved game data.
#pragma once
#include <cstdint>

// One weapon of the combat record; an id of 0 marks a free entry.
struct StCombatWeapon {
  uint16_t id;
  uint8_t kind;
  uint8_t flag;  // the weapon fires rounds (bit 4 of its hit block's flag byte)
  uint32_t shots;
  uint32_t hits;
  uint32_t damage;
};
static_assert(sizeof(StCombatWeapon) == 16);

constexpr int COMBAT_WEAPONS = 10;
constexpr int COMBAT_KILL_KINDS = 7;
struct StCombatRecord {
  uint32_t sorties;
  uint32_t wins;
  uint32_t losses;
  uint32_t combat_frames;  // the combat time
  uint32_t air_frames;
  float distance;
  float air_distance;
  float opponent_distance;  // summed over the counted frames
  uint32_t kills[COMBAT_KILL_KINDS];
  StCombatWeapon weapon[COMBAT_WEAPONS];
  uint32_t pad;
};
static_assert(sizeof(StCombatRecord) == 224);

// One weapon of the training trend; kind 0xFF marks an empty entry.
struct StTrendWeapon {
  int16_t rounds;
  uint16_t part_id;
  uint8_t usage;  // per cent of all rounds used
  uint8_t kind;
  uint16_t weapon_id;
  float lock_sum;
  float lock_count;
};
static_assert(sizeof(StTrendWeapon) == 16);

// Trend weapon entries, in record order.
enum : int {
  TREND_ARM_R = 0,
  TREND_ARM_L = 1,
  TREND_SPARE_R = 2,
  TREND_SPARE_L = 3,
  TREND_BACK_R = 4,
  TREND_BACK_L = 5,
  TREND_INSIDE = 6,
  TREND_ARMS = 7,  // weapon arms
  TREND_EXT = 8,
  TREND_WEAPONS = 9,
};
constexpr uint8_t TREND_NO_KIND = 0xFF;
constexpr int TREND_MOVE_CLASSES = 5;

struct StTrainingTrend {
  uint32_t count;  // times stored
  uint32_t sum[2];
  uint32_t point;
  uint32_t prize;
  uint32_t combat_frames;
  uint32_t air_frames;
  uint32_t ground_frames;
  float average_speed;
  uint32_t move_frames[TREND_MOVE_CLASSES];
  int32_t move_percent[TREND_MOVE_CLASSES];
  float distance;
  float air_distance;
  float opponent_distance;
  uint32_t energy_outs;
  uint32_t overheat_frames;
  uint32_t damaging_hits;
  uint32_t lock_percent;
  int32_t remaining_ap;
  int32_t initial_ap;
  StTrendWeapon weapon[TREND_WEAPONS];
  uint16_t arms_second_id;
  uint8_t spare[14];
};
static_assert(sizeof(StTrainingTrend) == 272);

extern StCombatRecord s_CombatRecord;
extern StTrainingTrend s_TrainingTrend;
extern int32_t dummyBladeKill;

void CombatRecord_Init();
void CombatRecord_OnSortie();
// Counts a win (won non-zero) or a loss.
void CombatRecord_OnWin(int won);
void CombatRecord_OnKill(int mech, int kind);
// Counts one shot of the weapon for the mech.
void CombatRecord_OnShoot(int mech, uint32_t weapon_id);
// Counts one hit of the weapon and the damage of its hit block (a damage descriptor).
void CombatRecord_OnHit(int mech, uint32_t weapon_id, const void* hit);
void CombatRecord_OnFrameMove(int mech);
void CombatRecord_Save();
// The weapon entry of the id, else the first free entry filled in from the mech's parts; null when
// no fitted part carries the weapon or the record is full.
StCombatWeapon* combat_record_find(int mech, uint32_t weapon_id);
// The record; its fourth 32-bit word is the combat time.
const int32_t* CombatRecord_GetRecord();
constexpr int COMBAT_RECORD_TIME_WORD = 3;
// The record is 56 words; the kill counters by enemy class start at its ninth.
constexpr int COMBAT_RECORD_WORDS = 56, COMBAT_RECORD_KILL_WORD = 8;

void CopyCombatRecordToTrainingTrend();
void SetTrainingTrendWeapon(int mech);
// The extension's refill of n rounds (and the right arm's rounds still missing).
void SetTrainingTrendExt(int n);
void TrainingTrendIncreaseDamage();
void TrainingTrendIncreaseOverheat();
void TrainingTrendIncreaseCharge();
void SetTrainingTrendInitAP(int ap);
void SetTrainingTrendPoint(uint32_t point);
void SetTrainingTrendPrize(uint32_t prize);
StTrainingTrend* GetTrainingTrend();
int32_t GetBladeKill();
void SetBladeKillIncrease();

// ---- the training tables inside the first game-data record ----
// Trend records [6][5][5] of 272 bytes at byte 39,876; training records [6][5][5] of 256 bytes at
// byte 1,476. Indices outside them read zeros and write nothing.
constexpr int TRAINING_COURSES = 6, TRAINING_STAGES = 5, TRAINING_LEVELS = 5;
constexpr int TRAINING_TREND_OFFSET = 39876, TRAINING_RECORD_OFFSET = 1476, TRAINING_RECORD_BYTES = 256;
extern uint8_t* dummyTrainingTrend;
extern uint8_t* dummyCombatRecord;
// Point the training tables into the game data.
void TrainingRecordReset();
void TrainingTrendInit();
// Stores the trend as record [a][b][slot], counting it and adding its two sums to the stored ones.
void CopyTrainingTrend(int a, int b, int slot);
// Record [a][b][slot] of the trend table (a StTrainingTrend).
void* GetTrainingTrendLv(int a, int b, int slot);
void* GetTrainingRecordLv(int a, int b, int c);
void SetTrainingRecordLv(int a, int b, int c, const void* source);
