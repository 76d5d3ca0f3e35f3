// Hook slots: function pointers of the game code that the host may fill to change the game's
// behaviour at fixed points. Every reader keeps the game's own behaviour when its slot is empty.
#pragma once
#include <cstdint>

// A link operation: up to six integer or pointer arguments, forwarded as they came.
using SpIlinkOp = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
constexpr int SP_ILINK_OPS = 26;

// In this order of storage.
extern void (*hook_sortie_logic_frame)();
extern void (*hook_mpart_asm_default)();
extern void (*hook_distribute_save)();
extern int (*hook_mobj_string_layout_id)(int layout_id);
extern int (*hook_mobj_skip_string_color_all)();
extern int (*hook_unitsprite_skip_multiply)();
extern void (*hook_init_mem_card)();
extern int (*hook_garage_item_mode)(int state, int item);
extern void (*hook_garage_top_create_item)(int before);
extern void (*hook_garage_new_sub_sys_def)(void* sub_record);
extern void* (*hook_mmanage_new_system)();
extern void (*hook_step_map_select)();
extern int (*hook_field_store)(int field);
extern void (*hook_view_screen)(int kind, float* a, float* b);
extern void (*hook_cull_frustum)(float* a, float* b);
extern const SpIlinkOp* hook_ilink;  // a table of SP_ILINK_OPS operations
extern void (*hook_sortie_frame_end)(int frame, void* rk, void* rand_state);

// 1 at load; 0 (a replay header) switches the parts unlock off.
extern int sp_unlock_parts;

// Empties every slot and sets sp_unlock_parts back to 1.
void sp_hooks_reset();
