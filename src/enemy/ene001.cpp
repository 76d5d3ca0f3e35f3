// The turret (type 1), the cannon vehicle (type 53) and the multi-mode mech (type 4).
#include <cmath>
#include <cstring>

#include "lib/m/ps2math.h"
#include "lib/vu0/vu0.h"
#include "src/enemy/eneatk.h"
#include "src/enemy/enedamage.h"
#include "src/enemy/enemove.h"
#include "src/enemy/eneop.h"
#include "src/enemy/enese.h"
#include "src/enemy/enetype.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/sysdata.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"
#include "src/stat/lock.h"

// Routines this build does not carry: reaching one stops the program.
extern "C" {
// Sets up and runs three enemy types, each through an init that installs its procedures and a main
// that runs one frame. A frame of the turret or the vehicle picks a target, lets think write key
// bits into the pad, and lets control turn those bits into turning, moving and firing; pad_cycle
// then keeps the pad as prev_pad and clears it. The mech instead switches on sub_state and leaves
// state 0 to the type-120 code. Values of one type alone, such as part addresses or a salvo timer,
// share the per_type slots.
[[noreturn]] void e045_msgfunc();
[[noreturn]] void e015_main();
[[noreturn]] void e015_ctrl_init();
[[noreturn]] void e015_dying();
}

namespace {
constexpr float TURN_DEAD_BAND = 0.08726646f;  // 5 degrees
constexpr float DEG = CALC_PI / 180.0f;
constexpr float TURRET_DAMPING = 0.75f;
constexpr float VIEW_ACCEL = CALC_PI / 3000.0f, VIEW_LIMIT = 0.0139626f, VIEW_DAMPING = 0.65f;
constexpr int PART_BASE = 1, PART_MOUNT = 2, PART_GUN = 3;
constexpr int ANIM_BLEND_FAST = 1, ANIM_BLEND_SLOW = 40;
// Weapon 0 sits at bit 2, so weapons 0 to 2 give 4, 8 and 16.
constexpr uint8_t WEAPON_OFF(int w) { return uint8_t(1u << (2 + w)); }

float turn_input(const EnemySt* e) {
  if (e->pad & EPAD_TURN_DOWN) return -1.0f;
  if (e->pad & EPAD_TURN_UP) return 1.0f;
  return 0.0f;
}

ObjectSt* part_of(StModel* m, int n) {
  return m->objects && n < m->obj_num ? &m->objects.get()[n] : nullptr;
}
ObjectSt* kept_part(const EnemySt* e, int slot) {
  return gptr<ObjectSt>::from_addr(e->per_type[slot]).get();
}

float spell_speed(int spell) {
  if (spell <= 0 || spell >= SpellData2Count || !SpellData2) return 0.0f;
  const auto* d = reinterpret_cast<const _spell2_data_st*>(SpellData2 + spell * SPELL_DATA_BYTES);
  return d->launch.speed;
}

void centre_of(float* out, const StModel* m) {
  out[0] = m->pos[0], out[1] = m->pos[1], out[2] = m->pos[2], out[3] = 1.0f;
  DF_GetModelCenter(out, m);
}

float carrier_yaw(const EnemySt* e) {
  const StModel* c = static_cast<const StModel*>(e->carrier.get());
  return c ? ps2_atan2f(c->mtx[2][0], c->mtx[2][2]) : 0.0f;
}

int type1_msg(void*, int, StModel*, void*) { e045_msgfunc(); }

// The shared frame of a main proc: target, think, pad delay.
void target_think_pad(EnemySt* e, StModel* m) {
  ene_select_target(e, m);
  if ((e->ctrl & ENE_CTRL_THINK) && e->think) e->think.get()(e, m);
  enepad_PadManage(e);
}

// Must close the frame: control still reads the pad, and e001_think only adds bits, so old ones
// would pile up without the clearing.
void pad_cycle(EnemySt* e) {
  e->prev_pad = e->pad;
  e->pad = 0;
}

void change_motion(StModel* m, int motion, int blend) { Anim_ChangeAnim(m, motion, blend, 0); }
}  // namespace

