// The emblem editor's sub-screens on the booted menu: a work record carved as the editor carves
// it, each screen made as the child of a bare parent object and run frame by frame with scripted
// pads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "src/menu/membe.h"
#include "src/menu/menu.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj.h"
#include "src/menu/mpad.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_tex.h"
#include "tests/support/paint_fixture.h"

namespace {

// Fixture for running one sub-screen without the editor object around it. It prepares the work
// record the screens share, fills palette and canvas with patterns in which changes show up, and
// supplies a parent object. Whatever the editor would otherwise set in the record, a test has to
// set itself.
class EmbSub : public PaintScreenTest {
 protected:
  void SetUp() override {
    PaintScreenTest::SetUp();
    boot();
    hold_first_screen();
    // TearDown puts this pointer back, which releases the carved memory before the base fixture
    // shuts down.
    saved_ = MenuWorkp;
    // Rounds the address up to a multiple of 16: 0x1004 becomes 0x1010, while 0x1010 stays as it
    // is.
    uint8_t* at = reinterpret_cast<uint8_t*>((uintptr_t(MenuWorkp.get()) + 15) & ~uintptr_t(15));
    std::memset(at, 0, EME_MOUSE_BYTES + sizeof(EmbEditWork));
    w = reinterpret_cast<EmbEditWork*>(at + EME_MOUSE_BYTES);
    // Moves the free work memory past the record, so that whatever is taken from it next cannot
    // overlap the record.
    MenuWorkp = at + EME_MOUSE_BYTES + sizeof(EmbEditWork);
    w->zoom = w->lastZoom = 2;
    w->gridStep = 1;
    w->paletteAllowed = 1;
    w->posX[3] = 352;
    w->posY[3] = 56;
    // Here i is the storage slot, not the colour index. Even slots get alpha 77, so a screen that
    // sets alpha to 128 leaves a visible trace in them.
    for (int i = 0; i < 256; ++i) {
      w->palette[i][0] = uint8_t(i);
      w->palette[i][1] = uint8_t(3 * i);
      w->palette[i][2] = uint8_t(255 - i);
      w->palette[i][3] = uint8_t(i & 1 ? 128 : 77);
    }
    // Neighbours in a row differ by 31 and neighbours in a column by 128 x 31 + 7, which is 135
    // modulo 256. Both are odd, so no value occurs twice in a row or a column, and a shift or flip
    // cannot go unnoticed.
    for (int i = 0; i < EME_PIXELS; ++i) w->canvas[i] = uint8_t(i * 31 + i / 128 * 7);
    parent = DF_MOBJ_GetNewObject(nullptr);
    ASSERT_TRUE(parent);
  }
  void TearDown() override {
    // Must come before the base TearDown, which should find the work pointer as it was after
    // booting.
    MenuWorkp = saved_;
    PaintScreenTest::TearDown();
  }

  // Frames with `button` held for n frames (its first frame pressed, repeat bit every frame).
  void hold(int button, int n) {
    for (int i = 1; i <= n; ++i) {
      stMPad pads[2] = {pads_with(button, i), {}};
      // The repeat bits are packed eight to a byte: button 13 would be bit 5 of byte 1. Setting
      // the bit in each frame makes n held frames count as n steps.
      pads[0].repeat[button / 8] |= uint8_t(1u << (button % 8));
      frame(pads);
    }
  }
  // The screen made, then frames until it runs (state 0).
  stMobj* started(stMobj* o) {
    EXPECT_TRUE(o);
    if (o) {
      EXPECT_TRUE(run_until(o, MOBJ_STABLE, 10));
    }
    return o;
  }
  // Selects a colour by column and row of the 16 x 16 palette; its index is r * 16 + c, so cell(9,
  // 2) is colour 41.
  void cell(int c, int r) {
    w->posX[2] = int16_t(c);
    w->posY[2] = int16_t(r);
  }
  std::array<int, 2> cursor() const { return {w->posX[2], w->posY[2]}; }
  std::vector<uint8_t> canvas() const { return {w->canvas, w->canvas + EME_PIXELS}; }
  // Returns the raw 1024 bytes in storage order; entry() is the one that translates a colour index
  // into its slot.
  std::vector<uint8_t> palette() const { return {&w->palette[0][0], &w->palette[0][0] + 1024}; }
  std::vector<uint8_t> entry(int index) const {
    const uint8_t* e = w->palette[EME_Csm1(index)];
    return {e, e + 4};
  }
  // Tells whether a sound id has been played since voices_ was last cleared.
  bool voiced(int id) const { return std::find(voices_.begin(), voices_.end(), id) != voices_.end(); }

