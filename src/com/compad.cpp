// Pad synthesis of a computer pilot: turning and pitching with the mech's own dynamics predicted
// so that presses stop before they overshoot, movement along a bearing, and the movement style
// (walk, leg boost, hop, fly, over boost) with the boost presses each style needs.
#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/vu0/vu0.h"
#include "src/com/com.h"
#include "src/lib/calc.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkparam.h"
#include "src/stage/stage.h"

namespace {

// Turns wishes such as a bearing, a point or a pitch change into button bits added to the pad of
// the current pilot. Bearings and points end in compad_turn_ang and compad_ang_move, and
// compad_select_move adds the boost presses for the style with the highest weight. Direction must
// be set before style, since leg boost and over boost look at the move bits already in the pad.
// compad_turn_ang also relies on the two turn limits that compad_init_threshold computes for the
// mech.
constexpr float DEG2RAD = CALC_PI / 180.0f;
constexpr float SECTOR_1 = 0.3926991f;   // pi/8
constexpr float SECTOR_3 = 1.1780972f;   // 3pi/8
constexpr float SECTOR_5 = 1.9634954f;   // 5pi/8
constexpr float SECTOR_7 = 2.7488935f;   // 7pi/8
constexpr uint16_t MOVE_HOLD_FRAMES = 59;
constexpr float MOVE_MIN_DIST = 3.0f;
constexpr float FLY_CEILING_GAP = 20.0f;
constexpr float OB_AREA_MARGIN = 50.0f;
constexpr float OB_HEAT_FRAMES[2] = {90.0f, 60.0f};
constexpr float STYLE_HOP_SCALE = 0.65f;
// Turn predictions stop after this many frames: a data set with a vanishing acceleration would
// otherwise coast for ever.
constexpr int PREDICT_FRAMES_MAX = 10000;

RkPlayerSt* mech() { return com_rkp.get(); }
bool on_ground(const RkPlayerSt* m) { return !(m->air & 1); }
bool tank_legs(const RkPlayerSt* m) { return m->asmp.leg_type == RK_LEG_TANK; }

// The heading change of a press lasting `frames` frames from rest, coasting out afterwards.
float turn_sum(float accel, float max, int frames) {
  float v = 0.0f, sum = 0.0f;
  // With accel 1, max 3 and 4 frames the press adds 1 + 2 + 3 + 3 and the coasting 2 + 1, 12 in
  // all.
  for (int i = 0; i < frames; ++i) {
    v = std::fmin(v + accel, max);
    sum += v;
  }
  for (int i = 0; v > 0.0f && i < PREDICT_FRAMES_MAX; ++i) {
    v -= accel;
    if (v < 0.0f) v = 0.0f;
    sum += v;
  }
  return sum;
}

// The inner stage area of the sortie: maximum then minimum corner (x, y, z).
void stage_area(float* maxc, float* minc) {
  float f[6];
  std::memcpy(f, CopyOfSysInfo + SYSINFO_AREA, sizeof f);
  for (int i = 0; i < 3; ++i) {
    maxc[i] = f[i];
    minc[i] = f[3 + i];
  }
}

float bearing_to(const float* from, const float* to) {
  return inverse_angf(std::atan2(to[0] - from[0], to[2] - from[2]));
}

// Boost has just been added: keep, pulse or turn it into a rise on the spot by the action.
void boost_follow_up(stComInfo* c, const RkPlayerSt* m) {
  if (tank_legs(m)) return;
  switch (m->action) {
    case COM_ACT_DASH:
      // A dash press held from the last frame is dropped for one frame, so the button pulses.
      if (c->prev_pad & COMPAD_BOOST) c->pad &= ~COMPAD_BOOST;
      break;
    case COM_ACT_FLY:
      break;
    case COM_ACT_CANNON:
      c->pad &= ~COMPAD_MOVE_BITS;
      break;
    default:
      c->pad &= ~(COMPAD_MOVE_BITS | COMPAD_TURN_BITS);
      break;
  }
}

void boost_with_follow_up(stComInfo* c, const RkPlayerSt* m) {
  c->pad |= COMPAD_BOOST;
  boost_follow_up(c, m);
}

float predicted_ob_heat(RkPlayerSt* m) {
  const RkPlayerParamSt* p = RkInst_GetAllPartsParam(m);
  float h = m->temperature;
  // 90 frames at the first rate and 60 at the second: 2000 + 90 * 10 + 60 * 5 = 3200.
  if (p) h = h + OB_HEAT_FRAMES[0] * p->core.ob_heat[0] + OB_HEAT_FRAMES[1] * p->core.ob_heat[1];
  return h;
}

void hop(stComInfo* c, RkPlayerSt* m, const stOpData* rec, float t) {
  // hop_count counts frames in both phases: on the ground it delays the next take-off, in the air
  // it limits the rise. It is lowered before a new phase loads it, so the loaded value lasts in
  // full. With t at 0 the phases are still tracked but nothing is pressed.
  if (c->hop_count) --c->hop_count;
  if (on_ground(m)) {
    if (c->hop_state == 1) c->hop_count = rec->hop_ground;
    c->hop_state = 0;
    if (t != 0.0f) {
      if (c->hop_count == 0)
        compad_fly();
      else
        com_leg_boost();
    }
  } else {
    if (c->hop_state != 1) c->hop_count = rec->hop_air;
    c->hop_state = 1;
    if (t != 0.0f) {
      if (c->hop_count)
        boost_with_follow_up(c, m);
      else
        com_leg_boost();
    }
  }
}

void fly(stComInfo* c, RkPlayerSt* m) {
  // y grows downwards: no boost once the mech is more than its height above dest, as with height
  // 10, dest y 0 and mech y -15. Within that height the next test lets a rise run out.
  if (c->dest[1] - c->height > c->pos[1]) return;
  if (c->dest[1] > c->pos[1] && c->vel[1] < 0.0f) return;
  boost_with_follow_up(c, m);
}

}  // namespace

