/*
 * Turns each hit on a mech into heat, lost AP, status effects, statistics and a stagger or
 * knock-back, and holds the small AP, ammunition, heat and energy operations beside it.
 * RkCtrl_HitAttack is the way in: it picks the defence values, works out the damage and passes it
 * to RK_add_damage, which lowers AP and calls RkCtrl_DamageReaction while the mech lives. The
 * defence chosen for a hit stays in def_use, and the reaction reads its stability from there, so
 * the guard test has to run first. Most factors come from the g_asmparam table through E().
 */
#include "src/rk/rkdamage.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/m/ps2math.h"
#include "src/event/evmng.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/myinfo.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkact.h"
#include "src/rk/rkanim.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkptsres.h"
#include "src/rk/parts/ob.h"
#include "src/sfx/effects.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"

namespace {
constexpr int POS_EXT = 9;
constexpr uint8_t EXT_NONE = 17;
constexpr int MSG_GUARDED = 2;
constexpr uint32_t EFFECT_SHIELD_SPARK = 0x0800;
constexpr float DEG = 0.017453292f;
constexpr int STAGGER_MAX = 60;
constexpr int STAGGER_FREEZE_MAX = 5;
constexpr int DYING_FRAME = 150;
// Both animation tables are indexed by the quarter of the push direction that
// RkCtrl_DamageReaction works out.
constexpr int AIR_DAMAGE_ANIM[4] = {44, 42, 39, 43};
constexpr int GND_DAMAGE_ANIM[4] = {52, 55, 53, 54};
// Stands in for a null descriptor, so that its flags, damage, heat and impact all read as 0.
const RkDamageSt dummy_dstat{};

float E(int n) { return g_asmparam[n]; }

// Float to int32, saturating (NaN counts as 0).
int32_t sat_i32(float v) {
  if (!(v == v)) return 0;
  // The float constant rounds to 2^31, the first value that no longer fits, hence >= and not >.
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}
int32_t sat_i32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
int16_t sat_i16(int64_t v) { return int16_t(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v); }

// Also tested inside RK_add_damage and RkCtrl_AddHeat, because those can be called without passing
// through RkCtrl_HitAttack.
bool no_damage(const RkPlayerSt* m) { return rkctrl_CombatOff() || (m->state & RK_STATE_INVULNERABLE); }

// The mech's centre: its position moved half a height toward the head (y points down).
void centre_of(const RkPlayerSt* m, float* c) {
  std::memcpy(c, m->pos, 4 * sizeof(float));
  c[1] -= m->height * 0.5f;
}

// Elevation and direction of a hit seen from the mech's centre, the direction relative to the
// heading.
void hit_angles(const RkPlayerSt* m, const float* pos, float* elevation, float* direction) {
  float c[4], v[4], a[2];
  centre_of(m, c);
  for (int i = 0; i < 3; ++i) v[i] = pos[i] - c[i];
  v[3] = 0.0f;
  DF_CALC_Vector2Angle(a, v);
  *elevation = a[0];
  *direction = calc_wrap_angle(a[1] + CALC_PI - m->rot[1]);
}

// x, y, z scaled to length 1; a zero vector stays zero.
void normalise(float* v) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // The negated test catches NaN as well as zero, so a bad direction becomes no push instead of
  // spreading into the velocity.
  if (!(l > 0.0f) || !std::isfinite(l)) {
    v[0] = v[1] = v[2] = 0.0f;
    return;
  }
  for (int i = 0; i < 3; ++i) v[i] /= l;
}

float clamp_abs(float v, float lim) { return v > lim ? lim : v < -lim ? -lim : v; }

bool mech_index_ok(int index) { return index >= 0 && index < RK_SLOTS_MAX; }

// Adds in 64 bits and saturates, so a long sortie cannot wrap the counter.
void add_damage_stat(int32_t& counter, int x) { counter = sat_i32(int64_t(counter) + x); }

void refill(_weapon_st* w) {
  if (w) w->ammo = w->magazine;
}

