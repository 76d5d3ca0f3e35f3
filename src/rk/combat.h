// The sortie's combat record and the training tables of the player mech.
#pragma once
#include <cstdint>

void CombatRecord_Init();
void CombatRecord_OnSortie();
// Counts a win (won non-zero) or a loss.
void CombatRecord_OnWin(int won);
void CombatRecord_Save();
// The record; its fourth 32-bit word is the combat time.
const int32_t* CombatRecord_GetRecord();
constexpr int COMBAT_RECORD_TIME_WORD = 3;
// The record is 56 words; the kill counters by enemy class start at its ninth.
constexpr int COMBAT_RECORD_WORDS = 56, COMBAT_RECORD_KILL_WORD = 8;

// Point the training tables into the game data.
void TrainingRecordReset();
void TrainingTrendInit();
// Counts one shot of the weapon for the mech.
void CombatRecord_OnShoot(int mech, uint32_t weapon_id);
// The extension's refill of n rounds (and the right arm's rounds still missing).
void SetTrainingTrendExt(int n);

// The training trend of the sortie (272 bytes), and the stored trend of one training level.
void* GetTrainingTrend();
void* GetTrainingTrendLv(int course, int stage, int level);
