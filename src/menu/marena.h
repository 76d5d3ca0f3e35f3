// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
#pragma once
#include <cstdint>

extern uint8_t marena_passcode_chars[512];

// The arena opponent's pilot data handed over by the arena starter.
extern uint8_t g_nextPilotClass;
extern uint8_t g_nextPilotInfo[8];

// The arena tables bound or cleared after the menu data is loaded.
void MAppellationMng_Init();
void MRankMng_Init();
void MArenaPointMng_Init();
void MArenaAsemMng_Init();
