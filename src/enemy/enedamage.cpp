// Enemy damage, kill credit, stagger, dying, the ECM disturbance and heat.
#include "src/enemy/enedamage.h"

#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "runtime/log/log.h"
#include "src/com/comtg.h"
#include "src/enemy/enemove.h"
#include "src/event/talk2.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "src/rk/combat.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkwep_rblade.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"
#include "src/stage/ecmfield.h"
#include "src/stat/rkst2.h"

// Damage formulas this build does not carry: reaching one stops the program.
extern "C" {
[[noreturn]] void chr_damage_calc2();
[[noreturn]] void chr_damage_calc3();
}

namespace {
constexpr uint16_t MODEL_HIDDEN = 0x0004;
constexpr uint16_t TEAM_NOT_TARGET = 0x0001;
// Bit 0 is also TEAM_NOT_TARGET, so mission_target turns false for a model once it carries these
// wreck bits.
constexpr uint16_t WRECK_MODEL_BITS = (1u << 0) | (1u << 12) | (1u << 14);
constexpr uint8_t RK_KILL_FLAG = 1u << 4;
constexpr int DEATH_BLEND = 30;
constexpr int DEATH_MOTION = 28;
constexpr int BOOST_SOUND_SLOT = 1;
constexpr float PI = 3.14159265358979f;

// The range keeps the factor (8 - a) / 8 between 1/8 and 2. For a damage of 100, armour 7 gives
// 13, 4 gives 51, 0 gives 101 and -8 gives 201.
int clamp_armour(int a) { return a < -8 ? -8 : a > 7 ? 7 : a; }
// Damage through an armour value: 0 stays 0, anything else does at least one point.
int armoured(int d, int a) { return d == 0 ? 0 : d * (8 - clamp_armour(a)) / 8 + 1; }

bool dying_or_dead(const EnemySt* e) { return (e->life & (ENE_LIFE_DYING | ENE_LIFE_DEAD)) != 0; }
bool mission_target(const StModel* m) { return m && !(m->team & TEAM_NOT_TARGET); }

int16_t sat16(float v) {
  // NaN is the one value that differs from itself. It and values out of range are dealt with
  // before the cast, because converting them to int is undefined.
  if (!(v == v)) return 0;
  return int16_t(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : int(v));
}
uint16_t satu16(float v) {
  if (!(v == v) || v <= 0.0f) return 0;
  return uint16_t(v >= 65535.0f ? 65535 : int(v));
}
int trunc_i(float v) {
  if (!(v == v)) return 0;
  // As a float this limit rounds up to 2 to the power 31, so the test catches the first value an
  // int cannot hold.
  if (v >= 2147483647.0f) return 2147483647;
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return int(v);
}

// Unit vector of (x, z), or zero.
void unit_h(float x, float z, float* ox, float* oz) {
  const float l = std::sqrt(x * x + z * z);
  *ox = l > 0.0f ? x / l : 0.0f;
  *oz = l > 0.0f ? z / l : 0.0f;
}

// Called after hp has been lowered, while was_dying must be taken before the damage: together they
// credit a mech with the kill only on the hit that brings hp to 0. The damage passed on is the
// full amount, even when fewer points were left.
void tell_attacker(EnemySt* e, StModel* m, int kind, int n, int damage, bool was_dying) {
  const uint32_t self = COM_ID_ENEMY | e->index;
  if (kind == ENE_ATK_MECH) {
    if (n > 3) {
      plat_log("enemy: %d: hit by mech %d: no such mech", e->index, n);
    } else {
      DF_ComDamage(self, uint32_t(n), damage);
      if (e->hp == 0 && !was_dying) {
        RkPlayerSt* r = &g_rk[n];
        r->intercept |= RK_KILL_FLAG;
        Info_IncData(INFO_RK, 6, n, 0);
        CombatRecord_OnKill(n, e->data ? e->data->kill_kind : 0);
        // The three low team bits decide the column: a shared bit counts under 7, none under 8. A
        // missing body or model counts as no team, so it gives 8.
        const uint16_t rteam = r->body ? r->body->team : 0;
        Info_IncData(INFO_RK, (rteam & (m ? m->team : 0) & 7) ? 7 : 8, n, 0);
      }
    }
  } else if (kind == ENE_ATK_ENEMY) {
    DF_ComDamage(self, COM_ID_ENEMY | uint32_t(n), damage);
  }
  DF_TALK2_Damaged(m, kind, n);
}

// Expects a model and a hit. Impact below the enemy's stagger threshold does nothing, and neither
// does a threshold under 1. It also leaves a dying enemy alone, so a dying motion is not
// disturbed.
void stagger(EnemySt* e, StModel* m, const EneHitSt* hit, const float* dir, const float* pos) {
  const EnemyDataSt* d = e->data;
  const int t = d ? trunc_i(d->stagger) : 0;
  if (dying_or_dead(e) || hit->impact == 0 || t < 1 || hit->impact < t) return;
  // The frames grow with the impact above the threshold, with a floor of 5: threshold 10 and
  // impact 12 give 3, raised to 5, while impact 20 gives 11.
  const int frames = hit->impact - (t - 1) < 5 ? 5 : hit->impact - (t - 1);
  e->stagger_frames = uint8_t(frames);
  alignas(16) float c[4] = {m->pos[0], m->pos[1], m->pos[2], 1.0f};
  DF_GetModelCenter(c, m);
  // Without a hit position the model's centre stands in, which makes the push away from the hit
  // point zero and leaves only the shot direction.
  float px = pos ? pos[0] : c[0], pz = pos ? pos[2] : c[2];
  const float bearing = std::atan2(px - c[0], pz - c[2]);
  const float diff = sub_angf(bearing, add_angf(m->rot[1], PI));
  // Side 1 means the hit point lies within 90 degrees of the heading, which is the model's yaw
  // plus half a turn; side 2 is the other half.
  e->stagger_side = std::fabs(diff) <= PI / 2 ? 1 : 2;
  float bx, bz, sx = 0.0f, sz = 0.0f;
  unit_h(c[0] - px, c[2] - pz, &bx, &bz);
  if (dir) unit_h(dir[0], dir[2], &sx, &sz);
  // The knock-back is horizontal and adds to the present velocity. With 16 frames k is 2, so the
  // enemy gains 2 along the shot and 0.125 away from the hit point.
  const float k = float(frames) * 0.125f;
  e->velocity[0] += (bx / 16.0f + sx) * k;
  e->velocity[2] += (bz / 16.0f + sz) * k;
}

// Reads the attacker from the model, where sfx_hit stored it, because the credit is given only
// when dying ends, perhaps many frames after the last hit.
void kill_credit(EnemySt* e, StModel* m) {
  const int id = m->model_no;
  const int kind = m->hit_kind, n = m->hit_detail;
  if (kind == ENE_ATK_ENEMY) {
    const EnemySt* k = DFene_GetEnemy(n);
    if (!k) {
      plat_log("enemy: %d: killed by enemy %d: no such enemy", e->index, n);
    } else {
      Info_IncData(INFO_MISSION, mission_target(k->model.get()) ? 16 : 11, 0, id);
    }
  } else if (kind == ENE_ATK_MECH) {
    if (n > 3) return;
    if (n == 0)
      Info_IncData(INFO_PLAYER, 22, 0, id);
    else
      Info_IncData(INFO_MISSION, mission_target(g_rk[n].body.get()) ? 16 : 11, 0, id);
  } else {
    Info_IncData(INFO_MISSION, 16, 0, id);
  }
  DF_EINFO_GrpDestroyCnt(e);
}


// The enemies a hit has been passed through on its way here, nearest first: a link that leads
// back into this chain would pass the same hit round for ever.
struct PassChain {
  const EnemySt* enemy;
  const PassChain* up;
};

// Enemies (by index) on a link cycle already reported: a machine gun on a pair linked both ways
// would otherwise say so once a round.
bool s_cycleTold[256];

// Passes the hit on to a linked enemy first, then applies it to this one. A null hit record kills
// outright, without armour, attacker report or stagger. Unless a kill is started, the result is
// the death value, which also serves as the dying time.
int sfx_hit(EnemySt* e, const void* hit_rec, const float* dir, const float* pos, int kind, int n,
            const PassChain* up) {
  if (!e) return 0;
  if (kind == ENE_ATK_MECH && n == ENE_NO_ATTACKER) kind = ENE_ATK_NONE, n = 0;
  const EnemyDataSt* d = e->data;
  StModel* m = e->model;
  int death = d ? d->death_value : 0;

  if ((e->think_flags & ENE_THINK_PASS_HITS) && e->link[0] == 3) {
    if (e->link[1] < EnemyNum) {
      EnemySt* next = &Enemy[e->link[1]];
      const PassChain here{e, up};
      bool seen = false;
      // Looks for the next enemy among those the hit has already visited. With A linked to B and B
      // to A, a hit on A reaches B, and B finds A in the chain and stops there.
      for (const PassChain* c = &here; c && !seen; c = c->up) seen = c->enemy == next;
      if (!seen) {
        sfx_hit(next, hit_rec, dir, pos, kind, n, &here);
      } else if (!s_cycleTold[e->index]) {
        plat_log("enemy: %d: linked enemy %d already took this hit: not passed again", e->index, e->link[1]);
        // The cycle runs from next on to here; a hit that enters it anywhere is cut at one of these.
        for (const PassChain* c = &here; c; c = c->up) {
          s_cycleTold[c->enemy->index] = true;
          if (c->enemy == next) break;
        }
      }
    } else {
      plat_log("enemy: %d: linked enemy %d: no such enemy", e->index, e->link[1]);
    }
  }
  // Comes after the passing on, so a wreck or a shielded enemy still hands hits to its link.
  if ((e->ctrl & ENE_CTRL_WRECK) || (e->motion & ENE_MOTION_SHIELD)) return death;

  const int hp_before = e->hp;
  const bool was_dying = dying_or_dead(e);
  const auto* hit = static_cast<const EneHitSt*>(hit_rec);
  int damage = 0;
  if (!hit) {
    e->hp = 0;
  } else {
    int arm_a = d ? d->armour_a : 0, arm_b = d ? d->armour_b : 0;
    if (e->damage_class == 5 && (e->action == 11 || e->action == 13)) arm_a = arm_b = 0;
    const int raw = hit->damage;
    // Both armour bits together, or neither, leave the damage raw.
    switch (hit->flags & (ENE_HIT_ARMOUR_A | ENE_HIT_ARMOUR_B)) {
      case ENE_HIT_ARMOUR_A: damage = armoured(raw, arm_a); break;
      case ENE_HIT_ARMOUR_B: damage = armoured(raw, arm_b); break;
      default: damage = raw; break;
    }
    // The class works on the damage left after armour, so class 3 reduces it a second time.
    // Classes 1 and 2 need no break because their functions do not return.
    switch (e->damage_class) {
      case 3: damage = damage < 1 ? 0 : armoured(damage, d ? d->defence3 : 0); break;
      case 2: chr_damage_calc2();
      case 1: chr_damage_calc3();
      default: break;
    }
    if (damage < e->hp) {
      e->hp = uint16_t(e->hp - damage);
    } else {
      e->hp = 0;
      const int32_t armour = d ? d->armour : 0;
      // A killing hit of about one and a half times the armour or more cuts the dying time to 1.
      // For armour 1000, damage 1515 gives 96 and keeps the normal time, while 1516 gives 97. The
      // 64-bit product cannot overflow.
      if (armour < 1 || (e->damage_class != 4 && int64_t(damage) * 64 / armour >= 97)) death = 1;
    }
    tell_attacker(e, m, kind, n, damage, was_dying);
  }

  if (!(e->think_flags & ENE_THINK_NO_ATTACKER) && damage > e->strongest_hit) {
    e->strongest_hit = int16_t(damage > 32767 ? 32767 : damage);
    // The attacker kind goes in the top two bits and the number below: mech 3 is stored as 0x8003.
    e->strongest_attacker = uint16_t((kind & 3) << 14 | (n & 0x3FFF));
  }
  if (hit) {
    if ((hit->flags & ENE_HIT_STUN) && !(e->ctrl & ENE_CTRL_NO_STUN)) e->stun = ENE_STUN_FRAMES;
    if ((hit->flags & ENE_HIT_BURN) && !(e->ctrl & ENE_CTRL_NO_BURN) && e->hp) e->burning = ENE_BURN_FRAMES;
  }
  // Hits on an enemy that already had no hp do not replace the attacker, so kill_credit sees the
  // one whose hit took the last points.
  if (m && hp_before > 0) {
    m->hit_kind = uint8_t(kind);
    m->hit_detail = uint8_t(n);
  }
  if (e->hp) {
    if (hit && m) stagger(e, m, hit, dir, pos);
    return death;
  }
  if (!dying_or_dead(e)) return DFene_Kill(e, death);
  return death;
}
}  // namespace

