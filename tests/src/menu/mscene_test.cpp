// Scenes and scene managers on the booted menu: switching the current scene, the wrapper of plain
// screens, the scene-exit message, and the top menu's modes and screens.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "src/main/gamedata.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/m_rk.h"
#include "src/menu/mscene.h"
#include "src/menu/mtoprt.h"
#include "src/menu/munit.h"
#include "tests/support/menu_driver.h"

namespace {

// All six shared units present (true) or none (false); anything else fails.
bool shared_units() {
  int present = 0;
  for (int n : {3, 4, 5, 6, 7, 9}) present += MUnitMng_GetUnit(n) != nullptr;
  for (int n : {0, 1, 2, 8}) EXPECT_EQ(MUnitMng_GetUnit(n), nullptr) << n;
  EXPECT_TRUE(present == 0 || present == 6) << present;
  return present == 6;
}

std::vector<std::string> g_calls;
std::map<stMobj*, int> g_answer;  // what each recording manager answers to a scene exit

void rec_attach(stMobj* o) { g_calls.push_back("attach state " + std::to_string(o->state)); }
void rec_detach(stMobj*) { g_calls.push_back("detach"); }
void rec_update(stMobj*, float) { g_calls.push_back("update"); }
void rec_draw(stMobj*, int) { g_calls.push_back("draw"); }
void init_rec_scene(MObjClassInfo* t) {
  t->onAttach = rec_attach;
  t->onDetach = rec_detach;
  t->update = rec_update;
  t->drawScene = rec_draw;
}
MObjClassInfo g_rec_scene;

int on_exit(stMobj* o, void* extra) {
  g_calls.push_back("exit at " + std::to_string(mobj_view<StMScene>(o)->sceneId));
  EXPECT_EQ(extra, nullptr);
  return g_answer[o];
}
const MObjMsgEntry k_exit_entries[] = {{0x403, 300, 0, 0, MSIG_EXTRA_INT, mobj_handler(on_exit)}, {}};
const MObjMsgMap k_exit_map = {&StMSceneMng_s_messageMap, k_exit_entries};
const MObjMsgMap* exit_map(stMobj*) { return &k_exit_map; }
void init_exit_mng(MObjClassInfo* t) { t->getMsgMap = exit_map; }
MObjClassInfo g_exit_mng;

int g_plays = 0;
void screen_play(stMobj* o) {
  if (++g_plays == 2) o->state = MOBJ_FINISHED;
}
void screen_draw(stMobj*) { g_calls.push_back("screen draw"); }

class MenuScene : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    g_calls.clear();
    g_answer.clear();
    g_plays = 0;
    mobjclass_reset();
    g_rec_scene = {};
    g_rec_scene.base = &StMScene_s_ClassInfo;
    g_rec_scene.initClassInfo = init_rec_scene;
    g_exit_mng = {};
    g_exit_mng.base = &StMSceneMng_s_ClassInfo;
    g_exit_mng.initClassInfo = init_exit_mng;
    boot();
    hold_first_screen();  // the manager's logo is not one of the screens looked at here
    // The top page's menu mech counts as loaded, so that no part model is read.
    for (int k = 0; k < M_RK_SLOTS; ++k) M_RKTable[0].get()[k].flags |= M_RK_POSE_SET | M_RK_VISIBLE;
  }
  void TearDown() override {
    mobjclass_reset();
    MenuDriverTest::TearDown();
  }
  static StMSceneMng* mng(stMobj* o) { return mobj_view<StMSceneMng>(o); }
  static StTopSceneMng* top(stMobj* o) { return mobj_view<StTopSceneMng>(o); }
};