void compad_init_threshold(stComInfo* com, const RkPlayerSt* m) {
  const float accel = m->asmp.turn_accel, max = m->asmp.turn_max;
  const stComPadGroup& g = com->group[2];
  // tap_turn is the turn from a press of the release delay plus one frame; turn_ahead allows for
  // both delays and is held between two limits. compad_turn_ang skips its ComPad_KeyExist test
  // only from turn_ahead up.
  com->tap_turn = turn_sum(accel, max, g.release_delay + 1);
  float ahead = turn_sum(accel, max, g.press_delay + g.release_delay + 2);
  const float lower = RK_TempParam[RK_TEMP_COM_TURN_MIN] * DEG2RAD;
  const float upper = RK_TempParam[RK_TEMP_COM_TURN_MAX] * DEG2RAD;
  if (ahead < lower) ahead = lower;
  if (ahead > upper) ahead = upper;
  com->turn_ahead = ahead;
}

void compad_turn_ang(float bearing) {
  stComInfo* c = comp.get();
  RkPlayerSt* m = mech();
  if (!c || !m) return;
  const float heading = c->rot[1];
  const float d = calc_wrap_turn(bearing - heading);
  const float accel = m->asmp.turn_accel, max = m->asmp.turn_max;
  float v = (on_ground(m) && m->action == 0) ? 0.0f : m->turn_speed;
  float h = heading;
  // Predicts the heading if the press went on for the release delay and the mech then coasted out.
  // If that already covers the wanted turn, no press is made: 0.6 predicted against 0.5 wanted
  // stays idle.
  for (int i = 0; i < c->group[2].release_delay + 1; ++i) {
    v = d > 0.0f ? std::fmin(v + accel, max) : std::fmax(v - accel, -max);
    h += v;
  }
  for (int i = 0; std::fabs(v) > accel && i < PREDICT_FRAMES_MAX; ++i) {
    v = v > 0.0f ? v - accel : v + accel;
    h += v;
  }
  h = calc_wrap_angle(h);
  const float r = calc_wrap_turn(h - heading);
  if (std::fabs(r) >= std::fabs(d)) return;
  const uint32_t bit = d > 0.0f ? COMPAD_TURN_POS : COMPAD_TURN_NEG;
  const bool same_way = r * d >= 0.0f;
  if (same_way && std::fabs(d) >= c->turn_ahead) {
    c->pad |= bit;
    return;
  }
  if (ComPad_KeyExist(2)) return;
  // A short turn is not worth a press unless the mech is already swinging the other way.
  if (same_way && std::fabs(d) < c->tap_turn) return;
  c->pad |= bit;
}