void DFene_HitPassInit() { std::memset(s_cycleTold, 0, sizeof s_cycleTold); }

int Enemy_SFXHit(EnemySt* e, const void* hit_rec, const float* dir, const float* pos, int kind, int n) {
  return sfx_hit(e, hit_rec, dir, pos, kind, n, nullptr);
}

// Starts the dying; DFene_DeathProc ends it. The aiming, boost and sounds are stopped before the
// dying handler takes over. A time of 0 skips the effect, the gauge and the death motion.
int DFene_Kill(EnemySt* e, int time) {
  StModel* m = e ? e->model.get() : nullptr;
  if (!e || dying_or_dead(e) || (m && (m->disp_flags & MODEL_HIDDEN))) return 0;
  ene_jcon_release(e, m);
  e->motion &= uint8_t(~ENE_MOTION_BOOST);
  ene_boost_sfx(e, BOOST_SOUND_SLOT);
  DFene_SEStop(e, -1);
  e->life |= ENE_LIFE_DYING;
  EnemyProcFn* dying = e->type < ENE_TYPES ? DF_ProcTab[e->type].dying : nullptr;
  DFene_SetFunc(e, dying);
  e->dying_timer = uint16_t(time < 0 ? 0 : time > 65535 ? 65535 : time);
  if (time > 0) {
    if (m) SFX_Dying(m, time);
    GaugeFEIncreaseDestEne();
    // The quotient is 0 or 1, so one of two motions, 28 or 29, is picked, and only when the type
    // has no dying handler of its own.
    if (!dying && m) Anim_ChangeAnim(m, (ps2_rand() % 32768) / 16384 + DEATH_MOTION, DEATH_BLEND, 0);
  }
  e->hp = 0;
  return 1;
}

