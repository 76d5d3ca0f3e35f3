// The title screen frame by frame on the booted menu, with layout 1111 installed.
#include "src/menu/mtitle.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/main/gamedata.h"
#include "src/menu/menu.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mtqlogo.h"
#include "src/menu/unitsprite.h"
#include "tests/support/layout_file.h"
#include "tests/support/menu_driver.h"

namespace {

// Item i points at unit i, so "BG" uses unit 0 and "start" unit 9. The two lists must grow
// together, or an item would name a unit that is not there.
layoutfix::Record title_layout() {
  layoutfix::Record r;
  const char* names[] = {"BG", "flash", "logokage", "logo", "copyright", "menu0", "menu1", "menu2", "menu3", "start"};
  int unit = 0;
  for (const char* n : names) {
    r.items.push_back({n, unit++, 0, 0});
    r.units.push_back(layoutfix::numbered_unit(1));
  }
  return r;
}

class Title : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    boot();
    hold_first_screen();
    layout_ = std::make_unique<layoutfix::Installed>(std::map<uint16_t, layoutfix::Record>{{1111, title_layout()}});
    Mtitle_snum = 0;
    voices_.clear();
  }
  void TearDown() override {
    // The layout goes before the base class takes the menu down. Left to the member's destructor,
    // it would stay installed until after MenuDriverTest::TearDown had run.
    layout_.reset();
    Mtitle_snum = 0;
    MenuDriverTest::TearDown();
  }
  static stMPad pressing(int button) {
    stMPad p{};
    p.hold[button] = 1;
    return p;
  }
  void press(int button) {
    stMPad pads[2] = {pressing(button), {}};
    frame(pads);
  }
  // Matches the fade-in and play steps of both logos but not their set-up or fade-out, so
  // to_prompt presses Circle in these four steps and lets the others run by themselves.
  static bool in_logo(stMobj* s) {
    const MobjFunc* p = s->play.get();
    return p == __MenuTitle_USLogoFadeIn || p == __MenuTitle_USLogoPlay || p == __MenuTitle_TQLogoFadeIn ||
           p == __MenuTitle_TQLogoPlay;
  }
  // A new title run to its press-start prompt, each logo cut short with Circle.
  stMobj* to_prompt() {
    // EXPECT with a null return is used because gtest's ASSERT macros cannot leave a function that
    // returns a value; callers assert the pointer themselves. The limit of 400 frames turns a
    // stuck screen into a failed test instead of an endless loop.
    stMobj* s = MTitle_NewSystem();
    EXPECT_TRUE(s);
    if (!s) return nullptr;
    for (int i = 0; i < 400 && s->play.get() != __MenuTitle_WaitStartButton; ++i) {
      if (in_logo(s)) press(MPAD_CIRCLE);
      else frame();
    }
    EXPECT_EQ(s->play.get(), __MenuTitle_WaitStartButton);
    return s;
  }
  static stMTitle& work(stMobj* s) { return *s->as<stMTitle>(); }
  std::unique_ptr<layoutfix::Installed> layout_;
};

TEST_F(Title, ChoicesStartOnLoadWithSavesWrapAndHandBackTheirResumeCodes) {
  for (int saves : {0, 2}) {
    Mtitle_snum = saves;
    stMobj* s = to_prompt();
    ASSERT_TRUE(s);
    EXPECT_EQ(movies_.back(), "\\MOVIE\\DISC\\YRBO_OP.PSS");
    EXPECT_EQ(movie_modes_.back(), (std::vector<int>{1, 0, 0, 0, 0}));
    EXPECT_NE(work(s).picture[MTITLE_START].get(), nullptr);
    press(MPAD_START);
    EXPECT_EQ(s->play.get(), __MenuTitle_MoveCursor);
    EXPECT_EQ(work(s).cursor, saves ? 1 : 0);
    for (int i = 0; i < MTITLE_CHOICES; ++i)
      EXPECT_TRUE(work(s).picture[MTITLE_MENU0 + i]->flags & MOBJ_DRAWN) << i;
    MobjRequestDelete(s);
    frame();
  }
  // Without saves the cursor starts on choice 0, which the wrap upwards and the counted Down
  // presses below rely on.
  Mtitle_snum = 0;
  stMobj* s = to_prompt();
  ASSERT_TRUE(s);
  press(MPAD_START);
  voices_.clear();
  press(MPAD_UP);
  EXPECT_EQ(work(s).cursor, 3);
  const stUnitSprite* m3 = work(s).picture[MTITLE_MENU0 + 3]->as<stUnitSprite>();
  const stUnitSprite* m0 = work(s).picture[MTITLE_MENU0]->as<stUnitSprite>();
  // The top byte of multiply is the unit's alpha: 128 for the chosen entry and 64 for one that is
  // not chosen.
  EXPECT_EQ(m3->multiply >> 24, 128u);
  EXPECT_EQ(m0->multiply >> 24, 64u);
  press(MPAD_DOWN);
  EXPECT_EQ(work(s).cursor, 0);
  EXPECT_EQ(voices_, (std::vector<int>{1001, 1001}));
  MobjRequestDelete(s);
  frame();

  for (int choice = 0; choice < MTITLE_CHOICES; ++choice) {
    SCOPED_TRACE(choice);
    stMobj* t = to_prompt();
    ASSERT_TRUE(t);
    press(MPAD_START);
    for (int k = 0; k < choice; ++k) press(MPAD_DOWN);
    press(MPAD_CROSS);
    EXPECT_EQ(MenuMng.resumeCode, mtitle_resume_codes[choice]);
    // The codes are also written out here, so a changed entry in mtitle_resume_codes fails even
    // though the line above would still agree with it.
    EXPECT_EQ(MenuMng.resumeCode, (std::vector<int>{9, 10, 2, 21}[size_t(choice)]));
    for (int i = 0; i < 8; ++i) frame();
    EXPECT_EQ(t->state, MOBJ_FINISHED);
    EXPECT_EQ(work(t).result, 3);
    frame();
  }
}

