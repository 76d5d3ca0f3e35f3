// Weapon slots: building a slot from its weapon parameters and dispatching to the kind's set-up,
// the per-frame driver, the change and purge buttons, equip and release, the firing gate and the
// helpers every kind shares (weapon-model animation, muzzles, launch-source codes, shells).
#include "src/rk/rkwep.h"

#include <cstring>

#include "runtime/log/log.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/lib/dfvu0.h"
#include "src/main/myinfo.h"
#include "src/rk/rkact.h"
#include "src/rk/rkanim.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkcallees.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkjcon.h"
#include "src/rk/rktune.h"
#include "src/rk/rkuidev.h"
#include "src/rk/rkwep_rblade.h"
#include "src/sfx/magic.h"
#include "src/sound/sndse.h"

namespace {
// Part models of the mech record: MyLBW, MyRBW, MyLEX, MyREX, MyLHW, MyRHW, MyLCV, MyRCV.
enum : int { PM_BACK_L, PM_BACK_R, PM_EXT_L, PM_EXT_R, PM_HAND_L, PM_HAND_R, PM_AUX_L, PM_AUX_R, PM_NONE = -1 };
// Primary and secondary model of each position.
constexpr int POSITION_MODELS[8][2] = {
    {PM_HAND_R, PM_NONE},   {PM_BACK_L, PM_NONE},   {PM_BACK_R, PM_NONE},  {PM_AUX_R, PM_AUX_L},
    {PM_BACK_L, PM_BACK_R}, {PM_BACK_L, PM_BACK_R}, {PM_HAND_L, PM_HAND_R}, {PM_NONE, PM_NONE}};
constexpr uint32_t AMMO_FLAGS[8] = {0x100, 0x600, 0x500, 0x800, 0x400, 0x400, 0x300, 0x900};

// Pad functions of the key configuration.
constexpr int KEY_CHANGE = 4, KEY_FIRE = 6, KEY_SECOND_FIRE = 15, KEY_PURGE = 16;
// All four bits must be held together, as the masked value is compared for equality.
constexpr uint16_t PURGE_CHORD = 0x0F00;
constexpr int CHANGE_VOICE = 35, CHANGE_VOLUME = 127;
constexpr int MUZZLE_FIRST_OBJECT = 12, EJECT_OBJECT = 22;
// Ability bits of the assembly.
constexpr uint16_t ASM_CANNON_MOVING = 0x2, ASM_CANNON_AIR = 0x4, ASM_ARM_BLADE = 0x8;
// Weapon-arm types of the arms part.
constexpr int ARMS_AIMED = 1, ARMS_ENDLESS = 2;

using KindInit = int(RkPlayerSt*, _rk_weaponctrl*);
// Set-up of each weapon kind; kinds without one leave the slot without handlers.
KindInit* const KIND_INIT[5] = {RkWepGun_Init, RkWepMissile_Init, RkWepCannon_Init, nullptr, nullptr};

// A missing handler answers 1 by default, so a slot without one reads as having succeeded.
int call(gptr<RkWeaponHandler> h, RkPlayerSt* m, _rk_weaponctrl* s, int none = 1) {
  RkWeaponHandler* f = h.get();
  return f ? f(m, s) : none;
}

bool suspended() { return MyI.sceneLock == 1; }
int weapon_count(const RkPlayerSt* m) { return RkCtrl_GetWeaponNum(m); }
// The record pointer is null until rk_weaponctrl_init has run for the slot, because RkWep_Init
// zeroes the block.
_weapon_st* params_of(_rk_weaponctrl* s) { return s ? s->params.get() : nullptr; }
// An emptied slot keeps its record, so testing the pointer alone is not enough.
bool usable(_rk_weaponctrl* s) {
  const _weapon_st* w = params_of(s);
  return w && w->position != WEP_POS_EMPTIED;
}
bool any_usable(RkPlayerSt* m) {
  for (int i = 0; i < weapon_count(m); ++i)
    if (usable(&m->weapon[i])) return true;
  return false;
}
int arms_type(RkPlayerSt* m) {
  const RkPlayerParamSt* p = m->asmp.asm_params.get();
  return p ? p->arms.b.c.kind : 0;
}
bool purge_chord(RkUidevSt* dev) {
  return RkUidev_IsAnalog(dev) ? RkUidev_IsPadOnConf(dev, KEY_PURGE) != 0
                               : RkUidev_IsPadOnMaskedEqual(dev, PURGE_CHORD, PURGE_CHORD) != 0;
}
void change_sound(RkPlayerSt* m) {
  if (RkCtrl_IsMyView(m)) Voice_Call(CHANGE_VOICE, CHANGE_VOLUME);
}
// Weapon models differ in how many motions they carry; callers skip a model that lacks the
// requested one.
bool motion_valid(const StModel* model, int motion) {
  const StMixAnimationTable* t = model ? model->motion_table.get() : nullptr;
  return t && motion >= 0 && motion < t->count;
}
// The world matrices of a weapon model's objects from its current model matrix (the model's own
// matrix is placed by the mech's matrix update).
void update_objects(StModel* model) {
  ObjectSt* root = model->objects.get();
  if (!root || model->obj_num == 0 || !root->mtx) return;
  float(*r)[4] = *root->mtx.get();
  // The root has to be refreshed first, since its matrix is handed to the children as their
  // parent.
  std::memcpy(r, model->mtx, sizeof model->mtx);
  if (model->obj_num > 1 && root->child) Anim_UpdateChildObjMatrix(root->child.get(), r);
}

// The next usable slot after `from` (wrapping after slot 3), -1 when none.
int other_usable(RkPlayerSt* m, int from) {
  // Tries the three other slots and not `from` itself; from 2 the order is 3, 0, 1.
  for (int k = 1; k < RK_WEAPON_SLOTS; ++k) {
    const int i = (from + k) % RK_WEAPON_SLOTS;
    if (i < weapon_count(m) && usable(&m->weapon[i])) return i;
  }
  return -1;
}

// The switch to the target slot.
void switch_weapon(RkPlayerSt* m) {
  uint8_t* sel = m->weapon_sel;
  // The hand counts as empty from before the release until a new slot is taken. If nothing is
  // usable it stays empty and the selected index is left as it was.
  m->hand_empty = 1;
  call(m->weapon[sel[WEP_SEL_SELECTED] % RK_WEAPON_SLOTS].on_release, m,
       &m->weapon[sel[WEP_SEL_SELECTED] % RK_WEAPON_SLOTS]);
  Lock_SetSight(&m->lock, 0, nullptr);
  Lock_ClearMng(&m->lock, 0);
  if (any_usable(m) && sel[WEP_SEL_TARGET] < weapon_count(m)) {
    sel[WEP_SEL_SELECTED] = sel[WEP_SEL_TARGET];
    m->hand_empty = 0;
    call(m->weapon[sel[WEP_SEL_TARGET]].on_equip, m, &m->weapon[sel[WEP_SEL_TARGET]]);
  } else if (!suspended() && m->hand_empty) {
    Lock_ClearMng(&m->lock, 0);
  }
  // Cleared on both paths, so a request with no weapon to take is dropped instead of being retried
  // each frame.
  sel[WEP_SEL_CHANGE] = 0;
}

// The arm blade's release motion has run to its end. It goes on after the blade has left the hand,
// so a change that follows at once still waits for it. A blade dropped from its slot is no longer
// the mech's.
bool arm_blade_put_away(RkPlayerSt* m) {
  RkPartsRbladeSt* b = rkrb_Of(m);
  _rk_weaponctrl* s = b ? b->slot.get() : nullptr;
  // With no blade slot, or one already emptied, there is no motion to wait for and the change may
  // go on.
  if (!usable(s)) return true;
  return RkWep_IsAnimEnd(s, s->params->anim[1]) != 0;
}

// Change button, normal cycle: the next slot that can be taken in hand.
void cycle_target(RkPlayerSt* m) {
  uint8_t* sel = m->weapon_sel;
  const int count = weapon_count(m);
  if (count < 2) return;
  // Aimed weapon arms that have run dry are passed over in the cycle.
  const bool refuse_zero = arms_type(m) == ARMS_AIMED && params_of(&m->weapon[0]) && m->weapon[0].params->ammo == 0;
  int t = sel[WEP_SEL_TARGET] % count;
  // Starts from the target, not the selected slot, so pressing again before the switch happens
  // moves one further. With three slots and target 2 the order is 0, 1, 2.
  for (int step = 0; step <= count; ++step) {
    t = (t + 1) % count;
    if (t == 0 && refuse_zero) continue;
    const _weapon_st* w = params_of(&m->weapon[t]);
    if (!w || w->position == WEP_POS_EMPTIED) continue;
    // An inside weapon that already answers to the second trigger is not taken in hand as well.
    if (w->position == WEP_POS_INSIDE && sel[WEP_SEL_SECOND] != WEP_NO_SLOT) continue;
    // Coming back round to the current target means nothing else can be taken, so there is no
    // request and no sound. Otherwise only the target and flag are set; RkWep_SelectWeapon
    // performs the switch once the hand weapon is free.
    if (t != sel[WEP_SEL_TARGET]) {
      sel[WEP_SEL_TARGET] = uint8_t(t);
      sel[WEP_SEL_CHANGE] = 1;
      change_sound(m);
    }
    return;
  }
}

// The selected weapon-arms slot rebuilt for the requested mode.
void change_arms_mode(RkPlayerSt* m) {
  uint8_t* sel = m->weapon_sel;
  const int n = sel[WEP_SEL_SELECTED];
  _rk_weaponctrl* s = &m->weapon[n];
  _weapon_st* w = params_of(s);
  // Saved because the record is filled in again below; a mode change must neither refill nor lose
  // rounds. The caller has already checked that the slot has a record.
  const uint16_t ammo = w->ammo, magazine = w->magazine;
  const int mode = sel[WEP_SEL_MODE_REQ];
  sel[WEP_SEL_MODE] = uint8_t(mode);
  RkAsm_GetWeaponParamEx(w, 2, mode ? 1 : 0, m->asmp.asm_parts[2], WEP_POS_ARMS, w->part_byte, w->part_word,
                         &m->asmp);
  w->position = WEP_POS_ARMS;
  if (mode) {
    w->anim[0] = 4, w->anim[1] = 5, w->anim[2] = 6;
  } else {
    // Motion 7 replaces motion 1 when no other slot is usable.
    w->anim[0] = int8_t(other_usable(m, n) < 0 ? 7 : 1), w->anim[1] = 2, w->anim[2] = 3;
  }
  w->ammo = ammo;
  w->magazine = magazine;
  // rk_weaponctrl_init zeroes the wait, which would let a mode change cut short the pause between
  // shots.
  const int16_t wait = s->wait;
  rk_weaponctrl_init(m, n);
  s->wait = wait;
  // The rebuild reset the slot's handlers, so the flag sends it through switch_weapon to be
  // equipped afresh. When the target is another slot, cycle_target raises the flag itself as it
  // moves the target.
  if (mode || sel[WEP_SEL_SELECTED] == sel[WEP_SEL_TARGET]) sel[WEP_SEL_CHANGE] = 1;
}
}  // namespace

