// Weapon kind 2, the back cannon: legs that cannot fire while moving first kneel into the cannon
// stance (action 16); a trigger charges, then fires a cycle of shots that push the mech back and
// end with a recoil kick of the body.
#include <algorithm>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/main/abval.h"
#include "src/rk/combat.h"
#include "src/rk/rkact.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkeff.h"
#include "src/rk/rkjcon.h"
#include "src/rk/rkmove.h"
#include "src/rk/rkuidev.h"
#include "src/rk/rkwep.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"
#include "src/sound/sndse.h"

namespace {
// Runs the cannon slot through three handlers that replace one another. After equipping,
// waiting_cannon watches for the fire key, or the cannon deploys at once if the legs allow it;
// cannon_deploy then hands over to cannon_manage. That handler keeps the lock going and, on the
// shot key, calls the trigger callback, which starts cannon_shotloop; the loop charges, fires and
// returns to cannon_manage. Releasing folds the cannon and goes back to waiting. The handlers
// share the slot's step, wait and burst counters, and deploying borrows body objects by rewriting
// their group bits, which the release must restore.
constexpr uint16_t ASM_CANNON_MOVING = 0x2, ASM_CANNON_AIR = 0x4;
constexpr uint16_t STEP_CHARGE = 99;
constexpr int KEY_FIRE = 6, KEY_BOOST = 5;
constexpr int SE_CHARGE = 83, SE_CHARGE_VOLUME = 127;
constexpr float SE_CHARGE_DISTANCE = 2500.0f;
constexpr int BODY_OBJECT = 3;
// 9 contains bit 8 and 5 contains bit 4, so objects given back to these groups match the masks
// below again at the next deploy, while 64 matches neither.
constexpr uint8_t GROUP_CANNON = 64, GROUP_ARM_RIGHT = 9, GROUP_ARM_LEFT = 5;
constexpr uint8_t MASK_LEFT = 8, MASK_RIGHT = 4;
constexpr uint32_t ARM_REACTION = 2;
// Assembly positions: the two back units and the right-hand weapon.
constexpr int POS_BACK_RIGHT = 10, POS_BACK_LEFT = 11, POS_RIGHT_HAND = 12;
constexpr int WEAPON_EFFECT_ENTRY = 0, GLOW_MAGIC = 1;

_weapon_st* params_of(_rk_weaponctrl* s) { return s->params.get(); }

// The id in kept_magic stops a second glow, which lets show_glow be called every frame. A
// magic_index of -1 marks the magic as a glow; with another value the shot loop uses it for
// shells.
bool glow_may_show(const _weapon_st* w, const _rk_weaponctrl* s) {
  return w->ammo > 0 && w->effect_set && w->magic && w->magic_index == -1 && s->kept_magic == 0;
}
void show_glow(_weapon_st* w, _rk_weaponctrl* s) {
  if (glow_may_show(w, s))
    s->kept_magic = DF_MAGIC2_AppearMagicOCMPPtr(w->magic.get(), w->effect_set.get(), &s->muzzle[0], 4);
}
void kill_glow(const _weapon_st* w, _rk_weaponctrl* s) {
  if (!w->effect_set || !w->magic || w->magic_index != -1 || s->kept_magic == 0) return;
  DF_MAGIC2_Kill_ID(s->kept_magic);
  // Until the id is cleared, show_glow will not start another glow.
  s->kept_magic = 0;
}

// Object 0 of both weapon models turns towards the rotation (pitch, 0, 0).
void turn_barrels(_rk_weaponctrl* s, float pitch, int manual) {
  for (auto& g : s->model) {
    StModel* model = g.get();
    if (!model || !model->objects || model->obj_num == 0) continue;
    ObjectSt* o = model->objects.get();
    // A negative manual leaves the stopped flags alone; 0 or more is written into them.
    if (manual >= 0) o->stopped = uint8_t(manual);
    // Each call covers a tenth of what is left: from 1.0 towards 0 the angle goes 0.9, 0.81,
    // 0.729.
    Angle_Approach(&o->rot[0], pitch, 10.0f);
    Angle_Approach(&o->rot[1], 0.0f, 10.0f);
    Angle_Approach(&o->rot[2], 0.0f, 10.0f);
    if (o->mtx) Anim_UpdateChildObjMatrix(o, model->mtx);
  }
}

int arms_type(RkPlayerSt* m) {
  const RkPlayerParamSt* p = m->asmp.asm_params.get();
  return p ? p->arms.b.c.kind : 0;
}

// The body objects the cannon's pose takes over.
uint8_t arm_mask(RkPlayerSt* m, const _weapon_st* w) {
  if (!(w->fire_flags & WEP_FIRE_ARM_POSE) || arms_type(m) != 0) return 0;
  const bool left_gun = m->asmp.left_hand_kind == 3;
  const bool no_right = m->asmp.asm_parts[POS_RIGHT_HAND] == 0;
  switch (w->position) {
    case 4:
    case 5:
      // A left_hand_kind other than 3 with an empty right hand gives 8 | 4 = 12. A left_hand_kind
      // of 3 with a right-hand weapon gives 0, and no body object is borrowed.
      return uint8_t((left_gun ? 0 : MASK_LEFT) | (no_right ? MASK_RIGHT : 0));
    case 1:
      return left_gun ? 0 : MASK_LEFT;
    case 2:
      return no_right ? MASK_RIGHT : 0;
    default:
      return 0;
  }
}

void cannon_deploy(RkPlayerSt* m, _rk_weaponctrl* s) {
  _weapon_st* w = params_of(s);
  const uint8_t a = arm_mask(m, w);
  if (a & MASK_LEFT) RKsetact_shieldoff(m);
  if (StModel* body = m->body.get(); body && body->objects) {
    ObjectSt* o = body->objects.get();
    for (int i = 0; i < body->obj_num; ++i)
      if (o[i].group_bits & a) {
        // The bits are overwritten, not added to, so the object leaves its arm group altogether
        // and onrelease_cannon has to write that group back.
        o[i].group_bits = GROUP_CANNON;
        o[i].stopped = 0;
      }
  }
  rkjcon_ResetReaction(m, ARM_REACTION, 30);
  rkjcon_SetControl(&m->jcon1, s, RkWep_SightOnCannon);
  weapon_changeanim(s, w->anim[0], 10, 0);
  rkwep_SetFunc(s, cannon_manage);
}

void arm_sight(RkPlayerSt* m, _weapon_st* w) {
  Lock_SetSight(&m->lock, 0, &w->sight);
  Lock_ClearMng(&m->lock, 0);
}

// The body's recoil kick at the end of a cycle.
void body_reaction(RkPlayerSt* m, _rk_weaponctrl* s) {
  const _weapon_st* w = params_of(s);
  RkJointReactSt& r = m->react[BODY_OBJECT];
  r.frame = 0;
  r.delay = 0;
  // Two thirds of the wait in force at the call: a wait of 90 gives 60 frames.
  r.duration = int16_t(int32_t(s->wait) * 2 / 3);
  r.vec[0] = 1.0f;
  // The kick grows with recoil_class up to -30: class 32 gives 32 * 1.5 / 64 = 0.75 and so -22.5,
  // while 43 and above give the full -30. Any option flag fixes it at -9.
  r.vec[1] = m->asmp.option_flags ? -9.0f : -30.0f * std::min(1.0f, float(w->recoil_class) * 1.5f / 64.0f);
}

void push_back(RkPlayerSt* m, const _weapon_st* w) {
  if (m->asmp.option_flags) return;
  alignas(16) float r[4][4], f[4];
  // The direction is turned by the heading alone, so the view's pitch has no part in the push and
  // the mech is not lifted.
  alignas(16) const float ahead[4] = {0.0f, 0.0f, -1.0f, 0.0f};
  sceVu0UnitMatrix(r);
  sceVu0RotMatrixY(r, r, m->rot[1]);
  sceVu0ApplyMatrix(f, r, ahead);
  const float k = float(w->recoil_class) * g_asmparam[107];
  alignas(16) const float push[4] = {f[0] * k, 0.0f, f[2] * k, 0.0f};
  // The limit handed over stays at least 0.01 below walk_max, whatever g_asmparam[108] holds.
  RkCtrl_AccelXz(m, push, std::min(g_asmparam[108], m->asmp.walk_max - 0.01f));
}

// Legs without ASM_CANNON_MOVING leave the cannon folded and get the answer 0, since they have to
// kneel through waiting_cannon first. With the flag no stance is needed and the cannon deploys
// here.
int onequip_cannon(RkPlayerSt* m, _rk_weaponctrl* s) {
  if (!(m->asmp.asm_flags & ASM_CANNON_MOVING)) {
    rkwep_SetFunc(s, waiting_cannon);
    return 0;
  }
  arm_sight(m, params_of(s));
  cannon_deploy(m, s);
  return 1;
}

int ontrigger_cannon(RkPlayerSt*, _rk_weaponctrl* s) {
  // A long wait stands in for the firing cycle; its end replaces the value through rkwep_EndBurst
  // or, when the rounds run out, with 0.
  s->wait = 255;
  rkwep_SetFunc(s, cannon_shotloop);
  return 1;
}

int onrelease_cannon(RkPlayerSt* m, _rk_weaponctrl* s) {
  _weapon_st* w = params_of(s);
  StModel* primary = s->model[0].get();
  // Motion 0xFF means that nothing is playing, so there is no unfolded cannon to put away.
  const bool playing = primary && primary->objects && primary->obj_num > 0 && primary->objects->motion != 0xFF;
  // A release repeated while the release motion runs must not restart it. The cast matters because
  // anim is signed: motion 200 is stored as -56 and would not compare equal without it.
  if (playing && primary->objects->motion != uint8_t(w->anim[1])) {
    const uint8_t a = (w->fire_flags & WEP_FIRE_ARM_POSE) ? arm_mask(m, w) : 0;
    StModel* body = m->body.get();
    if (a && arms_type(m) == 0 && body && body->objects) {
      ObjectSt* o = body->objects.get();
      // Objects still in the cannon group go back by index: 5 to 8 get group 9, and 9 to 12 get
      // group 5.
      for (int i = 5; i <= 12 && i < body->obj_num; ++i)
        if (o[i].group_bits == GROUP_CANNON) o[i].group_bits = i <= 8 ? GROUP_ARM_RIGHT : GROUP_ARM_LEFT;
    }
    RkWep_EndNormalJcon(m, s);
    // cannon_manage sets this flag on the barrels at each call, so it is cleared before the
    // release motion starts.
    for (auto& g : s->model)
      if (StModel* model = g.get(); model && model->objects && model->obj_num > 0) model->objects->stopped = 0;
    weapon_changeanim(s, w->anim[1], 10, 0);
    if (m->action == RKACT_CANNON_SET) RK_SetAction(m, RKACT_CANNON_RESET);
  }
  // Done even when nothing was unfolded, so each release ends in waiting_cannon.
  rkwep_SetFunc(s, waiting_cannon);
  kill_glow(w, s);
  return 1;
}

int onfree_cannon(RkPlayerSt* m, _rk_weaponctrl* s) {
  turn_barrels(s, m->asmp.aim_limit, -1);
  return 1;
}

int shotcb_cannon(RkPlayerSt* m, _rk_weaponctrl* s) {
  body_reaction(m, s);
  return 1;
}

// The actions that a kneel may interrupt. In any other, waiting_cannon ignores the press, and the
// key has to be pressed again.
bool stance_action(int a) {
  switch (a) {
    case RKACT_STOP: case RKACT_STOP2WALK: case RKACT_LONGWAIT: case RKACT_WALK: case RKACT_TURN:
    case RKACT_JUMPCHARGE: case RKACT_LAND: case RKACT_DMGLAND: case RKACT_CANNON_RESET:
      return true;
    default:
      return false;
  }
}
}  // namespace

