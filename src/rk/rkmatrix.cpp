// The mech's matrices once a frame, after every mech has run its frame: body pose, skeleton, leg
// procedure, the attached models, then lighting and visual effects for the part models.
#include "src/rk/rkmatrix.h"

#include <cmath>
#include <cstring>

#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/lib/dfvu0.h"
#include "src/rk/rkanim.h"
#include "src/rk/rktune.h"

// Places a mech's separate models on its body by building one matrix per model, from a body object
// or from an obj_mtx slot, and writing it through attach. RkCtrl_UpdateMatrix fixes the order:
// pose, skeleton, leg callback, attachments, then inherit and effects, because the attachments
// read object matrices that the skeleton step has just refreshed. Mechs with polyg set skip that
// path and get just the last two stages from RkCtrl_UpdateMatrixForPolyG. An attaching call that
// finds no model or source matrix returns early and leaves the model's matrix as it was.
alignas(16) const float xrot90mat[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}};

namespace {
constexpr float PI = 3.1415927f, TWO_PI = 6.2831855f;
constexpr int PM_LBW = 0, PM_RBW = 1, PM_LEX = 2, PM_REX = 3, PM_LHW = 4, PM_RHW = 5, PM_LCV = 6, PM_RCV = 7;
constexpr int ASM_EXTENSION = 9, ASM_BACK_R = 10, ASM_BACK_L = 11;

// Steps by whole turns until the angle lies within -PI to PI, both ends included: 4.0 becomes
// about -2.283.
float wrap(float a) {
  while (a > PI) a -= TWO_PI;
  while (a < -PI) a += TWO_PI;
  return a;
}

// Null covers a missing body, an index past obj_num and an object without a matrix, so callers
// need just one test.
const float (*body_object_mtx(RkPlayerSt* m, int i))[4] {
  const StModel* body = m->body.get();
  if (!body || !body->objects || i >= body->obj_num) return nullptr;
  const ObjectSt& o = body->objects.get()[i];
  return o.mtx ? *o.mtx.get() : nullptr;
}

// The model takes the matrix, its position the translation, and its objects follow.
void attach(StModel* model, const float (*mtx)[4]) {
  std::memcpy(model->mtx, mtx, sizeof model->mtx);
  std::memcpy(model->pos, model->mtx[3], sizeof model->pos);
  ObjectSt* root = model->objects.get();
  if (!root || model->obj_num == 0 || !root->mtx) return;
  float(*rm)[4] = *root->mtx.get();
  // The root must hold the new matrix before its children are updated, since they are computed
  // from it as their parent.
  std::memcpy(rm, model->mtx, sizeof model->mtx);
  if (model->obj_num > 1 && root->child) Anim_UpdateChildObjMatrix(root->child.get(), rm);
}

void attach_to_object(StModel* model, RkPlayerSt* m, int object) {
  const float(*mtx)[4] = body_object_mtx(m, object);
  if (model && mtx) attach(model, mtx);
}

void normalize3(float* v) {
  const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector stays zero instead of being divided by its length.
  if (n > 0.0f)
    for (int i = 0; i < 3; ++i) v[i] /= n;
}

void inherit(RkPlayerSt* m) {
  const StModel* body = m->body.get();
  for (auto& pm : m->part_model) {
    StModel* part = pm.get();
    if (!part) continue;
    GRkUtil_CopyParentModel(part, body);
    part->light_count = body->light_count;
    std::memcpy(part->light_slot, body->light_slot, sizeof part->light_slot);
  }
}

void effects(RkPlayerSt* m) {
  if (m->body->disp_flags & MODEL_DISP_HIDDEN) return;
  rksfx_Control(m, m->effect_req, m->inst->head.prev_effect);
}
}  // namespace

void RkCtrl_UpdateBoosterMatrix(RkPlayerSt* m) { attach_to_object(m->booster_model.get(), m, 3); }
void RkCtrl_UpdateObMatrix(RkPlayerSt* m) { attach_to_object(m->core_model.get(), m, 3); }
void RkCtrl_UpdateSublegMatrix(RkPlayerSt* m) { attach_to_object(m->subleg_model.get(), m, 14); }

void RkCtrl_UpdatePartsMatrix(RkPlayerSt* m, int i) {
  StModel* model = m->part_model[i].get();
  const ObjCMatSt& slot = m->obj_mtx[i];
  if (!model || !slot.source) return;
  alignas(16) float mtx[4][4];
  rkvu0_MulMatrix(mtx, slot.source.get(), slot.local);
  // Scales just the X row, after the multiply, so the other axes and the translation in row 3 keep
  // their values; a scale of -1 mirrors the part.
  for (int k = 0; k < 4; ++k) mtx[0][k] *= model->scale[0];
  attach(model, mtx);
}

