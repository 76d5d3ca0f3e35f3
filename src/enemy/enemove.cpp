// Enemy movement primitives and the shared angle helpers.
#include "src/enemy/enemove.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "lib/m/ps2math.h"
#include "lib/vu0/vu0.h"
#include "src/collision/hitbox.h"
#include "src/collision/hitchr.h"
#include "src/collision/hitwork.h"
#include "src/com/com.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/lib/dfvu0.h"
#include "src/rk/rkwep.h"

namespace {
// Short names for the last column of the motion tables; ene_change_anim calls whichever function
// the chosen row holds.
constexpr EneAnimChangeFn* CH = Anim_ChangeAnim;
constexpr EneAnimChangeFn* SF = Anim_ChangeAnimSameFrame;
constexpr uint16_t MODEL_FALL_FLAG = 0x80;
// Flag byte 2 bit 1 of the model: it takes no character or wall hits.
constexpr uint16_t MODEL_FLAG_BYTE2_BIT1 = 0x2;
// Heights grow downwards, so a large value puts the water surface far below everything.
constexpr float NO_WATER = 99999.9f;

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The message context is cast to an enemy only for character models; any other model gives null,
// and callers must expect that.
EnemySt* owner_of(const StModel* m) {
  return m && m->kind == MODEL_KIND_CHARACTER ? static_cast<EnemySt*>(m->msg_ctx.get()) : nullptr;
}

bool passes_through(const EnemySt* e, const StModel* m) {
  return (m->disp_flags & MODEL_FLAG_BYTE2_BIT1) || (e && (e->life & ENE_LIFE_GHOST));
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Adds the direction's world vector, normalised and scaled, and limits the horizontal speed.
void push_along(EnemySt* e, const StModel* m, const float* local, float accel, float limit) {
  float w[3];
  for (int k = 0; k < 3; ++k) w[k] = m->mtx[0][k] * local[0] + m->mtx[1][k] * local[1] + m->mtx[2][k] * local[2];
  const float len = std::sqrt(dot3(w, w));
  const float s = vu0_fdiv(accel, len);
  for (int k = 0; k < 3; ++k) e->velocity[k] += w[k] * s;
  vector_limit_zx(e->velocity, limit);
}

// Ground state and the model's fall flag after a landing.
void land(EnemySt* e, StModel* m, float vy, float floor) {
  // The new ground state is 2 after a fall faster than 0.5 and 1 after a soft landing or while
  // simply standing.
  e->state = uint8_t((e->state & ~ENE_STATE_GROUND) | (vy > 0.5f ? 2 : 1));
  e->velocity[1] = 0.0f;
  e->floor_height = floor;
  if (e->state & ENE_STATE_MODEL_FLAG)
    m->disp_flags &= uint16_t(~MODEL_FALL_FLAG);
  else
    m->disp_flags |= MODEL_FALL_FLAG;
}
}  // namespace

// Directions go round in eighths of a turn: 0 is forward (local -z), 2 is +x, 4 is back, 6 is -x,
// and 8 is no direction. The motion tables with nine rows use the same order, so the two must be
// changed together.
const float ene_dir_vec[9][4] = {{0, 0, -1, 0}, {1, 0, -1, 0}, {1, 0, 0, 0},  {1, 0, 1, 0}, {0, 0, 1, 0},
                                 {-1, 0, 1, 0}, {-1, 0, 0, 0}, {-1, 0, -1, 0}, {0, 0, 0, 0}};

// Each row holds the motion, the blend, the flag and the change function, in the order
// ene_change_anim hands them on.
const EneAnimSt _walk_anim[9] = {{2, 20, 1, SF}, {3, 20, 1, SF}, {5, 20, 1, SF}, {8, 20, 1, SF}, {7, 20, 1, SF},
                                 {9, 20, 1, SF}, {6, 20, 1, SF}, {4, 20, 1, SF}, {0, 20, 1, CH}};
// The moving rows use the _walk_anim motions plus 30; the standing row stays at motion 0.
const EneAnimSt _walk_anim_agile[9] = {{32, 20, 1, SF}, {33, 20, 1, SF}, {35, 20, 1, SF},
                                       {38, 20, 1, SF}, {37, 20, 1, SF}, {39, 20, 1, SF},
                                       {36, 20, 1, SF}, {34, 20, 1, SF}, {0, 20, 1, CH}};
// The _walk_anim motions with a blend four times as long.
const EneAnimSt _walk2_anim[9] = {{2, 80, 1, SF}, {3, 80, 1, SF}, {5, 80, 1, SF}, {8, 80, 1, SF}, {7, 80, 1, SF},
                                  {9, 80, 1, SF}, {6, 80, 1, SF}, {4, 80, 1, SF}, {0, 80, 1, CH}};
const EneAnimSt _walk3_anim[9] = {{2, 20, 1, SF}, {3, 20, 1, SF}, {5, 20, 1, SF}, {8, 20, 1, SF}, {7, 20, 1, SF},
                                  {9, 20, 1, SF}, {6, 20, 1, SF}, {4, 20, 1, SF}, {0, 20, 1, CH}};
// Eight directions share four motions: 10 forward, 12 towards +x, 11 for the three backward ones
// and 13 towards -x.
const EneAnimSt _dash_anim[9] = {{10, 30, 0, CH}, {12, 30, 0, CH}, {12, 30, 0, CH}, {11, 30, 0, CH}, {11, 30, 0, CH},
                                 {11, 30, 0, CH}, {13, 30, 0, CH}, {13, 30, 0, CH}, {0, 30, 0, CH}};
// Indexed by the direction of the dash being stopped. A straight dash brakes with the motion of
// the opposite dash: forward, motion 10, brakes with 11.
const EneAnimSt _brake_anim[9] = {{11, 30, 0, CH}, {11, 30, 0, CH}, {13, 30, 0, CH}, {10, 30, 0, CH},
                                  {10, 30, 0, CH}, {10, 30, 0, CH}, {12, 30, 0, CH}, {11, 30, 0, CH},
                                  {0, 30, 0, CH}};
const EneAnimSt _fly_anim[9] = {{18, 30, 0, CH}, {19, 30, 0, CH}, {19, 30, 0, CH}, {21, 30, 0, CH}, {21, 30, 0, CH},
                                {21, 30, 0, CH}, {20, 30, 0, CH}, {20, 30, 0, CH}, {0, 30, 0, CH}};
const EneAnimSt _jump_anim[1] = {{14, 6, 0, CH}};
const EneAnimSt _land_anim[1] = {{17, 10, 0, CH}};
const EneAnimSt _rise_anim[1] = {{15, 30, 0, CH}};
const EneAnimSt _fall_anim[1] = {{16, 30, 0, CH}};
const EneAnimSt _dfront_anim[1] = {{30, 5, 0, CH}};
const EneAnimSt _dback_anim[1] = {{31, 5, 0, CH}};
// Row 0 serves a positive turn and row 1 a negative one, even where both hold the same motion.
const EneAnimSt _turn_anim[2] = {{1, 20, 1, CH}, {1, 20, 1, CH}};
const EneAnimSt _turn2_anim[2] = {{1, 80, 1, CH}, {1, 80, 1, CH}};
// Rows 0 to 3 serve the states 7, 17, 18 and 19.
const EneAnimSt _blade_anim[4] = {{22, 5, 0, CH}, {0, 15, 0, CH}, {24, 5, 0, CH}, {0, 15, 0, CH}};
const EneAnimSt _flyblade_anim[1] = {{23, 5, 0, CH}};
const EneAnimSt _cannon_anim[4] = {{24, 20, 0, CH}, {25, 20, 0, CH}, {26, 45, 0, CH}, {27, 3, 0, CH}};
// The null change function marks an empty row, which ene_change_anim skips.
const EneAnimSt _aero_anim[4] = {{10, 5, 0, CH}, {11, 0, 0, CH}, {12, 0, 0, CH}, {0, 0, 0, nullptr}};
const EneAnimSt _open_anim[4] = {{24, 10, 0, CH}, {25, 0, 0, CH}, {26, 10, 0, CH}, {27, 0, 0, CH}};
const EneAnimSt _breath_anim[4] = {{24, 15, 0, CH}, {25, 0, 0, CH}, {0, 0, 0, nullptr}, {0, 0, 0, nullptr}};

namespace {
const EneAnimSt s_flyer_walk[9] = {{10, 25, 0, CH}, {12, 25, 0, CH}, {12, 25, 0, CH}, {11, 25, 0, CH},
                                   {11, 25, 0, CH}, {11, 25, 0, CH}, {13, 25, 0, CH}, {13, 25, 0, CH},
                                   {0, 25, 1, CH}};
const EneAnimSt s_flyer_turn[2] = {{1, 40, 0, CH}, {1, 40, 0, CH}};
const EneAnimSt s_flyer2_walk[9] = {{18, 25, 0, CH}, {19, 25, 0, CH}, {19, 25, 0, CH}, {21, 25, 0, CH},
                                    {21, 25, 0, CH}, {21, 25, 0, CH}, {20, 25, 0, CH}, {20, 25, 0, CH},
                                    {11, 25, 0, CH}};
const EneAnimSt s_flyer2_turn[2] = {{20, 40, 0, CH}, {19, 40, 0, CH}};

bool dir_ok(int d) { return d >= 0 && d <= ENE_DIR_NONE; }
// No turn gives no row, so the motion already running goes on.
const EneAnimSt* by_turn(const EneAnimSt* t, float turn) { return turn > 0.0f ? &t[0] : turn < 0.0f ? &t[1] : nullptr; }
const EneAnimSt* cannon(int state) {
  // States 11 and 12 take rows 2 and 1, not their own order. There is no range check: callers must
  // pass a state from 10 to 13.
  static constexpr int k[4] = {0, 2, 1, 3};
  return &_cannon_anim[k[state - 10]];
}
}  // namespace

// Returns a row of the static tables, or null when the state has no motion or the direction is out
// of range. extra_blend must not be null; it is added to the row's blend.
const EneAnimSt* ene_choose_anim(const EnemySt* e, int state, int dir, float turn, int* extra_blend) {
  *extra_blend = 0;
  const EnemyDataSt* d = e->data.get();
  // An enemy without data is treated as movement kind 0. Kinds not named below move with the dash
  // motions even in state 0.
  const int kind = d ? d->movement : 0;
  switch (state) {
    case 0: {
      if (!dir_ok(dir)) return nullptr;
      const EneAnimSt* t = kind == 0 || kind == 3 ? ((e->think_flags & 0x20) ? _walk_anim_agile : _walk_anim)
                           : kind == 2            ? _walk2_anim
                           : kind == 5            ? _walk3_anim
                                                  : _dash_anim;
      return &t[dir];
    }
    case 1: {
      // While the dash timer runs, the saved direction rules, so a change on the pad does not
      // switch the motion in mid-dash.
      const int k = e->dash_timer ? e->saved_direction : dir;
      return dir_ok(k) ? &_dash_anim[k] : nullptr;
    }
    case 2: return _jump_anim;
    case 3:
      // Negative vertical speed is upwards, so it picks the rise motion; a speed of exactly 0 does
      // too.
      if (dir == ENE_DIR_NONE) return e->velocity[1] <= 0.0f ? _rise_anim : _fall_anim;
      return dir_ok(dir) ? &_fly_anim[dir] : nullptr;
    case 4: return _land_anim;
    case 5: return dir_ok(e->saved_direction) ? &_brake_anim[e->saved_direction] : nullptr;
    case 6: return by_turn(kind == 2 ? _turn2_anim : _turn_anim, turn);
    case 7: return &_blade_anim[0];
    case 8: return _flyblade_anim;
    case 10: case 11: case 12: case 13: return cannon(state);
    case 14: return &_aero_anim[0];
    case 15: return &_aero_anim[2];
    case 16: return &_aero_anim[1];
    case 17: case 19:
      *extra_blend = d ? d->weapon[4].burst_wait : 0;
      // Weapon 4 is the blade, and its burst wait stretches the return from a blow: a wait of 10
      // turns the row's blend of 15 into 25.
      return &_blade_anim[state == 17 ? 1 : 3];
    case 18: return &_blade_anim[2];
    // Bit 1 of the weapon flags picks the second pair of rows, motions 26 and 27 instead of 24 and
    // 25; state 22 must test the same bit to stay in the pair.
    case 20: return &_open_anim[(e->weapon_flags & 2) ? 2 : 0];
    case 22: return &_open_anim[(e->weapon_flags & 2) ? 3 : 1];
    case 25: return &_breath_anim[0];
    case 27: return &_breath_anim[1];
    case 28: return _dfront_anim;
    case 29: return _dback_anim;
    default: return nullptr;
  }
}

// A reduced choice for flyers: they have only moving, turning and cannon motions, and every other
// state gives null.
const EneAnimSt* ene_flyer_anim(const EnemySt*, int state, int dir, float turn) {
  if (state == 0) return dir_ok(dir) ? &s_flyer_walk[dir] : nullptr;
  if (state == 6) return by_turn(s_flyer_turn, turn);
  if (state >= 10 && state <= 13) return cannon(state);
  return nullptr;
}

const EneAnimSt* ene_flyer2_anim(const EnemySt*, int state, int dir, float turn) {
  if (state == 0) return dir_ok(dir) ? &s_flyer2_walk[dir] : nullptr;
  if (state == 6) return by_turn(s_flyer2_turn, turn);
  return nullptr;
}

// Forward wins over back and PX over MX when opposite buttons are held. Forward with MX gives 7;
// no direction button gives 8.
void ene_set_dir(EnemySt* e) {
  const uint16_t p = e->pad;
  const bool px = p & EPAD_PX, mx = p & EPAD_MX;
  if (p & EPAD_FWD)
    e->direction = int8_t(px ? 1 : mx ? 7 : 0);
  else if (p & EPAD_BACK)
    e->direction = int8_t(px ? 3 : mx ? 5 : 4);
  else
    e->direction = int8_t(px ? 2 : mx ? 6 : 8);
}

void ene_change_anim(EnemySt* e, StModel* m, int prev_state, int prev_dir, float turn) {
  // The air state follows the sign of the vertical speed, so it is applied every time.
  if (e->action == prev_state && e->action != 3 && e->direction == prev_dir) return;
  // The row's blend and the extra are added here, so only the chosen row and not the table
  // changes. A null row or function leaves the present motion running.
  int extra = 0;
  const EneAnimSt* a = ene_choose_anim(e, e->action, e->direction, turn, &extra);
  if (a && a->change) a->change(m, a->motion, a->blend + extra, a->flag);
}

// Damping works only without input, and the limit only with it. A speed of 0.9 with input 1, accel
// 0.2 and limit 1 becomes 1; without input and with damping 0.5 it becomes 0.45.
float ene_turn_speed(float speed, float accel, float limit, float damping, float input) {
  if (input == 0.0f) return speed * damping;
  return clampf(speed + input * accel, -limit, limit);
}

// The yaw moves by the speed from the last call before the speed is updated, so new input shows
// one call later. The heading is half a turn from the yaw because the model's forward is its local
// -z.
void e091_turn(EnemySt* e, StModel* m, const EnemyDataSt* d, float input, float damping) {
  m->rot[1] = calc_wrap_angle(m->rot[1] + e->yaw_speed);
  e->heading = calc_wrap_turn(m->rot[1] + CALC_PI);
  e->yaw_speed = ene_turn_speed(e->yaw_speed, d->yaw_accel, d->yaw_limit, damping, input);
}

// Works like the turn: pitch first, then its speed. The view is rebuilt from the heading as it
// stands, so turn the enemy first if both change in one frame. Without data the pitch has no
// limits.
void ene_change_view_ex(EnemySt* e, float accel, float limit, float damping) {
  const EnemyDataSt* d = e->data.get();
  float p = e->pitch + e->pitch_speed;
  if (d) {
    if (p < d->pitch_min) p = d->pitch_min;
    if (p > d->pitch_max) p = d->pitch_max;
  }
  e->pitch = p;
  float v[4];
  ang2vec(v, e->heading, e->pitch);
  std::memcpy(e->view, v, sizeof e->view);
  const float input = (e->pad & EPAD_PITCH_UP) ? 1.0f : (e->pad & EPAD_PITCH_DOWN) ? -1.0f : 0.0f;
  e->pitch_speed = ene_turn_speed(e->pitch_speed, accel, limit, damping, input);
}

void ene_change_wep(EnemySt* e) {
  // Needs a fresh press: holding the button changes the weapon once, and a burst in progress
  // blocks the change.
  if (!(e->pad & EPAD_WEAPON) || (e->prev_pad & EPAD_WEAPON) || e->burst_shots) return;
  // Weapon 4 is the blade: the change button never selects it.
  e->weapon = int8_t(e->weapon >= 3 ? 0 : e->weapon + 1);
}

float ene_boost_rate(const EnemySt* e) {
  const float cap = e->data ? float(e->data->boost_capacity) : 0.0f;
  if (cap <= 0.0f) return 0.0f;
  // Energy is counted in eighths of a capacity point: with a capacity of 100, an energy of 400 is
  // half full and 800 gives 1.
  return float(e->boost_energy) / (cap * 8.0f);
}

// Without a valid direction the enemy only slows down. damp_first applies the drag before the push
// as well, so speed fades while accelerating. Vertical speed is never damped here.
void ene_dash(EnemySt* e, StModel* m, float accel, float limit, float damping, int dir, int damp_first) {
  if (dir < 0 || dir >= ENE_DIR_NONE) {
    e->velocity[0] *= damping;
    e->velocity[2] *= damping;
    return;
  }
  if (damp_first) {
    e->velocity[0] *= damping;
    e->velocity[2] *= damping;
  }
  push_along(e, m, ene_dir_vec[dir], accel, limit);
}

void ene_blade_dash(EnemySt* e, StModel* m, float accel, float limit) {
  // push_along reads the matrix, so it must first follow the present rotation, or the dash would
  // go along the old one.
  DFene_UpdateMatrix(m);
  push_along(e, m, ene_dir_vec[0], accel, limit);
}

// out receives four floats even without a hit, when it is simply start plus delta. The push is
// applied only when it points mostly along y; the return value tells of the hit in either case.
int DFene_HIT_KABE_Char(StModel* m, const float* start, const float* delta, float radius, float height,
                        float* out) {
  alignas(16) float dest[4] = {start[0] + delta[0], start[1] + delta[1], start[2] + delta[2], start[3]};
  alignas(16) float push[4] = {0, 0, 0, 0};
  const int hit = HitChrHitProcChr(m, dest, height, radius, push);
  // A push mostly along y is an overlap side by side: its horizontal part separates the two.
  if (hit && push[1] * push[1] > push[0] * push[0] + push[2] * push[2]) {
    dest[0] += push[0];
    dest[2] += push[2];
  }
  std::memcpy(out, dest, sizeof dest);
  return hit ? 1 : 0;
}

// Moves in x and z only; height belongs to the falling methods. The result is 2 for a character, 1
// for a wall that belongs to a model, 3 for both, and 0 otherwise.
int DFene_MoveH(EnemySt* e, StModel* m, const float* v) {
  const float* P = m->pos;
  alignas(16) float dest[4] = {P[0] + v[0], P[1] + v[1], P[2] + v[2], P[3]};
  int result = 0;
  if (!(e->state & ENE_STATE_NO_WALLS)) {
    const bool ghost = passes_through(e, m);
    // Starting 0.1 higher with a body 0.2 shorter trims both ends by 0.1, so the floor stood on
    // and a ceiling touched do not count as walls.
    const float start[4] = {P[0], P[1] - 0.1f, P[2], P[3]};
    const float delta[4] = {v[0], 0.0f, v[2], 0.0f};
    if (ghost) {
      for (int k = 0; k < 3; ++k) dest[k] = start[k] + delta[k];
      dest[3] = start[3];
    } else {
      result = 2 * DFene_HIT_KABE_Char(m, start, delta, m->radius, m->height - 0.2f, dest);
    }
    const EnemyDataSt* d = e->data.get();
    // This data flag drops only the wall test, while ENE_STATE_NO_WALLS above drops the character
    // test too.
    if (!(d && (d->flags & EDATA_F_NO_WALLS))) {
      if (ghost) {
        dest[1] = P[1] - 0.1f;
      } else {
        alignas(16) float push[4];
        if (HitBoxHitProcKabe(m, dest, m->height - 0.2f, m->radius, push)) {
          for (int k = 0; k < 3; ++k) dest[k] += push[k];
          // A wall without a model still pushes the enemy back but is not reported in the result.
          if (hit_work().model) result += 1;
        }
      }
    }
  }
  // The difference between the move reached and the move wanted, turned into the model's axes. For
  // an upright enemy moving 5 forward and stopped after 3, the forward part is -2.
  const float dd[3] = {dest[0] - P[0] - v[0], -v[1], dest[2] - P[2] - v[2]};
  e->local_push[0] = -dot3(dd, m->mtx[2]);
  e->local_push[1] = dot3(dd, m->mtx[0]);
  // Caught between a character and a model's wall, the enemy stays where it was, since leaving one
  // could push it into the other.
  if (result != 3) {
    m->pos[0] = dest[0];
    m->pos[2] = dest[2];
    m->pos[3] = 1.0f;
  }
  return result;
}

// Lets the motion drive the enemy: its move vector is turned into world x and z, and the velocity
// closes in on it. A blend of 1 takes it over at once, 0.5 goes half way. The model used is the
// enemy's own, not the argument.
int DFene_AnimWalkH(EnemySt* e, StModel*, float blend) {
  StModel* m = e->model;
  alignas(16) float mv[4] = {0, 0, 0, 0};
  Anim_GetMoveVector(m, mv);
  DFene_UpdateMatrix(m);
  const float wx = m->mtx[0][0] * mv[0] + m->mtx[2][0] * mv[2];
  const float wz = m->mtx[0][2] * mv[0] + m->mtx[2][2] * mv[2];
  e->velocity[0] += (wx - e->velocity[0]) * blend;
  e->velocity[2] += (wz - e->velocity[2]) * blend;
  return DFene_MoveH(e, m, e->velocity);
}

// Run once per frame to settle the height. Heights grow downwards, so falling is positive speed
// and the head is at y - h. The vertical move uses the speed from the last call; gravity is added
// afterwards for the next.
void DFene_Falling(EnemySt* e, StModel* m) {
  const float x = m->pos[0], z = m->pos[2], h = m->height, r = m->radius;
  float y = m->pos[1];
  float vy = e->velocity[1];
  const EnemyDataSt* d = e->data.get();
  const float step = d ? d->step_height : 0.0f;
  // 1. One probe over the body finds the floor or, above the middle, a ceiling.
  alignas(16) const float foot[4] = {x, y + 3.0f, z, m->pos[3]};
  float s = 0.0f;
  HitBoxHitProcYuka(m, foot, h + 6.0f, r - 0.1f, &s);
  float floor, ceiling;
  // The middle of the body splits the answer: with y 100 and h 10, a surface at 95 or less is a
  // ceiling, one at 101 the floor. The one not found is put at the end of the probe, 3 beyond the
  // feet or the head.
  if (s <= y - h / 2.0f) {
    ceiling = s;
    floor = y + 3.0f;
  } else {
    floor = s;
    ceiling = y - h - 3.0f;
  }
  // 2. Water, once the set-up is done.
  if (e->state & ENE_STATE_SET_UP) {
    float w = 0.0f;
    const float wh = HitBoxHitProcWater(m, foot, h, r - 0.1f, &w) ? w : NO_WATER;
    e->water_height = wh;
    m->water_height = wh;
  }
  bool on_chr = false;
  // 3. Landing: a rising enemy does not step down.
  const float dist = floor - y;
  const float reach = vy >= 0.0f ? step : 0.0f;
  if (vy >= dist || reach >= dist) {
    y = floor - 0.1f;
    // Takes the speed before it is cleared, because land tells a hard landing from a soft one by
    // it.
    land(e, m, vy, floor);
    vy = 0.0f;
  } else {
    // 4. In the air: what lies below, the ceiling, then characters under the feet.
    static const float down[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    alignas(16) const float from[4] = {x, y - h / 2.0f, z, m->pos[3]};
    if (HitBoxHitProcLine(from, down, 150.0f, 0, 0)) {
      const HitWorkSt& w = hit_work();
      // Only a surface beyond the 3 units already probed is taken as the ground below.
      if (w.pos[1] > y + 3.0f) {
        e->floor_height = w.pos[1];
        m->floor_model = w.model;
      }
    } else {
      // With nothing found, the ground is taken to be at the end of the line, 150 below the
      // middle.
      e->floor_height = y - h / 2.0f + 150.0f;
    }
    e->state &= uint8_t(~ENE_STATE_GROUND);
    m->disp_flags |= MODEL_FALL_FLAG;
    const float c = ceiling + (vy <= 0.0f ? step : 0.0f);
    if (c > y - h) {
      // Puts the head 0.1 under the ceiling: a ceiling at 90 with h 10 gives y 100.1.
      y = ceiling + h + 0.1f;
      vy = 0.0f;
    } else {
      y += vy;
    }
    alignas(16) const float at[4] = {x, y, z, m->pos[3]};
    alignas(16) float push[4] = {0, 0, 0, 0};
    // The reverse of the test in DFene_HIT_KABE_Char: a push not mostly along y counts as standing
    // on the character, and its y part moves the feet. So an overlap is settled either sideways or
    // in height, not both.
    if (HitChrHitProcChr(m, at, h, r - 0.1f, push) && !(push[1] * push[1] > push[0] * push[0] + push[2] * push[2])) {
      y += push[1];
      land(e, m, vy, floor);
      vy = 0.0f;
      on_chr = true;
    }
  }
  // 5. Gravity, up to the fall speed limit.
  if (!(e->ctrl & ENE_CTRL_NO_GRAVITY)) {
    // Also added while standing, so the speed is zero or more on the next call and the step height
    // keeps the enemy on the ground.
    vy += e->gravity;
    if (vy > e->max_fall) vy = e->max_fall;
  }
  // 6. Pinned enemies keep their height.
  if (e->motion & ENE_MOTION_PINNED) {
    vy = 0.0f;
    y = e->local_pos[1];
  }
  e->velocity[1] = vy;
  m->pos[1] = y;
  // 7. Standing on a character: no floor under it for the others.
  m->floor_height = on_chr ? FLT_MAX : e->floor_height;
}

// A cheaper fall with two line probes and no ceiling, water, step or character test. One line
// starts at the middle of the body, the other one radius ahead along the heading, so a slope is
// met before the middle reaches it.
void DFene_FallingSimple(EnemySt* e, StModel* m) {
  const float h = m->height, r = m->radius;
  static const float down[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  alignas(16) const float mid[4] = {m->pos[0], m->pos[1] - h / 2.0f, m->pos[2], m->pos[3]};
  alignas(16) float ahead[4];
  float dir[4];
  ang2vec(dir, e->heading, 0.0f);
  for (int k = 0; k < 3; ++k) ahead[k] = mid[k] + dir[k] * r;
  ahead[1] = mid[1];
  ahead[3] = mid[3];
  // The higher of the two surfaces within the model's height below its middle.
  bool hit = false;
  float top = 0.0f;
  for (const float* from : {mid, static_cast<const float*>(ahead)}) {
    if (!HitBoxHitProcLine(from, down, h, 0, 0)) continue;
    const float y = hit_work().pos[1];
    // The smaller y is the higher surface. Both lines have length h, so they reach half a body
    // height below the feet.
    if (!hit || y < top) top = y;
    hit = true;
  }
  if (hit) {
    m->pos[1] = top;
    land(e, m, 0.0f, top);
    m->floor_height = top;
    return;
  }
  e->state &= uint8_t(~ENE_STATE_GROUND);
  m->disp_flags |= MODEL_FALL_FLAG;
  // Moves by the old speed before gravity raises it, the same order as DFene_Falling.
  m->pos[1] += e->velocity[1];
  if (!(e->ctrl & ENE_CTRL_NO_GRAVITY)) {
    e->velocity[1] += e->gravity;
    if (e->velocity[1] > e->max_fall) e->velocity[1] = e->max_fall;
  }
  // In the air the model keeps the floor height the enemy last had, since nothing was found to
  // replace it.
  m->floor_height = e->floor_height;
}

void DFene_AnimUpdate(StModel* m) { Anim_Update(m); }

// Does nothing for a model without an enemy. The root object receives the new matrix and the
// children are then updated from it, so call this after changing position or rotation and before
// reading any matrix.
void DFene_UpdateMatrix(StModel* m) {
  const EnemySt* e = owner_of(m);
  if (!e) return;
  const StModel* carrier = static_cast<const StModel*>(e->carrier.get());
  if (carrier) {
    // For a carried enemy local_pos is the source and m->pos a result, copied from the matrix. The
    // carrier's matrix is used as it stands, so the carrier has to be updated first.
    DF_MakeModelLocalMatrixZXY_Model(m, e->local_pos, m->rot, m->scale);
    alignas(16) float w[4][4];
    sceVu0MulMatrix(w, carrier->mtx, m->mtx);
    std::memcpy(m->mtx, w, sizeof w);
    std::memcpy(m->pos, m->mtx[3], sizeof m->pos);
  } else {
    DF_MakeModelLocalMatrix_Model(m, m->pos, m->rot, m->scale);
  }
  ObjectSt* root = m->objects.get();
  if (!root || m->obj_num == 0 || !root->mtx) return;
  float(*rm)[4] = *root->mtx.get();
  std::memcpy(rm, m->mtx, sizeof m->mtx);
  if (m->obj_num > 1 && root->child) Anim_UpdateChildObjMatrix(root->child.get(), rm);
}

// x and z are negated because the model's forward is local -z: an offset of (0, 0, 1) ends up in
// front of the enemy.
void DFene_ApplyMatrix(float* out, StModel* m, const float* v) {
  DFene_UpdateMatrix(m);
  const float t[4] = {-v[0], v[1], -v[2], v[3]};
  sceVu0ApplyMatrix(out, m->mtx, t);
}

// The probe starts 2 above pos. Without water the answer lies a million below pos, so a comparison
// with it finds the enemy above the surface.
float ene_get_water_high(StModel* m, const float* pos) {
  alignas(16) const float p[4] = {pos[0], pos[1] - 2.0f, pos[2], pos[3]};
  float w = 0.0f;
  if (HitBoxHitProcWater(m, p, m->height, m->radius, &w)) return w;
  return pos[1] + 1000000.0f;
}

// ---- angle helpers ----

float ene_get_angle_to_angle(float a, float b) {
  float d = a - b;
  if (d > CALC_PI)
    d -= CALC_2PI;
  else if (d <= -CALC_PI)
    d += CALC_2PI;
  return d;
}

// Moves by a fraction of the shortest way round and returns the difference from before the step.
// From 0 to 1 with divisor 4 the angle becomes 0.25 and the result is 1. A divisor of 1 or less,
// or NaN, jumps to the target and returns 0.
float Angle_Approach(float* angle, float target, float divisor) {
  if (!angle) return 0.0f;
  if (!(divisor > 1.0f)) {
    *angle = target;
    return 0.0f;
  }
  const float d = calc_wrap_angle(target - *angle);
  *angle = calc_wrap_angle(*angle + d / divisor);
  return d;
}

// Row 0 alone gives y and z. Both are then undone on a copy, y before z, and what rotation remains
// is x, so the order of the two steps must stay.
void DFvu0_Matrix2XZYang(float* angles, const float (*m)[4]) {
  const float* a = m[0];
  const float y = -ps2_atan2f(a[2], a[0]);
  const float z = ps2_atan2f(a[1], std::sqrt(a[0] * a[0] + a[2] * a[2]));
  alignas(16) float w[4][4];
  std::memcpy(w, m, sizeof w);
  sceVu0RotMatrixY(w, w, -y);
  sceVu0RotMatrixZ(w, w, -z);
  const float x = ps2_atan2f(-w[2][1], w[2][2]);
  angles[0] = calc_wrap_angle(x);
  angles[1] = calc_wrap_angle(y);
  angles[2] = calc_wrap_angle(z);
}

// Each angle closes in separately by 1 / rate of its remaining difference; a rate of 1 or less
// copies the matrix's angles at once.
void Matrix2AngleXZY_Approach(float* ang, const float m[4][4], float rate) {
  float r[3];
  DFvu0_Matrix2XZYang(r, m);
  for (int i = 0; i < 3; ++i) Angle_Approach(&ang[i], r[i], rate);
}
