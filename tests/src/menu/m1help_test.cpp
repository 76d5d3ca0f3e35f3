// The one-line help bar: its place in the pool, the band and string it builds, the fades and the
// cross-fade of two quick text changes, the cut at 66 bytes, and the end of a menu run.
#include "src/menu/m1help.h"

#include <gtest/gtest.h>

#include <string>

#include "src/menu/menu_parts.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/unitsprite.h"
#include "tests/support/layout_file.h"
#include "tests/support/menu_compound.h"

namespace {

class M1Help : public MenuCompoundTest {
 protected:
  void SetUp() override {
    MenuCompoundTest::SetUp();
    m1help_reset();
    // Fading in builds the band from unit 1g_help of layout 1001, so the record has to be
    // installed first. The 3 here is the sprite count checked on the band.
    layout_ = std::make_unique<layoutfix::Installed>(std::map<uint16_t, layoutfix::Record>{
        {1001, {{{"other", 0, 0, 0}, {"1g_help", 0, 0, 400}}, {layoutfix::numbered_unit(3)}}}});
  }
  // Undone in the reverse order of SetUp: the bar, then the layout, then the base fixture.
  void TearDown() override {
    m1help_reset();
    layout_.reset();
    MenuCompoundTest::TearDown();
  }
  // Init returns the address just past the bar, where the next user of the area can begin.
  void init() { ASSERT_EQ(DF_M1HELP_Init(area_.data()), area_.data() + M1HELP_AREA); }
  static stM1Help* bar() { return M1HelpMngP; }
  static const stMobjString* text_of(stMobj* o) { return o->as<stMobjString>(); }
  // Frames of the menu: the pool, then the bar.
  static void frames(int n) {
    for (int i = 0; i < n; ++i) {
      DF_MOBJ_Play();
      DF_M1HELP_Play();
    }
  }

  // Filled with 0x5A so that a field Init fails to set shows up as garbage instead of a lucky
  // zero.
  menufix::LowCopy area_{std::string(M1HELP_AREA, '\x5A')};
  std::unique_ptr<layoutfix::Installed> layout_;
};

TEST_F(M1Help, InitCarvesTheBarAndTakesItsParentLateInThePool) {
  // Without a bar the state is 0, and the calls below must return without touching anything.
  EXPECT_EQ(DF_M1HELP_GetStat(), 0);
  DF_M1HELP_FadeIn();  // no bar: nothing
  DF_M1HELP_ChangeString("x");
  init();
  EXPECT_EQ(bar(), reinterpret_cast<stM1Help*>(area_.data()));
  ASSERT_NE(bar()->parent, nullptr);
  EXPECT_EQ(slot_of(bar()->parent), M1HELP_PARENT_SLOT + 1);
  EXPECT_EQ(bar()->rect.y, 406);
  EXPECT_EQ(bar()->text[0], 0) << "cleared";
  EXPECT_EQ(DF_M1HELP_GetStat(), M1HELP_IDLE);
}

TEST_F(M1Help, FadesInAndOutAndRebuildsOnlyWhenNotFadingIn) {
  init();
  // The string object is made at once, without a fade. DF_M1HELP_FadeIn then replaces it with one
  // that fades.
  DF_M1HELP_SetString("hello");
  stMobj* first = bar()->string;
  ASSERT_NE(first, nullptr);
  DF_M1HELP_FadeIn();
  EXPECT_EQ(DF_M1HELP_GetStat(), M1HELP_FADE_IN);
  // Deletion is a flag on the object, which can still be read until the pool next plays.
  EXPECT_TRUE(first->flags & MOBJ_DELETE) << "the old string goes";
  stMobj* band = bar()->band;
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->as<stUnitSprite>()->count, 3) << "unit 1g_help of layout 1001";
  EXPECT_GT(slot_of(band), M1HELP_PARENT_SLOT);
  const stMobjString* s = text_of(bar()->string);
  EXPECT_EQ(std::string(s->text.get()), "hello");
  // The object points into the bar's own buffer and holds no copy, so changing that buffer changes
  // what it shows.
  EXPECT_EQ(s->text.get(), bar()->text);
  EXPECT_EQ(s->x, 28);
  EXPECT_EQ(s->y, 411);
  EXPECT_EQ(s->fontAttr, 6);
  EXPECT_EQ(s->baseColour, 0x809B917Du);
  EXPECT_EQ(bar()->string.get()->state, MOBJ_FADE_IN);

