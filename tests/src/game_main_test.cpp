// The game's main step machine run one step at a time with scripted hooks.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/sdk/sif.h"
#include "runtime/boot/hooks.h"
#include "runtime/disc/disc.h"
#include "runtime/fileio/ps2f.h"
#include "runtime/kernel/ps2c.h"
#include "runtime/kernel/ps2k.h"
#include "runtime/kernel/vsync.h"
#include "runtime/log/log.h"
#include "runtime/video/video.h"
#include "src/lib/cdvd.h"
#include "src/event/evmsg.h"
#include "src/gfx/mkdl.h"
#include "src/sfx/screenfx.h"
#include "src/main/game_main.h"
#include "src/main/gamedata.h"
#include "src/main/iop.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/main/nowload.h"
#include "src/main/sortie.h"
#include "src/main/sysdata.h"
#include "src/menu/emb.h"
#include "src/menu/menu.h"
#include "src/menu/mvs.h"
#include "src/rk/rkjcon.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_hook.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/tempdir.h"

namespace {

std::vector<std::string>* g_overlays = nullptr;

// What the end of a test sortie leaves for main, set at the end of its first frame (-1: left as
// it is). Follow-up 0 is left by the pause menu's retire: the first frame asks to leave at once.
struct SortieEnd {
  int followUp = 0, resultChoice = -1, linkError = -1, menuByte = -1;
};
SortieEnd g_end;
void end_sortie(int, void*, void*) {
  if (!g_end.followUp) {
    MyI.pauseQuit = 1;
    return;
  }
  MyI.followUp = uint8_t(g_end.followUp);
  if (g_end.resultChoice >= 0) MyI.resultChoice = uint8_t(g_end.resultChoice);
  if (g_end.linkError >= 0) MyI.linkError = uint8_t(g_end.linkError);
  if (g_end.menuByte >= 0) s_sortie.ctrl.menuByte = uint8_t(g_end.menuByte);
}
void overlay_sink(const char* line) {
  const char* at = std::strstr(line, "sceOpen cdrom0:\\OL");
  if (g_overlays && at) g_overlays->push_back(std::string(at + 15, std::strcspn(at + 15, " ")));
}

class GameMainSteps : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    sp_hooks_reset();
    GameMain_Reset();
    Game_InitAllData();
    g_end = SortieEnd{};
    g_overlays = &overlays_;
    disc_trace_on = 1;
    disc_trace_set_sink(overlay_sink);
  }
  void TearDown() override {
    disc_trace_set_sink(nullptr);
    disc_trace_on = 0;
    g_overlays = nullptr;
    sp_hooks_reset();
    GameMain_Reset();
    GameKernelTest::TearDown();
  }
  // Runs step `step` alone (the machine's bookkeeping included); returns the next step.
  int run(int step) {
    s_stepMainCur = s_stepMainNext = uint8_t(step);
    LogCapture quiet;
    GameMain_RunOnce();
    return s_stepMainNext;
  }
  int run_logged(int step) {
    s_stepMainCur = s_stepMainNext = uint8_t(step);
    GameMain_RunOnce();
    return s_stepMainNext;
  }
  // The menus' request for a sortie of this type, a fresh one (no round chosen again).
  void request(uint8_t type) {
    g_nextstage.type = s_sortie.type = type;
    MyI.resultChoice = 0;
  }
  // A sortie whose frame loop ends after its first frame with follow-up a.
  int sortie(int a) {
    g_end.followUp = a;
    hook_sortie_frame_end = end_sortie;
    overlays_.clear();
    const int next = run(MAIN_SORTIE);
    hook_sortie_frame_end = nullptr;
    return next;
  }
  std::vector<std::string> overlays_;
};

const std::string MENU = "\\OLMENU.BIN;1", SORTIE = "\\OLSORTIE.BIN;1";

