// The menu main loop on the synthetic disc's menu files: the frame's order, the exit, the data
// reading, the HDD-error dialog and the restarts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/hdd/loader.h"
#include "src/lib/cdvd.h"
#include "src/main/memm.h"
#include "src/menu/mdata.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mpkt.h"
#include "src/menu/mvs.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/menu_hook.h"
#include "tests/support/synthetic_game.h"

namespace {

using Names = std::vector<std::string>;

using MenuLoop = MenuDriverTest;

TEST_F(MenuLoop, OneFrameInTheOrderOfItsSteps) {
  boot();
  hold_first_screen();
  EXPECT_EQ(MenuMng.exitState, 0);
  EXPECT_EQ(MenuMng.firstBoot, 0);
  const int count = MenuMng.frameCount;
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(MenuMng.frameCount, count + 1);
  EXPECT_EQ(flips_, 1);
  // Pass 1 closed with its end tag and pass 2 written behind it: the cursor moved on.
  EXPECT_NE(MPktCurrentp.get(), MPktBuff[MPktBuffID].get());
}

TEST_F(MenuLoop, AFrameWithoutObjectsLeavesAfterTheSoundAndCleansUp) {
  MenuHook hook({.outcome = 0});  // the manager hands over at once
  boot();
  EXPECT_EQ(frame(), 1);  // it plays once and asks for its deletion
  sound_log_.clear();
  EXPECT_EQ(frame(), 0);
  __MENU_Exit();
  EXPECT_EQ(sound_log_, (Names{"bgm remove", "se remove"}));
  EXPECT_EQ(MenuMng.bundleTexture.get(), nullptr);
  const uint8_t* a = g_pbufGlobal;
  EXPECT_EQ(a[0] | a[MEMM_WORK_SIZE / 2] | a[MEMM_WORK_SIZE - 1], 0) << "the arena cleared";
}

TEST_F(MenuLoop, DataReadingStatesAndCursor) {
  MenuBuffTopp = g_pbufGlobal;
  MenuBuffSize = int32_t(MEMM_WORK_SIZE);
  DF_MENU_Reset();
  __MENU_ReadBegin();
  const uint8_t* start = MenuWorkp;
  std::vector<int> states;
  std::vector<int> at = {0};
  for (int i = 0; i < 400 && __MENU_ReadState().state != MENU_READ_DONE; ++i) {
    Cdvd_Exec();
    const int s = __MENU_ReadDataStep();
    if (states.empty() || states.back() != s) {
      states.push_back(s);
      at.push_back(int(MenuWorkp.get() - start));
    }
  }
  EXPECT_EQ(states, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}));
  stMenuMng& m = MenuMng;
  // Each block at the cursor aligned to 64, the cursor past it by its size word.
  const NumberedFiles files = synthetic_menu_art_files();
  auto size = [&files](int n) { return int(files.at(n).size()); };
  EXPECT_EQ(m.menuData.get(), start);
  EXPECT_EQ(m.block4010.get() - start, (size(4100) + 63) / 64 * 64);
  EXPECT_EQ(m.block4009.get() - m.block4010.get(), (size(4010) + 63) / 64 * 64);
  EXPECT_EQ(m.modelTable.get() - m.block4009.get(), (size(4009) + 63) / 64 * 64);
  const int models = size(4101);
  EXPECT_EQ(m.block3010.get() - m.modelTable.get(), (models + 63) / 64 * 64);
  EXPECT_EQ(m.partsTable.get(), m.block3010.get() + 9616);  // 9616 is a multiple of 16
  EXPECT_NE(m.bundleTexture.get(), nullptr);
  const uintptr_t after_index = reinterpret_cast<uintptr_t>(m.partsTable.get()) + 0x20000 + 14 * 255;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m.bundleTexture.get()), (after_index + 63) / 64 * 64);
  EXPECT_EQ(__MENU_ReadState().partsFailed, 0);
}

