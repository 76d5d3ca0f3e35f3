/*
 * Holds leg routines that work on the mech's body model, chiefly objects 13 and 14. The walk
 * actions choose a motion from the caller's tables by direction and speed row, start it, set the
 * blend lengths and move the mech; the steady walk also tests for footsteps. For slopes, a caller
 * gets an up vector from rklegs_plane_up or rklegs_keep_up, both expressed in object 13's frame,
 * and passes it to rklegs_tilt, which smooths it in tank_ref and turns the legs.
 */
#include "src/rk/parts/legs.h"

#include <cmath>
#include <cstring>

#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/lib/dfvu0.h"
#include "src/rk/rkact.h"
#include "src/rk/rkanim.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkmove.h"
#include "src/rk/rkse.h"
#include "src/rk/rktune.h"
#include "src/rk/rkuidev.h"

namespace {
constexpr int FIRST_STEP_INPUT_FRAME = 7;
constexpr float SLIDE_MIN = 0.01f;

// Null covers a missing body, a missing object list and an index past the end, so callers test one
// pointer. A negative index is not caught.
ObjectSt* body_object(RkPlayerSt* m, int i) {
  StModel* b = m->body.get();
  if (!b || !b->objects || i >= b->obj_num) return nullptr;
  return b->objects.get() + i;
}
void set_blend(RkPlayerSt* m, int object, int value) {
  if (ObjectSt* o = body_object(m, object)) o->blend_length = value;
}
const float (*object_mtx(RkPlayerSt* m, int i))[4] {
  ObjectSt* o = body_object(m, i);
  return o && o->mtx ? *o->mtx.get() : nullptr;
}
int walk_row(const RkPlayerSt* m) { return m->asmp.speed_ow_rate <= g_asmparam[RK_WALK_SLOW_RATE] ? 1 : 0; }
// Sends any direction outside the range to RKDIR_NONE, which keeps the column index inside the
// motion tables.
int dir9(int d) { return d >= 0 && d <= RKDIR_NONE ? d : RKDIR_NONE; }

// Legs and hips take the timing table's blend values unless the legs already play this motion so.
void leg_blends(RkPlayerSt* m, int motion) {
  const ObjectSt* legs = body_object(m, 14);
  const int t2 = rkact_Timing(m, 2);
  if (legs && legs->motion == motion && legs->blend_length == t2) return;
  const int t0 = rkact_Timing(m, 0);
  set_blend(m, 0, t0);
  set_blend(m, 3, t0);
  set_blend(m, 14, t2);
}

// `v` times the transposed rotation of body object 13 (into its frame).
void into_hips(RkPlayerSt* m, const float* v, float* out) {
  const float(*h)[4] = object_mtx(m, 13);
  if (!h) {
    std::memcpy(out, v, 4 * sizeof(float));
    return;
  }
  float r[4];
  // Dotting with each row multiplies by the transpose, which undoes a pure rotation. Without
  // object 13 the vector passes through unchanged.
  for (int i = 0; i < 3; ++i) r[i] = h[i][0] * v[0] + h[i][1] * v[1] + h[i][2] * v[2];
  r[3] = 0.0f;
  std::memcpy(out, r, sizeof r);
}
}  // namespace

// The first call only starts the motion. Later ones walk at half rate with input blocked until
// frame 7, then hand over on the last frame: a motion of 20 frames switches when act_frames
// reaches 19.
int rklegs_act_stop2walk(RkPlayerSt* m, int dir, const RkLegWalkSt& legs) {
  dir = dir9(dir);
  const int motion = (*legs.stop2walk)[walk_row(m)][dir];
  if (dir != RKDIR_NONE) m->step_events |= 1;
  m->input_free = 0;
  if (m->act_step == 0) {
    rkact_GetWork(m)->first_step = motion;
    RkAnim_ChangeAnim(m, motion, 8, 0);
    m->act_step = 1;
    return 1;
  }
  RkAnim_ChangeAnimFrame(m, motion, m->act_frames, 15, 0);
  leg_blends(m, motion);
  if (m->act_frames >= FIRST_STEP_INPUT_FRAME) m->input_free = 1;
  const ObjectSt* root = body_object(m, 0);
  const int frames = root ? root->frame_count : 0;
  if (m->act_frames < frames - 1) {
    RkCtrl_WalkAsParameter(m, dir, 0.5f);
  } else {
    // An action queued in act_next takes precedence over the steady walk.
    RK_SetAction(m, m->act_next ? int(m->act_next) : int(RKACT_WALK));
  }
  return 1;
}