// ---- type 1 ----

void Ene001_Initial(EnemySt* e, StModel* m) {
  const EnemyDataSt* d = e->data;
  DFene_SetFunc(e, e001_main);
  e->think = e001_think;
  e->control = e001_control;
  e->anim = nullptr;
  // A weapon 1 whose muzzle byte has a bit above the low four makes e001_control swap between
  // weapons 0 and 1 after a shot.
  e->sub_state = d->weapon[1].muzzle > 15 ? 1 : 0;
  for (int i = 0; i < 3; ++i) e->per_type[i] = gptr<ObjectSt>(part_of(m, PART_BASE + i)).addr;
  // The model's flag byte 2 bit 1 was set with the flag at set-up.
  if (d->flags & EDATA_F_FLAG_BYTE2) m->msg_func = type1_msg;
}

void e001_main(EnemySt* e, StModel* m) {
  target_think_pad(e, m);
  if (e->control) e->control.get()(e, m);
  pad_cycle(e);
}

void e001_think(EnemySt* e, StModel* m) {
  if (e->weapon < 0 || e->weapon > 4) return;
  StModel* t = e->target;
  if (!t) {
    e->prev_lock_target = e->lock_target;
    e->lock_target = nullptr;
    e->target_frames = 0;
    return;
  }
  alignas(16) float tc[4];
  centre_of(tc, t);
  if (t == e->lock_target.get()) {
    // Measured only while the target stays the same, since the gap between two targets' centres
    // would read as a huge speed. The result is the movement since the last call.
    for (int k = 0; k < 3; ++k) e->target_velocity[k] = tc[k] - e->last_target_centre[k];
    if (e->target_frames < 255) ++e->target_frames;
  } else {
    e->prev_lock_target = e->lock_target;
    e->lock_target = t;
    e->target_frames = 0;
  }
  std::memcpy(e->last_target_centre, tc, sizeof tc);
  const EnemyWeaponSt& w = e->data->weapon[e->weapon];
  alignas(16) float own[4], aim[4];
  centre_of(own, m);
  DF_get_deflection(aim, nullptr, tc, e->target_velocity, own, spell_speed(w.spell), uint32_t(w.function >> 5));
  const float dx = aim[0] - own[0], dy = aim[1] - own[1], dz = aim[2] - own[2];
  // Up is negative y, hence the minus: dy -10 over a level distance of 10 gives a pitch of 45
  // degrees.
  const float pitch_diff = calc_wrap_angle(ps2_atan2f(-dy, std::sqrt(dx * dx + dz * dz)) - e->pitch);
  // The heading is relative to the carrier, so its yaw is added before comparing with the world
  // direction.
  const float yaw_diff = calc_wrap_angle(ps2_atan2f(dx, dz) - (e->heading + carrier_yaw(e)));
  // Taking off the speed already gained eases the turn before the aim is reached: 0.10 left at
  // speed 0.05 gives 0.05, inside the dead band, and no key is pressed. The fire test below uses
  // the plain differences.
  const float y = yaw_diff - e->yaw_speed, p = pitch_diff - e->pitch_speed;
  if (y > TURN_DEAD_BAND) e->pad |= EPAD_TURN_UP;
  if (y < -TURN_DEAD_BAND) e->pad |= EPAD_TURN_DOWN;
  if (p > TURN_DEAD_BAND) e->pad |= EPAD_PITCH_UP;
  if (p < -TURN_DEAD_BAND) e->pad |= EPAD_PITCH_DOWN;
  if (DFene_CheckShootEx(e, pitch_diff, yaw_diff, 0)) e->pad |= EPAD_FIRE;
}

