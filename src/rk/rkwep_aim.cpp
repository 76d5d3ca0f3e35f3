// Weapon aiming and lock-on: the aim point, the far point, the hand weapon's lock-on each frame and
// the sight-on routines the joint controls run for each aim kind, with the cannon's pitch pose.
#include <algorithm>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/m/ps2math.h"
#include "lib/vu0/vu0.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/lib/dfvu0.h"
#include "src/rk/rkanim.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkjcon.h"
#include "src/rk/rkwep.h"

// Works out where a mech's weapons point and turns joints and weapon models towards that spot.
// RkWep_StartNormalJcon installs the routine for the weapon's aim kind in a joint control, and
// RkWep_EndNormalJcon takes it out or swaps in the rest aim. Most routines ask rkwep_GetTargetPos
// for the aim point, which comes from the lock or, without one, from rkwep_GetFarPos; the missile
// and rest aims look along a heading instead. RkWep_GetStdLock feeds that lock from the weapon's
// parameters. The routines keep their start flag and frame count in the joint control.
alignas(16) const float s_farvec[4] = {0.0f, 0.0f, -1500000000.0f, 1.0f};

namespace {
constexpr int CANNON_POSE_MOTION = 60, CANNON_POSE_FRAMES = 9000, CANNON_GROUP = 64, BODY_OBJECT = 3;
constexpr uint32_t ARM_REACTION = 4, BODY_REACTION = 32, SHOULDER_REACTION = 2;
constexpr uint32_t OPTION_NO_HANDICAP = 0x200;
constexpr float QUARTER_PI = CALC_PI / 4.0f;

float pitch_of(const RkPlayerSt* m) { return m->view_angle[0]; }
float heading_of(const RkPlayerSt* m) { return m->rot[1]; }

// The mech's position raised by half its body height (y points down).
void body_centre(float* out, const RkPlayerSt* m) {
  out[0] = m->pos[0];
  out[1] = m->pos[1] - m->height * 0.5f;
  out[2] = m->pos[2];
  out[3] = m->pos[3];
}

_rk_weaponctrl* slot_of(void* arg) { return static_cast<_rk_weaponctrl*>(arg); }

// The slot's aim-row joint list, or an empty one.
RkJconListSt aim_list(const _rk_weaponctrl* s) {
  // A slot without parameters leaves the list zeroed, so callers can still hand its address to
  // rkjcon_Play.
  RkJconListSt list{};
  const _weapon_st* w = s ? s->params.get() : nullptr;
  if (w) rkwep_GetJconList(w->aim_row, &list);
  return list;
}

// A started routine's first frame: the started flag is still clear.
bool first_frame(_rk_jointctrl* jc) {
  // Asking also sets the flag, so call this once per frame: a second call in the same frame would
  // answer false.
  if (jc->step) return false;
  jc->step = 1;
  return true;
}

// Takes the short way round: from 3.0 to -3.0 the difference of -6.0 wraps to about 0.28, so a
// weight of 0.5 gives about 3.14 instead of swinging back through 0.
float blend_angle(float from, float to, float weight) { return from + calc_wrap_angle(to - from) * weight; }

// Object i of the model turns fully towards the target within limits; its rotation is blended
// from the previous one by the weight and its matrix recomputed from the parent matrix.
void look_blend(ObjectSt* o, const float parent[4][4], const float* target, const float* limits, float weight) {
  // The look routine overwrites the rotation, so the old one is saved first; weight 0 puts it back
  // and weight 1 keeps the full turn. Each call starts from the last blended rotation, so a
  // repeated weight of 0.5 halves what is left, not the original turn.
  float before[4];
  std::memcpy(before, o->rot, sizeof before);
  ObjLookWorldTarget2_Xofs(o, parent, axisY, target, limits, 1.0f, 0.0f);
  for (int k = 0; k < 3; ++k) o->rot[k] = blend_angle(before[k], o->rot[k], weight);
  if (o->mtx) Anim_UpdateMyObjMatrix(o, parent);
}

void update_model_objects(StModel* model) {
  ObjectSt* root = model ? model->objects.get() : nullptr;
  if (root && model->obj_num > 0 && root->mtx) Anim_UpdateChildObjMatrix(root, model->mtx);
}

// The weapon arms' rest joint list: the two arm objects look level along the chest's heading.
alignas(16) uint8_t s_rest_list[2][RKJCON_ENTRY_BYTES];
const RkJconListSt* rest_list() {
  static RkJconListSt list{};
  // Filled on the first call and then reused. The limits take bytes 4 to 19 of an entry and the
  // speed bytes 20 to 23; the memset has cleared the others.
  if (!list.entries) {
    static constexpr uint8_t AIMED[2] = {17, 21};
    const float limits[4] = {-70, 70, -30, 30}, speed = 10.0f;
    for (int i = 0; i < 2; ++i) {
      uint8_t* e = s_rest_list[i];
      std::memset(e, 0, RKJCON_ENTRY_BYTES);
      e[0] = BODY_OBJECT;
      e[1] = AIMED[i];
      e[2] = BODY_OBJECT;
      std::memcpy(e + 4, limits, sizeof limits);
      std::memcpy(e + 20, &speed, 4);
    }
    list.count = 2;
    list.entries = s_rest_list[0];
  }
  return &list;
}
}  // namespace