int RkWep_Init(void* weapons) {
  if (weapons) std::memset(weapons, 0, RK_WEAPON_BLOCK_BYTES);
  return 1;
}

// Compares addresses, so a slot belonging to another mech gives -1.
int rkwep_SlotIndex(const RkPlayerSt* m, const _rk_weaponctrl* s) {
  if (!m || !s) return -1;
  for (int i = 0; i < RK_WEAPON_SLOTS; ++i)
    if (s == &m->weapon[i]) return i;
  return -1;
}

// Decided by the position and by whether a second slot is registered, not by comparing slot
// numbers.
int rkwep_IsSecondTrigger(const RkPlayerSt* m, const _rk_weaponctrl* s) {
  const _weapon_st* w = s ? s->params.get() : nullptr;
  return m && w && m->weapon_sel[WEP_SEL_SECOND] != WEP_NO_SLOT && w->position == WEP_POS_INSIDE;
}

int rkwep_GetJconList(int row, RkJconListSt* out) {
  const uint8_t* b = JconFileHeadp;
  if (!b || row < 0) return 0;
  uint32_t count, list, n;
  std::memcpy(&count, b + RKJCON_COUNT_AT, 4);
  // The table end is computed in 64 bits so that a large row cannot wrap past the size check.
  if (uint32_t(row) >= count || RKJCON_TABLE_AT + RKJCON_TABLE_ENTRY * (uint64_t(row) + 1) > JconFileBytes) return 0;
  const uint8_t* e = b + RKJCON_TABLE_AT + RKJCON_TABLE_ENTRY * uint32_t(row);
  std::memcpy(&list, e, 4);
  std::memcpy(&n, e + 4, 4);
  // The list's entries must lie inside the installed block.
  const uint32_t start = list - gaddr(b);
  // If list lay below the block, start would have wrapped, so that case is tested first. Dividing
  // the remaining bytes by the entry size avoids the overflow that multiplying n could cause. out
  // is written only after these checks pass.
  if (list < gaddr(b) || start > JconFileBytes || n > (JconFileBytes - start) / RKJCON_ENTRY_BYTES) return 0;
  out->count = int32_t(n);
  out->entries = gptr<uint8_t>::from_addr(list);
  return 1;
}

