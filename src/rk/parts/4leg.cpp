// Quadruped legs: the biped's walking with the quadruped's tables and footstep sound, and the
// body tilted to the ground under the four feet.
#include "src/rk/parts/4leg.h"

#include <cfloat>
#include <cstring>

#include "runtime/boot/elfdata.h"
#include "src/collision/hitprobe.h"
#include "src/gfx/model.h"
#include "src/lib/dfvu0.h"
#include "src/rk/parts/legs.h"
#include "src/rk/rkact.h"
#include "src/rk/rkctrl.h"

YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t dir2animid_tab__F__leg4rk_act_stop2walk__src_rk_parts_4leg[2][9];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t dir2animid_tab__F__leg4rk_act_walk__src_rk_parts_4leg[2][9];

namespace {
constexpr int STEP_SOUND = 57, STEP_VOLUME = 72, STEP_DISTANCE = 73;
constexpr float TILT_RATE = 0.15f, FOOT_REACH = 15.0f, FOOT_RADIUS = 0.001f, LOWEST_FOOT = 6.0f;
const RkLegWalkSt k_legs{&dir2animid_tab__F__leg4rk_act_stop2walk__src_rk_parts_4leg,
                         &dir2animid_tab__F__leg4rk_act_walk__src_rk_parts_4leg, STEP_SOUND, STEP_VOLUME,
                         STEP_DISTANCE};

// The floor under foot i; without one the probe's x and z with the largest float as height.
void foot_floor(RkPlayerSt* m, const float (*legs)[4], int i, float* out) {
  alignas(16) float p[4];
  rkvu0_ApplyMatrix(p, legs, m->foot[i]);
  // Height grows downward here, so this starts the probe above the foot. With a height of 10 it
  // starts 10 above and reaches 25, passing the foot by 15.
  p[1] -= m->height;
  p[3] = 1.0f;
  hit_probe_work().probe_bits |= HIT_PROBE_ONLY;
  const StModel* found = DF_HIT_HitProc_YUKA(m->body.get(), p, m->height + FOOT_REACH, FOOT_RADIUS, out);
  // The probe work is shared, so the bit is cleared before the result is examined, whether or not
  // a floor was found.
  hit_probe_work().probe_bits &= uint8_t(~HIT_PROBE_ONLY);
  if (!found) {
    out[0] = p[0];
    // The largest float makes this foot the lowest in rk4leg_Control and fails its height test, so
    // one foot without floor keeps the body from tilting.
    out[1] = FLT_MAX;
    out[2] = p[2];
    out[3] = 1.0f;
  }
}
}  // namespace

int leg4rk_setact_1ststep(RkPlayerSt* m) {
  RK_SetAction(m, RKACT_STOP2WALK);
  return 1;
}
int leg4rk_act_stop2walk(RkPlayerSt* m, int dir) { return rklegs_act_stop2walk(m, dir, k_legs); }
// Takes effect when leg4rk_act_stop2walk_nokey switches to act_next.
int leg4rk_setact_stop2walk2dash(RkPlayerSt* m) {
  m->act_next = RKACT_DASH;
  return 1;
}
int leg4rk_act_stop2walk_nokey(RkPlayerSt* m) {
  RK_SetAction(m, m->act_next);
  return 1;
}
int leg4rk_act_walk(RkPlayerSt* m, int dir) { return rklegs_act_walk(m, dir, k_legs); }
int leg4rk_RKsetact_jump_or_dash(RkPlayerSt* m) { return rklegs_jump_or_dash(m); }
int leg4rk_put_animSE(RkPlayerSt* m, int sound, int volume, int distance) {
  return rklegs_footstep(m, sound, volume, distance);
}

int rk4leg_Control(RkPlayerSt* m) {
  StModel* body = m->body.get();
  // Object 14 supplies the matrix that places the feet, so the model needs at least 15 objects.
  const ObjectSt* legs = body && body->objects && body->obj_num > 14 ? body->objects.get() + 14 : nullptr;
  if (legs && legs->mtx) {
    alignas(16) float hit[4][4];
    int lowest = 0;
    for (int i = 0; i < 4; ++i) {
      foot_floor(m, *legs->mtx.get(), i, hit[i]);
      if (hit[i][1] > hit[lowest][1]) lowest = i;
    }
    float target[4];
    // At a mech height of 100, a lowest foot at 106 still tilts the body; at 107 the else branch
    // chooses the target.
    if (hit[lowest][1] - m->pos[1] <= LOWEST_FOOT) {
      float mid[3], a[3], b[3];
      for (int k = 0; k < 3; ++k) {
        // Three points fix the plane: feet 0 and 1 and the midpoint of feet 2 and 3. Heights of 4
        // and 6 give a midpoint of 5.
        mid[k] = (hit[2][k] + hit[3][k]) * 0.5f;
        a[k] = hit[0][k] - mid[k];
        b[k] = hit[1][k] - mid[k];
      }
      rklegs_plane_up(m, a, b, target);
    } else {
      rklegs_keep_up(m, target);
    }
    rklegs_tilt(m, target, TILT_RATE);
  }
  // These exits skip only the slide; the tilt above has already run, also while walking or in the
  // air.
  if (m->action == RKACT_STOP2WALK || m->action == RKACT_WALK) return 0;
  if (m->effect_req & 0x183u) return 0;
  if (m->air & 1) return 0;
  rklegs_slide(m);
  return 0;
}
