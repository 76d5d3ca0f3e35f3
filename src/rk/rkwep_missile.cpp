// Weapon kind 1, the missile launcher: while in hand it gathers locks (their number limited by the
// rounds left); a trigger starts a volley that walks the locked targets, launching at each and
// taking one count off each lock it serves.
#include <algorithm>

#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/main/abval.h"
#include "src/rk/combat.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkwep.h"
#include "src/sfx/spell.h"

namespace {
// Object 0 of both weapon models follows its animation again.
void free_launcher_objects(_rk_weaponctrl* s, bool update) {
  // Visits both model slots, as a launcher may have one model or two, and skips empty ones.
  for (auto& g : s->model) {
    StModel* model = g.get();
    if (!model || !model->objects || model->obj_num == 0) continue;
    ObjectSt* o = model->objects.get();
    o->stopped = 0;
    if (update && o->mtx) Anim_UpdateChildObjMatrix(o, model->mtx);
  }
}

int onequip_missile(RkPlayerSt* m, _rk_weaponctrl* s) {
  _weapon_st* w = s->params.get();
  Lock_SetSight(&m->lock, 0, &w->sight);
  Lock_ClearMng(&m->lock, 0);
  rkwep_SetFunc(s, missile_manage);
  RkWep_StartNormalJcon(m, s);
  return weapon_changeanim(s, w->anim[0], 10, 0);
}

int onrelease_missile(RkPlayerSt* m, _rk_weaponctrl* s) {
  // No matrix update is asked for here, unlike in onfree_missile, which refreshes the child
  // matrices in the same call.
  free_launcher_objects(s, false);
  RkWep_EndNormalJcon(m, s);
  weapon_changeanim(s, s->params->anim[1], 10, 0);
  return 1;
}

int ontrigger_missile(RkPlayerSt* m, _rk_weaponctrl* s) {
  if (s->step == 0) {
    // A volley needs at least one lock: without one the trigger returns 0 and missile_manage stays
    // in charge. The cursor found here is the first target that missile_shotloop serves.
    DF_init_next_lock(&s->lock_cursor, &m->lock);
    if (!DF_get_next_lock(&s->lock_cursor)) return 0;
  }
  // A nonzero wait stops missile_manage from gathering locks; missile_shotloop replaces it with
  // the reload when the volley ends.
  s->wait = 255;
  rkwep_SetFunc(s, missile_shotloop);
  return 1;
}

int onfree_missile(RkPlayerSt*, _rk_weaponctrl* s) {
  if (s->params->aim_kind == 5) free_launcher_objects(s, true);
  return 1;
}

int shotcb_missile(RkPlayerSt* m, _rk_weaponctrl*) {
  if (RkActProc* hook = m->hook_missile_launch.get()) hook(m);
  return 1;
}
}  // namespace

int RkWepMissile_Init(RkPlayerSt*, _rk_weaponctrl* s) {
  s->on_equip = onequip_missile;
  s->on_trigger = ontrigger_missile;
  s->shot_callback = shotcb_missile;
  s->idle_proc = missile_manage;
  s->on_release = onrelease_missile;
  s->on_free = onfree_missile;
  s->params->fire_flags = uint16_t(s->params->fire_flags & ~WEP_FIRE_AUTO_LOCK);
  return 1;
}

int missile_manage(RkPlayerSt* m, _rk_weaponctrl* s) {
  _weapon_st* w = s->params.get();
  // Locks are gathered only once the equip animation is over and no wait remains. The shot key is
  // tested outside this condition.
  if (RkWep_IsAnimEnd(s, w->anim[0]) && s->wait == 0) {
    // The locks the sight may gather are limited by the rounds left.
    const int a = w->spells_per_shot, b = w->ammo;
    // The limit never falls below one slot: with two spells per shot and one round left, 1 / 2
    // gives 0 and is raised to 1.
    WepSightSt& sight = w->sight;
    if (int(sight.lock_slots) * a < b)
      sight.lock_slots = sight.fourth;
    else
      sight.lock_slots = int16_t(a == 0 ? 1 : std::max(1, b / a));
    if (!m->hand_empty) RkWep_GetStdLock(m, s, 1);
  }
  if (RkWep_IsShotKeyOn(m, s))
    if (RkWeaponHandler* trigger = s->on_trigger.get()) trigger(m, s);
  return 1;
}

int missile_shotloop(RkPlayerSt* m, _rk_weaponctrl* s) {
  _weapon_st* w = s->params.get();
  int32_t& shots = s->loop[0];
  int32_t& frames = s->loop[1];
  if (s->step == 0) {
    shots = 0;
    // The countdown below takes this to 0 in the same call, so the first missile leaves without
    // delay.
    frames = 1;
    s->step = 1;
  }
  if (--frames > 0) return 1;
  StWepLock* lock = s->lock_cursor.slot.get();
  // Tested again for each shot, since a lock can be lost during the volley. Without a target
  // nothing launches, but the shot still counts and the walk goes on.
  void* target = lock && Lock_IsLocked(*lock) ? lock->target.get() : nullptr;
  if (target && w->spells_per_shot > 0) {
    const uint32_t flags = RkWep_GetAmmoFlag(w->position);
    const int muzzles = s->muzzles >= 1 && s->muzzles <= 6 ? s->muzzles : 1;
    int launched = 0;
    for (int i = 0; i < w->spells_per_shot; ++i) {
      if (!RkWep_DecBullet(m, w)) break;
      // With two models the shot count joins in, so single launches alternate between muzzles 0
      // and 1; with one model each shot starts at muzzle 0. The remainder keeps a launcher with
      // one muzzle on index 0.
      const int c = s->model[1] ? shots + i : i;
      ObjCMatSt* muzzle = &s->muzzle[(c & 1) % muzzles];
      DF_SPELL2_AppearSpellPtr(w->spell.get(), 2, m->index, w->hit, w->launch.get(), w->effect_set.get(), nullptr,
                               nullptr, nullptr, muzzle, target, flags, w->part_id);
      AbVal_AddShootRangeCount(m->index, reinterpret_cast<const uint32_t*>(w));
      CombatRecord_OnShoot(m->index, w->part_id);
      ++launched;
    }
    // Called once per shot, however many missiles left, and not at all if the rounds had run out.
    if (launched > 0)
      if (RkActProc* hook = m->hook_missile_launch.get()) hook(m);
  }
  ++shots;
  if (shots < w->shots_per_trigger && w->shots_per_trigger >= 2) {
    frames = w->shot_interval;
    s->step = 1;
    return 1;
  }
  // The served lock gives up its count before the search restarts from the beginning; otherwise
  // the search could find the same count again and the volley would not end.
  DF_discard_lock(lock);
  DF_init_next_lock(&s->lock_cursor, &m->lock);
  if (DF_get_next_lock(&s->lock_cursor)) {
    // The shot count is not restarted for the next target, which lets a pair of launchers keep
    // alternating from one target to the next.
    frames = w->shot_interval;
    return 1;
  }
  rkwep_SetFunc(s, missile_manage);
  s->wait = w->reload;
  return 1;
}
