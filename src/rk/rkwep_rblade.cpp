// Weapon kind 4, the arm blade: a trigger swings the blade with a body motion; during a window of
// the swing's frames a collision segment sweeps along the blade and its hits strike mechs, enemies
// and stage models. Also the hit segment the melee blade shares.
#include "src/rk/rkwep_rblade.h"

#include <cmath>
#include <cstring>

#include "src/com/com.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/main/sinfo.h"
#include "src/rk/combat.h"
#include "src/rk/rkact.h"
#include "src/rk/rkanim.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkeff.h"
#include "src/rk/rkse.h"
#include "src/rk/rktune.h"
#include "src/rk/rkuidev.h"
#include "src/sfx/magic.h"
#include "src/sound/sndse.h"

namespace {
constexpr int PART_ROW = 5, BLADE_ENTRY = 2, SLASH_MAGIC = 1, HIT_MAGIC = 3, TIP_OBJECT = 12;
// Bit 5 and group value 32 name the same group, since 1 << 5 = 32: the value is written to the
// objects, the bit is used to ask whether the swing motion has ended.
constexpr int MOTION_GROUND = 71, SWING_GROUP_BIT = 5;
constexpr uint8_t GROUP_SWING = 32, GROUP_BODY = 3, GROUP_ARM_REST = 9, GROUP_ARM_SHIELD = 8, GROUP_HAND = 5;
constexpr int KEY_LEFT_FIRE = 7;
constexpr int SE_SWING = 63, SE_OPEN = 62, SE_HIT = 64;
constexpr int SE_VOLUME = 24, SE_DISTANCE = 36;  // the arm blade's entries of the mech sound parameters
constexpr float HIT_SE_DISTANCE = 2500.0f;
constexpr float MIN_REACH = 0.001f;
// Hit-window fields of the leg-type data record: ground start and end, air start and end.
constexpr int WINDOW_GROUND = 50, WINDOW_AIR = 54;

RkEffectSt* effect_of(RkPlayerSt* m) { return m && m->ctrl ? RkCtrl_GetEffect(m) : nullptr; }
// Gives null for a null mech or one without control data, which the callers use as their only
// test.
RkBladeSlotSt* hit_slot(RkPlayerSt* m) {
  RkEffectSt* e = effect_of(m);
  return e ? &e->blade[RKRB_EFFECT_SLOT] : nullptr;
}
// The swing stage lives in the mech's weapon_sel bytes and not in the blade's block, so
// RkCtrl_ClearRbladeStage can reset it without having the block.
uint8_t& stage_of(RkPlayerSt* m) { return m->weapon_sel[WEP_SEL_RBLADE]; }

// Both ends are included, and the range is cut at the model's object count, so a body with fewer
// objects is not overrun.
void set_groups(RkPlayerSt* m, int first, int last, uint8_t bits) {
  StModel* body = m->body.get();
  if (!body || !body->objects) return;
  ObjectSt* o = body->objects.get();
  for (int i = first; i <= last && i < body->obj_num; ++i) o[i].group_bits = bits;
}

int swing_frame(RkPlayerSt* m) {
  StModel* body = m->body.get();
  // Object 3 belongs to the objects ontrigger_rb puts in the swing group, so its frame is the
  // progress of the swing. Without such an object the frame reads 0.
  return body && body->objects && body->obj_num > 3 ? body->objects.get()[3].frame : 0;
}

// The hit window of the running swing from the leg-type data record.
void window(RkPlayerSt* m, int air, int* start, int* end) {
  const RkLegRowSt* row = m->asmp.leg_row.get();
  uint16_t a = 0, b = 0;
  if (row) {
    const int at = air ? WINDOW_AIR : WINDOW_GROUND;
    // Each window is two 16-bit values side by side: the ground start at byte 50 and its end at
    // 52, the air pair at 54 and 56. A missing row gives a window of 0 to 0.
    std::memcpy(&a, row->b + at, 2);
    std::memcpy(&b, row->b + at + 2, 2);
  }
  *start = a;
  *end = b;
}

float reach_of(RkPartsRbladeSt* b) {
  const RkParamArmWeaponSt* p = b->part.get();
  return p ? rkblade_ReadValues(p, RK_BLADE_VALUES_ARM_RIGHT).reach : 0.0f;
}

int blade_hit_callback(void* user, void* hit, int32_t code);

// Switches the segment on or off, and also moves it: calling it again with on set places the
// existing segment at the blade's present position.
void set_blade_hit(RkPlayerSt* m, int on) {
  RkPartsRbladeSt* b = rkrb_Of(m);
  RkBladeSlotSt* s = hit_slot(m);
  if (!b || !s) return;
  rkblade_SetHitSegment(m, s, reach_of(b), 0.0f, blade_hit_callback, on);
}

// Called for a hit of the segment, with the mech registered as user. Returns 0 when the blade is
// gone or the hit cannot be decoded, and 1 after the hit has been dealt and its effect shown.
int blade_hit_callback(void* user, void* hit, int32_t code) {
  auto* m = static_cast<RkPlayerSt*>(user);
  RkPartsRbladeSt* b = rkrb_Of(m);
  RkBladeSlotSt* s = hit_slot(m);
  if (!b || !s || !b->slot || s->id < 0) return 0;
  RkBladeHitSt h{};
  if (!rkblade_DecodeHit(hit, code, &h)) return 0;
  const _weapon_st* w = b->slot->params.get();
  const uint8_t* launch = w ? static_cast<const uint8_t*>(w->launch.get()) : nullptr;
  // The damage record begins 4 bytes into the launch data. It is null when the weapon has none,
  // and is passed on as such.
  const auto* hp = reinterpret_cast<const RkDamageSt*>(launch ? launch + 4 : nullptr);
  alignas(16) float at[4] = {0, 0, 0, 1}, vel[4] = {0, 0, 0, 0};
  // Kind 3 indexes the enemies and kind 4 the mechs. Other kinds are stage models, which use the
  // exact point of contact; for the two fighters the segment's own position and velocity are
  // taken.
  if (h.kind != 3 && h.kind != 4) {
    DF_COLL_GetHitLoc(s->id, at);
    DF_SPELL2_MapHitProc_Param(h.kind, h.index, at, RK_ATTACKER_MECH, m->index, hp);
  } else {
    DF_COLL_GetPos(s->id, at);
    DF_COLL_GetVel(s->id, vel, nullptr);
    if (h.kind == 4) {
      RkCtrl_HitAttack(&g_rk[h.index], hp, vel, at, RK_ATTACKER_MECH, m->index);
    } else {
      const int64_t before = CombatRecord_KillTotal();
      Enemy_SFXHit(DFene_GetEnemy(h.index), hp, vel, at, RK_ATTACKER_MECH, m->index);
      // The enemy call is not asked whether it killed; a rise in the kill total across the call
      // shows it.
      if (CombatRecord_KillTotal() > before) SetBladeKillIncrease();
    }
    // Bit 0 limits the sound, the hit state and the statistics to once per swing, while the damage
    // calls above are not held back by it. Switching the segment off clears the bit.
    if (!(s->hit_flags & 1)) {
      s->hit_flags |= 1;
      Voice_CallPoint(SE_HIT, 127, at, HIT_SE_DISTANCE);
      m->state |= RK_STATE_HIT;
      if (m->index == 0) Info_IncData(INFO_PLAYER, 9, 0, 0);
      // Striking the own mech is not recorded as a hit.
      if (!(h.kind == 4 && h.index == m->index)) CombatRecord_OnHit(m->index, w ? w->part_id : 0, hp);
    }
  }
  DF_MAGIC2_AppearMagicPtr(b->hit_magic.get(), b->effect_set.get(), at, nullptr, nullptr, 0, nullptr, nullptr, 0);
  return 1;
}

int onequip_rb(RkPlayerSt*, _rk_weaponctrl* s) {
  rkwep_SetFunc(s, rb_manage);
  weapon_changeanim(s, s->params->anim[0], 10, 0);
  return 1;
}

int onrelease_rb(RkPlayerSt* m, _rk_weaponctrl* s) {
  // The blade cannot be put away in the middle of a swing.
  if (stage_of(m) != RKRB_IDLE) return 0;
  weapon_changeanim(s, s->params->anim[1], 10, 0);
  return 1;
}

int ontrigger_rb(RkPlayerSt* m, _rk_weaponctrl* s) {
  RkPartsRbladeSt* b = rkrb_Of(m);
  _weapon_st* w = s->params.get();
  // The round is spent first; if that is refused, no heat is added and no motion starts. rb_manage
  // enters the swing only on a return of 1.
  if (!b || !b->slot || !RkWep_DecBullet(m, w)) return 0;
  b->air_swing = m->action == RKACT_FLY ? 1 : 0;
  // 71 on the ground and 72 in flight. The value is kept because the recovery step has to ask for
  // the end of this same motion, and air_swing also picks the hit window.
  b->swing_motion = uint8_t(MOTION_GROUND + b->air_swing);
  if (const RkParamArmWeaponSt* p = b->part.get()) RkCtrl_AddHeat(m, rkblade_ReadValues(p, RK_BLADE_VALUES_ARM_RIGHT).heat);
  s->wait = w->reload;
  set_groups(m, 3, 4, GROUP_SWING);
  set_groups(m, 9, 12, GROUP_SWING);
  // With the shield up, objects 5 to 8 stay out of the swing group, so the raised arm is not
  // pulled into the motion.
  if (!m->shield_up) set_groups(m, 5, 8, GROUP_SWING);
  RkAnim_ChangeAnimGroup(m, GROUP_SWING, b->swing_motion, 20, 0);
  weapon_setanim(s, w->anim[2], 0);
  if (RkWeaponHandler* cb = s->shot_callback.get()) cb(m, s);
  return 1;
}

int shotcb_rb(RkPlayerSt*, _rk_weaponctrl*) { return 1; }
int onfree_rb(RkPlayerSt*, _rk_weaponctrl*) { return 1; }
}  // namespace

