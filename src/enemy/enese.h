// Enemy sounds and effects: calls from the type data's sound records into the enemy's three
// voice slots, looping move and boost sounds, the boost flames, burning and ECM spells, effects at
// connection points and the ground sparks of tracked and wheeled types.
#pragma once
#include <cstdint>

#include "src/enemy/enemy.h"

struct StModel;

// Voice slots: 0 boost loop, 1 move loop, 2 idle loop.
constexpr int ENE_SE_BOOST = 0, ENE_SE_MOVE = 1, ENE_SE_IDLE = 2, ENE_SE_SLOTS = 3;
// The boost-was-on motion flag (copied from the boost flag at the start of a control step).
constexpr uint8_t ENE_MOTION_BOOST_WAS = 1u << 1;
constexpr int ENE_MOVE_RAMP_MAX = 30;
constexpr int ENE_SPELL_NAP = 258, ENE_SPELL_ECM = 259;
constexpr int ENE_SPARK_SPELL_METAL = 378, ENE_SPARK_SPELL_DUST = 379, ENE_SPARK_MAGIC_WATER = 388;
constexpr int ENE_SPARK_POINT = 20, ENE_SPARK_POINTS = 4;

// The voice's call slot, 80 when refused, 0 for a mode above 1.
int _DFene_SECall(const EnemySoundSt* record, const float* position, float scale, int mode);
// slot < 0: all three.
void DFene_SEStop(EnemySt* enemy, int slot);
void DFene_SEStopAll();
void enese_call_loop_on_move(EnemySt* enemy, const EnemySoundSt* record, int slot, int direction);
void enese_call_boost(EnemySt* enemy, int slot);
void ene_rk_se_jet(EnemySt* enemy, StModel* model);
void ene_boost_sfx(EnemySt* enemy, int slot);
void ene_boost_mng(int effect, int on);
void ene_boost_sfx_init(EnemySt* enemy, StModel* model, int main_effect, int second_effect);
void ene_boost_sfx_delete(EnemySt* enemy);
// The effect's number, 0 when the point is absent or nothing was made.
int DFene_SFX(EnemySt* enemy, int effect, int point);
int DFene_SFX_flag(EnemySt* enemy, int effect, int point, int flag);
void DFene_SFX_NAP(StModel* model);
void DFene_SFX_ECM(StModel* model);
void DFene_BurnProc(EnemySt* enemy, StModel* model);
void enesfx_tank_spark(EnemySt* enemy);
void common_spark_mng(EnemySt* enemy, StModel* model, int count, int water_check);
// A spark spell at a connection point, turned against the horizontal motion (none when slow).
void esfx_spark(EnemySt* enemy, int point, int spell, int mode);