TEST_F(MenuLoop, CatalogueThatNeverReadsGivesUpAfterThreeTriesAndShowsTheHddError) {
  MenuMng.errorFlags = 0x35;
  open_game_disc({{3026, ""}});
  // The dialog is modal: Cross held from its first frame closes it once it stands.
  static int s_pad_frames;
  s_pad_frames = 0;
  g_menuLoop.pads = [] {
    std::memset(MPad, 0, sizeof MPad);
    MPad[0].hold[MPAD_CROSS] = 1;
    ++s_pad_frames;
  };
  LogCapture log;
  voices_.clear();
  boot();
  EXPECT_EQ(s_pad_frames, 9) << "four opening frames, Cross, then four closing";
  EXPECT_EQ(voices_, (std::vector<int>{1011, 1002}));
  EXPECT_EQ(DF_MDIALOG_Sync(), 4);
  EXPECT_EQ(__MENU_ReadState().partsTries, 3);
  EXPECT_EQ(log.starting("menu: the parts catalogue could not be read 3 times").size(), 1u);
  for (int i = 0; i < 16 + 14 * 16; ++i) ASSERT_EQ(MenuMng.partsTable.get()[i], 0) << i;
  // The dialog at the end of the boot.
  EXPECT_EQ(MenuMng.exitState, 12);
  uint16_t mark = 0;
  std::memcpy(&mark, &play_info, sizeof mark);
  EXPECT_EQ(mark, 0x01FF);
  EXPECT_EQ(MenuMng.errorFlags, (0x35 & 7) | 8);
  EXPECT_EQ(loader_IsOutOfMenuError(), 0);
}

TEST_F(MenuLoop, MissingOrDamagedDataLeavesEmptyBlocks) {
  // 4100 says it is far larger than its file; 4010 is missing.
  const std::string big = menufix::mdata_block({std::string(16, '\0')}, {.size = 0x100000});
  open_game_disc({{4100, big}, {4010, ""}});
  LogCapture log;
  boot();
  EXPECT_EQ(reinterpret_cast<MDataHead*>(MenuMng.menuData.get())->size, int32_t(big.size()));
  EXPECT_EQ(log.starting("menu: file 4100 says it holds").size(), 1u);
  EXPECT_EQ(log.starting("menu: file 4010 is missing").size(), 1u);
  const MDataHead* h = reinterpret_cast<MDataHead*>(MenuMng.block4010.get());
  EXPECT_EQ(h->size, 0);
  EXPECT_EQ(h->count, 0);
  EXPECT_EQ(MenuMng.block4009.get() - MenuMng.block4010.get(), 64) << "its header is kept";
  EXPECT_EQ(frame(), 1);
}

TEST_F(MenuLoop, MoviesAndRestartsThenTheResumeCode) {
  struct Case {
    int movie;
    std::vector<std::string> paths;
    std::vector<int> modes;
  } cases[] = {{1, {"\\MOVIE\\DISC\\YRBO_OP.PSS"}, {1, 1, 0, 0, 0}},
               {6, {"\\MOVIE\\ARK_RKRT.PSS"}, {0, 0, 1, 0, 0}},
               {7, {}, {}},  // no movie of that id: a restart only
               {2, {}, {}},
               {100, {}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.movie);
    movies_.clear();
    movie_modes_.clear();
    MenuMng.resumeCode = 0;
    MenuHook hook({.outcome = 0, .resume = 9, .movie = c.movie});
    EXPECT_EQ(DF_MENU_MainLoop(g_pbufGlobal, int(MEMM_WORK_SIZE), 1), 9);
    EXPECT_EQ(movies_, c.paths);
    if (!c.paths.empty()) {
      EXPECT_EQ(movie_modes_[0], c.modes);
    }
    // Two menus: the first asks for the movie, the restarted one hands over.
    EXPECT_EQ(hook.runs(), 2);
    EXPECT_EQ(MenuMng.movieRequest, 0);
  }
}

}  // namespace
