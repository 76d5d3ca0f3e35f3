/*
 * Changes a mech's velocity, heading and turn speed in place and finds the floor under a foot.
 * Horizontal acceleration ends in accel_world, which applies the speed cap, whether the push comes
 * from a direction number, a ready vector or the walk step. Both turning functions work on the
 * stored turn_speed and pass the result to add_heading, which clamps it and turns the mech. The
 * position is only read here, so velocity takes effect when the caller's side moves the mech.
 */
#include "src/rk/rkmove.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/collision/hitprobe.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/lib/dfvu0.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkuidev.h"

alignas(16) RkDirXzSt dir2xzvec__F__RkCtrl_Accel8Dir__src_rk_rkctrl[8];

namespace {
constexpr float CAP_SLACK = 0.001f;
constexpr float ANALOG_MIN_RATE = 0.1f;
constexpr float DEFAULT_SPEED_FACTOR = 0.5f;
constexpr int STICK_DEAD = 59;
constexpr float STICK_SPAN = 61.0f;
constexpr int KEY_TURN_LEFT = 2, KEY_TURN_RIGHT = 3, TURN_AXIS = 2;
constexpr uint8_t EXT_KIND_NONE = 17;
constexpr float FOOT_REACH = 10.0f, FOOT_RADIUS = 0.001f;

float hspeed(const float* v) { return std::sqrt(v[0] * v[0] + v[2] * v[2]); }

// Adds a world acceleration to the horizontal velocity with the speed cap; above the cap the
// speed only falls, by air_accel a frame.
float accel_world(RkPlayerSt* mech, float ax, float az, float cap) {
  float* v = mech->velocity;
  const float s0 = hspeed(v);
  v[0] += ax;
  v[2] += az;
  const float s1 = hspeed(v);
  // With a cap of 2, a speed of 1.5 pushed to 2.5 becomes 2, while a speed of 3 with air_accel 0.1
  // becomes 2.9. The test uses the speed before the push, so a mech already above the cap is not
  // snapped down to it.
  const float s = s0 <= cap + CAP_SLACK ? std::fmin(s1, cap) : std::fmax(s0 - mech->asmp.air_accel, cap);
  // Scaling both components keeps the new direction, so a push still steers above the cap. At zero
  // speed the division must be skipped.
  if (s1 > 0.0f) {
    const float k = s / s1;
    v[0] *= k;
    v[2] *= k;
  }
  return s;
}

bool in(int d, int a, int b, int c) { return d == a || d == b || d == c; }
const RkParamLegsSt* legs(RkPlayerSt* mech) {
  const RkPlayerParamSt* p = mech->asmp.asm_params.get();
  return p ? &p->legs : nullptr;
}
// Stores the clamped turn, so the next frame's turn starts from a value within the cap.
void add_heading(RkPlayerSt* mech, float turn, float cap) {
  turn = std::fmax(-cap, std::fmin(turn, cap));
  mech->turn_speed = turn;
  mech->rot[1] = add_angf(mech->rot[1], turn);
}
}  // namespace

// A direction outside 0..7 adds nothing, but the cap still applies and an excess speed still
// falls.
float RkCtrl_Accel8Dir(RkPlayerSt* mech, int direction, float accel, float cap) {
  alignas(16) float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (direction >= 0 && direction < 8) {
    const RkDirXzSt& d = dir2xzvec__F__RkCtrl_Accel8Dir__src_rk_rkctrl[direction];
    alignas(16) float local[4] = {d.x * accel, 0.0f, d.z * accel, 0.0f};
    alignas(16) float rot[4][4];
    sceVu0UnitMatrix(rot);
    sceVu0RotMatrixY(rot, rot, mech->rot[1]);
    sceVu0ApplyMatrix(a, rot, local);
  }
  return accel_world(mech, a[0], a[2], cap);
}

float RkCtrl_AccelXz(RkPlayerSt* mech, const float* accel, float cap) {
  return accel_world(mech, accel[0], accel[2], cap);
}

// A speed of 5 braked by 2 scales both components by 0.6. Reaching zero or below stops the mech
// outright, which also avoids dividing by a zero speed.
float RkCtrl_BrakeXz(RkPlayerSt* mech, float amount) {
  float* v = mech->velocity;
  const float s = hspeed(v);
  const float n = s - amount;
  if (n <= 0.0f) {
    v[0] = 0.0f;
    v[2] = 0.0f;
    return 0.0f;
  }
  v[0] *= n / s;
  v[2] *= n / s;
  return n;
}

float RkCtrl_AccelFall(RkPlayerSt* mech, float step, float limit) {
  float& v = mech->velocity[1];
  v = v <= limit + CAP_SLACK ? std::fmin(v + step, limit) : std::fmax(v - step, limit);
  return v;
}

