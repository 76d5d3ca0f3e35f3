// Enemy targets, weapons and firing.
#include "src/enemy/eneatk.h"

#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/m/ps2math.h"
#include "runtime/log/log.h"
#include "src/collision/het.h"
#include "src/collision/hitchr.h"
#include "src/collision/hitprobe.h"
#include "src/enemy/enedamage.h"
#include "src/enemy/enemove.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/loopsortie.h"
#include "src/main/sortie.h"
#include "src/main/sysdata.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkwep.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"
#include "src/stat/lock.h"

// The blade's shot check, not carried by this build: reaching it stops the program.
extern "C" {
[[noreturn]] void DFene_CheckShoot();
}

// lock_buf, lock_num and the scan weights live with the enemy pool.

namespace {
constexpr float PI = 3.14159265358979f;
// Data angles are in 256ths of a turn, so 64 means 90 degrees.
constexpr float TURN = 2.0f * PI / 256.0f;  // a 256th of a turn
constexpr float CONE_MARGIN = 5.0f * PI / 180.0f;
constexpr float FAR_AHEAD = 10000.0f;
constexpr uint16_t MODEL_HIDDEN = 0x0004, MODEL_MECH_GONE = 0x0003;
constexpr uint16_t SCAN_ALWAYS_MASK = 0x8000, LOCK_MASK_12 = 0x1000, LOCK_MASK_13 = 0x2000;
constexpr uint8_t CTRL_HAD_TARGET = 1u << 1;
constexpr uint8_t STATE_PROVOKED = 1u << 7;
constexpr int BLADE_WEAPON = 4;

// A value 0..n-1 from one draw.
int draw(int n) { return n > 0 ? int((uint32_t(ps2_rand()) % (uint32_t(n) * 16384u)) / 16384u) : 0; }

bool halted() { return g_sortie.ctrl && g_sortie.ctrl->halt != 0; }
bool result_set() { return g_sortie.ctrl && g_sortie.ctrl->result != 0; }
bool dying(const EnemySt* e) { return (e->life & (ENE_LIFE_DYING | ENE_LIFE_DEAD)) != 0; }
// Bits 2 to 6 of weapon_flags are the disable bits of weapons 0 to 4, so w must be in that range.
bool disabled(const EnemySt* e, int w) { return (e->weapon_flags >> (2 + w)) & 1; }

void centre_of(float* out, const StModel* m) {
  out[0] = m->pos[0], out[1] = m->pos[1], out[2] = m->pos[2], out[3] = 1.0f;
  DF_GetModelCenter(out, m);
}

// Gives null for an enemy without logic state or a weapon outside 0 to 4; callers take null as "do
// not use this weapon".
const EnemyWeaponUseSt* use_of(EnemySt* e, int w) {
  const EnemyLogicStateSt* L = DFene_LogicState(e);
  return L && w >= 0 && w <= BLADE_WEAPON ? &L->use[w] : nullptr;
}

// A designated or current target that may still be pursued: stage models while shown, enemy
// characters while they have hit points, anything else always.
bool still_valid(const StModel* t) {
  if (!t) return false;
  if (t->kind == MODEL_KIND_MAP || t->kind == MODEL_KIND_OBJECT) return !(t->disp_flags & MODEL_HIDDEN);
  if (t->kind == MODEL_KIND_CHARACTER) {
    const auto* e = static_cast<const EnemySt*>(t->msg_ctx.get());
    // A character without an enemy record has no hit points to check and counts as valid.
    return !e || e->hp != 0;
  }
  return true;
}

// Picks one of four hold times, from the base to three steps above it, so that enemies do not all
// change target in step.
int new_hold() { return ENE_HOLD_BASE + ENE_HOLD_STEP * ((ps2_rand() >> 14) & 3); }

// Sight test of one candidate; the line check runs only on an accepted one.
bool in_sight(const float* c, const float* view, float range, float ph, float yh, StModel* m, int line,
              EneLockEntry* out) {
  alignas(16) float t[4];
  centre_of(t, m);
  const float dx = t[0] - c[0], dy = t[1] - c[1], dz = t[2] - c[2];
  // A cheap box test before the square root. Height is limited only here, so the searched space is
  // a cylinder rather than a sphere.
  if (std::fabs(dx) > range || std::fabs(dy) > range || std::fabs(dz) > range) return false;
  const float h = std::sqrt(dx * dx + dz * dz);
  if (h > range) return false;
  // view holds pitch, then heading. Wrapping keeps directions either side of the half turn close
  // together: a bearing of -3.1 seen from heading 3.1 differs by about 0.08, not 6.2.
  const float yaw = calc_wrap_angle(ps2_atan2f(dx, dz) - view[1]);
  if (std::fabs(yaw) > yh) return false;
  // dy is negated because y grows downward, which makes a positive pitch point up.
  const float pitch = calc_wrap_angle(ps2_atan2f(-dy, h) - view[0]);
  if (std::fabs(pitch) > ph) return false;
  if (line) {
    alignas(16) float from[4] = {c[0], c[1], c[2], 1.0f}, hit[4];
    if (DF_HIT_HitProc_2Point(from, t, hit)) return false;
  }
  *out = {m, h, pitch, yaw};
  return true;
}

bool excluded(const StModel* m, const StModel* self, uint16_t mask) {
  // Sharing a single team bit with the mask is enough to drop a model, so callers put their own
  // team bits in it to spare team mates.
  return !m || m == self || (m->disp_flags & MODEL_HIDDEN) || (m->team & (mask | SCAN_ALWAYS_MASK));
}

const EnemyWeaponSt* record_of(const EnemySt* e, int w) {
  return e->data && w >= 0 && w <= BLADE_WEAPON ? &e->data->weapon[w] : nullptr;
}

float spell_speed(int spell) {
  // Numbers outside the table, and 0 itself, give speed 0 instead of a read past its ends.
  if (spell <= 0 || spell >= SpellData2Count || !SpellData2) return 0.0f;
  const auto* d = reinterpret_cast<const _spell2_data_st*>(SpellData2 + spell * SPELL_DATA_BYTES);
  return d->launch.speed;
}

bool gate_open(const EnemySt* e, int type) {
  // These are the stance states that ene094.cpp winds up to; changing a state number there needs
  // the same change here, or the weapon stops firing. Other types may fire in any state.
  switch (type) {
    case ENE_SHOT_CANNON: return e->action == 11;
    case ENE_SHOT_SIDES:
    case ENE_SHOT_CHILDREN: return e->action == 21;
    case 11: return e->action == 24;
    case 12: return e->action == 26;
    default: return true;
  }
}
}  // namespace

