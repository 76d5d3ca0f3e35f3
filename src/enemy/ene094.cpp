// The enemy mechs (types 93 and 120): init, main procs, think steps and the action-state machine
// they share.
#include <cmath>
#include <cstring>

#include "src/collision/het.h"
#include "src/enemy/eneatk.h"
#include "src/enemy/enedamage.h"
#include "src/enemy/enemove.h"
#include "src/enemy/eneop.h"
#include "src/enemy/enese.h"
#include "src/enemy/enetype.h"
#include "src/gfx/anim.h"
#include "src/gfx/mdlfile.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/rk/rkctrl.h"
#include "src/sfx/magic.h"

// Routines this build does not carry: reaching one stops the program.
extern "C" {
[[noreturn]] void ene_rk_se_blade();
[[noreturn]] void DFene_SEVScale();
[[noreturn]] void e015_turn_cw();
}

namespace {
constexpr int BLADE = 4, WAVE = 3;
constexpr int IDLE_POINT = 10, BURNER_POINTS[2] = {10, 11}, CHARGE_SPELL = 267, CHAIN_POINT = 14;
constexpr int SND_FOOT = 0, SND_WADE = 1, SND_LAND = 2, SND_JET = 3, SND_ALARM = 5, SND_BURNER_OFF = 6;
constexpr int SND_IDLE = 7;
// Angles are in radians: VIEW_ACCEL is 0.06 degrees and VIEW_LIMIT about 0.8 degrees.
constexpr float VIEW_ACCEL = CALC_PI / 3000.0f, VIEW_LIMIT = 0.0139626f, DAMPING = 0.65f;
constexpr float HOVER_PITCH_FACTOR = 0.1f, SLOWDOWN = 0.85f, WALK_BLEND = 0.1f;
constexpr int BLADE_FRAMES = 15, HEAVY_BLADE_FRAMES = 20;
constexpr float AIR_BLADE_RISE = 0.042f, AIR_BLADE_DROP = 0.5f, AIR_BLADE_MAX = 1.74f;
constexpr float WADE_DEPTH = 10.0f;

// Mask before comparing types, because ene_shoot also tests a self-destruct flag in the same
// field.
int shot_type(const EnemyWeaponSt& w) { return w.shot & 0x3F; }
const EnemyWeaponSt& blade_of(const EnemyDataSt* d) { return d->weapon[BLADE]; }
bool pressed(const EnemySt* e, uint16_t bits) { return (e->pad & bits) != 0; }
bool ended(StModel* m) { return Anim_IsEnd(m) != 0; }
// Returns the masked bits rather than 0 or 1, because the landing branch in mobile() tells the
// value 1 from other non-zero values.
int ground(const EnemySt* e) { return e->state & ENE_STATE_GROUND; }

float turn_input(const EnemySt* e) {
  if (pressed(e, EPAD_TURN_DOWN)) return -1.0f;
  if (pressed(e, EPAD_TURN_UP)) return 1.0f;
  return 0.0f;
}

void sound_once(EnemySt* e, StModel* m, int record) { _DFene_SECall(&e->data->sound[record], m->pos, 1.0f, 0); }

// The last payment may be partial: with 5 left and a cost of 8 the energy becomes 0. Callers
// therefore ask only for at least 1 point before boosting.
void spend_boost(EnemySt* e) {
  e->boost_energy = int16_t(e->boost_energy - e->boost_cost);
  if (e->boost_energy < 0) e->boost_energy = 0;
}

// Has to run even with button 0, since ene_shoot also counts down the reload and carries on a
// burst already begun. The result is 1 only on the frame a burst finishes.
int fire(EnemySt* e, StModel* m, int button) {
  return ene_shoot(e, m, e->lock_target, e->target_velocity, button);
}

void move_h(EnemySt* e, StModel* m) { DFene_MoveH(e, m, e->velocity); }

// Scales the horizontal velocity before moving and leaves the vertical part alone. With SLOWDOWN,
// about half the speed is left after four frames (0.85 to the fourth is 0.52).
void slow_h(EnemySt* e, StModel* m, float k) {
  e->velocity[0] *= k;
  e->velocity[2] *= k;
  move_h(e, m);
}

void ground_dash(EnemySt* e, StModel* m, const EnemyDataSt* d) {
  ene_dash(e, m, d->ground_accel, d->ground_limit, d->ground_damping, e->direction, 0);
  move_h(e, m);
}

// Shares ground_damping with ground_dash, so tuning that field changes the feel of both ground and
// air movement.
void air_move(EnemySt* e, StModel* m, const EnemyDataSt* d) {
  ene_dash(e, m, d->air_accel, d->air_limit, d->ground_damping, e->direction, 0);
  move_h(e, m);
}

// Returns half of the signed heading error, so a target 0.4 radians off gives 0.2. The atan2
// argument order means that heading 0 points along +z.
float half_bearing_to(const EnemySt* e, const StModel* m, const StModel* t) {
  const float b = std::atan2(t->pos[0] - m->pos[0], t->pos[2] - m->pos[2]);
  return sub_angf(b, e->heading) * 0.5f;
}

// The blade start of the mobile states: state 8 in the air, else 7.
void blade_start(EnemySt* e, StModel*, int q) {
  const EnemyDataSt* d = e->data;
  const EnemyWeaponSt& w = blade_of(d);
  const int kind = shot_type(w);
  if (!pressed(e, EPAD_BLADE) || (kind != 4 && kind != 5 && kind != 8)) return;
  if (q == 3) {
    // Type 8 has no air form, so the press is ignored while airborne.
    if (kind == 8) return;
    e->action = 8;
    e->blade_timer = BLADE_FRAMES;
  } else {
    e->action = 7;
    e->blade_timer = kind == 8 ? HEAVY_BLADE_FRAMES : BLADE_FRAMES;
    // A new swing may send one wave again; e094_blade_tick sets this bit once the wave has gone
    // out.
    e->weapon_flags &= uint8_t(~ENE_WEP_WAVE);
  }
  // Types 4 and 5 launch from their muzzle points as the swing starts; type 8 launches nothing
  // here.
  if (kind == 4 || kind == 5) DFene_Bullet3(e, &w, nullptr, e->lock_target);
}

// Mobile states 0, 1, 3, 6 and 30: pad, turning, fire and the state changes; M is the turn input.
void mobile(EnemySt* e, StModel* m, const EnemyDataSt* d, int q, int o, float* turn) {
  ene_set_dir(e);
  // Read after ene_set_dir, so it reflects this frame's pad, while o still holds the direction
  // from the start of the frame.
  const bool moving = e->direction != ENE_DIR_NONE;
  if ((d->movement == 4 || d->movement == 5) && moving) e->motion |= ENE_MOTION_BOOST;
  if (pressed(e, EPAD_TURN_DOWN) || pressed(e, EPAD_TURN_UP)) {
    // State 6 is turning on the spot. It is entered only from a standstill and goes back to 0 once
    // the mech moves or the turn buttons are let go.
    if (e->action == 0 && !moving)
      e->action = 6;
    else if (e->action == 6 && moving)
      e->action = 0;
    *turn = pressed(e, EPAD_TURN_DOWN) ? -1.0f : 1.0f;
  } else if (q == 6) {
    e->action = 0;
  }
  fire(e, m, e->pad & EPAD_FIRE);
  // Shot types that need a stance are not released by the call above: gate_open holds them back
  // until action 11, 21, 24 or 26. For them the press only starts the wind-up state.
  if (pressed(e, EPAD_FIRE) && e->weapon >= 0 && e->weapon <= BLADE) {
    const EnemyWeaponSt& w = d->weapon[e->weapon];
    switch (shot_type(w)) {
      case ENE_SHOT_CANNON:
        if (q == 0 || q == 6) e->action = 10;
        break;
      case ENE_SHOT_SIDES:
      case ENE_SHOT_CHILDREN:
        if (e->lock_target && e->shot_wait == 0) e->action = 20;
        break;
      case 11:
        if (e->shot_wait != 0) break;
        e->action = 23;
        // State 23 counts this charge time down before the shot, and the shield bit stays on until
        // state 24 has finished firing.
        e->blade_timer = ene_data_byte(d, 18);
        e->motion |= ENE_MOTION_SHIELD;
        DFene_Bullet2(e, CHARGE_SPELL, w.muzzle & 0xF, nullptr, nullptr, nullptr);
        // The alarm loop borrows the move sound's voice slot, which is why state 23 ends it by
        // stopping ENE_SE_MOVE.
        e->voice[ENE_SE_MOVE] = uint8_t(_DFene_SECall(&d->sound[SND_ALARM], m->pos, 1.0f, 1));
        break;
      case 12:
        if (e->shot_wait == 0) e->action = 25;
        break;
      default: break;
    }
  }
  // Later assignments to action win: a blade start replaces the weapon stance chosen above, the
  // boost branches below can replace the blade, and the loss of ground at the end replaces them
  // all.
  blade_start(e, m, q);
  const bool boost = pressed(e, EPAD_BOOST);
  const bool have_energy = e->boost_energy >= 1;
  switch (q) {
    case 0:
      if (!boost) break;
      if (d->movement == 5) {
        e->action = 14;
        sound_once(e, m, SND_ALARM);
      } else if (moving) {
        if (have_energy) {
          spend_boost(e);
          // Movement types 0 and 3 dash along the ground in state 1; the others reaching this line
          // take off into state 3.
          e->action = int8_t(d->movement == 0 || d->movement == 3 ? 1 : 3);
        }
      } else if (*turn == 0.0f) {
        // A jump costs no boost energy and goes through state 2 first, whose animation must end
        // before the mech leaves the ground. Types without a jump rise at once, but pay for it.
        if (d->jump_speed > 0.0f) {
          e->action = 2;
        } else if (d->rise_accel > 0.0f && have_energy) {
          spend_boost(e);
          e->action = 3;
        }
      }
      break;
    case 1:
      // A running dash_timer means boost was released during a dash. Pressing it again inside this
      // window turns the dash into a jump or rise; letting the timer run out leads to the braking
      // state 5.
      if (e->dash_timer > 0) {
        if (boost && (d->jump_speed > 0.0f || d->rise_accel > 0.0f)) {
          e->action = 3;
          e->dash_timer = 0;
        } else if (--e->dash_timer == 0) {
          e->action = 5;
        }
      } else if (!boost) {
        e->dash_timer = ENE_DASH_RELEASE_FRAMES;
        // Keeps the direction from the start of the frame, because ene_set_dir may already have
        // replaced it if the stick was released together with boost.
        e->saved_direction = int8_t(o);
        e->motion |= ENE_MOTION_BOOST;
      } else {
        spend_boost(e);
        // The dash lasts while both energy and a held direction remain; losing either one brakes
        // it.
        if (e->boost_energy < 1 || !moving) {
          e->action = 5;
          e->saved_direction = int8_t(o);
        }
        e->motion |= ENE_MOTION_BOOST;
      }
      break;
    case 3:
    case 30:
      if (ground(e)) {
        // These types, and any type whose ground value is exactly 1, skip the landing state and
        // its sound.
        if (d->movement == 2 || d->movement == 3 || d->movement == 4 || ground(e) == 1) {
          e->action = 0;
        } else {
          e->action = 4;
          sound_once(e, m, SND_LAND);
        }
      } else if (boost) {
        if (d->movement == 5) {
          e->action = 14;
          sound_once(e, m, SND_ALARM);
        } else if (have_energy) {
          spend_boost(e);
          if (d->rise_accel > 0.0f) {
            // Up is negative y. Gravity is taken off along with the rise so that the climb
            // outweighs it. With velocity -0.9, rise 0.1, gravity 0.05 and limit 1.0, the sum of
            // -1.05 is held at -1.0.
            e->velocity[1] -= d->rise_accel + e->gravity;
            if (e->velocity[1] < -d->rise_limit) e->velocity[1] = -d->rise_limit;
          }
          e->motion |= ENE_MOTION_BOOST;
        }
      }
      break;
    default: break;
  }
  // Walking or dashing off an edge leads to the air state, unless mech_init cleared the falling
  // handler for this type.
  if ((q == 0 || q == 1 || q == 6) && ground(e) == 0 && e->falling) e->action = 3;
}

void burner_effects(EnemySt* e, const EnemyDataSt* d) {
  const int effect = d->boost_magic[1];
  if (effect <= 0) return;
  // An id of 0 marks a free slot, so running effects are not started twice. Slot 0 is shared with
  // the idle effect of common_main, and a burner effect takes it only when it is free.
  for (int i = 0; i < 2; ++i)
    if (e->effect_ids[i] == 0) e->effect_ids[i] = uint16_t(DFene_SFX(e, effect, BURNER_POINTS[i]));
}

void kill_effects(EnemySt* e) {
  // Iterates by reference so that the stored ids are cleared too; otherwise burner_effects would
  // take the slots as still in use.
  for (uint16_t& id : e->effect_ids) {
    if (id) DF_MAGIC2_Kill_ID(id);
    id = 0;
  }
}

// Looks at the first object only, and counts frames from 0: with a frame_count of 30 it is true
// from frame 29. A model without objects gives false.
bool at_last_frame(const StModel* m) {
  const ObjectSt* o = m->objects.get();
  return o && m->obj_num && o[0].frame_count && o[0].frame + 1 >= o[0].frame_count;
}

// The state switch on the state at entry; the mobile states are handled apart.
void state_switch(EnemySt* e, StModel* m, const EnemyDataSt* d, int q, int o, float* turn) {
  const EnemyWeaponSt& bw = blade_of(d);
  // Switches on the state at entry, not on e->action. A stagger state set by e094_control this
  // frame is therefore handled from the next frame on, and the old state's branch still runs and
  // may replace it.
  switch (q) {
    case 0: case 1: case 3: case 6: case 30: mobile(e, m, d, q, o, turn); break;
    case 2:
      if (ended(m)) e->action = 3;
      break;
    case 4: case 5: case 27:
      if (ended(m)) e->action = 0;
      break;
    case 7: case 18:
      e->motion |= ENE_MOTION_BOOST;
      if (ended(m)) {
        e->action = int8_t(q == 7 ? 17 : 19);
        // Recovery lasts burst_wait plus 15 frames; a burst_wait of 20 gives 35. The timer holds
        // eight bits, so burst_wait must not exceed 240.
        e->blade_timer = uint8_t((bw.burst_wait & 0xFF) + BLADE_FRAMES);
      } else {
        e094_blade_tick(m, e, d, q == 7);
      }
      break;
    case 8:
      if (ended(m)) {
        e->action = 3;
        e->blade_timer = BLADE_FRAMES;
      } else if (e->blade_timer > 0 && --e->blade_timer == 5) {
        ene_rk_se_blade();
      }
      break;
    // The cannon cycle: 10 raises it, 11 aims and is the only state in which gate_open lets the
    // shot go, 13 plays after a shot and returns to 11, and 12 lowers it back to state 0.
    case 10: case 11: case 12: case 13: {
      *turn = turn_input(e);
      fire(e, m, e->pad & EPAD_FIRE);
      const bool cannon = e->weapon >= 0 && e->weapon <= BLADE && shot_type(d->weapon[e->weapon]) == ENE_SHOT_CANNON;
      if (q == 10 && ended(m)) {
        e->action = 11;
      } else if (q == 11) {
        // The shot is tested before the reasons to leave, so a cannon that has just fired goes
        // through state 13 even if a movement button is held.
        if (e->motion & ENE_MOTION_FIRED)
          e->action = 13;
        else if (!cannon || pressed(e, EPAD_BOOST | EPAD_FWD | EPAD_BACK | EPAD_PX | EPAD_MX))
          e->action = 12;
      } else if (q == 12 && ended(m)) {
        e->action = 0;
      } else if (q == 13 && at_last_frame(m)) {
        e->action = 11;
      }
      break;
    }
    case 14:
      if (!ended(m)) break;
      e->action = 16;
      m->burner = 1;
      // The bit and the burner stay on through state 16; the branch of state 15 clears both when
      // its animation ends.
      e->ctrl |= ENE_CTRL_NO_GRAVITY;
      burner_effects(e, d);
      break;
    case 15:
      if (!ended(m)) break;
      e->action = 0;
      m->burner = 0;
      e->ctrl &= uint8_t(~ENE_CTRL_NO_GRAVITY);
      break;
    case 16:
      if (pressed(e, EPAD_BOOST)) {
        e->action = 15;
        sound_once(e, m, SND_BURNER_OFF);
        kill_effects(e);
      }
      fire(e, m, 1);
      // The hover steers with the type-15 turn, which this build does not carry.
      e015_turn_cw();
    case 17:
      if (e->blade_timer == 0) {
        e->action = 0;
        break;
      }
      --e->blade_timer;
      // Only type 5 can chain a second swing, and only early in the recovery. With burst_wait 20
      // the timer starts at 35 and the press counts while it reads 34 down to 21, which is 14
      // frames.
      if (pressed(e, EPAD_BLADE) && bw.burst_wait < e->blade_timer && shot_type(bw) == 5) {
        DFene_Bullet2(e, bw.spell, CHAIN_POINT, nullptr, e->lock_target, &bw.hit_flags);
        e->action = 18;
        e->blade_timer = BLADE_FRAMES;
        e->weapon_flags &= uint8_t(~ENE_WEP_WAVE);
      }
      break;
    case 19:
      if (e->blade_timer > 0) --e->blade_timer;
      if (e->blade_timer == 0) e->action = 0;
      break;
    case 20:
      if (ended(m)) e->action = 21;
      break;
    case 21:
      // The trigger is held until fire reports the end of the burst, so a salvo of several shots
      // stays in this state throughout.
      if (fire(e, m, 1)) e->action = 22;
      break;
    case 22:
      if (!ended(m)) break;
      e->action = 0;
      // Flips the side, so the next salvo leaves from the other half of the muzzle points;
      // ene_shoot reads this bit to choose its first point.
      e->weapon_flags ^= ENE_WEP_SIDE;
      break;
    case 23:
      *turn = turn_input(e);
      if (e->blade_timer > 0) --e->blade_timer;
      if (e->blade_timer == 0) {
        e->action = 24;
        DFene_SEStop(e, ENE_SE_MOVE);
      }
      break;
    case 24:
      *turn = turn_input(e);
      if (fire(e, m, 1)) {
        e->action = 0;
        e->motion &= uint8_t(~ENE_MOTION_SHIELD);
      }
      break;
    case 25:
      if (ended(m)) e->action = 26;
      break;
    case 26:
      if (fire(e, m, 1)) e->action = 27;
      break;
    case 28: case 29:
      // The stagger ends with the animation or the counter, whichever comes first.
      if (e->stagger_frames > 0) --e->stagger_frames;
      if (ended(m) || e->stagger_frames == 0) {
        e->stagger_frames = 0;
        e->action = 0;
      }
      break;
    default: break;
  }
}

// Jump speed takes precedence over rise, and both are negative because up is negative y. A type
// with neither keeps its vertical velocity.
void jump_or_rise(EnemySt* e, const EnemyDataSt* d) {
  if (d->jump_speed > 0.0f)
    e->velocity[1] = -d->jump_speed;
  else if (d->rise_accel > 0.0f)
    e->velocity[1] = -(d->rise_accel + d->step_height);
}

void motion_switch(EnemySt* e, StModel* m, const EnemyDataSt* d, int q) {
  // Uses the new state, with q as the old one, so that frames on which the state changed, such as
  // 2 to 3, can be told apart.
  switch (e->action) {
    case 0: case 6:
      if (d->movement == 0) {
        DFene_AnimWalkH(e, m, WALK_BLEND);
        if (!(e->motion & ENE_MOTION_QUIET)) e094_walk_put_animSE(m, d->sound);
      } else if (d->movement <= 2) {
        ground_dash(e, m, d);
      } else {
        air_move(e, m, d);
      }
      break;
    case 1: case 16: ground_dash(e, m, d); break;
    case 2: case 4: case 10: case 11:
    case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 27: case 28: case 29:
      slow_h(e, m, SLOWDOWN);
      break;
    case 3:
      if (q == 2) {
        // Leaving the crouch lifts the position as well as setting the speed.
        m->pos[1] -= d->step_height + e->gravity;
        e->velocity[1] = -d->jump_speed;
        sound_once(e, m, SND_JET);
      } else if ((q == 1 || q == 0) && ground(e)) {
        // Still on the ground, so this is a take-off and not yet air movement. Coming from state
        // 0, a type without rise acceleration gets no launch here.
        if (q == 1 || d->rise_accel != 0.0f) jump_or_rise(e, d);
      } else {
        air_move(e, m, d);
      }
      break;
    case 30: air_move(e, m, d); break;
    case 5: slow_h(e, m, d->ground_damping); break;
    case 7: case 18: {
      const int kind = shot_type(blade_of(d));
      if (e->blade_timer > 0) {
        ene_blade_dash(e, m, kind == 8 ? 0.1f : 1.0f, 1.0f);
      } else {
        // Once the timer has run out the lunge stops dead instead of coasting.
        e->velocity[0] = e->velocity[2] = 0.0f;
      }
      move_h(e, m);
      // Locks again with the blade's own range and cone, replacing the lock that common_main took
      // for the current weapon.
      ene_get_lock(e, m, BLADE);
      // A heavy blade stops tracking when its timer reaches 0; the other types keep turning
      // towards the target.
      if (e->lock_target && !(kind == 8 && e->blade_timer == 0))
        e->yaw_speed = half_bearing_to(e, m, e->lock_target);
      break;
    }
    case 8: {
      ene_get_lock(e, m, BLADE);
      const StModel* t = e->lock_target;
      if (!t) break;
      ene_dash(e, m, d->air_accel, d->air_limit, d->ground_damping, 0, 0);
      move_h(e, m);
      const float dy = t->pos[1] - m->pos[1];
      // y grows downward, so this branch follows a lower target, gaining 0.042 a frame up to the
      // remaining gap or 1.74, whichever is smaller. The other branch climbs by 0.5 a frame up to
      // 1.74. Between the two limits the vertical speed is left alone.
      if (dy > AIR_BLADE_RISE) {
        e->velocity[1] += AIR_BLADE_RISE;
        const float cap = dy <= AIR_BLADE_MAX ? dy : AIR_BLADE_MAX;
        if (e->velocity[1] > cap) e->velocity[1] = cap;
      } else if (dy < -AIR_BLADE_DROP) {
        e->velocity[1] -= AIR_BLADE_DROP;
        if (e->velocity[1] < -AIR_BLADE_MAX) e->velocity[1] = -AIR_BLADE_MAX;
      }
      e->yaw_speed = half_bearing_to(e, m, t);
      break;
    }
    case 14: case 15: move_h(e, m); break;
    // States 12, 13, 17 and 19 end up here and get no horizontal move.
    default: break;
  }
}

// Move sounds of tracked, wheeled and hovering types: the idle loop and the move loop's ramp.
void move_sounds(EnemySt* e, StModel* m, const EnemyDataSt* d) {
  if (d->movement < 1 || d->movement > 3) return;
  // A voice number of ENE_VOICE_NONE or above means the slot is free, so the loop is started once
  // and not on every frame.
  if (e->voice[ENE_SE_IDLE] >= ENE_VOICE_NONE)
    e->voice[ENE_SE_IDLE] = uint8_t(_DFene_SECall(&d->sound[SND_IDLE], m->pos, 1.0f, 1));
  // The ramp climbs one step per frame while a direction is held and falls one step otherwise. It
  // gives the starting volume as a fraction of ENE_MOVE_RAMP_MAX, and the loop stops at 0.
  if (e->direction == ENE_DIR_NONE) {
    if (e->move_sound_ramp > 0) --e->move_sound_ramp;
  } else if (e->move_sound_ramp < ENE_MOVE_RAMP_MAX) {
    ++e->move_sound_ramp;
  }
  if (e->move_sound_ramp == 0) {
    DFene_SEStop(e, ENE_SE_MOVE);
  } else if (e->voice[ENE_SE_MOVE] < ENE_VOICE_NONE) {
    DFene_SEVScale();
  } else {
    e->voice[ENE_SE_MOVE] = uint8_t(
        _DFene_SECall(&d->sound[SND_FOOT], m->pos, float(e->move_sound_ramp) / float(ENE_MOVE_RAMP_MAX), 1));
  }
}

void common_main(EnemySt* e, StModel* m, bool fights_mech0) {
  // The target is fixed to the body in player slot 0, so the hold time, designated target and
  // revenge rules of ene_select_target do not apply.
  if (fights_mech0)
    e->target = g_rk[0].body;
  else
    ene_select_target(e, m);
  // Order matters: thinking needs the target and writes the pad, control reads the pad and the
  // fresh lock, and only then is the pad saved to prev_pad and cleared for the next frame.
  if ((e->ctrl & ENE_CTRL_THINK) && e->think) e->think.get()(e, m);
  enepad_PadManage(e);
  ene_get_lock(e, m, e->weapon);
  if (e->control) e->control.get()(e, m);
  const EnemyDataSt* d = e->data;
  if (d->movement == 2)
    enesfx_tank_spark(e);
  else
    common_spark_mng(e, m, 2, 0);
  if (e->proc_frames == 0 && d->idle_magic > 0 && e->effect_ids[0] == 0)
    e->effect_ids[0] = uint16_t(DFene_SFX_flag(e, d->idle_magic, IDLE_POINT, 4));
  ene_wep_mng(e, m);
  e->prev_pad = e->pad;
  e->pad = 0;
}

void common_think(EnemySt* e, StModel* m, bool line_rule) {
  e->pad = 0;
  EneInfoSt info{};
  ene_get_eneinfo_basic(e, &info, e->target);
  ene_select_operation2(e, &info);
  bool clear = true;
  if (line_rule) {
    alignas(16) float to[4] = {0, 0, 0, 0}, out[4];
    if (StModel* t = e->target) std::memcpy(to, t->pos, sizeof to);
    // A blocked line only skips the weapon choice; the earlier choice and its ENE_WEP_SELECTED bit
    // stay, so ene_attack can still press fire.
    clear = !HetProcPoint2Point(m->pos, to, out, 0);
  }
  if (clear) e120_select_weapon(e, e->data, &info);
  ene_attack(e, &info);
  ene_blade(e, &info);
  ene_execute_operation(e, m, &info);
}

void mech_init(EnemySt* e, StModel* m, EnemyProcFn* proc) {
  const EnemyDataSt* d = e->data;
  e->action = 0;
  e->direction = ENE_DIR_NONE;
  ene_set_think(e);
  e->control = e094_control;
  e->dead = ene_dead;
  DFene_SetFunc(e, proc);
  ene_boost_sfx_init(e, m, d->boost_magic[0], d->boost_magic[1]);
  // Without a falling handler, mobile() does not switch to state 3 when the ground is lost.
  if (d->flags & EDATA_F_NO_FALLING) e->falling = nullptr;
}
}  // namespace