int sighton_armweapon_R(RkPlayerSt* m, _rk_jointctrl* jc, void* arg) {
  // The reaction is reset at the start alone, while the aim point is fetched on each call so that
  // the arm follows a moving lock.
  if (first_frame(jc)) rkjcon_ResetReaction(m, ARM_REACTION, 30);
  alignas(16) float aim[4];
  rkwep_GetTargetPos(aim, m);
  const RkJconListSt list = aim_list(slot_of(arg));
  rkjcon_Play(m, aim, &list);
  return 1;
}

int sighton_weaponarm(RkPlayerSt* m, _rk_jointctrl* jc, void* arg) {
  if (first_frame(jc)) {
    rkjcon_ResetReaction(m, BODY_REACTION, 30);
    rkjcon_ResetReaction(m, SHOULDER_REACTION, 30);
  }
  alignas(16) float aim[4];
  rkwep_GetTargetPos(aim, m);
  const RkJconListSt list = aim_list(slot_of(arg));
  rkjcon_Play(m, aim, &list);
  return 1;
}

int sighton_rocket(RkPlayerSt* m, _rk_jointctrl* jc, void* arg) {
  _rk_weaponctrl* s = slot_of(arg);
  if (!s) return 0;
  StModel* primary = s->model[0].get();
  if (first_frame(jc) && primary && primary->objects)
    for (int i = 0; i < std::min<int>(primary->obj_num, 2); ++i) primary->objects.get()[i].stopped = 1;
  const float frames = float(jc->frames);
  // Object 1 sets off ten frames after object 0, yet both arrive at frame 30: at frame 20 the
  // weights are about 0.67 and 0.5.
  const float weight[2] = {std::min(frames / 30.0f, 1.0f), frames < 10.0f ? 0.0f : std::min((frames - 10.0f) / 20.0f, 1.0f)};
  // Holds the count at 30, where both weights are full, so it does not keep climbing during a long
  // aim.
  if (weight[1] >= 1.0f) jc->frames = 30;
  static constexpr float LIMITS[2][4] = {{-90, 20, 0, 0}, {-90, 90, -90, 90}};
  alignas(16) float aim[4];
  rkwep_GetTargetPos(aim, m);
  for (auto& g : s->model) {
    StModel* model = g.get();
    if (!model || !model->objects) continue;
    ObjectSt* o = model->objects.get();
    const int n = std::min<int>(model->obj_num, 2);
    for (int i = 0; i < n; ++i) {
      // Object 1 hangs from object 0, whose matrix look_blend has just recomputed. The loop has to
      // go in this order, or object 1 would turn against its parent's previous matrix.
      const float(*parent)[4] = i == 0 ? model->mtx : (o[0].mtx ? *o[0].mtx.get() : model->mtx);
      look_blend(&o[i], parent, aim, LIMITS[i], weight[i]);
    }
  }
  return 1;
}

int sighton_missile(RkPlayerSt* m, _rk_jointctrl* jc, void* arg) {
  _rk_weaponctrl* s = slot_of(arg);
  if (!s) return 0;
  alignas(16) float aim[4];
  // Pitch 0 with the mech's own heading: the launcher looks level ahead, whatever the lock holds.
  rkwep_GetFarPos(aim, m, 0.0f, heading_of(m));
  if (first_frame(jc))
    for (auto& g : s->model)
      if (StModel* model = g.get(); model && model->objects && model->obj_num > 0) model->objects.get()[0].stopped = 1;
  StModel* primary = s->model[0].get();
  if (!primary || !primary->objects || primary->obj_num == 0) return 1;
  static constexpr float LIMITS[4] = {-90, 90, -120, 120};
  const float weight = std::min(float(jc->frames) / 30.0f, 1.0f);
  look_blend(primary->objects.get(), primary->mtx, aim, LIMITS, weight);
  update_model_objects(primary);
  StModel* secondary = s->model[1].get();
  if (secondary && secondary->objects && secondary->obj_num > 0 && primary->obj_num >= 2) {
    look_blend(secondary->objects.get(), secondary->mtx, aim, LIMITS, weight);
    update_model_objects(secondary);
  }
  return 1;
}

