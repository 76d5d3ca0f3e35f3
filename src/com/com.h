// Services of the computer pilots.
#pragma once
#include "src/main/playerinfo.h"

// Converts m to XZY Euler angles; with rate <= 1 ang (x, y, z) takes them, otherwise each angle
// moves by sub_angf(new, old) / rate, wrapped.
void Matrix2AngleXZY_Approach(float* ang, const float m[4][4], float rate);

// ---- sortie end ----
// Stops the enemies' looping voices.
void DFene_SEStopAll();

// ---- the sortie frame ----
#include "src/com/comslot.h"
#include "src/com/comtree.h"
#include "src/enemy/enemy.h"
void Com_Dmg_Proc();
void EneSq_Proc();

// ---- sortie start and the stage events ----
struct StModel;
struct RkPlayerSt;
// The mech whose body a model is (null for any other model), and the enemy a character model
// carries (null for any other model).
RkPlayerSt* Com_MechOfModel(const StModel* m);
EnemySt* Com_EnemyOfModel(const StModel* m);
void EneSq_BuildSquad(void* squads);
void Com_Dmg_Init();
// The angles about X, Z, Y that build the rotation of m.
void DFvu0_Matrix2XZYang(float* angles, const float (*m)[4]);
