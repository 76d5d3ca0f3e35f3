// The NPC table and the mission computer mechs read from synthetic computer files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/libc/libc.h"
#include "src/com/com.h"
#include "src/main/gamedata.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/npctab.h"
#include "src/main/sortie.h"
#include "src/menu/comdata.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "src/stage/stage.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/synthetic_game.h"

namespace {

// Checks the table of friendly pilots and the loading of a mission's computer mechs. Table entries
// are added one at a time, with range checks in a fixed order, and read back by index. The mech
// tests run on a synthetic disc: one call copies a computer file's assembly, options and logic
// into the records of the slot and the mech, then loads the mech. A refused call must leave those
// records and the mech alone.
TEST(NpcTable, AddChecksInOrderAndStoresTheEntry) {
  DF_NPCTAB_Reset();
  struct Case {
    int pilot, mech, location, want;
  };
  // Pilot is checked before mech, and mech before location: 100, 5, 32 is wrong in all three and
  // answers -2, and 0, 5, 32 answers -3. The limits are pilot 0 to 99, mech 0 to 4 and location 0
  // to 31.
  for (const Case c : {Case{-1, 0, 0, -2}, Case{100, 5, 32, -2}, Case{0, 5, 32, -3}, Case{0, -1, 0, -3},
                       Case{0, 4, 32, -4}, Case{0, 4, -1, -4}}) {
    EXPECT_EQ(DF_NPCTAB_Add(c.pilot, c.mech, c.location, 0), c.want) << c.pilot << "/" << c.mech << "/" << c.location;
  }
  EXPECT_EQ(DF_NPCTAB_GetFrndNum(), 0);
  // The lowest pilot with the highest mech and location, all still accepted.
  ASSERT_EQ(DF_NPCTAB_Add(0, 4, 31, 0), 0);
  ASSERT_EQ(DF_NPCTAB_Add(99, 2, 7, 1), 0);  // forced: an entry but not a mech
  EXPECT_EQ(DF_NPCTAB_GetFrndNum(), 2);
  EXPECT_EQ(DF_NPCTAB_GetRKNum(), 1);
  EXPECT_EQ(DF_NPCTAB_GetChrNum(), 0);
  // The ID is the pilot number plus 49: 0 gives 49, and 99 gives 148 below.
  EXPECT_EQ(DF_NPCTAB_GetFrndID(0), 49);
  EXPECT_EQ(DF_NPCTAB_GetMechId(0), 4);
  EXPECT_EQ(DF_NPCTAB_GetLocID(0), 31);
  EXPECT_EQ(DF_NPCTAB_GetMechType(0), 0);
  EXPECT_EQ(DF_NPCTAB_IsForce(0), 0);
  EXPECT_EQ(DF_NPCTAB_GetFrndID(1), 148);
  EXPECT_EQ(DF_NPCTAB_IsForce(1), 1);
  // One index before the first entry and one behind the last of the two; each getter answers -1.
  for (int i : {-1, 2}) {
    EXPECT_EQ(DF_NPCTAB_GetFrndID(i), -1) << i;
    EXPECT_EQ(DF_NPCTAB_GetMechId(i), -1) << i;
    EXPECT_EQ(DF_NPCTAB_GetLocID(i), -1) << i;
    EXPECT_EQ(DF_NPCTAB_GetMechType(i), -1) << i;
    EXPECT_EQ(DF_NPCTAB_IsForce(i), -1) << i;
  }
  DF_NPCTAB_SetTBPOfs(-2, 0x1234);
  EXPECT_EQ(npcInfo.tbpValue, -2);
  EXPECT_EQ(npcInfo.tbpOfs, 0x1234);

  // A full table refuses before looking at the other arguments.
  while (DF_NPCTAB_GetFrndNum() < NPC_ENTRIES) ASSERT_EQ(DF_NPCTAB_Add(1, 1, 1, 0), 0);
  // Pilot, mech and location are all out of range here, yet the answer is -1 for the full table
  // and not -2.
  EXPECT_EQ(DF_NPCTAB_Add(-1, 9, 99, 0), -1);
  EXPECT_EQ(DF_NPCTAB_GetFrndNum(), NPC_ENTRIES);
  DF_NPCTAB_Reset();
  EXPECT_EQ(DF_NPCTAB_GetFrndNum(), 0);
  EXPECT_EQ(DF_NPCTAB_GetRKNum(), 0);
  EXPECT_EQ(npcInfo.tbpOfs, 0);
}

// The first two calls have no result to check and need only return.
TEST(NpcTable, FixedAnswers) {
  DF_NPC_SetupChr();
  DF_NPC_ReadFrndComData();
  EXPECT_EQ(DF_NPC_ReadFrndRK(), -100);
}

// Prepares four mechs and their part buffers for the reads. The sortie's pointers lead into
// g_nextstage, so what is written through them can be checked there.
class MissionComRk : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    Game_InitAllData();
    std::memset(static_cast<void*>(&g_nextstage), 0, sizeof g_nextstage);
    std::memset(ComData, 0, sizeof ComData);
    std::memset(static_cast<void*>(ComWare), 0, sizeof ComWare);
    for (int k = 0; k < SORTIE_SLOTS; ++k) {
      s_sortie.assembly[k] = &g_nextstage.assembly[k];
      s_sortie.rkOpt[k] = reinterpret_cast<RkOpt*>(g_nextstage.rkOpt[k]);
    }
    mechs();
  }
  // The sortie's memory layout with four mechs linked and their part buffers.
  static void mechs() {
    // The stage buffer comes first, because the part buffers are allocated after it, and the mechs
    // are linked before the loader is set up. Tests call this again after changing the disc, to
    // start from unloaded mechs.
    ASSERT_NE(Memm_AllocStageBuffer(0x40000), nullptr);
    NowPlayerNum = 4;
    for (int m = 0; m < 4; ++m) RkCtrl_Init(m);
    RkLoader_Init();
    RkLoader_AllocRkBuffer();
  }
  // A mech counts as loaded once it has a motion table.
  static bool loaded(int m) { return MyRK[m].motion_table.get() != nullptr; }
  void TearDown() override {
    NowPlayerNum = 0;
    std::memset(static_cast<void*>(&g_nextstage), 0, sizeof g_nextstage);
    // These pointers lead into g_nextstage, so they are cleared together with it.
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    GameKernelTest::TearDown();
  }
  int read(int mech, int slot, int n) {
    LogCapture quiet;
    return DF_LOOP_ReadMissionComRK(mech, slot, n);
  }
  // The slot and the mech's records hold computer file n.
  static void expect_file(int mech, int slot, int n) {
    // A file is the assembly followed by the logic. The logic goes to ComData by slot; the
    // assembly goes both to ComWare by slot and to the next stage by mech.
    const std::string f = synthetic_com_file(n);
    EXPECT_EQ(std::memcmp(ComData[slot], f.data() + MISSION_COM_ASM_BYTES, MISSION_COM_LOGIC_BYTES), 0);
    EXPECT_EQ(std::memcmp(&ComWare[slot], f.data(), MISSION_COM_ASM_BYTES), 0);
    EXPECT_EQ(std::memcmp(&g_nextstage.assembly[mech], f.data(), MISSION_COM_ASM_BYTES), 0);
    uint32_t option;
    std::memcpy(&option, g_nextstage.rkOpt[mech], 4);
    // The synthetic file number is added to the option word, so file 3 gives 0xA0B0C0D3 and a
    // mixed-up file would show.
    EXPECT_EQ(option, 0xA0B0C0D0u + uint32_t(n));
  }
};