TEST_F(MenuScene, NextSceneTakenAtTheNextUpdate) {
  stMobj* m = MSceneMng_New(1, nullptr, &StMSceneMng_s_ClassInfo);
  stMobj* a = __MObj_New(m, &g_rec_scene);
  stMobj* b = __MObj_New(m, &g_rec_scene);
  ASSERT_TRUE(m && a && b);
  EXPECT_EQ(mobj_view<StMScene>(m)->sceneId, 1);
  MSceneMng_SetNextScene(m, a);
  EXPECT_EQ(mng(m)->current.get(), nullptr);
  MScene_Update(m, 0.5f);
  EXPECT_EQ(mng(m)->current.get(), a);
  EXPECT_EQ(mobj_view<StMScene>(a)->parent.get(), m);
  MScene_Draw(m, 0);
  // A finished scene made current runs again: reset to state 0 before its onAttach.
  b->state = MOBJ_FINISHED;
  MSceneMng_SetNextScene(m, b);
  MScene_Update(m, 0.5f);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"attach state 0", "update", "draw", "detach", "attach state 0",
                                               "update"}));
  EXPECT_EQ(mobj_view<StMScene>(a)->parent.get(), nullptr);
  // Null and finished scenes are passed over.
  g_calls.clear();
  MScene_Update(nullptr, 1);
  MScene_Draw(nullptr, 0);
  MScene_MakePacket(nullptr, 0);
  b->state = MOBJ_FINISHED;
  MScene_Update(m, 1);
  MScene_Draw(m, 0);
  MScene_Update(b, 1);
  MSceneMng_Draw(nullptr, 0);
  EXPECT_TRUE(g_calls.empty());
  MSceneMng_Detach(m, b);
  EXPECT_EQ(mng(m)->current.get(), nullptr);
  EXPECT_EQ(mng(m)->next.get(), nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"detach"}));
}

TEST_F(MenuScene, WrapperRunsTheScreenAndTheExitBubblesToTheFirstAnswer) {
  // Three recording managers, each the current scene of the next one.
  stMobj* outer = MSceneMng_New(3, nullptr, &g_exit_mng);
  stMobj* middle = MSceneMng_New(2, outer, &g_exit_mng);
  stMobj* inner = MSceneMng_New(1, middle, &g_exit_mng);
  stMobj* screen = DF_MOBJ_GetNewObject(inner);
  ASSERT_TRUE(outer && middle && inner && screen);
  screen->play = screen_play;
  screen->draw = screen_draw;
  stMobj* w = MobjWrapScene_New(300, screen, inner);
  ASSERT_NE(w, nullptr);
  const StMobjWrapScene* ws = mobj_view<StMobjWrapScene>(w);
  EXPECT_EQ(ws->wrapped.get(), screen);
  EXPECT_EQ(ws->play.get(), screen_play);
  EXPECT_EQ(ws->draw.get(), screen_draw);
  EXPECT_EQ(screen->play.get(), nullptr);
  EXPECT_EQ(screen->draw.get(), nullptr);
  MSceneMng_SetNextScene(outer, middle);
  MSceneMng_SetNextScene(middle, inner);
  MSceneMng_SetNextScene(inner, w);
  g_answer = {{inner, 0}, {middle, 5}, {outer, 1}};

  MScene_Update(outer, 0);  // attaches down the chain; the screen's first play
  MScene_Draw(outer, 0);
  EXPECT_EQ(g_plays, 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"screen draw"}));
  g_calls.clear();
  MScene_Update(outer, 0);  // the screen finishes
  // Each manager first asks its current scene's maps, then its own; the middle one answers.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"exit at 1", "exit at 1", "exit at 2"}));
  EXPECT_EQ(w->state, MOBJ_FINISHED);
  EXPECT_EQ(ws->wrapped.get(), nullptr);
  EXPECT_EQ(screen->flags & MOBJ_DELETE, MOBJ_DELETE);

  // The notification of any scene goes the same way.
  g_calls.clear();
  g_answer[middle] = 0;
  mobj_view<StMScene>(inner)->sceneId = 300;
  EXPECT_EQ(MScene_NotifyExit(inner, 0), 1);
  EXPECT_EQ(inner->state, MOBJ_FINISHED);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"exit at 300", "exit at 2", "exit at 2", "exit at 3"}));

  // Destroying a wrapper deletes the screen it still holds.
  stMobj* other = DF_MOBJ_GetNewObject(nullptr);
  stMobj* w2 = MobjWrapScene_New(5, other, nullptr);
  __MObj_Destruct(w2);
  EXPECT_EQ(other->flags & MOBJ_DELETE, MOBJ_DELETE);
  EXPECT_EQ(w2->flags & MOBJ_DELETE, MOBJ_DELETE);
}

