// Mech boot-up at sortie start: RkCtrl_Init, RkCtrl_BootupStage, the placement calls and the body
// model's message function.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "lib/vu0/vu0.h"
#include "src/collision/hitprobe.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/lib/dfvu0.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkanim.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkboot.h"
#include "src/rk/parts/eo.h"
#include "src/rk/rkblade.h"
#include "src/rk/parts/ob.h"
#include "src/rk/rkcallees.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkeff.h"
#include "src/rk/rkgaze.h"
#include "src/rk/rkloader.h"
#include "src/rk/rkptsres.h"
#include "src/rk/rkse.h"
#include "src/rk/rksfx.h"
#include "src/rk/rktune.h"
#include "src/rk/rkuidev.h"
#include "src/stage/stage.h"
#include "src/stat/lock.h"

namespace {
// Every entry point that takes a slot number checks it here before indexing g_rk, so a bad number
// returns early and touches no mech.
bool slot_ok(int n) { return n >= 0 && n < RK_SLOTS; }

// Part positions of the assembly (RkAsmParamSt::part).
enum : int {
  POS_BOOSTER = 4, POS_INSIDE = 8, POS_EXT = 9, POS_BACK_RIGHT = 10, POS_BACK_LEFT = 11,
  POS_HAND_RIGHT = 12, POS_HAND_LEFT = 13, POS_SPARE_RIGHT = 14, POS_SPARE_LEFT = 15
};
// Part-model slots of the record (Part order: back L/R, extension L/R, hand L/R, auxiliary L/R).
enum : int { PM_BACK_L, PM_BACK_R, PM_EXT_L, PM_EXT_R, PM_HAND_L, PM_HAND_R, PM_AUX_L, PM_AUX_R };
constexpr int ARM_WEAPON = 2;         // arms whose arms are the weapons
constexpr int SPECIAL_EO = 0, SPECIAL_OB = 1, SPECIAL_GAZE = 3, SPECIAL_OPC = 4;
// Height is measured downwards, so a negative y puts the waiting mech 300 units above the origin.
constexpr float BOOT_DEPTH = -300.0f;
constexpr float BOOT_RADIUS = 7.0f;
constexpr float HEIGHT_ADD = 1.5f, EYE_BELOW = 1.6f;
constexpr int KEY_DELAY = 3;
constexpr float LOOP_DISTANCE = 2500.0f;
constexpr int LOOP_ENGINE_CHANNEL = 0, LOOP_BOOST_CHANNEL = 5, LOOP_THIRD_CHANNEL = 1, LOOP_THIRD_SOUND = 3;
constexpr uint16_t TEAM_FLAG_80 = 0x0800, TEAM_FLAG_40 = 0x0400;
constexpr float PROBE_RISE = 3.0f, PROBE_DEPTH = 100000.0f;
constexpr uint8_t FLOOR_INDEX_NONE = 0xFF;
constexpr int ALERTS = 16;
constexpr uint8_t MSG_MISSILE = 1, MSG_GUARDED = 2;
// Step 23 splits this halfword over two object fields: the low byte 0xFF goes to motion and the
// high byte 0x01 to group_bits.
constexpr int ANIM_HALFWORD_NONE_GROUP1 = 0x01FF;

// A position without a part holds a null parameter pointer. This is the test for every optional
// model and effect of the boot.
bool fitted(const RkAsmParamSt& as, int position) { return as.part[position].get() != nullptr; }

// Binds one object-matrix slot; false when the model is absent or has no such object.
bool bind(RkPlayerSt* mech, int slot, StModel* model, int object, int fallback = 1) {
  if (!model) return false;
  // A negative result counts as not found. Callers add up the true results to learn how many flame
  // markers a model has.
  return GRkUtil_GetObjCmat(&mech->obj_mtx[slot], model, object, fallback) >= 0;
}
// The head part: the body object whose matrix the eye slot hangs from.
constexpr int EYE_SLOT = 13, EYE_MARKER = 69;
// Finds the object by the address of its matrix, not by the matrix contents, so the slot must
// already have been bound to this body. Returns null when the body has no objects or none of them
// owns that matrix.
ObjectSt* head_part(StModel* body, const ObjCMatSt& slot) {
  if (!body || !body->objects) return nullptr;
  for (int i = 0; i < body->obj_num; ++i) {
    ObjectSt& o = body->objects.get()[i];
    if (o.mtx && o.mtx.get()[0] == slot.source.get()) return &o;
  }
  return nullptr;
}
void identity_rotation(ObjCMatSt& r) {
  // Resets rows 0 to 2 and leaves row 3 alone, so the slot loses its local rotation but keeps its
  // offset from the object.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) r.local[i][j] = i == j ? 1.0f : 0.0f;
}
void set_vec(float* v, float x, float y, float z, float w) { v[0] = x, v[1] = y, v[2] = z, v[3] = w; }

// Vibration pad by sortie type: -1 disables.
int vibra_port(int n) {
  switch (s_sortie.type) {
    case SORTIE_MISSION:
    case SORTIE_TEST_RUN:
    case SORTIE_ARENA:
    case SORTIE_ARENA3:
    case SORTIE_SINGLE:
      return n == 0 ? 0 : -1;
    case SORTIE_VERSUS:
    case SORTIE_VERSUS_NET:
      if (n == MyI.localPlayer) return 0;
      // The second local player gets pad 1 only while the screen shows two views; otherwise that
      // mech's vibration stays off.
      if (ViewNum == 2 && n == MyI.secondPlayer) return 1;
      return -1;
    default:
      return -1;
  }
}

// The object's world point in the body root's frame (transposed root rotation, root translation off).
void foot_point(float* out, const ObjCMatSt& r, const float (*root)[4]) {
  // Row 3 of the local matrix is the offset from the object. The source matrix takes it to world
  // space; without a source the offset itself is used as the world point.
  alignas(16) float world[4] = {r.local[3][0], r.local[3][1], r.local[3][2], 1.0f};
  const float(*src)[4] = r.source.get();
  if (src) rkvu0_ApplyMatrix(world, src, world);
  const float d[3] = {world[0] - root[3][0], world[1] - root[3][1], world[2] - root[3][2]};
  // Dot products with the root's rows apply the transposed rotation, which undoes the root's turn
  // as long as its rows are orthonormal. With row 0 = (0, 0, 1), a point 5 units along world z
  // gets x = 5 in the root's frame.
  for (int i = 0; i < 3; ++i) out[i] = d[0] * root[i][0] + d[1] * root[i][1] + d[2] * root[i][2];
  out[3] = 1.0f;
}

// slot is the effect's flame number and record the index into obj_mtx. The two run in different
// ranges, for example flame 2 on matrix 16.
void register_boost(RkEffectSt* e, RkPlayerSt* mech, int slot, int record, uint32_t mask, int colour) {
  ObjCMatSt& r = mech->obj_mtx[record];
  rkeff_RegisterBoost(e, slot, r.source.get(), &r, mask, colour);
}

void delete_markers(StModel* model) {
  // Call this only once all binds to the model's markers are done, since they look the marker
  // objects up. Null and empty models are skipped, so callers may pass optional ones.
  if (model && model->obj_num > 0 && model->objects) Model_DeleteDiscernVertex(model);
}
}  // namespace