void init_weaponmodel(StModel* model) {
  if (!model) return;
  const float rest[4] = {0, 0, 0, 1};
  std::memcpy(model->rot, rest, sizeof rest);
  std::memcpy(model->pos, rest, sizeof rest);
  if (Anim_SetAnim(model, 0, 0)) {
    ObjectSt* o = model->objects.get();
    // Objects marked stopped keep their frame; the others restart at 0.
    for (int i = 0; o && i < model->obj_num; ++i)
      if (!o[i].stopped) o[i].frame = 0;
  }
}

int get_allmuzzle(_rk_weaponctrl* s) {
  if (!s) return 0;
  int found = 0;
  // Markers are the outer loop, so two-model weapons alternate: with markers 12 and 13 on both,
  // the order is primary 12, secondary 12, primary 13, secondary 13. A failed lookup does not
  // advance found, so its entry is reused.
  for (int i = 0; i < 6 && found < 6; ++i)
    for (int k = 0; k < 2 && found < 6; ++k) {
      StModel* model = s->model[k].get();
      if (model && GRkUtil_GetObjCmat(&s->muzzle[found], model, MUZZLE_FIRST_OBJECT + i, 0) >= 0) ++found;
    }
  // Guarantees at least one muzzle for a slot. The fallback refers to the primary model's own
  // matrix, or to the identity without a model, so code indexing the muzzles has an entry to use.
  if (found == 0) {
    ObjCMatSt& r = s->muzzle[0];
    std::memcpy(r.local, IdentityMtx, sizeof r.local);
    StModel* primary = s->model[0].get();
    r.source = primary ? primary->mtx : const_cast<float(*)[4]>(IdentityMtx);
    found = 1;
  }
  s->muzzles = uint16_t(found);
  return found;
}

