// The menu manager driven frame by frame on the booted menu with its real screens taken over: the
// first screen by resume code, the error remap, the decision when a screen ends, the waits and
// the hand-over, and the program's end where the game leaves routines out.
#include <gtest/gtest.h>

#include <map>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/boot/hooks.h"
#include "src/hdd/loader.h"
#include "src/main/gamedata.h"
#include "src/main/iop.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/menu/emb.h"
#include "src/menu/mdata.h"
#include "src/menu/menu.h"
#include "src/menu/mmanage.h"
#include "src/menu/mname.h"
#include "src/menu/mscene.h"
#include "src/menu/msys.h"
#include "src/menu/msysoption.h"
#include "src/menu/mtitle.h"
#include "src/menu/mtoprt.h"
#include "src/menu/mtqlogo.h"
#include "src/menu/mvs.h"
#include "src/menu/mvsr.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/menu_kicks.h"
#include "src/menu/m_rk.h"
#include "tests/support/menu_tex.h"

namespace {

using Args = std::vector<int64_t>;

// The real logo, title, card screen and top page are taken over when they appear, then end on
// their next frame as scripted for their name (exit state "NAME", resume code "NAME.resume", the
// ending "NAME.ending"; unscripted they stay), and are listed in the order they were built.
struct Script {
  // For exit and resume a negative value means unscripted: the screen stays, or the resume code is
  // left alone. An ending of 0 makes no request.
  int exit, resume, ending;
};
std::map<stMobj*, Script> g_scripts;
// The scripts by screen name, as the cases set them.
std::map<std::string, int> g_answers;
void answer_set(const std::string& key, int value) { g_answers[key] = value; }
int answer(const std::string& key, int dflt) {
  const auto it = g_answers.find(key);
  return it == g_answers.end() ? dflt : it->second;
}
struct Built {
  std::string name;
  Args args;
  stMobj* parent;
  stMobj* obj;
};
std::vector<Built> g_built;

void clear_built() {
  g_built.clear();
  g_scripts.clear();
}

void scripted_play(stMobj* s) {
  const auto it = g_scripts.find(s);
  if (it == g_scripts.end() || it->second.exit < 0) return;
  // The results are written before the screen is finished, since the manager reads them from the
  // shared state once it finds its child finished.
  MenuMng.exitState = uint8_t(it->second.exit);
  if (it->second.resume >= 0) MenuMng.resumeCode = uint8_t(it->second.resume);
  if (it->second.ending) MyI.endingRequest = 1;
  DF_MOBJ_Finish(s);
}

const char* real_name(const MobjFunc* f) {
  // An object carries no name, so it is known by its current play function. Three functions stand
  // for the logos and two for the title; anything else gives null and is left to the other checks
  // in take_over.
  for (MobjFunc* g : {__PlayTqLogoSystemMcCheck, __PlayPubLogoSystem, __PlayTqLogoSystem})
    if (f == g) return "DF_MTQLOGO_NewSystem";
  for (MobjFunc* g : {__MenuTitle_USLogoInit, __MenuTitle_USLogoFadeIn})
    if (f == g) return "MTitle_NewSystem";
  return nullptr;
}

void take(const char* name, stMobj* screen, stMobj* parent, gptr<MobjFunc>* play, const Args& args = {}) {
  const std::string key = name;
  // The script is copied now, when the screen is taken over. Tests rely on this: changing an
  // answer after start affects only screens built later, so a first title can end while its
  // successor stays.
  g_scripts[screen] = {answer(key, -1), answer(key + ".resume", -1), answer(key + ".ending", 0)};
  *play = scripted_play;
  g_built.push_back({name, args, parent, screen});
}

// The real card screen is taken over with its layer stepper stopped; its arguments are read back
// from its work.
void take_card_screen(stMobj* o) {
  // Both kinds of card screen share one play function, so saveRequest tells them apart. The
  // stepper is a separate pool object; left alive, it would go on running beside the replaced play
  // function.
  stMcSystem& S = *o->as<stMcSystem>();
  if (stMobj* stepper = S.stepper) MobjRequestDelete(stepper);
  S.stepper = nullptr;
  Rk2_Mcf_Stop();
  take(S.saveRequest ? "DF_MSYS_NewMcSystemForSave" : "DF_MSYS_NewMcSystem", o, MenuObjTopp.get(), &o->play,
       {S.player, S.type, S.value});
}

void take_over() {
  // Can run after every frame: a screen already taken over has scripted_play as its play function,
  // matches nothing below and is listed once. Slots that are free or waiting for deletion are
  // skipped, as their old play pointer may still match.
  for (stMobj* o = MenuObjTopp.get(); o && o < MenuObjEndp.get(); ++o) {
    if (!(o->flags & MOBJ_USED) || (o->flags & MOBJ_DELETE)) continue;
    if (o->play.get() == __PlayMcSystemFadeIn) {
      take_card_screen(o);
      continue;
    }
    if (const char* name = real_name(o->play.get())) {
      take(name, o, nullptr, &o->play);
      continue;
    }
    if (o->play.get() == __MenuVsr_Play) {
      take("MenuVsr_NewSystem", o, MenuObjTopp.get(), &o->play);
      continue;
    }
    // The top page sits inside a wrapper, so the wrapper's play pointer is replaced while the
    // script is filed under the wrapped object, which is the one handed to the play function.
    StMobjWrapScene* w = mobj_view<StMobjWrapScene>(o);
    if (w->play.get() == __MTopRT_Play && w->wrapped) take("MTopRT_NewSystem", w->wrapped, o, &w->play);
  }
}

const std::vector<Built>& screens() {
  return g_built;
}

class MenuManager : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    mobjclass_reset();
    s_flagLastInit = 0x200;  // no IOP restart
  }
  void TearDown() override {
    mobjclass_reset();
    clear_built();
    MenuDriverTest::TearDown();
  }
  // Boots the menu with this resume code; the manager is the pool's first object.
  stMobj* start(int code, const NumberedFiles& files = {}) {
    // The resume code has to be in place before boot, because the manager is created there and
    // chooses its first screen from it. Taking over right after boot keeps the real screens out of
    // the test's own frames.
    MenuMng.resumeCode = uint8_t(code);
    clear_built();
    boot(files);
    take_over();
    stMobj* m = MenuObjTopp.get();
    EXPECT_EQ(m->flags & MOBJ_USED, MOBJ_USED);
    return m;
  }
  static MManageWork* work(stMobj* m) { return m->as<MManageWork>(); }
  static bool ended(stMobj* m) { return (m->flags & MOBJ_DELETE) != 0 || !(m->flags & MOBJ_USED); }
  // Frames until the manager's run ends or its child changes; the frames run.
  int run_until_change(stMobj* m, int limit = 10) {
    // The child is compared by address, and a change of the manager's own play function also ends
    // the loop, as when it goes into the wait or the hand-over. take_over runs after each frame,
    // so a screen built in that frame is replaced before the next one.
    const uint32_t child = work(m)->child.addr;
    int n = 0;
    while (n < limit && !ended(m) && work(m)->child.addr == child && m->play.get() == __MMANAGE_PlaySystem) {
      frame();
      take_over();
      ++n;
    }
    return n;
  }
  void press(int button) {
    stMPad pads[2] = {};
    pads[0].hold[button] = 1;
    // Fills both views of the pad as a fresh press does: hold 1 for the first frame, and one bit
    // per button in repeat. Button 9, for instance, is bit 1 of byte 1.
    pads[0].repeat[button / 8] = uint8_t(1u << (button % 8));
    frame(pads);
  }
  // Drives the new-game dialog the manager built: Cross takes key type 0, then its option screen
  // is left through its last entry (exit state 2) or with Circle; runs until the manager's child
  // changes.
  void through_dialog(stMobj* m, bool proceed) {
    stMobj* dialog = work(m)->child;
    ASSERT_TRUE(dialog);
    frame();
    press(MPAD_CROSS);
    auto option = [&] { return dialog->as<stMSysOptNewGameDlg>()->child.get(); };
    // The option screen does not exist yet when Cross is pressed, and once built it still has to
    // reach MSYSOPT_RUN. The loop waits for both, at most 40 frames, before the next press.
    for (int i = 0; i < 40 && !(option() && option()->state == MSYSOPT_RUN); ++i) frame();
    ASSERT_TRUE(option());
    if (proceed) {
      press(MPAD_UP);
      press(MPAD_CROSS);
    } else {
      press(MPAD_CIRCLE);
    }
    run_until_change(m, 40);
  }
  static std::string last_screen() { return screens().empty() ? "" : screens().back().name; }
  static int top_type(stMobj* m) { return mobj_view<StTopSceneMng>(work(m)->child.get())->topType; }
};

