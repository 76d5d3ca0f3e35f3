// Services of the computer pilots.
#pragma once
#include "src/main/playerinfo.h"

// Converts m to XZY Euler angles; with rate <= 1 ang (x, y, z) takes them, otherwise each angle
// moves by sub_angf(new, old) / rate, wrapped.
void Matrix2AngleXZY_Approach(float* ang, const float m[4][4], float rate);

// ---- sortie set-up and end ----
constexpr int COM_SLOTS = 4;
// The assembly of each computer-piloted mech, by computer slot.
extern StAssemblyInfo ComWare[COM_SLOTS];
// The computer-pilot logic of a generated opponent (mech 1).
void AutoGenLogic_Init();
void AutoGenLogic_CreateComLogic(int mech, const void* pilotInfo, int pilotClass);
void AutoGenLogic_Finish();
// Stops the enemies' looping voices.
void DFene_SEStopAll();

// ---- the sortie frame ----
#include "runtime/plat/gptr.h"
#include "src/enemy/enemy.h"
// A com record: kind 0 drives the mech of ComKeyIndex, else the enemy.
struct StComInfo {
  uint8_t kind;
  uint8_t ComKeyIndex;
  uint8_t r02[2];
  gptr<EnemySt> enemy;
};
extern int ComNum;
StComInfo* RK3_Com_GetComInfo();
uint16_t DF_ComInKey(int i);
void Com_Dmg_Proc();
void EneSq_Proc();

// ---- sortie start and the stage events ----
struct StModel;
struct RkPlayerSt;
void EneSq_BuildSquad(void* squads);
// Computer pilot slot: value 0 drives the mech, else the enemy-driven pilot of that value.
void ComInit(int slot, int value, RkPlayerSt* mech);
extern uint8_t ComKeyIndex[COM_SLOTS];
void Com_Dmg_Init();
// The angles about X, Z, Y that build the rotation of m.
void DFvu0_Matrix2XZYang(float* angles, const float (*m)[4]);