int RkWepCannon_Init(RkPlayerSt* m, _rk_weaponctrl* s) {
  _weapon_st* w = params_of(s);
  s->on_equip = onequip_cannon;
  s->on_trigger = ontrigger_cannon;
  s->shot_callback = shotcb_cannon;
  s->idle_proc = cannon_manage;
  s->on_release = onrelease_cannon;
  s->on_free = onfree_cannon;
  s->spell_launcher = cannon_std_aprspell;
  s->effect = 255;
  const int pos = w->position;
  // Magic that is already set is kept. Only positions 4 to 6 borrow from a back part, and 5 and 6
  // both use the left one.
  if (w->magic || pos < 4 || pos > 6) return 1;
  // The back part that holds the cannon lends it its effects.
  const int part_pos = pos == 4 ? POS_BACK_RIGHT : POS_BACK_LEFT;
  const int row = pos == 4 ? 7 : 8;
  const RkPartCommonSt* part = m->asmp.part[part_pos].get();
  if (!part || part->id == 0) return 1;
  RkPartsResSt* res = RkCtrl_GetPartsRes(m);
  w->effect_set = RkPtsRes_GetSfxCombHead(res, row);
  w->magic = RkPtsRes_GetMagicPtr(res, row, GLOW_MAGIC);
  // Only a cannon that charges registers an effect; the others keep 255, and cannon_manage shows
  // the glow for them instead.
  if (w->charge_frames && m->ctrl)
    s->effect = uint8_t(rkeff_RegisterWeapon(RkCtrl_GetEffect(m), row, WEAPON_EFFECT_ENTRY, &s->muzzle[0]));
  return 1;
}