int RkWep_SightOnCannon(RkPlayerSt* m, _rk_jointctrl* jc, void* arg) {
  _rk_weaponctrl* s = slot_of(arg);
  if (!s) return 0;
  alignas(16) float aim[4];
  rkwep_GetTargetPos(aim, m);
  const RkJconListSt list = aim_list(s);
  rkjcon_Play(m, aim, &list);
  static constexpr float LIMITS[4] = {-90, 90, -20, 20};
  // The first 30 frames use 20 as the easing value for both the barrels and the pose, so the
  // cannon swings in gently; later the values 3 and 2 let it follow the aim closely.
  const bool early = jc->frames < 30;
  for (auto& g : s->model) {
    StModel* model = g.get();
    if (!model || !model->objects || model->obj_num == 0) continue;
    ObjectSt* o = model->objects.get();
    o->stopped = 1;
    ObjLookWorldTarget2_Xofs(o, model->mtx, axisY, aim, LIMITS, early ? 20.0f : 3.0f, 0.0f);
    update_model_objects(model);
  }
  jc->step = 1;
  StModel* primary = s->model[0].get();
  StModel* body = m->body.get();
  if (!primary || !primary->objects || primary->obj_num == 0 || !primary->objects->mtx || !body || !body->objects ||
      body->obj_num <= BODY_OBJECT || !body->objects.get()[BODY_OBJECT].mtx)
    return 1;
  // The cannon's forward axis in the body object's frame gives the pitch of the pose.
  ObjectSt* chest = &body->objects.get()[BODY_OBJECT];
  const float(*bm)[4] = *chest->mtx.get();
  const float* z = (*primary->objects->mtx.get())[2];
  float local[3];
  // The dot products with the body matrix's rows undo the body's rotation, provided those rows are
  // perpendicular and equally long. The mech's own heading and lean therefore drop out of the
  // pitch.
  for (int r = 0; r < 3; ++r) local[r] = z[0] * bm[r][0] + z[1] * bm[r][1] + z[2] * bm[r][2];
  const int frame = rkwep_CannonPoseFrame(ps2_atan2f(local[1], local[2]));
  RkAnim_ChangeAnimGroupFrameStop(m, CANNON_GROUP, 0, 0, 30, 0);
  RkAnim_ChangeAnimGroupFrameStop(m, CANNON_GROUP, CANNON_POSE_MOTION, frame, early ? 20 : 2, 0);
  Anim_UpdateGroup(body, CANNON_GROUP);
  // The objects below the chest hang from its matrix, so theirs are rebuilt after the group update
  // to carry the new pose this frame.
  if (chest->child) Anim_UpdateChildObjMatrix(chest->child.get(), *chest->mtx.get());
  return 1;
}

int sightoff_weaponarm(RkPlayerSt* m, _rk_jointctrl*, void*) {
  StModel* body = m->body.get();
  if (!body || !body->objects || body->obj_num <= BODY_OBJECT || !body->objects.get()[BODY_OBJECT].mtx) return 0;
  const float(*bm)[4] = *body->objects.get()[BODY_OBJECT].mtx.get();
  float x[4] = {bm[0][0], bm[0][1], bm[0][2], 0.0f};
  sceVu0Normalize(x, x);
  // Taking the part along x out of world up (0, 1, 0) gives a basis whose z axis is horizontal
  // however the chest leans, because x cross y is proportional to (-x[2], 0, x[0]). For an
  // unturned chest the aim is its position moved 1500000000 along -z.
  const float d = x[1];
  float y[4] = {-x[0] * d, 1.0f - x[1] * d, -x[2] * d, 0.0f};
  sceVu0Normalize(y, y);
  float z[4];
  sceVu0OuterProduct(z, x, y);
  alignas(16) float aim[4];
  for (int k = 0; k < 3; ++k) aim[k] = s_farvec[0] * x[k] + s_farvec[1] * y[k] + s_farvec[2] * z[k] + bm[3][k];
  aim[3] = 1.0f;
  rkjcon_Play(m, aim, rest_list());
  return 1;
}

namespace {
// Indexed by aim_kind. Entry 0 is empty, and the range check in RkWep_StartNormalJcon has to match
// the table's length.
RkJconProc* const AIM_ROUTINE[6] = {nullptr, sighton_armweapon_R, sighton_rocket, RkWep_SightOnCannon,
                                   sighton_weaponarm, sighton_missile};
}  // namespace

// Clamping first keeps the frame inside the motion: a level cannon gives (pi/4) / (pi/2) * 9000 =
// 4500, and angles steeper than pi/4 stay on an end frame.
int rkwep_CannonPoseFrame(float a) {
  a = std::clamp(a, -QUARTER_PI, QUARTER_PI);
  return int((a + QUARTER_PI) / (CALC_PI / 2.0f) * float(CANNON_POSE_FRAMES));
}