StModel* DFene_GetPriTarget(const float* c, const float* view, float range, float ph, float yh, const StModel* self,
                            uint16_t mask, const StModel* preferred, StModel* object, int line) {
  // The candidate buffer is global, so each scan overwrites the previous one's results.
  lock_num = 0;
  auto consider = [&](StModel* m) {
    // Once the buffer is full, further candidates are dropped. The player mechs are offered last,
    // so they are the first to lose their place.
    if (lock_num >= ENE_LOCK_BUF || excluded(m, self, mask)) return;
    if (in_sight(c, view, range, ph, yh, m, line, &lock_buf[lock_num])) ++lock_num;
  };
  // Only map and object models are taken from the caller, because characters and mechs are found
  // by the loops below and would be entered twice.
  if (object && (object->kind == MODEL_KIND_MAP || object->kind == MODEL_KIND_OBJECT)) consider(object);
  const int chrs = Chr ? Stage_GetChrModelNum() : 0;
  for (int i = 0; i < chrs; ++i) consider(&Chr[i]);
  for (int i = 0; i < NowPlayerNum && i < RK_SLOTS_MAX; ++i) {
    RkPlayerSt* r = &g_rk[i];
    StModel* m = r->body.get();
    if (!m || r->dead || (m->disp_flags & MODEL_MECH_GONE)) continue;
    consider(m);
  }
  if (lock_num == 0) return nullptr;
  if (lock_num == 1) return lock_buf[0].model.get();
  int best = 0;
  float best_cost = 0.0f;
  for (int i = 0; i < lock_num; ++i) {
    const EneLockEntry& l = lock_buf[i];
    // A pitch of 90 degrees and a distance of 2000 both count as 1. An entry 45 degrees up and 500
    // away gets 0.5 and 0.25. These two are capped at 1, while yaw can reach 2 for a target
    // straight behind.
    const float pitch = std::fabs(l.pitch) * 2.0f / PI, dist = l.dist * 0.0005f;
    float cost = (pitch < 1.0f ? pitch : 1.0f) * cmp_val_angx + std::fabs(l.yaw) * 2.0f / PI * cmp_val_angy +
                 (dist < 1.0f ? dist : 1.0f) * cmp_val_dist;
    // The lowest cost wins, so a factor below 1 makes the scan hold on to its earlier target.
    if (l.model.get() == preferred) cost *= cmp_val_prev;
    if (i == 0 || cost < best_cost) best = i, best_cost = cost;
  }
  return lock_buf[best].model.get();
}