  EmbEditWork* w = nullptr;
  stMobj* parent = nullptr;
  gptr<uint8_t> saved_;
};

// Colour 0 must stay out of reach of the colour editor, so the cell cursor is checked both at
// entry and on the moves that would step or wrap onto cell (0, 0).
TEST_F(EmbSub, ColourSettingNeverEditsEntryZero) {
  cell(0, 0);
  stMobj* o = started(__SetNewRGBSystemPrev(parent, w));
  ASSERT_TRUE(o);
  EXPECT_EQ(cursor(), (std::array<int, 2>{1, 0})) << "the cursor leaves cell 0 first";
  EXPECT_EQ(w->skipCellZero, 1);
  EXPECT_EQ(w->openPalette, 2);
  EXPECT_EQ(w->undoIsPalette, 1);
  // Every move that would land on cell 0 lands beside it.
  struct Move {
    int fromC, fromR, button, toC, toR;
  } moves[] = {{1, 0, MPAD_LEFT, 15, 0}, {15, 0, MPAD_RIGHT, 1, 0}, {0, 1, MPAD_UP, 0, 15}, {0, 15, MPAD_DOWN, 0, 1},
               {5, 5, MPAD_RIGHT, 6, 5}, {15, 3, MPAD_RIGHT, 0, 3}};
  // From (1, 0), left would reach (0, 0) and goes on to column 15. The last two rows of the table
  // are ordinary moves: (15, 3) wraps to (0, 3), since only cell (0, 0) is skipped, not all of
  // column 0.
  for (const Move& m : moves) {
    cell(m.fromC, m.fromR);
    press(m.button);
    EXPECT_EQ(cursor(), (std::array<int, 2>{m.toC, m.toR})) << m.fromC << "," << m.fromR << " button " << m.button;
  }
  press(MPAD_CIRCLE);
  ASSERT_TRUE(run_until(o, MOBJ_FINISHED, 10));
  EXPECT_EQ(w->paletteActive, 0);
  EXPECT_EQ(w->openPalette, 0);
}

TEST_F(EmbSub, SlidersCancelExactlyAndUndoRestoresThePalette) {
  cell(9, 2);  // index 41, stored in slot 49
  const std::vector<uint8_t> original = palette();
  const std::vector<uint8_t> before = entry(41);
  stMobj* o = started(__SetNewRGBSystemPrev(parent, w));
  ASSERT_TRUE(o);

  // Sliders: green (down once), raised 3 frames, then cancelled.
  press(MPAD_CROSS);
  ASSERT_EQ(o->state, 3);
  // The sliders object is the second pointer in the screen's own data. It has to be read again
  // after each opening, because each opening makes the sliders anew.
  stMobj* rgb = o->as<gptr<stMobj>>()[1];
  ASSERT_TRUE(rgb);
  ASSERT_TRUE(run_until(rgb, MOBJ_STABLE, 5));
  press(MPAD_DOWN);
  hold(MPAD_RIGHT, 3);
  // Slot 49 starts with green 3 x 49 = 147, so three steps bring it to 150, with one sound per
  // step.
  EXPECT_EQ(entry(41)[1], uint8_t(before[1] + 3));
  EXPECT_EQ(entry(41)[3], 128);
  EXPECT_EQ(std::count(voices_.begin(), voices_.end(), 1010), 3);
  press(MPAD_CIRCLE);
  EXPECT_EQ(entry(41), before) << "cancel restores the entry, alpha included";
  ASSERT_TRUE(run_until(o, MOBJ_STABLE, 20));
  EXPECT_EQ(palette(), original);

  // Again: red lowered 2 and confirmed; undo in the cell choice gives back the whole palette.
  press(MPAD_CROSS);
  rgb = o->as<gptr<stMobj>>()[1];
  ASSERT_TRUE(rgb);
  ASSERT_TRUE(run_until(rgb, MOBJ_STABLE, 5));
  hold(MPAD_LEFT, 2);
  press(MPAD_CROSS);
  ASSERT_TRUE(run_until(o, MOBJ_STABLE, 20));
  // The sliders open on red again, although green was chosen last time: red goes from 49 to 47.
  EXPECT_EQ(entry(41)[0], uint8_t(before[0] - 2));
  voices_.clear();
  press(MPAD_SQUARE);
  EXPECT_EQ(palette(), original);
  EXPECT_TRUE(voiced(1003));
}

// Opens the sliders directly, without the cell choice in front, and pushes them past both ends of
// their range. Byte values must stop at 0 and 255 and not wrap around.
TEST_F(EmbSub, SlidersStopAtTheirEnds) {
  cell(3, 0);
  uint8_t* e = w->palette[EME_Csm1(3)];
  e[0] = 1;
  e[2] = 254;
  stMobj* o = started(__SetNewRGBSystem(parent, w));
  ASSERT_TRUE(o);
  // One step takes red from 1 to 0; the other three must have no effect.
  hold(MPAD_LEFT, 4);
  EXPECT_EQ(e[0], 0);
  press(MPAD_UP);  // red wraps to blue
  hold(MPAD_RIGHT, 4);
  EXPECT_EQ(e[2], 255);
  press(MPAD_CROSS);
  EXPECT_TRUE(run_until(o, MOBJ_FINISHED, 20));
}

TEST_F(EmbSub, PaletteKeepsOrPutsTheCursorBack) {
  for (bool keep : {true, false}) {
    cell(4, 4);
    w->paletteActive = 0;
    // Set by hand because no caller has done so; the palette screen resets it to 0 as soon as
    // cross or circle is pressed.
    w->openPalette = 2;
    stMobj* o = started(__SetNewPaletteSystem(parent, w));
    ASSERT_TRUE(o);
    EXPECT_EQ(w->paletteActive, 1);
    press(MPAD_RIGHT);
    press(MPAD_DOWN);
    EXPECT_EQ(cursor(), (std::array<int, 2>{5, 5}));
    press(keep ? MPAD_CROSS : MPAD_CIRCLE);
    EXPECT_EQ(w->openPalette, 0);
    ASSERT_TRUE(run_until(o, MOBJ_FINISHED, 10));
    // Cross keeps the cell that was moved to, while circle returns to the cell that was current
    // when the screen opened.
    EXPECT_EQ(cursor(), (keep ? std::array<int, 2>{5, 5} : std::array<int, 2>{4, 4}));
    EXPECT_EQ(w->paletteActive, 0);
    MobjRequestDelete(o);
  }
}

TEST_F(EmbSub, GradationBetweenTwoCellsAndCancel) {
  cell(0, 0);
  const std::vector<uint8_t> original = palette();
  stMobj* o = started(__SetNewGradSystem(parent, w));
  ASSERT_TRUE(o);
  EXPECT_EQ(cursor(), (std::array<int, 2>{1, 0}));
  // First cell, then circle cancels it.
  press(MPAD_CROSS);
  EXPECT_EQ(w->gradShown, 1);
  press(MPAD_CIRCLE);
  // The sum is a short way to check that both values are back to 0.
  EXPECT_EQ(w->gradShown + w->toolPhase, 0);
  EXPECT_EQ(o->state, MOBJ_STABLE);
  // Cells 1 and 5: entries 2-4 rewritten, 1 and 5 kept.
  press(MPAD_CROSS);
  for (int i = 0; i < 4; ++i) press(MPAD_RIGHT);
  press(MPAD_CROSS);
  EXPECT_EQ(w->gradShown, 0);
  EXPECT_EQ(entry(1), std::vector<uint8_t>(original.begin() + 4, original.begin() + 8));
  // Blue runs from 254 at entry 1 to 250 at entry 5, so the middle entry gets 252, which is 255 -
  // 3.
  EXPECT_EQ(entry(3)[2], uint8_t(255 - 3));
  // The fixture's colours already form an even ramp, so the alpha is the telling change: slot 2
  // held 77 and is now 128.
  EXPECT_EQ(entry(2)[3], 128);
  EXPECT_NE(palette(), original);
  press(MPAD_SQUARE);
  EXPECT_EQ(palette(), original);
  press(MPAD_CIRCLE);
  ASSERT_TRUE(run_until(o, MOBJ_FINISHED, 10));
  EXPECT_EQ(cursor(), (std::array<int, 2>{1, 0})) << "the cursor at entry comes back";
}

TEST_F(EmbSub, ShiftRight128TimesAndUndo) {
  const std::vector<uint8_t> original = canvas();
  stMobj* o = started(__SetNewShiftSystem(parent, w));
  ASSERT_TRUE(o);
  hold(MPAD_RIGHT, 1);
  // The pixels pushed out on the right come back in on the left, so column 0 receives the old
  // column 127.
  EXPECT_EQ(w->canvas[0], original[127]);
  // Together with the first step this makes 128 shifts, a full turn of the canvas, after which the
  // picture must be the original again.
  hold(MPAD_RIGHT, 127);
  EXPECT_EQ(canvas(), original);
  press(MPAD_DOWN);
  const std::vector<uint8_t> shifted = canvas();
  EXPECT_EQ(w->canvas[5], original[127 * 128 + 5]);
  // One undo step covers everything shifted; square again redoes.
  voices_.clear();
  press(MPAD_SQUARE);
  EXPECT_EQ(canvas(), original);
  EXPECT_EQ(voices_, std::vector<int>{1003});
  press(MPAD_SQUARE);
  // Square swaps the canvas with the undo copy, so a second press brings the shifted picture back.
  EXPECT_EQ(canvas(), shifted);
  press(MPAD_CIRCLE);
  EXPECT_TRUE(run_until(o, MOBJ_FINISHED, 10));
}

TEST_F(EmbSub, MirrorAnAreaChosenWithTheCursor) {
  const std::vector<uint8_t> original = canvas();
  stMobj* o = started(__SetNewMirrorSystem(parent, w));
  ASSERT_TRUE(o);
  // A one-pixel-wide column area: left-right flips change nothing.
  w->posX[0] = 50;
  w->posY[0] = 10;
  press(MPAD_CROSS);
  EXPECT_EQ(w->toolPhase, 1);
  for (int i = 0; i < 5; ++i) press(MPAD_DOWN);
  EXPECT_EQ(w->posY[0], 15);
  press(MPAD_CROSS);
  // Both corners belong to the area: rows 10 to 15 make a height of 15 - 10 + 1 = 6, and the
  // unmoved column a width of 1.
  EXPECT_EQ((std::array<int, 5>{w->areaX, w->areaY, w->areaW, w->areaH, w->toolPhase}),
            (std::array<int, 5>{50, 10, 1, 6, 2}));
  press(MPAD_RIGHT);
  EXPECT_EQ(canvas(), original);
  // Upside down flips it; flipping again restores it.
  press(MPAD_UP);
  EXPECT_EQ(w->canvas[10 * 128 + 50], original[15 * 128 + 50]);
  press(MPAD_DOWN);
  EXPECT_EQ(canvas(), original);
  // Released, then a 3 x 2 area flipped left to right.
  press(MPAD_CROSS);
  EXPECT_EQ(w->toolPhase + w->anchorShown, 0);
  // The cursor is still at (50, 15) from the first area. Two steps right and one up span columns
  // 50-52 and rows 14-15, so this area grows upwards from its anchor.
  press(MPAD_CROSS);
  press(MPAD_RIGHT);
  press(MPAD_RIGHT);
  press(MPAD_UP);
  press(MPAD_CROSS);
  press(MPAD_LEFT);
  // Within the area column x trades with 50 + 52 - x: columns 50 and 52 change places and 51
  // stays.
  EXPECT_EQ(w->canvas[14 * 128 + 50], original[14 * 128 + 52]);
  EXPECT_EQ(w->canvas[15 * 128 + 52], original[15 * 128 + 50]);
  press(MPAD_SQUARE);
  EXPECT_EQ(canvas(), original);
  press(MPAD_CIRCLE);
  EXPECT_TRUE(run_until(o, MOBJ_FINISHED, 10));
  EXPECT_EQ(w->anchorShown, 0);
}

TEST_F(EmbSub, CanvasCursorLeavesTheViewAtItsEdge) {
  stMobj* o = started(__SetNewMirrorSystem(parent, w));
  ASSERT_TRUE(o);
  w->posX[0] = 127;
  w->posY[0] = 0;
  press(MPAD_RIGHT);
  EXPECT_EQ(w->posX[0], 127);
  EXPECT_EQ(w->posX[3], 609) << "the cursor sync puts the pointer on the crossed edge";
  EXPECT_EQ(w->pointerOut & 15, 2);
  // Outside, the pointer moves 2 pixels, kept within its range.
  press(MPAD_RIGHT);
  EXPECT_EQ(w->posX[3], 608);
  press(MPAD_LEFT);
  EXPECT_EQ(w->posX[3], 606);
  // Cross with the pointer outside scrolls instead of choosing: at zoom 2 nothing moves.
  press(MPAD_RIGHT);
  // No editor is running here to work out the direction, so the test supplies it before cross
  // starts the scroll.
  w->scrollDir = 2;
  press(MPAD_CROSS);
  EXPECT_EQ(o->state, MOBJ_MOVING);
  // The cross was used up by the scroll and did not set the first corner of an area.
  EXPECT_EQ(w->toolPhase, 0);
  // One frame of delay and sixteen of scrolling, after which the screen takes input again.
  run(17);
  EXPECT_EQ(o->state, MOBJ_STABLE);
  EXPECT_EQ(w->viewX, 0);
}

TEST_F(EmbSub, RotationAndClearFinishAtOnce) {
  const std::vector<uint8_t> original = canvas();
  for (int option : {0, 1, 2}) {
    w->option = int8_t(option);
    // Not passed through started(), since these screens do their work while being made and are
    // already finished when returned.
    stMobj* o = __SetNewRotSystem(parent, w);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->state, MOBJ_FINISHED);
    EXPECT_EQ(std::memcmp(w->undoCanvas, original.data(), EME_PIXELS), 0);
    std::vector<uint8_t> want(original);
    // Quarter turns needed for options 0, 1 and 2. The expected picture is built by repeating a
    // single quarter turn, so option 1 is checked as three turns.
    const int turns[3] = {1, 3, 2};
    std::vector<uint8_t> old;
    for (int t = 0; t < turns[option]; ++t) {
      // Each turn reads from a copy, because writing in place would overwrite pixels that are
      // still to be read. The turn is clockwise: old (0, 0) is read for j = 0, k = 127 and lands
      // in the top right corner.
      old = want;
      for (int j = 0; j < 128; ++j)
        for (int k = 0; k < 128; ++k) want[j * 128 + k] = old[(127 - k) * 128 + j];
    }
    EXPECT_EQ(canvas(), want) << option;
    // Brings the original picture back, so each option starts from the same canvas.
    __EME_UndoSwap(w);
    MobjRequestDelete(o);
  }
  stMobj* c = __SetNewClearSystem(parent, w);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->state, MOBJ_FINISHED);
  EXPECT_EQ(canvas(), std::vector<uint8_t>(EME_PIXELS, 0));
  __EME_UndoSwap(w);
  EXPECT_EQ(canvas(), original);
}

