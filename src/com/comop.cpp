// Operation managers of a computer pilot: the procedure table by kind, the value terms every
// operation record may add, the move check, the wander step, and the stance, return-into-area
// and roaming operations.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "lib/libc/libc.h"
#include "lib/vu0/vu0.h"
#include "src/com/com.h"
#include "src/enemy/edata.h"
#include "src/gfx/model.h"
#include "src/sfx/spell.h"
#include "src/lib/calc.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkwep.h"
#include "src/stage/stage.h"
#include "src/stat/lock.h"

namespace {

constexpr float DEG2RAD = CALC_PI / 180.0f;
constexpr float STANCE_SIDE_ANGLE = CALC_PI / 4.0f;
constexpr float STANCE_SIDE_TOL = 0.17453294f;  // 10 degrees
constexpr float CURVE_SIDE_ANGLE = 0.0872665f;  // 5 degrees
// Smallest swing off the target's heading for stance types 1 and 2: 15 and 45 degrees.
constexpr float CURVE_K[2] = {0.2617994f, 0.7853982f};
constexpr float ORBIT_OFFSET = 20.0f;
// A stance replans at 60 stuck frames with its side unchanged, and the flip starts one frame
// later.
constexpr int STUCK_REPLAN = 60, STUCK_FLIP = 61;
constexpr float OB_SHRINK = 30.0f;
constexpr uint8_t RETURN_HOP_FRAMES = 60;
// Squared distance, so arrival means closer than 3 units in the horizontal plane.
constexpr float ROAM_ARRIVED2 = 9.0f;
constexpr float MOVE_MIN = 0.5f;

// The operations work on these two globals, so the pilot being run must be set in them before any
// value or operate function is called. The pilot is used without a null test, while the mech may
// be null.
stComInfo* cur() { return comp.get(); }
RkPlayerSt* own() { return com_rkp.get(); }


// A side of 0, not yet chosen, becomes 1.
int flip(int side) { return side == 1 ? -1 : 1; }

ComStanceWork* stance(void* work) { return static_cast<ComStanceWork*>(work); }

// ---- value terms: x of each position, 0 when the term adds nothing ----
int calcval_AP(float* x) {
  RkPlayerSt* m = own();
  if (!m) return 0;
  *x = vu0_fdiv(float(RkCtrl_GetAP(m)), float(RkCtrl_GetMaxAP(m)));
  return 1;
}
int calcval_EneAP(float* x) {
  const StModel* t = cur()->target.get();
  // No target drops the term from the sum, whereas a target that is neither mech nor enemy counts
  // as undamaged with 1.
  if (!t) return 0;
  if (RkPlayerSt* m = Com_MechOfModel(t)) {
    *x = vu0_fdiv(float(RkCtrl_GetAP(m)), float(RkCtrl_GetMaxAP(m)));
  } else if (EnemySt* e = Com_EnemyOfModel(t)) {
    const EnemyDataSt* d = e->data.get();
    *x = vu0_fdiv(float(e->hp), d ? float(d->armour) : 0.0f);
  } else {
    *x = 1.0f;
  }
  return 1;
}
int calcval_Heat(float* x) {
  // A pilot without a mech still contributes, with a temperature of 0.
  RkPlayerSt* m = own();
  *x = vu0_fdiv(m ? m->temperature : 0.0f, float(cur()->data->heat_limit));
  return 1;
}
int calcval_Energy(float* x) {
  *x = cur()->energy_ratio;
  return 1;
}
int calcval_Bullet(float* x) {
  stComInfo* c = cur();
  // Before any weapon slot is chosen there is no ammunition to rate.
  const _weapon_st* w = own() && c->wep_slot >= 0 ? RkCtrl_GetWeapon(own(), c->wep_slot) : nullptr;
  if (!w) return 0;
  *x = vu0_fdiv(float(w->ammo), float(w->magazine));
  return 1;
}
int calcval_React(float* x) {
  const stComInfo* c = cur();
  const _spell2* s = c->missile.get();
  if (!s) return 0;
  // Horizontal distance to the incoming missile; height is ignored.
  const float dx = s->pos[0] - c->pos[0], dz = s->pos[2] - c->pos[2];
  *x = std::sqrt(dx * dx + dz * dz);
  return 1;
}

// The stage area: inner maximum, inner minimum, outer maximum, outer minimum (x, y, z each).
void stage_boxes(float* inner, float* outer) {
  float f[12];
  std::memcpy(f, CopyOfSysInfo + SYSINFO_AREA, sizeof f);
  // Maximum and minimum sit four elements apart in each box, the layout the region check takes.
  for (int i = 0; i < 3; ++i) {
    inner[i] = f[i], inner[4 + i] = f[3 + i];
    outer[i] = f[6 + i], outer[4 + i] = f[9 + i];
  }
  inner[3] = inner[7] = outer[3] = outer[7] = 0.0f;
}

// Marker m of the stage, or null (after one log line) for a number past the array.
const StageMarkerSt* marker(int m) {
  // Callers must handle null: the value function then scores 0 and the operation leaves the
  // destination as it was.
  if (m >= STG_MARKERS_NUM) {
    Com_LogOnce(cur(), COM_LOG_MARKER, "marker %d outside 0..%d", m, STG_MARKERS_NUM - 1);
    return nullptr;
  }
  return STAGE_GetMakerPointer(m);
}

void aim_at_target(stComInfo* c) {
  // The aim is a vector from the pilot, while the destination elsewhere is a point in the stage.
  // It uses the stored target position, so it works without looking at the target model.
  for (int i = 0; i < 3; ++i) c->aim[i] = c->tg_snap_pos[i] - c->pos[i];
  c->aim[3] = c->tg_snap_pos[3];
}

float stance_f(const stOpData* d, int off) {
  float v;
  // Offsets count from the start of the record and the parameters begin at byte 16, so offset 48
  // reads parameter byte 32. The byte parameters below are written as "64 - 16" for the same
  // reason.
  std::memcpy(&v, d->param + off - 16, 4);
  return v;
}

// Height of a stance destination: the record's offset, or the pitch rule with a draw.
void stance_height(stComInfo* c, const stOpData* d) {
  // Expects the target's height already in the destination, since both branches only adjust it.
  const float h = stance_f(d, 40);
  if (h != 0.0f) {
    c->dest[1] += h;
    return;
  }
  // The draw covers the centre angle plus or minus the spread: centre 10 and spread 5 give 5 to 15
  // degrees. The height then follows from the current horizontal distance.
  const float b =
      add_angf(c->tg_snap_rot[0], ((randf() - 0.5f) * stance_f(d, 24) * 2.0f + stance_f(d, 16)) * CALC_PI / 180.0f);
  c->dest[1] -= c->dist_xz * std::sin(b);
}

}  // namespace