TEST_F(MenuManager, FirstScreenByResumeCode) {
  struct Case {
    int code;
    int screen;
    std::string name;  // the screen built, "" for none, "top" for the top menu
    Args args;
    int topType;
  } cases[] = {
      {0, 1, "DF_MTQLOGO_NewSystem", {}, 0},
      {1, 6, "top", {}, 5},
      {2, 7, "MenuVsr_NewSystem", {}, 0},
      {3, 8, "MenuVsr_NewSystem", {}, 0},
      {4, 9, "MenuVsr_NewSystem", {}, 0},
      {5, 6, "top", {}, 3},
      {9, 3, "dialog", {0, 2, 0}, 0},
      {10, 4, "DF_MSYS_NewMcSystem", {0, 1, 0}, 0},
      {11, 6, "top", {}, 1},
      {12, 6, "top", {}, 2},
      {13, 6, "top", {}, 4},
      {14, 6, "top", {}, 1},
      {17, 6, "top", {}, 0},
      {21, 14, "DF_MSYS_NewMcSystem", {0, 7, 0}, 0},
      {49, 7, "MenuVsr_NewSystem", {}, 0},
      {50, 8, "MenuVsr_NewSystem", {}, 0},
      {51, 9, "MenuVsr_NewSystem", {}, 0},
      {96, 1, "DF_MTQLOGO_NewSystem", {}, 0},
      {97, 6, "top", {}, 6},
      {98, 2, "DF_MSYS_NewMcSystemForSave", {0, 0, 0}, 0},
      {99, 0, "MTitle_NewSystem", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    g_answers.clear();
    // Code 97 sets this request, and with it already set the same code gives top menu type 0
    // instead of 6, so every case starts from 0.
    MyI.openingRequest = 0;
    MenuMng.cardData = g_pbufGlobal;
    stMobj* m = start(c.code);
    EXPECT_EQ(work(m)->screenId, c.screen);
    EXPECT_EQ(m->play.get(), __MMANAGE_PlaySystem);
    EXPECT_EQ(MenuMng.managerStarted, 1);
    stMobj* child = work(m)->child;
    ASSERT_NE(child, nullptr);
    if (c.name == "top") {
      EXPECT_EQ(top_type(m), c.topType);
      // Nothing is listed even for code 17, whose top menu later shows the top page: that page is
      // built in a later frame than the top menu itself.
      EXPECT_TRUE(screens().empty());
    } else if (c.name == "dialog") {
      EXPECT_TRUE(screens().empty());
      EXPECT_EQ(child->play.get(), __MenuSysOption_NewGameDlg_Play);
      const stMSysOptNewGameDlg* d = child->as<stMSysOptNewGameDlg>();
      EXPECT_EQ((Args{d->player, d->mode, d->origin}), c.args);
    } else {
      ASSERT_EQ(screens().size(), 1u);
      EXPECT_EQ(last_screen(), c.name);
      EXPECT_EQ(screens()[0].obj, child);
      EXPECT_EQ(screens()[0].args, c.args);
      const bool has_parent = c.name != "DF_MTQLOGO_NewSystem" && c.name != "MTitle_NewSystem";
      EXPECT_EQ(screens()[0].parent, has_parent ? m : nullptr);
    }
    if (c.code == 9) {
      EXPECT_EQ(MenuMng.cardData.get(), nullptr);
    }
    if (c.code == 97) {
      EXPECT_EQ(MyI.openingRequest, 1);
    }
    EXPECT_EQ(MenuMng.resumeCode, c.code);
  }
}

TEST_F(MenuManager, OpeningAlreadyAskedOrTopPageSeenGivesTopMenuZero) {
  MyI.openingRequest = 1;
  // Code 97 gives type 6 when neither condition holds. Either one alone is enough for type 0, and
  // in the second case no opening is requested.
  EXPECT_EQ(top_type(start(97)), 0);
  g_answers.clear();
  MyI.openingRequest = 0;
  g_gamedata[0].topVisited = 1;
  EXPECT_EQ(top_type(start(97)), 0);
  EXPECT_EQ(MyI.openingRequest, 0);
}

TEST_F(MenuManager, CardDataLoadedAtTheCursor) {
  const std::string block = menufix::mdata_block({std::string(40, 'c')});
  MenuMng.exitState = 3;
  stMobj* m = start(10, {{3016, block}});
  uint8_t* card = MenuMng.cardData;
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(card) % 64, 0u);
  // The block lies exactly at the saved cursor, and the live cursor has moved past it by its size,
  // so giving the memory back is just a return to the saved value.
  EXPECT_EQ(card, MenuWorkp_save.get()) << "read at the cursor the manager saved";
  EXPECT_EQ(MenuWorkp.get(), card + block.size());
  EXPECT_EQ(std::memcmp(DF_MDATA_GetData(card, 0), std::string(40, 'c').data(), 40), 0);
  EXPECT_EQ(MenuMng.exitState, 0);
  // The cursor goes back to the saved place when the screen ends.
  screens()[0].obj->state = MOBJ_FINISHED;
  frame();
  EXPECT_EQ(MenuWorkp.get(), MenuWorkp_save.get());
  (void)m;
}