TEST_F(GameMainSteps, BootSystemDataMenuSetUpAndMenuInOrderWithoutInput) {
  MenuHook hook({.outcome = 0});  // the menu hands over at once with no request
  std::vector<int> steps;
  for (int i = 0; i < 4; ++i) {
    LogCapture quiet;
    GameMain_RunOnce();
    steps.push_back(s_stepMainCur);
  }
  EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(s_stepMainPrev, 2);
  EXPECT_EQ(s_stepMainNext, MAIN_SORTIE_PREP);
  // The system data step took the emblem palette from file 22 and blanked both players' emblems.
  const std::string file22 = synthetic_emblem_file();
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(std::memcmp(EmblemTM2[p] + EMBLEM_HEADER_BYTES + EMBLEM_PIXEL_BYTES,
                          file22.data() + EMBLEM_HEADER_BYTES + EMBLEM_PIXEL_BYTES, EMBLEM_PALETTE_BYTES),
              0)
        << p;
    EXPECT_EQ(EmblemTM2[p][EMBLEM_HEADER_BYTES + 100], 0) << p;
  }
  EXPECT_EQ(s_idMainThread, 1);
  int prio = 0;
  ps2k_thread_state(1, &prio, nullptr, nullptr, nullptr);
  EXPECT_EQ(prio, MAIN_PRIORITY);
  EXPECT_EQ(s_disctype, SYNTH_DISC_TYPE);
  EXPECT_EQ(Iop_GetInitFlag(), 0x200);
  EXPECT_EQ(MyI.sortieSeed, 100u);
  EXPECT_EQ(WeaponData, SystemData + synth_sysdata_offset(0x10));
  EXPECT_EQ(JconFileHeadp, SystemData + synth_sysdata_offset(0x20));
  EXPECT_EQ(s_isLoadNl, 1);
  EXPECT_EQ(overlays_, (std::vector<std::string>{MENU}));
  EXPECT_EQ(g_gamedata[0].option[OPT_MASTER_VOLUME], 127);
}

TEST_F(GameMainSteps, DiscTypeFromTheDiscInformationFile) {
  std::string info(2048, '\0');
  info[328] = char(0xFF);
  struct Case {
    std::string file;  // empty: absent
    int type;
    size_t lines;
  };
  for (const Case& c : {Case{info, -1, 0}, Case{"", 0, 1}}) {
    open_game_disc({{100000, c.file}});
    s_disctype = 7;
    GameMain_Reset();
    LogCapture log;
    EXPECT_EQ(run_logged(MAIN_BOOT), MAIN_SYSTEM_DATA);
    EXPECT_EQ(s_disctype, c.type);
    EXPECT_EQ(log.starting("main: disc information file 100000 not read").size(), c.lines);
  }
}

TEST_F(GameMainSteps, FollowUpsChooseTheNextStepAndTheOverlay) {
  struct Case {
    int a, next;
    bool menu;  // the menu overlay is loaded again after the sortie's
  };
  for (const Case c : {Case{0, 4, false}, Case{2, 3, true}, Case{3, 3, true}, Case{4, 3, true}, Case{5, 4, false},
                       Case{6, 4, false}, Case{7, 0, false}, Case{8, 2, false}, Case{9, 3, true},
                       Case{10, 3, true}, Case{11, 4, false}}) {
    SCOPED_TRACE(c.a);
    MyI.resultChoice = 0;
    EXPECT_EQ(sortie(c.a), c.next);
    EXPECT_EQ(MyI.followUp, 0);
    std::vector<std::string> want = {SORTIE};
    if (c.menu) want.push_back(MENU);
    EXPECT_EQ(overlays_, want);
  }
}

TEST_F(GameMainSteps, MovieSelectors) {
  struct Case {
    int a, select;
    const char* movie;  // null: none
  };
  for (const Case c : {Case{4, 1, "E1"}, Case{4, 2, "E2"}, Case{4, 0, nullptr}, Case{4, 3, nullptr},
                       Case{9, 0, "I1"}, Case{10, 2, "I2"}}) {
    SCOPED_TRACE(std::to_string(c.a) + "/" + std::to_string(c.select));
    g_end.menuByte = c.select;
    testing::internal::CaptureStderr();
    EXPECT_EQ(sortie(c.a), MAIN_MENU);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.movie)
      EXPECT_EQ(err, std::string("movie: skipping cdrom0:\\MOVIE\\DISCQ\\") + c.movie + ".PSS;1\n");
    else
      EXPECT_EQ(err.find("movie:"), std::string::npos) << err;
  }
}

TEST_F(GameMainSteps, VersusRoundAgainAdvancesTheSeed) {
  request(SORTIE_VERSUS);
  g_end.resultChoice = 1;
  struct Case {
    uint32_t seed, next_seed;
  };
  for (const Case c : {Case{254, 255}, Case{255, 2}, Case{2, 3}}) {
    MyI.sortieSeed = c.seed;
    MyI.replayMode = 1;
    EXPECT_EQ(sortie(3), MAIN_SORTIE_PREP);
    EXPECT_EQ(MyI.sortieSeed, c.next_seed);
    EXPECT_EQ(MyI.replayMode, 0);
  }
  request(SORTIE_ARENA);  // not versus: the seed stays
  MyI.sortieSeed = 100;
  EXPECT_EQ(sortie(3), MAIN_SORTIE_PREP);
  EXPECT_EQ(MyI.sortieSeed, 100u);
}