void ene_select_target(EnemySt* e, StModel* m) {
  if (e->target_hold > 0) {
    --e->target_hold;
    const StModel* t = e->target.get();
    // A target that has vanished or been destroyed ends the hold early, and a new one is chosen in
    // this same call.
    if (t && (t->kind == MODEL_KIND_MAP || t->kind == MODEL_KIND_OBJECT || t->kind == MODEL_KIND_CHARACTER) &&
        !still_valid(t))
      e->target_hold = 0;
  }
  if (e->target_hold == 0) {
    StModel* des = e->designated.get();
    bool keep = false;
    if (still_valid(des)) {
      alignas(16) float a[4], b[4];
      centre_of(a, m);
      centre_of(b, des);
      const float dx = b[0] - a[0], dz = b[2] - a[2];
      // A negative keep_distance means no distance limit. The percentage is drawn only when the
      // distance test has passed.
      keep = (e->keep_distance < 0.0f || std::sqrt(dx * dx + dz * dz) <= e->keep_distance) &&
             ps2_rand() % 100 < e->designated_chance;
    }
    StModel* chosen = nullptr;
    if (keep) {
      chosen = des;
    } else {
      const EnemyLogicStateSt* L = DFene_LogicState(e);
      alignas(16) float c[4];
      centre_of(c, m);
      const float view[2] = {e->pitch, e->heading};
      const int line = e->data && (e->data->flags & EDATA_F_SIGHT);
      chosen = L ? DFene_GetPriTarget(c, view, L->search_range, L->search_pitch * TURN, L->search_yaw * TURN, m,
                                      uint16_t(m->team & 7), e->target.get(), nullptr, line)
                 : nullptr;
      // An empty scan falls back on the designated target, even when the distance or chance test
      // turned it down.
      if (!chosen) chosen = des;
    }
    e->target = chosen;
    // Without a target the hold stays at 0, so the search is repeated on the next call.
    if (chosen) e->target_hold = int16_t(new_hold());
  }
  if (e->target) e->ctrl |= CTRL_HAD_TARGET;

  // Revenge on whoever hit hardest this frame, unless it is a team mate.
  if (e->strongest_hit > 0) {
    // The attacker is packed: the bits from 14 up give the kind and the low 14 the index, so
    // 0x4005 is kind 1, number 5.
    const int kind = e->strongest_attacker >> 14, n = e->strongest_attacker & 0x3FFF;
    StModel* a = nullptr;
    if (kind == ENE_ATK_ENEMY && n >= EnemyNum)
      plat_log("enemy: %d: hit by enemy %d: no such enemy", e->index, n);
    else if (kind == ENE_ATK_ENEMY || kind == ENE_ATK_MECH)
      a = SPELL_Shooter2Model(kind, n);
    // Revenge overrides the choice above even while a hold is running, but sharing one of the
    // three team bits rules it out.
    if (a && !(a->team & m->team & 7)) {
      e->target = a;
      e->target_hold = int16_t(new_hold());
      e->state |= STATE_PROVOKED;
    }
  }
}

void ene_get_lock(EnemySt* e, StModel* m, int w) {
  const EnemyDataSt* d = e->data;
  if (!d || w < 0 || w > BLADE_WEAPON) return;
  const EnemyLockSt& l = d->lock[w];
  // Models with bit 12 or 13 set cannot be locked by default; the two data flags below lift one
  // restriction each.
  uint16_t mask = uint16_t((m->team & 7) | LOCK_MASK_12 | LOCK_MASK_13);
  if (d->flags & EDATA_F_LOCK_BIT12) mask &= uint16_t(~LOCK_MASK_12);
  if (d->flags & EDATA_F_LOCK_BIT13) mask &= uint16_t(~LOCK_MASK_13);
  alignas(16) float c[4];
  centre_of(c, m);
  const float view[2] = {e->pitch, e->heading};
  // The old lock is passed as the preferred entry to keep it steady, and the current target as the
  // object, since the scan does not find map and object models by itself.
  StModel* r = DFene_GetPriTarget(c, view, float(l.range), l.pitch * TURN, l.yaw * TURN, m, mask,
                                  e->lock_target.get(), e->target.get(), 0);
  alignas(16) float t[4];
  if (r && r == e->lock_target.get()) {
    centre_of(t, r);
    // The velocity is the centre's movement since the last call with the same target, so it is
    // measured per call and not per second.
    for (int k = 0; k < 3; ++k) e->target_velocity[k] = t[k] - e->last_target_centre[k];
    std::memcpy(e->last_target_centre, t, 16);
    if (e->target_frames < 255) ++e->target_frames;
    return;
  }
  if (r) {
    // Records where the new target is now, as the starting point for the velocity on the next
    // call.
    centre_of(t, r);
    std::memcpy(e->last_target_centre, t, 16);
  }
  e->prev_lock_target = e->lock_target;
  e->lock_target = r;
  e->target_frames = 0;
}

