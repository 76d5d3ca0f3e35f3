// Tank legs: standing and gliding cells of the action table, boost into a jump or a flight, and
// the tilt of the body to the ground under the four track points.
#include "src/rk/parts/tank.h"

#include <cmath>

#include "src/gfx/model.h"
#include "src/rk/parts/legs.h"
#include "src/rk/rkact.h"
#include "src/rk/rkanim.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkmove.h"
#include "src/rk/rkuidev.h"

// The ninth entry, for RKDIR_NONE, is motion 0, which tankrk_act_stop plays too, so a tank in the
// move action without a direction looks like a standing one.
const int32_t dir2animid__F__tankrk_act_move__src_rk_parts_tank[9] = {2, 4, 6, 8, 10, 12, 14, 16, 0};

namespace {
constexpr float ANALOG_MIN_RATE = 0.1f, TILT_RATE = 0.2f, LOWEST_POINT = 8.0f, STEP_LIMIT = 2.2f;
// The other three points, in order, when point i is the lowest.
constexpr int OTHERS[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 3, 1}, {0, 2, 1}};

ObjectSt* body_object(RkPlayerSt* m, int i) {
  StModel* b = m->body.get();
  if (!b || !b->objects || i >= b->obj_num) return nullptr;
  return b->objects.get() + i;
}
void set_blend(RkPlayerSt* m, int object, int value) {
  if (ObjectSt* o = body_object(m, object)) o->blend_length = value;
}
// Does nothing once body object 2 has finished blending; until then it keeps giving objects 3, 14
// and 1 their own blend lengths from the leg timing row.
void stop_blends(RkPlayerSt* m) {
  const ObjectSt* o = body_object(m, 2);
  if (!o || o->blend_time == o->blend_length) return;
  set_blend(m, 3, rkact_Timing(m, 0));
  set_blend(m, 14, rkact_Timing(m, 2));
  set_blend(m, 1, rkact_Timing(m, 1));
}
void brake(RkPlayerSt* m) { RkCtrl_BrakeXz(m, m->asmp.ground_brake); }
}  // namespace

int tankrk_act_stop(RkPlayerSt* m, int) {
  RkAnim_ChangeAnim(m, 0, 120, 1);
  stop_blends(m);
  brake(m);
  return 1;
}

int tankrk_setact_move(RkPlayerSt* m) {
  RK_SetAction(m, RKACT_WALK);
  return 1;
}

// The standing jump goes first. RKsetact_jumpcheck refuses while the mech is being steered or the
// legs lack the jump flag, and then the boost lifts the tank straight into flight; a negative y
// speed points up.
int tankrk_setact_jump_or_fly(RkPlayerSt* m) {
  if (RKsetact_jumpcheck(m)) return 1;
  if (RkCtrl_IsCharging(m)) return 0;
  m->velocity[1] = -m->asmp.boost_rise_accel;
  RK_SetAction(m, RKACT_FLY);
  return 1;
}

int tankrk_act_move(RkPlayerSt* m, int dir) {
  dir = dir >= 0 && dir <= RKDIR_NONE ? dir : RKDIR_NONE;
  RkAnim_ChangeAnim(m, dir2animid__F__tankrk_act_move__src_rk_parts_tank[dir], 180, 1);
  stop_blends(m);
  RkCtrl_TurnPad(m, m->asmp.turn_accel, m->asmp.turn_max);
  if (dir == RKDIR_NONE) {
    brake(m);
    return 1;
  }
  float accel = m->asmp.dash_accel, cap = m->asmp.dash_max;
  RkUidevSt* dev = RkCtrl_GetUidev(m);
  if (RkUidev_IsAnalog(dev)) {
    // The stick rate scales acceleration and top speed alike, so a rate of 0.5 halves both; with
    // keys the full values stay.
    const float r = RkUidev_ApplyAnalogLegRate(dir, RkUidev_GetPadStickConf(dev, 0), RkUidev_GetPadStickConf(dev, 1),
                                               ANALOG_MIN_RATE, nullptr);
    accel *= r;
    cap *= r;
  }
  RkCtrl_Accel8Dir(m, dir, accel, cap);
  m->step_events |= 1;
  return 1;
}

int rktank_Control(RkPlayerSt* m) {
  alignas(16) float p[4][4];
  int lowest = 0;
  for (int i = 0; i < 4; ++i) {
    RkCtrl_GetGndHigh(p[i], m, i);
    // Y grows downward, so the lowest point has the largest y. The margin keeps the earlier index
    // when points are level.
    if (i > 0 && p[i][1] > p[lowest][1] + 0.0001f) lowest = i;
  }
  float target[4];
  if (p[lowest][1] - m->pos[1] < LOWEST_POINT) {
    const int* o = OTHERS[lowest];
    float highest = p[o[0]][1];
    for (int k = 1; k < 3; ++k) highest = std::fmin(highest, p[o[k]][1]);
    float a[3], b[3], c[3];
    float* abc[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
      abc[k][0] = p[o[k]][0];
      // Heights become drops below the highest of the three points, cut at 2.2: a point 5.0
      // further down counts as 2.2, which limits how steep the fitted plane gets.
      abc[k][1] = std::fmin(p[o[k]][1] - highest, STEP_LIMIT);
      abc[k][2] = p[o[k]][2];
    }
    const float cb[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    const float ba[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    rklegs_plane_up(m, cb, ba, target);
  } else {
    rklegs_keep_up(m, target);
  }
  rklegs_tilt(m, target, TILT_RATE);
  if (m->air & 1) return 0;
  rklegs_slide(m);
  return 0;
}
