// Ability statistics: how the first player fights, observed frame by frame during a sortie, and
// the sortie counters copied next to them at its end, in one 224-byte result record.
#pragma once
#include <cstdint>

struct StAbValResult {
  int32_t shotRange[6];  // by range ratio: below 0.125, 0.375, 0.625, 0.875, 1.0, and beyond
  int32_t shotNoTarget;
  int32_t moveRange[3];  // frames by distance ratio: below 0.25, below 0.75, beyond
  int32_t action[5];     // frames in actions 1/3/4, 5/6, 7/9, 8, 18
  int32_t booster;
  int32_t targetFrames;
  int32_t outsideFront;
  int32_t sortieCounter;  // (1, 6)
  int32_t player[18];     // (0, 0) ... (0, 17)
  int32_t rk[4];          // (1, 2) ... (1, 5)
  int32_t mechsA;          // the other active mechs' (1, 2) + (1, 4)
  int32_t mechsB;          // their (1, 3) + (1, 5)
  int32_t enemiesA;        // the active enemies' (2, 2)
  int32_t enemiesB;        // their (2, 3)
  int32_t longestUnhit;
  int32_t rkEnd[3];  // (1, 9), (1, 10), (1, 11)
  int32_t r0C4[7];
};
static_assert(sizeof(StAbValResult) == 224);

extern int32_t s_IsAbVal;
extern StAbValResult s_Result;
extern const float shootRangeRate[6];
extern const float moveRangeRate[3];

void AbVal_Init(int record);
void AbVal_Proc();
// One shot of mech `mech` with weapon record `weapon` (type code in word 1's low byte, range at
// word 8).
void AbVal_AddShootRangeCount(int mech, const uint32_t* weapon);
void AbVal_End();
// The unhit run and its longest value so far (tests).
int32_t AbVal_UnhitRun();