// Rows are indexed by the record's kind and must stay in that order. The columns are set-up, value
// while not selected, value while selected, select, operate, end and move check; all but the
// values, operate and move check may be null.
const ComOpRow opfunctable[COM_OP_KINDS] = {
    {nullptr, vl_stdvsene, vl_stdvsene, init_stdvsene, op_stdvsene, nullptr, xz_movechk},
    {nullptr, vl_returnregion, vl_returnregion, nullptr, op_returnregion, nullptr, xz_movechk},
    {nullptr, vl_roming, vl_roming, nullptr, op_roming, nullptr, xz_movechk},
    {nullptr, vl_roming, vl_roming, nullptr, op_roming, nullptr, xz_movechk},
    {nullptr, nosel_avoid_missile, onsel_avoid_missile, nullptr, op_avoid_missile, end_avoid_missile, xz_movechk},
    {nullptr, noselvl_avoid_obstacle, onselvl_avoid_obstacle, init_avoid_obstacle, op_avoid_obstacle, nullptr,
     xz_movechk},
    {init_follow_marker, noselvl_follow_marker, onselvl_follow_marker, si_follow_marker, op_follow_marker, nullptr,
     xz_movechk},
    {nullptr, noselvl_follow_player, onselvl_follow_player, nullptr, op_follow_player, nullptr, xz_movechk},
    {nullptr, onselvl_escape_view, onselvl_escape_view, nullptr, op_escape_view, nullptr, xz_movechk},
    {nullptr, noselvl_vsene_move_route, onselvl_vsene_move_route, nullptr, op_vsene_move_route, nullptr, xz_movechk},
    {nullptr, noselvl_seek_route, onselvl_seek_route, nullptr, op_seek_route, nullptr, xz_movechk},
};

