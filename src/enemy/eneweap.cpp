// Enemy weapons: the per-frame weapon manager and the joint aiming of turrets and arms.
#include <cmath>
#include <cstring>

#include "runtime/log/log.h"
#include "src/enemy/eneatk.h"
#include "src/enemy/enedamage.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/lib/dfvu0.h"

// The gatling and eye-beam weapon handlers, not carried by this build: reaching one stops the
// program.
extern "C" {
[[noreturn]] void wep_func_gatling();
[[noreturn]] void wep_func_gatling2();
[[noreturn]] void wep_func_ibis_eo();
}

namespace {
constexpr int BLADE_WEAPON = 4;
constexpr float FAR_AHEAD = 10000.0f;
constexpr float AIM_RATE = 0.25f;
// A part taken over by the aiming stops playing (its play word reads 0xFF01) and would blend back
// over this many frames; on release it plays again (word 0xFF00) and rejoins the reference part.
constexpr uint8_t AIM_STOPPED = 0x01, NO_MOTION = 0xFF;
constexpr int AIM_BLEND_FRAMES = 30;

const EnemyWeaponSt* record_of(const EnemySt* e, int w) {
  return e->data && w >= 0 && w <= BLADE_WEAPON ? &e->data->weapon[w] : nullptr;
}

const JConTabSt* jcon_of(const EnemyWeaponSt* r) {
  if (!r) return nullptr;
  const JConTabSt* t = DFene_GetJConTab(r->jcon);
  return t && t->entries && t->count ? t : nullptr;
}

// Functions 2..4 name the special handlers; each call (select, release, every frame) reaches one.
void special_handler(const EnemyWeaponSt* r) {
  switch (r ? r->function & 0x1F : 0) {
    case 2: wep_func_gatling();
    case 3: wep_func_gatling2();
    case 4: wep_func_ibis_eo();
    default: break;
  }
}

// The entry's part and reference part, or false when the model lacks either (logged when the
// aiming starts, so a bad table costs one line and not one a frame).
bool parts_of(EnemySt* e, StModel* m, const JConEntrySt& j, ObjectSt** part, ObjectSt** ref, bool log) {
  if (!m->objects || j.part >= m->obj_num || j.ref_part >= m->obj_num || j.group_bit > 7) {
    if (log)
      plat_log("enemy: %d: joint entry part %u, reference %u, group bit %u outside the model's %u parts", e->index,
             j.part, j.ref_part, j.group_bit, m->obj_num);
    return false;
  }
  *part = &m->objects.get()[j.part];
  *ref = &m->objects.get()[j.ref_part];
  return (*part)->mtx && (*ref)->mtx;
}
}  // namespace

void ene_wep_mng(EnemySt* e, StModel* m) {
  const int w = e->weapon;
  const EnemyWeaponSt* r = record_of(e, w);
  if (!r) return;
  const bool cannon = (r->shot & 0x3F) == ENE_SHOT_CANNON;
  const bool cannon_state = e->action == 10 || e->action == 11 || e->action == 13;
  if (w != e->prev_weapon || (cannon && !cannon_state)) {
    const EnemyWeaponSt* old = record_of(e, e->prev_weapon);
    if (const JConTabSt* t = jcon_of(old)) ene_jcon_mng(e, m, t->entries.get(), int(t->count), 0);
    e->prev_weapon = int8_t(w);
    special_handler(old);
    special_handler(r);
  }
  if (const JConTabSt* t = jcon_of(r); t && (!cannon || e->action == 10 || e->action == 11))
    ene_jcon_mng(e, m, t->entries.get(), int(t->count), 1);
  special_handler(r);
}

void ene_jcon_mng(EnemySt* e, StModel* m, const JConEntrySt* entries, int count, int on) {
  if (!m || !entries || count <= 0) return;
  if (!on) {
    if (!e->aim_active) return;
    e->aim_active = 0;
    for (int i = 0; i < count; ++i) {
      ObjectSt *part, *ref;
      if (!parts_of(e, m, entries[i], &part, &ref, false)) continue;
      part->stopped = 0;
      part->motion = NO_MOTION;
      Anim_ChangeAnimGroupXframe(m, 1 << entries[i].group_bit, ref->motion, ref->frame, AIM_BLEND_FRAMES, ref->loop);
    }
    return;
  }
  const bool was_off = !e->aim_active;
  if (was_off) e->aim_ramp = 0, e->aim_active = 1;
  if (e->aim_model.get() != e->lock_target.get()) e->aim_model = e->lock_target, e->aim_ramp = 0;
  const int frames = entries[0].blend;
  const float blend = frames ? float(e->aim_ramp) / float(frames) : 1.0f;
  if (e->aim_ramp < frames) ++e->aim_ramp;

  alignas(16) float aim[4];
  if (StModel* t = e->aim_model.get()) {
    std::memcpy(aim, t->pos, sizeof aim);
    DF_GetModelCenter(aim, t);
  } else {
    std::memcpy(aim, m->pos, sizeof aim);
    DF_GetModelCenter(aim, m);
    for (int k = 0; k < 3; ++k) aim[k] += e->view[k] * FAR_AHEAD;
  }
  aim[3] = 1.0f;

  for (int i = 0; i < count; ++i) {
    const JConEntrySt& j = entries[i];
    ObjectSt *part, *ref;
    if (!parts_of(e, m, j, &part, &ref, was_off)) continue;
    if (was_off) {
      Anim_MakeGroup(m, j.part, 1 << j.group_bit);
      part->stopped = AIM_STOPPED;
      part->motion = NO_MOTION;
      part->blend_time = 0;
      part->blend_length = AIM_BLEND_FRAMES;
    }
    const float limits[4] = {-j.pitch_limit, j.pitch_limit, -j.yaw_limit, j.yaw_limit};
    float xofs;
    std::memcpy(&xofs, &j.value, sizeof xofs);
    float animated[4];
    std::memcpy(animated, part->rot, sizeof animated);
    ObjLookWorldTarget2_Xofs(part, *ref->mtx.get(), axisY, aim, limits, AIM_RATE, xofs);
    for (int k = 0; k < 3; ++k) part->rot[k] = animated[k] + calc_wrap_angle(part->rot[k] - animated[k]) * blend;
    Anim_UpdateMyObjMatrix(part, *ref->mtx.get());
    if (part->child) Anim_UpdateChildObjMatrix(part->child.get(), *part->mtx.get());
  }
}

void ene_jcon_release(EnemySt* e, StModel* m) {
  if (const JConTabSt* t = jcon_of(record_of(e, e->weapon)))
    ene_jcon_mng(e, m, t->entries.get(), int(t->count), 0);
}