int rklegs_act_walk(RkPlayerSt* m, int dir, const RkLegWalkSt& legs) {
  dir = dir9(dir);
  RkUidevSt* dev = RkCtrl_GetUidev(m);
  const bool slow = RkUidev_IsAnalog(dev) &&
                    RkUidev_IsAnalogSlowlyLeg(dir, RkUidev_GetPadStickConf(dev, 0), RkUidev_GetPadStickConf(dev, 1));
  // A mech at or under the speed threshold uses the slow row whatever the stick does; for others a
  // gentle analog tilt selects it.
  const int row = walk_row(m) ? 1 : slow ? 1 : 0;
  const int motion = (*legs.walk)[row][dir];
  if (dir != RKDIR_NONE) m->step_events |= 1;
  RkAnim_ChangeAnimFrameSame(m, motion, 20, 1);
  leg_blends(m, motion);
  RkCtrl_TurnPad(m, m->asmp.turn_accel, m->asmp.turn_max);
  RkCtrl_WalkAsParameter(m, dir, 1.0f);
  rklegs_footstep(m, legs.step_sound, legs.step_volume, legs.step_distance);
  return 1;
}

// The jump test comes first, so a jump wins over a dash. Returns 0 when neither was started.
int rklegs_jump_or_dash(RkPlayerSt* m) {
  if (RKsetact_jumpcheck(m)) return 1;
  if (!RkUidev_IsMoving(RkCtrl_GetUidev(m)) || RkCtrl_IsCharging(m)) return 0;
  RK_SetAction(m, RKACT_DASH);
  return 1;
}

int rklegs_footstep(RkPlayerSt* m, int sound, int volume, int distance) {
  StModel* b = m->body.get();
  const ObjectSt* foot = body_object(m, RK_FOOT_OBJECT);
  // The motion number indexes the node table, so values beyond it are turned away before the
  // lookup.
  if (!b || !foot || !b->motion_table || foot->motion >= MIX_MAX_MOTIONS) return 0;
  const Mi2NodeSt* nodes = b->motion_table->nodes[foot->motion].get();
  if (!nodes) return 0;
  // The markers are the keys of the foot's node in the motion.
  const Mi2NodeSt& node = nodes[RK_FOOT_OBJECT];
  if (node.keys < 3 || !node.key) return 0;
  const Mi2KeySt* keys = node.key.get();
  for (int k = 0; k < node.keys; ++k) {
    // Only an exact match counts, so a marker is missed if playback steps over its frame.
    if (keys[k].frame != foot->frame) continue;
    rkse_PutSeVolDist(m, sound, RkSe_Param(volume), float(RkSe_Param(distance)));
    m->effect_req |= keys[k].effect <= 0.0f ? 0x100u : 0x80u;
    m->step_events |= 0x10;
    return 1;
  }
  return 0;
}

void rklegs_slide(RkPlayerSt* m) {
  // The raw difference jumps when the yaw crosses half a turn: from -3.1 to 3.1 it is 6.2, which
  // the loops bring to about -0.083, the real turn.
  float d = m->rot[1] - m->prev_rot[1];
  while (d > CALC_PI) d -= CALC_2PI;
  while (d < -CALC_PI) d += CALC_2PI;
  const float dx = m->pos[0] - m->prev_pos[0], dz = m->pos[2] - m->prev_pos[2];
  const float moved = std::sqrt(dx * dx + dz * dz);
  if (std::fabs(d) < SLIDE_MIN && moved < SLIDE_MIN) return;
  m->effect_req |= moved <= SLIDE_MIN ? 0x2000u : 0x1000u;
}

void rklegs_keep_up(RkPlayerSt* m, float* out) {
  const float(*legs)[4] = object_mtx(m, 14);
  static const float up[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  into_hips(m, legs ? legs[1] : up, out);
}

void rklegs_plane_up(RkPlayerSt* m, const float* a, const float* b, float* out) {
  float n[4] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0f};
  const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // Parallel or zero inputs give a zero normal. It is left as zero rather than divided by a zero
  // length.
  if (len > 0.0f)
    for (int i = 0; i < 3; ++i) n[i] /= len;
  into_hips(m, n, out);
  // The feet's order fixes the normal's sign; keep it on the side of the legs' own up axis.
  float keep[4];
  rklegs_keep_up(m, keep);
  if (out[0] * keep[0] + out[1] * keep[1] + out[2] * keep[2] < 0.0f)
    for (int i = 0; i < 3; ++i) out[i] = -out[i];
}

// tank_ref is updated even when object 14 has no matrix, so the smoothing carries on.
void rklegs_tilt(RkPlayerSt* m, const float* target, float rate) {
  norm_interpolate(m->tank_ref, target, rate);
  ObjectSt* legs = body_object(m, 14);
  if (!legs || !legs->mtx) return;
  float(*lm)[4] = *legs->mtx.get();
  static const float forward[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  alignas(16) float r[4][4], out[4][4];
  GRkUtil_ZYvec2matrix(r, forward, m->tank_ref);
  rkvu0_MulMatrix(out, lm, r);
  // Copies the three axis rows only. Row 3 keeps the legs' position, which the multiplication must
  // not move.
  for (int i = 0; i < 3; ++i) std::memcpy(lm[i], out[i], sizeof lm[i]);
  // Child matrices build on this one, so they are refreshed last; otherwise they would keep the
  // untilted pose.
  if (legs->child) Anim_UpdateChildObjMatrix(legs->child.get(), lm);
}
