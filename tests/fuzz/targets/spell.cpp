// The projectile definitions (game file 5) as the game takes them: read at the system-data step
// into the resident buffer with their count, then the first records spawned as weapons spawn
// them, over a floor with the effect pool running, so that the kinds, counts, child and effect
// numbers and the launch and hit blocks a definition holds all come from the input. The kinds
// whose programs are not yet in this program (reaching one ends it) get programs that end the
// projectile at once.
#include <cstring>

#include "runtime/plat/lowmem.h"
#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/main/sysdata.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hit_world.h"

namespace {
constexpr int kUnported[] = {6, 12, 13, 14, 19, 20, 22, 25, 27, 29};
void init_none(_spell2*) {}
void main_end(_spell2* s) { __spell_KillSpellProc(s); }
int hit_none(_spell2*, void*, uint32_t) { return 0; }
void kill_none(_spell2*) {}
}  // namespace

FUZZ_TARGET(spell) {
  static auto* magic = static_cast<_magic2_st*>(plat_low_alloc(sizeof(_magic2_st) * MAGIC2_SLOTS));
  if (size > SYSDATA_SPELL_SIZE || !fuzz_disc_file(SYSDATA_FILE_SPELL, data, size)) return 0;
  Memm_InitGeneralBuffer();
  DF_GAME_SystemDataRead();
  hitfix::HitWorld world;
  hitfix::add_flat_floor(world);
  Mag2St = magic;
  Magic2_ResetLog();
  Magic2_ResetPool(0);
  DF_SPELL2_Init();
  for (int kind : kUnported) s_SpellFunc[kind] = SpellFuncSt{init_none, main_end, hit_none, kill_none, 0};
  FRAME = 1;
  const float pos[4] = {0, -50, 0, 1}, down[4] = {1.2f, 0, 0, 0}, level[4] = {0, 0.5f, 0, 0};
  const float target[4] = {30, 0, 40, 1};
  for (int n = 1; n < SpellData2Count && n <= 16; ++n) {
    DF_SPELL2_AppearSpell(n, 0, 0, nullptr, nullptr, pos, n & 1 ? down : level, target, nullptr, nullptr, 0, 0);
  }
  for (int f = 0; f < 40; ++f) {
    DF_SPELL2_SpellProc();
    DF_MAGIC2_Proc();
    ++FRAME;
  }
  DF_SPELL2_Init();
  Magic2_Forget();
  s_pHitBoxHead = nullptr;
  s_pHitBoxUpdateList = nullptr;
  FRAME = 0;
  return 0;
}