// The position is the position of the term in the record. The last two have no function and are
// skipped, and the missile distance must stay at index 5, which COMOP_CalcValue treats specially.
ComCalcFn* const op_calcval_funcs[8] = {calcval_AP,     calcval_EneAP, calcval_Heat, calcval_Energy,
                                        calcval_Bullet, calcval_React, nullptr,      nullptr};

int COMOP_InitManage(stComOpMng* mng, stOpData* rec) {
  // An unknown kind is refused before the manager is touched.
  if (rec->kind >= COM_OP_KINDS) return 0;
  std::memset(static_cast<void*>(mng), 0, sizeof *mng);
  const ComOpRow& row = opfunctable[rec->kind];
  mng->rec = rec;
  mng->weight = rec->weight;
  mng->init = row.init;
  mng->value_nosel = row.value_nosel;
  mng->value_sel = row.value_sel;
  mng->select = row.select;
  mng->operate = row.operate;
  mng->end = row.end;
  mng->move_check = row.move_check;
  // Runs last, on zeroed work bytes and a filled manager. A failed set-up still returns 1 and
  // leaves the manager in place, but with weight 0.
  if (row.init && !row.init(mng, rec, mng->work)) mng->weight = 0;
  return 1;
}

float COMOP_CalcValue(const stComCalcValue* first) {
  float sum = 0.0f;
  for (int i = 0; i < 8; ++i) {
    const stComCalcValue& t = first[i];
    if (!t.weight || !op_calcval_funcs[i]) continue;
    float x = 0.0f;
    if (!op_calcval_funcs[i](&x)) continue;
    float m = float(t.centre) / 100.0f;
    const float w = float(t.width) / 100.0f;
    // The missile term's centre is a percentage of the pilot's reaction distance: centre 50 with a
    // distance of 200 gives 100.
    if (i == 5) m *= float(cur()->data->react_dist);
    // A nonzero shape favours small values and zero favours large ones. The result is scaled by
    // the weight in percent, so a weight of 50 and a result of 1 add 0.5.
    const float f = t.shape ? fz_small(x, m, w) : fz_large(x, m, w);
    sum += float(t.weight) / 100.0f * f;
  }
  return sum;
}

int COMOP_IsTgtLockON(const stComInfo* com) {
  RkPlayerSt* t = Com_MechOfModel(com->target.get());
  const RkPlayerSt* self = com->kind == 0 ? static_cast<const RkPlayerSt*>(com->driven.get()) : nullptr;
  if (!t || !self) return 0;
  const StWepLock* s = t->lock.current.get();
  // The target must have this mech's body in its current sight and the lock must be complete; a
  // sight still closing in gives 0.
  return s && s->target.get() == self->body.get() && Lock_IsLocked(*s) ? 1 : 0;
}

// Movement under half a unit is not worth a key press; the height difference does not count.
int xz_movechk(stComOpMng*, float* v) { return std::sqrt(v[0] * v[0] + v[2] * v[2]) >= MOVE_MIN; }