TEST_F(MenuManager, ErrorRemapsTheResumeCode) {
  struct Case {
    int code, remapped;
  } cases[] = {{1, 97}, {2, 96}, {120, 96}, {0, 97}, {17, 97}, {98, 96}, {50, 96}};
  start(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    MenuMng.exitState = 12;
    MenuMng.errorFlags = 0x0F;
    MenuMng.resumeCode = uint8_t(c.code);
    stMobj* m = DF_MMANAGE_NewSystem();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(MenuMng.resumeCode, c.remapped);
    // Code 96 builds screen 1, the logos, and 97 screen 6, the top menu. So an error under code 50
    // starts again at the logos, and one under 17 at the top menu.
    EXPECT_EQ(work(m)->screenId, c.remapped == 96 ? 1 : 6);
    // Taking the error over clears the three low bits and keeps the rest: 0x0F becomes 0x08.
    EXPECT_EQ(MenuMng.errorFlags, 0x08);
    MobjRequestDelete(m);
  }
  // The loader's out-of-menu error counts the same.
  MenuMng.exitState = 0;
  // The exit state is 0 here, so the loader's flag alone has to trigger the remap. The flag
  // outlives the manager, which is why it is cleared at the end.
  loader_SetHddErrorAsOutOfMenu();
  MenuMng.resumeCode = 2;
  stMobj* m = DF_MMANAGE_NewSystem();
  EXPECT_EQ(MenuMng.resumeCode, 96);
  EXPECT_EQ(work(m)->screenId, 1);
  loader_ClearOutOfMenuError();
}

