// Hover legs: standing, gliding, turning and rising cells of the action table, and the cushion
// that holds the hover up over the ground or a water surface.
#include "src/rk/parts/noleg.h"

#include <cmath>

#include "src/gfx/model.h"
#include "src/rk/parts/legs.h"
#include "src/rk/rkact.h"
#include "src/rk/rkanim.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkmove.h"
#include "src/rk/rkuidev.h"

// The last entry, for no direction, is motion 0, the one nolegrk_act_stop plays.
const int32_t dir2animid__F__nolegrk_act_move__src_rk_parts_noleg[9] = {2, 4, 6, 8, 10, 12, 14, 16, 0};

namespace {
constexpr float CUSHION = 50.0f, CUSHION_BRAKE = 0.5f, ANALOG_MIN_RATE = 0.1f;
constexpr float HALF_PI = 1.5707964f;

ObjectSt* body_object(RkPlayerSt* m, int i) {
  StModel* b = m->body.get();
  if (!b || !b->objects || i >= b->obj_num) return nullptr;
  return b->objects.get() + i;
}
void set_blend(RkPlayerSt* m, int object, int value) {
  if (ObjectSt* o = body_object(m, object)) o->blend_length = value;
}
// While the hips still blend into their motion, hips and legs take the timing table's values.
void stop_blends(RkPlayerSt* m) {
  const ObjectSt* o = body_object(m, 2);
  if (!o || o->blend_time == o->blend_length) return;
  set_blend(m, 3, rkact_Timing(m, 0));
  set_blend(m, 14, rkact_Timing(m, 2));
}
void air_brake(RkPlayerSt* m) { RkCtrl_BrakeXz(m, m->asmp.air_brake); }
void turn(RkPlayerSt* m) { RkCtrl_TurnPad(m, m->asmp.turn_accel, m->asmp.turn_max); }
}  // namespace

int nolegrk_act_stop(RkPlayerSt* m, int) {
  RkAnim_ChangeAnim(m, 0, 120, 1);
  stop_blends(m);
  air_brake(m);
  return 1;
}

int nolegrk_setact_move(RkPlayerSt* m) {
  RK_SetAction(m, RKACT_WALK);
  return 1;
}

// Returns 0 while charging, so no action starts. With a direction held it dashes, otherwise it
// rises; upward speed is negative because height grows downward.
int nolegrk_setact_fly_or_dash(RkPlayerSt* m) {
  if (RkCtrl_IsCharging(m)) return 0;
  if (RkUidev_IsMoving(RkCtrl_GetUidev(m))) {
    RK_SetAction(m, RKACT_DASH);
  } else {
    m->velocity[1] = -m->asmp.boost_rise_accel;
    RK_SetAction(m, RKACT_FLY);
  }
  return 1;
}

int nolegrk_act_move(RkPlayerSt* m, int dir) {
  // An unknown direction becomes RKDIR_NONE, which keeps the table index in range and leads to
  // braking instead of thrust.
  dir = dir >= 0 && dir <= RKDIR_NONE ? dir : RKDIR_NONE;
  RkAnim_ChangeAnim(m, dir2animid__F__nolegrk_act_move__src_rk_parts_noleg[dir], 180, 1);
  stop_blends(m);
  turn(m);
  if (dir == RKDIR_NONE) {
    air_brake(m);
    return 1;
  }
  float accel = m->asmp.air_accel, cap = m->asmp.air_max;
  RkUidevSt* dev = RkCtrl_GetUidev(m);
  if (RkUidev_IsAnalog(dev)) {
    const float r = RkUidev_ApplyAnalogLegRate(dir, RkUidev_GetPadStickConf(dev, 0), RkUidev_GetPadStickConf(dev, 1),
                                               ANALOG_MIN_RATE, nullptr);
    // The stick scales the top speed as well as the acceleration. At a rate of 0.5 the hover
    // settles at half speed instead of reaching full speed more slowly.
    accel *= r;
    cap *= r;
  }
  RkCtrl_Accel8Dir(m, dir, accel, cap);
  m->step_events |= 1;
  return 1;
}

int nolegrk_act_turn(RkPlayerSt* m, int) {
  // Clears turning speed left from an earlier action, once, so the turn builds up from rest.
  if (m->act_step == 0) {
    m->turn_speed = 0.0f;
    m->act_step = 1;
  }
  RkAnim_ChangeAnim(m, RkUidev_IsPadOnConf(RkCtrl_GetUidev(m), RKKEY_TURN_L) ? 33 : 34, 120, 1);
  turn(m);
  air_brake(m);
  m->step_events |= 2;
  return 1;
}

int nolegrk_act_flyup(RkPlayerSt* m, int) {
  air_brake(m);
  m->velocity[1] = -m->asmp.boost_rise_accel;
  RK_SetAction(m, RKACT_FLY);
  return 1;
}

// Limits the sinking speed near the surface and requests the matching effect. The result is 0 on
// every path.
int rknoleg_Control(RkPlayerSt* m) {
  if (m->action == RKACT_LONGWAIT || m->action == RKACT_CANNON_SET) return 0;
  // Hovers float on water lying above the ground, as long as they are not under it.
  float surface = m->floor_height;
  // A smaller height value is higher up. The 0.01 tolerance keeps a hover resting on the water
  // from being taken as under it.
  if (m->water_height < m->floor_height && m->water_height >= m->pos[1] - 0.01f) surface = m->water_height;
  const float h = surface - m->pos[1];
  if (h > CUSHION) return 0;
  // The permitted sinking speed is fall_max at height 50, about 0.71 of it at 25, and 0 at the
  // surface. Just below the surface the sine is negative, and fmax holds the limit at 0.
  const float allowed = std::fmax(0.0f, m->asmp.fall_max * std::sin(h * HALF_PI / CUSHION));
  float& v = m->velocity[1];
  bool flame = false;
  if (v > allowed) {
    const float over = v - allowed;
    // Takes off at most 0.5 per frame, so an excess of 2.0 leaves 1.5 and the landing is softened
    // over several frames.
    v -= std::fmin(over, CUSHION_BRAKE);
    flame = over > m->asmp.fall_accel;
  }
  if (flame) {
    m->effect_req |= 0x2u;
    m->effect_byte = 2;
    // Leaves here because the cushion effect below writes the same effect_byte and would overwrite
    // the value for the flame.
    return 0;
  }
  m->effect_req |= 0x4000u;
  m->effect_byte = std::sqrt(m->velocity[0] * m->velocity[0] + m->velocity[2] * m->velocity[2]) > 0.1f ? 1 : 0;
  return 0;
}
