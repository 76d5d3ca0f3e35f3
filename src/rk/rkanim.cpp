/*
 * Switches a mech's motions and answers questions about the motion now playing. A whole-body
 * change first gives the booster and sub-leg models a motion derived from the body's id, then
 * hands the body model to the Anim_ functions, so callers pass only the body's motion. Group
 * changes touch the body alone. The lookups read the motion of one fixed body object and map it to
 * a dash, brake or direction number.
 */
#include "src/rk/rkanim.h"

#include "lib/vu0/vu0.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/rk/rkctrl.h"

namespace {
constexpr int WHOLE_BODY = 1;       // group of the plain operations
constexpr int FOLLOW_BLEND = 90;    // blend frames of the booster and sub-leg
constexpr int DASH_OBJECT = 14, DIR_OBJECT = 1;
constexpr uint8_t NO_MOTION = 0xFF;
// Indexed by motion - 1, with two neighbouring motions sharing an entry: motions 5 and 6 both give
// 20.
constexpr uint8_t dash_tbl[16] = {17, 17, 19, 19, 20, 20, 21, 21, 22, 22, 18, 18, 23, 23, 24, 24};
constexpr uint8_t anim2dir_tbl[RKANIM_DIRECTIONS] = {
    // 0..38
    8, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 0, 5, 1, 2, 3, 4, 6, 7, 0, 5, 1, 2, 3, 4, 6, 7, 8, 8, 8, 8, 8,
    8,
    // 39..62
    0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 0, 0, 8, 5, 0, 4, 3, 8, 8, 8, 8, 8, 8, 8,
    // 63..76
    0, 1, 2, 0, 2, 1, 8, 8, 5, 0, 4, 3, 8, 8,
    // 77..92
    8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
static_assert(sizeof anim2dir_tbl == 93);

StModel* body(RkPlayerSt* mech) { return mech ? mech->body.get() : nullptr; }
// Motion id of one body object, 0xFF when the object does not exist.
int object_motion(RkPlayerSt* mech, int object) {
  StModel* b = body(mech);
  // The 0xFF returned here lies outside the ranges the lookups accept, so a missing model reads as
  // no dash, the default brake and direction 8.
  if (!b || !b->objects || object >= b->obj_num) return NO_MOTION;
  return b->objects.get()[object].motion;
}
int booster_motion(int m) {
  // The accepted ranges pack into one unbroken run: 17..32 become 1..16, 36 becomes 17, 39..46
  // become 18..25 and 69..70 become 26..27. Other body motions put the booster on motion 0.
  if (m >= 17 && m <= 32) return m - 16;
  if (m == 36) return 17;
  if (m >= 39 && m <= 46) return m - 21;
  if (m >= 69 && m <= 70) return m - 43;
  return 0;
}
int subleg_motion(int leg, int m) {
  if (leg == RK_LEG_HOVER) return m == 48 ? 2 : (m == 56 || m == 58 || m == 75 || m == 47) ? 1 : 0;
  if (leg == RK_LEG_TANK) return m >= 62 && m <= 65 ? 1 : 0;
  return 0;
}
// The booster and the sub-leg follow the body's motion.
void helper_models(RkPlayerSt* mech, int m, int flag) {
  if (StModel* bst = mech->booster_model.get())
    Anim_ChangeAnimGroupXframe(bst, WHOLE_BODY, booster_motion(m), 0, FOLLOW_BLEND, flag);
  if (StModel* sub = mech->subleg_model.get())
    Anim_ChangeAnimGroupXframe(sub, WHOLE_BODY, subleg_motion(mech->asmp.leg_type, m), 0, FOLLOW_BLEND, flag);
}
}  // namespace

int RkAnim_ChangeAnim(RkPlayerSt* mech, int motion, int blend, int flag) {
  helper_models(mech, motion, flag);
  return Anim_ChangeAnimGroupXframe(body(mech), WHOLE_BODY, motion, 0, blend, flag);
}
int RkAnim_ChangeAnimFrame(RkPlayerSt* mech, int motion, int frame, int blend, int flag) {
  helper_models(mech, motion, flag);
  return Anim_ChangeAnimGroupXframe(body(mech), WHOLE_BODY, motion, frame, blend, flag);
}
int RkAnim_ChangeAnimFrameStop(RkPlayerSt* mech, int motion, int frame, int blend, int flag) {
  helper_models(mech, motion, flag);
  return Anim_ChangeAnimGroupXframeStop(body(mech), WHOLE_BODY, motion, frame, blend, flag);
}
int RkAnim_ChangeAnimFrameSame(RkPlayerSt* mech, int motion, int blend, int flag) {
  helper_models(mech, motion, flag);
  return Anim_ChangeAnimGroupXframe(body(mech), WHOLE_BODY, motion, -1, blend, flag);
}
int RkAnim_ChangeAnimFrameLast(RkPlayerSt* mech, int motion, int arg) {
  helper_models(mech, motion, 0);
  return Anim_ChangeAnimLastFrame(body(mech), motion, arg);
}
int RkAnim_ChangeAnimGroup(RkPlayerSt* mech, int group, int motion, int blend, int flag) {
  return Anim_ChangeAnimGroupXframe(body(mech), group, motion, 0, blend, flag);
}
int RkAnim_ChangeAnimGroupFrameStop(RkPlayerSt* mech, int group, int motion, int frame, int blend, int flag) {
  return Anim_ChangeAnimGroupXframeStop(body(mech), group, motion, frame, blend, flag);
}

void RkAnim_SynchroAnim(RkPlayerSt* mech, int source, int mask, int blend) {
  StModel* b = body(mech);
  if (!b || !b->objects) return;
  // Runs before the range check so that the check sees the real index, for instance 28 becoming
  // 16.
  if (source >= 16) source -= 12;
  if (source < 0 || source >= b->obj_num) return;
  ObjectSt* o = b->objects.get();
  for (int i = 0; i < b->obj_num; ++i)
    if (o[i].group_bits & mask) o[i].stopped = 0, o[i].motion = NO_MOTION;
  const ObjectSt src = o[source];
  for (int i = 0; i < b->obj_num; ++i) {
    if (!(o[i].group_bits & mask)) continue;
    o[i].motion = src.motion;
    o[i].frame = src.frame;
    o[i].frame_count = src.frame_count;
    o[i].loop = src.loop;
    o[i].frame_step = src.frame_step;
    // The key index and blend progress belong to the motion the object played before, so they
    // restart at zero while the frame position comes from the source.
    o[i].key_index = 0;
    o[i].blend_time = 0;
    o[i].blend_length = blend;
    o[i].blend_factor = 0.0f;
  }
}

int RkAnim_GetDashAnimId(RkPlayerSt* mech) {
  const int m = object_motion(mech, DASH_OBJECT);
  return m >= 1 && m <= 16 ? dash_tbl[m - 1] : 0;
}
int RkAnim_GetDashBrakeAnimId(RkPlayerSt* mech, int dflt) {
  const int m = object_motion(mech, DASH_OBJECT);
  // Motions eight apart share a brake motion: 19 and 27 both give (2 & 7) + 25 = 27, so the result
  // stays within 25..32.
  return m >= 17 && m <= 32 ? ((m - 17) & 7) + 25 : dflt;
}
int RkAnim_MotionDir(int motion) {
  return motion >= 0 && motion < RKANIM_DIRECTIONS ? anim2dir_tbl[motion] : RKANIM_NO_DIRECTION;
}
int RkAnim_GetAnim2Dir(RkPlayerSt* mech) { return RkAnim_MotionDir(object_motion(mech, DIR_OBJECT)); }

void RkAnim_UpdateAllObjMatrix(StModel* model) {
  if (!model) return;
  alignas(16) float unit[4][4];
  sceVu0UnitMatrix(unit);
  // The rotation is built from a unit matrix and the position is added afterwards, so the rotation
  // does not turn the position.
  sceVu0RotMatrix(model->mtx, unit, model->rot);
  sceVu0TransMatrix(model->mtx, model->mtx, model->pos);
  ObjectSt* root = model->objects.get();
  if (!root || model->obj_num == 0 || !root->mtx) return;
  float(*m)[4] = *root->mtx.get();
  // The root takes the model matrix unchanged and must have it before the children, whose matrices
  // are derived from it.
  sceVu0CopyMatrix(m, model->mtx);
  if (model->obj_num > 1 && root->child) Anim_UpdateChildObjMatrix(root->child.get(), m);
}

int RkAnim_InitModelAnimation(StModel* model) {
  if (!model) return 0;
  ObjectSt* o = model->objects.get();
  for (int i = 0; o && i < model->obj_num; ++i) {
    o[i].motion = NO_MOTION;
    o[i].group_bits = 1;
    o[i].frame_count = 1;
  }
  // Runs after the loop so that the objects already have a group and no motion; the matrices come
  // last because they must reflect the updated pose.
  Anim_SetAnim(model, 0, 0);
  Anim_Update(model);
  RkAnim_UpdateAllObjMatrix(model);
  return 1;
}
