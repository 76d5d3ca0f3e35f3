// Unported routines, link wrappers and the hook slots.
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/boot/hooks.h"
#include "runtime/boot/missing.h"

extern "C" {
// Declared by hand with C linkage so that the test calls the same symbols the linker resolves for
// the program.
void Ene003_Init();
void tqmmo_DrawSprite();
intptr_t tqilk_IlinkInit(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_GetStatRecvDataL(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
}

// The table holds 528 + 26 = 554 entries, the plain routines first and the link routines from
// index 528. The rows pick the first and last entry of both parts, so an entry added or dropped in
// either shifts a checked name.
TEST(Unported, TableInStubOrder) {
  EXPECT_EQ(sp_missing_count, 528);
  EXPECT_EQ(sp_missing_ilink_count, 26);
  struct Case {
    int index;
    const char* name;
    const char* file;
  } cases[] = {
      {0, "tqmmo_DrawSprite", "lib/tqlibmmo/tqlibmmoDraw"},
      {1, "misc_0013e760", "sdk"},
      {527, "Lock_GetGazeLock", "src/stat/lock"},
      {528, "tqilk_IlinkInit", "src/link/ilink"},
      {553, "tqilk_GetStatRecvDataL", "src/link/ilink"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(sp_missing_table[c.index].name, c.name);
    EXPECT_STREQ(sp_missing_table[c.index].file, c.file);
  }
}

// EXPECT_EXIT runs each call in a child process, so the test goes on after the exit. Where the
// pattern runs from ^ to $, the message must be the whole error output.
TEST(UnportedDeathTest, StubsAndEmptyLinkSlotsEndWithCode70) {
  EXPECT_EXIT(Ene003_Init(), testing::ExitedWithCode(70),
              "^yrbo: reached Ene003_Init \\(src/enemy/ene003\\), a game routine this build does not carry\n$");
  hook_ilink = nullptr;
  EXPECT_EXIT(tqilk_IlinkInit(1, 2, 3, 4, 5, 6), testing::ExitedWithCode(70),
              "^yrbo: reached tqilk_IlinkInit \\(src/link/ilink\\), a game routine this build does not carry\n$");
  // A table whose slot is empty ends the same way.
  static const SpIlinkOp empty[SP_ILINK_OPS] = {};
  hook_ilink = empty;
  EXPECT_EXIT(tqilk_GetStatRecvDataL(0, 0, 0, 0, 0, 0), testing::ExitedWithCode(70),
              "reached tqilk_GetStatRecvDataL \\(src/link/ilink\\)");
  hook_ilink = nullptr;
}

namespace {
// Gives each argument its own decimal place, so a swapped or dropped one changes the number: 1 to
// 6 in order give 654321.
intptr_t last_op(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
  return a + 10 * b + 100 * c + 1000 * d + 10000 * e + 100000 * f;
}
}  // namespace

TEST(Unported, LinkWrapperGoesToItsSlot) {
  static SpIlinkOp ops[SP_ILINK_OPS] = {};
  // The last link routine has table index 553, and 553 - 528 = 25 is its slot.
  ops[25] = last_op;
  hook_ilink = ops;
  EXPECT_EQ(tqilk_GetStatRecvDataL(1, 2, 3, 4, 5, 6), 654321);
  hook_ilink = nullptr;
}

TEST(Hooks, SlotsKeepTheirStorageOrderAndResetEmptiesThem) {
  hook_field_store = [](int) { return 7; };
  hook_sortie_logic_frame = [] {};
  static const SpIlinkOp ops[SP_ILINK_OPS] = {};
  hook_ilink = ops;
  // Set to 0 because reset gives this one the value 1, while the hooks become null.
  sp_unlock_parts = 0;
  sp_hooks_reset();
  EXPECT_EQ(hook_field_store, nullptr);
  EXPECT_EQ(hook_sortie_logic_frame, nullptr);
  EXPECT_EQ(hook_ilink, nullptr);
  EXPECT_EQ(sp_unlock_parts, 1);

  // Compares the addresses of neighbouring slots, so the list must follow the order in storage. A
  // slot moved in the hook storage has to move here too.
  const void* order[] = {&hook_sortie_logic_frame, &hook_mpart_asm_default, &hook_distribute_save,
                         &hook_mobj_string_layout_id, &hook_mobj_skip_string_color_all,
                         &hook_unitsprite_skip_multiply, &hook_init_mem_card, &hook_garage_item_mode,
                         &hook_garage_top_create_item, &hook_garage_new_sub_sys_def, &hook_mmanage_new_system,
                         &hook_step_map_select, &hook_field_store, &hook_view_screen, &hook_cull_frustum,
                         &hook_ilink, &hook_sortie_frame_end};
  for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i) EXPECT_LT(order[i - 1], order[i]) << i;
}
