// Player mech calls of the game's start-up and system data.
#pragma once
#include <cstdint>

// Installs the joint-control data block of the system data file (null: none).
void Map_JconData(void* block);
int AsmParam_Load();
int RkAsm_LoadLoadageRatioTable();

// The four mech option flag bytes the sortie set-up writes (byte 1: the second one).
extern uint8_t RkOptFlag[4];
