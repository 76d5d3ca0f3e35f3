// Missile guidance: the aim point of a homing missile (decoys, lost targets, lead, the approach
// message and the computer pilot's alert), the wobble of a missile's path and the sub-missiles of
// a cluster carrier.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/m/ps2math.h"
#include "lib/vu0/vu0.h"
#include "src/com/comslot.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkctrl.h"
#include "src/sfx/spell.h"
#include "src/sfx/spell_prog.h"
#include "src/stat/lock.h"

namespace {
constexpr float PI = CALC_PI;
constexpr float DECOY_RANGE = 200.0f;
constexpr float DECOY_CONE = PI / 6;
constexpr float ALERT_RANGE = 500.0f;
constexpr int LEAD_MAX = 8;
constexpr uint8_t HOMING_APPROACH = 1, HOMING_ALERTED = 2;
constexpr uint16_t MODEL_GONE = 0x4;
constexpr int MSG_MISSILE = 1;
constexpr int SUB_MAX = 12;
constexpr float SEARCH_RANGE = 300.0f;

float dist3(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Scratch of the decoy search (the game thread only).
_spell2* s_cand[SPELL_SLOTS];
float s_dist[SPELL_SLOTS];
int s_order[SPELL_SLOTS];

// a / b, the largest finite float with the quotient's sign when b is 0.
float ratio(float a, float b) { return vu0_fdiv(a, b); }
}  // namespace

float spell_sat(float x) {
  if (std::isinf(x)) return std::signbit(x) ? -FLT_MAX : FLT_MAX;
  return x;
}

float spell_len3(const float* v) {
  const float xy = spell_sat(spell_sat(v[0] * v[0]) + spell_sat(v[1] * v[1]));
  return std::sqrt(spell_sat(xy + spell_sat(v[2] * v[2])));
}

float spell_wrap(float a) {
  // A huge or infinite angle (definitions can hold any float) must not spin the loops: beyond a
  // few turns it is reduced at once, and one that cannot be reduced is handed back.
  if (!std::isfinite(a)) return a;
  if (std::fabs(a) > 64.0f * PI) a = std::fmod(a, 2 * PI);
  while (a > PI) a -= 2 * PI;
  while (a < -PI) a += 2 * PI;
  return a;
}

void __spell_MissileHoming(float* out, _spell2* p, int ignoreDecoys) {
  SpellWorkMissile& w = p->work.missile;
  if (ignoreDecoys == 0 && s_NowFrameDecoy > 0) {
    const int n = s_NowFrameDecoy < SPELL_SLOTS ? s_NowFrameDecoy : SPELL_SLOTS;
    _spell2** cand = s_cand;
    float* dist = s_dist;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      _spell2* d = s_pNowFrameDecoy[i].get();
      if (!d) continue;
      float f = 0.0f;
      if ((d->owner & 0xFFF) != (p->owner & 0xFFF)) {
        f = dist3(d->pos, p->pos);
        if (f > DECOY_RANGE) f = 0.0f;
      }
      if (f != 0.0f) {
        cand[kept] = d;
        dist[kept++] = f;
      }
    }
    float own[4];
    dir2ang(own, p->dir);
    const float dir_len = std::sqrt(p->dir[0] * p->dir[0] + p->dir[1] * p->dir[1] + p->dir[2] * p->dir[2]);
    // Both angle differences below pi/6 keep a decoy within pi/3 of the flight direction: one
    // further off cannot capture the missile.
    auto ahead = [&](const _spell2* d) {
      const float v[3] = {d->pos[0] - p->pos[0], d->pos[1] - p->pos[1], d->pos[2] - p->pos[2]};
      const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      return !(dir_len > 0.5f && v[0] * p->dir[0] + v[1] * p->dir[1] + v[2] * p->dir[2] <= 0.45f * len * dir_len);
    };
    auto captures = [&](const _spell2* d) {
      const float v[4] = {d->pos[0] - p->pos[0], d->pos[1] - p->pos[1], d->pos[2] - p->pos[2], 0};
      float a[4];
      dir2ang(a, v);
      return std::fabs(spell_wrap(a[0] - own[0])) < DECOY_CONE &&
             std::fabs(spell_wrap(a[1] - own[1])) < DECOY_CONE;
    };
    auto capture = [&](_spell2* d) {
      std::memcpy(p->target_pos, d->pos, sizeof p->target_pos);
      std::memcpy(out, d->pos, 4 * sizeof(float));
      w.target_spell = d;
    };
    // The decoys are tried nearest first. Among distinct distances any sort gives that order, and
    // the ones behind cannot capture; equal distances take the order of the exchange sort over
    // the whole list, which is then run.
    int* order = s_order;
    int m = 0;
    for (int i = 0; i < kept; ++i)
      if (ahead(cand[i])) order[m++] = i;
    std::sort(order, order + m, [&](int x, int y) { return dist[x] < dist[y] || (dist[x] == dist[y] && x < y); });
    bool tie = false;
    for (int i = 0; i + 1 < m && !tie; ++i) tie = dist[order[i]] == dist[order[i + 1]];
    if (!tie) {
      for (int i = 0; i < m; ++i)
        if (captures(cand[order[i]])) {
          capture(cand[order[i]]);
          return;
        }
    } else {
      for (int i = 0; i < kept; ++i)
        for (int j = i + 1; j < kept; ++j)
          if (dist[j] < dist[i]) {
            std::swap(dist[i], dist[j]);
            std::swap(cand[i], cand[j]);
          }
      for (int i = 0; i < kept; ++i)
        if (ahead(cand[i]) && captures(cand[i])) {
          capture(cand[i]);
          return;
        }
    }
    w.target_spell = nullptr;
  }
  auto* t = static_cast<StModel*>(p->target.get());
  if (!t || (t->disp_flags & MODEL_GONE)) {
    std::memcpy(out, p->target_pos, 4 * sizeof(float));
    p->target = nullptr;
    return;
  }
  float q[4];
  DF_GetModelCenter(q, t);
  std::memcpy(out, q, sizeof q);
  const int lead = p->launch->lead_iterations < LEAD_MAX ? p->launch->lead_iterations : LEAD_MAX;
  if (lead > 0) {
    // A zero speed makes the time the largest float; the aim point then saturates far along the
    // target's movement instead of turning infinite (and the steering NaN).
    float v[3];
    for (int j = 0; j < 3; ++j) v[j] = spell_sat(q[j] - p->target_pos[j]);
    for (int k = 0; k < lead; ++k) {
      float d[3];
      for (int j = 0; j < 3; ++j) d[j] = spell_sat(out[j] - p->pos[j]);
      const float time = ratio(spell_len3(d), p->speed);
      for (int j = 0; j < 3; ++j) out[j] = spell_sat(q[j] + spell_sat(v[j] * time));
    }
  }
  std::memcpy(p->target_pos, q, sizeof q);
  const float f = dist3(q, p->pos);
  if (!(w.homing & HOMING_APPROACH) && f <= t->range) {
    w.homing |= HOMING_APPROACH;
    if (t->msg_func) t->msg_func.get()(t->msg_ctx.get(), MSG_MISSILE, reinterpret_cast<StModel*>(p), nullptr);
  }
  if (f <= ALERT_RANGE && !(w.homing & HOMING_ALERTED) && t->kind == MODEL_KIND_MECH && t->msg_ctx) {
    const int slot = static_cast<const RkPlayerSt*>(t->msg_ctx.get())->index - NowUserPlayerNum;
    // Only the computer pilots' four slots exist.
    if (slot >= 0 && slot < COM_SLOTS && DF_COM_ExistMissile(slot, p) == 0) {
      w.homing |= HOMING_ALERTED;
      DF_COM_AlertMissile(slot, p);
    }
  }
}

