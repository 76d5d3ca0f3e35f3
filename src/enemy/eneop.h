// Enemy decisions: the situation of a think frame, the scored choice of an operation from the
// logic state's candidates, the operations that set the virtual pad, the pad helpers and the
// reaction delay of the fire and blade buttons.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/enemy/enemy.h"

struct StModel;

struct alignas(16) EneInfoSt {
  float offset[4];  // target centre - own centre; w from the target centre
  float pitch_to;   // atan2(-dy, horizontal distance)
  float bearing;    // atan2(dx, dz)
  gptr<StModel> target;
  float hdist;
  float dist;
  float rel_pitch;
  float rel_yaw;
  float target_pitch;   // wrap(-pitch_to - the target's pitch)
  float target_facing;  // 0 when the target faces the enemy
  int32_t valid;
  float loco[4];  // walk, dash bias, fly bias, 0
  float home_dist;
  float fly_margin;
  float logic_values[2];
  uint8_t shoot_weapon;
  float target_yaw;
  float target_pos[4];
  float logic_value;
  float param[2];  // the evaluated candidate's parameters
};

using EneOpInitFn = void(EnemySt* enemy, EneInfoSt* info);
using EneOpEvalFn = float(EnemySt* enemy, EneInfoSt* info);
using EneOpFn = void(EnemySt* enemy, EneInfoSt* info);
struct EneOpTabSt {
  const char* name;
  EneOpInitFn* init;
  EneOpEvalFn* eval;
  EneOpFn* op;
};
constexpr int ENE_OP_ROWS = 34, ENE_OP_SHOOTING_ROWS = 3;
extern const EneOpTabSt ene_op_tab[ENE_OP_ROWS];
// SHOOTING, AREA ALERT, RET INITPOS2.
extern const EneOpTabSt ene_op_shooting[ENE_OP_SHOOTING_ROWS];

void ene_get_eneinfo_basic(EnemySt* enemy, EneInfoSt* info, StModel* target);
void ene_select_operation2(EnemySt* enemy, EneInfoSt* info);
void ene_execute_operation(EnemySt* enemy, StModel* model, EneInfoSt* info);
// Finds the return marker: the dummy-region marker nearest the model (255 when none).
void ene_operation_init(EnemySt* enemy);
// 0 inside; bits 1 x below, 2 x above, 4 z below, 8 z above.
int DFene_CheckInRegionEx(const float* pos, float min_x, float max_x, float min_z, float max_z);

// ---- evaluations and operations ----
float enevl_default(EnemySt* enemy, EneInfoSt* info);
float enevl_back(EnemySt* enemy, EneInfoSt* info);
float enevl_stay(EnemySt* enemy, EneInfoSt* info);
float enevl_round_rear(EnemySt* enemy, EneInfoSt* info);
float enevl_fly_rear(EnemySt* enemy, EneInfoSt* info);
float enevl_approach2(EnemySt* enemy, EneInfoSt* info);
float enevl_area_alert(EnemySt* enemy, EneInfoSt* info);
float enevl_trace_route(EnemySt* enemy, EneInfoSt* info);
void eneop_stay(EnemySt* enemy, EneInfoSt* info);
void eneop_back(EnemySt* enemy, EneInfoSt* info);
void eneini_turn_around(EnemySt* enemy, EneInfoSt* info);
void eneop_turn_around(EnemySt* enemy, EneInfoSt* info);
void eneop_round_rear(EnemySt* enemy, EneInfoSt* info);
void eneop_charge(EnemySt* enemy, EneInfoSt* info);
void eneini_approach2(EnemySt* enemy, EneInfoSt* info);
void eneop_approach2(EnemySt* enemy, EneInfoSt* info);

// ---- pad helpers ----
void enepad_turn_to_ene(EnemySt* enemy, EneInfoSt* info);
void enepad_loc_move(EnemySt* enemy, const float* point, float radius);
void enepad_ang_move(EnemySt* enemy, float angle);
void enepad_round_rear(EnemySt* enemy, EneInfoSt* info);
void enepad_value_walk_dash_fly(EnemySt* enemy, EneInfoSt* info);
void enepad_PadManage(EnemySt* enemy);

float eval_near(float x, float a, float b);
float eval_far(float x, float a, float b);
float enefz_time(int frames, int duration);