  DF_M1HELP_FadeIn();  // fading in: nothing
  EXPECT_EQ(bar()->band.get(), band);
  frames(8);
  EXPECT_EQ(DF_M1HELP_GetStat(), M1HELP_IDLE);

  DF_M1HELP_FadeOut();
  EXPECT_EQ(DF_M1HELP_GetStat(), M1HELP_FADE_OUT);
  // Two frames leave the fade-out unfinished, so the next call meets M1HELP_FADE_OUT and not
  // M1HELP_DONE.
  frames(2);
  DF_M1HELP_FadeIn();  // fading out: a new band
  EXPECT_NE(bar()->band.get(), band);
  EXPECT_TRUE(band->flags & MOBJ_DELETE);
  EXPECT_EQ(DF_M1HELP_GetStat(), M1HELP_FADE_IN);
  DF_M1HELP_FadeOut();
  // A finished fade-out rests in M1HELP_DONE, while a finished fade-in goes back to M1HELP_IDLE.
  frames(10);
  EXPECT_EQ(DF_M1HELP_GetStat(), M1HELP_DONE);
}

TEST_F(M1Help, TwoQuickChangesCrossFadeTheNewestAndCutAt66Bytes) {
  init();
  DF_M1HELP_SetString("zero");
  stMobj* zero = bar()->string;
  // The buffer now holds the new text, so the outgoing object has to be pointed at prevText, or it
  // would show "one" while fading out.
  DF_M1HELP_ChangeString("one");
  stMobj* one = bar()->string;
  EXPECT_EQ(bar()->prevString.get(), zero);
  EXPECT_EQ(std::string(text_of(zero)->text.get()), "zero") << "from the copy";
  // There is a single prevText. It is needed for "one" now, so "zero" cannot finish its fade and
  // is dropped at once.
  DF_M1HELP_ChangeString("two");
  EXPECT_TRUE(zero->flags & MOBJ_DELETE) << "the first old text is deleted at once";
  EXPECT_EQ(bar()->prevString.get(), one);
  EXPECT_EQ(one->state, MOBJ_FADE_OUT);
  EXPECT_EQ(std::string(text_of(one)->text.get()), "one");
  EXPECT_EQ(text_of(one)->text.get(), bar()->prevText);
  stMobj* two = bar()->string;
  EXPECT_EQ(two->state, MOBJ_FADE_IN);
  EXPECT_EQ(std::string(text_of(two)->text.get()), "two");
  EXPECT_EQ(DF_M1HELP_GetStat(), M1HELP_CHANGE);
  frames(8);
  EXPECT_EQ(DF_M1HELP_GetStat(), M1HELP_IDLE);

  const std::string longer(100, 'q');
  DF_M1HELP_ChangeString(longer.c_str());
  EXPECT_EQ(std::string(bar()->text), std::string(66, 'q'));
  // A null pointer counts as an empty string, and the outgoing text is still kept in prevText.
  DF_M1HELP_ChangeString(nullptr);
  EXPECT_EQ(std::string(bar()->text), "");
  EXPECT_EQ(std::string(bar()->prevText), std::string(66, 'q'));
}

TEST_F(M1Help, FinishEndsTheBarWithItsParent) {
  init();
  DF_M1HELP_FadeIn();
  // The change gives the bar a prevString, so all four objects exist when it is finished.
  DF_M1HELP_ChangeString("a");
  // Taken before the finish, which clears the band and string pointers in the bar.
  stMobj* parent = bar()->parent;
  stMobj* band = bar()->band;
  stMobj* a = bar()->string;
  stMobj* old = bar()->prevString;
  DF_M1HELP_Finish();
  for (stMobj* o : {parent, band, a, old}) EXPECT_TRUE(o->flags & MOBJ_DELETE);
  EXPECT_EQ(bar()->band, nullptr);
  EXPECT_EQ(bar()->string, nullptr);
  EXPECT_EQ(DF_M1HELP_GetStat(), M1HELP_DONE);
  // The first play removes the flagged objects; the second, below, then returns 0 for an empty
  // pool.
  frames(1);
  EXPECT_EQ(DF_MOBJ_Play(), 0) << "nothing of the bar stays in the pool";
}

}  // namespace