// Must run before RkCtrl_BootupStage, which follows mech->inst without a check. RkInst_Init comes
// first because the getters after it hand out blocks belonging to the mech it sets up.
int RkCtrl_Init(int n) {
  if (!slot_ok(n)) return 0;
  RkInst_Init(n);
  RkPlayerSt* mech = &g_rk[n];
  rkeff_Init(RkCtrl_GetEffect(mech), mech);
  RkUidev_Init(RkCtrl_GetUidev(mech), mech);
  RkPtsRes_Init(RkCtrl_GetPartsRes(mech));
  mech->parts_res = RkCtrl_GetPartsRes(mech);
  mech->index = n;
  return 1;
}

// Runs once per sortie on a mech whose models are already loaded. The order of the numbered steps
// matters: matrices are bound before markers are deleted, the team is set before the lock mask,
// and the special unit is initialised before its nozzles are read.
void RkCtrl_BootupStage(int n) {
  if (!slot_ok(n)) return;
  RkPlayerSt* mech = &g_rk[n];
  RkInstMemSt* im = mech->inst.get();
  RkPlayerParamSt* params = RkInst_GetAllPartsParam(mech);
  auto* assembly = reinterpret_cast<const uint8_t*>(Sortie_GetRkAssembly(n));
  auto* option = reinterpret_cast<const uint8_t*>(Sortie_GetRkOption(n));
  // Without an assembly or an option record the boot stops here, before any model, matrix or
  // weapon has been set up.
  if (!assembly || !option) return;
  const int anim_id = RkLoader_GetAnimIdFromCoreArmLeg(params);
  rksfx_InitMapMagicTable();

  // 2. Tuning and the derived parameters.
  GRkTune_TuneAll(params, assembly + ASM_RECORD_TUNE);
  RkAsm_Interface(&mech->asmp, assembly, params, option, anim_id);
  RkAsmParamSt& as = mech->asmp;

  // 3. Pad device.
  RkUidevSt* dev = RkCtrl_GetUidev(mech);
  RkUidev_SetKeyConfig(dev, option + RK_OPTION_KEYCONF);
  RkUidev_ClearKeybuff(dev);
  RkUidev_SetKeyDeray(dev, KEY_DELAY);
  mech->dead = 0;
  mech->act_next = 0;

  // 4. Models.
  StModel* body = &MyRK[n];
  mech->body = body;
  mech->booster_model = &MyBST[n];
  // Kinds 0 and 1 come with a core model. For the others it is null, and the binds of slots 20 to
  // 23 below then simply fail.
  mech->core_model = as.special_kind < 2 ? &MyEOB[n] : nullptr;
  mech->inside_model = fitted(as, POS_INSIDE) ? &MyINS[n] : nullptr;
  // The order must match the PM_ enum, left before right: entry 4 is the left hand, which is
  // PM_HAND_L.
  StModel* parts[8] = {&MyLBW[n], &MyRBW[n], &MyLEX[n], &MyREX[n], &MyLHW[n], &MyRHW[n], &MyLCV[n], &MyRCV[n]};
  for (int i = 0; i < 8; ++i) mech->part_model[i] = parts[i];
  const bool tank = as.leg_type == RK_LEG_TANK;
  mech->subleg_model = tank || as.leg_type == RK_LEG_HOVER ? &MySLG[n] : nullptr;
  mech->object_ahead = nullptr;
  mech->body_objects = body->objects.get();
  StModel* booster = mech->booster_model.get();
  StModel* core = mech->core_model.get();
  StModel* subleg = mech->subleg_model.get();

  // 5. Animations of the body and its own models.
  RkAnim_InitModelAnimation(body);
  RkAnim_InitModelAnimation(booster);
  RkAnim_InitModelAnimation(core);
  if (subleg) RkAnim_InitModelAnimation(subleg);

  // 6. Animation groups of the body.
  const int arm_type = params->arms.b.c.kind;
  Anim_MakeGroup(body, 4, 3);
  Anim_MakeGroup(body, 3, 3);
  for (int i = 5; i <= 8; ++i) Anim_MakeGroup(body, i, arm_type == 1 ? 0x20 : 9);
  for (int i = 9; i <= 12; ++i) Anim_MakeGroup(body, i, arm_type == 1 ? 0x20 : 5);

  // 7. Absent parts have no model.
  if (!fitted(as, POS_BACK_LEFT)) mech->part_model[PM_BACK_L] = nullptr;
  if (!fitted(as, POS_BACK_RIGHT)) mech->part_model[PM_BACK_R] = nullptr;
  // Just arm kind 0 clears empty hands. With the other kinds the hand slots keep their models
  // whatever the hand positions hold.
  if (arm_type == 0) {
    if (!fitted(as, POS_HAND_LEFT)) mech->part_model[PM_HAND_L] = nullptr;
    if (!fitted(as, POS_HAND_RIGHT)) mech->part_model[PM_HAND_R] = nullptr;
  }
  // One extension part covers both sides, so both models come and go together.
  if (!fitted(as, POS_EXT)) mech->part_model[PM_EXT_L] = mech->part_model[PM_EXT_R] = nullptr;
  for (auto& m : mech->part_model) RkAnim_InitModelAnimation(m.get());
  // The spare weapons have no slot in the mech record; here and in step 28 their models are taken
  // straight from the per-mech arrays.
  if (fitted(as, POS_SPARE_LEFT)) RkAnim_InitModelAnimation(&MyLSW[n]);
  if (fitted(as, POS_SPARE_RIGHT)) RkAnim_InitModelAnimation(&MyRSW[n]);

  // 8. The 28 object matrices.
  RkSfxSt* sfx = RkCtrl_GetSfxHead(mech);
  static constexpr int first_objects[4] = {0, 2, 4, 6};
  for (int i = 0; i < 4; ++i) bind(mech, i, body, first_objects[i]);
  bind(mech, 4, body, as.hand_joint[0]);
  bind(mech, 5, body, as.hand_joint[1]);
  bind(mech, 6, body, 40);
  bind(mech, 7, body, 41);
  bind(mech, 8, body, 61);
  // Remembered for step 9, so that a foot without its object gets no foot point computed from an
  // unbound slot.
  bool foot_found[4];
  for (int i = 0; i < 4; ++i) foot_found[i] = bind(mech, 9 + i, body, 63 + i);
  sfx->main_flames = fitted(as, POS_BOOSTER) ? 2 : 0;
  bind(mech, EYE_SLOT, body, EYE_MARKER);
  bind(mech, 14, booster, 72);
  bind(mech, 15, booster, 73);
  // The two main flame slots 14 and 15 have just been bound to booster objects, so its markers are
  // no longer needed.
  delete_markers(booster);
  int count = 0;
  // Step 24 uses the count as a range starting at slot 16, so a model has to fill its markers from
  // object 74 upwards without a gap. With objects 74 and 75 present the count is 2 and slots 16
  // and 17 get flames.
  for (int i = 0; i < 4; ++i) count += bind(mech, 16 + i, body, 74 + i) ? 1 : 0;
  sfx->body_flames = uint8_t(count);
  for (int i = 0; i < 4; ++i) bind(mech, 20 + i, core, 12 + i);
  // A tank carries its lower flames on the sub-leg model, the other leg types on the core. If that
  // model is null, both binds fail and the count is 0.
  StModel* lower = tank ? subleg : core;
  count = 0;
  for (int i = 0; i < 2; ++i) count += bind(mech, 24 + i, lower, 100 + i) ? 1 : 0;
  sfx->lower_flames = uint8_t(count);
  // The core's markers go only now: a biped's lower flames sit on them.
  if (tank) delete_markers(subleg);
  delete_markers(core);
  // Slots 26 and 27 are where step 24 attaches the blade or shield. Arms that are weapons have one
  // on each side of the body itself; otherwise slot 26 alone is bound, to the left-hand model.
  if (arm_type == ARM_WEAPON) {
    bind(mech, 26, body, 12);
    bind(mech, 27, body, 13);
  } else {
    bind(mech, 26, mech->part_model[PM_HAND_L].get(), 12);
  }
  // Comes after the binds because they fill the same records. These slots take over the rotation
  // of their object, with just the offset kept from the local part.
  for (int s : {0, 1, 4, 5, 26, 27, 6, 7}) identity_rotation(mech->obj_mtx[s]);

  // 9. Foot points in the body root's frame.
  const ObjectSt* root = body->objects.get();
  if (root && body->obj_num > 0 && root->mtx) {
    for (int i = 0; i < 4; ++i)
      if (foot_found[i]) foot_point(mech->foot[i], mech->obj_mtx[9 + i], *root->mtx.get());
  }

  // 10-11. Joint controls and the body's message function.
  rkjcon_Init(&mech->jcon1);
  rkjcon_Init(&mech->jcon2);
  // The function casts its first argument back to a mech, so msg_func and msg_ctx have to be set
  // as a pair.
  body->msg_func = RK_msgfunc;
  body->msg_ctx = mech;

  // 12. Team bits.
  if (n < NowUserPlayerNum) {
    // A user's mech takes the team bit of its own slot: mech 2 gets 1 << 2 = 4.
    body->team = uint16_t(body->team | 1u << n);
  } else {
    StStageHeaderInfo h{};
    StageHeader_GetInfo(&h);
    // Other mechs take their team from the stage entries that follow the chrNum first ones. With
    // one user and chrNum 5, mech 2 reads entry 2 - 1 + 5 = 6. Without an entry the team stays as
    // it was.
    if (const ArraySt* e = Stage_GetArrayPointer(3, n - NowUserPlayerNum + h.chrNum)) body->team |= e->team;
  }
  if (as.assembly_flags & 0x80) body->team |= TEAM_FLAG_80;
  if (as.assembly_flags & 0x40) body->team |= TEAM_FLAG_40;

  // 13. Lock manager.
  StWeaponLockManage& lock = mech->lock;
  Lock_InitMng(&lock);
  Lock_SetDeflectionDb(&lock, &mech->lock_lead);
  Lock_ClearMng(&lock, 0);
  Lock_ClearMng(&lock, 1);
  lock.owner_type = 2;
  lock.owner_index = n;
  // Replaces the low three bits with those of the body's team and keeps the rest, which is why
  // step 12 has to come first. DF_PLAY_ResetCF may later change the low four bits in both places.
  lock.lock_mask = uint16_t((lock.lock_mask & ~7u) | (body->team & 7u) | LOCK_TEAM_LOCKABLE);
  lock.work.own_range = params->fcs.sight[0].range;
  const float counter = float(params->ext.range);
  // icpt_range2 is already a square, so the extension's range is squared for the comparison and
  // one root gives the larger range. With 10000 and a range of 80 the result is sqrt(max(10000,
  // 6400)) = 100.
  body->range = std::sqrt(std::fmax(as.icpt_range2, counter * counter));

  // 14-16. Sounds, vibration, view and radar.
  rkse_Init(mech);
  mech->lock_jam_frames = 0;
  mech->radar_jam_frames = 0;
  im->head.radar_countdown = 0;
  Vibra_Init(&im->head.vibra, vibra_port(n));
  mech->view_timer = 0;
  set_vec(mech->view_angle, 0, 0, 0, 1);
  set_vec(mech->view_speed, 0, 0, 0, 1);
  mech->radar_range = as.radar_range;
  im->head.radar_ready = as.radar_range > 0.0f ? 1 : 0;
  mech->hook_missile_launch = nullptr;
  mech->hook_missile_count = nullptr;
  mech->hook_missile_callback = nullptr;
  mech->hook_hit = nullptr;

  // 17-18. Actions, weapons, blades and the special unit.
  RkAct_Init(RkCtrl_GetAct(mech), mech);
  RkWep_Init(mech->ctrl->weapon.get());
  rkblade_Init(RkCtrl_GetPartsBlade(mech), mech);
  // special_proc and special_arg belong together: the argument is the block the init call has just
  // prepared. Kinds without a case, such as 2, install neither.
  switch (as.special_kind) {
    case SPECIAL_EO:
      rkeo_Init(RkInst_GetPartsEo(mech), mech);
      mech->inst->head.special_proc = rkeo_Exec;
      mech->inst->head.special_arg = RkInst_GetPartsEo(mech);
      break;
    case SPECIAL_OB:
      rkob_Init(RkInst_GetPartsOb(mech), mech);
      mech->inst->head.special_proc = rkob_Exec;
      mech->inst->head.special_arg = RkInst_GetPartsOb(mech);
      break;
    case SPECIAL_GAZE:
      RkGaze_Init(RkInst_GetPartsGaze(mech), mech);
      mech->inst->head.special_proc = RkGaze_Exec;
      mech->inst->head.special_arg = RkInst_GetPartsGaze(mech);
      break;
    case SPECIAL_OPC:
      RkOpc_Init(RkInst_GetPartsOpc(mech), mech);
      mech->inst->head.special_proc = RkOpc_Exec;
      mech->inst->head.special_arg = RkInst_GetPartsOpc(mech);
      break;
    default: break;
  }

  // 19-21. State, extension, AP, energy, weapons and part destruction.
  mech->state = 0;
  mech->effect_req = 0;
  mech->area_state = 0;
  mech->shield_up = 0;
  mech->death_counter = 0;
  mech->special = 0;
  rkext_Init(RkInst_GetPartsExt(mech), reinterpret_cast<RkParamExtSt*>(as.part[POS_EXT].get()), mech);
  std::memcpy(mech->def_use, as.def_base, sizeof mech->def_use);
  mech->ap = as.max_ap;
  mech->last_object = uint8_t(body->obj_num - 1);
  const int32_t full = as.energy_capacity, red = as.generator_value;
  mech->energy_gauge = full;
  mech->energy_reserve = 4 * red;
  // The last part of the gauge, red, is stored fourfold. With a capacity of 10000 and red of 1000,
  // energy starts at 10000 - 1000 + 4000 = 13000 and the reserve at 4000, while the gauge value
  // stays 10000.
  mech->energy = mech->energy_max = full - red + 4 * red;
  RkWep_InitAllWeapons(mech);
  RkPtsDstry_Init(im->list.parts_destroy.get(), mech);

  // 22. The pose until the mech is placed.
  set_vec(mech->pos, 0, BOOT_DEPTH, 0, 1);
  set_vec(mech->rot, 0, 0, 0, 1);
  im->head.floor_model = nullptr;
  set_vec(im->head.carry, 0, 0, 0, 1);
  set_vec(im->head.floor_rot, 0, 0, 0, 1);
  set_vec(mech->floor_ref, 0, 0, 0, 1);
  sceVu0UnitMatrix(im->head.floor_mtx);
  // Mech and body model each hold a radius and a height, and the collision code reads both copies,
  // so they are written together.
  mech->radius = body->radius = BOOT_RADIUS;
  // The first pose is set, advanced and written to the object matrices here, so the steps after it
  // work with a posed body.
  Anim_SetAnim(body, 0, 0);
  Anim_Update(body);
  RkAnim_UpdateAllObjMatrix(body);
  mech->height = body->height = as.body_tall + HEIGHT_ADD;
  // With a body_tall of 8 the height is 9.5 and the eye height 7.9.
  mech->eye_height = mech->height - EYE_BELOW;
  mech->temperature = 0.0f;
  mech->vstep = as.rise_value;
  // FLT_MAX means no water. As heights grow downwards, it lies below any position, and the water
  // tests of the collision steps fail by themselves.
  mech->water_height = FLT_MAX;
  set_vec(mech->velocity, 0, 0, 0, 0);
  mech->input_free = 1;
  set_vec(mech->tank_ref, 0, 1, 0, 1);

  // 23. Back weapons with their own animation start it.
  for (int s : {PM_BACK_L, PM_BACK_R}) {
    StModel* m = mech->part_model[s].get();
    // Back weapons without a motion table have nothing to play and keep their objects as loaded.
    if (!m || !m->motion_table) continue;
    set_vec(m->pos, 0, 0, 0, 1);
    set_vec(m->rot, 0, 0, 0, 1);
    ObjectSt* o = m->objects.get();
    for (int i = 0; o && i < m->obj_num; ++i) {
      o[i].motion = uint8_t(ANIM_HALFWORD_NONE_GROUP1 & 0xFF);
      o[i].group_bits = uint8_t(ANIM_HALFWORD_NONE_GROUP1 >> 8);
    }
    Anim_SetAnim(m, 0, 1);
  }

  // 24. Effects.
  RkEffectSt* e = RkCtrl_GetEffect(mech);
  rkeff_SetBoostParam(e, 0);
  rkeff_SetBoostParam(e, 1);
  const bool has_booster = fitted(as, POS_BOOSTER);
  // The main flames need a booster and biped or quad legs. Other leg types keep sfx->main_flames
  // at its value but register nothing in effect slots 0 and 1.
  if ((as.leg_type == RK_LEG_BIPED || as.leg_type == RK_LEG_QUAD) && has_booster) {
    rkeff_CopyBoostColor(e, 1, 0);
    register_boost(e, mech, 0, 14, 8, 0);
    register_boost(e, mech, 1, 15, 8, 0);
  }
  if (as.asm_flags & 0x200) {
    rkeff_SetBoostParam(e, 3);
    // Weapon 1 belongs to the left back model and weapon 2 to the right one. Their first muzzle
    // matrix doubles as the flame's anchor, so a change to the muzzle binding also moves the
    // flame.
    ObjCMatSt* left = &mech->weapon[1].muzzle[0];
    ObjCMatSt* right = &mech->weapon[2].muzzle[0];
    if (StModel* m = mech->part_model[PM_BACK_L].get()) GRkUtil_GetObjCmat(left, m, 12, 0);
    if (StModel* m = mech->part_model[PM_BACK_R].get()) GRkUtil_GetObjCmat(right, m, 12, 0);
    if (has_booster) rkeff_CopyBoostColor(e, 3, 0);
    rkeff_RegisterBoost(e, 12, right->source.get(), right, 8, 1);
    rkeff_RegisterBoost(e, 13, left->source.get(), left, 8, 1);
  }
  const uint32_t body_mask = tank || as.leg_type == RK_LEG_HOVER ? 8 : 12;
  for (int i = 0; i < sfx->body_flames; ++i) register_boost(e, mech, 2 + i, 16 + i, body_mask, 1);
  // rkob_Init has run in step 18, so its block can be read here. The count must stay within the
  // four core slots 20 to 23; the next slots hold the lower flames. Blade effects start at 2
  // because 0 and 1 are the hand blades.
  const int nozzles = as.special_kind == SPECIAL_OB ? rkob_Get(mech)->nozzles : 0;
  for (int i = 0; i < nozzles; ++i) rkeff_RegisterBlade(e, 2 + i, 0, 6, &mech->obj_mtx[20 + i]);
  for (int i = 0; i < sfx->lower_flames; ++i) register_boost(e, mech, 6 + i, 24 + i, 8, 0);
  if (tank)
    for (int i = 13; i <= 15; ++i) rksfx_ChangeMagicTable(i, 408);
  // Needs the position of step 22, since the shake is created at mech->pos.
  sfx->shake = DF_SHAKE_AppearShake(mech->pos, -1);
  // Kinds 0 and 1 are blades and kind 2 is a shield. A fitted left hand wins; the pair of blades
  // on slots 26 and 27 is for weapon arms with no left-hand part.
  if (as.left_hand_kind < 2) {
    if (fitted(as, POS_HAND_LEFT)) {
      rkeff_RegisterBlade(e, 0, 6, 2, &mech->obj_mtx[26]);
    } else if (arm_type == ARM_WEAPON) {
      rkeff_RegisterBlade(e, 0, 2, 3, &mech->obj_mtx[26]);
      rkeff_RegisterBlade(e, 1, 2, 3, &mech->obj_mtx[27]);
    }
  } else if (as.left_hand_kind == 2) {
    rkeff_RegisterShield(e, 0, 6, 2, &mech->obj_mtx[26]);
  }

  // 25. The eye glow of a monoeye head.
  mech->eye_handle = 0xFF;
  RkPartsResSt* res = RkCtrl_GetPartsRes(mech);
  if (void* tp2 = RkPtsRes_GetMonoeyeTp2(res)) {
    const int32_t colour[4] = {as.head_colour[0], as.head_colour[1], as.head_colour[2], 0x80};
    mech->eye_handle = uint8_t(DF_EYE2_AppearEye(tp2, RkPtsRes_GetMonoeyeTm2(res), body,
                                                 head_part(body, mech->obj_mtx[EYE_SLOT]), &mech->obj_mtx[EYE_SLOT],
                                                 colour));
  }

  // 26. Loop sounds.
  // A description without sound (-1) starts nothing.
  const void* row = as.leg_row.get();
  // Loop 0 of the leg row goes to channel 0 and loop 1 to channel 5. Channel 1 is started
  // separately below with a fixed sound.
  for (int i = 0; i < 2; ++i) {
    const int sound = RkSe_LoopInfo(row, i).sound;
    if (sound >= 0) rkse_PutLoopSeVolToneDist(mech, i == 0 ? LOOP_ENGINE_CHANNEL : LOOP_BOOST_CHANNEL, sound, 0, 0,
                                              LOOP_DISTANCE);
  }
  rkse_PutLoopSeVolToneDist(mech, LOOP_THIRD_CHANNEL, LOOP_THIRD_SOUND, 0, 0, LOOP_DISTANCE);

  // 27. Action 0.
  RK_SetAction(mech, 0);
  RkAct_Exec(mech);
  // Cleared after action 0 has run once, so the mech leaves the boot with control enabled whatever
  // that action did to the bit.
  mech->state = uint16_t(mech->state & ~RK_STATE_CONTROL_OFF);
  // Relies on step 19 to 21 having initialised the weapons. While the scene is locked the hand
  // stays empty.
  if (!MyI.sceneLock && mech->hand_empty) RkWep_EquipWeapon(mech, mech->weapon_sel[0]);

  // 28. No model of the mech keeps its marker vertices.
  StModel* all[15] = {body, booster, core, subleg, mech->inside_model.get()};
  // Entries 5 to 12 take the eight part models, between the five main models and the two spares.
  // Null entries are fine, as delete_markers skips them.
  for (int i = 0; i < 8; ++i) all[5 + i] = mech->part_model[i].get();
  all[13] = fitted(as, POS_SPARE_LEFT) ? &MyLSW[n] : nullptr;
  all[14] = fitted(as, POS_SPARE_RIGHT) ? &MyRSW[n] : nullptr;
  for (StModel* m : all) delete_markers(m);
}