TEST_F(MenuManager, UnknownResumeCodeBuildsTheTitleWithOneLine) {
  LogCapture log;
  stMobj* m = start(7);
  EXPECT_EQ(work(m)->screenId, 0);
  EXPECT_EQ(last_screen(), "MTitle_NewSystem");
  EXPECT_EQ(log.starting("mmanage: resume code 7 builds no screen; the title screen instead").size(), 1u);
}

TEST_F(MenuManager, TitleEndsByItsResumeCode) {
  struct Case {
    int resume;
    bool restart;
    int exitState;
    std::string next;  // a new screen, or ""
    std::string line;  // a log line, or ""
  } cases[] = {{2, true, 5, "", ""},  {3, true, 5, "", ""},      {4, true, 5, "", ""},
               {9, true, 5, "", ""},  {10, true, 5, "", ""},     {21, true, 5, "", ""},
               {15, true, 0, "", ""}, {100, false, 5, "MTitle_NewSystem", ""},
               {7, false, 5, "MTitle_NewSystem", "mmanage: title resume code 7 builds no screen"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resume);
    g_answers.clear();
    answer_set("MTitle_NewSystem", 5);
    answer_set("MTitle_NewSystem.resume", c.resume);
    stMobj* m = start(99);
    // Written after the start, with values other than those the title's end should leave, so that
    // the checks below prove a reset.
    play_info.lobbyState = 3;
    play_info.consoles = 4;
    MenuMng.restartRequest = 0;
    g_gamedata[0].credits = 55;
    LogCapture log;
    answer_set("MTitle_NewSystem", -1);  // a new title stays
    run_until_change(m);
    EXPECT_EQ(g_gamedata[0].credits, 0) << "new game data";
    EXPECT_EQ(play_info.consoles, 1);
    EXPECT_EQ(play_info.lobbyState, 0) << "the form cleared";
    // A restart ends the manager with the first title still the only screen listed; codes 100 and
    // 7 keep it running and add a second title. Of the restarting codes in the table, 15 is the
    // one that also clears the exit state.
    EXPECT_EQ(ended(m), c.restart);
    EXPECT_EQ(MenuMng.restartRequest, c.restart ? 1 : 0);
    EXPECT_EQ(MenuMng.exitState, c.exitState);
    EXPECT_EQ(screens().size(), c.next.empty() ? 1u : 2u);
    if (!c.line.empty()) {
      EXPECT_EQ(log.starting(c.line).size(), 1u);
    }
  }
}