void Ene120_Initial(EnemySt* e, StModel* m) { mech_init(e, m, e120_main); }

void Ene093_Initial(EnemySt* e, StModel* m) {
  mech_init(e, m, e093_main);
  // Has to follow mech_init, whose ene_set_think call comes first and would otherwise have the
  // last word.
  e->think = e093_think;
}

void e120_main(EnemySt* e, StModel* m) { common_main(e, m, false); }
void e093_main(EnemySt* e, StModel* m) { common_main(e, m, true); }
void e120_think(EnemySt* e, StModel* m) { common_think(e, m, false); }
void e093_think(EnemySt* e, StModel* m) { common_think(e, m, true); }

void e094_on_blade(EnemySt* e, StModel* m, int state) { blade_start(e, m, state); }

// The first-blade shot of a heavy blade follows the blade sound, which this build does not carry.
void e094_blade_tick(StModel* m, EnemySt* e, const EnemyDataSt* d, int) {
  const EnemyWeaponSt& w = blade_of(d);
  // Heavy swings start at 20 and the others at 15, so both reach their mark on the tenth tick.
  const int at = shot_type(w) == 8 ? 10 : 5;
  if (e->blade_timer > 0) --e->blade_timer;
  if (e->blade_timer == at) {
    ene_rk_se_blade();
  }
  // The wave needs boost pressed before the mark and goes out once per swing. ene_blade presses
  // boost under the same limits of 10 and 5.
  if (e->blade_timer > at && (w.function & 0x1F) == 6 && pressed(e, EPAD_BOOST) &&
      !(e->weapon_flags & ENE_WEP_WAVE)) {
    if (ene_shoot_wave(e, m, &d->weapon[WAVE])) e->weapon_flags |= ENE_WEP_WAVE;
  }
}