// Sets the pose on both the mech and its body model so that they agree. It looks for no floor, so
// DF_PLAY_DecideParent has to follow once the mech is placed.
void DF_PLAY_InitLocation(int n, const float* position, float heading) {
  if (!slot_ok(n) || !position) return;
  RkPlayerSt* mech = &g_rk[n];
  set_vec(mech->pos, position[0], position[1], position[2], 1.0f);
  mech->rot[0] = 0.0f;
  mech->rot[1] = heading;
  mech->rot[2] = 0.0f;
  if (StModel* body = mech->body.get()) {
    std::memcpy(body->pos, mech->pos, sizeof body->pos);
    std::memcpy(body->rot, mech->rot, sizeof body->rot);
  }
}

// Replaces the low four bits in the body's team and in the lock mask alike, so collision and
// lock-on keep the same group. Higher bits survive: 0x0C02 with team 5 becomes 0x0C05.
void DF_PLAY_ResetCF(int n, int team) {
  if (!slot_ok(n)) return;
  RkPlayerSt* mech = &g_rk[n];
  if (StModel* body = mech->body.get()) body->team = uint16_t((body->team & ~0xFu) | (team & 0xF));
  mech->lock.lock_mask = uint16_t((mech->lock.lock_mask & ~0xFu) | uint32_t(team & 0xF));
}

