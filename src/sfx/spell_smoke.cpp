// Projectile smoke: the puffs strung out behind a projectile and its periodic trail effect; and the
// owner of a projectile as a model and as the exclusion mask of target searches.
#include <cmath>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/gfx/model.h"
#include "src/main/sortie.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkctrl.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"

namespace {
// Strings up to eight puff effects out behind a projectile and spawns its repeating trail effect.
// __spell_SmokeInit must run first: it stores the launch point and the effect pool indices that
// __spell_SmokeProc later uses to move and fade the puffs. The remaining functions turn an owner's
// type and index into a model, from which the target search mask is built.
constexpr int SMOKE_MAX = 8;
constexpr uint16_t ABILITY_AIR_LOCK = 0x4;
constexpr uint32_t MASK_GROUND_ONLY = 0x200, MASK_ALWAYS = 0x3000;
constexpr int TRAIL_MODE = 8;

int smoke_count(const _spell2_data_st* d) { return d->param_b < SMOKE_MAX ? d->param_b : SMOKE_MAX; }

// The projectile's own head takes precedence; the global table serves only positive numbers.
// Callers test the result for null before spawning.
_magic2_data_st* effect_def(const _spell2* s, int n) {
  if (const _stSfxCombHead* h = s->head.get()) return Magic2_HeadRecord(h, n);
  return n > 0 ? Magic2_GlobalRecord(n) : nullptr;
}
}  // namespace

void __spell_SmokeInit(_spell2* s) {
  const _spell2_data_st* d = s->def.get();
  _magic2_data_st* puff = effect_def(s, d->second_magic);
  if (d->second_magic == 0) return;
  int count = smoke_count(d);
  // These stages and kind 30 get one puff even when param_b is 0.
  if ((s_sortie.stage >= 60 && s_sortie.stage <= 99) || d->kind == 30) count = 1;
  std::memcpy(s->launch_pt, s->matrix[3], sizeof s->launch_pt);
  const float spacing = std::fabs(d->value_c);
  for (int i = 0; i < count; ++i) {
    const float back = float(i) * -spacing;
    float p[4];
    for (int j = 0; j < 3; ++j) p[j] = s->matrix[3][j] + s->dir[j] * back;
    p[3] = s->matrix[3][3];
    _magic2_st* m = puff ? DF_MAGIC2_AppearMagic2Ptr(puff, s->head.get(), p, s->angles, 0) : nullptr;
    // Stopping at the first failure keeps the filled entries together from index 0, which
    // __spell_SmokeProc tests to see whether there is a trail.
    if (!m) break;
    s->smoke[i] = uint16_t(m - Mag2St.get());
  }
}

void __spell_SmokeProc(_spell2* s) {
  const _spell2_data_st* d = s->def.get();
  if (d->second_magic == 0 || s->smoke[0] == 0 || !Mag2St) return;
  float v[3];
  for (int j = 0; j < 3; ++j) v[j] = s->pos[j] - s->launch_pt[j];
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // At the launch point there is no direction of flight yet, and the division below needs a
  // nonzero length.
  if (len == 0.0f) return;
  for (float& c : v) c /= len;
  const int count = smoke_count(d);
  const float spacing = std::fabs(d->value_c);
  for (int i = 0; i < count; ++i) {
    const uint16_t id = s->smoke[i];
    if (id == 0 || id >= MAGIC2_SLOTS) continue;
    _magic2_st& m = Mag2St[id];
    const float back = float(i) * -spacing;
    for (int j = 0; j < 3; ++j) m.pos[j] = s->matrix[3][j] + v[j] * back;
    m.pos[3] = 0.0f;
    // The puffs nearer the launch point fade more.
    const float fade = float(count + 1 - i) * d->value_b / float(d->param_b + 1);
    // The count never exceeds param_b, so a positive value_b bounds the fade: param_b 12 and
    // value_b 130 give eight puffs, from 90 at the projectile down to 20.
    m.base_colour[3] = fade >= 2147483648.0f ? 255 : uint8_t(vu0_ftoi(fade));
  }
}

void spell_trail_magic(_spell2* s) {
  const _spell2_data_st* d = s->def.get();
  if (d->muzzle_magic <= 0) return;
  // An interval of 0 becomes 1 to keep the modulo valid; 4 spawns on frames 0, 4, 8.
  const int interval = d->param_c ? d->param_c : 1;
  if (s->frame % interval != 0) return;
  _magic2_data_st* t = effect_def(s, d->muzzle_magic);
  if (!t) return;
  DF_MAGIC2_AppearMagicPtr(t, s->head.get(), s->matrix[3], s->angles, nullptr, nullptr, nullptr, nullptr,
                           TRAIL_MODE);
}

StModel* SPELL_Shooter2Model(int type, int index) {
  if (type == 2 && index == SPELL_OWNER_NONE) return nullptr;
  if (type == 1) {
    // Only characters the stage placed: an index from a damaged record names nothing.
    return Chr && index >= 0 && index < STAGE_ModelNum[MODEL_KIND_CHARACTER] ? &Chr[index] : nullptr;
  }
  if (type == 2) return index >= 0 && index < RK_SLOTS_MAX ? RkCtrl_GetBodyModel(index) : nullptr;
  return nullptr;
}

StModel* Sfunc_GetShooterModel(int type, int index) { return SPELL_Shooter2Model(type, index); }

uint16_t DF_SPELL_GetShooterUlockMask(int type, int index) {
  const StModel* m = SPELL_Shooter2Model(type, index);
  if (!m) return 0;
  uint32_t mask = m->team & 7;
  // For type 2 a non-null model proves the index is within RK_SLOTS_MAX. Team 2 gives 0x3202
  // without the ability and 0x3002 with it.
  if (type == 2 && !(g_rk[index].asmp.asm_flags & ABILITY_AIR_LOCK)) mask += MASK_GROUND_ONLY;
  return uint16_t(mask | MASK_ALWAYS);
}
