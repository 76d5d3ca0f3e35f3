// The mission table: menu mechs written into the battle form's mech records.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "src/main/playerinfo.h"
#include "src/main/sortie.h"
#include "src/menu/m_rk.h"
#include "src/menu/menu.h"
#include "src/menu/mmm.h"
#include "src/menu/mpart.h"
#include "tests/support/part_catalogue.h"

namespace {

alignas(64) uint8_t g_work[16384];

std::map<int, std::vector<catfix::Part>> catalogue() {
  auto kinds = catfix::small_catalogue();
  // Saved option bit 31 stands for ID 32, so the catalogue needs a part of that number for the
  // first test.
  kinds[13].push_back(catfix::Part{32, "OPT-32", 1, 0, 0, 0x04, 5000});
  return kinds;
}

// Both helpers give the raw bytes, since the tests check offsets: 16 part numbers of two bytes
// each, then rows of 16 bytes from 0x20 on.
uint8_t* saved(int player, int slot) { return reinterpret_cast<uint8_t*>(PlayerInfo_GetAssemblyInfo(player, slot)); }
uint8_t* form(int mech) { return reinterpret_cast<uint8_t*>(&g_nextstage.assembly[mech]); }

class MissionTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleaning comes first because it resets the part catalogue and the mech work area, which the
    // next two lines set up. It runs before as well as after a test, so state left by other tests
    // cannot get in.
    clean();
    catalogue_.remap();
    DF_M_RK_InitWork(g_work);
    std::memset(&g_nextstage, 0, sizeof g_nextstage);
  }
  void TearDown() override { clean(); }
  static void clean() {
    PlayerInfo_Init();
    DF_MPART_Reset();
    DF_M_RK_Clear();
    MenuMng = {};
    M_RK_Trans = 0;
  }
  catfix::Image catalogue_{catfix::catalogue_file(catalogue())};
};

TEST_F(MissionTransfer, SetAllThenStartWritesPlayerZerosFirstSlotIntoBattleMechZero) {
  uint8_t* a = saved(0, 0);
  const int16_t ids[16] = {1, 2, 1, 2, 1, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0};
  std::memcpy(a, ids, sizeof ids);
  // The 13 rows get the values 1 to 208, so a byte copied from the wrong place shows. Rows 5 and 6
  // hold 81 to 112, none of them equal to the 0xCC fill used below.
  for (int i = 0; i < 13 * 16; ++i) a[0x20 + i] = uint8_t(i + 1);
  a[0x20 + 16 * 0 + 15] = 1;  // head camouflage on
  a[0x20 + 16 * 2 + 15] = 1;  // arms camouflage on
  PlayerInfo_GetAssemblyInfo(0, 0)->optionalParts = 1u << 0 | 1u << 31;  // IDs 1 and 32
  PlayerInfo_SetExistPartsGarage(0, 0, 1, 1);                             // the head is owned
  // Gives core 2, the one equipped in entry 1, the levels 3 to 7.
  for (int t = 0; t < 5; ++t) PlayerInfo_SetPartsTuneLv(0, 1, 2, t, t + 3);

  // What the battle form's record holds beside the transfer.
  std::memset(form(0), 0xCC, 288);
  // SetAll has to run first: the start writes out what the mission table holds at that moment.
  DF_M_RK_SetAll();
  DF_M_RK_MissionTransStart();
  EXPECT_EQ(DF_M_RK_MissionTransSync(), 1);

  const auto* parts = reinterpret_cast<const uint16_t*>(form(0));
  for (int k = 0; k < 16; ++k) EXPECT_EQ(parts[k], uint16_t(ids[k])) << "equip " << k;
  const uint8_t(*rows)[16] = reinterpret_cast<const uint8_t(*)[16]>(form(0) + 0x20);
  for (int r = 0; r < 5; ++r) {
    for (int b = 0; b < 15; ++b) EXPECT_EQ(rows[r][b], a[0x20 + 16 * r + b]) << r << " " << b;
  }
  // Camouflage of head, core, arms (both rows) and legs.
  EXPECT_EQ(rows[0][15], 1);
  // Byte 15 of row 1 keeps its fill value, 2 * 16 = 32, and is carried over as it is, not reduced
  // to 0 or 1.
  EXPECT_EQ(rows[1][15], a[0x20 + 16 + 15]);
  EXPECT_EQ(rows[2][15], 1);
  // Saved row 3 has 64 in this byte. The 1 comes from row 2, as the arms have one camouflage
  // setting for two colour rows.
  EXPECT_EQ(rows[3][15], 1);
  EXPECT_EQ(rows[4][15], a[0x20 + 16 * 4 + 15]);
  // The weapon colour choices come back to byte 0 of rows 7-12.
  for (int r = 7; r <= 12; ++r) EXPECT_EQ(rows[r][0], a[0x20 + 16 * r]) << r;
  for (int r : {5, 6})
    for (int b = 0; b < 16; ++b) EXPECT_EQ(rows[r][b], 0xCC) << "row " << r << " left as it was";
  EXPECT_EQ(form(0)[0xF0], 0xCC);
  EXPECT_EQ(form(0)[0xF1], 0xCC);
  EXPECT_EQ(g_nextstage.assembly[0].optionalParts, 1u) << "an option of ID 32 has no bit";
  // Levels start at 0xF8 with five bytes for each kind, so those of the core, kind 1, begin five
  // bytes further on.
  for (int t = 0; t < 5; ++t) EXPECT_EQ(form(0)[0xF8 + 5 + t], t + 3);
  EXPECT_EQ(g_nextstage.slotWord[0], 1000) << "the price of the owned head";
  for (int b = 1; b < 4; ++b) EXPECT_EQ(g_nextstage.assembly[b].parts[0], 0) << b;
}