// ---- the blade values and the hit segment ----
RkBladeValuesSt rkblade_ReadValues(const void* part, int at) {
  RkBladeValuesSt v{};
  // Copied bytewise, as the values sit at an arbitrary offset in the part. A null part gives
  // zeros, which means no reach and no heat.
  if (part) std::memcpy(&v, static_cast<const uint8_t*>(part) + at, sizeof v);
  return v;
}

int rkblade_SlotMatrix(const RkBladeSlotSt* s, float out[4][4]) {
  const ObjCMatSt* rec = s ? s->local.get() : nullptr;
  if (!rec || !rec->source) return 0;
  const float(*src)[4] = rec->source.get();
  // Local matrix times source matrix, for row vectors, so the position ends up in row 3. The
  // product is built in r and copied last, so out may overlap an input. On failure out is left as
  // it was.
  float r[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[i][j] = rec->local[i][0] * src[0][j] + rec->local[i][1] * src[1][j] + rec->local[i][2] * src[2][j] +
                rec->local[i][3] * src[3][j];
  std::memcpy(out, r, sizeof r);
  return 1;
}

// The base is the position row and the axis is row 1 scaled to length 1: a row of (0, 2, 0) gives
// (0, 1, 0). A row of zero length gives a zero axis and no division.
int rkblade_BaseAxis(const RkBladeSlotSt* s, float* base, float* axis) {
  float mtx[4][4];
  if (!rkblade_SlotMatrix(s, mtx)) return 0;
  for (int k = 0; k < 3; ++k) base[k] = mtx[3][k];
  base[3] = 1.0f;
  const float len = std::sqrt(mtx[1][0] * mtx[1][0] + mtx[1][1] * mtx[1][1] + mtx[1][2] * mtx[1][2]);
  for (int k = 0; k < 3; ++k) axis[k] = len > 0.0f ? mtx[1][k] / len : 0.0f;
  axis[3] = 0.0f;
  return 1;
}

void rkblade_SetHitSegment(RkPlayerSt* m, RkBladeSlotSt* s, float reach, float margin, CollCallback* cb, int on) {
  if (!m || !s) return;
  // A negative or tiny reach (damaged part data) makes no segment, as zero does.
  if (!on || !(reach >= MIN_REACH)) {
    if (s->id >= 0) DF_COLL_Delete(s->id);
    s->id = -1;
    s->hit_flags = 0;
    return;
  }
  alignas(16) float base[4], axis[4];
  if (!rkblade_BaseAxis(s, base, axis)) return;
  // The segment is created on the first call and only moved on later ones, so one swing keeps a
  // single id.
  if (s->id < 0) {
    const int id = DF_COLL_AddList(m, cb, 1);
    if (id < 0) return;  // every object in use: this frame goes without a hit
    s->id = id;
    DF_COLL_SetSelf(id, COLL_OWNER_MECH, m->index & 0xFFF);
  }
  alignas(16) float dir[4] = {-axis[0], -axis[1], -axis[2], 0.0f};
  float length = 2.0f * reach;
  // The y axis points down: a blade swung downwards stops at the level of the feet.
  const float floor = m->pos[1] - margin;
  // With the feet at y = 0, the base at -10, a direction of y = 1 and a reach of 8, the segment of
  // length 16 would end at 6, so it is cut to 10. The 0.001 limit keeps a nearly level blade from
  // dividing by almost zero, and a base already below the floor is not cut.
  if (base[1] < floor && dir[1] > 0.001f && base[1] + dir[1] * length > floor) length = (floor - base[1]) / dir[1];
  DF_COLL_SetPos(s->id, base);
  DF_COLL_SetVel(s->id, dir, length);
}

int rkblade_DecodeHit(void* hit, int32_t code, RkBladeHitSt* out) {
  auto* model = static_cast<StModel*>(hit);
  if (!model || !out) return 0;
  // The top 4 bits are the kind and the low 16 the index: 0x40000002 is kind 4, index 2.
  const int kind = int(uint32_t(code) >> 28);
  const int index = int(uint32_t(code) & 0xFFFFu);
  switch (kind) {
    case MODEL_KIND_MAP:
    case MODEL_KIND_OBJECT:
    case MODEL_KIND_DESTRUCTIBLE:
    case MODEL_KIND_CHARACTER:
      if (model->kind != kind) return 0;
      break;
    case MODEL_KIND_MECH:
      // The index is range-checked before g_rk is read, and the struck model must be that mech's
      // present body, so a code that no longer fits is dropped.
      if (model->kind != kind || index >= RK_SLOTS_MAX || model != g_rk[index].body.get()) return 0;
      break;
    default:
      return 0;
  }
  out->kind = kind;
  out->index = index;
  out->model = model;
  return 1;
}

// ---- the arm blade ----
RkPartsRbladeSt* rkrb_Of(RkPlayerSt* m) {
  return m && m->inst ? static_cast<RkPartsRbladeSt*>(RkInst_GetPartsRblade(m)) : nullptr;
}

// Clears the block and binds it to mech and slot. With either missing it still returns 1, but
// installs no handlers and loads no effects, and the other functions give up on the null slot or
// mech.
int rkrb_Init(void* block, _rk_weaponctrl* s, RkPlayerSt* m) {
  auto* b = static_cast<RkPartsRbladeSt*>(block);
  if (!b) return 0;
  std::memset(static_cast<void*>(b), 0, sizeof *b);
  b->mech = m;
  b->slot = s;
  RkPlayerParamSt* parts = m ? m->asmp.asm_params.get() : nullptr;
  b->part = parts ? &parts->arm_right : nullptr;
  if (!s || !m) return 1;
  RkEffectSt* e = effect_of(m);
  // The tip matrix is tied to the blade model's object before the effect is registered with that
  // same matrix.
  if (StModel* model = s->model[0].get()) GRkUtil_GetObjCmat(&m->obj_mtx[RKRB_TIP_MATRIX], model, TIP_OBJECT, 0);
  if (e) rkeff_RegisterBlade(e, RKRB_EFFECT_SLOT, PART_ROW, BLADE_ENTRY, &m->obj_mtx[RKRB_TIP_MATRIX]);
  RkPartsResSt* res = RkCtrl_GetPartsRes(m);
  b->effect_set = RkPtsRes_GetSfxCombHead(res, PART_ROW);
  b->slash_magic = RkPtsRes_GetMagicPtr(res, PART_ROW, SLASH_MAGIC);
  b->hit_magic = RkPtsRes_GetMagicPtr(res, PART_ROW, HIT_MAGIC);
  s->on_equip = onequip_rb;
  s->on_trigger = ontrigger_rb;
  s->shot_callback = shotcb_rb;
  s->idle_proc = rb_manage;
  s->on_release = onrelease_rb;
  s->on_free = onfree_rb;
  weapon_setanim(s, 0, 0);
  stage_of(m) = RKRB_IDLE;
  return 1;
}

// Runs one step of the swing per call: idle, started, window, recovery, idle. Progress is read
// from the animation frame, not counted here. With a window of 10 to 14 the segment opens at frame
// 10, is still on at 14 and is removed at 15.
int rb_manage(RkPlayerSt* m, _rk_weaponctrl* s) {
  RkPartsRbladeSt* b = rkrb_Of(m);
  if (!b || !b->slot) return 0;
  uint8_t& stage = stage_of(m);
  int start = 0, end = 0;
  window(m, b->air_swing, &start, &end);
  const int frame = swing_frame(m);
  switch (stage) {
    case RKRB_IDLE: {
      RkUidevSt* dev = RkCtrl_GetUidev(m);
      // No swing starts while a weapon change is pending or on a fresh press of the left fire key.
      if (RkUidev_IsPadTrgConf(dev, KEY_LEFT_FIRE) || m->weapon_sel[WEP_SEL_CHANGE]) return 1;
      if (!RkWep_IsShotKeyOn(m, s)) return 1;
      RkWeaponHandler* trigger = s->on_trigger.get();
      if (!trigger || trigger(m, s) != 1) return 1;
      stage = RKRB_STARTED;
      // Drops any segment left over and clears the hit bit, so this swing can count a hit of its
      // own.
      set_blade_hit(m, 0);
      rkse_PutSeVolDist(m, SE_SWING, RkSe_Param(SE_VOLUME), float(RkSe_Param(SE_DISTANCE)));
      if (m->index == 0) Info_IncData(INFO_PLAYER, 0, 0, 0);
      CombatRecord_OnShoot(m->index, s->params->part_id);
      return 1;
    }
    case RKRB_STARTED:
      // A window whose start lies after its end (damaged data) never opens.
      if (start <= end && frame >= start) {
        set_blade_hit(m, 1);
        stage = RKRB_WINDOW;
        rkse_PutSeVolDist(m, SE_OPEN, RkSe_Param(SE_VOLUME), float(RkSe_Param(SE_DISTANCE)));
        DF_MAGIC2_AppearMagicOCMPPtr(b->slash_magic.get(), b->effect_set.get(), &m->obj_mtx[RKRB_TIP_MATRIX], 4);
      } else if (frame > end) {
        stage = RKRB_RECOVER;
      }
      return 1;
    case RKRB_WINDOW:
      // Repeated on each call because the blade moves on and the segment has to follow it.
      set_blade_hit(m, 1);
      if (frame >= end + 1) {
        set_blade_hit(m, 0);
        stage = RKRB_RECOVER;
      }
      return 1;
    case RKRB_RECOVER: {
      StModel* body = m->body.get();
      // The body stays in the swing group until the motion has ended; without a body there is
      // nothing to wait for.
      if (body && !Anim_IsEndGroupAnim(body, SWING_GROUP_BIT, b->swing_motion)) return 1;
      set_groups(m, 3, 4, GROUP_BODY);
      set_groups(m, 9, 12, GROUP_BODY);
      // The shield may have been raised or lowered during the swing, so its state now decides the
      // arm's group, not the state at the trigger.
      set_groups(m, 5, 8, m->shield_up ? GROUP_ARM_SHIELD : GROUP_ARM_REST);
      RkAnim_ChangeAnim(m, 0, 500, 0);
      weapon_changeanim(s, s->params->anim[1], 10, 0);
      stage = RKRB_IDLE;
      return 1;
    }
    default:
      return 1;
  }
}

void rkrb_HitForcedTermination(RkPartsRbladeSt* b) {
  RkPlayerSt* m = b ? b->mech.get() : nullptr;
  if (!m || !b->slot) return;
  // Removes only the segment; the stage and the animation groups are left alone.
  set_blade_hit(m, 0);
}

// Used by RkWep_RemoveWeapon when the arm blade leaves the hand. Objects 9 to 12 go to the hand
// group here, not to the body group as after a swing, and the shield code sets its own.
void rkrb_NoRbAnimGroup(RkPartsRbladeSt* b) {
  RkPlayerSt* m = b ? b->mech.get() : nullptr;
  if (!m) return;
  set_groups(m, 3, 4, GROUP_BODY);
  rkshield_SetAnimGroup(m, m->shield_up);
  set_groups(m, 9, 12, GROUP_HAND);
}

void rkrb_Draw(RkPartsRbladeSt* b) {
  RkPlayerSt* m = b ? b->mech.get() : nullptr;
  RkBladeSlotSt* s = hit_slot(m);
  // A null b gives a null m and so a null s, which is why testing s first is enough before b->slot
  // is read.
  if (!s || !b->slot || stage_of(m) == RKRB_IDLE) return;
  rkblade_SlotMatrix(s, s->mtx);
}

int64_t CombatRecord_KillTotal() {
  const int32_t* r = CombatRecord_GetRecord();
  int64_t total = 0;
  // No record counts as 0 kills. The sum is 64-bit, so adding many 32-bit counters cannot overflow
  // it.
  for (int i = COMBAT_RECORD_KILL_WORD; r && i < COMBAT_RECORD_WORDS; ++i) total += r[i];
  return total;
}

RkDestroyInfoSt* rkrb_GetDestroyInfo(RkPartsRbladeSt* b) { return b ? &b->destroy : nullptr; }

void RkCtrl_ClearRbladeStage(int slot) {
  // Resets the stage alone, and does nothing for a slot without a player.
  if (RkPlayerSt* m = RkCtrl_GetPlayer(slot)) stage_of(m) = RKRB_IDLE;
}