// Run once per frame. A dying time of 2 uses two calls to count down and the third does the
// ending. The first test lets the ending happen only once, for wrecks as well.
void DFene_DeathProc(EnemySt* e, StModel* m) {
  if (!(e->life & ENE_LIFE_DYING) || (e->life & ENE_LIFE_DEAD) || (e->state & ENE_STATE_WRECK_DONE)) return;
  if (e->dying_timer) {
    --e->dying_timer;
    return;
  }
  const EnemyDataSt* d = e->data;
  // Must come before the wreck bits are set, since they would make mission_target false.
  if (mission_target(m)) Info_DecData(INFO_MISSION, 7, 0);
  EneCtrl_UnRegistECM(e);
  e->route_marker = nullptr;
  if (d && (d->flags & EDATA_F_KEEP_WRECK)) {
    e->ctrl |= ENE_CTRL_WRECK;
    if (m) m->team = uint16_t(m->team | WRECK_MODEL_BITS);
    e->state |= ENE_STATE_WRECK_DONE;
  } else {
    if (!(e->life & ENE_LIFE_DEAD) && e->dead) e->dead.get()(e);
    e->life |= ENE_LIFE_DEAD;
    // Children start dying with a time of 0, so their own next call here finishes them without a
    // countdown.
    for (const gptr<EnemySt>& c : e->child)
      if (c) DFene_Kill(c.get(), 0);
  }
  if (EnemySqSt* sq = e->squad.get())
    if (e->squad_slot == 0 || EneSq_IsSquadCtrlNum(sq) <= 0) EneSq_SquadDestroy(sq);
  if (!(e->life & ENE_LIFE_NO_DROP) && d && d->death_spell > 0 && m) {
    alignas(16) float c[4] = {m->pos[0], m->pos[1], m->pos[2], 1.0f};
    DF_GetModelCenter(c, m);
    DF_SPELL2_AppearSpell(d->death_spell, 0, ENE_NO_ATTACKER, nullptr, nullptr, c, m->rot, nullptr, nullptr, nullptr,
                          0, 0);
  }
  DFene_SEStop(e, -1);
  Info_IncData(INFO_MISSION, mission_target(m) ? 5 : 4, 0, 0);
  if (m) kill_credit(e, m);
}