TEST_F(MenuManager, ScreenEndRows) {
  // Each case: the resume code that builds the screen, the screen's scripted exit state, what the
  // manager does then.
  enum Then { RESTART, END, WAIT, HAND_OVER, SCREEN };
  struct Case {
    int code;
    const char* screen;  // the screen that ends
    int exit;
    Then then;
    int resume;        // resumeCode afterwards
    int screenId;      // for SCREEN
    std::string next;  // the next screen, "top" for the top menu
    Args args;
    int topType;
  } cases[] = {
      {0, "DF_MTQLOGO_NewSystem", 0, RESTART, 99, 0, "", {}, 0},
      {98, "DF_MSYS_NewMcSystemForSave", 4, WAIT, 96, 0, "", {}, 0},
      {10, "DF_MSYS_NewMcSystem", 4, SCREEN, 10, 6, "top", {}, 0},
      {10, "DF_MSYS_NewMcSystem", 0, SCREEN, 10, 0, "MTitle_NewSystem", {}, 0},
      {21, "DF_MSYS_NewMcSystem", 4, SCREEN, 21, 6, "top", {}, 6},
      {21, "DF_MSYS_NewMcSystem", 3, SCREEN, 21, 0, "MTitle_NewSystem", {}, 0},
      {2, "MenuVsr_NewSystem", 0, END, 49, 0, "", {}, 0},   // a set form
      {50, "MenuVsr_NewSystem", 0, END, 50, 0, "", {}, 0},
      {51, "MenuVsr_NewSystem", 0, END, 51, 0, "", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " exit " << c.exit);
    g_answers.clear();
    answer_set(c.screen, c.exit);
    MenuMng.restartRequest = 0;
    MenuMng.firstBoot = 1;
    MyI.openingRequest = 0;
    std::memset(&play_info, 0, sizeof play_info);
    stMobj* m = start(c.code);
    // These codes build the versus screen, whose end needs a set form: with a state of 0 the
    // program would exit instead, as the last test shows for code 3.
    if (c.code == 2 || c.code == 50 || c.code == 51) play_info.state = 1;
    answer_set(c.screen, -1);
    answer_set("MTitle_NewSystem", -1);
    run_until_change(m);
    // Code 2 comes back as 49. Both build screen 7, so the menu returns to the screen it left; 50
    // and 51 stay as they are.
    EXPECT_EQ(MenuMng.resumeCode, c.resume);
    switch (c.then) {
      case RESTART:
        EXPECT_TRUE(ended(m));
        EXPECT_EQ(MenuMng.restartRequest, 1);
        break;
      case END:
        EXPECT_TRUE(ended(m));
        EXPECT_EQ(MenuMng.restartRequest, 0);
        EXPECT_EQ(g_nextstage.type, SORTIE_VERSUS);
        break;
      case WAIT:
        EXPECT_EQ(m->play.get(), __MMANAGE_PlayWait);
        EXPECT_EQ(MenuMng.restartRequest, 1);
        break;
      default:
        EXPECT_FALSE(ended(m));
        EXPECT_EQ(work(m)->screenId, c.screenId);
        if (c.next == "top") {
          EXPECT_EQ(top_type(m), c.topType);
          EXPECT_EQ(MenuMng.firstBoot, 0);
        } else if (c.next == "name entry") {
          const stMNameEdit2& e = *work(m)->child->as<stMNameEdit2>();
          EXPECT_EQ((Args{e.player, e.slot, e.which, e.kind}), c.args);
        } else {
          EXPECT_EQ(last_screen(), c.next);
          EXPECT_EQ(screens().back().args, c.args);
        }
        break;
    }
    if (c.code == 21 && c.exit == 4) {
      // Type 6 comes with the opening request here, just as it does for code 97. The memset had
      // left consoles at 0, so the 1 was written on the way.
      EXPECT_EQ(MyI.openingRequest, 1);
      EXPECT_EQ(MenuMng.exitState, 14) << "cleared, then left by the top menu of type 6";
      EXPECT_EQ(play_info.consoles, 1);
    }
    if (c.code == 10 || c.code == 21 || c.code == 98) {
    }
  }
}