TEST_F(EmbSub, SlidersThatCannotBeMadeLeaveTheCellChoice) {
  cell(2, 2);
  stMobj* o = started(__SetNewRGBSystemPrev(parent, w));
  ASSERT_TRUE(o);
  std::vector<stMobj*> fill;
  while (stMobj* f = DF_MOBJ_GetNewObject(o)) fill.push_back(f);
  LogCapture log;
  press(MPAD_CROSS);
  // When the sliders cannot be made, the cell choice must stay in its own state; waiting for a
  // missing child would leave it stuck.
  EXPECT_EQ(o->state, MOBJ_STABLE);
  EXPECT_EQ(log.starting("membe: ").size(), 1u);
  for (stMobj* f : fill) MobjRequestDelete(f);
  frame();
  press(MPAD_CROSS);
  EXPECT_EQ(o->state, 3) << "with room the sliders open";
}

TEST_F(EmbSub, TextChooserPlacingAndItsGlyphTable) {
  // Allocating and freeing at once reveals where a block of this size lands while the heap is
  // unused by the screen. The same request gets another address while the glyph table exists, and
  // this one again after the screen has given it back.
  void* probe = DF_MMM_Alloc(0, 576);
  ASSERT_TRUE(probe);
  DF_MMM_Free(0, probe);
  w->option = 2;  // 24-pixel font: 8 x 6 glyphs
  stMobj* o = started(__SetNewTextSystem(parent, w));
  ASSERT_TRUE(o);
  void* during = DF_MMM_Alloc(0, 576);
  EXPECT_NE(during, probe) << "the glyph table holds its block";
  DF_MMM_Free(0, during);
  // While a glyph is being chosen, both colour picking and the palette are switched off; placing
  // turns picking on.
  EXPECT_EQ(w->pickAllowed + w->paletteAllowed, 0);

  // Phase 0: the glyph cursor wraps (6 rows); the canvas cursor stays.
  w->posX[0] = w->posY[0] = 64;
  press(MPAD_UP);
  press(MPAD_LEFT);
  EXPECT_EQ((std::array<int, 2>{w->posX[0], w->posY[0]}), (std::array<int, 2>{64, 64}));
  // Cross places: the outline is the glyph size and follows the canvas cursor.
  press(MPAD_CROSS);
  EXPECT_EQ((std::array<int, 4>{w->toolPhase, w->anchorShown, w->pickAllowed, w->areaX}),
            (std::array<int, 4>{1, 1, 1, 24}));
  press(MPAD_RIGHT);
  EXPECT_EQ(w->posX[0], 65);
  // Triangle picks the colour under the cursor.
  w->canvas[64 * 128 + 65] = 0x3C;
  press(MPAD_TRIANGLE);
  // Colour 0x3C is 60 = 3 x 16 + 12, which is column 12 of row 3.
  EXPECT_EQ(cursor(), (std::array<int, 2>{12, 3}));
  // Circle cancels placing, a second circle closes and gives the table back.
  press(MPAD_CIRCLE);
  EXPECT_EQ(w->toolPhase + w->anchorShown + w->pickAllowed, 0);
  EXPECT_EQ(o->state, MOBJ_STABLE);
  press(MPAD_CIRCLE);
  ASSERT_TRUE(run_until(o, MOBJ_FINISHED, 20));
  void* after = DF_MMM_Alloc(0, 576);
  EXPECT_EQ(after, probe);
  DF_MMM_Free(0, after);
}