// Applies pitch before heading, so the pitch tilts about the mech's own side axis, and then moves
// the point to the body centre. Heading 0 looks along -z. At this distance, lines from different
// muzzles to the point are practically parallel.
void rkwep_GetFarPos(float* out, RkPlayerSt* m, float pitch, float heading) {
  alignas(16) float r[4][4], v[4], c[4];
  sceVu0UnitMatrix(r);
  sceVu0RotMatrixX(r, r, pitch);
  sceVu0RotMatrixY(r, r, heading);
  sceVu0ApplyMatrix(v, r, s_farvec);
  body_centre(c, m);
  for (int k = 0; k < 3; ++k) out[k] = v[k] + c[k];
  out[3] = m->pos[3];
}

// Answers 1 with the first lock slot's aim point, 0 with the far point. It goes by the selected
// weapon, not by the slot a caller is handling, and a missile launcher gets the far point even
// when locked. The remainder keeps a selection such as 255 inside the weapon array.
int rkwep_GetTargetPos(float* out, RkPlayerSt* m) {
  const _weapon_st* w = m->weapon[m->weapon_sel[WEP_SEL_SELECTED] % RK_WEAPON_SLOTS].params.get();
  const StWeaponLockManage& l = m->lock;
  if (w && w->kind != WEP_KIND_MISSILE && Lock_IsLocked(l.slot[0])) {
    std::memcpy(out, l.slot[0].aim, 4 * sizeof(float));
    return 1;
  }
  rkwep_GetFarPos(out, m, -pitch_of(m), heading_of(m));
  return 0;
}

void RkWep_GetStdLock(RkPlayerSt* m, _rk_weaponctrl* s, int hand) {
  _weapon_st* w = s ? s->params.get() : nullptr;
  if (!m || !w || m->out_of_area || w->position == WEP_POS_INSIDE) return;
  alignas(16) float origin[4];
  body_centre(origin, m);
  origin[3] = 1.0f;
  // The lock is given a heading half a turn from the mech's own, wrapped again after the addition;
  // the branch without lock-on stores the same angles.
  alignas(16) const float angles[4] = {pitch_of(m), calc_wrap_angle(heading_of(m) + CALC_PI), 0.0f, 0.0f};
  if (w->lock_on) {
    const RkPlayerParamSt* p = m->asmp.asm_params.get();
    // Missing assembly parameters count as capacity 0, so a positive arm weight is then too much.
    // The flag is set or cleared on each locking call and so follows changes in weight.
    const int32_t capacity = p ? p->core.arm_load : 0;
    if (!(m->asmp.option_flags & OPTION_NO_HANDICAP) && m->asmp.arm_weight > capacity)
      m->lock.flags |= LOCK_MNG_HALF_LEAD;
    else
      m->lock.flags &= uint8_t(~LOCK_MNG_HALF_LEAD);
    Lock_GetLockX(&m->lock, origin, angles, w);
    return;
  }
  // A weapon without lock-on still needs its sight placed. A nonzero hand picks sight 0 and zero
  // picks sight 1.
  Lock_SetSight(&m->lock, hand ? 0 : 1, &w->sight);
  m->lock.sight[0] = angles[0];
  m->lock.sight[1] = angles[1];
}

// Aim kinds outside 1 to 5 are refused before the table is indexed. Kind 4 runs in jcon2 and the
// others in jcon1, so starting one leaves the other control as it was.
int RkWep_StartNormalJcon(RkPlayerSt* m, _rk_weaponctrl* s) {
  const _weapon_st* w = s ? s->params.get() : nullptr;
  if (!m || !w || w->aim_kind < 1 || w->aim_kind > 5) return 0;
  rkjcon_SetControl(w->aim_kind == 4 ? &m->jcon2 : &m->jcon1, s, AIM_ROUTINE[w->aim_kind]);
  return 1;
}

int RkWep_EndNormalJcon(RkPlayerSt* m, _rk_weaponctrl* s) {
  const _weapon_st* w = s ? s->params.get() : nullptr;
  if (!m || !w || w->aim_kind == 0) return 0;
  RkAnim_SynchroAnim(m, 1, 2, 30);
  RkAnim_SynchroAnim(m, 1, 4, 30);
  rkjcon_SetControl(&m->jcon1, nullptr, nullptr);
  // For weapon arms jcon2 is not emptied: the rest aim takes it over and levels the arms until
  // another routine is set.
  if (w->position == WEP_POS_ARMS) {
    rkjcon_ResetReaction(m, BODY_REACTION, 30);
    rkjcon_SetControl(&m->jcon2, s, sightoff_weaponarm);
  }
  return 1;
}