void e094_walk_put_animSE(StModel* m, const EnemySoundSt* records) {
  if (!m->objects || m->obj_num == 0 || !m->motion_table) return;
  const int part = m->obj_num - 1;
  const ObjectSt& o = m->objects.get()[part];
  if (o.motion == 255) return;
  const StMixAnimationTable* t = m->motion_table;
  if (o.motion >= t->count || o.motion >= MIX_MAX_MOTIONS || !t->mi2[o.motion] || !t->nodes[o.motion]) return;
  const auto* head = reinterpret_cast<const Mi2HeadSt*>(t->mi2[o.motion].get());
  if (part >= int(head->nodes & 0xFFFF)) return;
  const Mi2NodeSt& node = t->nodes[o.motion].get()[part];
  // The first and last keys are skipped below, so fewer than three keys leave nothing to play.
  if (node.keys < 3 || !node.key) return;
  // The context is read as an enemy, so a model passed here must carry an EnemySt or null.
  const auto* e = static_cast<const EnemySt*>(m->msg_ctx.get());
  const float floor = e ? e->floor_height : m->floor_height, w = m->water_height, y = m->pos[1];
  // With y growing downward, this asks for water above the floor and for the mech's half-height
  // point to be above the surface. With water 0, floor 5, height 8 and y 3 that point is at -1, so
  // it wades; at y 6 it is at 2, and the normal foot sound plays.
  const bool wading = w < floor && y > w - WADE_DEPTH && y - m->height / 2.0f < w;
  const EnemySoundSt* r = &records[wading ? SND_WADE : SND_FOOT];
  for (int k = 1; k <= node.keys - 2; ++k)
    if (node.key.get()[k].frame == o.frame) _DFene_SECall(r, m->pos, 1.0f, 0);
}

