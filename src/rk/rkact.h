// The action state machine: the 23 actions of a mech, the four constant action tables (one per
// leg type), the one way to change action (RK_SetAction), one frame of the machine (RkAct_Exec)
// and the handlers shared by every leg type.
#pragma once
#include <array>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/rk/rkctrl.h"

// Actions.
enum : int {
  RKACT_STOP = 0,
  RKACT_STOP2WALK = 1,
  RKACT_LONGWAIT = 2,
  RKACT_WALK = 3,
  RKACT_TURN = 4,
  RKACT_DASH = 5,
  RKACT_DASHBRAKE = 6,
  RKACT_JUMPCHARGE = 7,
  RKACT_FLY = 8,
  RKACT_LAND = 9,
  RKACT_DMGLAND = 10,
  RKACT_GNDBLADE = 11,
  RKACT_BLADEFREEZE = 12,
  RKACT_FLYBLADE = 13,
  RKACT_GNDWBLADE = 14,
  RKACT_FLYWBLADE = 15,
  RKACT_CANNON_SET = 16,
  RKACT_CANNON_RESET = 17,
  RKACT_OB = 18,
  RKACT_GNDDAMAGE = 19,
  RKACT_AIRDAMAGE = 20,
  RKACT_DEAD = 21,
  RKACT_CHANGESPARE = 22,
};
constexpr int RKACT_COUNT = 23;

// Movement directions handed to the act functions.
enum : int { RKDIR_F = 0, RKDIR_FL, RKDIR_FR, RKDIR_L, RKDIR_R, RKDIR_B, RKDIR_BL, RKDIR_BR, RKDIR_NONE };

// Pad functions (configured keys) the machine reads.
enum : int {
  RKKEY_FORWARD = 0,
  RKKEY_BACK = 1,
  RKKEY_TURN_L = 2,
  RKKEY_TURN_R = 3,
  RKKEY_4 = 4,
  RKKEY_BOOST = 5,
  RKKEY_6 = 6,
  RKKEY_LEFTHAND = 7,
  RKKEY_LEFT = 8,
  RKKEY_RIGHT = 9,
  RKKEY_VIEW_UP = 10,
  RKKEY_VIEW_DOWN = 11,
  RKKEY_VIEW_RESET = 12,
};

// A stick axis counts as pushed at this magnitude.
constexpr int RK_STICK_PUSHED = 60;

using RkActExitProc = int(RkPlayerSt* mech, int next_action);

// One row of an action table: ten 32-bit slots.
struct RkActRowSt {
  int32_t air;                   // 0 ground, 1 air, -1 keep
  gptr<RkActDirProc> act;
  gptr<RkActExitProc> exit;
  gptr<RkActProc> move;
  gptr<RkActProc> turn;
  gptr<RkActProc> boost;
  gptr<RkActProc> stand_boost;
  gptr<RkActProc> blade;
  uint32_t shield;               // non-zero: the left-hand shield may be toggled
  gptr<RkActProc> none;
};
static_assert(sizeof(RkActRowSt) == 40);

using RkActTable = std::array<RkActRowSt, RKACT_COUNT>;
extern const RkActTable g_rk2leg_Interface;
extern const RkActTable g_rk4leg_Interface;
extern const RkActTable g_rknoleg_Interface;
extern const RkActTable g_rktank_Interface;

// The table state of one mech.
struct RkActTableSt {
  gptr<const RkActRowSt> base;
  gptr<const RkActRowSt> row;
  uint8_t lateral;       // 0..8
  uint8_t lateral_hold;  // frames left
  uint8_t rising;        // the fly action rises from a jump charge
  uint8_t pad;
};
// The action work in the mech's action block, followed by the storage of its table state.
struct RkActWorkSt {
  int32_t dash_boost;    // dash frames without direction while boosting
  int32_t dash_end;      // dash end counter
  int32_t first_step;    // the first-step motion
  gptr<RkActTableSt> table;
  int32_t spare_side;    // the arm whose spare is being taken (2 left)
};
struct RkActBlockSt {
  RkActWorkSt work;
  RkActTableSt table;
};
static_assert(sizeof(RkActBlockSt) <= RK_ACT_BYTES);

// Points the action work's table-state pointer at its storage (instance set-up).
void rkact_LinkBlock(void* act_block);
RkActWorkSt* rkact_GetWork(RkPlayerSt* mech);
RkActTableSt* rkact_GetTable(RkPlayerSt* mech);

// act: the mech's action block (RkActBlockSt).
int RkAct_Init(void* act, RkPlayerSt* mech);
// Low word: the row's air slot; high word: the act function's game address.
uint64_t RK_SetAction(RkPlayerSt* mech, int action);
uint64_t rkact_setact(RkPlayerSt* mech, int action);
void RkAct_Exec(RkPlayerSt* mech);

// Setters other modules call.
void rkact_SetGndDamage(RkPlayerSt* mech, int motion, const float* push, int stun);
void rkact_SetAirDamage(RkPlayerSt* mech, int motion, int stun);
void rkact_SetLand(RkPlayerSt* mech);
void rkact_SetDamageLand(RkPlayerSt* mech);
void RKsetact_dead(RkPlayerSt* mech);
int RKsetact_stop(RkPlayerSt* mech);
void RKsetact_shieldoff(RkPlayerSt* mech);
void RkAct_SetChangeSpare(RkPlayerSt* mech);
void rkact_shield_toggle(RkPlayerSt* mech);