// A 4-bit glyph texture: 256 x 64 texels, texel value 1 (opaque) everywhere but a marked texel.
std::string glyph_texture(int transparentX, int transparentY) {
  // Texels are packed two to a byte, so 256 x 64 of them take 8192 bytes, and the 16 palette
  // entries follow the pixels. The sizes are given as powers of two: 8 for 256 and 6 for 64.
  menufix::MenuTm2 t;
  t.psm = 20;
  t.tw = 8;
  t.th = 6;
  std::string img = menufix::menu_tm2(t);
  const size_t pixels = 32, bytes = 256 * 64 / 2;
  for (size_t i = 0; i < bytes; ++i) img[pixels + i] = char(0x11);
  const size_t at = pixels + size_t(transparentY * 256 + transparentX) / 2;
  // Even texels sit in the low nibble and odd ones in the high nibble. For x = 25 the byte becomes
  // 0x01, which clears that texel and leaves its neighbour at x = 24 opaque.
  img[at] = char(transparentX & 1 ? 0x01 : 0x10);  // the texel's nibble becomes 0
  const size_t clut = pixels + bytes;
  // Transparency comes from the palette: entry 0 has alpha 0 and the others 0x80.
  for (int e = 0; e < 16; ++e) img[clut + 4 * e + 3] = char(e == 0 ? 0 : 0x80);
  return img;
}

