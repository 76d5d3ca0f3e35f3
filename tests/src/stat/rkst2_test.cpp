// The status display's switches, its destroyed-enemy count and the HUD colour of a player.
#include <gtest/gtest.h>

#include <cstring>

#include "src/main/myopt.h"
#include "src/main/sortie.h"
#include "src/menu/mfunc.h"
#include "src/stat/gauge.h"
#include "src/stat/rkst2.h"

namespace {

TEST(Rkst2, DisplaySwitchesTouchOnlyTheFirstRecordsBits) {
  std::memset(ginfo, 0, sizeof ginfo);
  ginfo[0].dispFlags = 0x81;
  DF_RKST2_DispSwitch(0x100, 1);
  DF_RKST2_DispSwitch(0x1, 0);
  DF_RKST2_DispSwitch(0x80, 0);
  EXPECT_EQ(ginfo[0].dispFlags, 0x100u);
  EXPECT_EQ(ginfo[1].dispFlags, 0u);
  GaugeFEIncreaseDestEne();
  GaugeFEIncreaseDestEne();
  EXPECT_EQ(ginfo[0].stats.destroyedEnemies, 2);
  EXPECT_EQ(ginfo[1].stats.destroyedEnemies, 0);
  std::memset(ginfo, 0, sizeof ginfo);
}

TEST(Rkst2, PlayerColourFromTheMechOptions) {
  static StRkOptRecord opt[2];
  opt[0] = opt[1] = StRkOptRecord{};
  opt[0].cockpitColor = 6;
  opt[1].cockpitColor = 9;  // beyond the table: reduced like the menus do
  s_sortie.rkOpt[2] = reinterpret_cast<RkOpt*>(&opt[0]);
  s_sortie.rkOpt[3] = reinterpret_cast<RkOpt*>(&opt[1]);
  struct Case {
    int player;
    uint32_t packed;
  } cases[] = {{2, s_tblCockpitColor[6]}, {3, s_tblCockpitColor[2]}, {7, s_tblCockpitColor[0]}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    int32_t out[4] = {-1, -1, -1, -1};
    EXPECT_EQ(DF_RKST2_GetMyCol(out, c.player), int32_t(c.packed >> 24));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], int32_t(c.packed >> (8 * i) & 0xFF)) << i;
  }
  s_sortie.rkOpt[2] = s_sortie.rkOpt[3] = nullptr;
}

}  // namespace