// The statistics of a kill of `victim` by mech `killer`.
void count_mech_kill(RkPlayerSt* victim, int killer) {
  // The killer must be a valid slot index; the caller checks it with mech_index_ok.
  RkPlayerSt* k = &g_rk[killer];
  const uint16_t kteam = k->body ? k->body->team : 0;
  const uint16_t vteam = victim->body ? victim->body->team : 0;
  Info_IncData(INFO_RK, 6, killer, 0);
  // Teams are bit masks: 1 and 2 share none of the low four bits and count under 8, while 1 and 3
  // share one and count under 7.
  Info_IncData(INFO_RK, (kteam & vteam & 0xF) == 0 ? 8 : 7, killer, 0);
  if (killer == 0)
    Info_IncData(INFO_PLAYER, 23, 0, victim->index);
  else
    Info_IncData(INFO_MISSION, (kteam & 1) ? 12 : 17, 0, victim->index);
  Info_IncData(INFO_MISSION, (vteam & 1) ? 4 : 5, 0, 0);
  CombatRecord_OnKill(killer, 1);
}
}  // namespace

// ---- guards ----
int rkshield_IsGuardEnable(RkPlayerSt* m, const float* pos) {
  // Without a hit position there is no angle to test, so such a hit is never guarded.
  if (!m || !m->shield_up || !pos) return 0;
  float el, dir;
  hit_angles(m, pos, &el, &dir);
  return std::fabs(el) <= m->asmp.shield_angle[0] && std::fabs(dir) <= m->asmp.shield_angle[1] ? 1 : 0;
}

int rksideshld_IsGuardEnable(RkPlayerSt* m, const float* pos) {
  if (!m || !pos || m->asmp.asm_parts[POS_EXT] == 0) return 0;
  const RkPartsExtSt* ext = RkCtrl_GetPartsExt(m);
  const auto* part = reinterpret_cast<const RkParamExtSt*>(m->asmp.part[POS_EXT].get());
  if (!ext || !part || ext->kind == EXT_NONE || !ext->open || !ext->shield) return 0;
  float el, dir;
  hit_angles(m, pos, &el, &dir);
  // The shield kinds keep their elevation limit in the angle word and their direction limit in
  // the range word, both in whole degrees.
  return std::fabs(el) <= float(part->angle) * DEG || std::fabs(dir) <= float(part->range) * DEG ? 1 : 0;
}

