// Extended windows: moves and fades frame by frame, the styles that draw a frame or a text, the
// move to a layout item, the pulse, and the record a layout item gives.
#include "src/menu/windowex.h"

#include <gtest/gtest.h>

#include <vector>

#include "src/lib/layout.h"
#include "tests/support/layout_file.h"
#include "tests/support/menu_compound.h"
#include "tests/support/menu_kicks.h"

namespace {

using Ints = std::vector<int>;
// Follows extended windows through moves, fades, drawing and pulses, comparing whole rectangles as
// four integers. A window's rectangle and its fade advance separately, one step for each pass, and
// its state depends on both when it fades in. Windows are made either from a rectangle or from a
// layout item, which also supplies colour, blending and a default style. Drawing is judged from
// the captured sprites and glyphs.
Ints R(stMobj* w) {
  stMenuRect r;
  WindowEx_GetRect(w, &r);
  return {r.x, r.y, r.w, r.h};
}

// The four blend fields hold 2, 1, 0 and 3, all different, so that two swapped fields would change
// the packed register value.
layoutfix::Record window_record() {
  layoutfix::Unit u = layoutfix::numbered_unit(1);
  u.value[0] = 13;  // the unit's window style
  u.parts[0].colour = 0x60403020u;
  u.parts[0].blend[0] = 2;
  u.parts[0].blend[1] = 1;
  u.parts[0].blend[2] = 0;
  u.parts[0].blend[3] = 3;
  u.parts[0].fix = 0x55;
  return {{{"win", 0, 200, 100}}, {u}};
}

using WindowEx = MenuCompoundTest;

// The rectangle has its own mover, which does not look at the window's state: it runs on through a
// fade-out and can be started again on a finished window.
TEST_F(WindowEx, MovesAtOnceOrOverFramesWhateverItsState) {
  const stMenuRect r{10, 20, 100, 40};
  stMobj* w = WindowEx_New(nullptr, 1, &r, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(MObj_GetMyClassInfo(w), &StMWindow_s_ClassInfo);
  EXPECT_EQ(StMWindow_s_ClassInfo.size, 192);
  const stMenuRect to{40, 80, 100, 40};
  WindowEx_Move(w, &to, 0);
  EXPECT_EQ(R(w), (Ints{40, 80, 100, 40}));
  EXPECT_EQ(WindowEx_IsMoving(w), 0);

  // A move of 3 frames runs on while the window fades out and after it finished.
  WindowEx_ResetRect(w, 3);
  // The reset goes back to the rectangle given at creation, from 40, 80 to 10, 20 in 3 frames: 10
  // less in x and 20 less in y each time.
  WindowEx_SetFadeOut(w);
  std::vector<Ints> rects;
  std::vector<int> states, moving;
  for (int i = 0; i < 8; ++i) {
    pass();
    rects.push_back(R(w));
    states.push_back(w->state);
    moving.push_back(WindowEx_IsMoving(w));
  }
  EXPECT_EQ(rects[0], (Ints{30, 60, 100, 40}));
  EXPECT_EQ(rects[1], (Ints{20, 40, 100, 40}));
  EXPECT_EQ(rects[2], (Ints{10, 20, 100, 40}));
  // The flag is already 0 on the pass that reaches the target, so two passes report moving for a
  // move of 3 frames.
  EXPECT_EQ(moving, (std::vector<int>{1, 1, 0, 0, 0, 0, 0, 0}));
  // The fade-out shows state 2 for five passes and ends in state 5, MOBJ_FINISHED, on the sixth.
  EXPECT_EQ(states, (std::vector<int>{2, 2, 2, 2, 2, 5, 5, 5}));
  // Finished, it still moves.
  const stMenuIVec2 d{5, -5};
  WindowEx_MoveAddPos(w, &d, 2);
  pass(2);
  EXPECT_EQ(R(w), (Ints{15, 15, 100, 40}));
  EXPECT_EQ(w->state, MOBJ_FINISHED);

  // A fade-in ends when neither mover runs.
  WindowEx_SetFadeIn(w);
  // The cast hands over the rectangle's leading x and y; the width and height stay as they are.
  WindowEx_MovePos(w, reinterpret_cast<const stMenuIVec2*>(&to), 8);
  // Two of the 8 move frames are still to come, which is enough to hold the window in its fade-in.
  pass(6);
  EXPECT_EQ(w->state, MOBJ_FADE_IN) << "the rect still glides";
  pass(2);
  EXPECT_EQ(w->state, MOBJ_STABLE);
  EXPECT_EQ(R(w), (Ints{40, 80, 100, 40}));

  // rects[0] still holds 30, 60, 100, 40, so the zeros prove that a null window clears the
  // caller's rectangle.
  WindowEx_GetRect(nullptr, reinterpret_cast<stMenuRect*>(rects[0].data()));
  EXPECT_EQ(rects[0], (Ints{0, 0, 0, 0}));
  EXPECT_EQ(WindowEx_GetFlag(nullptr), 0u);
}

TEST_F(WindowEx, MoveToLayoutAndTheRecordOfAnItem) {
  layoutfix::Installed lo({{7, window_record()}});
  stMobj* w = WindowEx_NewFromLayout(nullptr, 0, lo.record(7), "win");
  ASSERT_NE(w, nullptr);
  const StMWindow* v = mobj_view<StMWindow>(w);
  // Style 0 in the call means take the unit's value, 13; the window made with 36 below keeps the
  // style it was given.
  EXPECT_EQ(v->style, 13) << "the unit's style";
  EXPECT_EQ(v->colour, 0x60403020u);
  // Two bits for each blend field from the lowest up: 2 + 4 + 0 + 192 = 0xC6. The fixed value goes
  // into the second word.
  EXPECT_EQ(v->alphaReg[0], 2u | 1u << 2 | 0u << 4 | 3u << 6);
  EXPECT_EQ(v->alphaReg[1], 0x55u);
  // The item's position is 200, 100; the further 20 in y and the size of 8 by 4 come from the
  // unit's part.
  EXPECT_EQ(R(w), (Ints{200, 120, 8, 4}));
  EXPECT_EQ(mobj_view<StMWindow>(WindowEx_NewFromLayout(nullptr, 36, lo.record(7), "win"))->flags & MWINEX_BLINK,
            MWINEX_BLINK)
      << "the given style, 36 blinking";

  const stMenuRect r{1, 2, 3, 4};
  WindowEx_Move(w, &r, 0);
  // A missing item returns 0 and leaves the window where it is, at 1, 2, 3, 4.
  EXPECT_EQ(WindowEx_MoveToLayout(w, lo.record(7), "missing", 0), 0);
  EXPECT_EQ(R(w), (Ints{1, 2, 3, 4}));
  EXPECT_EQ(WindowEx_MoveToLayout(w, lo.record(7), "win", 0), 1);
  EXPECT_EQ(R(w), (Ints{200, 120, 8, 4}));
  // A missing item gives an all-zero record.
  stMobj* z = WindowEx_NewFromLayout(nullptr, 5, lo.record(7), "missing");
  EXPECT_EQ(R(z), (Ints{0, 0, 0, 0}));
  EXPECT_EQ(mobj_view<StMWindow>(z)->colour, 0u);
}

// Each style gets the same string, so whether glyphs appear depends on the style alone.
TEST_F(WindowEx, OnlyTheTextStylesDrawTheirTextAndSomeStylesNoFrame) {
  register_textures({1001, 1004, 1008});
  const stMenuRect r{100, 100, 200, 30};
  const struct {
    int style;
    bool frame, text;
  } cases[] = {{3, true, true}, {4, true, false}, {12, false, false}, {20, false, false}, {36, true, false}};
  for (const auto& c : cases) {
    // Starts the objects afresh for each style, so the previous window is not drawn into this
    // capture.
    DF_MOBJ_Init(MenuObjTopp.get());
    stMobj* w = WindowEx_New(nullptr, c.style, &r, nullptr);
    WindowEx_SetString(w, "AB");
    WindowEx_SetStringPos(w, 4, 6);
    MenuKickCapture cap;
    DF_MOBJ_Draw();
    EXPECT_EQ(!menukick::tex_sprites(cap.kicks).empty(), c.frame) << "style " << c.style;
    const auto glyphs = menukick::font_glyphs(cap.kicks);
    EXPECT_EQ(!glyphs.empty(), c.text) << "style " << c.style;
    // The check above does not stop the test, so the glyph list is tested again before it is
    // indexed.
    if (c.text && !glyphs.empty()) {
      // The window's x of 100 plus the text offset of 4.
      EXPECT_EQ(glyphs[0][0], 104);
      EXPECT_EQ(glyphs[0][3], 128) << "the window's alpha";
    }
  }
}

// The alpha is 128 times the pulse level, rounded down: 243/256 gives 121 and 255/256 gives 127.
// After the wrap it loses 2 a frame, from 124 at counter 4 to 92 at counter 20.
TEST_F(WindowEx, PulseOfABlinkingWindow) {
  register_textures({1004});
  const stMenuRect r{100, 100, 200, 30};
  stMobj* w = WindowEx_New(nullptr, 36, &r, nullptr);  // blinks from the start
  std::vector<int> alphas;
  // Drawing comes before the pass, so round k shows counter k, and the loop leaves the counter at
  // 21.
  for (int k = 0; k <= 20; ++k) {
    MenuKickCapture cap;
    DF_MOBJ_Draw();
    const auto s = menukick::tex_sprites(cap.kicks);
    ASSERT_FALSE(s.empty());
    alphas.push_back(int(s[0].rgba >> 24));
    pass();
  }
  // Counter 0 (never blinked) 243/256; it rises to 255/256 at 3, wraps and falls by 4/256 a frame.
  const std::vector<int> want = {121, 123, 125, 127, 124, 122, 120, 118, 116, 114, 112,
                                 110, 108, 106, 104, 102, 100, 98, 96, 94, 92};
  EXPECT_EQ(alphas, want);
  WindowEx_BlinkEnd(w);
  pass(3);
  MenuKickCapture cap;
  DF_MOBJ_Draw();
  // One step below the 92 of counter 20. Three more passes would have brought it down to 84.
  EXPECT_EQ(int(menukick::tex_sprites(cap.kicks)[0].rgba >> 24), 90) << "the counter holds at 21";
}

}  // namespace
