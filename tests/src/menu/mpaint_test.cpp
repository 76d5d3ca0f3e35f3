// The paint screen on the booted menu, frame by frame with scripted pads.
#include "src/menu/mpaint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/menu/m_rk.h"
#include "src/menu/mback.h"
#include "src/menu/mcolor.h"
#include "src/menu/mdialog.h"
#include "src/menu/membe_edit.h"
#include "src/menu/mpad.h"
#include "src/menu/mwepcolor1.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/paint_fixture.h"

namespace {

// Drives the paint screen with pad presses and checks the state its objects reach. Each test boots
// the menu with known mechs, opens the screen, presses buttons and runs frames until an object
// reports the wanted state. A confirm on the top level makes a second-level object in `sub`, and
// the emblem level can hold a further screen in `child`. Scene labels are read at the current
// depth of `MBackMng`, so leaving a level has to bring that depth back.
constexpr int k_messages[] = {200112, 200143};
// The text carries the ID itself, 200112 giving "m200112", so comparing dialog text also proves
// which message was chosen.
std::string text_of(int id) { return "m" + std::to_string(id); }

class Paint : public PaintScreenTest {
 protected:
  Paint() { run_limit_ = 120; }
  void SetUp() override {
    PaintScreenTest::SetUp();
    std::vector<menufix::StrEntry> table;
    for (int id : k_messages) table.push_back({uint32_t(id), "n", text_of(id), "n", text_of(id)});
    boot({{4005, menufix::string_table(table)}});
    hold_first_screen();
    mcolor_reset();
    // Every mech carries a right-hand weapon and lacks no mandatory part.
    for (int p = 0; p < M_RK_PLAYERS; ++p)
      for (int k = 0; k < M_RK_SLOTS; ++k) {
        stMenuRK* m = M_RKTable[p].get() + k;
        m->partNo[M_RK_RWEAPON] = 11001;
        m->eqFlags = 0;
        // Clears the two low flag bits before setting the visible one, so whatever state the boot
        // left there does not carry over.
        m->flags = uint8_t((m->flags & ~3) | M_RK_VISIBLE);
      }
  }
  void TearDown() override {
    mcolor_reset();
    PaintScreenTest::TearDown();
  }
  // Uses EXPECT because gtest's ASSERT macros need a void function. A failed creation therefore
  // returns null, and callers assert the result before using it.
  stMobj* open(stMenuRK* mech = nullptr) {
    stMobj* g = DF_MPAINT_NewSystem(nullptr, 0, mech);
    EXPECT_TRUE(g);
    if (g) {
      EXPECT_TRUE(run_until(g, MOBJ_STABLE));
    }
    return g;
  }
  static stPaintSys& sys(stMobj* g) { return *g->as<stPaintSys>(); }
  static std::string dialog_text() { return DlgMng.kind && DlgMng.text ? std::string(DlgMng.text.get()) : ""; }
};

TEST_F(Paint, PreviousFromTheFirstChoiceWrapsOnEveryLevel) {
  stMobj* g = open();
  ASSERT_TRUE(g);
  press(MPAD_UP);
  EXPECT_EQ(sys(g).choice, 2);
  EXPECT_EQ(sys(g).labels->as<stPaintLabels>()->cursorRow, 2);
  press(MPAD_DOWN);
  EXPECT_EQ(sys(g).choice, 0);

  // Colours: three choices.
  press(MPAD_CROSS);
  stMobj* s = sys(g).sub;
  ASSERT_TRUE(s);
  ASSERT_TRUE(run_until(s, MOBJ_STABLE));
  EXPECT_EQ(MBackMng.labels[MBackMng.depth], 37);
  press(MPAD_UP);
  EXPECT_EQ(s->as<stPaintSub>()->choice, 2);
  // Leaves the colour level while the top choice is still 0, so the single DOWN that follows lands
  // on choice 1, the emblem.
  press(MPAD_CIRCLE);
  ASSERT_TRUE(run_until(g, MOBJ_STABLE));

  // Emblem: two choices.
  press(MPAD_DOWN);
  press(MPAD_CROSS);
  s = sys(g).sub;
  ASSERT_TRUE(s);
  ASSERT_TRUE(run_until(s, MOBJ_STABLE));
  EXPECT_EQ(s->as<stPaintSub>()->kind, 1);
  press(MPAD_UP);
  EXPECT_EQ(s->as<stPaintSub>()->choice, 1);
  press(MPAD_UP);
  EXPECT_EQ(s->as<stPaintSub>()->choice, 0);
}

TEST_F(Paint, RefusalsKeepTheScreenOnItsTopLevel) {
  struct Case {
    const char* what;
    int choice;
    void (*spoil)(stMenuRK*);
    int message;
  };
  const Case cases[] = {
      {"weapon colours without weapons", 2,
       [](stMenuRK* m) {
         // Integer division drops the row digits and keeps the kind: 11001 / 1000 * 1000 = 11000,
         // the "none" entry of that kind.
         for (int i = M_RK_RBACK; i <= M_RK_LSPARE; ++i) m->partNo[i] = int16_t(m->partNo[i] / 1000 * 1000);
       },
       200143},
      {"colours with a part missing", 0, [](stMenuRK* m) { m->eqFlags |= 0x10; }, 200112},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reboots for each case, since a spoiled mech would otherwise carry over. The fixture's SetUp
    // has already run, so TearDown comes first and the calls stay paired.
    TearDown();
    SetUp();
    stMobj* g = open();
    ASSERT_TRUE(g);
    // The mech is spoiled only after the screen has opened, so the refusal has to come from a
    // check made at the confirm press.
    c.spoil(M_RKp[0]);
    if (c.choice == 2) press(MPAD_UP);
    ASSERT_EQ(sys(g).choice, c.choice);
    press(MPAD_CROSS);
    run(1);
    EXPECT_EQ(DlgMng.kind, 1);
    EXPECT_EQ(dialog_text(), text_of(c.message));
    EXPECT_FALSE(sys(g).sub);
    run(20);
    press(MPAD_CROSS);
    run(20);
    EXPECT_EQ(DlgMng.kind, 0);
    EXPECT_EQ(g->state, MOBJ_STABLE);
    EXPECT_FALSE(sys(g).sub) << "no sub-screen was made";
    press(MPAD_DOWN);
    EXPECT_EQ(sys(g).choice, (c.choice + 1) % 3) << "the top level takes input again";
  }
}

TEST_F(Paint, LabelsComeBackEightFramesAfterASecondLevelEnds) {
  stMobj* g = open();
  ASSERT_TRUE(g);
  press(MPAD_CROSS);
  stMobj* s = sys(g).sub;
  ASSERT_TRUE(s);
  ASSERT_TRUE(run_until(s, MOBJ_STABLE));
  EXPECT_FALSE(sys(g).labels) << "the top labels left with the fade-out";
  press(MPAD_CIRCLE);
  ASSERT_TRUE(run_until(g, MOBJ_FADE_IN));
  EXPECT_EQ(sys(g).counter, MPAINT_RELABEL_COUNT);
  std::vector<int> counters;
  // The limit of 20 ends the loop if the labels never return; the comparison below then fails
  // instead of hanging.
  while (!sys(g).labels && counters.size() < 20) {
    frame();
    counters.push_back(sys(g).counter);
  }
  // The counter rises by two a frame, and the labels exist again in the frame that reads 31: (31 -
  // 17) / 2 + 1 = 8 frames.
  EXPECT_EQ(counters, (std::vector<int>{17, 19, 21, 23, 25, 27, 29, 31}));
  EXPECT_TRUE(run_until(g, MOBJ_STABLE));
  EXPECT_EQ(MBackMng.labels[MBackMng.depth], 35) << "the colour level popped its label";
}

TEST_F(Paint, EmblemChoicesOpenTheirScreensAndComeBack) {
  stMobj* g = open();
  ASSERT_TRUE(g);
  press(MPAD_DOWN);
  press(MPAD_CROSS);
  stMobj* s = sys(g).sub;
  ASSERT_TRUE(run_until(s, MOBJ_STABLE));
  press(MPAD_DOWN);
  press(MPAD_CROSS);
  stMobj* e = nullptr;
  // The editor does not have to exist right after the press, so the child pointer is polled for up
  // to 60 frames.
  for (int i = 0; i < 60 && !e; ++i) {
    frame();
    e = s->as<stPaintSub>()->child;
  }
  ASSERT_TRUE(e) << "the emblem editor opened";
  ASSERT_TRUE(run_until(e, MOBJ_STABLE));
  EXPECT_EQ(e->as<stEmbEditSys>()->player, 0);
  press(MPAD_CIRCLE);  // nothing changed: it leaves at once
  EXPECT_TRUE(run_until(s, MOBJ_STABLE)) << "the emblem level fades in again";
  EXPECT_EQ(s->as<stPaintSub>()->choice, 1);
}

TEST_F(Paint, WeaponColoursEditThePlayersCurrentMech) {
  stMenuRK* other = M_RKp[1];
  // Copied before the screen opens, because the comparison needs the fade states from before the
  // mech was passed in.
  const int16_t fades[2] = {M_RKp[1]->fadeState, M_RKp[2]->fadeState};
  const int depth = MBackMng.depth;
  stMobj* g = open(other);
  ASSERT_TRUE(g);
  EXPECT_EQ(M_RKp[1]->fadeState, fades[0]) << "a given mech leaves the others as they are";
  EXPECT_EQ(M_RKp[2]->fadeState, fades[1]);
  press(MPAD_UP);
  press(MPAD_CROSS);
  stMobj* w = sys(g).sub;
  ASSERT_TRUE(w);
  // The screen was opened with the mech of slot 1, yet the weapon colours work on slot 0.
  EXPECT_EQ(w->as<stMenuWepColorSelPos>()->mech.get(), M_RKp[0].get());
  run(30);
  EXPECT_EQ(MBackMng.labels[MBackMng.depth], 36);
  press(MPAD_CIRCLE);
  EXPECT_TRUE(run_until(g, MOBJ_STABLE, 200));
  EXPECT_FALSE(sys(g).sub);
  press(MPAD_CIRCLE);
  EXPECT_TRUE(run_until(g, MOBJ_FINISHED, 200));
  EXPECT_EQ(MBackMng.depth, depth) << "every scene label pushed was popped";
}

TEST_F(Paint, WithoutAMechTheOtherTwoFadeOut) {
  stMobj* g = DF_MPAINT_NewSystem(nullptr, 0, nullptr);
  ASSERT_TRUE(g);
  // Read straight after creation with no frame run, so the fade counts still hold their starting
  // value of 5.
  for (int k = 1; k < M_RK_SLOTS; ++k) {
    EXPECT_EQ(M_RKp[k]->fadeState, M_RK_FADING_OUT) << k;
    EXPECT_EQ(M_RKp[k]->fadeFrames, 5) << k;
  }
  EXPECT_NE(M_RKp[0]->fadeState, M_RK_FADING_OUT);
}

}  // namespace