// ---- hits ----
void RkCtrl_HitAttack(RkPlayerSt* m, const RkDamageSt* d, const float* dir, const float* pos, int kind, int index) {
  if (!m || !m->inst) return;
  // An anonymous mech hit loses its kind too, so it takes the E(98) damage factor below and enters
  // no attacker's statistics.
  if (kind == RK_ATTACKER_MECH && index == RK_ATTACKER_ANON) kind = index = 0;
  if (!d) d = &dummy_dstat;
  if (no_damage(m)) return;
  const bool mech_attacker = kind == RK_ATTACKER_MECH && mech_index_ok(index);
  // A bad index keeps the mech kind and its damage factor, but skips the counters that would index
  // an array with it.
  if (kind == RK_ATTACKER_MECH && !mech_attacker)
    std::fprintf(stderr, "rkctrl: hit from mech index %d counts for no mech\n", index);
  const bool enemy_attacker =
      kind == RK_ATTACKER_ENEMY && STAGE_GetModelPointer(MODEL_KIND_CHARACTER, index) != nullptr;

  // Guard.
  int guard = 0;
  float heat_cut = 0.0f;
  if (rkshield_IsGuardEnable(m, pos)) {
    // Copied instead of passed on, because RkCtrl_DamageReaction later takes the stability from
    // def_use[2].
    std::memcpy(m->def_use, m->asmp.def_shield, sizeof m->def_use);
    heat_cut = m->asmp.shield_heat2;
    guard = 1;
    m->effect_req |= EFFECT_SHIELD_SPARK;
  } else if (rksideshld_IsGuardEnable(m, pos)) {
    std::memcpy(m->def_use, m->asmp.def_ext, sizeof m->def_use);
    heat_cut = m->asmp.def_ext_value;
    guard = 2;
  } else {
    std::memcpy(m->def_use, m->asmp.def_base, sizeof m->def_use);
  }
  // The attacker's body is told that its hit was guarded; a mech that hits itself gets no message.
  if (guard && mech_attacker && index != m->index) {
    StModel* ab = g_rk[index].body.get();
    if (ab && ab->msg_func) ab->msg_func.get()(ab->msg_ctx.get(), MSG_GUARDED, m->body.get(), nullptr);
  }

  // Heat.
  const float h = float(d->heat) * E(67) - heat_cut;
  if (h > 0.0f) RkCtrl_AddHeat(m, h);

  // Damage.
  int64_t raw = d->damage;
  // Defence values are in 64ths: 64 lets all the damage through and 32 half of it. A descriptor
  // with neither or both of the defence bits is not reduced.
  const uint16_t defence = d->flags & RKDMG_DEFENCE_MASK;
  if (defence == RKDMG_PHYSICAL)
    raw = (raw * m->def_use[0]) >> 6;
  else if (defence == RKDMG_ENERGY)
    raw = (raw * m->def_use[1]) >> 6;
  // The division by 75 is on integers and drops the remainder before the factor applies: raw 1500
  // gives 20, raw 1499 gives 19, and anything under 75 gives 0.
  int32_t x = sat_i32(float(raw / 75) * (kind == RK_ATTACKER_MECH ? E(99) : E(98)));
  // A reduction of 0.25 turns 20 into 15 in missions and arenas. Sortie types not listed keep the
  // value as it is.
  switch (s_sortie.type) {
    case SORTIE_MISSION:
    case SORTIE_ARENA:
    case SORTIE_ARENA3: x = sat_i32((1.0f - s_sortie.prov_damage_reduction) * float(x)); break;
    case SORTIE_VERSUS:
    case SORTIE_VERSUS_NET: x = sat_i32(float(x) * E(197)); break;
    default: break;
  }

  // Statistics.
  RkInstHeadSt& head = m->inst->head;
  // Counts the full computed damage, even where it exceeds the remaining AP or RK_add_damage goes
  // on to refuse it.
  if (kind == RK_ATTACKER_ENEMY) {
    add_damage_stat(head.dmg_enemy, x);
    if (enemy_attacker) DF_ComDamage(uint32_t(m->index), uint32_t(index) | RK_ENEMY_ID_TAG, x);
  } else if (mech_attacker) {
    add_damage_stat(head.dmg_rk[index], x);
    DF_ComDamage(uint32_t(m->index), uint32_t(index), x);
  }
  DF_TALK2_Damaged(m->body.get(), kind, index);

  // Effects of the descriptor.
  if (d->flags & RKDMG_JAM) {
    // Jamming follows the descriptor's damage before defence, unlike burning below. The halving
    // comes before the cap, so 3000 becomes 1500 and then 1200.
    int32_t jam = sat_i32(float(d->damage) * E(123));
    if (m->asmp.sensor_flags & 0x02) jam >>= 1;
    m->lock_jam_frames = sat_i16(jam < RK_LOCK_JAM_MAX ? jam : RK_LOCK_JAM_MAX);
  }
  if (d->flags & RKDMG_BURN) {
    const int32_t burn = sat_i32(float(x) * E(109));
    // A hit too weak to give a whole point still burns for 1.
    m->flare_damage = burn == 0 ? 1 : sat_i16(burn);
    m->flare_frames = sat_i16(sat_i32(E(111)));
  }
  if (d->flags & RKDMG_DRAIN) m->drain_frames = sat_i16(sat_i32(E(165)));

  // Kept so that the step from 0 to 1 can be seen after the damage is applied.
  const int16_t death_before = m->death_counter;
  RkPtsDstry_HitAttack(&m->inst->parts_destroy, d, dir, pos, guard);
  RK_add_damage(m, d, dir, pos, x);
  if (m->hook_hit) m->hook_hit.get()(m, kind, index);

  // Only the hit that starts the dying passes here, so later hits on a falling mech neither count
  // a second kill nor replace the killer.
  if (death_before == 0 && m->death_counter == 1) {
    head.killer_kind = uint8_t(kind);
    head.killer_index = uint16_t(index);
    if (mech_attacker) count_mech_kill(m, index);
    DF_TALK2_Destroyed(m->body.get(), kind, index);
  }
  if (StModel* b = m->body.get()) {
    b->hit_kind = uint8_t(kind);
    b->hit_detail = uint8_t(index);
  }
}