TEST_F(MenuManager, NewGameDialogLeadsToTheNameEntryOrBackToTheTitle) {
  for (bool proceed : {true, false}) {
    SCOPED_TRACE(proceed);
    g_answers.clear();
    answer_set("MTitle_NewSystem", -1);
    MenuMng.exitState = 0;
    stMobj* m = start(9);
    through_dialog(m, proceed);
    EXPECT_FALSE(ended(m));
    EXPECT_EQ(MenuMng.resumeCode, 9);
    // Leaving through the last entry sets exit state 2, so this 0 shows that the manager cleared
    // it before the name entry could read it as its own. The dialog's end does not end the manager
    // in either case.
    EXPECT_EQ(MenuMng.exitState, 0);
    EXPECT_EQ(work(m)->screenId, proceed ? 5 : 0);
    if (proceed) {
      const stMNameEdit2& e = *work(m)->child->as<stMNameEdit2>();
      EXPECT_EQ((Args{e.player, e.slot, e.which, e.kind}), (Args{0, 0, 0, 3}));
    } else {
      EXPECT_EQ(last_screen(), "MTitle_NewSystem");
    }
  }
}

TEST_F(MenuManager, NameEntryEndsTheRunAfterTheWaitOrGoesBackToTheOptions) {
  // The character entry is ended here with the exit state it would leave.
  auto end_name_entry = [&](stMobj* m, int exit) {
    ASSERT_EQ(work(m)->screenId, 5);
    MenuMng.exitState = uint8_t(exit);
    DF_MOBJ_Finish(work(m)->child);
  };
  stMobj* m = start(9);
  through_dialog(m, true);
  end_name_entry(m, 0);
  run_until_change(m);
  stMobj* options = work(m)->child;
  ASSERT_TRUE(options);
  EXPECT_EQ(options->play.get(), __MenuSysOption_Play);
  const stMSysOption* o = options->as<stMSysOption>();
  // Player and mode are those the new-game dialog got, but origin is 1 instead of 0, so the way
  // back from the name entry differs from a first visit.
  EXPECT_EQ((Args{o->player, o->mode, o->origin}), (Args{0, 2, 1}));
  EXPECT_EQ(work(m)->screenId, 3);

  g_answers.clear();
  m = start(9);
  through_dialog(m, true);
  end_name_entry(m, 2);
  run_until_change(m);
  EXPECT_EQ(MenuMng.resumeCode, 97);
  EXPECT_EQ(MenuMng.movieRequest, 2);
  EXPECT_EQ(m->play.get(), __MMANAGE_PlayWait);
  // The wait ends the run on the frame its counter reaches 25.
  int frames = 0;
  // The frame that entered the wait was spent in run_until_change, so the count starts at the
  // first waiting frame.
  while (!ended(m) && frames < 40) {
    frame();
    ++frames;
  }
  EXPECT_EQ(frames, MMANAGE_WAIT_FRAMES);
  EXPECT_EQ(MenuMng.restartRequest, 0);
}