void comop_wander(float radius) {
  stComInfo* c = cur();
  const float r1 = randf(), r2 = randf();
  const float a = 2.0f * CALC_PI * r1 - 1.0f;
  // Direction of view and destination are drawn separately, so the pilot need not look where it
  // walks. The first is an offset, the second is added to the pilot's position at its own height.
  c->aim[0] = std::sin(a) * radius * r2;
  c->aim[1] = 0.0f;
  c->aim[2] = std::cos(a) * radius * r2;
  const float r3 = randf(), r4 = randf();
  const float b = 2.0f * CALC_PI * r3 - 1.0f;
  std::memcpy(c->dest, c->pos, sizeof c->dest);
  c->dest[0] += std::sin(b) * radius * r4;
  c->dest[2] += std::cos(b) * radius * r4;
}

// ---- kind 0: stance against the enemy ----
float vl_stdvsene(stComOpMng* mng, void*) {
  const stComInfo* c = cur();
  const stOpData* d = mng->rec.get();
  const float dd = c->dist_xz, W = stance_f(d, 52), M = stance_f(d, 48);
  float dist;
  // Type 1 prefers close and type 2 far, with the ramp shifted to one side of the middle: middle
  // 40 and width 20 give centre 30 for close and 50 for far. Other types favour the middle itself.
  switch (d->param[64 - 16]) {
    case 1: dist = fz_small(dd, M - W / 2.0f, W / 2.0f); break;
    case 2: dist = fz_large(dd, M + W / 2.0f, W / 2.0f); break;
    default: dist = fz_equal(dd, M, W); break;
  }
  const float bearing = fz_equal(std::fabs(c->yaw_diff), std::fabs(stance_f(d, 56)), stance_f(d, 60));
  return (dist + bearing) * 0.5f;
}

int init_stdvsene(stComOpMng* mng, stOpData* rec, void* work) {
  (void)mng;
  const int type = rec->param[66 - 16];
  // Only the two curve stances need a side here; type 3 picks its own while running.
  if (type != 1 && type != 2) return 1;
  ComStanceWork* w = stance(work);
  const float f = cur()->tg_face_term;
  w->side = f > 0.0f ? 1 : -1;
  if (std::fabs(f) < STANCE_SIDE_ANGLE) {
    const float p = fz_equal(f, 0.0f, STANCE_SIDE_TOL);
    const int r = ps2_rand();
    // The closer to the target's front, the likelier the side is swapped. With p at 0.5 the test
    // is 50 < draw, which holds for 51 to 99, or 49 in 100; with p at 0 it never holds.
    if (vu0_ftoi((1.0f - p) * 100.0f) < r % 100) w->side = int8_t(-w->side);
  }
  return 1;
}

void mv_stdvse_curve(stComOpMng* mng, void* work, float k) {
  stComInfo* c = cur();
  const stOpData* d = mng->rec.get();
  ComStanceWork* w = stance(work);
  const float R = stance_f(d, 32), tol = stance_f(d, 36);
  const float yaw_c = stance_f(d, 20) * DEG2RAD, yaw_s = stance_f(d, 28) * DEG2RAD;
  const float f = c->tg_face_term;
  // Inside both the distance and the angle tolerance, the old destination is kept and no new one
  // is computed.
  if (!(std::fabs(tol) >= std::fabs(R - c->dist_xz) && std::fabs(yaw_s) >= std::fabs(yaw_c - f))) {
    if (std::fabs(f) < CURVE_SIDE_ANGLE) {
      const float p = fz_equal(f, 0.0f, CURVE_SIDE_ANGLE);
      const int r = ps2_rand();
      if (vu0_ftoi((1.0f - p) * 100.0f) < r % 100) w->side = int8_t(-w->side);
    }
    const float sh = c->tg_snap_rot[1];
    float angle;
    // Near the target's front, the goal is first set k to the chosen side of its heading, which
    // leads the pilot out of the line of fire before the record's own angle is used.
    if (k > std::fabs(f)) {
      angle = add_angf(sh, w->side == 1 ? k : -k);
    } else {
      const float y = std::fabs(yaw_c);
      const float a = add_angf(sh, w->side == 1 ? y : -y);
      angle = (std::fabs(a) + std::fabs(f)) * 0.5f;
      if (a <= 0.0f) angle = -angle;
    }
    std::memcpy(c->dest, c->tg_snap_pos, sizeof c->dest);
    c->dest[0] += R * std::sin(angle);
    c->dest[2] += R * std::cos(angle);
    stance_height(c, d);
  }
  // The destination is already set, so a swapped side takes effect at the next plan.
  if (c->stuck_frames >= STUCK_FLIP) w->side = int8_t(flip(w->side));
}