void RK_add_damage(RkPlayerSt* m, const RkDamageSt* d, const float* dir, const float* pos, int x) {
  if (!m || no_damage(m) || (m->special & RK_SPECIAL_NO_DAMAGE)) return;
  if (!d) d = &dummy_dstat;
  // Computed in 64 bits so that an extreme damage value cannot wrap around and leave the mech
  // alive.
  int64_t a = int64_t(m->ap) - x;
  // With the floor set, AP stops at 1 and the death branch is never reached.
  if ((m->special & RK_SPECIAL_AP_FLOOR) && a < 2) a = 1;
  if (a > 0) {
    m->ap = sat_i32(a);
    // Low means below a tenth of the maximum: with 9000 AP, 899 sets the flag and 900 does not.
    if (10 * a < m->asmp.max_ap) m->state |= RK_STATE_LOW_AP;
    RkCtrl_DamageReaction(m, d, dir, pos, x);
    return;
  }
  m->ap = 0;
  // The start of dying runs once; the closing calls below repeat on further hits.
  if (m->death_counter == 0) {
    if (m->index == 0 && !MyI.eventKeep) EVMNG_AllDelete();
    m->view_angle[0] = 0.0f;
    m->death_counter = 1;
    SFX_Dying(m->body.get(), DYING_FRAME);
  }
  if (m->action == RKACT_OB) rkob_Close(m);
  rkext_Close(RkCtrl_GetPartsExt(m));
}