int default_select_weapon(EnemySt* e, const EnemyDataSt*, const EneInfoSt* info) {
  const EnemyLogicStateSt* L = DFene_LogicState(e);
  if (!L) return -1;
  const int d = int(info->hdist), v = std::abs(int(info->offset[1]));
  int eligible[4], weights[4], n = 0, sum = 0;
  for (int w = 0; w < 4; ++w) {
    const EnemyWeaponUseSt& u = L->use[w];
    // A negative weight on the disc counts as never chosen, as 0 does.
    if (disabled(e, w) || u.weight <= 0) continue;
    // The minimum looks at horizontal distance alone, the maximum at the larger of horizontal and
    // vertical. A target 100 away but 300 above fails a maximum of 200.
    if (d < u.min_dist || (d > v ? d : v) > u.max_dist) continue;
    eligible[n] = w;
    weights[n++] = u.weight;
    sum += u.weight;
  }
  if (n == 0) return -1;
  if (n == 1) return eligible[0];
  // A weighted draw: with weights 30 and 70, picks 0 to 29 take the first weapon and 30 to 99 the
  // second.
  const int pick = draw(sum);
  int acc = 0;
  for (int i = 0; i < n; ++i) {
    acc += weights[i];
    if (acc > pick) return eligible[i];
  }
  return eligible[n - 1];
}

void e120_select_weapon(EnemySt* e, const EnemyDataSt* d, const EneInfoSt* info) {
  // States 20, 23 and 25 are wind-ups for a particular weapon; changing it now would let another
  // one fire from that stance.
  if (!e->target || e->action == 20 || e->action == 23 || e->action == 25) return;
  if (e->weapon_change_timer > 0) {
    --e->weapon_change_timer;
    return;
  }
  // ene_shoot reads the current weapon on each frame, so it must not change in the middle of a
  // burst.
  if (e->burst_shots) return;
  const int w = default_select_weapon(e, d, info);
  if (w < 0) {
    // Holds fire without forgetting the weapon: ene_attack needs this bit before it presses the
    // button.
    e->weapon_flags &= uint8_t(~ENE_WEP_SELECTED);
    return;
  }
  e->weapon_flags |= ENE_WEP_SELECTED;
  if (w != e->weapon) e->prev_weapon = e->weapon;
  e->weapon = int8_t(w);
  e->weapon_change_timer = ENE_WEAPON_TIMER;
}

int DFene_AttackFreq(EnemySt* e, int w) {
  const EnemyWeaponUseSt* u = use_of(e, w);
  if (!u || w > BLADE_WEAPON || result_set() || dying(e)) return 0;
  // A probability of 100 or more skips the frequency, so even an enemy with frequency 0 attacks.
  if (u->probability >= 100) return 1;
  if (u->probability == 0) return 0;
  // The probability scales the enemy's own frequency: 80 and 50 give a chance of 40, met by draws
  // 0 to 39.
  const uint8_t chance = uint8_t(int(e->frequency) * u->probability / 100);
  return draw(100) < chance;
}

int DFene_CheckShootEx(EnemySt* e, float pitch_diff, float yaw_diff, int w) {
  const EnemyWeaponUseSt* u = use_of(e, w);
  if (!u) return 0;
  // The weapon's cone is widened by five degrees on each side before the chance is drawn.
  if (std::fabs(yaw_diff) > u->cone_yaw + CONE_MARGIN || std::fabs(pitch_diff) > u->cone_pitch + CONE_MARGIN)
    return 0;
  return DFene_AttackFreq(e, w);
}