void op_stdvsene(stComOpMng* mng, void* work) {
  stComInfo* c = cur();
  const stOpData* d = mng->rec.get();
  ComStanceWork* w = stance(work);
  // Runs on every frame, including those that do not replan, so the countdown is in frames; it
  // stops at -1.
  if (w->countdown >= 0) --w->countdown;
  aim_at_target(c);
  // Adding 1 keeps the divisor above 0: a setting of 0 plans on every frame, 29 on every 30th.
  // Being stuck plans sooner.
  const int interval = d->param[65 - 16] + 1;
  if (mng->frames % interval != 0 && c->stuck_frames < STUCK_REPLAN) return;
  const float R = stance_f(d, 32), H = stance_f(d, 40);
  const float yaw_spread = stance_f(d, 28), yaw_centre = stance_f(d, 20);
  switch (d->param[66 - 16]) {
    case 0: {
      std::memcpy(c->dest, c->tg_snap_pos, sizeof c->dest);
      const float a =
          add_angf(c->tg_snap_rot[1], ((randf() - 0.5f) * yaw_spread * 2.0f + yaw_centre) * CALC_PI / 180.0f);
      c->dest[0] += R * std::sin(a);
      c->dest[2] += R * std::cos(a);
      stance_height(c, d);
      break;
    }
    case 1:
      mv_stdvse_curve(mng, work, CURVE_K[0]);
      break;
    case 2:
      mv_stdvse_curve(mng, work, CURVE_K[1]);
      break;
    case 3: {
      // Each side lasts 45 to 89 frames; expiry is only noticed on a planning frame, so a long
      // interval stretches it.
      if (w->countdown <= 0 || w->side == 0) {
        w->countdown = int16_t(ps2_rand() % 45 + 45);
        w->side = int8_t(flip(w->side));
      }
      const float a = add_angf(c->tg_snap_rot[1],
                               calc_wrap_turn(((randf() - 0.5f) * yaw_spread * 2.0f + yaw_centre) * CALC_PI / 180.0f));
      // A quarter turn from the radius towards the chosen side. Moving the destination 20 units
      // that way keeps it ahead of the pilot along the circle.
      const float b = add_angf(a, float(w->side) * CALC_PI / 2.0f);
      const float* S = c->tg_snap_pos;
      c->dest[0] = S[0] + R * std::sin(a) + ORBIT_OFFSET * std::sin(b);
      // Unlike the other stances, this one takes the height offset as it is, and 0 means level
      // with the target.
      c->dest[1] = S[1] + H;
      c->dest[2] = S[2] + R * std::cos(a) + ORBIT_OFFSET * std::cos(b);
      c->dest[3] = 0.0f;
      if (c->stuck_frames >= STUCK_FLIP) w->side = int8_t(flip(w->side));
      break;
    }
    default:
      break;
  }
  c->flags &= ~0x0080;
}

