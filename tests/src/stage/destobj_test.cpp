#include "src/stage/destobj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/stage/stginfo.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"

namespace {

using DestObjMem = GameKernelTest;

// A stage table (file 800) where real stage 2 is logical stage 2 and real 5 none.
std::string stage_table() {
  std::string t(800, '\0');
  t[8 * 1] = 2;
  return t;
}

TEST_F(DestObjMem, AccessorsStayInsideTheBlock) {
  DestObjMem_Init();
  struct Case {
    int stage, object;
  };
  // Out of range, and logical stages the block has no room for.
  LogCapture log;
  for (const Case& c : {Case{1, 0}, Case{1, 65}, Case{0, 1}, Case{101, 1}, Case{9, 1}, Case{100, 64}}) {
    DestObjMem_MemoryDestObj(c.stage, c.object, 7);
    EXPECT_EQ(DestObjMem_GetDestObjCnt(c.stage, c.object), 0) << c.stage << "/" << c.object;
  }
  EXPECT_EQ(log.starting("destobj: ").size(), 1u);  // once a run
  std::vector<uint8_t> saved(DESTOBJ_MEM_BYTES + 16, 0xAA);
  DestObjMem_Save(saved.data());
  for (int i = 0; i < DESTOBJ_MEM_BYTES; ++i) ASSERT_EQ(saved[i], 0) << i;
  for (int i = DESTOBJ_MEM_BYTES; i < int(saved.size()); ++i) EXPECT_EQ(saved[i], 0xAA);  // guard bytes

  // Stored bytes at (s - 1) * 64 + (n - 1); the low byte of the value.
  DestObjMem_MemoryDestObj(1, 1, 0x103);
  DestObjMem_MemoryDestObj(8, 64, 5);
  DestObjMem_MemoryDestObj(3, 10, 1);
  EXPECT_EQ(DestObjMem_GetDestObjCnt(1, 1), 3);
  EXPECT_EQ(DestObjMem_GetDestObjCnt(8, 64), 5);
  EXPECT_EQ(s_dmem[2 * 64 + 9], 1);
  EXPECT_EQ(s_dmem[511], 5);

  // A save image round-trips; its bytes are taken as they are.
  std::vector<uint8_t> image(DESTOBJ_MEM_BYTES);
  DestObjMem_Save(image.data());
  DestObjMem_Init();
  EXPECT_EQ(DestObjMem_GetDestObjCnt(1, 1), 0);
  image[100] = 0xFF;
  DestObjMem_Load(image.data());
  EXPECT_EQ(DestObjMem_GetDestObjCnt(8, 64), 5);
  EXPECT_EQ(DestObjMem_GetDestObjCnt(2, 37), 0xFF);
  std::vector<uint8_t> again(DESTOBJ_MEM_BYTES);
  DestObjMem_Save(again.data());
  EXPECT_EQ(again, image);
}

TEST_F(DestObjMem, MissionStateFilesChangeTheMarks) {
  std::string cmds(64, '\0');
  cmds[0] = 1;   // object 1: not destroyed
  cmds[1] = 2;   // object 2: destroyed
  cmds[2] = 3;   // object 3: toggled
  cmds[3] = 3;   // object 4: toggled
  cmds[4] = 9;   // object 5: nothing
  cmds[63] = 2;  // object 64
  open_game_disc({{800, stage_table()}, {DESTOBJ_MISSION_FILE + 3, cmds}, {DESTOBJ_MISSION_FILE + 4, cmds.substr(0, 63)}});
  StageInfo_Init();
  DestObjMem_Init();
  DestObjMem_MemoryDestObj(2, 1, 4);
  DestObjMem_MemoryDestObj(2, 3, 6);
  DestObjMem_MemoryDestObj(2, 5, 8);
  EXPECT_EQ(DestObjMem_ReadMissionState(2, 3), 1);
  const std::vector<int> once = {0, 1, 0, 1, 8};
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(DestObjMem_GetDestObjCnt(2, n), once[n - 1]) << n;
  EXPECT_NE(DestObjMem_GetDestObjCnt(2, 64), 0);
  // A second application toggles back: the toggled objects are as they were (0 or destroyed).
  EXPECT_EQ(DestObjMem_ReadMissionState(2, 0x103), 1);  // the low byte names the file
  EXPECT_EQ(DestObjMem_GetDestObjCnt(2, 3), 1);
  EXPECT_EQ(DestObjMem_GetDestObjCnt(2, 4), 0);

  std::vector<uint8_t> before(DESTOBJ_MEM_BYTES), after(DESTOBJ_MEM_BYTES);
  DestObjMem_Save(before.data());
  struct Case {
    const char* what;
    int stage, n, want;
  };
  for (const Case& c : {Case{"no file number", 2, 0, 1}, Case{"missing file", 2, 9, 1},
                        Case{"a short file", 2, 4, 0}, Case{"no logical stage", 200, 3, 1}}) {
    EXPECT_EQ(DestObjMem_ReadMissionState(c.stage, c.n), c.want) << c.what;
    DestObjMem_Save(after.data());
    EXPECT_EQ(after, before) << c.what;
  }
}

}  // namespace
