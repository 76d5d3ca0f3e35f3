// The squad file (game file 1998) as the stage-event set-up takes it: the stage's list of squad
// ids and the placed enemies' squad numbers come from the input's head, the file from its rest.
// The records named are loaded, squads made and members bound, then a few frames of the squad
// pass (leash, pattern choice, slot reassignment, budget window) and of each member's formation
// think (slot point, staggered fire, shot budget, formation score) with members moving about.
// The steps that reach the logic lookup, the health measure or the operation choice are not yet
// in this program (reaching one ends it): leash crossings are not handed to the logic lookup, and
// pattern rules measuring health read as rules of no measure.
#include <cstring>

#include "src/enemy/edata.h"
#include "src/enemy/enemy.h"
#include "src/enemy/enesq.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "tests/fuzz/fuzz.h"

namespace {
constexpr int kEnemies = 12;
alignas(16) StModel g_chr[kEnemies];
alignas(16) StModel g_target;
alignas(16) EnemySt g_ene[kEnemies];
alignas(16) EnemyDataSt g_data[kEnemies];
alignas(16) int16_t g_list[ENESQ_LIST];

constexpr int RULES_AT = 160, RULE_BYTES = 16;

// Health-measuring rules (measures 0 and 1) become rules of no measure.
void without_health_rules(uint8_t* rec) {
  for (int p = 0; p < ENESQ_PATTERNS; ++p)
    for (int r = 0; r < ENESQ_RULES; ++r) {
      uint8_t& measure = rec[RULES_AT + (p * ENESQ_RULES + r) * RULE_BYTES];
      if (measure <= 1) measure = 3;
    }
}

// One frame of the squad pass, without handing crossings to the logic lookup.
void squad_frame(EnemySqSt* sq) {
  if (!sq || sq->members == 0 || !(sq->flags & ENESQ_ACTIVE)) return;
  int crossed[ENESQ_MEMBERS], ids[ENESQ_MEMBERS];
  enesq_leash(sq, crossed, ids);
  if (sq->pattern_frames < enesq_pattern(sq->data, sq->pattern).hold) {
    ++sq->pattern_frames;
  } else {
    enesq_choose_pattern(sq);
    if ((enesq_flags(sq->data) & ENESQ_F_REASSIGN) && sq->controlled >= 2) enesq_reassign_slots(sq);
  }
  enesq_budget_frame(sq);
  EneSq_IsSquadCtrlNum(sq);
}
}  // namespace

FUZZ_TARGET(enesq) {
  FuzzBytes in{data, size};
  for (int16_t& id : g_list) id = int16_t(in.u8() | in.u8() << 8);
  uint8_t head[kEnemies][4];
  for (auto& e : head)
    for (uint8_t& b : e) b = in.u8();
  const uint8_t* file = in.rest();
  const size_t bytes = in.n;
  if (!fuzz_disc_file(EDATA_SQUAD_FILE, file, bytes)) return 0;

  Memm_InitGeneralBuffer();
  EneSq_Reset();
  g_target = StModel{};
  g_target.pos[0] = 50.0f, g_target.pos[2] = 80.0f, g_target.pos[3] = 1.0f;
  for (int i = 0; i < kEnemies; ++i) {
    g_chr[i] = StModel{};
    g_chr[i].pos[0] = float(head[i][1] % 64) * 4.0f;
    g_chr[i].pos[2] = float(head[i][2] % 64) * 4.0f;
    g_chr[i].pos[3] = 1.0f;
    g_chr[i].squad = uint8_t(head[i][0] % (ENESQ_LIST + 2));
    g_ene[i] = EnemySt{};
    g_data[i] = EnemyDataSt{};
    for (int w = 0; w < 5; ++w) g_data[i].weapon[w].shot = uint8_t(head[i][3] >> (w & 3) & 3);
    g_ene[i].model = &g_chr[i];
    g_ene[i].data = &g_data[i];
    g_ene[i].index = uint8_t(i);
    g_ene[i].life = uint8_t(head[i][3] & (ENE_LIFE_DYING | ENE_LIFE_DEAD));
    g_ene[i].weapon = int8_t(head[i][1] % 5);
    if (head[i][2] & 1) g_ene[i].target = &g_target;
  }
  Enemy = g_ene;
  EnemyNum = kEnemies;

  enesq_load(g_list);
  for (const gptr<uint8_t>& rec : s_pEneSqData)
    if (rec) without_health_rules(rec.get());
  enesq_make_squads(g_list);
  enesq_add_members();

  for (int f = 0; f < 12; ++f) {
    FRAME = 100 + f;
    for (const gptr<EnemySqSt>& p : s_EneSqMng.squad) {
      EnemySqSt* sq = p.get();
      if (sq && sq->members > 0) sq->leader_pad = uint16_t(f & 1 ? 0x8000 : 0);
      squad_frame(sq);
    }
    for (int i = 0; i < kEnemies; ++i) {
      EnemySt* e = &g_ene[i];
      EnemySqSt* sq = e->squad;
      g_chr[i].pos[0] += float(int(head[i][1] & 7) - 3) * float(f);
      g_chr[i].pos[1] = float(f * (head[i][2] & 3));
      if (!sq || e->squad_slot < 0 || e->squad_slot >= sq->members) continue;
      EnemySqMembSt* mb = sq->member[e->squad_slot];
      if (!mb) continue;
      enesq_logic_state(sq, mb, e->squad_slot);
      enesq_slot_point(sq, sq->pattern, mb->slot, e->formation);
      e->pad = uint16_t(f & 2 ? 0x8000 : 0);
      enesq_follow_fire(sq, mb);
      enesq_spend_budget(sq, e);
      __EnevlTraceForm(e, nullptr);
    }
  }

  EneSq_Reset();
  Enemy = nullptr;
  EnemyNum = 0;
  FRAME = 0;
  return 0;
}