// The common handlers of the tables.
int RKact_stop(RkPlayerSt* mech, int dir);
int RKsetact_stop_nokey(RkPlayerSt* mech);
int RKact_longwait(RkPlayerSt* mech, int dir);
int RKexitact_longwait(RkPlayerSt* mech, int next);
int RKsetact_walk(RkPlayerSt* mech);
int RKsetact_gndturn(RkPlayerSt* mech);
int RKact_turn(RkPlayerSt* mech, int dir);
int RKsetact_dash(RkPlayerSt* mech);
int RKsetact_jumpcheck(RkPlayerSt* mech);
int RKact_dash(RkPlayerSt* mech, int dir);
int RKsetact_dash_noboost(RkPlayerSt* mech);
int RKsetact_dash_boost(RkPlayerSt* mech);
int RKact_dashbrake(RkPlayerSt* mech, int dir);
int RKact_jumpcharge(RkPlayerSt* mech, int dir);
int RKsetact_jumpcancel_gndblade(RkPlayerSt* mech);
int RKact_fly(RkPlayerSt* mech, int dir);
int RKsetact_fly_boost(RkPlayerSt* mech);
int RKsetact_fly_noboost(RkPlayerSt* mech);
int RKact_land(RkPlayerSt* mech, int dir);
int RKact_dmgland(RkPlayerSt* mech, int dir);
int RKact_cannon_set(RkPlayerSt* mech, int dir);
int RKact_cannon_reset(RkPlayerSt* mech, int dir);
int RKsetact_shield(RkPlayerSt* mech);
int RKact_gnddamage(RkPlayerSt* mech, int dir);
int RKact_airdamage(RkPlayerSt* mech, int dir);
int RKact_dead(RkPlayerSt* mech, int dir);
int rkact_ActOb(RkPlayerSt* mech, int dir);
int rkact_BoostOb(RkPlayerSt* mech);
int rkact_ExitOb(RkPlayerSt* mech, int next);
int RKsetact_Obooblade(RkPlayerSt* mech);
int rkact_ActBladeFreeze(RkPlayerSt* mech, int dir);
int rkact_ActGndBlade(RkPlayerSt* mech, int dir);
int rkact_ActFlyBlade(RkPlayerSt* mech, int dir);
int rkact_SetGndBlade(RkPlayerSt* mech);
int rkact_SetGndWblade(RkPlayerSt* mech);
int rkact_SetFlyBlade(RkPlayerSt* mech);
int rkact_SetFlyWblade(RkPlayerSt* mech);
int rkact_ExitBlade(RkPlayerSt* mech, int next);
int RkAct_ActChangeSpare(RkPlayerSt* mech, int dir);
int RkAct_ExitChangeSpare(RkPlayerSt* mech, int next);
// The dash brake on a step and frame counter: 1 while braking, 0 when it has ended.
int rkact_dashbrake(RkPlayerSt* mech, uint16_t* step, int32_t* frames);

// The direction of this frame's pad input (0..8).
int rkact_GetDirection(RkPlayerSt* mech);
// Entry k of the leg type's motion timing table (0 without one).
int rkact_Timing(const RkPlayerSt* mech, int k);

// ---- cells of the leg, blade, cannon, over-boost and spare-change code ----
int leg2rk_setact_1ststep(RkPlayerSt* mech);
int leg2rk_act_stop2walk(RkPlayerSt* mech, int dir);
int leg2rk_setact_stop2walk2dash(RkPlayerSt* mech);
int leg2rk_act_stop2walk_nokey(RkPlayerSt* mech);
int leg2rk_act_walk(RkPlayerSt* mech, int dir);
int RKsetact_jump_or_dash(RkPlayerSt* mech);
int leg4rk_setact_1ststep(RkPlayerSt* mech);
int leg4rk_act_stop2walk(RkPlayerSt* mech, int dir);
int leg4rk_setact_stop2walk2dash(RkPlayerSt* mech);
int leg4rk_act_stop2walk_nokey(RkPlayerSt* mech);
int leg4rk_act_walk(RkPlayerSt* mech, int dir);
int leg4rk_RKsetact_jump_or_dash(RkPlayerSt* mech);
int leg4rk_put_animSE(RkPlayerSt* mech, int sound, int volume, int distance);
int nolegrk_act_stop(RkPlayerSt* mech, int dir);
int nolegrk_setact_move(RkPlayerSt* mech);
int nolegrk_setact_fly_or_dash(RkPlayerSt* mech);
int nolegrk_act_move(RkPlayerSt* mech, int dir);
int nolegrk_act_turn(RkPlayerSt* mech, int dir);
int nolegrk_act_flyup(RkPlayerSt* mech, int dir);
int tankrk_act_stop(RkPlayerSt* mech, int dir);
int tankrk_setact_move(RkPlayerSt* mech);
int tankrk_setact_jump_or_fly(RkPlayerSt* mech);
int tankrk_act_move(RkPlayerSt* mech, int dir);
int rk2leg_Control(RkPlayerSt* mech);
int rk4leg_Control(RkPlayerSt* mech);
int rknoleg_Control(RkPlayerSt* mech);
int rktank_Control(RkPlayerSt* mech);
void rkob_Close(RkPlayerSt* mech);
int RkWep_EquipWeapon(RkPlayerSt* mech, int slot);
int RkWep_ChangeWeapon(RkPlayerSt* mech, int side);
