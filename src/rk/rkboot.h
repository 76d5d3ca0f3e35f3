// Player mech calls of the game's start-up and system data.
#pragma once

// Installs the joint-control data block of the system data file (null: none).
void Map_JconData(void* block);
int AsmParam_Load();
int RkAsm_LoadLoadageRatioTable();
