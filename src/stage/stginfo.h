// Stage world services of the game's main: start-up, the stage event work and the stage
// information record.
#pragma once
#include <cstdint>

// The stage information record; its layout belongs to the stage code (provisional size).
constexpr int STGINFO_BYTES = 64;
constexpr int STGINFO_FLAG = 0;  // the stage-information flag byte
extern uint8_t StgInfo[STGINFO_BYTES];

void StageInfo_Init();
void DestObjMem_Init();
void DF_EVENT_EvStageWkInit();

// Fields the sortie start writes (32-bit, provisional positions): the stage's character count,
// the mech slots taken by the players and mission mechs, and the three friend counters (mech
// friends, friends with computer data only, others).
constexpr int STGINFO_CHR_NUM = 4;
constexpr int STGINFO_RK_SLOTS = 8;
constexpr int STGINFO_FRIENDS = 12;
