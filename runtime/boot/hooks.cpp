/*
 * Holds the global state through which a host changes the game's behaviour: a set of function
 * pointers, a table pointer and the parts unlock flag. The host stores straight into a slot, and
 * the code that reads the slot does the calling. One reset function brings them all back to their
 * start values.
 */
#include "runtime/boot/hooks.h"

// Readers may rely on the order of the slots: keep the definitions in it.
#define YRBO_HOOK __attribute__((no_reorder))
// no_reorder makes the compiler emit these variables in source order; a slot inserted or moved
// here shifts the place of those after it.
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

// The list is written out by hand: a new slot needs its line here too, or its hook would survive
// the reset.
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