void DF_PLAY_DecideParent(int n) {
  if (!slot_ok(n)) return;
  RkPlayerSt* mech = &g_rk[n];
  StModel* body = mech->body.get();
  if (!body) return;
  // The probe starts above the feet (y points down) so that a mech on a floor finds that floor.
  alignas(16) float point[4] = {mech->pos[0], mech->pos[1] - PROBE_RISE, mech->pos[2], 1.0f};
  alignas(16) float out[4];
  StModel* floor = DF_HIT_DecideParent(body, point, PROBE_DEPTH, body->radius, out);
  // With nothing below, the map model serves as the parent, and the part models are given the same
  // one as the body.
  if (!floor) floor = Map;
  body->floor_model = floor;
  body->marker = FLOOR_INDEX_NONE;
  for (auto& pm : mech->part_model)
    if (StModel* m = pm.get()) m->floor_model = body->floor_model;
}

// Called through the body model's msg_func with msg_ctx as ctx. The result is 0 for every message,
// including unknown ones.
int RK_msgfunc(void* ctx, int message, StModel* data, void*) {
  auto* mech = static_cast<RkPlayerSt*>(ctx);
  if (!mech) return 0;
  if (message == MSG_GUARDED) {
    mech->state |= RK_STATE_GUARDED;
    return 0;
  }
  if (message != MSG_MISSILE || !mech->inst) return 0;
  RkMissileAlertSt* alert = mech->inst->head.alert;
  void* missile = data;
  int chosen = -1, first_free = -1;
  // One pass finds the missile's existing entry and the first free one. It runs to the end even
  // after a match so that later duplicates are cleared too.
  for (int i = 0; i < ALERTS; ++i) {
    void* m = alert[i].missile.get();
    if (m == missile) {
      if (chosen < 0) chosen = i;
      else alert[i].missile = nullptr;  // a later duplicate goes
    } else if (!m && first_free < 0) {
      first_free = i;
    }
  }
  // A missile not yet listed takes the free entry. When all 16 are in use by others the message is
  // dropped.
  if (chosen < 0 && first_free >= 0) {
    chosen = first_free;
    alert[chosen].missile = missile;
  }
  // A repeated message from a listed missile sets its state back to 0 as well, the same as for a
  // new entry.
  if (chosen >= 0) alert[chosen].state = 0;
  return 0;
}
