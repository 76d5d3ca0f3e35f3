// The menu mech's full read: which connection file it reads, when it reads none, and what a
// connection block that does not hold together leads to.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "src/lib/cdvd.h"
#include "src/menu/m_rk.h"
#include "src/menu/menu.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpart.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/part_catalogue.h"

namespace {

alignas(64) uint8_t g_mem[3 * 128 * 1024];
alignas(64) uint8_t g_area[64 * 1024];
alignas(64) uint8_t g_models[sizeof(_stMModel) * MMODEL_POOL + 64];
alignas(64) stMenuRK g_rk;

// A one-node block whose node index names it; size overrides the size word.
std::string block(uint16_t mark, uint32_t size = 80) {
  std::string b(80, '\0');
  const uint32_t count = 1;
  std::memcpy(b.data(), &size, 4);
  std::memcpy(b.data() + 8, &count, 4);
  std::memcpy(b.data() + 16 + 4, &mark, 2);
  return b;
}

class MechRead : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    MenuMng = {};
    std::memset(&g_rk, 0, sizeof g_rk);
    DF_MMM_Init();
    for (int k = 0; k < 3; ++k) DF_MMM_KindInit(k, g_mem + 128 * 1024 * k, 128 * 1024);
    DF_MMD_Init(g_area);
    DF_MMODEL_Init(g_models);
    catalogue_.remap();
    // An empty assembly: core, arms and legs absent.
    for (int i = 0; i < M_RK_PARTS; ++i) g_rk.partNo[i] = int16_t(i == M_RK_OPTION ? 0 : 1000 * (i % 14));
    g_rk.tmpIdx = 255;
    conn_ = DF_MPART_GetConnectMI2ID(1000, 2000, 3000);
  }
  void TearDown() override {
    MenuMng = {};
    MMDTopp = nullptr;
    MMDReadTopp = MMDReadCurp = nullptr;
    MModelTopp = nullptr;
    DF_MPART_Reset();
    DF_MMM_Init();
    GameKernelTest::TearDown();
  }
  // A full read run to its end; the index of the connection block's first node (-1 none).
  int read() {
    EXPECT_EQ(DF_M_RK_PartsRead(&g_rk), 1);
    for (int n = 0; n < 50 && g_rk.stepFn; ++n) {
      g_rk.stepFn(&g_rk);
      Cdvd_Exec();
    }
    EXPECT_FALSE(g_rk.stepFn) << "the read ended";
    EXPECT_EQ(g_rk.flags & M_RK_READING, 0);
    EXPECT_EQ(MenuMng.modelReadBusy, 0);
    if (!g_rk.connData) return -1;
    uint16_t mark;
    std::memcpy(&mark, g_rk.connData.get() + 16 + 4, 2);
    return mark;
  }
  catfix::Image catalogue_{catfix::catalogue_file(catfix::small_catalogue())};
  int conn_ = 0;
};

TEST_F(MechRead, ConnectionFileByNumberOverrideAndFallback) {
  open_game_disc({{7999 + conn_, block(11)}, {8033, block(33)}, {8102, block(102)}});
  EXPECT_EQ(read(), 11);
  EXPECT_EQ(g_rk.connNo, conn_);
  EXPECT_TRUE(g_rk.flags & M_RK_CONN_CURRENT);

  // The same number again reads nothing: the block in use stays.
  const uint32_t kept = g_rk.connData.addr;
  open_game_disc({{7999 + conn_, block(12)}, {8033, block(34)}});
  EXPECT_EQ(read(), 11);
  EXPECT_EQ(g_rk.connData.addr, kept);

  // The menu manager's override names file 8099 + override.
  open_game_disc({{7999 + conn_, block(11)}, {8033, block(33)}, {8102, block(102)}});
  mrm_conn_override() = 3;
  EXPECT_EQ(read(), 102);
  mrm_conn_override() = 0;
}

TEST_F(MechRead, BlockLargerThanItsFileFallsBackTo8033ThenToNone) {
  open_game_disc({{7999 + conn_, block(11, 4096)}, {8033, block(33)}});
  {
    LogCapture log;
    EXPECT_EQ(read(), 33);
    EXPECT_EQ(log.starting("m_rk: connection file").size(), 1u);
  }
  g_rk.connNo = 0;  // a new number next time
  g_rk.connData = nullptr;
  open_game_disc({{7999 + conn_, block(11, 4096)}, {8033, block(33, 0)}});
  LogCapture log;
  EXPECT_EQ(read(), -1) << "no connection data: parts at their default places";
  EXPECT_EQ(log.starting("m_rk: connection file").size(), 2u);
}

}  // namespace