int ene_blindshot_enable(EnemySt* e, int w) {
  const EnemyWeaponUseSt* u = use_of(e, w);
  return u && (u->flags & 0x10) ? 1 : 0;
}

void ene_attack(EnemySt* e, const EneInfoSt* info) {
  const int w = e->weapon;
  if (!e->target || !(e->weapon_flags & ENE_WEP_SELECTED) || w < 0 || w > BLADE_WEAPON) return;
  if (!DFene_CheckShootEx(e, info->rel_pitch, info->rel_yaw, w)) return;
  const EnemyWeaponSt* r = record_of(e, w);
  if (r && (r->shot & 0x3F) == ENE_SHOT_HOMING) {
    // Missile salvos of all enemies share one reload.
    if (ENE_mis_reload >= 1) return;
    // The shared reload starts when the button is pressed, not when a missile leaves, and lasts
    // half of the weapon's burst_wait.
    ENE_mis_reload = r->burst_wait / 2;
  }
  e->pad |= EPAD_FIRE;
}

void ene_blade(EnemySt* e, const EneInfoSt* info) {
  const EnemyWeaponSt* r = record_of(e, BLADE_WEAPON);
  const EnemyWeaponUseSt* u = use_of(e, BLADE_WEAPON);
  if (!e->target || !r || !u) return;
  const int kind = r->shot & 0x3F;
  if (kind != 4 && kind != 5 && kind != 8) return;
  const int16_t d = int16_t(info->hdist), v = int16_t(std::abs(int(info->offset[1])));
  if (d < u->min_dist || d > u->max_dist || v > u->max_dist) return;
  if (e->action == 7 || e->action == 18) {
    // During a swing the one thing left to decide is the wave: boost is pressed for a target at 53
    // or more, while e094_blade_tick still accepts it.
    if (d >= 53 && e->blade_timer > (kind == 8 ? 10 : 5)) e->pad |= EPAD_BOOST;
    return;
  }
  DFene_CheckShoot();
}

void EneShoot_GetEstimatePos(float* out, float* angles, const float* P, const float* V, const float* S, float s,
                             int q) {
  int c = 100, b = 0;
  if (q >= 1) {
    // Scatters the lead time by a percentage: q = 11 gives 90 to 110 percent of the exact time,
    // and q of 0 or 1 leaves it exact.
    c = 100 - draw(q);
    b = draw(q);
  }
  float ps[3], k = 0.0f, vv = 0.0f, pp = 0.0f;
  for (int i = 0; i < 3; ++i) {
    ps[i] = P[i] - S[i];
    k += ps[i] * V[i];
    vv += V[i] * V[i];
    pp += ps[i] * ps[i];
  }
  // Solves for the time at which shot and target have covered distances that meet. For a target 40
  // ahead moving sideways at 3 and a shot speed of 5: r = 9 - 25 = -16, disc = 1600 * 16 = 25600
  // and t = 160 / 16 = 10. The aim moves 30 sideways, 50 away, just what the shot covers.
  const float r = vv - s * s;
  const float disc = k * k - pp * r;
  // Starts from the target's present position, which stays the answer when the shot cannot catch
  // it or both speeds are equal.
  for (int i = 0; i < 3; ++i) out[i] = P[i];
  out[3] = P[3];
  if (disc >= 0.0f && r != 0.0f) {
    const float t = (-k - std::sqrt(disc)) / r * float(c + b) / 100.0f;
    for (int i = 0; i < 3; ++i) out[i] = P[i] + V[i] * t;
  }
  if (angles) {
    const float d[4] = {out[0] - S[0], out[1] - S[1], out[2] - S[2], 0.0f};
    DF_CALC_Vector2Angle(angles, d);
  }
}

int DFene_Bullet2Ex(EnemySt* e, EnemySt* owner, int spell, int point, const float* pos, StModel* target,
                    const void* hit) {
  // A dying enemy launches nothing, except while the sortie is halted.
  if (!e || !owner || (dying(e) && !halted())) return 0;
  // The point belongs to the owner's body while the spell is credited to e, which lets a parent
  // fire through its children.
  EneVtxSt* v = DFene_GetOBJCMAT(owner->index, point);
  if (!v || !v->part) return 0;
  _spell2* s = DF_SPELL2_AppearSpell(spell, 1, e->index, const_cast<void*>(hit), nullptr, nullptr, nullptr, pos,
                                     reinterpret_cast<ObjCMatSt*>(v), target, 0, 0);
  return s ? s->number : 0;
}