void e094_control(EnemySt* e, StModel* m) {
  const EnemyDataSt* d = e->data;
  const int q = e->action, o = e->direction;
  float turn = 0.0f;
  std::memcpy(e->last_control_pos, m->pos, sizeof e->last_control_pos);
  // Moves this frame's boost bit into the "was" bit and clears it, so a state that wants boost has
  // to set it again each frame.
  e->motion = uint8_t((e->motion & ~(ENE_MOTION_BOOST | ENE_MOTION_BOOST_WAS)) |
                      ((e->motion & ENE_MOTION_BOOST) ? ENE_MOTION_BOOST_WAS : 0));
  if (q == 16) {
    // Levels the pitch quickly, from 0.5 to 0.05 to 0.005 on successive frames, instead of using
    // the normal view control.
    e->pitch *= HOVER_PITCH_FACTOR;
    float v[4];
    ang2vec(v, e->heading, e->pitch);
    std::memcpy(e->view, v, sizeof e->view);
  } else {
    ene_change_view_ex(e, VIEW_ACCEL, VIEW_LIMIT, DAMPING);
  }
  ene_change_wep(e);
  if (e->stagger_side) {
    if (e->action == 28 || e->action == 29) {
      // A new hit during a stagger drops to state 0 and keeps stagger_side, so the next frame
      // starts the stagger afresh.
      e->action = 0;
    } else {
      e->action = int8_t(e->stagger_side == 1 ? 28 : 29);
      e->stagger_side = 0;
    }
  }
  state_switch(e, m, d, q, o, &turn);
  if (!pressed(e, EPAD_BOOST)) {
    // Energy returns only while boost is not held, and is capped at eight times the capacity: 100
    // in the data allows 800.
    const int cap = d->boost_capacity * 8;
    if (e->boost_energy < cap) e->boost_energy = int16_t(e->boost_energy + ENE_BOOST_REGAIN > cap ? cap : e->boost_energy + ENE_BOOST_REGAIN);
  }
  ene_change_anim(e, m, q, o, turn);
  motion_switch(e, m, d, q);
  // Follows motion_switch because the blade states set yaw_speed there.
  e091_turn(e, m, d, turn, DAMPING);
  ene_boost_sfx(e, ENE_SE_BOOST);
  move_sounds(e, m, d);
}