// Rebuilds one slot from the assembly's record. The common part runs first, because the kind's
// set-up receives a slot whose models, muzzles and cleared state are in place. A result of 0 from
// the checks leaves the slot without the handlers cleared here.
int rk_weaponctrl_init(RkPlayerSt* m, int n) {
  if (!m || n < 0 || n >= RK_WEAPON_SLOTS) return 0;
  _rk_weaponctrl* s = &m->weapon[n];
  _weapon_st* w = &m->asmp.weapon[n];
  // 1. Models by position.
  const int pos = w->position;
  // Positions outside the table get no models, which the animation helpers and get_allmuzzle both
  // accept.
  for (int k = 0; k < 2; ++k) {
    const int pm = pos < 8 ? POSITION_MODELS[pos][k] : PM_NONE;
    s->model[k] = pm == PM_NONE ? nullptr : m->part_model[pm].get();
  }
  // In analog mode an inside weapon claims the second trigger. If several slots qualify, the last
  // one initialised holds it.
  if (pos == WEP_POS_INSIDE && RkCtrl_IsAnalog(m)) m->weapon_sel[WEP_SEL_SECOND] = uint8_t(n);
  // 2. The record.
  s->params = w;
  s->wait = 0;
  s->step = 0;
  s->state_frames = 0;
  // Cleared before the checks below, so an early return cannot leave handlers from the previous
  // weapon running.
  s->on_equip = s->on_trigger = s->shot_callback = s->state_proc = s->idle_proc = s->on_release = nullptr;
  s->kept_magic = 0;
  // 3-5. Models, muzzles and the ejection port.
  for (auto& model : s->model)
    if (model && model.get() != m->body.get()) init_weaponmodel(model.get());
  get_allmuzzle(s);
  // A zeroed port has a null source, which is how RkWep_AppearShell knows there is nowhere to
  // eject from.
  std::memset(static_cast<void*>(&s->eject), 0, sizeof s->eject);
  if (StModel* primary = s->model[0].get()) GRkUtil_GetObjCmat(&s->eject, primary, EJECT_OBJECT, 0);
  // 6. The kind's set-up, once the record's indices are known to lie inside their tables.
  if (n == 0 && (m->asmp.asm_flags & ASM_ARM_BLADE)) return rkblade_WbladeInit(m, s);
  RkJconListSt list{};
  // Row 0 needs no list, and without joint data installed the test is skipped.
  if (w->aim_row != 0 && JconFileHeadp && !rkwep_GetJconList(w->aim_row, &list)) {
    plat_log("rkwep: slot %d aim row %d lies outside the joint data; the weapon stays inert", n, w->aim_row);
    return 0;
  }
  if (w->part_id != 0 && w->spell_index >= 0 && !w->spell) {
    plat_log("rkwep: slot %d spell %d lies outside its effect set; the weapon stays inert", n, w->spell_index);
    return 0;
  }
  // Has to come before the table lookup because this kind is set up through the mech's blade
  // record.
  if (w->kind == WEP_KIND_ARM_BLADE) return rkrb_Init(RkCtrl_GetPartsRblade(m), s, m);
  KindInit* init = w->kind < 5 ? KIND_INIT[w->kind] : nullptr;
  if (!init) {
    plat_log("rkwep: slot %d weapon kind %d has no set-up; the weapon stays inert", n, w->kind);
    return 0;
  }
  return init(m, s);
}