int DFene_Bullet2(EnemySt* e, int spell, int point, const float* pos, StModel* parent, const void* hit) {
  return DFene_Bullet2Ex(e, e, spell, point, pos, parent, hit);
}

int DFene_Bullet3(EnemySt* e, const EnemyWeaponSt* r, const float* pos, StModel* parent) {
  if (!r) return 0;
  int last = 0;
  // The low four bits of muzzle give the first point and the high four the number of points: 0x32
  // fires from 2, 3 and 4.
  const int first = r->muzzle & 0xF, n = r->muzzle >> 4;
  for (int p = first; p < first + n; ++p)
    if (int s = DFene_Bullet2(e, r->spell, p, pos, parent, &r->hit_flags)) last = s;
  return last;
}

int ene_shoot_wave(EnemySt* e, StModel* m, const EnemyWeaponSt* r) {
  if (!r || !r->spell) return 0;
  alignas(16) float own[4], aim[4];
  centre_of(own, m);
  if (StModel* t = e->lock_target.get()) {
    alignas(16) float tc[4];
    centre_of(tc, t);
    DF_get_deflection(aim, nullptr, tc, e->target_velocity, own, spell_speed(r->spell), 1);
  } else {
    // With nothing locked, aims at a point far along the view, so the shots run straight ahead.
    for (int k = 0; k < 3; ++k) aim[k] = own[k] + e->view[k] * FAR_AHEAD;
    aim[3] = 1.0f;
  }
  DFene_Bullet3(e, r, aim, e->lock_target.get());
  // Reports success once there is a spell to launch, whatever Bullet3 returned; the caller then
  // marks this swing's wave as spent.
  return 1;
}

int ene_shoot(EnemySt* e, StModel* m, StModel* target, const float* vel, int fire) {
  const EnemyWeaponSt* r = record_of(e, e->weapon);
  if (!r) return 0;
  // side is half of the point count, because these weapons split their points into two equal
  // groups. With muzzle 0x42 the groups are points 2 and 3, then 4 and 5.
  const int type = r->shot & 0x3F, side = r->muzzle >> 5;
  int base = r->muzzle & 0xF, count = side;
  if (type == ENE_SHOT_SIDES || type == ENE_SHOT_CHILDREN) {
    if (e->weapon_flags & ENE_WEP_SIDE) base += side;
  } else {
    switch (r->function & 0x1F) {
      case 5: {
        const bool was = e->weapon_flags & ENE_WEP_SIDE;
        e->weapon_flags ^= ENE_WEP_SIDE;
        if (was) base += side;
        break;
      }
      case 1: {
        bool right;
        if (target) {
          alignas(16) float t[4];
          centre_of(t, target);
          // A positive difference between bearing and heading selects the second group, so the
          // shot leaves from the target's side. With no target a coin toss decides.
          right = calc_wrap_angle(ps2_atan2f(t[0] - m->pos[0], t[2] - m->pos[2]) - e->heading) > 0.0f;
        } else {
          right = ps2_rand() % 100 < 50;
        }
        if (right) base += side;
        break;
      }
      default: count = r->muzzle >> 4; break;
    }
  }
  return ene_shoot_ex(e, m, target, vel, fire, type, r->shot & ENE_SHOT_SELF_DESTRUCT, e->index, base, count,
                      r->spell, r->burst_wait, &r->hit_flags);
}

