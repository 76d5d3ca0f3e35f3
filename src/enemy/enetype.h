// Per-type enemy procedures: the mech-like types 93 and 120 with their shared action-state
// machine, the turret (type 1), the cannon vehicle (type 53) and the multi-mode mech (type 4).
#pragma once
#include <cstdint>

#include "src/enemy/enemy.h"

struct StModel;

// Motion flag: footsteps are muted.
constexpr uint8_t ENE_MOTION_QUIET = 1u << 4;
// Weapon flag: the blade wave of this swing was fired.
constexpr uint8_t ENE_WEP_WAVE = 1u << 6;
constexpr int ENE_DASH_RELEASE_FRAMES = 13;
constexpr int ENE_BOOST_REGAIN = 5;

void Ene120_Initial(EnemySt* enemy, StModel* model);
void Ene093_Initial(EnemySt* enemy, StModel* model);
void e120_main(EnemySt* enemy, StModel* model);
void e093_main(EnemySt* enemy, StModel* model);
void e120_think(EnemySt* enemy, StModel* model);
void e093_think(EnemySt* enemy, StModel* model);
void e094_control(EnemySt* enemy, StModel* model);
void e094_blade_tick(StModel* model, EnemySt* enemy, const EnemyDataSt* data, int first_blade);
// records: the type's eight sound records (0 footstep, 1 footstep in water).
void e094_walk_put_animSE(StModel* model, const EnemySoundSt* records);
void e094_on_blade(EnemySt* enemy, StModel* model, int state);

void Ene001_Initial(EnemySt* enemy, StModel* model);
void e001_main(EnemySt* enemy, StModel* model);
void e001_think(EnemySt* enemy, StModel* model);
void e001_control(EnemySt* enemy, StModel* model);
void e001_turn(EnemySt* enemy, StModel* model);

void Ene053_Init(EnemySt* enemy, StModel* model);
void __Ene053_Main(EnemySt* enemy, StModel* model);
void __Ene053_Control(EnemySt* enemy, StModel* model);

void Ene004_Init(EnemySt* enemy, StModel* model);
void Ene004_Main(EnemySt* enemy, StModel* model);
void Ene004_Control(EnemySt* enemy, StModel* model);
void Ene004_Think(EnemySt* enemy, StModel* model);
int Ene004_MsgFunc(void* ctx, int msg, StModel* model, void* hit);
void Ene004_Dying(EnemySt* enemy, StModel* model);

// A raw byte of the type-data record (bytes 18 and 19 steer the turret).
inline uint8_t ene_data_byte(const EnemyDataSt* d, int offset) {
  return reinterpret_cast<const uint8_t*>(d)[offset];
}