void RkCtrl_WalkAsParameter(RkPlayerSt* mech, int direction, float rate) {
  const RkAsmParamSt& as = mech->asmp;
  const RkParamLegsSt* l = legs(mech);
  float a = as.walk_accel, m = as.walk_max;
  if (direction >= 5 && direction <= 7 && l) {
    a *= l->walk_factor;
    m *= l->walk_factor;
  }
  a *= rate;
  m *= rate;
  RkUidevSt* dev = RkCtrl_GetUidev(mech);
  if (RkUidev_IsAnalog(dev)) {
    const float r = RkUidev_ApplyAnalogLegRate(direction, RkUidev_GetPadStickConf(dev, 0),
                                               RkUidev_GetPadStickConf(dev, 1), ANALOG_MIN_RATE, nullptr);
    // The cap shrinks with the acceleration, so a half-pushed stick gives a lower top speed and
    // not just a slower start.
    a *= r;
    m *= r;
  }
  // The legs' own forward and backward speed factors are not laid out in the part block yet:
  // they read as 0, which means the default.
  const float k = DEFAULT_SPEED_FACTOR;
  // Maps the rate linearly onto 0.5..1: a rate of 0 halves the walk and a rate of 1 leaves it
  // whole.
  const float f = (1.0f - k) * RkAsm_GetSpeedOwRate(&as) + k;
  a *= f;
  m *= f;
  const int prev = mech->prev_lateral;
  const bool first = in(direction, 1, 3, 6) && in(prev, 2, 4, 7);
  const bool second = in(direction, 2, 4, 7) && in(prev, 1, 3, 6);
  if (!first && !second) {
    RkCtrl_Accel8Dir(mech, direction, a, m);
    return;
  }
  // Against the previous lateral direction the move splits into its forward part and a sidestep.
  const int forward = direction <= 2 ? 0 : direction >= 6 ? 5 : -1;
  if (forward >= 0) RkCtrl_Accel8Dir(mech, forward, a, m);
  // The sidestep ignores the scaling above. Its cap covers the whole horizontal speed, forward
  // part included, so it has to come second.
  RkCtrl_Accel8Dir(mech, first ? 3 : 4, as.walk_accel_scaled, as.walk_max_scaled);
}

int RkCtrl_TurnPad(RkPlayerSt* mech, float step, float cap) {
  const uint8_t auto_turn = mech->inst->head.auto_turn;
  if (auto_turn == 1 || auto_turn == 2) return 0;
  RkUidevSt* dev = RkCtrl_GetUidev(mech);
  float turn = mech->turn_speed;
  int result = 0;
  if (!RkUidev_IsAnalog(dev)) {
    if (RkUidev_IsPadOnConf(dev, KEY_TURN_RIGHT)) {
      turn += step;
      mech->last_turn = 1;
      result = 1;
    } else if (RkUidev_IsPadOnConf(dev, KEY_TURN_LEFT)) {
      turn -= step;
      mech->last_turn = 0;
      result = -1;
    }
  } else {
    const int s = RkUidev_GetPadStickConf(dev, TURN_AXIS);
    if (s > STICK_DEAD) {
      // Counting from the dead zone's edge makes the turn start smoothly: 120 gives 61/61 of a
      // step, 90 about half.
      turn += step * float(s - STICK_DEAD) / STICK_SPAN;
      mech->last_turn = 1;
      result = 1;
    } else if (s < -STICK_DEAD) {
      turn += step * float(s + STICK_DEAD) / STICK_SPAN;
      mech->last_turn = 0;
      result = -1;
    }
  }
  // Without input the turn speed decays by one step a frame and stops at 0 instead of swinging
  // past it.
  if (result == 0) turn = std::fabs(turn) <= step ? 0.0f : turn > 0.0f ? turn - step : turn + step;
  const RkPartsExtSt* ext = RkCtrl_GetPartsExt(mech);
  // While the extension is busy neither heading nor turn_speed changes, yet last_turn and the
  // result still report the input.
  if (!ext || ext->busy == 0) add_heading(mech, turn, cap);
  return result;
}

void RkCtrl_TurnExBoost(RkPlayerSt* mech, float step, float cap) {
  const RkPartsExtSt* ext = RkCtrl_GetPartsExt(mech);
  float turn = mech->turn_speed;
  if (ext && ext->kind != EXT_KIND_NONE && ext->turn_angle > 0.0f)
    turn = turn > step ? turn - step : 0.0f;
  else
    turn = turn < -step ? turn + step : 0.0f;
  add_heading(mech, turn, cap);
}

float RkCtrl_GetGndHigh(float* out, RkPlayerSt* mech, int foot) {
  StModel* body = mech->body.get();
  const ObjectSt* root = body ? body->objects.get() : nullptr;
  alignas(16) float p[4] = {mech->pos[0], mech->pos[1], mech->pos[2], 1.0f};
  if (foot >= 0 && foot < 4 && root && root->mtx) rkvu0_ApplyMatrix(p, *root->mtx.get(), mech->foot[foot]);
  // Starts the probe one mech height above the foot, since y points down; the reach below adds
  // that height back.
  p[1] -= mech->height;
  StModel* found = nullptr;
  if (body) {
    // No line query behind this probe: a foot over nothing reads FLT_MAX.
    hit_probe_work().probe_bits |= HIT_PROBE_ONLY;
    found = DF_HIT_HitProc_YUKA(body, p, mech->height + FOOT_REACH, FOOT_RADIUS, out);
  }
  if (!found) {
    out[0] = p[0];
    out[1] = FLT_MAX;
    out[2] = p[2];
    out[3] = 1.0f;
  }
  return out[1];
}
