// What a projectile's contact does: the range falloff of its damage, the shooter and friendly-fire
// rules, the hit on an enemy, a mech, another projectile or a stage model, and the children and
// spark it leaves behind.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "lib/libc/libc.h"
#include "lib/m/ps2math.h"
#include "runtime/log/log.h"
#include "src/collision/coll.h"
#include "src/enemy/enemy.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/loopsortie.h"
#include "src/rk/combat.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkwep_rblade.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"
#include "src/sfx/spell_maphit.h"
#include "src/stage/stage.h"

namespace {
// Turns one collision code into its consequences in a single pass. __spell_Hit lends the
// projectile a private copy of its hit block; resolve scales that copy by flight progress, rejects
// contacts that do not count, and passes the damage to the enemy, mech or stage code. What should
// appear afterwards is gathered in a Contact, which spawn_children reads last. Each -1 return
// leaves before that step, so an ignored contact spawns nothing. The copy is one static block
// shared by all projectiles, so resolutions must not nest.
constexpr int OWNER_NONE_TYPE = 0, OWNER_ENEMY = 1, OWNER_MECH = 2;
constexpr int CLASS_ENEMY = 3, CLASS_MECH = 4, CLASS_SPELL = 5;
constexpr uint16_t FLAG_DIR_TO_HIT = 0x200;
constexpr int SPARK_MAGIC = 23;
constexpr uint16_t BLADE_WEAPON_FIRST = 161, BLADE_WEAPON_LAST = 171;

// The hit block the resolution hands over; the definition's own is never written.
alignas(16) SfxDstat s_hitWork;

// Refusal lines, one per cause and sortie: a bad code repeats on every contact.
enum { LOG_ENEMY, LOG_MECH, LOG_CAUSES };
bool s_logged[LOG_CAUSES];
bool may_log(int cause) {
  if (s_logged[cause]) return false;
  s_logged[cause] = true;
  return true;
}

int owner_type(const _spell2* s) { return s->owner & 3; }
// The mask drops the radar and sphere bits above the index: 0x41FE gives type 2 and index (0x41FE
// >> 2) & 0x3FF = 127, a mech-type owner without an index.
int owner_index(const _spell2* s) { return (s->owner >> 2) & 0x3FF; }
unsigned kind_of(const _spell2* s) { return s->def->kind; }

// a / b, the largest finite float with the quotient's sign when b is 0.
float ratio(float a, float b) {
  if (b == 0.0f) return std::signbit(a) != std::signbit(b) ? -FLT_MAX : FLT_MAX;
  return a / b;
}

// Scales the damage linearly at both ends of the flight and leaves it whole in between. It writes
// into h, so h must be the working copy, or the loss would build up over contacts and reach the
// shared definition.
void falloff(const _spell2* s, SfxDstat* h) {
  const SpellLaunchSt* l = s->launch.get();
  if (!l) return;
  const float r = (s->missile & 1) ? ratio(float(s->frame), float(l->life)) : ratio(s->distance, l->range);
  const float b8 = h->near_floor, b9 = h->far_floor, b10 = h->near_ramp, b11 = h->far_ramp;
  // Crossed ramps switch the falloff off altogether, as does a far_ramp of 0 beside a non-zero
  // near_ramp.
  if (h->near_ramp > h->far_ramp) return;
  // A zero life or range comes out of ratio as a huge quotient, which the clamp turns into 100,
  // the end of the flight.
  const float p = std::fmin(100.0f * r, 100.0f);
  float factor;
  // Rises from near_floor to 100. With near_floor 50, near_ramp 20 and p 10 the factor is (10 * 50
  // + 50 * 20) / 20 = 75, so 200 damage becomes 150. Past far_ramp it sinks towards far_floor:
  // with 60 and 40, p 80 gives 70. The tests against 0 and 99 also keep both divisors from being
  // zero.
  if (h->near_ramp != 0 && p < b10)
    factor = (p * (100.0f - b8) + b8 * b10) / b10;
  else if (h->far_ramp != 0 && h->far_ramp <= 99 && p > b11)
    factor = (p * (b9 - 100.0f) + 10000.0f - b11 * b9) / (100.0f - b11);
  else
    return;
  const float d = float(h->damage) * factor * 0.01f;
  h->damage = d == d ? uint16_t(uint32_t(int64_t(d))) : 0;
}

// The touched enemy's record, through its character model; null for an index naming none.
EnemySt* enemy_of(uint32_t index) {
  StModel* m = STAGE_GetModelPointer(MODEL_KIND_CHARACTER, int(index));
  EnemySt* e = m ? static_cast<EnemySt*>(m->msg_ctx.get()) : nullptr;
  if (!e && may_log(LOG_ENEMY))
    plat_log("spell: a hit names character %u, which has no enemy: contact ignored", index);
  return e;
}

// The player's kill counter of an enemy category, or -1 for a category the record has none of.
int64_t kill_count(const EnemySt* e) {
  // The counter is widened through uint32_t, so no real count can be mistaken for the -1 that
  // means no counter.
  const EnemyDataSt* d = e->data.get();
  if (!d || d->kill_kind < 0 || d->kill_kind >= COMBAT_KILL_KINDS) return -1;
  const int32_t* r = CombatRecord_GetRecord();
  return r ? int64_t(uint32_t(r[COMBAT_RECORD_KILL_WORD + d->kill_kind])) : -1;
}

void mark_shooter(int o) {
  if (o >= 0 && o < RK_SLOTS_MAX) g_rk[o].state |= RK_STATE_HIT;
}

// Filled in by resolve and consumed by spawn_children. Child number 0 means none.
struct Contact {
  int child = 0;
  int second_child = 0;
  _spell2* other = nullptr;  // the projectile touched (class 5)
  bool spark = false;
  bool surface_one = false;
  bool deflected = false;
};

// The null hit and launch blocks make the child use those of its own definition. It inherits the
// effect head, so its own child numbers resolve in the same table, and the weapon id.
_spell2* spawn_child(_spell2* s, int n, int t, int o, const float* pos, const float* angles) {
  _spell2_data_st* d = __spell_ChildData(s, n);
  if (!d) return nullptr;
  return DF_SPELL2_AppearSpellPtr(d, t, o, nullptr, nullptr, s->head.get(), pos, angles, nullptr, nullptr, nullptr,
                                  0, s->weapon_id);
}

void spawn_children(_spell2* s, const Contact& c) {
  // Without a main child the spark and the second child are left out too.
  if (c.child == 0) return;
  _spell2* first = nullptr;
  int second_t = OWNER_NONE_TYPE, second_o = 0;
  alignas(16) float loc[4];
  const bool have_loc = s->coll >= 0 && DF_COLL_GetHitLoc(s->coll, loc) == 0;
  if (kind_of(s) == 22) {
    DF_CALC_Angle2Vector(s->dir, s->angles);
    for (int k = 0; k < 3; ++k) s->velocity[k] = s->dir[k] * s->speed;
    float u[3];
    // Each draw gives a factor of about -1 to 1, so the child lands half a velocity step ahead,
    // scattered by up to 7.5 in x and z and 5 in y.
    for (float& v : u) v = float(32767 - (ps2_rand() % 65536)) / 32767.0f;
    alignas(16) float at[4];
    at[0] = s->pos[0] + s->velocity[0] * 0.5f + 7.5f * u[0];
    at[1] = s->pos[1] + s->velocity[1] * 0.5f + 5.0f * u[1];
    at[2] = s->pos[2] + s->velocity[2] * 0.5f + 7.5f * u[2];
    at[3] = 1.0f;
    first = spawn_child(s, c.child, OWNER_NONE_TYPE, 0, at, nullptr);
  } else if (!(s->owner & SPELL_OWNER_SPHERE) && have_loc) {
    // Only projectiles from an effect head pass on their owner type, and then without an index, so
    // no individual shooter is named. The second child below uses the same pair.
    if (s->head) second_t = owner_type(s), second_o = SPELL_OWNER_NONE;
    first = spawn_child(s, c.child, second_t, second_o, loc, c.surface_one ? nullptr : s->angles);
    if (c.spark) DF_MAGIC2_AppearMagic(SPARK_MAGIC, loc, nullptr, nullptr, nullptr, nullptr, 0, 0);
  } else {
    // Without a readable hit location the definition's switch falls back to the matrix position.
    const float* at = s->def->value_a != 0.0f && have_loc ? loc : s->matrix[3];
    const float* angles = c.surface_one ? s->angles : nullptr;
    first = spawn_child(s, c.child, OWNER_NONE_TYPE, 0, at, angles);
    if (c.spark) DF_MAGIC2_AppearMagic(SPARK_MAGIC, at, angles, nullptr, nullptr, nullptr, 0, 0);
  }
  if (c.second_child != 0 && c.other) spawn_child(s, c.second_child, second_t, second_o, c.other->matrix[3], nullptr);
  // Only kind 11 sets deflected, so the shell view of the work area is the valid one here, and the
  // kind-13 test guards the view written to.
  if (c.deflected && first && first->def->kind == 13) first->work.deflected.parent_id = s->work.shell.running_id;
}

// The resolution proper; the caller puts the hit-block pointer back.
int resolve(_spell2* s, uint32_t code, uint32_t ownDelay, int32_t surfaceDelay) {
  // For example, 0x02000010 is class 0, surface class 2, index 16: a stage contact that picks
  // child[2].
  const int cls = int(code >> 28);
  const uint32_t index = code & 0xFFFF;
  const int t = owner_type(s), o = owner_index(s);
  SfxDstat* hit = s->hit.get();
  falloff(s, hit);

  // Enemy and mech indices overlap, so the class must match the owner type before an equal index
  // means the shooter itself.
  if (index == uint32_t(o) && ((cls == CLASS_MECH && t == OWNER_MECH) || (cls == CLASS_ENEMY && t == OWNER_ENEMY))) {
    if (ownDelay == 0 || uint32_t(s->frame) < ownDelay) return -1;
  }
  EnemySt* enemy = nullptr;
  if (cls == CLASS_ENEMY) {
    enemy = enemy_of(index);
    if (!enemy) return -1;
    // An enemy's shot passes through enemies linked to the shooter.
    if (t == OWNER_ENEMY && (enemy->link[0] == o || enemy->link[1] == o)) return -1;
  }

  const _spell2_data_st* d = s->def.get();
  Contact c;
  switch (cls) {
    case CLASS_ENEMY: {
      // Must be read before Enemy_SFXHit: a blade kill is recognised by the counter having grown
      // across that call.
      const int64_t before = kill_count(enemy);
      Enemy_SFXHit(enemy, hit, s->velocity, s->pos, t, o);
      enemy->heat_input += hit->heat;
      if (t == OWNER_MECH && o != SPELL_OWNER_NONE) {
        if (!(enemy->life & ENE_LIFE_DEAD)) mark_shooter(o);
        if (s->weapon_id >= BLADE_WEAPON_FIRST && s->weapon_id <= BLADE_WEAPON_LAST && before >= 0 &&
            kill_count(enemy) > before)
          SetBladeKillIncrease();
        CombatRecord_OnHit(o, s->weapon_id, hit);
        __SpellHitSet(t, o, s->flags);
      }
      c.child = d->child[6];
      // Steers spawn_children away from the hit-location branch: the child appears at the matrix
      // position unless value_a is set. The mech case clears the bit again, while stage and
      // projectile contacts leave it as it was.
      s->owner |= SPELL_OWNER_SPHERE;
      c.spark = true;
      break;
    }
    case CLASS_MECH: {
      if (index >= uint32_t(NowPlayerNum) || index >= uint32_t(RK_SLOTS_MAX)) {
        if (may_log(LOG_MECH))
          plat_log("spell: a hit names mech %u of %d: contact ignored", index, NowPlayerNum);
        return -1;
      }
      RkPlayerSt* m = &g_rk[index];
      alignas(16) float dir[4];
      alignas(16) float loc[4];
      // If the hit location cannot be read, the velocity serves as the direction even with the
      // flag set.
      if ((hit->flags & FLAG_DIR_TO_HIT) && DF_COLL_GetHitLoc(s->coll, loc) == 0) {
        for (int k = 0; k < 3; ++k) dir[k] = loc[k] - s->pos[k];
        dir[3] = loc[3];
      } else {
        std::memcpy(dir, s->velocity, sizeof dir);
      }
      RkCtrl_HitAttack(m, reinterpret_cast<const RkDamageSt*>(hit), dir, s->pos, t, o);
      // A mech struck by its own shot still takes the hit, but earns no hit mark or combat record
      // entry for it.
      if (t == OWNER_MECH && o != SPELL_OWNER_NONE && uint32_t(o) != index) {
        mark_shooter(o);
        if (index == 0) TrainingTrendIncreaseDamage();
        CombatRecord_OnHit(o, s->weapon_id, hit);
      }
      if (t == OWNER_ENEMY && index == 0) TrainingTrendIncreaseDamage();
      if (StModel* body = m->body.get()) {
        body->hit_kind = uint8_t(t);
        body->hit_detail = uint8_t(o);
      }
      __SpellHitSet(t, o, s->flags);
      c.child = d->child[6];
      s->owner &= uint16_t(~SPELL_OWNER_SPHERE);
      c.spark = true;
      break;
    }
    case CLASS_SPELL: {
      _spell2* other = nullptr;
      // A projectile without a collision object (-1) is never the one touched.
      for (int i = 1; sap0 && i < SPELL_SLOTS && !other; ++i)
        if (sap0[i].number > 0 && sap0[i].coll >= 0 && uint16_t(sap0[i].coll) == index) other = &sap0[i];
      if (!other || other == s) return -1;
      const unsigned k1 = kind_of(s), k2 = kind_of(other);
      // If either side is one of these kinds, the two pass through each other.
      for (unsigned k : {k1, k2})
        if (k == 1 || k == 7 || k == 8 || k == 22) return -1;
      c.child = d->child[0];
      c.other = other;
      if (k1 == 9 || k1 == 17 || k2 == 9 || k2 == 17) {
        // Only the touched projectile is killed here; the 0 returned tells the caller that this
        // one's contact is resolved. The child number is taken before the Kill program runs.
        c.second_child = other->def->child[0];
        DF_SPELL2_KillSpell(other);
      }
      break;
    }
    default: {
      const unsigned k = kind_of(s);
      if (k == 13 || k == 14) return -1;
      const int surface = int((code >> 24) & 15);
      // Tested ahead of the surface delay, so such a shell glances off surface class 1 even during
      // the delay. The angles now come from the surface normal and are handed to the child; the
      // stage model receives no hit.
      if (k == 11 && d->param_a != 0 && d->param_b == 0) {
        alignas(16) float n[4];
        if (DF_COLL_GetNorm(s->coll, n) == 0) {
          dir2ang(s->angles, n);
          s->angles[0] = -s->angles[0];
        }
        c.deflected = true;
      } else if (surfaceDelay != 0 && surface == 1 && s->frame < surfaceDelay) {
        return -1;
      } else {
        DF_SPELL2_MapHitProc_Param(cls, int(index), s->pos, t, o, hit);
      }
      // The surface field can hold 0 to 15 but there are 7 child entries, so classes 7 and above
      // leave nothing behind.
      c.child = surface < SPELL_CHILD_CLASSES ? d->child[surface] : 0;
      c.surface_one = surface == 1;
      break;
    }
  }
  spawn_children(s, c);
  return 0;
}
}  // namespace

