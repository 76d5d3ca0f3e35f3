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
