// The arena result page on the booted menu, frame by frame: it waits for a quiet disc and the
// loaded bridge, settles the fight once, shows the rows, opens the due messages one per closing
// in their order, and cleans up six frames after it is cancelled.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/main/gamedata.h"
#include "src/main/sortie.h"
#include "src/menu/marena.h"
#include "src/menu/marena_result.h"
#include "src/menu/mdialog.h"
#include "src/menu/mfont.h"
#include "src/menu/menu.h"
#include "src/menu/mgen_tab.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj.h"
#include "src/menu/mpad.h"
#include "src/menu/mstr.h"
#include "src/menu/munit.h"
#include "src/rk/combat.h"
#include "tests/support/menu_driver.h"

namespace {

class ArenaResultPage : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    boot();
    hold_first_screen();
    MUnitMng_Init(nullptr);
    // A class-102 player whose fight brings nothing new: no challenger, no rank match, no unlock.
    StGameData& gd = g_gamedata[0];
    std::memset(gd.name, 0, sizeof gd.name);
    std::snprintf(gd.name, sizeof gd.name, "PLAYER");
    std::memset(gd.official, 0, sizeof gd.official);
    std::memset(gd.unlockMask, 0, sizeof gd.unlockMask);
    gd.unlockMask[0] = 4;
    gd.arenaRank = 102;
    gd.arenaBattles = gd.arenaWins = gd.arenaLosses = gd.arenaDraws = 0;
    gd.sinceChallenger = gd.sinceRankCheck = 0;
    gd.matchState = 0;
    gd.arenaPoint = 0;
    gd.passcodeSeed = -1;
    if (stArenaPointHead* h = MArenaPointMng_GetArenaPointHead()) {
      h->challengerBattles = 127;
      h->armourBonus = 0.1f;
      h->timeBonus = 0.2f;
      if (const int32_t* t = MArenaPointMng_GetArenaPoint())
        for (int b = 0; b < ARENA_RANK_BRACKETS; ++b) const_cast<int32_t*>(t)[b] = 1000000;
    }
    stMArenaOpponent& o = MenuMng.arenaOpponent;
    std::memset(&o, 0, sizeof o);
    std::memcpy(o.name, "RIVAL", 5);
    o.kind = ARENA_OPP_SEARCHED;
    o.flag[6] = 100;   // win points
    o.flag[14] = 100;  // at stake
    g_nextmenu.result.winner = 0;
    g_nextmenu.result.arenaResult = 0;
    g_nextmenu.result.combatTime = 5400;
    GetTrainingTrend()->remaining_ap = 50;
    GetTrainingTrend()->initial_ap = 200;
  }
  void TearDown() override {
    MUnitMng_Cleanup();
    g_KeyGuideMng.shown = 0;
    MenuDriverTest::TearDown();
  }
  static stMArenaResult& work(stMobj* page) { return *MArenaResult_Work(page); }
  static std::string text_of(stMobj* s) { return s && s->as<stMobjString>()->text ? s->as<stMobjString>()->text.get() : ""; }
  void press(int button) {
    stMPad pads[2] = {};
    pads[0].hold[button] = 1;
    frame(pads);
  }
  // Frames until the page has settled; the number run.
  int until_settled(stMobj* page) {
    int n = 0;
    while (work(page).state == ARENA_RESULT_SETTLING && n < 100) {
      frame();
      ++n;
    }
    return n;
  }
  // The text of the dialog that opens next (empty when none opens within a few frames); closes it.
  std::string next_dialog() {
    for (int i = 0; i < 10 && !DF_MDIALOG_IsPlay(); ++i) frame();
    if (!DF_MDIALOG_IsPlay()) return "";
    const std::string t = DlgMng.text ? DlgMng.text.get() : "";
    for (int i = 0; i < 10 && DF_MDIALOG_Sync() != MDLG_STABLE; ++i) frame();
    press(MPAD_CROSS);
    for (int i = 0; i < 10 && DF_MDIALOG_IsPlay(); ++i) frame();
    return t;
  }
};