void __spell_Aberrance(_spell2* p, float strength, uint32_t longest, uint32_t shortest) {
  if (!p || !(strength > 0.0f && strength <= 8.0f) || !(longest > shortest)) return;
  SpellWorkMissile& w = p->work.missile;
  if (w.wobble_frames != 0) {
    const float v[3] = {p->dir[0] + w.wobble[0], p->dir[1] + w.wobble[1], p->dir[2] + w.wobble[0]};
    const float k = vu0_fdiv(1.0f, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    for (int j = 0; j < 3; ++j) p->dir[j] = v[j] * k;
    p->dir[3] = 0.0f;
    --w.wobble_frames;
    return;
  }
  const float scale = (PI / 180.0f) * 0.125f * strength;
  ps2_rand();
  const float side = float(ps2_rand() % 65536) / 65535.0f * scale;
  ps2_rand();
  const float up = float(ps2_rand() % 65536) / 65535.0f * scale;
  ps2_rand();  // the sign draw: the generator's results are never negative
  const uint32_t r = uint32_t(ps2_rand());
  w.wobble[0] = w.wobble[0] < 0.0f ? side : -side;
  w.wobble[1] = w.wobble[1] < 0.0f ? up : -up;
  w.wobble_frames = uint8_t(shortest + r % (longest - shortest));
}

void __spell_MainProg10_missile_fire(_spell2* k) {
  float base[4];
  dir2ang(base, k->dir);
  float a[4] = {0, 0, 0, 1};
  angrand(a, base, PI / 2, PI);
  for (int j = 0; j < 3; ++j) a[j] = spell_wrap(a[j]);
  const int t = k->owner & 3, o = (k->owner >> 2) & 0x3FF;
  const uint32_t mask = DF_SPELL_GetShooterUlockMask(t, o);
  const _spell2_data_st* d = k->def.get();
  const float range = d->value_a > 0.0f ? d->value_a : SEARCH_RANGE;
  // The search's cone takes its pitch positive downwards.
  const float cone[4] = {-a[0], a[1], a[2], 1};
  StModel* target = DF_get_nearest(k->pos, cone, range, PI / 6, PI / 6, mask, t, o);
  if (_spell2_data_st* sub = __spell_ChildData(k, d->special_child)) {
    _spell2* s = DF_SPELL2_AppearSpellPtr(sub, t, o, k->hit.get(), nullptr, k->head.get(), k->matrix[3], a, nullptr,
                                          nullptr, target, k->flags, k->weapon_id);
    if (s) s->frame = s->launch->homing_frame;
  }
  const int n = d->param_b == 0 ? SUB_MAX : d->param_b < SUB_MAX ? d->param_b : SUB_MAX;
  if (k->number > 0 && k->frame >= int32_t(k->launch->life) + 10 * n - 10)
    s_SpellFunc[d->kind & (SPELL_KINDS - 1)].kill(k);
}
