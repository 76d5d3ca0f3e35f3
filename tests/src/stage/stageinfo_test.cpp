// The logical stage table of file 800.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "tests/support/game_env.h"
#include "tests/support/hit_world.h"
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

namespace {

// Markers 1..3 are dummy regions 20 units wide around x = z = y = 100 i, groups 4, 4 and 5, with
// key bytes after the group 10 i; marker 0 is of another kind.
class DummyRegions : public ::testing::Test {
 protected:
  void SetUp() override {
    StageMarkerSt* k = marker(0);
    k[0].kind = 8;
    for (int i = 1; i < 4; ++i) {
      k[i].kind = MARKER_KIND_DUMMY;
      k[i].number = int8_t(i == 3 ? 5 : 4);
      k[i].b12[0] = uint8_t(10 * i);
      for (int a = 0; a < 3; ++a) {
        k[i].pos[a] = 100.0f * float(i);
        k[i].lo[a] = -10.0f;
        k[i].hi[a] = 10.0f;
      }
    }
    STAGE_InitDmyLocData();
  }
  static StageMarkerSt* marker(int n) { return STAGE_GetMakerPointer(n); }
  hitfix::HitWorld world_;
};

TEST_F(DummyRegions, RunKeysStrictBoxesAndNearest) {
  EXPECT_EQ(s_numDmyRegion, 3);
  EXPECT_EQ(s_pmkrDmyRegion, marker(1));
  const float in[3] = {105, 95, 100}, face[3] = {110, 100, 100};
  EXPECT_EQ(STAGE_IsInReg(in, 0, 0, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(STAGE_IsInReg(face, 0, 0, 0, 0, 0, 0, 0), 0);  // on the face: outside
  EXPECT_EQ(STAGE_IsInReg(in, 1, 4, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(STAGE_IsInReg(in, 2, 4, 10, 0, 0, 0, 0), 1);
  EXPECT_EQ(STAGE_IsInReg(in, 2, 4, 11, 0, 0, 0, 0), 0);
  EXPECT_EQ(STAGE_IsInReg(in, 1, 5, 0, 0, 0, 0, 0), 0);
  // Bytes past the fifth are all compared with the sixth key; n stops at 6.
  marker(1)->b12[4] = 7;
  EXPECT_EQ(STAGE_IsInReg(in, 9, 4, 10, 0, 0, 0, 7), 1);  // b12[4] is the sixth byte
  EXPECT_EQ(STAGE_IsInReg(in, 9, 4, 10, 0, 0, 0, 0), 0);
  EXPECT_EQ(STAGE_IsInReg(in, 9, 4, 10, 0, 0, 7, 0), 0);
  marker(1)->b12[4] = 0;
  EXPECT_EQ(STAGE_IsInReg(in, 9, 4, 10, 0, 0, 0, 0), 1);
  // Nearest in x and z; ties keep the first; 10,000 means none.
  float d = -1;
  const float mid[3] = {150, 0, 150};
  EXPECT_EQ(STAGE_GetNearestDmyReg(mid, &d), marker(1));
  EXPECT_NEAR(d, std::sqrt(2.0f) * 50.0f, 1e-3f);
  EXPECT_EQ(STAGE_GetNearestDmyRegForIndex(mid, &d, 5), marker(3));
  EXPECT_EQ(STAGE_GetNearestDmyRegForIndex(mid, &d, 9), nullptr);
  EXPECT_EQ(d, 10000.0f);
  const float far[3] = {1e6f, 0, 0};
  EXPECT_EQ(STAGE_GetNearestDmyReg(far, nullptr), nullptr);
  // A run ends at the first marker of another kind.
  marker(2)->kind = 0;
  STAGE_InitDmyLocData();
  EXPECT_EQ(s_numDmyRegion, 1);
  // A stage without regions.
  for (int i = 0; i < STG_MARKERS_NUM; ++i) marker(i)->kind = 0;
  STAGE_InitDmyLocData();
  EXPECT_EQ(s_pmkrDmyRegion, nullptr);
  EXPECT_EQ(STAGE_IsInReg(in, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(STAGE_GetNearestDmyReg(mid, &d), nullptr);
  EXPECT_EQ(d, 10000.0f);
  // The last marker alone makes a run of one.
  marker(STG_MARKERS_NUM - 1)->kind = MARKER_KIND_DUMMY;
  STAGE_InitDmyLocData();
  EXPECT_EQ(s_numDmyRegion, 1);
}

}  // namespace