int SFX_Dying(StModel* m, int frame) {
  if (!m) return 0;
  _spell2* s = DF_SPELL2_AppearSpell(ENE_DYING_SPELL, 0, ENE_NO_ATTACKER, nullptr, nullptr, m->pos, m->rot, nullptr,
                                     nullptr, m, 0, 0);
  if (!s) return 0;
  DF_SPELL2_SetFrame(s, frame);
  return s->number;
}

void ene_dead(EnemySt* e) {
  ene_boost_sfx_delete(e);
  // Clearing each id makes a second call harmless to effects started since.
  for (uint16_t& id : e->effect_ids) {
    if (id) DF_MAGIC2_Kill_ID(id);
    id = 0;
  }
}

void EneCtrl_RegistECM(EnemySt* e) {
  const StModel* m = e->model;
  // A nonzero ecm_source means already registered, so repeated calls do not take a second entry.
  if (e->ecm_strength == 0 || e->ecm_source) return;
  e->ecm_source = uint8_t(EcmField_RegisterEcm(ECM_KIND_ENEMY, e->ecm_side, m ? m->owner : 0, uint16_t(e->ecm_strength)));
}

void EneCtrl_UnRegistECM(EnemySt* e) {
  if (!e->ecm_source) return;
  EcmField_UnRegisterEcm(e->ecm_source);
  e->ecm_source = 0;
}