TEST_F(MissionTransfer, RefusedEntriesAndTargetsOutsideTheBattleMechs) {
  stMenuRK* mech = M_RKTable[0].get();
  mech->partNo[M_RK_HEAD] = 2;
  struct Case {
    int entry;
    // The transferring row has to stay last: it leaves M_RK_Trans at 1, which the sync check after
    // the loop relies on.
    bool withMech, transferring;
  } const refused[] = {{5, true, false}, {-1, true, false}, {2, false, false}, {2, true, true}};
  for (const Case& c : refused) {
    M_RK_Trans = c.transferring ? 1 : 0;
    DF_M_RK_SetMissRK(c.entry, c.withMech ? mech : nullptr);
    for (int e = 0; e < M_RK_MISSIONS; ++e) EXPECT_EQ(M_RKMissionTable[e].valid, 0) << c.entry << " " << e;
  }
  EXPECT_EQ(DF_M_RK_MissionTransSync(), 0) << "a streamed transfer would still run";
  // Ending the transfer also reopens the table; SetMissRK refuses entries while one is running.
  DF_M_RK_MissionTransForceEnd();
  EXPECT_EQ(DF_M_RK_MissionTransSync(), 1);

  // Entry 4 targets battle mech 4, which does not exist: nothing is written.
  DF_M_RK_SetMissRK(4, mech);
  EXPECT_EQ(M_RKMissionTable[4].valid, 1);
  EXPECT_EQ(M_RKMissionTable[4].target, 4);
  // The whole structure is compared, so a write for the missing fifth mech would show wherever in
  // it it landed.
  const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(&g_nextstage),
                                    reinterpret_cast<uint8_t*>(&g_nextstage) + sizeof g_nextstage);
  DF_M_RK_MissionTransStart();
  EXPECT_EQ(std::memcmp(before.data(), &g_nextstage, sizeof g_nextstage), 0);
  // Entry 3 becomes battle mech 3, again on a second start.
  DF_M_RK_SetMissRK(3, mech);
  DF_M_RK_MissionTransStart();
  EXPECT_EQ(g_nextstage.assembly[3].parts[0], 2);
  // Cleared so that the 2 can only come from the second start, which proves that an entry stays
  // valid after it has been transferred.
  g_nextstage.assembly[3].parts[0] = 0;
  DF_M_RK_MissionTransStart();
  EXPECT_EQ(g_nextstage.assembly[3].parts[0], 2);
}

}  // namespace