TEST_F(ArenaResultPage, SettlesOnceAfterTheDiscIsQuietAndShowsTheRows) {
  stMobj* page = MArenaResult_NewSystem(nullptr);
  ASSERT_NE(page, nullptr);
  stMArenaResult& w = work(page);
  EXPECT_EQ(w.state, ARENA_RESULT_SETTLING);
  EXPECT_EQ(w.tabInfo.get(), MUnitMng_GetUnit(7));
  EXPECT_NE(w.frame.get(), nullptr);
  EXPECT_EQ(MenuMng.veilMode, 2) << "the menu starts black";
  EXPECT_EQ(MArenaResult_IsMove(page), 1) << "not ready";

  // Ten quiet frames, then the bridge's three files: nothing is settled before.
  const int n = until_settled(page);
  EXPECT_GT(n, ARENA_RESULT_IDLE_FRAMES);
  ASSERT_EQ(w.state, ARENA_RESULT_SHOWN);
  EXPECT_EQ(g_gamedata[0].arenaBattles, 1);
  EXPECT_EQ(g_gamedata[0].arenaWins, 1);
  EXPECT_EQ(w.ready, 1);
  EXPECT_EQ(MenuMng.veilMode, 1) << "the menu fades in";
  EXPECT_EQ(MenuMng.veilFrames, 6);
  if (MArenaPointMng_GetArenaPointHead()) {
    EXPECT_EQ(w.settled.total, 4800) << "100 + 50 x 0.1 x 100 + (300 - 90) x 0.2 x 100";
    EXPECT_EQ(g_gamedata[0].arenaPoint, 4800);
  }

  // The rows: winner and loser, the four values, the armour percentage and the battle time.
  EXPECT_EQ(text_of(w.str[ARENA_STR_WINNER]), "PLAYER");
  EXPECT_EQ(text_of(w.str[ARENA_STR_LOSER]), "RIVAL");
  const int32_t values[4] = {w.settled.base, w.settled.apBonus, w.settled.timeBonus, w.settled.total};
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(text_of(w.str[arena_result_row_string(r, ARENA_COL_VALUE)]), std::to_string(values[r]));
    EXPECT_EQ(text_of(w.str[arena_result_row_string(r, ARENA_COL_UNIT)]), "PTS.");
    const bool hidden = r == 0 || r == 3;
    EXPECT_EQ((w.str[arena_result_row_string(r, ARENA_COL_MIDDLE)]->flags & MOBJ_DRAWN) != 0, !hidden) << r;
  }
  EXPECT_EQ(text_of(w.str[arena_result_row_string(1, ARENA_COL_MIDDLE)]), "25\x81\x93");
  EXPECT_EQ(text_of(w.str[arena_result_row_string(2, ARENA_COL_MIDDLE)]), "01\x81\x66" "30\x81\x68" "00");
  EXPECT_EQ(w.str[ARENA_RESULT_STRINGS - 1].get(), nullptr) << "one slot stays spare";
  // A row's middle text ends where the value column starts, each value ends at 283 and its unit
  // follows: the six digits of the largest points never run into the middle text.
  const auto right = [](stMobj* s) {
    const stMobjString* t = s->as<stMobjString>();
    return t->x + DF_MFONT_GetStringWSize(t->text.get(), t->fontAttr, uint32_t(t->textFlags));
  };
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    stMobj* middle = w.str[arena_result_row_string(r, ARENA_COL_MIDDLE)];
    stMobj* value = w.str[arena_result_row_string(r, ARENA_COL_VALUE)];
    EXPECT_EQ(right(middle), 235);
    EXPECT_EQ(right(value), 283);
    EXPECT_EQ(w.str[arena_result_row_string(r, ARENA_COL_UNIT)]->as<stMobjString>()->x, 284);
  }

  // Later frames settle nothing again.
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(g_gamedata[0].arenaBattles, 1);
}

TEST_F(ArenaResultPage, ALossNamesTheOpponentTheWinner) {
  for (const auto& [result, reason] : {std::pair{1, 0}, std::pair{0, 3}, std::pair{2, 0}}) {
    SCOPED_TRACE(testing::Message() << result << "/" << reason);
    g_nextmenu.result.winner = uint8_t(result);
    g_nextmenu.result.arenaResult = uint8_t(reason);
    stMobj* page = MArenaResult_NewSystem(nullptr);
    until_settled(page);
    EXPECT_EQ(text_of(work(page).str[ARENA_STR_WINNER]), "RIVAL");
    EXPECT_EQ(text_of(work(page).str[ARENA_STR_LOSER]), "PLAYER");
    MArenaResult_InitPhaseCancel(page);
    for (int i = 0; i < 8; ++i) frame();
    MobjRequestDelete(page);
    frame();
  }
}