TEST_F(GameMainSteps, ReplayRunsTheSortieAgainWithoutPreparation) {
  request(SORTIE_VERSUS);
  g_end.resultChoice = 2;
  EXPECT_EQ(sortie(3), MAIN_SORTIE);
  EXPECT_EQ(MyI.replayMode, 1);
  g_end.followUp = 2;
  hook_sortie_frame_end = end_sortie;
  EvStageWk[5] = 7;
  MkDL_Reset();
  {
    LogCapture quiet;
    GameMain_RunOnce();
  }
  hook_sortie_frame_end = nullptr;
  EXPECT_EQ(s_stepMainCur, MAIN_SORTIE);
  // The stage is loaded again (with its display-list memory), the preparation is not.
  EXPECT_EQ(EvStageWk[5], 7);
  EXPECT_NE(DLBuffer[0], nullptr);
}

TEST_F(GameMainSteps, LinkErrorAfterAVersusResult) {
  request(SORTIE_VERSUS);
  g_end.linkError = 2;
  g_end.resultChoice = 1;
  EXPECT_EQ(sortie(3), MAIN_LINK_ERROR);
  overlays_.clear();
  const uint32_t vb = sp_vblank();
  EXPECT_EQ(run(MAIN_LINK_ERROR), MAIN_MENU);
  EXPECT_EQ(sp_vblank() - vb, 255u);  // with the vertical blank each frame-buffer set-up waits for
  EXPECT_EQ(MenuMng.resumeCode, 99);
  EXPECT_EQ(overlays_, (std::vector<std::string>{MENU}));
}

TEST_F(GameMainSteps, FailedSortieStarts) {
  struct Case {
    int r;
    uint8_t type;
    const char* fault;  // two consoles whose link never connects, or the disc without `file`
    int next;
    bool menu;  // menu overlay, menu set-up and resume 2
    int file = 2500;
  };
  play_info.players = 2;
  // -3: the mechs cannot be read without the empty assembly's motion file.
  for (const Case c : {Case{-3, SORTIE_VERSUS, nullptr, 3, true, 60001},
                       Case{-3, SORTIE_SINGLE, nullptr, 3, true, 60001},
                       Case{-3, SORTIE_MISSION, nullptr, 3, true, 60001},
                       Case{-3, SORTIE_TEST_RUN, nullptr, 3, true, 60001},
                       Case{-1, SORTIE_MISSION, nullptr, 2, false}, Case{-4, SORTIE_VERSUS, nullptr, 2, false, 10032},
                       Case{-2, SORTIE_VERSUS, "no link", 2, false}}) {
    SCOPED_TRACE(std::to_string(c.r) + " type " + std::to_string(c.type));
    DF_MENU_Init();
    // Without a transport the link start of a two-console versus fails at once.
    play_info.consoles = c.fault ? 2 : 0;
    if (!c.fault) open_game_disc({{c.file, ""}});
    request(c.type);
    HitEffect[0].active = 1;
    EXPECT_EQ(sortie(0), c.next);
    std::vector<std::string> want = {SORTIE};
    if (c.menu) want.push_back(MENU);
    EXPECT_EQ(overlays_, want);
    // The end runs once: inside the start for -3, after it otherwise; the frame loop never.
    EXPECT_EQ(HitEffect[0].active, 0);  // the end cleared the hit-effect list
    EXPECT_EQ(MenuMng.resumeCode, c.menu ? 99 : 0);
    if (!c.fault) open_game_disc();
  }
  std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
}

TEST_F(GameMainSteps, EndingOffersTheSaveOnlyOnTheFirstClear) {
  for (int count : {0, 1}) {
    SCOPED_TRACE(count);
    g_gamedata[0].clearCount = uint16_t(count);
    MyI.endingRequest = 1;
    DF_MENU_Init();
    overlays_.clear();
    EXPECT_EQ(run(MAIN_ENDING), MAIN_MENU);
    EXPECT_EQ(Game_GetClearCount(0), count + 1);
    EXPECT_EQ(MyI.endingRequest, 0);
    EXPECT_EQ(MenuMng.resumeCode, count == 0 ? 98 : 0);
    EXPECT_EQ(overlays_, (std::vector<std::string>{MENU}));
  }
}

