/*
 * Runs the action state machine of a mech. Each leg type has a table with one row per action,
 * holding the act handler, an exit handler and the handlers for the keys. RkAct_Init picks the
 * table, rkact_setact moves to another row, and RkAct_Exec runs once a frame: first the act
 * handler, then at most one key handler from the row that is current by then. Handlers talk to
 * each other through act_step, act_next, act_frames and input_free on the mech. The table pointer
 * must be linked with rkact_LinkBlock before RkAct_Init, which keeps it.
 */
#include "src/rk/rkact.h"
#include "src/rk/rkblade.h"
#include "src/rk/rkwep_lgun.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/sinfo.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkanim.h"
#include "src/rk/rkmove.h"
#include "src/rk/rkse.h"
#include "src/rk/rkuidev.h"
#include "src/rk/rkparam.h"

namespace {
// Motions of the common handlers.
constexpr int M_STAND = 0, M_DASH_BRAKE = 25, M_TURN_L = 33, M_TURN_R = 34, M_JUMP_CHARGE = 35;
constexpr int M_RISING = 36, M_FALLING = 37, M_LANDING = 38, M_LONGWAIT = 47, M_DEAD = 48;
constexpr int M_DMG_LANDING = 51, M_SHIELD = 61, M_FLY_TURN_L = 69, M_FLY_TURN_R = 70;
constexpr int M_SPARE_LEFT = 73, M_SPARE_RIGHT = 74, M_CANNON_SET = 75;

// These tables are indexed by direction code, with the ninth entry for RKDIR_NONE, so an index
// must go through clamp_dir or an equal check first.
constexpr int32_t DASH_DIR2ANIM[9] = {17, 19, 20, 21, 22, 18, 23, 24, 17};
constexpr int32_t FLY_DIR2ANIM[9] = {39, 40, 41, 42, 43, 44, 45, 46, 37};
constexpr int16_t OB_DIR2ANIM[9] = {63, 64, 65, 64, 65, 63, 64, 65, 63};
// Folds the directions into three drives that match the motions above: 0 with motion 63, 3 with
// 64, 4 with 65. RKDIR_NONE gives 0, so the over boost drives on without any direction held.
constexpr int16_t OB_DIR_TBL[9] = {0, 3, 4, 3, 4, 0, 3, 4, 0};
// Cannon reset motion by body motion - 56.
constexpr uint8_t CANNON_RESET[20] = {57, 0, 59, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 76};
constexpr int LONGWAIT_SOUND_FRAMES[3] = {87, 267, 377};

// Actions in which holding boost counts up the boost-hold counter (5, 8, 13, 15).
constexpr uint32_t BOOST_HOLD_ACTIONS = 0xA120;
constexpr int LONGWAIT_FRAMES = 1801;
constexpr int DASH_MIN_FRAMES = 16;

int clamp_dir(int d) { return d >= 0 && d <= RKDIR_NONE ? d : RKDIR_NONE; }
RkUidevSt* dev(RkPlayerSt* m) { return RkCtrl_GetUidev(m); }
bool on(RkPlayerSt* m, int key) { return RkUidev_IsPadOnConf(dev(m), key) != 0; }
bool trg(RkPlayerSt* m, int key) { return RkUidev_IsPadTrgConf(dev(m), key) != 0; }
int stick(RkPlayerSt* m, int axis) { return RkUidev_GetPadStickConf(dev(m), axis); }
// True from RK_STICK_PUSHED on in both senses, the limit itself included, because for whole
// numbers v > n - 1 is the same as v >= n.
bool pushed(int v) { return v < -(RK_STICK_PUSHED - 1) || v > RK_STICK_PUSHED - 1; }
bool analog(RkPlayerSt* m) { return RkUidev_IsAnalog(dev(m)) != 0; }
bool charging(const RkPlayerSt* m) { return RkCtrl_IsCharging(m) != 0; }
bool hover(const RkPlayerSt* m) { return m->asmp.leg_type == RK_LEG_HOVER; }

void brake(RkPlayerSt* m) { RkCtrl_BrakeXz(m, m->asmp.ground_brake); }
void air_brake(RkPlayerSt* m) { RkCtrl_BrakeXz(m, m->asmp.air_brake); }
int turn(RkPlayerSt* m) { return RkCtrl_TurnPad(m, m->asmp.turn_accel, m->asmp.turn_max); }

ObjectSt* body_object(RkPlayerSt* m, int i) {
  StModel* b = m->body.get();
  if (!b || !b->objects || i >= b->obj_num) return nullptr;
  return b->objects.get() + i;
}
// 0xFF stands for a missing body object and matches none of the motion numbers compared here.
int body_motion(RkPlayerSt* m, int i) {
  const ObjectSt* o = body_object(m, i);
  return o ? o->motion : 0xFF;
}
// A motion of the whole-body group has played out (a mech without a body never waits).
bool motion_ended(RkPlayerSt* m, int group, int motion) {
  StModel* b = m->body.get();
  return !b || Anim_IsEndGroupAnim(b, group, motion) != 0;
}
void set_blend(RkPlayerSt* m, int object, int value) {
  if (ObjectSt* o = body_object(m, object)) o->blend_length = value;
}
// The counters stop at their maximum instead of wrapping. A wrap to 0 would matter, since several
// handlers take act_frames == 0 as the first frame of an action.
void sat_inc(uint16_t& v) {
  if (v != 0xFFFF) ++v;
}
void sat_inc(int32_t& v) {
  if (v != INT32_MAX) ++v;
}
float hspeed(const RkPlayerSt* m) {
  return std::sqrt(m->velocity[0] * m->velocity[0] + m->velocity[2] * m->velocity[2]);
}
// Takes the selected weapon back in hand after an action that emptied it. A scripted mech is left
// as it is.
void requip(RkPlayerSt* m) {
  if (m->hand_empty && !m->script_control) RkWep_EquipWeapon(m, m->weapon_sel[0]);
}
float se_distance(int k) { return float(RkSe_Param(k)); }
}  // namespace

// Entry k is a 16-bit value at byte 2 * k of the speed row, so k = 31 reads bytes 62 and 63. The
// copy avoids any alignment demand on the byte array. A missing row or an index out of range gives
// 0.
int rkact_Timing(const RkPlayerSt* m, int k) {
  const RkLegRowSt* row = m->asmp.speed_row.get();
  if (!row || k < 0 || k >= 32) return 0;
  uint16_t v;
  std::memcpy(&v, row->b + 2 * k, 2);
  return v;
}