TEST_F(Title, SkipDuringTheFadeInShortensTheFadeOutToTheUnusedFrames) {
  stMobj* s = MTitle_NewSystem();
  ASSERT_TRUE(s);
  frame();  // the first logo's sprite
  for (int i = 0; i < 10; ++i) frame();  // fade-in frames 0-9
  press(MPAD_START);                     // frame 10, skipped
  EXPECT_EQ(s->play.get(), __MenuTitle_USLogoFadeOut);
  EXPECT_EQ(s->state, MOBJ_FADE_OUT);
  frame();
  const stMobjSprite* sp = work(s).logo[0]->as<stMobjSprite>();
  // The skip came on frame 10, so the fade-out starts as if 11 frames had passed and its first
  // frame counts as the 12th: 12 * 128 / 30 = 51 in integers, which leaves 128 - 51 = 77.
  EXPECT_EQ(int(sp->colour >> 24), 128 - 12 * 128 / 30);
  // Starts at 1 because the frame that gave the alpha above already belonged to the fade-out.
  int n = 1;
  while (s->play.get() == __MenuTitle_USLogoFadeOut && n < 40) {
    frame();
    ++n;
  }
  EXPECT_EQ(n, 20) << "19 fading frames and the end, not 31";
  EXPECT_EQ(s->play.get(), __MenuTitle_TQLogoInit);
  EXPECT_EQ(s->state, MOBJ_FADE_IN);
}

TEST_F(Title, IdlePromptRestartsTheLogosWhileTheOldPictureFadesOutInItsOwnObject) {
  stMobj* s = to_prompt();
  ASSERT_TRUE(s);
  // Both pointers are taken now because the restart empties the picture array, while the objects
  // themselves live on for a few frames.
  stMobj* bg = work(s).picture[MTITLE_BG];
  stMobj* flash = work(s).picture[MTITLE_FLASH];
  ASSERT_TRUE(bg && flash);
  for (uint32_t i = 0; i < MTITLE_IDLE_RESTART; ++i) frame();
  EXPECT_EQ(s->play.get(), __MenuTitle_WaitStartButton);
  frame();
  EXPECT_EQ(s->play.get(), __MenuTitle_USLogoInit);
  for (const gptr<stMobj>& p : work(s).picture) EXPECT_EQ(p.get(), nullptr);
  EXPECT_EQ(flash->play.get(), __MenuTitle_FlashFadeOut);
  stMobj* copy = nullptr;
  // The fading copy is not linked from the screen, so it is looked up in the pool by its play
  // function. The end pointer lies one past the last slot.
  for (stMobj* o = MenuObjTopp.get(); o < MenuObjEndp.get(); ++o)
    if ((o->flags & MOBJ_USED) && o->play.get() == __MenuTitle_StartFadeOut) copy = o;
  ASSERT_TRUE(copy);
  EXPECT_EQ(work(copy).picture[MTITLE_BG].get(), bg);
  for (int i = 0; i < 6; ++i) frame();
  EXPECT_TRUE(bg->flags & MOBJ_USED) << "still fading";
  frame();
  // Either state is accepted: the slot may be free already or still wait for its requested
  // deletion.
  EXPECT_TRUE(!(bg->flags & MOBJ_USED) || (bg->flags & MOBJ_DELETE));
  frame();
  EXPECT_FALSE(copy->flags & MOBJ_USED);
  EXPECT_NE(work(s).logo[0].get(), nullptr) << "the first logo again";
}

TEST_F(Title, FullPoolAtTheFlashObjectLeavesTheSparklesOut) {
  stMobj* s = MTitle_NewSystem();
  ASSERT_TRUE(s);
  std::vector<stMobj*> filler;
  while (stMobj* o = DF_MOBJ_GetNewObject(nullptr)) filler.push_back(o);
  s[1].flags = 0;  // one free slot, right after the screen: the picture's first unit takes it
  ASSERT_EQ(mt_create_scene(s, &work(s)), &s[1]);
  EXPECT_EQ(work(s).picture[MTITLE_BG].get(), &s[1]);
  EXPECT_EQ(work(s).picture[MTITLE_FLASH].get(), nullptr);
  // The closing steps now run on a picture array with a null flash entry and must still reach
  // MOBJ_FINISHED within 8 frames.
  s->play = __MenuTitle_InitPhaseCancel;
  for (int i = 0; i < 8; ++i) frame();
  EXPECT_EQ(s->state, MOBJ_FINISHED);
  for (stMobj* o : filler) MobjRequestDelete(o);
  frame();
}

}  // namespace