TEST_F(MenuScene, TopMenuModeByTypeAndEndingChoice) {
  struct Case {
    int type;
    bool e;
    int mode;
  } cases[] = {{0, false, 2}, {1, false, 1}, {2, false, 2}, {3, false, 2}, {4, false, 2}, {5, false, 0},
               {6, false, 3}, {0, true, 2},  {1, true, 2},  {5, true, 2},  {6, true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.e);
    std::memset(&g_nextmenu, 0, sizeof g_nextmenu);
    g_nextmenu.movieSelect = c.e ? 2 : 0;
    MenuMng.exitState = 0;
    stMobj* t = DF_MTOP_NewSystem(c.type);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(mobj_view<StMScene>(t)->sceneId, 256);
    EXPECT_EQ(top(t)->mode, c.mode);
    EXPECT_EQ(top(t)->topType, c.type);
    EXPECT_EQ(MenuMng.exitState, c.type == 6 ? 14 : 0);
    MobjRequestDelete(t);
  }
  // The ending choice does not count while a byte beside it is set.
  g_nextmenu.movieSelect = 1;
  g_nextmenu.r05[1] = 1;
  stMobj* t = DF_MTOP_NewSystem(5);
  EXPECT_EQ(top(t)->mode, 0);
}

// The real top page (its play moved to its wrapper) stays on its cursor; these tests make it
// leave at once.
// The shared tab bar's mode (the record screen sets 3 for an arena battle); -1 without the unit.
int tab_mode() {
  stMobj* tab = MUnitMng_GetUnit(6);
  return tab ? MUnitTab_Own(tab)->mode : -1;
}

stMobj* top_page() {
  for (stMobj* o = MenuObjTopp.get(); o < MenuObjEndp.get(); ++o) {
    if (!(o->flags & MOBJ_USED) || (o->flags & MOBJ_DELETE)) continue;
    const StMobjWrapScene* w = mobj_view<StMobjWrapScene>(o);
    if (w->play.get() == __MTopRT_Play && w->wrapped) return w->wrapped;
  }
  return nullptr;
}