// ---- the tables ----
namespace {
using Dir = RkActDirProc*;
using Ex = RkActExitProc*;
using Fn = RkActProc*;
constexpr uint32_t SH = 1;  // shield toggle allowed
// The air value is written to the mech when the action starts: 0 for ground, 1 for air, -1 to
// leave it as it was. A null key cell means that key does nothing in this action.
RkActRowSt row(int32_t air, Dir act, Ex exit, Fn move, Fn turn_fn, Fn boost, Fn stand, Fn blade, uint32_t shield,
               Fn none) {
  return RkActRowSt{air, act, exit, move, turn_fn, boost, stand, blade, shield, none};
}

// The biped table; the other leg types are built from it with their own cells.
struct Table {
  RkActTable r;
};
// The row index is the action number, so the order of rows must follow the RKACT values. Only the
// cells that differ between two and four legs are parameters.
Table biped_like(Fn first_step, Dir stop2walk, Fn stop2walk2dash, Fn stop2walk_nokey, Dir walk, Fn jump_or_dash) {
  Table t;
  t.r[0] = row(0, RKact_stop, nullptr, first_step, RKsetact_gndturn, jump_or_dash, RKsetact_jumpcheck,
               rkact_SetGndBlade, SH, RKsetact_stop_nokey);
  t.r[1] = row(0, stop2walk, nullptr, nullptr, RKsetact_gndturn, stop2walk2dash, nullptr, rkact_SetGndBlade, SH,
               stop2walk_nokey);
  t.r[2] = row(0, RKact_longwait, RKexitact_longwait, RKsetact_stop, RKsetact_gndturn, jump_or_dash, nullptr,
               rkact_SetGndBlade, SH, nullptr);
  t.r[3] = row(0, walk, nullptr, nullptr, RKsetact_stop, RKsetact_dash, nullptr, rkact_SetGndBlade, SH,
               RKsetact_stop);
  t.r[4] = row(0, RKact_turn, nullptr, first_step, nullptr, nullptr, nullptr, rkact_SetGndBlade, SH, RKsetact_stop);
  // While dashing, the move, turn and no-key cells share one handler: whatever else is pressed, a
  // frame without boost marks the dash as released.
  t.r[5] = row(0, RKact_dash, nullptr, RKsetact_dash_noboost, RKsetact_dash_noboost, RKsetact_dash_boost, nullptr,
               rkact_SetGndBlade, SH, RKsetact_dash_noboost);
  t.r[6] = row(0, RKact_dashbrake, nullptr, nullptr, nullptr, nullptr, nullptr, rkact_SetGndBlade, SH, nullptr);
  t.r[7] = row(0, RKact_jumpcharge, nullptr, nullptr, nullptr, nullptr, nullptr, RKsetact_jumpcancel_gndblade, SH,
               nullptr);
  t.r[8] = row(1, RKact_fly, nullptr, RKsetact_fly_noboost, RKsetact_fly_noboost, RKsetact_fly_boost, nullptr,
               rkact_SetFlyBlade, SH, RKsetact_fly_noboost);
  t.r[9] = row(0, RKact_land, nullptr, RKsetact_walk, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  t.r[10] = row(0, RKact_dmgland, nullptr, nullptr, nullptr, jump_or_dash, RKsetact_jumpcheck, nullptr, 0, nullptr);
  t.r[11] = row(0, rkact_ActGndBlade, rkact_ExitBlade, nullptr, nullptr, nullptr, nullptr, rkact_SetGndWblade, 0,
                nullptr);
  t.r[12] = row(0, rkact_ActBladeFreeze, rkact_ExitBlade, first_step, RKsetact_gndturn, jump_or_dash,
                RKsetact_jumpcheck, nullptr, 0, nullptr);
  t.r[13] = row(1, rkact_ActFlyBlade, rkact_ExitBlade, nullptr, nullptr, nullptr, nullptr, rkact_SetFlyWblade, 0,
                nullptr);
  t.r[14] = row(0, rkact_ActGndBlade, rkact_ExitBlade, nullptr, nullptr, nullptr, nullptr, rkact_SetGndWblade, 0,
                nullptr);
  t.r[15] = row(1, rkact_ActFlyBlade, rkact_ExitBlade, nullptr, nullptr, nullptr, nullptr, rkact_SetFlyWblade, 0,
                nullptr);
  t.r[16] = row(0, RKact_cannon_set, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, SH, nullptr);
  t.r[17] = row(0, RKact_cannon_reset, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, SH, nullptr);
  t.r[18] = row(1, rkact_ActOb, rkact_ExitOb, nullptr, nullptr, rkact_BoostOb, nullptr, RKsetact_Obooblade, SH,
                nullptr);
  t.r[19] = row(0, RKact_gnddamage, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  t.r[20] = row(1, RKact_airdamage, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  t.r[21] = row(0, RKact_dead, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  // The weapon change can start on the ground or in flight, so -1 keeps the mech's air state,
  // which its act handler reads on every frame.
  t.r[22] = row(-1, RkAct_ActChangeSpare, RkAct_ExitChangeSpare, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                nullptr);
  return t;
}
Table biped() {
  return biped_like(leg2rk_setact_1ststep, leg2rk_act_stop2walk, leg2rk_setact_stop2walk2dash,
                    leg2rk_act_stop2walk_nokey, leg2rk_act_walk, RKsetact_jump_or_dash);
}
Table quadruped() {
  return biped_like(leg4rk_setact_1ststep, leg4rk_act_stop2walk, leg4rk_setact_stop2walk2dash,
                    leg4rk_act_stop2walk_nokey, leg4rk_act_walk, leg4rk_RKsetact_jump_or_dash);
}
// Starts from the biped rows and overwrites cells, so a change to biped_like reaches the hover as
// well unless the cell is replaced here. The jump charge row becomes the lift-off of the hover.
Table hover_table() {
  Table t = biped();
  RkActRowSt* r = t.r.data();
  const Fn fly_or_dash = nolegrk_setact_fly_or_dash;
  r[0].act = nolegrk_act_stop;
  r[0].move = nolegrk_setact_move;
  r[0].boost = fly_or_dash;
  r[0].stand_boost = nullptr;
  r[1].act = nolegrk_act_move;
  r[1].boost = fly_or_dash;
  r[1].shield = 0;
  r[1].none = RKsetact_stop;
  r[2].boost = fly_or_dash;
  r[3].act = nolegrk_act_move;
  r[3].boost = fly_or_dash;
  r[4].act = nolegrk_act_turn;
  r[4].move = nolegrk_setact_move;
  r[4].boost = fly_or_dash;
  r[6].boost = fly_or_dash;
  r[7].act = nolegrk_act_flyup;
  r[7].blade = rkact_SetGndBlade;
  r[7].shield = 0;
  r[9].move = nolegrk_setact_move;
  r[9].boost = fly_or_dash;
  r[9].none = nolegrk_setact_move;
  r[10].boost = fly_or_dash;
  r[10].stand_boost = nullptr;
  r[12].move = nolegrk_setact_move;
  r[12].boost = fly_or_dash;
  r[12].stand_boost = nullptr;
  return t;
}
// Built like the hover table, by overwriting biped cells. Unlike the biped, a tank can cut its
// landing short with boost, a blade or the shield.
Table tank_table() {
  Table t = biped();
  RkActRowSt* r = t.r.data();
  const Fn jump_or_fly = tankrk_setact_jump_or_fly;
  r[0].act = tankrk_act_stop;
  r[0].move = tankrk_setact_move;
  r[0].boost = jump_or_fly;
  r[1].act = tankrk_act_move;
  r[1].boost = jump_or_fly;
  r[1].none = RKsetact_stop;
  r[2].boost = jump_or_fly;
  r[3].act = tankrk_act_move;
  r[3].boost = jump_or_fly;
  r[4].move = tankrk_setact_move;
  // A tank has no dash of its own.
  r[5].act = tankrk_act_move;
  r[5].move = r[5].turn = r[5].boost = r[5].none = nullptr;
  r[9].move = tankrk_setact_move;
  r[9].boost = jump_or_fly;
  r[9].stand_boost = RKsetact_jumpcheck;
  r[9].blade = rkact_SetGndBlade;
  r[9].shield = SH;
  r[10].boost = jump_or_fly;
  r[12].move = tankrk_setact_move;
  r[12].boost = jump_or_fly;
  // A tank fires its cannon without a stance.
  r[16] = r[17] = RkActRowSt{};
  return t;
}
}  // namespace

// Filled when the program starts: a function's game address is only known at run time.
const RkActTable g_rk2leg_Interface = biped().r;
const RkActTable g_rk4leg_Interface = quadruped().r;
const RkActTable g_rknoleg_Interface = hover_table().r;
const RkActTable g_rktank_Interface = tank_table().r;

// ---- the action work ----
void rkact_LinkBlock(void* act_block) {
  auto* b = static_cast<RkActBlockSt*>(act_block);
  // The work record points at the table record of its own block, and every later lookup goes
  // through this pointer.
  b->work.table = &b->table;
}
// Gives null for a missing mech or one without a control block, and rkact_GetTable passes that on.
RkActWorkSt* rkact_GetWork(RkPlayerSt* m) {
  return m && m->ctrl ? static_cast<RkActWorkSt*>(RkCtrl_GetAct(m)) : nullptr;
}
RkActTableSt* rkact_GetTable(RkPlayerSt* m) {
  RkActWorkSt* w = rkact_GetWork(m);
  return w ? w->table.get() : nullptr;
}

int RkAct_Init(void* act, RkPlayerSt* m) {
  auto* work = static_cast<RkActWorkSt*>(act);
  // The link made by rkact_LinkBlock has to survive the clearing below; without it no row could be
  // found any more.
  const gptr<RkActTableSt> keep = work->table;
  std::memset(static_cast<void*>(work), 0, sizeof *work);
  work->table = keep;
  const RkActTable* table;
  RkActProc* control;
  switch (m->asmp.leg_type) {
    case RK_LEG_TANK:
      table = &g_rktank_Interface;
      control = rktank_Control;
      break;
    case RK_LEG_QUAD:
      table = &g_rk4leg_Interface;
      control = rk4leg_Control;
      break;
    case RK_LEG_HOVER:
      table = &g_rknoleg_Interface;
      control = rknoleg_Control;
      break;
    // Any leg type not listed above walks with the biped table.
    default:
      table = &g_rk2leg_Interface;
      control = rk2leg_Control;
      break;
  }
  if (RkActTableSt* t = keep.get()) {
    *t = RkActTableSt{};
    // base stays at row 0 for good while row follows the current action. No action is started
    // here: the mech's action fields are left alone until the first rkact_setact.
    t->base = table->data();
    t->row = table->data();
  }
  m->leg_proc = control;
  return 1;
}

// Leaves the current action and enters another. Setting the action already running restarts it,
// exit handler included. The result packs the row's air value into the low half and the address of
// its act handler into the high half, so action 8 has 1 in the low half. A refused number or a
// missing table gives 0.
uint64_t rkact_setact(RkPlayerSt* m, int action) {
  if (action < 0 || action >= RKACT_COUNT) {
    plat_log("rkact: mech %d: action %d refused", m->index, action);
    return 0;
  }
  RkActTableSt* t = rkact_GetTable(m);
  // The exit handler runs while the old action and its counters are still in place, and is told
  // the coming action. It must not call rkact_setact itself, because row still points at the old
  // row and the same exit would run again.
  if (t && t->row && t->row->exit) t->row->exit.get()(m, action);
  const RkActRowSt* r = t && t->base ? t->base.get() + action : nullptr;
  if (t) t->row = r;
  m->action = uint16_t(action);
  // Every action starts with its frame count, step and note cleared; act handlers rely on this for
  // their first-frame work.
  m->act_frames = 0;
  m->act_step = 0;
  m->act_next = 0;
  m->act_proc = r ? r->act : gptr<RkActDirProc>(nullptr);
  if (!r) return 0;
  if (r->air != -1) m->air = uint16_t(r->air);
  return uint64_t(uint32_t(r->air)) | uint64_t(r->act.addr) << 32;
}
uint64_t RK_SetAction(RkPlayerSt* m, int action) { return rkact_setact(m, action); }

// ---- one frame ----
int rkact_GetDirection(RkPlayerSt* m) {
  // A negative y is forward and a negative x is left. Each axis is tested on its own, so a
  // diagonal needs both past the limit.
  if (analog(m)) {
    const int x = stick(m, 0), y = stick(m, 1);
    const bool px = pushed(x), py = pushed(y);
    if (px && py) return y < 0 ? (x < 0 ? RKDIR_FL : RKDIR_FR) : (x < 0 ? RKDIR_BL : RKDIR_BR);
    if (py) return y < 0 ? RKDIR_F : RKDIR_B;
    if (px) return x < 0 ? RKDIR_L : RKDIR_R;
    return RKDIR_NONE;
  }
  // Diagonals come before single keys, and forward and left win over their opposites: forward,
  // back and left together give RKDIR_FL.
  const bool f = on(m, RKKEY_FORWARD), b = on(m, RKKEY_BACK), l = on(m, RKKEY_LEFT), r = on(m, RKKEY_RIGHT);
  if (f && l) return RKDIR_FL;
  if (f && r) return RKDIR_FR;
  if (b && l) return RKDIR_BL;
  if (b && r) return RKDIR_BR;
  if (f) return RKDIR_F;
  if (b) return RKDIR_B;
  if (l) return RKDIR_L;
  if (r) return RKDIR_R;
  return RKDIR_NONE;
}

namespace {
// Codes 0 and 5 and RKDIR_NONE do not count as lateral.
bool lateral_dir(int d) { return d == 1 || d == 2 || d == 3 || d == 4 || d == 6 || d == 7; }
}  // namespace

// One frame of the current action. The order matters: the act handler may block input or change
// the action, then the left hand and the key cells of the row now in force are looked at, and the
// counters come last.
void RkAct_Exec(RkPlayerSt* m) {
  // Step and handler are noted before anything runs, so that the end of the frame can tell whether
  // either has changed.
  const uint16_t step = m->act_step;
  const uint32_t act = m->act_proc.addr;
  // Input is free again on each frame, so a handler that wants to block the keys has to clear this
  // every time it runs.
  m->input_free = 1;
  RkActTableSt* t = rkact_GetTable(m);
  if (m->act_proc) {
    const int dir = rkact_GetDirection(m);
    if (m->act_frames > 0 && t) {
      // A lateral direction outlives its key by two frames. After the last lateral frame the hold
      // is 2, the next two frames lower it to 1 and 0 with the direction kept, and the third sets
      // RKDIR_NONE and moves the old direction to prev_lateral.
      if (lateral_dir(dir)) {
        t->lateral_hold = 2;
        m->prev_lateral = t->lateral;
        t->lateral = uint8_t(dir);
      } else if (t->lateral_hold > 0) {
        --t->lateral_hold;
      } else {
        m->prev_lateral = t->lateral;
        t->lateral = RKDIR_NONE;
      }
    }
    m->act_proc.get()(m, dir);
  }
  // The act function may have switched rows.
  const RkActRowSt* r = t ? t->row.get() : nullptr;
  RkActProc* fn = nullptr;
  // Only a blade can take the place of the key handler below, and only when it is ready and the
  // row has a blade cell. Toggling the shield or firing the left gun leaves fn null, so the mech
  // still moves or boosts on the same frame.
  if (trg(m, RKKEY_LEFTHAND) && !RkCtrl_PadEvent(m) && m->input_free && r) {
    const int kind = m->asmp.left_hand_kind;
    if (kind < 2) {
      if (rkblade_IsReady(rkblade_Of(m))) fn = r->blade;
    } else if (kind == 2) {
      const ObjectSt* o = body_object(m, 5);
      if (r->shield && !(o && o->group_bits == 64)) rkact_shield_toggle(m);
    } else if (kind == 3) {
      if (m->action != RKACT_CANNON_SET) RkLgun_Trigger(RkCtrl_GetPartsLgun(m), 1);
    }
  }
  const bool boost = on(m, RKKEY_BOOST);
  if (m->input_free && !fn && r) {
    // When a row has a boost cell, the standing-boost cell is reached only while the generator is
    // charging. This is how a charging biped can still jump from standing, though it cannot dash.
    // In other cases the choice falls through to move, turn or no key.
    if (r->boost && boost && !charging(m)) {
      fn = r->boost;
    } else if (r->stand_boost && !RkUidev_IsMoving(dev(m)) && boost) {
      fn = r->stand_boost;
    } else if (analog(m)) {
      // Movement wins over turning: axis 2 is looked at only when axes 0 and 1 are both within the
      // limit. The keys follow the same order.
      if (pushed(stick(m, 0)) || pushed(stick(m, 1)))
        fn = r->move;
      else if (pushed(stick(m, 2)))
        fn = r->turn;
      else
        fn = r->none;
    } else {
      if (RkUidev_IsMoving(dev(m)))
        fn = r->move;
      else if (on(m, RKKEY_TURN_L) || on(m, RKKEY_TURN_R))
        fn = r->turn;
      else
        fn = r->none;
    }
  }
  // The key handler comes after the act handler, so a note it leaves in act_next is seen by the
  // act handler on the next frame.
  if (fn) fn(m);
  // Tests the action as it stands after both handlers, so an action entered on this frame already
  // counts.
  if (boost && !charging(m) && m->action < 16 && (BOOST_HOLD_ACTIONS >> m->action & 1))
    sat_inc(m->boost_frames);
  else
    m->boost_frames = 0;
  // The count grows only when step and handler are the same as at the start of the frame. It
  // compares the handler's address, not the action number.
  if (m->act_step == step && m->act_proc.addr == act) sat_inc(m->act_frames);
}

// ---- the common handlers ----
int RKact_stop(RkPlayerSt* m, int) {
  RkAnim_ChangeAnim(m, M_STAND, 120, 1);
  brake(m);
  return 1;
}

// The no-key cell of the standing action, which turns standing time into the idle action. Any of
// the keys tested here starts the wait again, as does script control; a mech without armour points
// never idles.
int RKsetact_stop_nokey(RkPlayerSt* m) {
  if (m->ap <= 0) return 0;
  if (on(m, RKKEY_VIEW_DOWN) || on(m, RKKEY_VIEW_UP) || on(m, RKKEY_6) || on(m, RKKEY_LEFTHAND) || trg(m, RKKEY_4) ||
      m->script_control)
    m->act_frames = 0;
  // A hover standing in water does not idle.
  if (hover(m) && m->water_height <= m->pos[1] + 0.001f && m->water_height >= m->pos[1] - m->height)
    m->act_frames = 0;
  if (m->act_frames >= LONGWAIT_FRAMES) {
    // The weapon goes away before the idle motion, and RKexitact_longwait takes it back in hand.
    if (!m->hand_empty) RkWep_ReleaseWeapon(m->index, m->weapon_sel[0]);
    rkact_setact(m, RKACT_LONGWAIT);
  }
  return 1;
}

int RKact_longwait(RkPlayerSt* m, int) {
  // The looping sound must start once only, so step 1 marks it as running; the exit handler stops
  // it on slot 4.
  if (m->act_step == 0) {
    rkse_PutLoopSeVolToneDist(m, 4, 19, RkSe_Param(27), 0, se_distance(39));
    m->act_step = 1;
  }
  if (!hover(m)) {
    const ObjectSt* o = body_object(m, 1);
    for (int f : LONGWAIT_SOUND_FRAMES)
      if (o && o->frame == f) rkse_PutSeVolDist(m, 20, RkSe_Param(28), se_distance(40));
  }
  // The action set here is already in force when RkAct_Exec reads the row, so a left-hand press
  // can wake the mech and start a blade on the same frame.
  if (trg(m, RKKEY_4) || trg(m, RKKEY_6) || trg(m, RKKEY_LEFTHAND))
    rkact_setact(m, RKACT_STOP);
  else
    RkAnim_ChangeAnim(m, M_LONGWAIT, 30, hover(m) ? 0 : 1);
  brake(m);
  return 1;
}

// Runs whichever way the idle ends, a hit or death included, so the code that interrupts it need
// not care about the sound or the weapon.
int RKexitact_longwait(RkPlayerSt* m, int) {
  rkse_StopLoopSe(m, 4, 0);
  requip(m);
  return 1;
}

int RKsetact_stop(RkPlayerSt* m) {
  rkact_setact(m, RKACT_STOP);
  return 1;
}
int RKsetact_walk(RkPlayerSt* m) {
  rkact_setact(m, RKACT_WALK);
  return 1;
}
int RKsetact_gndturn(RkPlayerSt* m) {
  rkact_setact(m, RKACT_TURN);
  return 1;
}

int RKact_turn(RkPlayerSt* m, int) {
  if (m->act_step == 0) {
    const RkPartsExtSt* ext = RkCtrl_GetPartsExt(m);
    // A new turn starts from zero speed unless the extension part is busy, in which case the speed
    // already present is kept.
    if (!(ext && ext->busy)) m->turn_speed = 0.0f;
    m->act_step = 1;
  }
  // With both turn keys held, left wins.
  const bool left = analog(m) ? stick(m, 2) < 0 : on(m, RKKEY_TURN_L);
  const bool quad = m->asmp.leg_type == RK_LEG_QUAD;
  RkAnim_ChangeAnim(m, left ? M_TURN_L : M_TURN_R, 120, quad ? 1 : 0);
  if (quad) leg4rk_put_animSE(m, 57, RkSe_Param(72), RkSe_Param(73));
  turn(m);
  brake(m);
  m->step_events |= 0x2;
  return 1;
}

// Without dash motions or while the generator is charging, this ends in the stop action instead.
int RKsetact_dash(RkPlayerSt* m) {
  rkact_setact(m, !charging(m) && RkAnim_GetDashAnimId(m) ? RKACT_DASH : RKACT_STOP);
  return 1;
}

// Returns 0 without touching the action when the mech is being steered or the legs lack the flag,
// so a caller can try something else, as the tank does with flight.
int RKsetact_jumpcheck(RkPlayerSt* m) {
  if (RkUidev_IsMoving(dev(m)) || !(m->asmp.asm_flags & 0x1)) return 0;
  rkact_setact(m, RKACT_JUMPCHARGE);
  return 1;
}

// The dash lives on act_next: RKACT_DASH while boost has been held since the start,
// RKACT_DASHBRAKE once it was let go. dash_frames is used twice, as the time a held boost may run
// without a direction and as the run-out after the dash is over. The action work must exist.
int RKact_dash(RkPlayerSt* m, int dir) {
  RkActWorkSt* w = rkact_GetWork(m);
  RkCtrl_DispBackBoostFire(m);
  RkCtrl_DispLegBoostFire(m);
  RkCtrl_DispFootSpark(m);
  if (m->act_frames == 0) {
    w->dash_boost = w->dash_end = 0;
    m->act_next = RKACT_DASH;
  }
  const float limit = m->asmp.dash_frames;
  const bool boosting = m->act_next == RKACT_DASH;
  const bool below = float(w->dash_boost) < limit;
  // Counts only an unbroken run of frames without a direction; any direction sets it back to 0. At
  // the limit it stays there, which lets the run-out begin.
  if (boosting && below) {
    if (dir == RKDIR_NONE)
      sat_inc(w->dash_boost);
    else
      w->dash_boost = 0;
  }
  // In the run-out, or with no direction held, the dash keeps the direction of the motion now
  // playing, so the mech can no longer be steered to another side.
  const int d = clamp_dir(boosting && below && dir != RKDIR_NONE ? dir : RkAnim_GetAnim2Dir(m));
  RkAnim_ChangeAnim(m, DASH_DIR2ANIM[d], rkact_Timing(m, 3), 1);
  turn(m);
  if (d < RKDIR_NONE) RkCtrl_Accel8Dir(m, d, m->asmp.dash_accel, m->asmp.dash_max);
  // A short tap still dashes for at least 16 frames, because the release is ignored until
  // act_frames reaches DASH_MIN_FRAMES.
  const bool goes = (m->act_next == RKACT_DASH && !charging(m) && float(w->dash_boost) < limit) ||
                    m->act_frames < DASH_MIN_FRAMES;
  if (!goes) {
    sat_inc(w->dash_end);
    // The test is strict: with a dash_frames of 10 the brake starts on the 11th run-out frame.
    if (float(w->dash_end) > limit) {
      rkact_setact(m, RKACT_DASHBRAKE);
      // Blocks the key cells for the rest of this frame, as the row has just become the brake's.
      m->input_free = 0;
      Info_IncData(1, 11, m->index, 0);
    }
  }
  return 1;
}

// Nothing turns this note back while the dash lasts, so one frame without boost is enough to end
// it.
int RKsetact_dash_noboost(RkPlayerSt* m) {
  m->act_next = RKACT_DASHBRAKE;
  return 1;
}

// Boost pressed again after a release turns the dash into flight. While the first press is still
// held the note is not RKACT_DASHBRAKE and nothing happens.
int RKsetact_dash_boost(RkPlayerSt* m) {
  if (m->act_next != RKACT_DASHBRAKE) return 0;
  m->velocity[1] = hover(m) ? -m->asmp.boost_rise_accel : -m->asmp.dash_jump_speed;
  rkact_setact(m, RKACT_FLY);
  return 1;
}

// The brake takes its step and frame count by pointer, so that the dash brake and the weapon
// change can both run it on their own numbering. It returns 0 when finished and 1 while it goes
// on.
int rkact_dashbrake(RkPlayerSt* m, uint16_t* step, int32_t* frames) {
  turn(m);
  brake(m);
  const int motion = RkAnim_GetDashBrakeAnimId(m, M_DASH_BRAKE);
  if (*step == 0) {
    RkAnim_ChangeAnimFrameStop(m, motion, 0, rkact_Timing(m, 4), 0);
    // The slide must last at least 21 frames and come to rest before the second half of the motion
    // plays. The frame count then restarts, and step 1 lasts until it reaches 17.
    if (hspeed(m) <= 0.001f && *frames >= 21) {
      RkAnim_ChangeAnimFrame(m, motion, 0, rkact_Timing(m, 4), 0);
      *frames = 0;
      *step = 1;
    } else {
      RkCtrl_DispBackBoostFire(m);
      RkCtrl_DispFootSpark(m);
    }
    return 1;
  }
  if (*step == 1) return *frames < 17 ? 1 : 0;
  return 1;
}

int RKact_dashbrake(RkPlayerSt* m, int) {
  if (!rkact_dashbrake(m, &m->act_step, &m->act_frames)) rkact_setact(m, RKACT_STOP);
  return 1;
}

int RKact_jumpcharge(RkPlayerSt* m, int) {
  RkCtrl_DispLegBoostFire(m);
  turn(m);
  m->step_events |= 0x1;
  // Until the motion change succeeds, input stays free, and a blade press can leave its note
  // through RKsetact_jumpcancel_gndblade. After that the keys are blocked.
  if (!RkAnim_ChangeAnim(m, M_JUMP_CHARGE, 3, 0)) return 1;
  m->input_free = 0;
  // Any value other than 0 means the jump was given up for a blade.
  if (m->act_next) {
    rkblade_ActSetGndBlade(m);
  } else if (motion_ended(m, 1, M_JUMP_CHARGE)) {
    // The jump always leaves straight up: sideways speed is dropped and the y speed is replaced,
    // not added to.
    m->velocity[0] = 0.0f;
    m->velocity[1] = -m->asmp.jump_speed;
    m->velocity[2] = 0.0f;
    m->velocity[3] = 1.0f;
    rkact_setact(m, RKACT_FLY);
  }
  return 1;
}

int RKsetact_jumpcancel_gndblade(RkPlayerSt* m) {
  m->act_next = RKACT_GNDBLADE;
  return 1;
}

int RKact_fly(RkPlayerSt* m, int dir) {
  RkActTableSt* t = rkact_GetTable(m);
  uint8_t rising = t ? t->rising : 0;
  // On the first frame object 14 still shows the motion of the action before, which tells a jump
  // from a fall or a lift-off. It has to be read before the motion is changed below.
  if (m->act_frames == 0) rising = body_motion(m, 14) == M_JUMP_CHARGE;
  turn(m);
  int motion;
  dir = clamp_dir(dir);
  // Without a direction, turning comes before boost, and boost before the rise of a jump. The rise
  // ends when the y speed becomes positive, which is downward.
  if (dir == RKDIR_NONE) {
    if (on(m, RKKEY_TURN_L))
      motion = M_FLY_TURN_L;
    else if (on(m, RKKEY_TURN_R))
      motion = M_FLY_TURN_R;
    else if (!charging(m) && on(m, RKKEY_BOOST))
      motion = M_RISING;
    else if (rising && m->velocity[1] <= 0.0f)
      motion = M_RISING;
    else
      motion = M_FALLING;
    air_brake(m);
  } else {
    motion = FLY_DIR2ANIM[dir];
    RkCtrl_Accel8Dir(m, dir, m->asmp.air_accel, m->asmp.air_max);
  }
  // Once another motion was chosen the jump's rise is over for this flight. Boost can still show
  // M_RISING later, but then through the second call with its own blend.
  if (motion != M_RISING) rising = 0;
  if (rising)
    RkAnim_ChangeAnim(m, M_RISING, rkact_Timing(m, 5), 0);
  else
    RkAnim_ChangeAnim(m, motion, 180, 1);
  if (t) t->rising = rising;
  return 1;
}

int RKsetact_fly_boost(RkPlayerSt* m) {
  RkCtrl_DispBackBoostFire(m);
  RkCtrl_DispLegBoostFire(m);
  // Up is negative, so both the step and the limit carry a minus sign.
  AddF_min(&m->velocity[1], -m->asmp.boost_rise_accel, -m->asmp.boost_rise_max);
  return 1;
}

int RKsetact_fly_noboost(RkPlayerSt* m) {
  RkCtrl_AccelFall(m, m->asmp.fall_accel, m->asmp.fall_max);
  return 1;
}

int RKact_land(RkPlayerSt* m, int) {
  brake(m);
  turn(m);
  if (m->act_frames <= 119) m->step_events |= 0x1;
  // The first frame only brakes and turns. From the second on, the landing motion runs, and
  // objects 3, 1 and 14 get blend lengths of their own.
  if (m->act_frames >= 1) {
    RkAnim_ChangeAnim(m, M_LANDING, rkact_Timing(m, 6), 0);
    set_blend(m, 3, rkact_Timing(m, 7));
    set_blend(m, 1, rkact_Timing(m, 8));
    set_blend(m, 14, rkact_Timing(m, 9));
    // Input stays free during the landing, so the row's key cells can leave it before the motion
    // has ended.
    if (motion_ended(m, 1, M_LANDING)) {
      rkact_setact(m, RKACT_STOP);
      Info_IncData(1, 10, m->index, 0);
    }
  }
  return 1;
}

int RKact_dmgland(RkPlayerSt* m, int) {
  brake(m);
  m->input_free = 0;
  if (m->act_frames <= 179) m->step_events |= 0x1;
  // Step 0 shakes the pad once, step 1 tries the motion again each frame until it is accepted, and
  // step 2 waits for its end. Keys are blocked throughout.
  switch (m->act_step) {
    case 0:
      // Values of 2^31 or more saturate: the power's low byte reads 255, the frames -1.
      RkCtrl_SetVibration(m, vu0_ftoi(RK_TempParam[3]), vu0_ftoi(RK_TempParam[4]));
      m->act_step = 1;
      break;
    case 1:
      if (RkAnim_ChangeAnim(m, M_DMG_LANDING, rkact_Timing(m, 10), 0)) m->act_step = 2;
      break;
    case 2:
      if (motion_ended(m, 2, M_DMG_LANDING)) rkact_setact(m, RKACT_STOP);
      break;
    default:
      break;
  }
  return 1;
}

// The stance has no end of its own and its row has no key cells, so it holds, still turning and
// braking, until other code sets another action.
int RKact_cannon_set(RkPlayerSt* m, int) {
  if (RkCtrl_TurnPad(m, m->asmp.cannon_turn_accel, m->asmp.cannon_turn_max)) m->step_events |= 0x4;
  brake(m);
  if (m->act_step == 0) {
    RkAnim_ChangeAnim(m, M_CANNON_SET, 30, 0);
    if (motion_ended(m, 1, M_CANNON_SET)) m->act_step = 1;
  }
  return 1;
}

int RKact_cannon_reset(RkPlayerSt* m, int) {
  turn(m);
  if (m->act_step == 0) {
    // The motion being left picks the one that leads out of it: 75, the cannon stance, gives index
    // 19 and motion 76. Motions outside the table, and a missing body with 0xFF - 56 = 199, fall
    // back to motion 0.
    const int i = body_motion(m, 14) - 56;
    RkAnim_ChangeAnim(m, i >= 0 && i < 20 ? CANNON_RESET[i] : 0, 30, 0);
    m->act_step = 1;
  } else if (m->act_step == 1) {
    // The reset motion plays on the whole body, animation group 0.
    StModel* b = m->body.get();
    if (!b || Anim_IsEndGroup(b, 0)) rkact_setact(m, RKACT_STOP);
  }
  return 1;
}

int RKsetact_shield(RkPlayerSt* m) {
  rkact_shield_toggle(m);
  return 1;
}

int RKact_gnddamage(RkPlayerSt* m, int) {
  brake(m);
  // The count drops before the test, so a stun of 3 blocks input for three frames (2, 1, 0) and
  // lets go on the fourth. A stun of 0 ends on the first frame. The guard keeps the lowest value
  // from wrapping to a large positive one.
  if (m->damage_stagger != INT16_MIN) --m->damage_stagger;
  if (m->damage_stagger >= 0)
    m->input_free = 0;
  else
    rkact_setact(m, RKACT_STOP);
  return 1;
}

int RKact_airdamage(RkPlayerSt* m, int) {
  air_brake(m);
  // Counts like the ground stagger, but brakes with the air value and ends in flight.
  if (m->damage_stagger != INT16_MIN) --m->damage_stagger;
  if (m->damage_stagger >= 0)
    m->input_free = 0;
  else
    rkact_setact(m, RKACT_FLY);
  return 1;
}

// Nothing here or in the row leads out of this action; only a call of rkact_setact from elsewhere
// does.
int RKact_dead(RkPlayerSt* m, int) {
  brake(m);
  return 1;
}

int rkact_ActOb(RkPlayerSt* m, int dir) {
  float accel = m->asmp.ob_accel;
  // Only the first frame gets the stronger or weaker starting push of ob_first_accel; every later
  // one uses ob_accel.
  if (m->act_step == 0) {
    accel = m->asmp.ob_first_accel;
    m->act_step = 1;
  }
  turn(m);
  dir = clamp_dir(dir);
  RkAnim_ChangeAnim(m, OB_DIR2ANIM[dir], 300, 1);
  RkCtrl_Accel8Dir(m, OB_DIR_TBL[dir], accel, m->asmp.ob_max);
  // The over-boost row has no move, turn or no-key cell, so climbing and falling are worked out
  // here.
  if (on(m, RKKEY_BOOST))
    AddF_min(&m->velocity[1], -m->asmp.boost_rise_accel, -m->asmp.boost_rise_max);
  else
    RkCtrl_AccelFall(m, m->asmp.fall_accel, m->asmp.fall_max);
  return 1;
}

int rkact_BoostOb(RkPlayerSt* m) {
  RkCtrl_DispLegBoostFire(m);
  return 1;
}

int rkact_ExitOb(RkPlayerSt* m, int) {
  requip(m);
  return 1;
}

int RKsetact_Obooblade(RkPlayerSt* m) {
  // With y growing downward, the difference is the height above the floor: floor 10.0 and mech
  // 9.95 give 0.05 and a ground blade, while 9.5 gives 0.5 and an air blade.
  return m->floor_height - m->pos[1] < 0.1f ? rkact_SetGndBlade(m) : rkact_SetFlyBlade(m);
}

int rkact_ActBladeFreeze(RkPlayerSt* m, int dir) { return rkblade_ActBladeFreeze(m, dir); }
int rkact_ActGndBlade(RkPlayerSt* m, int dir) { return rkblade_ActGndBlade(m, dir); }
int rkact_ActFlyBlade(RkPlayerSt* m, int dir) { return rkblade_ActFlyBlade(m, dir); }
int rkact_SetGndBlade(RkPlayerSt* m) { return rkblade_ActSetGndBlade(m); }
int rkact_SetGndWblade(RkPlayerSt* m) { return rkblade_ActSetGndWblade(m); }
int rkact_SetFlyBlade(RkPlayerSt* m) { return rkblade_ActSetFlyBlade(m); }
int rkact_SetFlyWblade(RkPlayerSt* m) { return rkblade_ActSetFlyWblade(m); }

int rkact_ExitBlade(RkPlayerSt* m, int next) {
  RkBlade_DeleteHit(m);
  RkBlade_ExitAct(m);
  // On the way into the freeze after a swing the hand stays as it is; the freeze has this same
  // exit handler, so the weapon comes back when that ends.
  if (next != RKACT_BLADEFREEZE) requip(m);
  return 1;
}

// ---- setters ----
void rkact_SetGndDamage(RkPlayerSt* m, int motion, const float* push, int stun) {
  // Only the sideways part of the push is used; the y speed is set to 0 whatever push[1] holds.
  m->velocity[0] = push[0];
  m->velocity[1] = 0.0f;
  m->velocity[2] = push[2];
  RkCtrl_BrakeXz(m, 0.08f);
  RkAnim_ChangeAnim(m, motion, rkact_Timing(m, 11), 0);
  rkact_setact(m, RKACT_GNDDAMAGE);
  // Written after rkact_setact, which first runs the exit handler of the interrupted action. The
  // stun has to fit into 16 bits.
  m->damage_stagger = int16_t(stun);
}

// Takes no push: the speed from before the hit is kept, and RKact_airdamage brakes it.
void rkact_SetAirDamage(RkPlayerSt* m, int motion, int stun) {
  RkAnim_ChangeAnim(m, motion, rkact_Timing(m, 12), 0);
  rkact_setact(m, RKACT_AIRDAMAGE);
  m->damage_stagger = int16_t(stun);
}

namespace {
// Less than 0.1 above the floor and not dead. It decides only whether a landing is heard.
bool grounded(const RkPlayerSt* m) { return m->floor_height < m->pos[1] + 0.1f && !m->dead; }
}  // namespace

void rkact_SetLand(RkPlayerSt* m) {
  const float fall_max = m->asmp.fall_max;
  if (grounded(m)) {
    // The volume follows the fall speed: half of fall_max gives a rate of 1.0 and the plain
    // volume, full fall_max gives twice that.
    const float rate = vu0_fdiv(2.0f * m->velocity[1], fall_max);
    rkse_PutSeVolDist(m, 4, vu0_ftoi(float(RkSe_Param(21)) * rate), se_distance(33));
  }
  // A fall faster than a third of the maximum costs 30 percent of the sideways speed; with a
  // fall_max of 9 that is any landing above 3.
  if (m->velocity[1] > vu0_fdiv(fall_max, 3.0f)) {
    m->velocity[0] *= 0.7f;
    m->velocity[2] *= 0.7f;
  }
  rkact_setact(m, RKACT_LAND);
}

void rkact_SetDamageLand(RkPlayerSt* m) {
  // A landing while damaged keeps only 30 percent of the sideways speed, however slow the fall
  // was.
  m->velocity[0] *= 0.3f;
  m->velocity[2] *= 0.3f;
  if (grounded(m)) rkse_PutSeVolDist(m, 5, RkSe_Param(22), se_distance(34));
  rkact_setact(m, RKACT_DMGLAND);
}

void RKsetact_dead(RkPlayerSt* m) {
  RK_SetControl(m, 0);
  // The old action is read before rkact_setact replaces it, because it decides how the death
  // motion is started.
  const int a = m->action;
  if (a == RKACT_CANNON_SET || a == RKACT_CANNON_RESET || (a == RKACT_LONGWAIT && hover(m)))
    RkAnim_ChangeAnimFrameLast(m, M_DEAD, 600);
  else
    RkAnim_ChangeAnim(m, M_DEAD, 180, 0);
  rkact_setact(m, RKACT_DEAD);
}

namespace {
// Leaves the drain sound alone; both callers stop it themselves.
void lower_shield(RkPlayerSt* m) {
  m->shield_up = 0;
  rkshield_SetAnimGroup(m, 0);
  RkAnim_SynchroAnim(m, 1, 8, 60);
}
}  // namespace

// Lowering is always possible. Raising a shield that drains is refused while the generator is
// charging or when the energy does not exceed the drain: with 100 energy a drain of 100 is refused
// and 99 accepted. A drain of 0 skips this test and makes no looping sound.
void rkact_shield_toggle(RkPlayerSt* m) {
  const int32_t drain = m->asmp.shield_drain;
  if (m->shield_up) {
    lower_shield(m);
    if (drain > 0) rkse_StopLoopSe(m, 3, 0);
    return;
  }
  if (drain != 0 && (charging(m) || drain >= m->energy)) return;
  if (drain > 0) rkse_PutLoopSeVolToneDist(m, 3, 33, RkSe_Param(48), 0, se_distance(49));
  m->shield_up = 1;
  rkshield_SetAnimGroup(m, 1);
  RkAnim_ChangeAnimGroup(m, 8, M_SHIELD, 60, 0);
}

void RKsetact_shieldoff(RkPlayerSt* m) {
  if (m->shield_up) lower_shield(m);
  // Stops the sound even if the shield was already down.
  if (m->asmp.shield_drain > 0) rkse_StopLoopSe(m, 3, 0);
}

// ---- spare weapon change ----
void RkAct_SetChangeSpare(RkPlayerSt* m) {
  // Both special cases are settled while m->action still names the old action. The side to change
  // is not set here; it is read from spare_side in the action work.
  if (m->action == RKACT_CANNON_SET && !m->hand_empty) RkWep_ReleaseWeapon(m->index, m->weapon_sel[0]);
  if (m->action == RKACT_OB) rkob_Close(m);
  rkact_setact(m, RKACT_CHANGESPARE);
}

namespace {
// Side 2 covers body objects 5 to 8 and any other side objects 9 to 12. The group bits decide
// which animation group moves them.
void spare_objects(RkPlayerSt* m, int side, uint8_t bits_left, uint8_t bits_right) {
  const int first = side == 2 ? 5 : 9;
  for (int i = first; i < first + 4; ++i)
    if (ObjectSt* o = body_object(m, i)) o->group_bits = side == 2 ? bits_left : bits_right;
}
}  // namespace

// Step 0 chooses the way in, steps 1 and 2 brake a mech on the ground, step 3 starts the arm
// motion and step 4 waits for it. A mech in the air, or one that cannot use the brake motion, goes
// straight to step 3. The weapon itself is changed by the exit handler.
int RkAct_ActChangeSpare(RkPlayerSt* m, int) {
  RkActWorkSt* w = rkact_GetWork(m);
  const bool air = m->air & 1;
  switch (m->act_step) {
    case 0:
      if (air) {
        m->act_step = 3;
        break;
      }
      brake(m);
      if (!charging(m) && RkAnim_GetDashBrakeAnimId(m, 0)) {
        m->act_step = 1;
      } else {
        RkAnim_ChangeAnim(m, M_STAND, 120, 1);
        m->act_step = 3;
      }
      break;
    case 1:
    case 2: {
      // Steps 1 and 2 here are steps 0 and 1 of rkact_dashbrake. When it moves its step from 0 to
      // 1, the action goes from 1 to 2; when it returns 0, the action goes on to 3.
      uint16_t s = uint16_t(m->act_step - 1);
      if (rkact_dashbrake(m, &s, &m->act_frames))
        m->act_step = uint16_t(s + 1);
      else
        m->act_step = 3;
      break;
    }
    case 3: {
      if (!air) brake(m);
      const int side = w ? w->spare_side : 0;
      spare_objects(m, side, 32, 32);
      RkAnim_ChangeAnimGroup(m, 32, side == 2 ? M_SPARE_LEFT : M_SPARE_RIGHT, 10, 0);
      m->act_step = 4;
      break;
    }
    case 4: {
      if (!air) brake(m);
      const int side = w ? w->spare_side : 0;
      // The change motion plays on the group the arm's objects were moved into: group bit 32 is
      // animation group 5.
      if (motion_ended(m, 5, side == 2 ? M_SPARE_LEFT : M_SPARE_RIGHT))
        rkact_setact(m, air ? RKACT_FLY : RKACT_STOP);
      break;
    }
    default:
      break;
  }
  return 1;
}

// Runs on any way out, so a change cut short by a hit still puts the arm back into its normal
// groups and swaps the weapon. The side is cleared last, after both calls have used it.
int RkAct_ExitChangeSpare(RkPlayerSt* m, int) {
  RkActWorkSt* w = rkact_GetWork(m);
  const int side = w ? w->spare_side : 0;
  spare_objects(m, side, 9, 5);
  RkWep_ChangeWeapon(m, side);
  if (w) w->spare_side = 0;
  return 1;
}