void RkWep_InitAllWeapons(RkPlayerSt* m) {
  if (!m) return;
  uint8_t* sel = m->weapon_sel;
  sel[WEP_SEL_MODE_REQ] = 0;
  // Must be reset before the slots are built, because rk_weaponctrl_init registers the
  // second-trigger slot here.
  sel[WEP_SEL_SECOND] = WEP_NO_SLOT;
  sel[WEP_SEL_MODE] = 0;
  // Run with no slot first; a slot of the arm-blade kind attaches itself during the loop below.
  rkrb_Init(RkCtrl_GetPartsRblade(m), nullptr, m);
  const int count = weapon_count(m);
  for (int n = 0; n < count; ++n) rk_weaponctrl_init(m, n);
  RkPartsLgunSt* lgun = RkInst_GetPartsLgun(m);
  RkPlayerParamSt* parts = m->asmp.asm_params.get();
  RkLgun_Init(lgun, parts ? static_cast<void*>(&parts->arm_left) : nullptr, m);
  if (m->asmp.left_hand_kind == 3)
    RkAsm_AddMagazine(RkLgun_GetWeaponData(lgun), m->asmp.mag_bonus[0], m->asmp.mag_bonus[1]);
  const bool analog = RkCtrl_IsAnalog(m) != 0;
  // Slot 0 remains the selection when no slot qualifies. In analog mode the second-trigger weapon
  // is passed over, as it does not occupy the hand.
  int first = 0;
  for (int n = 0; n < count; ++n) {
    if (!usable(&m->weapon[n]) || (analog && n == sel[WEP_SEL_SECOND])) continue;
    first = n;
    break;
  }
  sel[WEP_SEL_SELECTED] = sel[WEP_SEL_TARGET] = uint8_t(first);
  sel[WEP_SEL_CHANGE] = 0;
  m->hand_empty = 1;
  if (count == 0) return;
  if (arms_type(m) == ARMS_AIMED) {
    RkWep_StartNormalJcon(m, &m->weapon[0]);
    weapon_changeanim(&m->weapon[0], m->weapon[0].params->anim[0], 10, 0);
  }
  // Exactly one slot is equipped here, the second-trigger one if there is one. hand_empty is not
  // cleared by this function; RkWep_EquipWeapon does that.
  const int equip = analog && sel[WEP_SEL_SECOND] != WEP_NO_SLOT ? sel[WEP_SEL_SECOND] : first;
  if (equip < count) call(m->weapon[equip].on_equip, m, &m->weapon[equip]);
}