void DFene_EcmProc(EnemySt* e, StModel* m) {
  const int noise = EcmField_GetEcmNoiseLv(e->ecm_side);
  if (noise > e->ecm_resistance) {
    // Noise of 1500 against a resistance of 1000 gives 0.5, a delay of 25; from an excess of 1000
    // on the delay stays at 50.
    const float r = float(noise - e->ecm_resistance) / 1000.0f;
    e->reaction_delay = (r < 1.0f ? r : 1.0f) * float(ENE_ECM_DELAY_MAX);
  } else {
    e->reaction_delay = 0.0f;
  }
  // Holds for about one call in five: 16384 of 81920 values.
  if (e->reaction_delay > 0.0f && ps2_rand() % 81920 <= 16383 && m) DFene_SFX_ECM(m);
}

void DFene_HeatProc(EnemySt* e, StModel* m) {
  const EnemyDataSt* d = e->data;
  if (!d || !(d->heat_threshold > 0.0f)) return;
  const float* k = &g_asmparam[ENE_HEAT_ASMPARAM];
  const int64_t excess = int64_t(e->heat_input) + e->residual_heat - trunc_i(d->heat_threshold);
  // A share of the excess feeds the gauge and the rest is carried to the next call. With a gain of
  // 0.25, an excess of 400 gives 100 to the gauge and keeps 300. A negative excess cools the gauge
  // and carries nothing.
  const float gain = k[0] * float(excess);
  e->heat = sat16(float(e->heat) + k[1] * gain);
  if (float(e->heat) < k[2]) e->heat = sat16(k[2]);
  const float rest = float(excess) - gain;
  e->residual_heat = rest > 0.0f ? trunc_i(rest) : 0;
  e->heat_input = 0;
  if (e->heat > int(d->overheat)) {
    // Flags and impact stay 0, so overheating skips the flag-chosen armour and never staggers, but
    // the damage class still applies.
    EneHitSt hit{};
    hit.damage = satu16(float(e->heat - int(d->overheat)) * k[3]);
    Enemy_SFXHit(e, &hit, nullptr, m ? m->pos : nullptr, ENE_ATK_NONE, 0);
  }
}
