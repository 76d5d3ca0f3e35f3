/*
 * Sets up the projectile pool for tests and records what it does. pool_begin initialises the pool,
 * saves the game's program rows and puts recording programs in their place; frames then steps the
 * pool, and the programs append to the shared call and spawn lists. SpellFile and head supply
 * definition records, while DrawProbe measures random number use separately from the pool. Call
 * pool_begin before game_row, which copies from the rows saved there.
 */
#include "tests/support/spell_rig.h"

#include <cstring>

#include "lib/libc/libc.h"
#include "runtime/plat/lowmem.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/main/sysdata.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkptsres.h"

namespace spellfix {

SpellLaunchSt launch_block(uint16_t life, float speed, float range) {
  SpellLaunchSt l{};
  l.life = life;
  l.speed = speed;
  l.range = range;
  return l;
}

SfxDstat hit_block(uint16_t damage) {
  SfxDstat h{};
  h.damage = damage;
  return h;
}

_spell2_data_st def(uint16_t kind, uint16_t count) {
  _spell2_data_st d{};
  d.kind = kind;
  d.count = count;
  d.launch = launch_block(60, 2.0f, 100.0f);
  d.hit = hit_block(10);
  return d;
}

SpellFile::SpellFile(int records)
    : bytes_(size_t(records) * SPELL_DATA_BYTES + 2 * GUARD), saved_data_(SpellData2), saved_count_(SpellData2Count) {
  block_ = static_cast<uint8_t*>(plat_low_alloc(bytes_));
  // The whole block gets the guard pattern first, then the middle is zeroed, leaving 256 guard
  // bytes at each end.
  std::memset(block_, GUARD_BYTE, bytes_);
  std::memset(block_ + GUARD, 0, bytes_ - 2 * GUARD);
  SpellData2 = block_ + GUARD;
  SpellData2Count = records;
}

SpellFile::~SpellFile() {
  // The globals are put back before the block is freed, so they do not point at released memory.
  // Nested objects must be destroyed in reverse order, or an older pointer is restored too late.
  SpellData2 = saved_data_;
  SpellData2Count = saved_count_;
  plat_low_free(block_, bytes_);
}

_spell2_data_st* SpellFile::recs() const { return reinterpret_cast<_spell2_data_st*>(block_ + GUARD); }

bool SpellFile::guards_intact() const {
  for (size_t i = 0; i < GUARD; ++i)
    if (block_[i] != GUARD_BYTE || block_[bytes_ - 1 - i] != GUARD_BYTE) return false;
  return true;
}

_stSfxCombHead* head(partfix::LowBlocks& blocks, const std::vector<_spell2_data_st>& defs) {
  partfix::EffectSet set;
  set.spells = int(defs.size());
  auto* chunk = reinterpret_cast<_stSfxCombHead*>(blocks.emplace_back(partfix::effect_set(set)));
  auto* table = reinterpret_cast<RkPartsResSt*>(blocks.emplace_back(partfix::Bytes(sizeof(RkPartsResSt), 0)));
  RkPtsRes_Init(table);
  RkPtsRes_RegisterWsfx(table, 0, chunk);
  _stSfxCombHead* h = RkPtsRes_GetSfxCombHead(table, 0);
  // The records are copied through the head obtained after registration; set.spells sized the
  // table for exactly this many.
  if (!defs.empty()) std::memcpy(h->spell.get(), defs.data(), defs.size() * sizeof defs[0]);
  return h;
}

namespace {
std::vector<SpellCall> g_calls;
std::vector<Spawned> g_spawned;
bool g_main_kills[SPELL_KINDS];
SpellFuncSt g_game_rows[SPELL_KINDS];

void note(char what, _spell2* s, void* touched = nullptr, uint32_t code = 0) {
  // Copies the slot before the program changes it, so a Kill entry shows the projectile as it was
  // before tear-down.
  g_calls.push_back({what, int(s->def->kind), s, *s, s_MazzleFlag, touched, code});
}
void rec_init(_spell2* s) {
  note('I', s);
  // The owner word packs the kind in its low two bits and a ten-bit number above them: 21 gives
  // kind 1, number 5.
  Spawned p{s->def.get(), s->owner & 3, (s->owner >> 2) & 0x3FF, s->hit.get(), s->launch.get(), s->head.get(), {},
            false, s->base.get(), s->target.get(), s->flags, s->weapon_id, s};
  std::memcpy(p.aim, s->target_pos, sizeof p.aim);
  // A target block of four zeros cannot be told apart from none and counts as no aim.
  p.has_aim = p.aim[0] != 0 || p.aim[1] != 0 || p.aim[2] != 0 || p.aim[3] != 0;
  g_spawned.push_back(p);
}
void rec_main(_spell2* s) {
  note('M', s);
  if (g_main_kills[s->def->kind & 31]) {
    __spell_KillSpellProc(s);
    // Returns at once so that a slot just torn down is not moved.
    return;
  }
  for (int i = 0; i < 3; ++i) s->pos[i] += s->velocity[i];
}
int rec_hit(_spell2* s, void* touched, uint32_t code) {
  note('H', s, touched, code);
  return 0;
}
void rec_kill(_spell2* s) {
  note('K', s);
  __spell_KillSpellProc(s);
}
}  // namespace

std::vector<SpellCall>& calls() { return g_calls; }
std::vector<Spawned>& spawned() { return g_spawned; }

std::vector<SpellCall> spawns() {
  std::vector<SpellCall> out;
  for (const SpellCall& c : g_calls)
    if (c.what == 'I') out.push_back(c);
  return out;
}

void record_row(int kind, bool main_kills) {
  s_SpellFunc[kind].init = rec_init;
  s_SpellFunc[kind].main = rec_main;
  s_SpellFunc[kind].hit = rec_hit;
  s_SpellFunc[kind].kill = rec_kill;
  g_main_kills[kind] = main_kills;
}

void game_row(int kind) { s_SpellFunc[kind] = g_game_rows[kind]; }

void record_all_rows(bool main_kills) {
  for (int k = 0; k < SPELL_KINDS; ++k) record_row(k, main_kills);
}

void pool_begin(bool main_kills) {
  // Region 1 is laid out again only when it lacks room for all slots plus 16 bytes.
  if (Memm_GetInfo(1, 3) < SPELL_SLOTS * int(sizeof(_spell2)) + 16) Memm_InitGeneralBuffer();
  DF_SPELL2_Init();
  // The rows must be saved after DF_SPELL2_Init fills them and before the recorders overwrite
  // them.
  std::memcpy(g_game_rows, s_SpellFunc, sizeof g_game_rows);
  record_all_rows(main_kills);
  g_calls.clear();
  g_spawned.clear();
}

void frames(int n) {
  for (int i = 0; i < n; ++i) {
    DF_SPELL2_SpellProc();
    ++FRAME;
  }
}

std::vector<_spell2*> live() {
  std::vector<_spell2*> out;
  if (!sap0) return out;
  // Slot 0 is left out of the scan.
  for (int i = 1; i < SPELL_SLOTS; ++i)
    if (sap0[i].number > 0) out.push_back(&sap0[i]);
  return out;
}

DrawProbe::DrawProbe() : start_(ps2_impure_ptr->rand_next) {}

// Replays the generator from the saved state until it meets the current one, comparing before each
// step, so no draws gives 0. The unsigned product wraps modulo 2^64, as the sequence requires.
int DrawProbe::draws(int limit) const {
  uint64_t s = start_;
  const uint64_t now = ps2_impure_ptr->rand_next;
  for (int n = 0; n <= limit; ++n) {
    if (s == now) return n;
    s = s * 6364136223846793005ull + 1;
  }
  return -1;
}

}  // namespace spellfix