int ene_shoot_ex(EnemySt* e, StModel* m, StModel* target, const float* vel, int fire, int type, int self_destruct,
                 int owner, int base, int count, int spell, int wait, const void* hit) {
  const int w = e->weapon;
  if (w < 0 || w > BLADE_WEAPON || !e->data) return 0;
  // A disabled weapon also loses its reload and any burst in progress.
  if (disabled(e, w)) {
    e->shot_wait = 0;
    e->burst_shots = 0;
    return 0;
  }
  const EnemyBurstSt& bt = e->data->burst[w];
  // The call that counts the reload down to 0 does not start a burst yet; the next one can.
  if (e->shot_wait > 0) {
    --e->shot_wait;
  } else if (fire && e->burst_shots == 0 && gate_open(e, type)) {
    bool refused = false;
    // The types left out here skip both line tests and start their burst even behind cover.
    if (target && type != ENE_SHOT_HOMING && type != ENE_SHOT_SIDES && type != ENE_SHOT_CHILDREN) {
      // The line runs between points three quarters of the height above each origin; subtracting
      // goes up.
      alignas(16) float from[4] = {m->pos[0], m->pos[1] - 0.75f * m->height, m->pos[2], 1.0f};
      alignas(16) float to[4] = {target->pos[0], target->pos[1] - 0.75f * target->height, target->pos[2], 1.0f};
      const int team = m->team & 7;
      // The two team bits other than the enemy's own: 6 for team 1, 5 for team 2, otherwise 3.
      const uint16_t mask = team == 1 ? 6 : team == 2 ? 5 : 3;
      if (HitChrIsHitLineChr(from, to, m->owner, mask)) refused = true;
      alignas(16) float out[4];
      // Blind fire skips only this stage test; the character test above still applies.
      if (!refused && !(e->think_flags & ENE_THINK_BLIND) && !ene_blindshot_enable(e, w) &&
          HetProcPoint2Point(from, to, out, 0))
        refused = true;
    }
    if (refused) {
      // A refused attempt costs the full reload time, so the tests are not repeated on each frame.
      e->shot_wait = int16_t(wait);
    } else {
      int n = 1;
      if ((bt.min_shots || bt.max_shots) && bt.interval) {
        const int span = std::abs(int(bt.max_shots) - int(bt.min_shots)) + 1;
        // burst_shots counts frames, not shots. With 2 to 4 shots and an interval of 5 it becomes
        // 10, 15 or 20; a value of 10 launches when the counter reads 10 and 5.
        n = (draw(span) + bt.min_shots) * bt.interval;
      }
      e->burst_shots = uint16_t(n);
      e->burst_index = 0;
    }
  }
  if (e->burst_shots == 0) {
    e->motion &= uint8_t(~ENE_MOTION_FIRED);
    return 0;
  }
  bool fired = false;
  if (bt.interval == 0 || e->burst_shots % bt.interval == 0) {
    EnemySt* self = DFene_GetEnemy(owner);
    if (!self) self = e;
    if ((type == ENE_SHOT_HOMING || type == ENE_SHOT_SIDES) && target) {
      alignas(16) float t[4];
      centre_of(t, target);
      // These shots get the target's present centre and the target itself, with no lead worked
      // out.
      for (int p = base; p < base + count; ++p) fired |= DFene_Bullet2Ex(e, self, spell, p, t, target, hit) != 0;
    } else if (type == ENE_SHOT_NONE) {
    } else if (type == ENE_SHOT_CHILDREN && target) {
      alignas(16) float t[4];
      centre_of(t, target);
      // Each living child fires from its own points. burst_index moves the point on by one per
      // launch, so a burst walks along them.
      for (int k = 0; k < count; ++k)
        for (const gptr<EnemySt>& c : e->child)
          if (EnemySt* ch = c.get(); ch && !(ch->life & ENE_LIFE_DEAD))
            fired |= DFene_Bullet2Ex(e, ch, spell, base + e->burst_index + k, t, target, hit) != 0;
    } else {
      alignas(16) float own[4], aim[4];
      centre_of(own, m);
      if (!target || type == ENE_SHOT_AHEAD) {
        for (int k = 0; k < 3; ++k) aim[k] = own[k] + e->view[k] * FAR_AHEAD;
        aim[3] = 1.0f;
      } else {
        alignas(16) float t[4];
        centre_of(t, target);
        if (vel)
          EneShoot_GetEstimatePos(aim, nullptr, t, vel, own, spell_speed(spell), e->precision);
        else
          std::memcpy(aim, t, 16);
      }
      for (int p = base; p < base + count; ++p) fired |= DFene_Bullet2Ex(e, self, spell, p, aim, target, hit) != 0;
    }
    if (self_destruct) {
      // The burst counter and reload are left as they are, and the caller sees 0 rather than a
      // finished burst.
      DFene_Kill(e, wait);
      return 0;
    }
    ++e->burst_index;
  }
  // The bit tells of a launch on this very frame; the cannon's state 11 reads it to move on to
  // state 13.
  if (fired)
    e->motion |= ENE_MOTION_FIRED;
  else
    e->motion &= uint8_t(~ENE_MOTION_FIRED);
  // The reload starts only when the burst has run out, and this is the one path that returns 1,
  // which states 21, 24 and 26 wait for.
  if (--e->burst_shots == 0) {
    e->shot_wait = int16_t(wait);
    return 1;
  }
  return 0;
}
