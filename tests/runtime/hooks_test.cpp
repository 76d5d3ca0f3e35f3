// Unported routines, link wrappers, hook slots and the parts unlock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/boot/elfdata.h"
#include "runtime/boot/hooks.h"
#include "runtime/boot/missing.h"
#include "src/main/playerinfo.h"
#include "src/menu/mpart.h"
#include "tests/support/part_catalogue.h"

extern "C" {
void Ene003_Init();
void tqmmo_DrawSprite();
intptr_t tqilk_IlinkInit(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t tqilk_GetStatRecvDataL(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
}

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
intptr_t last_op(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
  return a + 10 * b + 100 * c + 1000 * d + 10000 * e + 100000 * f;
}
}  // namespace

TEST(Unported, LinkWrapperGoesToItsSlot) {
  static SpIlinkOp ops[SP_ILINK_OPS] = {};
  ops[25] = last_op;
  hook_ilink = ops;
  EXPECT_EQ(tqilk_GetStatRecvDataL(1, 2, 3, 4, 5, 6), 654321);
  hook_ilink = nullptr;
}

TEST(Hooks, InstallFillsThreeSlotsInStorageOrder) {
  sp_hooks_reset();
  sp_opt_install();
  EXPECT_EQ(hook_field_store, &field_even);
  EXPECT_EQ(hook_mpart_asm_default, &hook_asm_default);
  EXPECT_EQ(hook_distribute_save, &hook_dist_save);
  EXPECT_EQ(hook_sortie_logic_frame, nullptr);
  EXPECT_EQ(hook_ilink, nullptr);
  for (int field : {0, 1, -1, 12345}) EXPECT_EQ(hook_field_store(field), 0);

  const void* order[] = {&hook_sortie_logic_frame, &hook_mpart_asm_default, &hook_distribute_save,
                         &hook_mobj_string_layout_id, &hook_mobj_skip_string_color_all,
                         &hook_unitsprite_skip_multiply, &hook_init_mem_card, &hook_garage_item_mode,
                         &hook_garage_top_create_item, &hook_garage_new_sub_sys_def, &hook_mmanage_new_system,
                         &hook_step_map_select, &hook_field_store, &hook_view_screen, &hook_cull_frustum,
                         &hook_ilink, &hook_sortie_frame_end};
  for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i) EXPECT_LT(order[i - 1], order[i]) << i;
  sp_hooks_reset();
}

TEST(Hooks, PartsUnlockGrantsTheCatalogueOnlyInTheMenuOverlayAndWhenSwitchedOn) {
  uint8_t data[4] = {}, zero[4] = {};
  const SpOverlay rows[2] = {{"OLMENU", data, data + 4, zero, zero + 4},
                             {"OLSORTIE", data, data + 4, zero, zero + 4}};
  // Two named parts per kind; the second Back part is a weapon back of type code 20.
  catfix::Image catalogue(catfix::catalogue_file(catfix::small_catalogue()));
  struct Case {
    const char* current;  // nullptr: no overlay loaded yet
    int unlock;
    bool loaded;  // the catalogue is indexed
    const char* line;
  } cases[] = {
      {nullptr, 1, true, ""},
      {"OLSORTIE", 1, true, ""},
      {"OLMENU", 0, true, ""},
      {"OLMENU", 1, false, "game: all parts unlocked after memory card load (player 1 garage parts 1 -> 1)\n"},
      // 28 named parts in their slots and the plain Back part in the left back too.
      {"OLMENU", 1, true, "game: all parts unlocked after memory card load (player 1 garage parts 1 -> 30)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current ? c.current : "none") + " unlock " + std::to_string(c.unlock) +
                 (c.loaded ? " loaded" : ""));
    ASSERT_EQ(ovl_init(rows, 2), 0);
    if (c.current) ovl_restore(c.current);
    DF_MPART_Reset();
    if (c.loaded) catalogue.remap();
    PlayerInfo_Init();
    PlayerInfo_SetExistPartsGarage(0, 2, 7, 1);
    sp_hooks_reset();
    sp_opt_install();
    sp_unlock_parts = c.unlock;
    testing::internal::CaptureStderr();
    hook_distribute_save();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    const bool granted = std::string(c.line).find("-> 30") != std::string::npos;
    for (int player : {0, 1}) {
      EXPECT_EQ(PlayerInfo_IsExistPartsGarage(player, 16, 2), granted);
      EXPECT_EQ(PlayerInfo_IsExistPartsGarage(player, 12, 1), granted);
      EXPECT_EQ(PlayerInfo_IsExistPartsGarage(player, 11, 1), granted);
      EXPECT_FALSE(PlayerInfo_IsExistPartsGarage(player, 11, 2));
      EXPECT_FALSE(PlayerInfo_IsExistPartsGarage(player, 0, 0));
    }
    EXPECT_FALSE(PlayerInfo_IsExistPartsGarage(2, 0, 1));
  }
  testing::internal::CaptureStderr();
  hook_mpart_asm_default();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("after default parts (player 1 garage parts 30 -> 30)"),
            std::string::npos);
  PlayerInfo_Init();
  sp_hooks_reset();
  ovl_reset();
}