int waiting_cannon(RkPlayerSt* m, _rk_weaponctrl* s) {
  turn_barrels(s, m->asmp.aim_limit, -1);
  // This press starts the kneel and fires nothing: cannon_manage first waits for the stance and
  // the unfolding to finish.
  if (!m->input_free || !RkUidev_IsPadTrgConf(RkCtrl_GetUidev(m), KEY_FIRE)) return 1;
  if (!stance_action(m->action)) return 1;
  m->hand_empty = 0;
  RK_SetAction(m, RKACT_CANNON_SET);
  cannon_deploy(m, s);
  arm_sight(m, params_of(s));
  return 1;
}

int cannon_manage(RkPlayerSt* m, _rk_weaponctrl* s) {
  _weapon_st* w = params_of(s);
  turn_barrels(s, 0.0f, 1);
  if (w->charge_frames) {
    if (s->effect != 255 && m->ctrl) rkeff_ControlWeapon(RkCtrl_GetEffect(m), s->effect, s->step == STEP_CHARGE);
  } else {
    show_glow(w, s);
  }
  RkUidevSt* dev = RkCtrl_GetUidev(m);
  if (m->action == RKACT_CANNON_SET) {
    StModel* body = m->body.get();
    if (body && !Anim_IsEnd(body)) return 0;
    // Moving or boosting gives up the stance only once no wait is left, so it cannot cut a reload
    // short.
    if (s->wait == 0 && (RkUidev_IsMoving(dev) || RkUidev_IsPadOnConf(dev, KEY_BOOST))) {
      RkWep_ReleaseWeapon(m->index, m->weapon_sel[WEP_SEL_SELECTED]);
      return 0;
    }
  }
  // Without ASM_CANNON_AIR the cannon is out of use in the air, and dropping the lock keeps a
  // stale target from lasting until the landing.
  if ((m->air & 1) && !(m->asmp.asm_flags & ASM_CANNON_AIR)) {
    Lock_ClearMng(&m->lock, 0);
    return 0;
  }
  // Step 0 holds back the lock and the trigger until the equip motion has ended, starting that
  // motion if none is playing.
  if (s->step == 0) {
    StModel* primary = s->model[0].get();
    if (primary && primary->objects && primary->obj_num > 0 && primary->objects->motion == 0xFF)
      weapon_changeanim(s, w->anim[0], 10, 0);
    if (!RkWep_IsAnimEnd(s, w->anim[0])) return 1;
    s->step = 1;
  }
  if (!m->hand_empty) RkWep_GetStdLock(m, s, 1);
  // An unfinished burst expires: with burst_cycles 3 and one cycle fired, the count returns to 0
  // when the timer runs out. A full count is left alone here.
  if (s->burst_count > 0 && s->burst_count < w->burst_cycles) {
    if (s->burst_timer > 0) --s->burst_timer;
    if (s->burst_timer == 0) s->burst_count = 0;
  }
  if (RkWep_IsAnimEnd(s, w->anim[0]) && RkWep_IsShotKeyOn(m, s))
    if (RkWeaponHandler* trigger = s->on_trigger.get()) trigger(m, s);
  return 1;
}

