#include "runtime/boot/hooks.h"

#include <cstdio>
#include <cstring>

#include "runtime/boot/elfdata.h"
#include "src/main/playerinfo.h"
#include "src/menu/mdbg.h"
#include "src/menu/mpart.h"

// Readers may rely on the order of the slots: keep the definitions in it.
#define YRBO_HOOK __attribute__((no_reorder))
YRBO_HOOK void (*hook_sortie_logic_frame)() = nullptr;
YRBO_HOOK void (*hook_mpart_asm_default)() = nullptr;
YRBO_HOOK void (*hook_distribute_save)() = nullptr;
YRBO_HOOK int (*hook_mobj_string_layout_id)(int) = nullptr;
YRBO_HOOK int (*hook_mobj_skip_string_color_all)() = nullptr;
YRBO_HOOK int (*hook_unitsprite_skip_multiply)() = nullptr;
YRBO_HOOK void (*hook_init_mem_card)() = nullptr;
YRBO_HOOK int (*hook_garage_item_mode)(int, int) = nullptr;
YRBO_HOOK void (*hook_garage_top_create_item)(int) = nullptr;
YRBO_HOOK void (*hook_garage_new_sub_sys_def)(void*) = nullptr;
YRBO_HOOK void* (*hook_mmanage_new_system)() = nullptr;
YRBO_HOOK void (*hook_step_map_select)() = nullptr;
YRBO_HOOK int (*hook_field_store)(int) = nullptr;
YRBO_HOOK void (*hook_view_screen)(int, float*, float*) = nullptr;
YRBO_HOOK void (*hook_cull_frustum)(float*, float*) = nullptr;
YRBO_HOOK const SpIlinkOp* hook_ilink = nullptr;
YRBO_HOOK void (*hook_sortie_frame_end)(int, void*, void*) = nullptr;
#undef YRBO_HOOK

int sp_unlock_parts = 1;

void sp_hooks_reset() {
  hook_sortie_logic_frame = nullptr;
  hook_mpart_asm_default = nullptr;
  hook_distribute_save = nullptr;
  hook_mobj_string_layout_id = nullptr;
  hook_mobj_skip_string_color_all = nullptr;
  hook_unitsprite_skip_multiply = nullptr;
  hook_init_mem_card = nullptr;
  hook_garage_item_mode = nullptr;
  hook_garage_top_create_item = nullptr;
  hook_garage_new_sub_sys_def = nullptr;
  hook_mmanage_new_system = nullptr;
  hook_step_map_select = nullptr;
  hook_field_store = nullptr;
  hook_view_screen = nullptr;
  hook_cull_frustum = nullptr;
  hook_ilink = nullptr;
  hook_sortie_frame_end = nullptr;
  sp_unlock_parts = 1;
}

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
  if (!cur || std::strcmp(cur, "OLMENU") != 0) return;
  const int before = garage_parts();
  DF_MDBG_PartsAll();
  for (int player = 0; player < 4; ++player) DF_MPART_CorrectPlayerParts(player);
  const int after = garage_parts();
  std::fprintf(stderr, "game: all parts unlocked after %s (player 1 garage parts %d -> %d)\n", when, before,
               after);
}
