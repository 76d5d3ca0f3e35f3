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
struct StModel;
// What the stage statistics and the computer pilots read of an enemy (provisional layout).
struct StEnemyData {
  uint32_t flags;  // bit 0: inactive
  int32_t value;
  int32_t counter[2];  // statistics kinds 2 and 3
};
struct StEnemy {
  gptr<StEnemyData> data;
  uint16_t value16;
  int8_t state;
  uint8_t r07;
  gptr<StModel> model;
};
// A com record: kind 0 drives the mech of ComKeyIndex, else the enemy.
struct StComInfo {
  uint8_t kind;
  uint8_t ComKeyIndex;
  uint8_t r02[2];
  gptr<StEnemy> enemy;
};
extern int ComNum;
StComInfo* RK3_Com_GetComInfo();
uint16_t DF_ComInKey(int i);
void Com_Dmg_Proc();
void EneSq_Proc();
void DF_FIGHT_FightProc();
void DF_FIGHT_UpdateAllEnemyMatrix();
StEnemy* DFene_GetEnemy(int n);

// ---- stage loading ----
// Enemy records for the stage's characters.
void ENEMY_New(int count);

// ---- sortie start and the stage events ----
struct StModel;
struct RkPlayerSt;
void ENEMY_AllEnemyInit(int count, void* enemies, StModel* models);
void EneSq_BuildSquad(void* squads);
void EINFO_SetEnemyCountToSINFO();
// Computer pilot slot: value 0 drives the mech, else the enemy-driven pilot of that value.
void ComInit(int slot, int value, RkPlayerSt* mech);
extern uint8_t ComKeyIndex[COM_SLOTS];
void Com_Dmg_Init();
// The angles about X, Z, Y that build the rotation of m.
void DFvu0_Matrix2XZYang(float* angles, const float (*m)[4]);
// What the event manager's enemy switch reads and writes of an enemy record.
int DFene_IsRemoved(const StEnemy* enemy);
int DFene_HasAltHideBits(const StEnemy* enemy);
void DFene_SetControlBits(StEnemy* enemy, int bits, int on);