void e001_turn(EnemySt* e, StModel* m) {
  const EnemyDataSt* d = e->data;
  // Moves by the speed left from the previous call; the speed worked out from this pad at the end
  // counts from the next one.
  float r = calc_wrap_angle(m->rot[1] + e->yaw_speed);
  if (r > d->yaw_range) r = d->yaw_range;
  if (r < -d->yaw_range) r = -d->yaw_range;
  m->rot[1] = r;
  const ObjectSt* base = kept_part(e, 0);
  // The heading lies half a turn from the summed rotations: base 0 and r 0 give pi.
  e->heading = calc_wrap_angle((base ? base->rot[1] : 0.0f) + CALC_PI + r);
  e->yaw_speed = ene_turn_speed(e->yaw_speed, d->yaw_accel, d->yaw_limit, TURRET_DAMPING, turn_input(e));
}

void e001_control(EnemySt* e, StModel* m) {
  const EnemyDataSt* d = e->data;
  if (ene_data_byte(d, 18)) {
    // Mounted on a stage model: the turret faces where that model faces.
    if (const StModel* link = STAGE_GetModelPointer(e->link[0], e->link[1]))
      e->heading = calc_wrap_angle(link->rot[1] + CALC_PI + d->heading_offset * DEG);
  } else {
    e001_turn(e, m);
  }
  ene_change_view_ex(e, VIEW_ACCEL, VIEW_LIMIT, VIEW_DAMPING);
  // The gun part turns with the opposite sign to the pitch, in which up is positive.
  if (ObjectSt* gun = kept_part(e, 2)) gun->rot[0] = -e->pitch;
  if (e->weapon < 0 || e->weapon > 4) return;
  StModel* t = e->lock_target;
  // Out of range the turret keeps turning but ene_shoot is not called; this limit needs a nonzero
  // data byte 19 and a lock target.
  if (ene_data_byte(d, 19) && t && DF_CALC_GetDist(m->pos, t->pos) > float(d->lock[e->weapon].range)) return;
  // No velocity: the turret aims at the target itself, without the lead point's precision noise.
  if (ene_shoot(e, m, t, nullptr, e->pad & EPAD_FIRE) && e->sub_state) e->weapon = int8_t(e->weapon == 0 ? 1 : 0);
}

// ---- type 53 ----

void Ene053_Init(EnemySt* e, StModel*) {
  ene_set_think(e);
  DFene_SetFunc(e, __Ene053_Main);
  e->control = __Ene053_Control;
  e->dead = ene_dead;
  e->sub_state = 0;
  e->per_type[0] = 0;
  e->motion = 0;
}

void __Ene053_Main(EnemySt* e, StModel* m) {
  const EnemyDataSt* d = e->data;
  target_think_pad(e, m);
  ene_change_wep(e);
  ene_get_lock(e, m, e->weapon);
  if (e->weapon == 0) {
    // The vehicle's own countdown, beside ENE_mis_reload, which lies outside the enemy and so
    // holds back other vehicles too. A burst_wait of 120 sets 120 here and 60 there.
    uint32_t& salvo = e->per_type[0];
    if (salvo > 0) --salvo;
    const StModel* t = e->target;
    if (salvo == 0 && t && DF_CALC_GetDist_xz(m->pos, t->pos) < float(d->lock[0].range) && ENE_mis_reload <= 0) {
      e->pad |= EPAD_FIRE;
      ENE_mis_reload = d->weapon[0].burst_wait / 2;
      salvo = d->weapon[0].burst_wait;
    }
  }
  if (e->control) e->control.get()(e, m);
  enese_call_loop_on_move(e, &d->sound[0], 0, 0);
  if (ene_data_byte(d, 18)) ene_wep_mng(e, m);
  pad_cycle(e);
}