void com_view_pitch(float change) {
  stComInfo* c = comp.get();
  RkPlayerSt* m = mech();
  if (!c || !m) return;
  const float s = m->view_speed[0];
  const float A = RK_CameraParam[1], D = RK_CameraParam[2], M = RK_CameraParam[3];
  if (change < 0.0f) {
    if (s > A) return;
    const float s1 = std::fmax(s - A, -M);
    // Sums the steps while the view slows to rest: from -6 with D = 2, n is 3 and the travel is -6
    // - 4 - 2 = -12. A press is added only while that falls short of pitch_diff.
    const float n = float(vu0_ftoi(vu0_fdiv(-s1, D)));
    const float travel = s1 * (n + 1.0f) + D * n * (n + 1.0f) / 2.0f;
    if (travel > c->pitch_diff) c->pad |= COMPAD_PITCH_DOWN;
  } else {
    if (s < -A) return;
    const float s1 = std::fmin(s + A, M);
    const float n = float(vu0_ftoi(vu0_fdiv(s1, D)));
    const float travel = s1 * (n + 1.0f) - D * n * (n + 1.0f) / 2.0f;
    if (travel < c->pitch_diff) c->pad |= COMPAD_PITCH_UP;
  }
}

void compad_ang_move(float bearing) {
  stComInfo* c = comp.get();
  if (!c) return;
  const float rel = calc_wrap_turn(bearing - c->rot[1]);
  if (s_MovePadNoChangeFrame <= MOVE_HOLD_FRAMES) {
    ++s_MovePadNoChangeFrame;
    return;
  }
  s_MovePad = 0;
  s_MovePadNoChangeFrame = 0;
  const float a = std::fabs(rel);
  // The ranges overlap by 45 degrees to give diagonals: 45 degrees sets forward and a side, 90
  // only the side, 170 only back.
  if (a <= SECTOR_3) s_MovePad |= COMPAD_FORWARD;
  if (a >= SECTOR_5) s_MovePad |= COMPAD_BACK;
  if (rel > SECTOR_1 && rel < SECTOR_7) s_MovePad |= COMPAD_SIDE_POS;
  if (rel > -SECTOR_7 && rel < -SECTOR_1) s_MovePad |= COMPAD_SIDE_NEG;
  c->pad |= s_MovePad;
}

void compad_loc_move(const float* point) {
  stComInfo* c = comp.get();
  if (!c) return;
  const float dx = point[0] - c->pos[0], dz = point[2] - c->pos[2];
  if (std::sqrt(dx * dx + dz * dz) >= MOVE_MIN_DIST) compad_ang_move(bearing_to(c->pos, point));
}

void compad_loc_move_xyz(const float* point) {
  stComInfo* c = comp.get();
  if (!c) return;
  const float dx = point[0] - c->pos[0], dy = point[1] - c->pos[1], dz = point[2] - c->pos[2];
  if (std::sqrt(dx * dx + dy * dy + dz * dz) >= MOVE_MIN_DIST) compad_ang_move(bearing_to(c->pos, point));
}

void compad_turn_to_vec(const float* v) {
  stComInfo* c = comp.get();
  if (!c) return;
  compad_turn_ang(inverse_angf(std::atan2(v[0], v[2])));
  // y is negated because it grows downwards: v = (0, -10, 10) looks up by pi/4.
  const float pitch = std::atan2(-v[1], std::sqrt(v[0] * v[0] + v[2] * v[2]));
  com_view_pitch(calc_wrap_turn(pitch - c->view[0]));
}

void compad_turn_to_ene() {
  if (stComInfo* c = comp.get()) com_view_pitch(c->pitch_diff);
}