void RkWep_Exec(RkPlayerSt* m) {
  if (!m) return;
  for (int n = 0; n < weapon_count(m); ++n) {
    _rk_weaponctrl* s = &m->weapon[n];
    const _weapon_st* w = params_of(s);
    if (!w) continue;
    if (w->position <= WEP_POS_ARMS)
      for (auto& g : s->model) {
        StModel* model = g.get();
        if (!model || model == m->body.get()) continue;
        Anim_Update(model);
        update_objects(model);
      }
    if (w->position == WEP_POS_EMPTIED) continue;
    // Two slots can be active in the same frame: the selected one and the second-trigger one.
    const bool active = n == m->weapon_sel[WEP_SEL_SELECTED] || rkwep_IsSecondTrigger(m, s);
    if (!suspended() && active) {
      RkWeaponHandler* proc = s->state_proc.get();
      // Remembered so that a handler that moves to another state or step does not have this frame
      // counted. After rkwep_SetFunc the new state therefore still sees state_frames 0 on its
      // first run from here.
      const uint16_t step = s->step;
      if (proc) proc(m, s);
      if (s->state_proc.get() == proc && s->step == step && s->state_frames < WEP_STATE_FRAMES_MAX) ++s->state_frames;
      // Counted down after the handler, and only for active slots, so the wait of a weapon put
      // away stands still.
      if (s->wait > 0) --s->wait;
    } else if (!active || m->hand_empty) {
      call(s->on_free, m, s);
    }
  }
}

// Runs the change logic in a fixed order: purge, button, mode change, switch. The button only
// records requests in weapon_sel, which stay pending over as many frames as the weapon's wait and
// motions need. Returns 0 when there is no weapon or the purge chord took the press, else 1.
int RkWep_SelectWeapon(RkPlayerSt* m) {
  if (!m || weapon_count(m) == 0) return 0;
  uint8_t* sel = m->weapon_sel;
  RkUidevSt* dev = RkCtrl_GetUidev(m);
  const bool analog = RkUidev_IsAnalog(dev) != 0;
  _rk_weaponctrl* cur = &m->weapon[sel[WEP_SEL_SELECTED] % RK_WEAPON_SLOTS];
  // 1. Purge.
  if (RkUidev_IsPadTrgConf(dev, analog ? KEY_FIRE : KEY_CHANGE) && purge_chord(dev)) {
    // Returning here, and after the removal below, keeps the same press from also cycling weapons.
    // In digital mode the fire key must be up.
    if (cur->wait > 0 || (!analog && RkUidev_IsPadOnConf(dev, KEY_FIRE))) return 0;
    const _weapon_st* w = params_of(cur);
    // Weapon arms cannot be purged this way.
    if (w && w->position != WEP_POS_EMPTIED && w->position != WEP_POS_ARMS) RkWep_RemoveWeapon(m, cur, 0);
    return 0;
  }
  // 2. Change button.
  if (RkUidev_IsPadTrgConf(dev, KEY_CHANGE)) {
    const int type = arms_type(m);
    bool normal = true;
    // With weapon arms in slot 0 the button steps through their modes before leaving them: from
    // mode 0 the first press requests mode 1, and the next requests mode 0 and moves on to another
    // usable slot.
    if (type != 0 && sel[WEP_SEL_TARGET] == 0 && params_of(&m->weapon[0])) {
      _weapon_st* w0 = m->weapon[0].params.get();
      const int rounds = type == ARMS_ENDLESS ? WEP_AMMO_ENDLESS : w0->ammo;
      if (rounds == 0) {
        // Out of rounds: the motions of the normal mode are restored and the cycle goes on to
        // another slot.
        w0->anim[0] = 1, w0->anim[1] = 2, w0->anim[2] = 3;
      } else if (sel[WEP_SEL_MODE]) {
        sel[WEP_SEL_MODE_REQ] = 0;
        // With nowhere else to go the arms just drop back to mode 0, and the sound is played here
        // because cycle_target will not run.
        normal = other_usable(m, sel[WEP_SEL_SELECTED]) >= 0;
        if (!normal) change_sound(m);
      } else {
        sel[WEP_SEL_MODE_REQ] = 1;
        normal = false;
        change_sound(m);
      }
    }
    if (normal) cycle_target(m);
  }
  // 3. Weapon-arms mode change.
  const _weapon_st* w = params_of(cur);
  // During the actions excluded below the request is not lost: the two mode bytes stay different,
  // so the test succeeds in a later frame.
  const int a = m->action;
  if (w && w->position == WEP_POS_ARMS && sel[WEP_SEL_MODE_REQ] != sel[WEP_SEL_MODE] && a != RKACT_LONGWAIT &&
      a != RKACT_GNDBLADE && (a < RKACT_FLYBLADE || a > RKACT_FLYWBLADE))
    change_arms_mode(m);
  // 4-5. The switch, once the hand weapon is free to go.
  if (!sel[WEP_SEL_CHANGE] || cur->wait != 0) return 1;
  // Read again, since change_arms_mode may have rebuilt the slot just above.
  w = params_of(cur);
  // Both the equip motion and the release motion must have ended, or the switch would break into
  // one of them. The flag stays set, so the test repeats next frame.
  if (w && w->position <= WEP_POS_ARMS &&
      (!RkWep_IsAnimEnd(cur, w->anim[0]) || !RkWep_IsAnimEnd(cur, w->anim[1])))
    return 1;
  if (sel[WEP_SEL_RBLADE] != 0 || !arm_blade_put_away(m) || a == RKACT_LONGWAIT ||
      (a >= RKACT_GNDBLADE && a <= RKACT_FLYWBLADE))
    return 1;
  switch_weapon(m);
  return 1;
}

