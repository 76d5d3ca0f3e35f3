// The enemy data files: the record views, the joint-control tables read from file 1999, and the
// skill tables.
#include "src/enemy/edata.h"

#include <gtest/gtest.h>

#include <string>

#include "src/main/memm.h"
#include "tests/support/enemy_rig.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"

namespace {

std::string bytes(const enemyfix::Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(EnemySkill, TablesAsPrintedWithTheirGetters) {
  for (int row = 0; row < 16; ++row) EXPECT_EQ(EneLgic_GetFakeFreq(row, 0), 100) << row;
  EXPECT_EQ(s_FakePrecTable[13][2], 50);
  EXPECT_EQ(EneLgic_GetFakePrec(0xD0, 2), 50);
  EXPECT_EQ(EneLgic_GetFakePrec(0xE0, 2), 225);
  // Skill 0x5A: frequency row 10, precision row 5.
  EXPECT_EQ(EneLgic_GetFakeFreq(0x5A, 1), 70);
  EXPECT_EQ(EneLgic_GetFakeFreq(0x5A, 2), 60);
  EXPECT_EQ(EneLgic_GetFakePrec(0x5A, 1), 75);
  EXPECT_EQ(EneLgic_GetFakePrec(0x5A, 2), 100);
  // A difficulty past the table reads its last column.
  EXPECT_EQ(EneLgic_GetFakeFreq(0x5A, 7), 60);
  EXPECT_EQ(EneLgic_GetFakePrec(0x5A, 3), 100);
}

class Jcon : public GameKernelTest {
 protected:
  void TearDown() override {
    s_pJConTab = nullptr;
    s_JConTabNum = 0;
    GameKernelTest::TearDown();
  }
};

TEST_F(Jcon, TablesPointIntoTheCopy) {
  JConEntrySt e[3] = {{1, 2, 3, 4, 0.5f, 0.25f, 7}, {5, 6, 7, 8, 1, 2, 9}, {9, 9, 9, 9, 0, 0, 0}};
  // Three tables: two entries, none, one entry.
  const uint32_t first = 16 + 3 * 8;
  open_game_disc({{1999, bytes(enemyfix::jcon_file({{2, first}, {0, first}, {1, first + 32}}, {e[0], e[1], e[2]}))}});
  const int used = Memm_GetInfo(1, 2);
  ASSERT_EQ(Edata_ReadJconData(), 1);
  EXPECT_EQ(s_JConTabNum, 3);
  EXPECT_EQ(Memm_GetInfo(1, 2) - used, 3 * 8 + 3 * 16);
  const JConTabSt* t = DFene_GetJConTab(0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->count, 2u);
  ASSERT_NE(t->entries.get(), nullptr);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(t->entries.get()), reinterpret_cast<const uint8_t*>(s_pJConTab.get()) + 24);
  EXPECT_EQ(t->entries.get()[1].part, 5);
  EXPECT_EQ(t->entries.get()[0].yaw_limit, 0.5f);
  EXPECT_EQ(DFene_GetJConTab(1)->entries.get(), nullptr);
  EXPECT_EQ(DFene_GetJConTab(1)->count, 0u);
  EXPECT_EQ(DFene_GetJConTab(2)->entries.get()->part, 9);
  EXPECT_EQ(DFene_GetJConTab(3), nullptr);
  EXPECT_EQ(DFene_GetJConTab(-1), nullptr);
}

TEST_F(Jcon, NoFileOrNoTables) {
  open_game_disc({{1999, ""}});
  EXPECT_EQ(Edata_ReadJconData(), 0);
  EXPECT_EQ(s_JConTabNum, 0);
  EXPECT_EQ(DFene_GetJConTab(0), nullptr);
  open_game_disc({{1999, bytes(enemyfix::jcon_file({}, {}))}});
  EXPECT_EQ(Edata_ReadJconData(), 1);
  EXPECT_EQ(s_JConTabNum, 0);
}

TEST_F(Jcon, TablesOutsideTheFileHaveNoEntries) {
  JConEntrySt e{1, 2, 3, 4, 0, 0, 0};
  // Table 0 runs past the file, table 1 starts inside the head, table 2 is whole; the size word
  // claims more than the file holds, so the copy stops at the file's end.
  const uint32_t first = 16 + 3 * 8;
  open_game_disc(
      {{1999, bytes(enemyfix::jcon_file({{2, first}, {1, 4}, {1, first}}, {e}, 4096))}});
  {
    LogCapture log;
    ASSERT_EQ(Edata_ReadJconData(), 1);
    EXPECT_EQ(log.starting("enemy: ").size(), 2u);
  }
  EXPECT_EQ(DFene_GetJConTab(0)->entries.get(), nullptr);
  EXPECT_EQ(DFene_GetJConTab(0)->count, 0u);
  EXPECT_EQ(DFene_GetJConTab(1)->entries.get(), nullptr);
  ASSERT_NE(DFene_GetJConTab(2)->entries.get(), nullptr);
  EXPECT_EQ(DFene_GetJConTab(2)->entries.get()->part, 1);
  // A directory longer than the file keeps only the entries inside it.
  open_game_disc({{1999, bytes(enemyfix::jcon_file({{0, 0}}, {}, 20)) + std::string(4, '\0')}});
  LogCapture again;
  EXPECT_EQ(Edata_ReadJconData(), 1);
  EXPECT_EQ(s_JConTabNum, 0);
  EXPECT_EQ(again.starting("enemy: ").size(), 1u);
}

}  // namespace