void compad_select_move(stComOpMng* mng) {
  stComInfo* c = comp.get();
  RkPlayerSt* m = mech();
  if (!c || !m || !mng || RkCtrl_IsCharging(m)) return;
  const stOpData* rec = mng->rec.get();
  const stComData* d = c->data.get();
  if (!rec || !d) return;

  float w[5];
  for (int i = 0; i < 5; ++i) w[i] = float(rec->move_weight[i]) / 100.0f;
  if (tank_legs(m)) w[1] = 0.0f;
  w[2] *= STYLE_HOP_SCALE;
  float amax[3], amin[3];
  stage_area(amax, amin);
  if (c->pos[1] < amin[1] + FLY_CEILING_GAP || c->tg_ofs[1] > float(rec->fly_gap)) w[3] = 0.0f;
  if (m->asmp.special_kind != 1 || (c->pad & COMPAD_BACK) || m->area_state != 0 ||
      !(c->pos[0] > amin[0] + OB_AREA_MARGIN && c->pos[0] < amax[0] - OB_AREA_MARGIN &&
        c->pos[2] > amin[2] + OB_AREA_MARGIN && c->pos[2] < amax[2] - OB_AREA_MARGIN) ||
      predicted_ob_heat(m) > float(d->heat_limit))
    w[4] = 0.0f;

  float t = 1.0f;
  if (!(c->energy_ratio >= 0.8f)) {
    const int r = ps2_rand();
    // An energy_th of 50 puts the centre between 0.55 and 0.645, the random part varying it from
    // call to call.
    const float centre = (float(d->energy_th) / 100.0f) * (float(r % 20 + 90) / 100.0f) + 0.1f;
    t = fz_large(c->energy_ratio, centre, 0.1f);
  }
  w[1] *= t;
  w[3] = w[3] * t * 2.0f;
  w[4] *= t;

  int best = -1, second = -1;
  float top = 0.0f;
  for (int i = 0; i < 5; ++i) {
    // second is the leader that best replaced. It is used only when best is 4, the last entry, and
    // is then the best of the other four. A weight of 0 is never chosen and a tie keeps the lower
    // number.
    if (w[i] > top) {
      second = best;
      best = i;
      top = w[i];
    }
  }

  if (!on_ground(m) && com_is_dossun_speed()) {
    const int r = ps2_rand();
    if (r % 100 < d->land_chance && c->energy_ratio > float(d->land_energy) / 100.0f) {
      boost_with_follow_up(c, m);
      return;
    }
  }

  const int chosen = best;
  int style = best;
  if (best == 4) {
    if (m->action != COM_ACT_OB && !(c->prev_pad & COMPAD_OB)) c->pad |= COMPAD_OB;
    style = second;
  }
  switch (style) {
    case 1:
      com_leg_boost();
      break;
    case 2:
      hop(c, m, rec, t);
      break;
    case 3:
      fly(c, m);
      break;
    default:
      break;
  }
  // Another style has won while over boost still runs, so the same button is pressed once more.
  if (chosen != 4 && m->action == COM_ACT_OB && !(c->prev_pad & COMPAD_OB)) c->pad |= COMPAD_OB;
}

void compad_fly() {
  stComInfo* c = comp.get();
  RkPlayerSt* m = mech();
  if (c && m) boost_with_follow_up(c, m);
}

void com_leg_boost() {
  stComInfo* c = comp.get();
  RkPlayerSt* m = mech();
  if (!c || !m || tank_legs(m)) return;
  if ((c->pad & COMPAD_MOVE_BITS) && m->action != COM_ACT_FLY) c->pad |= COMPAD_BOOST;
}

void compad_jump() {
  stComInfo* c = comp.get();
  RkPlayerSt* m = mech();
  if (!c || !m || !(m->asmp.asm_flags & 1) || !on_ground(m)) return;
  if (ComPad_KeyExist(0)) return;
  c->pad |= COMPAD_BOOST;
}

int com_is_dossun_speed() {
  stComInfo* c = comp.get();
  RkPlayerSt* m = mech();
  if (!c || !m || on_ground(m)) return 0;
  const float v = c->vel[1];
  if (v <= 0.0f || (m->asmp.asm_flags & 0x20)) return 0;
  const float g = m->asmp.boost_rise_accel;
  const float n = float(vu0_ftoi(vu0_fdiv(v, g)));
  // Distance fallen while the boost brakes: v 10 and g 2 give n = 5 and 50 - 30 = 20, so the
  // result is 1 when the floor is less than 20 units below.
  const float stop = v * n - g * n * (n + 1.0f) / 2.0f;
  return m->floor_height - c->pos[1] < stop ? 1 : 0;
}

int com_check_in_region_xyz(const float* p, const float* box, float margin) {
  // The box holds the maximum corner first, then the minimum from index 4. Passing a side sets one
  // bit, x in 0 and 1, z in 2 and 3, height in 4 and 5, so 0 means inside.
  const float* mx = box;
  const float* mn = box + 4;
  int bits = 0;
  if (p[0] < mn[0] - margin) bits |= 1 << 0;
  if (p[0] > mx[0] + margin) bits |= 1 << 1;
  if (p[2] < mn[2] - margin) bits |= 1 << 2;
  if (p[2] > mx[2] + margin) bits |= 1 << 3;
  if (p[1] > mx[1] + margin) bits |= 1 << 4;
  if (p[1] < mn[1] - margin) bits |= 1 << 5;
  return bits;
}

int com_check_in_region(const float* p, const float* box, float margin) {
  // Dropping bits 4 and 5 ignores height: a point that is only above the box gives 32 in the xyz
  // test and 0 here.
  return com_check_in_region_xyz(p, box, margin) & 0x0F;
}