int cannon_shotloop(RkPlayerSt* m, _rk_weaponctrl* s) {
  _weapon_st* w = params_of(s);
  // The shot number, muzzle cursor and pause live in the slot because the loop returns between
  // frames; the references write straight into it.
  int32_t& shot = s->loop[0];
  int32_t& cursor = s->loop[1];
  int32_t& frames = s->loop[2];
  if (!m->hand_empty) RkWep_GetStdLock(m, s, 1);
  if (s->step == 0) {
    shot = cursor = frames = 0;
    s->charged = 0;
    s->step = STEP_CHARGE;
    return 1;
  }
  if (s->step == STEP_CHARGE) {
    // With charge_frames 30 the charge takes 30 calls and the first shot falls on the next one.
    // With 0, neither the sound nor the glow starts and the step moves on at once.
    if (s->charged < w->charge_frames) {
      if (s->charged == 0) Voice_CallPoint(SE_CHARGE, SE_CHARGE_VOLUME, m->pos, SE_CHARGE_DISTANCE);
      show_glow(w, s);
      ++s->charged;
    }
    if (s->charged >= w->charge_frames) {
      kill_glow(w, s);
      s->step = 1;
    }
    return 1;
  }
  // The count starts at 0, so the first shot goes out without a pause; an interval of 10 fires on
  // the tenth call after the previous shot.
  if (--frames > 0) return 1;
  weapon_setanim(s, w->anim[2], 0);
  // The slot has six muzzle records, so a count outside 1 to 6 falls back to one muzzle and the
  // cursor cannot run past them.
  const int muzzles = s->muzzles >= 1 && s->muzzles <= 6 ? s->muzzles : 1;
  RkSpellLauncher* launch = s->spell_launcher.get();
  for (int i = 0; i < w->spells_per_shot; ++i) {
    if (!RkWep_DecBullet(m, w)) {
      // Out of rounds: the cycle ends at once, without the kick.
      s->wait = 0;
      rkwep_SetFunc(s, cannon_manage);
      return 1;
    }
    void* spell = launch ? launch(m, s, cursor) : nullptr;
    if (i < 2) s->shot_result[i] = spell;
    if (w->magic && w->magic_index != -1) RkWep_AppearShell(m, s, w->magic.get(), w->effect_set.get());
    // The cursor carries over between shots: with two muzzles and three spells per shot, one shot
    // uses 0, 1, 0 and the next begins at 1.
    cursor = cursor + 1 >= muzzles ? 0 : cursor + 1;
  }
  push_back(m, w);
  if (++shot < w->shots_per_trigger) {
    frames = w->shot_interval;
    s->step = 1;
    return 1;
  }
  ++s->burst_count;
  rkwep_SetFunc(s, cannon_manage);
  // Reads the slot's wait before rkwep_EndBurst sets the next one; swapping the two calls would
  // change how long the kick lasts.
  body_reaction(m, s);
  rkwep_EndBurst(s, w);
  return 1;
}

void* cannon_std_aprspell(RkPlayerSt* m, _rk_weaponctrl* s, int muzzle) {
  _weapon_st* w = params_of(s);
  alignas(16) float aim[4];
  rkwep_GetTargetPos(aim, m);
  // Counted before the launch, so the shot enters the statistics even if no projectile comes back.
  AbVal_AddShootRangeCount(m->index, reinterpret_cast<const uint32_t*>(w));
  CombatRecord_OnShoot(m->index, w->part_id);
  const int k = muzzle >= 0 && muzzle < 6 ? muzzle : 0;
  return DF_SPELL2_AppearSpellPtr(w->spell.get(), 2, m->index, w->hit, w->launch.get(), w->effect_set.get(), nullptr,
                                  nullptr, aim, &s->muzzle[k], nullptr, RkWep_GetAmmoFlag(w->position), w->part_id);
}
