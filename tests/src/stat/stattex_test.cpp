// HUD texture files and the cockpit file read from a synthetic disc.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/stat/initckpt.h"
#include "src/stat/stattex.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/synthetic_game.h"

namespace {

std::string with_word(std::string s, size_t at, uint32_t v) {
  std::memcpy(&s[at], &v, 4);
  return s;
}
std::string bytes(size_t n, char c) { return std::string(n, c); }
bool holds(const gptr<uint8_t>& p, char c) { return p && p.get()[0] == c; }

class StatTex : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    StatTex_Reset();
    InitCkpt_Reset();
    MyI = StMyInfo{};
  }
  void TearDown() override {
    StatTex_Reset();
    InitCkpt_Reset();
    MyI = StMyInfo{};
    GameKernelTest::TearDown();
  }
};

TEST_F(StatTex, TypeFourWithoutCockpitReadsTheFilesOfTypeZero) {
  // File 80: sight images at 64 and 128; the third offset lies outside the file.
  std::string common = with_word(with_word(with_word(bytes(256, 'c'), 16, 64), 32, 128), 48, 256);
  common[64] = 'x', common[128] = 'y';
  open_game_disc({{71, bytes(100, 'a')}, {73, bytes(100, 'b')}, {76, bytes(100, 's')}, {80, common},
                  {81, bytes(40, 'w')}});
  MyI.noCockpit = 1;
  LogCapture log;
  EXPECT_EQ(StatTex_ReadTextureFile(4), 1);
  EXPECT_TRUE(holds(s_stattex[0], 'a'));
  EXPECT_TRUE(holds(s_stattex[1], 'a'));
  EXPECT_TRUE(holds(s_stattex[2], 'b'));
  EXPECT_FALSE(s_stattex[4]);
  EXPECT_TRUE(holds(s_stattex[7], 'c'));
  EXPECT_TRUE(holds(s_stattex[8], 'w'));
  EXPECT_TRUE(holds(s_stattex[9], 'x'));
  EXPECT_TRUE(holds(s_stattex[10], 'y'));
  EXPECT_FALSE(s_stattex[11]);
  EXPECT_EQ(log.starting("stat: lock sight 2").size(), 1u);
  // With the cockpit allowed, type 4 reads file 76 alone.
  MyI.noCockpit = 0;
  EXPECT_EQ(StatTex_ReadTextureFile(4), 1);
  EXPECT_FALSE(s_stattex[0]);
  EXPECT_TRUE(holds(s_stattex[4], 's'));
}

TEST_F(StatTex, AMissingFileStopsTheReading) {
  open_game_disc({{71, bytes(100, 'a')}, {73, ""}});
  EXPECT_EQ(StatTex_ReadTextureFile(0), 0);
  EXPECT_TRUE(holds(s_stattex[0], 'a'));
  EXPECT_FALSE(s_stattex[7]);
}

// The disc's own HUD and cockpit files read whole: every entry of type 0 and all three sights,
// and both cockpit files with their layout, texture pack and model.
TEST_F(StatTex, TheSyntheticDiscFilesReadWhole) {
  open_game_disc(synthetic_hud_files());
  ASSERT_NE(Memm_AllocStageBuffer(0x40000), nullptr);  // the model's matrices, as in a sortie
  LogCapture log;
  EXPECT_EQ(StatTex_ReadTextureFile(0), 1);
  for (int e : {0, 1, 2, 3, 7, 8, 9, 10, 11}) EXPECT_TRUE(s_stattex[e]) << e;
  for (int alternative : {0, 1}) {
    SCOPED_TRACE(alternative);
    InitCkpt_Reset();
    EXPECT_NE(init_cockpit(1, alternative), nullptr);
    EXPECT_TRUE(cockpit_tmx);
    EXPECT_EQ(SPRMNG_SceneCount(&sprmng), 1);
    uint64_t tex0;
    std::memcpy(&tex0, sprmng.payload[SPRMNG_SPR].get(), 8);
    EXPECT_EQ(tex0 & 0x3FFF, 5376u + 1024u);  // moved to slot 1's blocks
  }
  EXPECT_EQ(log.starting("stat: ").size() + log.starting("nowload: ").size(), 0u) << ::testing::PrintToString(log.lines());
  Memm_Reset();
}

TEST_F(StatTex, DamagedCockpitFilesLeaveNoCockpit) {
  const std::string good = with_word(with_word(with_word(bytes(128, 0), 16, 64), 32, 64), 48, 64);
  for (const auto& [what, file] :
       {std::pair<const char*, std::string>{"layout offset outside", with_word(good, 16, 4096)},
        {"model offset outside", with_word(good, 48, 128)},
        {"no chunks", good},
        {"larger than its buffer", bytes(COCKPIT_FILE_BYTES + 1, 0)}}) {
    SCOPED_TRACE(what);
    open_game_disc({{74, file}});
    LogCapture log;
    EXPECT_EQ(init_cockpit(0, 0), nullptr);
    EXPECT_FALSE(cockpit_tmx);
    EXPECT_EQ(log.starting("stat: ").size() + log.starting("nowload: ").size(), 1u);
  }
}

}  // namespace