TEST_F(MissionComRk, CopiesTheFileAndLoadsTheMech) {
  // Mech 1, slot 2 and file 3 are all different, so an index used in the wrong place fails the
  // comparison.
  ASSERT_EQ(read(1, 2, 3), 0);
  expect_file(1, 2, 3);
  EXPECT_TRUE(loaded(1));
  EXPECT_FALSE(loaded(2));

  open_game_disc({{60001, ""}});  // the empty assembly's motion file
  mechs();
  // The computer file is there, but the motion file is empty: the mech cannot load and the whole
  // call fails.
  EXPECT_EQ(read(0, 0, 4), -1);
  EXPECT_FALSE(loaded(0));
}

// With a generated opponent, mech 1 ignores the requested number and draws one of three files.
// Only the logic comes from that file; the assembly is copied from the request's entry 0.
TEST_F(MissionComRk, GeneratedOpponentTakesOneOfThreeFilesAndTheRequestsAssembly) {
  g_nextstage.generatedOpponent = 1;
  // 0x5A marks the request's assembly so that its copies can be recognised; the parts are zeroed
  // afterwards because the mech still has to load.
  std::memset(&g_nextstage.assembly[0], 0x5A, sizeof g_nextstage.assembly[0]);
  std::memset(g_nextstage.assembly[0].parts, 0, sizeof g_nextstage.assembly[0].parts);  // no parts
  for (unsigned seed : {1u, 2u, 3u, 100u}) {
    SCOPED_TRACE(seed);
    ps2_srand(seed);
    const int n = AUTOMAKE_COM_FILES[unsigned(ps2_rand()) % 3];
    // Seeding again makes the call draw the same number that was used above to work out n.
    ps2_srand(seed);
    ASSERT_EQ(read(1, 1, 0), 0);  // mech 1 of a generated-opponent request: n is drawn
    EXPECT_TRUE(loaded(1));
    const std::string f = synthetic_com_file(n);
    EXPECT_EQ(std::memcmp(ComData[1], f.data() + MISSION_COM_ASM_BYTES, MISSION_COM_LOGIC_BYTES), 0);
    EXPECT_EQ(ComWare[1].optionalParts, 0x5A5A5A5Au);
    EXPECT_EQ(g_nextstage.assembly[1].optionalParts, 0x5A5A5A5Au);
  }
  // Other mechs read their own file.
  ASSERT_EQ(read(2, 0, 4), 0);
  expect_file(2, 0, 4);
}

// Computer file n is disc file 4250 + n: 7 is the short file 4257, and -4251 would give -1. Slots
// run from 0 to 3, and mech 3 is refused because it has no part buffer.
TEST_F(MissionComRk, RefusesShortFilesAndSlotsOutsideTheArrays) {
  open_game_disc({{4257, synthetic_com_file(7, MISSION_COM_FILE_BYTES - 1)}});
  mechs();
  // A fill that no refused read may change, checked on the first byte below.
  std::memset(ComData, 0x77, sizeof ComData);
  struct Case {
    int mech, slot, n;
    const char* why;
  };
  for (const Case c : {Case{1, 0, 7, "short file"}, Case{1, 0, 9, "no file"}, Case{1, 4, 0, "computer slot 4"},
                       Case{1, -1, 0, "computer slot -1"}, Case{3, 0, 0, "part buffer 4"},
                       Case{-1, 0, 0, "mech -1"}, Case{0, 0, -4251, "negative file"}}) {
    EXPECT_EQ(read(c.mech, c.slot, c.n), -1) << c.why;
  }
  EXPECT_EQ(ComData[0][0], 0x77);  // nothing copied
  for (int m = 0; m < 4; ++m) EXPECT_FALSE(loaded(m)) << m;
}

}  // namespace