void __spell_HitInit() { std::memset(s_logged, 0, sizeof s_logged); }

int __spell_Hit(_spell2* s, uint32_t code, uint32_t ownDelay, int32_t surfaceDelay) {
  if (!s || !s->def) return -1;
  // A fresh copy for each contact keeps the falloff from compounding.
  s_hitWork = s->hit ? *s->hit : s->def->hit;
  s->hit = &s_hitWork;
  const int r = resolve(s, code, ownDelay, surfaceDelay);
  // Done for ignored contacts too, so a hit block given by the spawner serves the first contact
  // only.
  s->hit = &s->def->hit;
  return r;
}

// The input need not be unit length, as only ratios matter: (1, 1, 0) gives h = 1, pitch pi/4 and
// yaw pi/2, with yaw counted from +z towards +x. A vertical direction gets its pitch from the sign
// of y, and a zero vector gets pitch 0.
void dir2ang(float* out, const float* d) {
  const float h = std::sqrt(std::fabs(d[0] * d[0] + d[2] * d[2]));
  float pitch;
  if (h != 0.0f) pitch = ps2_atan2f(d[1], h);
  else if (d[1] < 0.0f) pitch = -CALC_HALF_PI;
  else if (d[1] > 0.0f) pitch = CALC_HALF_PI;
  else pitch = 0.0f;
  const float yaw = ps2_atan2f(d[0], d[2]);
  out[0] = pitch;
  out[1] = yaw;
  out[2] = 0.0f;
  out[3] = 1.0f;
}