TEST_F(MenuManager, TopMenuExitStates) {
  enum Then { END, RESTART, HAND_OVER, TITLE };
  struct Case {
    int exit;
    Then then;
    int resume;
    int type;  // next sortie type, -1 unchanged
    int second;
  } cases[] = {{2, END, 1, SORTIE_MISSION, 0},        {3, TITLE, 17, -1, 0},
               {4, RESTART, 97, -1, 0},               {5, HAND_OVER, 5, SORTIE_TEST_RUN, 0},
               {6, HAND_OVER, 11, SORTIE_ARENA, 0},   {7, HAND_OVER, 12, SORTIE_ARENA3, 0},
               {8, END, 13, SORTIE_TEST_RUN, 0},      {9, HAND_OVER, 1, SORTIE_MISSION, 0},
               {10, END, 14, SORTIE_ARENA, 1},        {12, RESTART, 97, -1, 0},
               {13, RESTART, 97, -1, 0},              {14, END, 17, -1, 0},
               {11, TITLE, 17, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit);
    g_answers.clear();
    answer_set("MTopRT_NewSystem", c.exit);
    MenuMng.restartRequest = 1;
    MenuMng.errorFlags = 0xFF;
    MyI.secondSortie = 1;
    stMobj* m = start(17);
    // A type no case expects, written after start so that the boot cannot replace it; the exits
    // marked -1 have to leave it alone.
    g_nextstage.type = 0x55;
    answer_set("MTitle_NewSystem", -1);
    M_RK_Trans = 1;  // the hand-over stays open
    loader_ClearDisposeExtPartsFlag();
    LogCapture log;
    run_until_change(m);
    // The code says where the menu opens the next time: exit 6 leaves 11, which builds top menu
    // type 1, and exit 7 leaves 12, which builds type 2.
    EXPECT_EQ(MenuMng.resumeCode, c.resume);
    EXPECT_EQ(g_nextstage.type, c.type < 0 ? 0x55 : c.type);
    EXPECT_EQ(MyI.secondSortie, c.second);
    switch (c.then) {
      case END:
        EXPECT_TRUE(ended(m));
        if (c.exit == 14) {
          EXPECT_EQ(MenuMng.restartRequest, 0);
        }
        break;
      case RESTART:
        EXPECT_TRUE(ended(m));
        EXPECT_EQ(MenuMng.restartRequest, 1);
        break;
      case HAND_OVER:
        EXPECT_FALSE(ended(m));
        EXPECT_EQ(m->play.get(), __MMANAGE_PlayMissionTrasnSync);
        break;
      case TITLE:
        EXPECT_FALSE(ended(m));
        EXPECT_EQ(last_screen(), "MTitle_NewSystem");
        break;
    }
    EXPECT_EQ(loader_IsDisposeExtPartsFlag(), c.exit == 12 ? 1 : 0);
    if (c.exit == 12) {
      // 0xFF ends as 7: the three low bits stay set, the same ones a new manager clears when it
      // remaps the resume code.
      EXPECT_EQ(MenuMng.errorFlags, 7);
    }
    if (c.exit == 11) {
      EXPECT_EQ(log.starting("mmanage: top menu exit state 11 builds no screen").size(), 1u);
    }
  }
  loader_ClearDisposeExtPartsFlag();
  M_RK_Trans = 0;
}

TEST_F(MenuManager, VersusLobbyStateRestartsAtVersus) {
  for (int lobby : {1, 2}) {
    g_answers.clear();
    answer_set("MenuVsr_NewSystem", 0);
    // The state the last round left would take the reopened mode select into its link lobby.
    play_info.lobbyState = 0;
    stMobj* m = start(2);
    // With lobby state 0 the same end gives code 49 and no restart, as in ScreenEndRows. With 1 or
    // 2, code 2 stays and a restart is requested, so the versus screen is built again.
    play_info.lobbyState = uint8_t(lobby);
    play_info.state = 1;
    run_until_change(m);
    EXPECT_EQ(MenuMng.resumeCode, 2);
    EXPECT_TRUE(ended(m));
    EXPECT_EQ(MenuMng.restartRequest, 1);
  }
}