// ---- kind 1: return into the area ----
float vl_returnregion(stComOpMng* mng, void*) {
  const stComInfo* c = cur();
  const stOpData* d = mng->rec.get();
  const float* P = c->pos;
  const int m = d->param[1];
  if (m != 0) {
    const StageMarkerSt* k = marker(m);
    if (!k) return 0.0f;
    // The marker's limits are relative to its position. Outside on any axis scores -1, inside 0,
    // with no ramp between.
    for (int i = 0; i < 3; ++i)
      if (P[i] < k->pos[i] + k->lo[i] || P[i] > k->pos[i] + k->hi[i]) return -1.0f;
    return 0.0f;
  }
  float inner[8], outer[8];
  stage_boxes(inner, outer);
  const RkPlayerSt* r = own();
  if (r && r->action == COM_ACT_OB) {
    // In this action both boxes are pulled in by 30 units horizontally, so the pilot counts as
    // outside sooner; with an x maximum of 200, from 170 on. Height limits stay as they are.
    for (float* b : {inner, outer}) {
      b[0] -= OB_SHRINK, b[2] -= OB_SHRINK;
      b[4] += OB_SHRINK, b[6] += OB_SHRINK;
    }
  }
  const int sides = com_check_in_region(P, inner, 0.0f);
  if (!sides) return 0.0f;
  // Excess beyond the violated x face and z face.
  const float ex = (sides & 1) ? inner[4] - P[0] : (sides & 2) ? P[0] - inner[0] : -1.0f;
  const float ez = (sides & 4) ? inner[6] - P[2] : (sides & 8) ? P[2] - inner[2] : -1.0f;
  const bool use_x = ex > ez;
  const int axis = use_x ? 0 : 2;
  const bool min_side = use_x ? (sides & 1) != 0 : (sides & 4) != 0;
  const float p = P[axis];
  float ramp;
  if (min_side) {
    const float I = inner[4 + axis], O = outer[4 + axis];
    // The ramp lies between the inner and the outer face: with minimums of -100 and -140 its
    // centre is -120 and its half width 20. The score is this ramp times -2.
    ramp = fz_small(p, (I + O) / 2.0f, (I - O) / 2.0f);
  } else {
    const float I = inner[axis], O = outer[axis];
    ramp = fz_large(p, (O + I) / 2.0f, (O - I) / 2.0f);
  }
  return -2.0f * ramp;
}

void op_returnregion(stComOpMng* mng, void*) {
  stComInfo* c = cur();
  const stOpData* d = mng->rec.get();
  const int m = d->param[1];
  const StageMarkerSt* k = nullptr;
  if (m != 0) {
    k = marker(m);
    if (!k) return;
  }
  aim_at_target(c);
  if (k) {
    std::memcpy(c->dest, k->pos, 3 * sizeof(float));
  } else {
    float inner[8], outer[8];
    stage_boxes(inner, outer);
    // Without a marker the goal is the middle of the inner box, height included.
    for (int i = 0; i < 3; ++i) c->dest[i] = (inner[i] + inner[4 + i]) / 2.0f;
  }
  // With a zero byte only the aim and destination are set; otherwise the operation works the pad
  // itself and flags that it has done so.
  if (!d->param[0]) return;
  c->flags |= COM_F_PAD_SET;
  compad_turn_to_vec(c->aim);
  compad_loc_move_xyz(c->dest);
  compad_select_move(mng);
  // Marker 0 supplies the height to compare when the record names no marker.
  const StageMarkerSt* h = k ? k : STAGE_GetMakerPointer(0);
  if (h && h->pos[1] < c->pos[1]) c->hop_count = RETURN_HOP_FRAMES;
}

// ---- kinds 2 and 3: roaming ----
float vl_roming(stComOpMng*, void*) { return cur()->target ? 0.0f : 1.0f; }

void op_roming(stComOpMng* mng, void*) {
  stComInfo* c = cur();
  const stOpData* d = mng->rec.get();
  float radius;
  uint16_t interval;
  std::memcpy(&radius, d->param, 4);
  std::memcpy(&interval, d->param + 4, 2);
  const float dx = c->dest[0] - c->pos[0], dz = c->dest[2] - c->pos[2];
  // The interval is widened before 1 is added, so 65535 does not wrap to a divisor of 0. A new
  // spot is also drawn when stuck or on arrival, without waiting for the interval.
  if (mng->frames % (int(interval) + 1) == 0 || c->stuck_frames > STUCK_REPLAN || dx * dx + dz * dz < ROAM_ARRIVED2)
    comop_wander(radius);
}
