// The program's fillings of the hook slots and the parts unlock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/hooks.h"
#include "runtime/boot/elfdata.h"
#include "runtime/boot/hooks.h"
#include "src/main/playerinfo.h"
#include "src/menu/mpart.h"
#include "tests/support/part_catalogue.h"

// Checks that sp_opt_install fills three hook slots and leaves the two others tested null, then
// drives the parts unlock through the save-distribution slot. Each unlock case varies the current
// overlay, the switch and whether the catalogue is indexed, and is judged by the stderr line and
// both players' garage flags. Slots, overlays, player info and the catalogue index are shared
// state, so each case sets them up again before calling the hook.
TEST(Hooks, InstallFillsThreeSlots) {
  sp_hooks_reset();
  sp_opt_install();
  EXPECT_EQ(hook_field_store, &field_even);
  EXPECT_EQ(hook_mpart_asm_default, &hook_asm_default);
  EXPECT_EQ(hook_distribute_save, &hook_dist_save);
  EXPECT_EQ(hook_sortie_logic_frame, nullptr);
  EXPECT_EQ(hook_ilink, nullptr);
  for (int field : {0, 1, -1, 12345}) EXPECT_EQ(hook_field_store(field), 0);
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
    // Dropping the index here keeps a case that is not loaded from inheriting an earlier
    // catalogue.
    DF_MPART_Reset();
    if (c.loaded) catalogue.remap();
    PlayerInfo_Init();
    // This part makes the starting count 1. The granting case ends at 30: this one, the 28 named
    // parts and the plain Back part's second place.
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
      // Of the two Back parts only the plain one gets a second place, so part 2 stays absent here
      // even in the granting case.
      EXPECT_FALSE(PlayerInfo_IsExistPartsGarage(player, 11, 2));
      EXPECT_FALSE(PlayerInfo_IsExistPartsGarage(player, 0, 0));
    }
    EXPECT_FALSE(PlayerInfo_IsExistPartsGarage(2, 0, 1));
  }
  // The last case left player 1 with 30 parts, so this hook has nothing to add and reports 30 ->
  // 30.
  testing::internal::CaptureStderr();
  hook_mpart_asm_default();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("after default parts (player 1 garage parts 30 -> 30)"),
            std::string::npos);
  PlayerInfo_Init();
  sp_hooks_reset();
  ovl_reset();
}
