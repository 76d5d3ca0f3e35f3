// The harness's bridge into the game.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/sbx_game.h"
#include "runtime/harness/sbx.h"
#include "src/main/gamedata.h"
#include "src/menu/mobj.h"

// Installs the game's sentinel lookup in the harness backend and expects the addresses of two game
// globals. Names must match exactly: a trailing space or a different name gives 0, both through
// the backend and directly.
TEST(SbxGame, SentinelsAreTheGameDataAndTheMenuPoolThroughTheBackend) {
  sbx_backend_reset();
  sbx_set_game_sentinel(app_sbx_sentinel);
  SbxBackend* b = sbx_sourceport_init();
  EXPECT_EQ(b->sentinel("g_gamedata"), reinterpret_cast<uintptr_t>(g_gamedata));
  EXPECT_EQ(b->sentinel("MenuObjTopp"), reinterpret_cast<uintptr_t>(&MenuObjTopp));
  for (const char* other : {"g_gamedata ", "MenuObjEndp", ""}) EXPECT_EQ(b->sentinel(other), 0u) << other;
  EXPECT_EQ(app_sbx_sentinel("sp_exit"), 0u);
  sbx_backend_reset();
}
