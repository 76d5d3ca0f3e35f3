// Hits of projectiles on stage models, line hits and hit statistics.
#include "src/sfx/spell_maphit.h"

#include "src/gfx/model.h"
#include "src/main/sinfo.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkwep_rblade.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"

namespace {
constexpr int OWNER_ENEMY = 1, OWNER_MECH = 2;
constexpr int MSG_HIT = 2, MSG_LINKED_HIT = 4;
constexpr uint16_t CHR_GONE = 0x4;
constexpr int CHR_INDEX_MASK = 0x3FF;

uint16_t link_of(const StModel* m) {
  const auto* e = static_cast<const ArraySt*>(m->placement.get());
  return e ? e->attach : 0;
}
}  // namespace

void DF_SPELL2_MapHitProc_Param(int kind, int index, const float* pos, int t, int o, const void* hitBlock) {
  StModel* m = STAGE_GetModelPointer(kind, index);
  if (!m) return;
  auto* hit = static_cast<SfxDstat*>(const_cast<void*>(hitBlock));
  const uint16_t link = link_of(m);
  if (m->durability > 0) {
    // An enemy does not damage the models that belong to it.
    if (t == OWNER_ENEMY && link != 0 && (link & CHR_INDEX_MASK) == o) return;
    if (hit && hit->damage != 0) m->durability = m->durability - hit->damage > 0 ? m->durability - hit->damage : 0;
    m->hit_kind = uint8_t(t);
    m->hit_detail = uint8_t(o);
    if (m->durability <= 0) m->durability = 0;
  }
  if (link != 0) {
    // A link naming no character model of the stage is no link.
    if (StModel* c = STAGE_GetModelPointer(MODEL_KIND_CHARACTER, link & CHR_INDEX_MASK)) {
      if (c->msg_func) c->msg_func.get()(c, MSG_LINKED_HIT, m, hit);
      // Only the four mech slots have a state word and counters.
      if (t == OWNER_MECH && o >= 0 && o < RK_SLOTS_MAX && !(c->disp_flags & CHR_GONE)) {
        g_rk[o].state |= RK_STATE_HIT;
        Info_IncData(INFO_RK, 3, o, 0);
      }
    }
  }
  // The owner's callback takes the hit position where other messages pass a model.
  if (m->msg_ctx && m->msg_func)
    m->msg_func.get()(m->msg_ctx.get(), MSG_HIT, reinterpret_cast<StModel*>(const_cast<float*>(pos)), hit);
}

void DF_SPELL2_LineHit(_spell2* s) {
  if (!s) return;
  int c = s->line_class;
  if (c >= SPELL_CHILD_CLASSES) c = 0;
  DF_SPELL2_MapHitProc_Param(s->map_hit / 4096, s->map_hit % 4096 - 1, s->pos, s->owner & 3, (s->owner >> 2) & 0x3FF,
                             s->hit.get());
  const _spell2_data_st* d = s->def.get();
  const int n = d ? d->child[c] : 0;
  if (n > 0) {
    if (_spell2_data_st* child = __spell_ChildData(s, n))
      DF_SPELL2_AppearSpellPtr(child, 0, 0, nullptr, nullptr, s->head.get(), s->pos, c == 1 ? nullptr : s->angles,
                               nullptr, nullptr, nullptr, 0, s->weapon_id);
  }
  if (d) s_SpellFunc[d->kind & (SPELL_KINDS - 1)].kill(s);
}

void __SpellHitSet(int t, int o, uint32_t f) {
  if (t == OWNER_ENEMY) {
    Info_IncData(INFO_ENEMY, 3, o, 0);
  } else if (t == OWNER_MECH && o != SPELL_OWNER_NONE) {
    Info_IncData(INFO_RK, 3, o, 0);
    if (o != 0) return;
    static constexpr int8_t k_counter[7] = {-1, 9, 10, 11, 14, 12, 13};
    const int c = (f >> 8) & 15;
    if (c >= 1 && c <= 6) Info_IncData(INFO_PLAYER, k_counter[c], 0, 0);
  }
}