TEST_F(GameMainSteps, OpeningAndTheMenuRequests) {
  MyI.openingRequest = 1;
  EXPECT_EQ(run(MAIN_OPENING), MAIN_MENU);
  EXPECT_EQ(MyI.openingRequest, 0);
  EXPECT_EQ(overlays_, (std::vector<std::string>{MENU}));

  struct Case {
    int request;  // the menu hook's outcome
    int next;
  };
  MenuHook hook({});
  for (const Case c : {Case{1, MAIN_OPENING}, Case{2, MAIN_ENDING}, Case{0, MAIN_SORTIE_PREP}}) {
    MyI.openingRequest = MyI.endingRequest = 0;
    hook.set({.outcome = c.request});
    EXPECT_EQ(run(MAIN_MENU), c.next) << c.request;
  }
  // The seed of the next sortie: the versus form's when the last sortie was a versus one.
  play_info.seed = 77;
  for (uint8_t t : {SORTIE_VERSUS, SORTIE_VERSUS_NET, SORTIE_MISSION, SORTIE_ARENA}) {
    s_sortie.type = t;
    MyI.sortieSeed = 5;
    run(MAIN_MENU);
    EXPECT_EQ(MyI.sortieSeed, t == SORTIE_VERSUS || t == SORTIE_VERSUS_NET ? 77u : 100u) << int(t);
  }
}

int g_map_select_calls = 0;

TEST_F(GameMainSteps, SortiePreparation) {
  struct Case {
    uint8_t current, requested, option;
    uint8_t arena_work, replay;
    int nl_mode;
  };
  for (const Case c : {Case{SORTIE_ARENA, SORTIE_MISSION, 0, 1, 0, 1}, Case{SORTIE_MISSION, SORTIE_ARENA, 0, 0, 0, 0},
                       Case{SORTIE_MISSION, SORTIE_VERSUS_NET, 1, 0, 1, 0},
                       Case{SORTIE_MISSION, SORTIE_VERSUS_NET, 0, 0, 0, 0}}) {
    s_sortie.type = c.current;
    g_nextstage.type = c.requested;
    play_info.b04 = c.option;
    MyI.arenaWork = 1;
    MyI.vsWinner = 0;
    MyI.itemFlag = 1;
    MyI.eventWork[0] = MyI.eventWork[1] = 9;
    EXPECT_EQ(run(MAIN_SORTIE_PREP), MAIN_SORTIE);
    EXPECT_EQ(MyI.arenaWork, c.arena_work);
    EXPECT_EQ(MyI.replayMode, c.replay);
    EXPECT_EQ(NL_GetMode(), c.nl_mode);
    EXPECT_EQ(MyI.vsWinner, 0xFF);
    EXPECT_EQ(MyI.itemFlag, 0);
    EXPECT_EQ(MyI.eventWork[0] | MyI.eventWork[1], 0u);
  }
  g_map_select_calls = 0;
  hook_step_map_select = [] { ++g_map_select_calls; };
  EvStageWk[5] = 7;
  run(MAIN_SORTIE_PREP);
  EXPECT_EQ(g_map_select_calls, 1);
  EXPECT_EQ(EvStageWk[5], 0);  // the stage-event work area is cleared
}

TEST_F(GameMainSteps, StepsPastTheTableRunNothing) {
  s_stepMainCur = 3;
  s_stepMainNext = 11;
  GameMain_RunOnce();
  EXPECT_EQ(s_stepMainCur, 11);
  EXPECT_EQ(s_stepMainPrev, 3);
  EXPECT_EQ(s_stepMainNext, MAIN_SYSTEM_DATA);  // the preset next step stands
  s_stepMainCur = s_stepMainNext = 200;
  GameMain_RunOnce();
  EXPECT_EQ(s_stepMainNext, MAIN_SYSTEM_DATA);
  EXPECT_EQ(run(MAIN_RESTART), MAIN_SYSTEM_DATA);
  EXPECT_EQ(run(MAIN_QUIT), MAIN_SYSTEM_DATA);
  EXPECT_EQ(s_idMainThread, -1);
  EXPECT_EQ(s_lifeContinue, 0);
  EXPECT_EQ(game_main(), 0);  // the loop has ended
}

using GameMainDeath = GameMainSteps;

TEST_F(GameMainDeath, ChangeStageIsUnported) {
  request(SORTIE_TEST_RUN);
  EXPECT_EXIT(sortie(1), ::testing::ExitedWithCode(70), "__ChangeStage");
}

}  // namespace