// The caller gets on_equip's answer, or 1 when the slot has no such handler. The target index is
// not touched.
int RkWep_EquipWeapon(RkPlayerSt* m, int n) {
  if (!m) return 0;
  if (any_usable(m) && n >= 0 && n < weapon_count(m)) {
    m->weapon_sel[WEP_SEL_SELECTED] = uint8_t(n);
    m->hand_empty = 0;
    return call(m->weapon[n].on_equip, m, &m->weapon[n]);
  }
  if (!suspended() && m->hand_empty) Lock_ClearMng(&m->lock, 0);
  return 0;
}

int RkWep_ReleaseWeapon(int mech, int n) {
  RkPlayerSt* m = RkCtrl_GetPlayer(mech);
  if (!m) return 0;
  m->hand_empty = 1;
  int r = 1;
  // The sight and locks are cleared after this, whether or not the slot index was valid.
  if (n >= 0 && n < weapon_count(m)) r = call(m->weapon[n].on_release, m, &m->weapon[n]);
  Lock_SetSight(&m->lock, 0, nullptr);
  Lock_ClearMng(&m->lock, 0);
  return r;
}

// Tells whether the slot could fire now, without looking at the fire key; RkWep_IsShotKeyOn adds
// that test.
int RkWep_IsShotEnable(RkPlayerSt* m, int n) {
  if (!m || n < 0 || n >= weapon_count(m) || !m->input_free) return 0;
  _rk_weaponctrl* s = &m->weapon[n];
  const _weapon_st* w = params_of(s);
  if (!w) return 0;
  const bool second = rkwep_IsSecondTrigger(m, s);
  if (m->hand_empty && !second) return 0;
  // Holding the purge chord blocks the hand weapon, so that its buttons do not fire it. The second
  // trigger ignores both the chord and an empty hand.
  if (!second && purge_chord(RkCtrl_GetUidev(m))) return 0;
  if (w->ammo == 0 || s->wait != 0) return 0;
  if ((w->hit[0] & WEAPON_HIT_ENERGY) && (RkCtrl_IsCharging(m) || m->energy < int32_t(w->cost))) return 0;
  if (w->kind == WEP_KIND_MISSILE) {
    // Rewinds the slot's own cursor and steps it once, so the check has a side effect: a
    // successful call leaves the cursor on the first lock. No lock means no shot.
    DF_init_next_lock(&s->lock_cursor, &m->lock);
    if (!DF_get_next_lock(&s->lock_cursor)) return 0;
  }
  if (w->kind == WEP_KIND_CANNON) {
    // Without the ability bits a cannon fires only from its set stance, and not while the air bit
    // is set.
    if (!(m->asmp.asm_flags & ASM_CANNON_MOVING) && m->action != RKACT_CANNON_SET) return 0;
    if (!(m->asmp.asm_flags & ASM_CANNON_AIR) && (m->air & 1)) return 0;
  }
  return 1;
}