TEST_F(ArenaResultPage, MessagesOpenOnePerClosingInTheirOrder) {
  stMobj* page = MArenaResult_NewSystem(nullptr);
  until_settled(page);
  stMArenaResult& w = work(page);
  // What the settlement left due, set here all at once.
  std::snprintf(w.text[0].get(), ARENA_RESULT_MESSAGE_BYTES, "NEW ELEMENTS");
  w.settled.challenger = 2;
  w.settled.rankMatch = 1;
  w.settled.searchItems = 1;
  w.settled.passcode = 1;
  std::memset(g_gamedata[0].passcode, 64, 16);  // no symbol: the heading alone

  // None while the page fades in.
  for (int i = 0; i < ARENA_RESULT_FADE_FRAMES - 1; ++i) {
    frame();
    EXPECT_FALSE(DF_MDIALOG_IsPlay());
  }
  auto name = [](uint32_t id) {
    const char* t = DF_MSTR_GetName(MenuMng.language, 0, id);
    return std::string(t ? t : "");
  };
  EXPECT_EQ(next_dialog(), name(900920)) << "passcode";
  EXPECT_EQ(MArenaResult_IsMove(page), 1) << "messages still due";
  EXPECT_EQ(next_dialog(), name(501011)) << "a ranker challenges";
  EXPECT_EQ(next_dialog(), name(501020)) << "a generated rank match";
  EXPECT_EQ(next_dialog(), "NEW ELEMENTS");
  EXPECT_EQ(next_dialog(), "") << "nothing more";
  EXPECT_EQ(MArenaResult_IsMove(page), 0);

  // With nothing due Start opens the page's key guide.
  press(MPAD_START);
  EXPECT_EQ(MenuKeyGuide_IsShown(), 1);
}

TEST_F(ArenaResultPage, FadesAndCancelCleanUpSixFramesLater) {
  stMobj* page = MArenaResult_NewSystem(nullptr);
  until_settled(page);
  for (int i = 0; i < 10; ++i) frame();
  stMArenaResult& w = work(page);
  auto drawn = [&](int i) { return (w.str[i]->flags & MOBJ_DRAWN) != 0; };
  const int middle1 = arena_result_row_string(0, ARENA_COL_MIDDLE);
  MArenaResult_FadeOutItem(page);
  for (int i = 0; i < ARENA_RESULT_STRINGS - 1; ++i) EXPECT_FALSE(drawn(i)) << i;
  MUnitTabInfo_SetArrowState(w.tabInfo, 3);
  MArenaResult_FadeInItem(page);
  EXPECT_TRUE(drawn(ARENA_STR_WINNER));
  EXPECT_FALSE(drawn(middle1));
  EXPECT_EQ(MUnitTabInfo_GetArrowState(w.tabInfo), 0);
  MArenaResult_FadeOutItemOne(page);
  EXPECT_EQ(w.str[ARENA_STR_WINNER]->state, MOBJ_FADE_OUT);
  EXPECT_EQ(MUnitArenaFrame_IsMove(w.frame), 1) << "the frame slides out";

  std::vector<stMobj*> strings;
  for (const gptr<stMobj>& s : w.str)
    if (s) strings.push_back(s);
  stMobj* frameUnit = w.frame;
  MArenaResult_InitPhaseCancel(page);
  EXPECT_FALSE(drawn(ARENA_STR_WINNER));
  for (int i = 0; i < ARENA_RESULT_FADE_FRAMES - 1; ++i) frame();
  EXPECT_NE(page->state, MOBJ_FINISHED);
  frame();
  EXPECT_EQ(page->state, MOBJ_FINISHED);
  EXPECT_EQ(w.frame.get(), nullptr);
  EXPECT_EQ(w.text[0].get(), nullptr) << "message texts freed";
  EXPECT_EQ(MArenaBridge_GetFlagData(), nullptr) << "the bridge is cleaned up";
  for (stMobj* s : strings) EXPECT_TRUE((s->flags & MOBJ_DELETE) || !(s->flags & MOBJ_USED));
  EXPECT_TRUE((frameUnit->flags & MOBJ_DELETE) || !(frameUnit->flags & MOBJ_USED));
}

}  // namespace
