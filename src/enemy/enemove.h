// Enemy movement primitives: pad directions, the animation of each action state, turning and
// view pitch, acceleration, horizontal moves with character and wall collision, root-motion
// walking, the falling step, the matrix rebuild (also on a carrier) and the shared angle helpers.
#pragma once
#include <cstdint>

#include "src/enemy/enemy.h"

struct StModel;

// The enemy's 16-bit virtual pad word.
constexpr uint16_t EPAD_FWD = 0x0010, EPAD_TURN_UP = 0x0020, EPAD_BACK = 0x0040, EPAD_TURN_DOWN = 0x0080;
constexpr uint16_t EPAD_PITCH_UP = 0x0100, EPAD_PITCH_DOWN = 0x0200, EPAD_PX = 0x0400, EPAD_MX = 0x0800;
constexpr uint16_t EPAD_WEAPON = 0x1000, EPAD_BLADE = 0x2000, EPAD_BOOST = 0x4000, EPAD_FIRE = 0x8000;
constexpr uint16_t EPAD_MOVES = EPAD_FWD | EPAD_BACK | EPAD_PX | EPAD_MX;
constexpr uint16_t EPAD_TURNS = EPAD_TURN_UP | EPAD_TURN_DOWN;

// Directions (the direction byte): 0 forward .. 7 forward-left clockwise, 8 none.
constexpr int ENE_DIR_NONE = 8;
extern const float ene_dir_vec[9][4];

// Ground state in state-flag bits 0..1: 0 in the air, 1 landed, 2 landed hard.
constexpr uint8_t ENE_STATE_GROUND = 0x3;
// Motion flag: held at the local position's height.
constexpr uint8_t ENE_MOTION_PINNED = 1u << 5;
// Life flag bit 0: the enemy passes through characters and walls.
constexpr uint8_t ENE_LIFE_GHOST = 1u << 0;

// An animation table entry: the change routine is null for an empty entry.
using EneAnimChangeFn = int(StModel* model, int motion, int blend, int loop);
struct EneAnimSt {
  int16_t motion;
  int16_t blend;
  int16_t flag;
  EneAnimChangeFn* change;
};
extern const EneAnimSt _walk_anim[9], _walk_anim_agile[9], _walk2_anim[9], _walk3_anim[9];
extern const EneAnimSt _dash_anim[9], _brake_anim[9], _fly_anim[9];
extern const EneAnimSt _jump_anim[1], _land_anim[1], _rise_anim[1], _fall_anim[1];
extern const EneAnimSt _dfront_anim[1], _dback_anim[1], _turn_anim[2], _turn2_anim[2];
extern const EneAnimSt _blade_anim[4], _flyblade_anim[1], _cannon_anim[4], _aero_anim[4];
extern const EneAnimSt _open_anim[4], _breath_anim[4];

// The entry the action state selects for the direction and turn input, or null; *extra_blend
// gets the frames added to its blend.
const EneAnimSt* ene_choose_anim(const EnemySt* enemy, int state, int direction, float turn, int* extra_blend);
// The two choosers for flying types (no type of the game uses them).
const EneAnimSt* ene_flyer_anim(const EnemySt* enemy, int state, int direction, float turn);
const EneAnimSt* ene_flyer2_anim(const EnemySt* enemy, int state, int direction, float turn);

void ene_set_dir(EnemySt* enemy);
void ene_change_anim(EnemySt* enemy, StModel* model, int prev_state, int prev_dir, float turn);
float ene_turn_speed(float speed, float accel, float limit, float damping, float input);
void e091_turn(EnemySt* enemy, StModel* model, const EnemyDataSt* data, float input, float damping);
void ene_change_view_ex(EnemySt* enemy, float accel, float limit, float damping);
void ene_change_wep(EnemySt* enemy);
float ene_boost_rate(const EnemySt* enemy);
void ene_dash(EnemySt* enemy, StModel* model, float accel, float limit, float damping, int direction,
              int damp_first);
void ene_blade_dash(EnemySt* enemy, StModel* model, float accel, float limit);
// 0 free, 1 wall, 2 character, 3 both (the move is refused).
int DFene_MoveH(EnemySt* enemy, StModel* model, const float* velocity);
int DFene_HIT_KABE_Char(StModel* model, const float* start, const float* delta, float radius, float height,
                        float* out);
int DFene_AnimWalkH(EnemySt* enemy, StModel* model, float blend);
void DFene_ApplyMatrix(float* out, StModel* model, const float* v);
float ene_get_water_high(StModel* model, const float* pos);
// A simpler falling step (no type of the game uses it): two line probes of the model's height
// down from its middle, at the position and one radius ahead; a hit lands the enemy on it.
void DFene_FallingSimple(EnemySt* enemy, StModel* model);
// DFene_Falling, DFene_AnimUpdate and DFene_UpdateMatrix are declared with the enemy pool.

// The shared angle helpers.
float ene_get_angle_to_angle(float a, float b);
// Angle_Approach is declared with the weapons (src/rk/rkwep.h); the two matrix helpers with the
// computer pilots (src/com/com.h).