TEST_F(MenuManager, HandOverEndsOnceTheSyncReportsDone) {
  M_RK_Trans = 1;
  stMobj* m = start(102);
  // Code 102 builds no screen at all: the manager goes straight to the hand-over, and the resume
  // code becomes 1, the one for top menu type 5.
  EXPECT_EQ(work(m)->child.get(), nullptr);
  EXPECT_EQ(MenuMng.resumeCode, 1);
  EXPECT_EQ(m->play.get(), __MMANAGE_PlayMissionTrasnSync);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_FALSE(ended(m));
  M_RK_Trans = 0;
  const std::string emblem = menufix::menu_tm2(menufix::MenuTm2{0, 4, 4});
  ASSERT_LE(emblem.size(), sizeof EmblemSTM2[0]);
  // Has to be in place before the next frame, which both sends the emblem and ends the hand-over.
  std::memcpy(EmblemSTM2[0], emblem.data(), emblem.size());
  {
    MenuKickCapture cap;
    frame();
    // The small emblem's pixels went up in one of the frame's kicks.
    bool sent = false;
    for (const MenuKick& k : cap.kicks)
      for (uint32_t w : k.words) sent = sent || w == gaddr(EmblemSTM2[0]) + 32;
    EXPECT_TRUE(sent);
  }
  EXPECT_TRUE(ended(m));
  EXPECT_EQ(MenuMng.restartRequest, 0);

  // An HDD error during the hand-over forces its end and restarts at the top menu.
  g_answers.clear();
  M_RK_Trans = 1;
  m = start(102);
  // Exit state 12 ends the hand-over although the sync flag is still 1; the flag is cleared on the
  // way, and the menu restarts with code 97.
  MenuMng.exitState = 12;
  frame();
  EXPECT_TRUE(ended(m));
  EXPECT_EQ(MenuMng.resumeCode, 97);
  EXPECT_EQ(MenuMng.restartRequest, 1);
  EXPECT_EQ(M_RK_Trans, 0) << "the hand-over forced to its end";
}

stMobj* g_hook_obj;
void* hook_new() { return g_hook_obj; }

TEST_F(MenuManager, HookSlotAndFullPool) {
  start(0);
  g_hook_obj = DF_MOBJ_GetNewObject(nullptr);
  // The hook is asked first. An object from it is returned as it is and no screen is built; a null
  // makes the manager build itself. The slot is global, so it has to be emptied before the test
  // ends.
  hook_mmanage_new_system = hook_new;
  g_answers.clear();
  clear_built();
  EXPECT_EQ(DF_MMANAGE_NewSystem(), g_hook_obj);
  EXPECT_TRUE(screens().empty());
  g_hook_obj = nullptr;  // a null answer: the manager itself
  stMobj* m = DF_MMANAGE_NewSystem();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->play.get(), __MMANAGE_PlaySystem);
  hook_mmanage_new_system = nullptr;

  // Every slot taken (all to be released): no manager, and the loop finds nothing to play.
  for (stMobj* o = MenuObjTopp; o < MenuObjEndp.get(); ++o) o->flags = MOBJ_USED | MOBJ_DELETE;
  g_answers.clear();
  EXPECT_EQ(DF_MMANAGE_NewSystem(), nullptr);
  EXPECT_TRUE(screens().empty());
  EXPECT_EQ(frame(), 0);
}

using MenuManagerDeathTest = MenuManager;

TEST_F(MenuManagerDeathTest, GalleryAndVersusWithoutAFormEndTheProgram) {
  // EXPECT_EXIT runs its statement in a child process, so the boot inside it leaves this process
  // as it was, and start(3) below is the first boot here.
  EXPECT_EXIT(start(20), testing::ExitedWithCode(70), "reached DF_MGALLE_NewSystem \\(src/menu/mgalle\\)");
  answer_set("MenuVsr_NewSystem", 0);
  stMobj* m = start(3);
  // State 0 means versus without a form; with state 1 the same end goes on to the versus sortie.
  play_info.state = 0;
  EXPECT_EXIT(run_until_change(m), testing::ExitedWithCode(70), "reached tqilk_IlinkDestroy");
}

}  // namespace