void RkCtrl_DamageReaction(RkPlayerSt* m, const RkDamageSt* d, const float* dir, const float* pos, int x) {
  if (!m) return;
  if (!d) d = &dummy_dstat;
  const int32_t stability = m->def_use[2];
  int s = STAGGER_MAX;
  // Zero stability would divide by zero, so it counts as the longest stagger.
  if (stability != 0) {
    const float q = float(d->impact) * E(103) * 64.0f / float(stability);
    // Written as a negated comparison so that NaN also ends at the maximum instead of reaching the
    // integer cast.
    s = !(q < float(STAGGER_MAX)) ? STAGGER_MAX : q < 0.0f ? 0 : int(q);
  }
  const bool off = no_damage(m);
  if (!off && s > 0) {
    int p = 255;
    if (stability != 0) {
      const int64_t base = (int64_t(d->impact) * 255 / 48) % 256;
      p = int(((base * 128 / stability) % 256 + 256) % 256);
    }
    // Lasts from 15 to 60 frames: the stagger held between 5 and 50, plus 10.
    RkCtrl_SetVibration(m, p, (s < 5 ? 5 : s > 50 ? 50 : s) + 10);
  }
  if (!off && x > 0) m->state |= RK_STATE_DAMAGED;
  // Vibration and the damaged flag are already done, so a mech in RKACT_OB or behind its raised
  // shield still shows the hit but is not moved or staggered.
  if (m->action == RKACT_OB || rkshield_IsGuardEnable(m, pos) || s == 0) return;

  // Knock-back direction.
  float k[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  static const float zero[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  if (!pos) pos = zero;
  if (!(d->flags & RKDMG_AWAY)) {
    if (dir)
      for (int i = 0; i < 3; ++i) k[i] = std::fabs(dir[i]) <= 1e-7f ? 0.0f : dir[i];
  } else {
    float c[4];
    centre_of(m, c);
    for (int i = 0; i < 3; ++i) k[i] = c[i] - pos[i];
  }
  normalise(k);
  float to_mech[3] = {m->pos[0] - pos[0], m->pos[1] - pos[1], m->pos[2] - pos[2]};
  normalise(to_mech);
  // Four parts of the hit's own direction to one part of the line from the hit point to the mech.
  for (int i = 0; i < 3; ++i) k[i] = k[i] * 0.8f + to_mech[i] * 0.2f;
  const float yaw = calc_wrap_angle(ps2_atan2f(k[0], k[2]) - m->rot[1]);

  // Strength and its clamps.
  const float g = float(d->impact) * (E(104) / 100.0f) * 0.8f;
  float v[4] = {k[0] * g / 2.0f, k[1] * g, k[2] * g / 2.0f, 1.0f};
  const float hlim = std::fmin(m->radius - 0.01f, E(105));
  const float vlim = std::fmin(m->height / 2.0f - 0.01f, E(106));
  // The mech's movement since the previous position is added before clamping, so the limit holds
  // for movement and push together. It stays below the radius, and the vertical one below half the
  // height.
  v[0] = clamp_abs(v[0] + (m->pos[0] - m->prev_pos[0]), hlim);
  v[2] = clamp_abs(v[2] + (m->pos[2] - m->prev_pos[2]), hlim);
  v[1] = clamp_abs(v[1] + (m->pos[1] - m->prev_pos[1]), vlim);
  if (d->flags & RKDMG_AWAY) v[1] *= E(159);

  // In this action an ordinary hit only nudges the mech sideways and the action goes on. A
  // knock-back hit drops the weapon, unless the hand is empty, and continues into the normal
  // reaction.
  if (m->action == RKACT_CANNON_SET) {
    if (!(d->flags & RKDMG_AWAY)) {
      m->velocity[0] = v[0];
      m->velocity[2] = v[2];
      return;
    }
    if (!m->hand_empty) RkWep_ReleaseWeapon(m->index, m->weapon_sel[0]);
  }

  if (float(s) >= E(46)) {
    // Splits the yaw into quarters centred on the axes; the added 4 keeps the value positive, so
    // truncation rounds down. Yaw 0 gives 4.5 and index 0, a quarter turn gives 5.5 and index 1,
    // minus a quarter turn gives 3.5 and index 3.
    const float q = (yaw + CALC_PI / 4.0f) / (CALC_PI / 2.0f) + 4.0f;
    const int i = (q == q && q > -2147483648.0f && q < 2147483647.0f) ? (int(q) & 3) : 3;
    // y points down, so a strong enough negative push lifts a standing mech into the air reaction.
    if ((m->air & 1) || v[1] <= -1.2f) {
      const int anim = AIR_DAMAGE_ANIM[i];
      RkAnim_ChangeAnim(m, anim, 20, 0);
      m->velocity[0] = v[0];
      m->velocity[1] = v[1] / 2.0f;
      m->velocity[2] = v[2];
      rkact_SetAirDamage(m, anim, s);
    } else {
      rkact_SetGndDamage(m, GND_DAMAGE_ANIM[i], v, s);
    }
  } else {
    // Short staggers only freeze the mech, for at most 5 frames, and start no damage animation.
    m->stagger_frames = int16_t(s < STAGGER_FREEZE_MAX ? s : STAGGER_FREEZE_MAX);
  }
}

// ---- supplies ----
void RkCtrl_APRestore(RkPlayerSt* m) {
  if (!m) return;
  const int64_t ap = int64_t(m->ap) + 60;
  m->ap = sat_i32(ap < m->asmp.max_ap ? ap : int64_t(m->asmp.max_ap));
  // Needs more than a tenth, while the flag is set below a tenth, so exactly a tenth leaves it
  // unchanged. With a maximum of 9000, going from 850 to 910 clears it.
  if (int64_t(m->ap) * 10 > m->asmp.max_ap) m->state &= uint16_t(~RK_STATE_LOW_AP);
}

void RkCtrl_MagazineSupply(RkPlayerSt* m) {
  if (!m) return;
  for (_weapon_st& w : m->asmp.weapon) refill(&w);
  if (const RkPartsExtSt* ext = RkCtrl_GetPartsExt(m); ext && ext->kind != EXT_NONE) refill(&m->asmp.ext_weapon);
  RkPartsEoSt* eo = RkCtrl_GetPartsEo(m);
  if (rkeo_IsShellType(eo)) {
    _weapon_st* w = rkeo_GetWeapon(eo);
    refill(w);
    // The part keeps its own shell count beside the weapon's ammo, and both have to be refilled
    // together.
    if (w) eo->shells = w->magazine;
  }
  if (RkPartsLgunSt* g = RkCtrl_GetPartsLgun(m); g && (g->flags & 1)) refill(RkLgun_GetWeaponData(g));
}

// ---- heat and energy ----
void RkCtrl_AddHeat(RkPlayerSt* m, float heat) {
  if (!m || no_damage(m)) return;
  // Relies on the order of the sortie enum: types up to SORTIE_TEST_RUN use one factor, later ones
  // the other.
  const float sortie = s_sortie.type <= SORTIE_TEST_RUN ? E(100) : E(101);
  m->inst->head.heat_in += heat * m->asmp.option_mul2 * sortie;
}

int RkCtrl_EnergyDrain(RkPlayerSt* m, int amount) {
  // All or nothing: a cost equal to the remaining energy is paid and leaves 0, a higher one takes
  // nothing.
  if (!m || RkCtrl_IsCharging(m) || m->energy < amount) return 0;
  m->energy = sat_i32(int64_t(m->energy) - amount);
  return 1;
}

float RkCtrl_HeatSimulation(RkPlayerSt* m, float t, float heat, int n) {
  if (!m || n <= 0) return t;
  const float k1 = E(68), k2 = E(69), k3 = E(70);
  const float air = m->body ? m->body->air_temp[0] : 0.0f;
  // Works on a local copy of the carried heat, so a forecast leaves the mech's real heat
  // untouched.
  float q = m->inst->head.heat_carried;
  for (int i = 0; i < n; ++i) {
    const float total = (air - t) * k1 + q + m->asmp.generator_heat + heat - m->asmp.heat_cooling;
    // A share k2 of the frame's heat goes into the temperature and the rest is carried on. With k2
    // at 0.25 and a total of 40, 10 raises the temperature through k3 and 30 enters the next
    // frame.
    const float dt = k2 * total;
    q = std::fmax(0.0f, total - dt);
    t += k3 * dt;
  }
  return t;
}

int __CalcEnergyAdd(RkPlayerSt* m) {
  if (!m) return 0;
  if (m->asmp.special_kind == RK_SPECIAL_OB && rkob_IsCountingDown(m)) return 0;
  const int a = m->action;
  bool moving;
  // These two leg types count as moving only in a dash with real horizontal speed; the others also
  // when walking.
  if (m->asmp.leg_type == RK_LEG_TANK || m->asmp.leg_type == RK_LEG_HOVER)
    moving = a == RKACT_DASH &&
             std::sqrt(m->velocity[0] * m->velocity[0] + m->velocity[2] * m->velocity[2]) >= 0.001f;
  else
    moving = a == RKACT_WALK || a == RKACT_DASH;
  int32_t gain = m->asmp.recovery[moving ? 1 : 0];
  if (m->drain_frames > 0) {
    gain = sat_i32(float(gain) - E(164) * E(14));
    // A drain larger than the recovery still leaves a gain of 1, so this never returns a negative
    // gain from draining.
    if (gain < 0) gain = 1;
  }
  return gain;
}

// ---- spells ----
int RkCtrl_InterceptSpell(RkPlayerSt* m, void* spell, void* effect_set, ObjCMatSt* matrix, void* target,
                          int miss_chance) {
  if (!m) return 0;
  // 1638400 is 100 times 16384, so the shift yields 0 to 99 and miss_chance is a percentage. A
  // miss still launches the spell, only without a target.
  if (int((uint32_t(ps2_rand()) % 1638400u) >> 14) < miss_chance) target = nullptr;
  return DF_SPELL2_AppearSpell2Ptr(spell, 2, m->index, nullptr, effect_set, matrix, nullptr, target) ? 1 : 0;
}

void RkCtrl_ForceAppearSpell(RkPlayerSt* m, int part_slot) {
  if (!m || part_slot < 8 || part_slot > 13) return;
  _rk_weaponctrl* slot = nullptr;
  _weapon_st* w = nullptr;
  uint32_t flags = 0;
  if (part_slot == 13) {
    RkPartsLgunSt* g = RkCtrl_GetPartsLgun(m);
    // Only a carried gun has a weapon to fire.
    w = g && (g->flags & 1) ? RkLgun_GetWeaponData(g) : nullptr;
    if (w) slot = RkLgun_GetWeaponCtrl(g);
    flags = 0x200;
  } else {
    for (_rk_weaponctrl& s : m->weapon) {
      _weapon_st* p = s.params.get();
      // Slots 8 to 12 stand for weapon positions 0 to 4; the first weapon at that position is
      // taken.
      if (p && p->position == part_slot - 8) {
        slot = &s;
        w = p;
        flags = RkWep_GetAmmoFlag(p->position);
        break;
      }
    }
  }
  // Both are needed: the weapon data describes the shot and the control slot supplies the muzzle.
  if (!slot || !w) return;
  DF_SPELL2_AppearSpellPtr(w->spell.get(), 2, m->index, w->hit, w->launch.get(), w->effect_set.get(), nullptr,
                           nullptr, nullptr, &slot->muzzle[0], nullptr, flags, w->part_id);
}