TEST_F(EmbSub, GlyphStampIsCutAtTheCanvasEdge) {
  // Font 2 (24 pixels, 10 per row, v 0): glyph 11 starts at texel (24, 24).
  const std::string img = glyph_texture(24 + 1, 24 + 0);
  menufix::LowCopy tex(img);
  std::memset(w->canvas, 0, EME_PIXELS);
  // Cell (5, 4) is colour 4 x 16 + 5 = 69 = 0x45, the value expected in the stamped pixels.
  cell(5, 4);
  w->posX[0] = w->posY[0] = 120;
  // Glyph 11 is in column 11 % 10 = 1 and row 11 / 10 = 1 of the font. Its top left corner goes to
  // (120, 120), so 8 x 8 of its 24 x 24 texels fall on the canvas and the rest must be dropped,
  // not wrapped to another row.
  __EME_StampGlyph(w, tex.data(), 2, 11);
  int written = 0;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x)
      if (w->canvas[y * 128 + x]) {
        ++written;
        EXPECT_TRUE(x >= 120 && y >= 120) << x << "," << y;
        EXPECT_EQ(w->canvas[y * 128 + x], 0x45);
      }
  EXPECT_EQ(written, 63) << "64 texels inside the canvas, one transparent (the upper nibble)";
  // The cleared texel is (1, 0) within the glyph, so canvas pixel (121, 120) keeps its old value.
  EXPECT_EQ(w->canvas[120 * 128 + 121], 0);

  // At the origin the whole 24 x 24 glyph lands.
  std::memset(w->canvas, 0, EME_PIXELS);
  w->posX[0] = w->posY[0] = 0;
  __EME_StampGlyph(w, tex.data(), 2, 11);
  EXPECT_EQ(std::count_if(w->canvas, w->canvas + EME_PIXELS, [](uint8_t v) { return v != 0; }), 24 * 24 - 1);
}

}  // namespace
