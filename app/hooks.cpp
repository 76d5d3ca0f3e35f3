/*
 * Points three runtime hook slots at the handlers below. One handler answers 0 for any field; the
 * other two only pass a log label to unlock_all_parts, which does nothing unless sp_unlock_parts
 * is set and OLMENU is the current overlay.
 */
#include "app/hooks.h"

#include <cstdio>
#include <cstring>

#include "runtime/boot/elfdata.h"
#include "runtime/boot/hooks.h"
#include "src/main/playerinfo.h"
#include "src/menu/mdbg.h"
#include "src/menu/mpart.h"

void sp_opt_install() {
  hook_field_store = field_even;
  hook_mpart_asm_default = hook_asm_default;
  hook_distribute_save = hook_dist_save;
}

int field_even(int) { return 0; }

void hook_asm_default() { unlock_all_parts("default parts"); }

void hook_dist_save() { unlock_all_parts("memory card load"); }

namespace {
// Parts in player 1's garage, over every part kind and id.
int garage_parts() {
  int n = 0;
  for (int kind = 0; kind < PLAYERINFO_PART_KINDS; ++kind)
    for (int id = 0; id < PLAYERINFO_PART_IDS; ++id) n += PlayerInfo_IsExistPartsGarage(0, kind, id) ? 1 : 0;
  return n;
}
}  // namespace

void unlock_all_parts(const char* when) {
  if (!sp_unlock_parts) return;
  const char* cur = ovl_current();
  // The null test has to come first: strcmp must not be given a null name.
  if (!cur || std::strcmp(cur, "OLMENU") != 0) return;
  const int before = garage_parts();
  DF_MDBG_PartsAll();
  // Runs after the parts are granted, for all four players.
  for (int player = 0; player < 4; ++player) DF_MPART_CorrectPlayerParts(player);
  const int after = garage_parts();
  std::fprintf(stderr, "game: all parts unlocked after %s (player 1 garage parts %d -> %d)\n", when, before,
               after);
}