void RkCtrl_UpdateExtMatrix(RkPlayerSt* m, int i) {
  StModel* model = m->part_model[i].get();
  const ObjCMatSt& slot = m->obj_mtx[i];
  const float(*b3)[4] = body_object_mtx(m, 3);
  if (!model || !slot.source || !b3) return;
  const float(*src)[4] = slot.source.get();
  alignas(16) float f[4][4] = {};
  std::memcpy(f[0], src[0], sizeof f[0]);
  // Drops any scale in the source's X axis; the projection below needs a unit vector.
  normalize3(f[0]);
  f[0][3] = 0.0f;
  // Z: the body's forward axis kept level, with its part along X taken out.
  float z[3] = {b3[2][0], 0.0f, b3[2][2]};
  // With X = (0.6, 0, 0.8) and z = (0, 0, 1), d is 0.8, leaving (-0.48, 0, 0.36), which normalizes
  // to (-0.8, 0, 0.6), at right angles to X.
  const float d = z[0] * f[0][0] + z[1] * f[0][1] + z[2] * f[0][2];
  for (int k = 0; k < 3; ++k) f[2][k] = z[k] - d * f[0][k];
  normalize3(f[2]);
  // Y = Z x X.
  f[1][0] = f[2][1] * f[0][2] - f[2][2] * f[0][1];
  f[1][1] = f[2][2] * f[0][0] - f[2][0] * f[0][2];
  f[1][2] = f[2][0] * f[0][1] - f[2][1] * f[0][0];
  // Only the translation row of the local matrix is used here; w = 1 lets the source's own
  // translation take part.
  alignas(16) float t[4] = {slot.local[3][0], slot.local[3][1], slot.local[3][2], 1.0f};
  rkvu0_ApplyMatrix(f[3], src, t);
  f[3][3] = 1.0f;
  alignas(16) float mtx[4][4];
  rkvu0_MulMatrix(mtx, f, xrot90mat);
  attach(model, mtx);
}

void RkCtrl_UpdateMatrix(int slot) {
  RkPlayerSt* m = RkCtrl_GetPlayer(slot);
  if (!m || !m->inst || !m->body) return;
  if (m->inst->head.polyg) return;
  StModel* body = m->body.get();
  // 1. The body's pose, angles kept within a half turn.
  std::memcpy(body->pos, m->pos, sizeof body->pos);
  for (int k = 0; k < 3; ++k) {
    // The wrapped angle is stored back in the mech too, so mech and body hold the same value.
    m->rot[k] = wrap(m->rot[k]);
    body->rot[k] = m->rot[k];
  }
  // 2. Skeleton and legs.
  RkAnim_UpdateAllObjMatrix(body);
  if (m->leg_proc) m->leg_proc.get()(m);
  // 3. Booster, core unit and sub-leg.
  RkCtrl_UpdateBoosterMatrix(m);
  if (m->core_model) RkCtrl_UpdateObMatrix(m);
  RkCtrl_UpdateSublegMatrix(m);
  // 4. Carried parts.
  const uint16_t* ids = m->asmp.asm_parts;
  RkCtrl_UpdatePartsMatrix(m, PM_LCV);
  RkCtrl_UpdatePartsMatrix(m, PM_RCV);
  // A part id of 0 means nothing is fitted there, and the matching model is left alone.
  if (ids[ASM_BACK_R]) RkCtrl_UpdatePartsMatrix(m, PM_RBW);
  if (ids[ASM_BACK_L]) RkCtrl_UpdatePartsMatrix(m, PM_LBW);
  if (ids[ASM_EXTENSION]) {
    RkCtrl_UpdateExtMatrix(m, PM_LEX);
    RkCtrl_UpdateExtMatrix(m, PM_REX);
  }
  RkCtrl_UpdatePartsMatrix(m, PM_LHW);
  RkCtrl_UpdatePartsMatrix(m, PM_RHW);
  // 5-6.
  inherit(m);
  effects(m);
}

void RkCtrl_UpdateMatrixForPolyG(RkPlayerSt* m) {
  if (!m || !m->inst || !m->body || !m->inst->head.polyg) return;
  inherit(m);
  effects(m);
}