int RkWep_IsShotKeyOn(RkPlayerSt* m, _rk_weaponctrl* s) {
  const _weapon_st* w = params_of(s);
  if (!w || !RkWep_IsShotEnable(m, rkwep_SlotIndex(m, s))) return 0;
  // Automatic launchers fire without a key once no shots are left to assign; the gate above has
  // already made sure that a lock exists.
  if (w->kind == WEP_KIND_MISSILE && (w->fire_flags & WEP_FIRE_AUTO_LOCK) && m->lock.shots_left == 0) return 1;
  RkUidevSt* dev = RkCtrl_GetUidev(m);
  if (rkwep_IsSecondTrigger(m, s)) return RkUidev_IsPadTrgConf(dev, KEY_SECOND_FIRE) ? 1 : 0;
  // Semi-automatic weapons need a fresh press for each shot, while others keep firing as long as
  // the key is held.
  if (w->fire_flags & WEP_FIRE_SEMI) return RkUidev_IsPadTrgConf(dev, KEY_FIRE) ? 1 : 0;
  return RkUidev_IsPadOnConf(dev, KEY_FIRE) ? 1 : 0;
}

int RkWep_DecBullet(RkPlayerSt* m, _weapon_st* w) {
  if (!m || !w) return 0;
  if ((w->hit[0] & WEAPON_HIT_ENERGY) && !RkCtrl_EnergyDrain(m, w->cost)) return 0;
  // Tested before the decrement, so an endless count does not slowly turn into a finite one.
  if (w->ammo >= WEP_AMMO_ENDLESS) return 1;
  if (w->ammo == 0) return 0;
  --w->ammo;
  return 1;
}

void rkwep_SetFunc(_rk_weaponctrl* s, RkWeaponHandler* proc) {
  s->state_proc = proc;
  s->step = 0;
  s->state_frames = 0;
}

// Runs the new state in the same frame instead of waiting for the next RkWep_Exec, and passes on
// its answer. A null proc clears the state and gives 0.
int rkwep_SetFuncExe(RkPlayerSt* m, _rk_weaponctrl* s, RkWeaponHandler* proc) {
  rkwep_SetFunc(s, proc);
  return proc ? proc(m, s) : 0;
}

int weapon_changeanim(_rk_weaponctrl* s, int motion, int blend, int loop) {
  const _weapon_st* w = params_of(s);
  if (!w || w->position > WEP_POS_ARMS) return 1;
  int r = 1;
  for (int k = 0; k < 2; ++k) {
    StModel* model = s->model[k].get();
    if (!motion_valid(model, motion)) continue;
    const int v = Anim_ChangeAnim(model, motion, blend, loop);
    // Both models change motion, but only the primary's answer is returned; 1 stands if it lacks
    // the motion.
    if (k == 0) r = v;
  }
  return r;
}

int weapon_setanim(_rk_weaponctrl* s, int motion, int frame) {
  const _weapon_st* w = params_of(s);
  if (!w || w->position > WEP_POS_ARMS) return 1;
  for (auto& g : s->model) {
    StModel* model = g.get();
    if (!motion_valid(model, motion) || !Anim_SetAnim(model, motion, 0)) continue;
    ObjectSt* o = model->objects.get();
    // The motion is set at frame 0, then each object that is not stopped is moved to the requested
    // frame.
    for (int i = 0; o && i < model->obj_num; ++i)
      if (!o[i].stopped) o[i].frame = uint16_t(frame);
  }
  return 1;
}

// Weapons past the arms position, or without a primary model, count as finished; otherwise the
// waits in RkWep_SelectWeapon could hold a change forever.
int RkWep_IsAnimEnd(_rk_weaponctrl* s, int motion) {
  const _weapon_st* w = params_of(s);
  if (!w || w->position > WEP_POS_ARMS) return 1;
  StModel* primary = s->model[0].get();
  return primary ? Anim_IsEndAnim(primary, motion) : 1;
}

uint32_t RkWep_GetAmmoFlag(int position) { return position >= 0 && position < 8 ? AMMO_FLAGS[position] : 0; }

int RkWep_AppearShell(RkPlayerSt*, _rk_weaponctrl* s, void* shell, void* effect_set) {
  // Weapons without an ejection marker simply drop no shell.
  if (!s || !shell || !s->eject.source) return 0;
  return DF_MAGIC2_AppearMagicOCMPPtr(shell, effect_set, &s->eject, 8);
}
