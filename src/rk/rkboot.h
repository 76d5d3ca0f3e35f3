// Player mech calls of the game's start-up and system data.
#pragma once
#include <cstdint>

// Installs the joint-control data block of the system data file (null: none); bytes: what the
// file holds from block on.
void Map_JconData(void* block, uint32_t bytes);
int AsmParam_Load();
int RkAsm_LoadLoadageRatioTable();

// The four mech option flag bytes the sortie set-up writes (byte 1: the second one).
extern uint8_t RkOptFlag[4];

// ---- sortie set-up and end ----
struct StModel;
constexpr int RK_SLOTS = 4;
// The part buffer of each mech slot, allocated by RkLoader_AllocRkBuffer.
extern uint8_t* g_pbufRk[RK_SLOTS];
void RkLoader_Init();
void RkLoader_AllocRkBuffer();
// Loads one mech's parts and sets up its model slots; 0 on failure.
int RkLoader_LoadAndSetup(uint8_t* buffer, int mech, int slot, int mode);
// Clears and links mech slot n and its control blocks: 1, 0 for a slot outside 0..3.
int RkCtrl_Init(int slot);
// Sets up a loaded mech for the sortie: models, matrices, effects, sounds, lock-on, weapons and
// action 0, standing at (0, -300, 0) until it is placed.
void RkCtrl_BootupStage(int slot);
void DF_PLAY_InitLocation(int mech, const float* position, float heading);
// Attaches a placed mech to the floor under it.
void DF_PLAY_DecideParent(int mech);
// The 4-bit collision group (team) of a mech.
void DF_PLAY_ResetCF(int slot, int group);
// Attaches a placed mech and its part models to the floor under it (the map model when none).
void DF_PLAY_DecideParent(int mech);
// The message function of every mech body model: 1 a missile aims at the mech (data), 2 an attack
// of the mech was guarded.
int RK_msgfunc(void* mech, int message, StModel* data, void* unused);
void RkCtrl_SetNoDeestroyParts(int mech, int on);
void CopyCombatRecordToTrainingTrend();
// The mech's body model (null when it has none) and its 32-byte placement from the stage's
// mission mech record.
StModel* RkCtrl_GetBodyModel(int mech);
void RkCtrl_SetPlacement(int mech, const uint8_t* placement);