void __Ene053_Control(EnemySt* e, StModel* m) {
  const EnemyDataSt* d = e->data;
  e091_turn(e, m, d, turn_input(e), 0.75f);
  // The vehicle carries no scale: its world matrix is its rotation alone.
  sceVu0UnitMatrix(m->mtx);
  sceVu0RotMatrix(m->mtx, m->mtx, m->rot);
  // Forward wins when both keys are down.
  const int dir = (e->pad & EPAD_FWD) ? 0 : (e->pad & EPAD_BACK) ? 4 : ENE_DIR_NONE;
  ene_dash(e, m, d->ground_accel, d->ground_limit, d->ground_damping, dir, 0);
  DFene_MoveH(e, m, e->velocity);
  if (e->target && (e->ctrl & ENE_CTRL_THINK)) {
    e->pad &= uint16_t(~(EPAD_PX | EPAD_MX));
    // sub_state steps together with the motions: weapon 0 goes 0, 1, 2 and another weapon goes 2,
    // 3, 0, each step waiting for the running motion to end. The motion number equals the state
    // being entered.
    if (e->weapon != 0) {
      if (e->sub_state == 2 && Anim_IsEnd(m)) {
        e->sub_state = 3;
        change_motion(m, 3, ANIM_BLEND_SLOW);
      } else if (e->sub_state == 3 && Anim_IsEnd(m)) {
        e->sub_state = 0;
        change_motion(m, 0, ANIM_BLEND_FAST);
      }
    } else {
      if (e->sub_state != 2) e->pad &= uint16_t(~(EPAD_FIRE | EPAD_PX | EPAD_MX));
      if (e->sub_state == 0 && Anim_IsEnd(m)) {
        e->sub_state = 1;
        change_motion(m, 1, ANIM_BLEND_SLOW);
      } else if (e->sub_state == 1 && Anim_IsEnd(m)) {
        e->sub_state = 2;
        change_motion(m, 2, ANIM_BLEND_FAST);
      }
    }
  }
  // Weapon 0 fires in state 2 alone; the others fire in any state.
  const bool may_fire = e->weapon != 0 || e->sub_state == 2;
  if ((e->pad & EPAD_FIRE) && may_fire) ene_shoot(e, m, e->lock_target, e->target_velocity, 1);
}

// ---- type 4 ----

void Ene004_Init(EnemySt* e, StModel* m) {
  m->msg_func = Ene004_MsgFunc;
  e->sub_state = 0;
  Ene120_Initial(e, m);
  // Clears the bits of weapons 0 and 2 and sets that of weapon 1: 0x14 becomes 0x08.
  e->weapon_flags = uint8_t((e->weapon_flags & ~(WEAPON_OFF(0) | WEAPON_OFF(2))) | WEAPON_OFF(1));
  // The type-120 init made the flames already; a second set would only hold pool slots.
  if (!(e->boost_magic[0] | e->boost_magic[1] | e->boost_magic[2] | e->boost_magic[3]))
    ene_boost_sfx_init(e, m, e->data->boost_magic[0], e->data->boost_magic[1]);
  // Comes last, so that Ene004_Main stands whatever main the type-120 init installed.
  DFene_SetFunc(e, Ene004_Main);
}

void Ene004_Main(EnemySt* e, StModel* m) {
  switch (e->sub_state) {
    case 0: e120_main(e, m); break;
    // Declared noreturn, so no break is needed and case 2 is not entered from here.
    case 1: e015_main();
    case 2:
    case 3:
      target_think_pad(e, m);
      ene_get_lock(e, m, e->weapon);
      Ene004_Control(e, m);
      e->weapon_flags &= uint8_t(~ENE_WEP_SELECTED);
      pad_cycle(e);
      break;
    default: break;
  }
  // Stored after the switch, so it holds the state this frame ended in.
  e->prev_sub_state = e->sub_state;
}

void Ene004_Control(EnemySt*, StModel*) { e015_ctrl_init(); }
void Ene004_Think(EnemySt*, StModel*) {}
int Ene004_MsgFunc(void*, int, StModel*, void*) { e045_msgfunc(); }

// Does nothing in sub-states other than 1 and 2.
void Ene004_Dying(EnemySt* e, StModel*) {
  if (e->sub_state == 1 || e->sub_state == 2) e015_dying();
}