TEST_F(MenuScene, TopMenuScreensInTurnWithTheMovieBeforeTheTopPage) {
  struct Case {
    int type;
    std::vector<std::string> screens;
    bool movie;
  } cases[] = {{1, {"MTopRT_NewSystem"}, false}, {0, {"MTopRT_NewSystem"}, true}, {4, {"MTopRT_NewSystem"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    movies_.clear();
    std::memset(&g_nextmenu, 0, sizeof g_nextmenu);
    MenuMng.exitState = 0;
    stMobj* t = DF_MTOP_NewSystem(c.type);
    ASSERT_NE(t, nullptr);
    int frames = 0, page = -1, mode = tab_mode();
    stMobj* seen = nullptr;
    // Circle leaves the record screen.
    stMPad circle[2] = {};
    circle[0].hold[MPAD_CIRCLE] = 1;
    // The arena page settles the fight and closes its messages before Circle leaves it.
    while (t->state != MOBJ_FINISHED && frames < 200) {
      frame(circle);
      ++frames;
      if (tab_mode() >= 0) mode = tab_mode();
      if (stMobj* p = top_page(); p && p != seen) {
        seen = p;
        page = p->as<stMTopRT>()->page;
        EXPECT_EQ(p->as<stMTopRT>()->phase, c.type == 1 || c.type == 5 ? MTOPRT_OPEN : MTOPRT_CHOOSE);
        if (stMobj* c = p->as<stMTopRT>()->child) MobjRequestDelete(c);
        p->as<stMTopRT>()->phase = MTOPRT_LEAVE;
        p->counter = 6;
      }
    }
    ASSERT_EQ(t->state, MOBJ_FINISHED);
    std::vector<std::string> built;
    if (seen) built.push_back("MTopRT_NewSystem");
    EXPECT_EQ(built, c.screens);
    // Type 1 shows the arena's record screen first.
    EXPECT_EQ(mode, c.type == 1 ? 3 : 0);
    EXPECT_EQ(page, c.type);
    EXPECT_EQ(movies_, c.movie ? std::vector<std::string>{"\\MOVIE\\ARK_RKRT.PSS"} : std::vector<std::string>{});
    if (c.movie) {
      EXPECT_EQ(movie_modes_.back(), (std::vector<int>{1, 0, 0, 7740, 0}));
    }
    EXPECT_FALSE(shared_units()) << "cleaned up with the scene";
    EXPECT_EQ(top(t)->wrapper.get(), nullptr);
    MobjRequestDelete(t);
    frame();
  }
}

TEST_F(MenuScene, TypeSixFinishesAtItsFirstPlay) {
  stMobj* t = DF_MTOP_NewSystem(6);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(shared_units());
  EXPECT_GT(MUnitMng_GetUnit(3), t) << "made after the scene";
  t->play(t);
  EXPECT_EQ(t->state, MOBJ_FINISHED);
  EXPECT_EQ(MenuMng.exitState, 14);
  EXPECT_FALSE(shared_units());
  EXPECT_EQ(top_page(), nullptr);
}

TEST_F(MenuScene, EndingRequestEndsTheTopMenuAtTheFirstFinishedScreenWithTheTotalPoints) {
  MyI.endingRequest = 1;
  g_gamedata[0].totalPoint = -5;
  stMobj* t = DF_MTOP_NewSystem(1);
  stMPad circle[2] = {};
  circle[0].hold[MPAD_CIRCLE] = 1;
  int mode = tab_mode();
  for (int i = 0; i < 200 && t->state != MOBJ_FINISHED; ++i) {
    frame(circle);
    if (tab_mode() >= 0) mode = tab_mode();
  }
  EXPECT_EQ(t->state, MOBJ_FINISHED);
  EXPECT_EQ(top(t)->mode, 3);
  EXPECT_EQ(g_gamedata[0].totalPoint, MUtil_GetTotalPoint());
  EXPECT_EQ(top_page(), nullptr) << "no top page after the record screen";
  EXPECT_EQ(mode, 3) << "the arena's record screen came first";
}

TEST_F(MenuScene, TypeFiveOpensTheTrainingRecordScreenWhichIsNotCarried) {
  stMobj* t = DF_MTOP_NewSystem(5);
  EXPECT_EXIT(frame(), testing::ExitedWithCode(70), "reached MTrainingResult_NewSystem");
  MobjRequestDelete(t);
}

TEST_F(MenuScene, QuitMessagesOfAnyIdEndTheTopMenu) {
  for (int code : {0x2000, 0x1000}) {
    for (int id : {0, 0xFFFF}) {
      stMobj* t = DF_MTOP_NewSystem(0);
      frame();
      stMobj* w = top(t)->wrapper;
      ASSERT_NE(w, nullptr);
      stMobj* screen = mobj_view<StMobjWrapScene>(w)->wrapped;
      EXPECT_EQ(MCmdTarget_OnCmdMsg(t, id, MCMD_SCENE_EXIT | code, nullptr), 1);
      EXPECT_EQ(top(t)->wrapper.get(), nullptr);
      EXPECT_EQ(t->state, MOBJ_FINISHED);
      EXPECT_EQ(w->flags & MOBJ_DELETE, MOBJ_DELETE);
      EXPECT_EQ(screen->flags & MOBJ_DELETE, MOBJ_DELETE);
      // The wrapper's own id is not one the top menu answers.
      EXPECT_EQ(MCmdTarget_OnCmdMsg(t, 0, MCMD_SCENE_EXIT | 257, nullptr), 0);
      MobjRequestDelete(t);
      frame();
    }
  }
}

}  // namespace
