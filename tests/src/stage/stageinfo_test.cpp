// The logical stage table of file 800.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "src/stage/stginfo.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"

namespace {

using StageInfo = GameKernelTest;

TEST_F(StageInfo, File800MapsRealNumbersToTheFirstRow) {
  std::string table(800, '\0');
  table[0] = 3;           // row 0: 3, 7
  table[1] = 7;
  table[8 * 4 + 2] = 7;   // row 4 lists 7 again
  table[8 * 99 + 7] = 42;
  open_game_disc({{STAGEINFO_FILE, table}});
  {
    LogCapture log;
    EXPECT_EQ(StageInfo_Init(), 1);
    EXPECT_TRUE(log.lines().empty());
  }
  EXPECT_EQ(StageInfo_RealToLogicalStageNo(3), 1);
  EXPECT_EQ(StageInfo_RealToLogicalStageNo(7), 1);  // the lower row
  EXPECT_EQ(StageInfo_RealToLogicalStageNo(42), 100);
  EXPECT_EQ(StageInfo_RealToLogicalStageNo(43), 0);
  // Short, absent and oversized files leave the table as it was.
  for (const std::string& bad : {table.substr(0, 799), std::string(), std::string(4096, '\x01')}) {
    SCOPED_TRACE(bad.size());
    open_game_disc({{STAGEINFO_FILE, bad}});
    LogCapture log;
    EXPECT_EQ(StageInfo_Init(), 0);
    EXPECT_EQ(log.starting("stage: stage table file 800").size(), 1u);
    EXPECT_EQ(StageInfo_RealToLogicalStageNo(42), 100);
  }
}

}  // namespace
