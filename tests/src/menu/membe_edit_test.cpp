// The emblem editor screen on the booted menu, frame by frame with scripted pads.
#include "src/menu/membe_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "src/menu/emb.h"
#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/paint_fixture.h"

namespace {

// Gives each message id its own distinct text, so a test can tell from the shown string which id
// was looked up: id 7 becomes "m7".
std::string text_of(int id) { return "m" + std::to_string(id); }

// Fixture that boots the menu with a small string table, writes a known emblem for player 0 and
// keeps byte copies of it. Tests open the editor with open(), reach into its work record through
// work(), and compare the stored emblem with the copies afterwards.
class EmblemEditor : public PaintScreenTest {
 protected:
  EmblemEditor() { run_limit_ = 120; }
  void SetUp() override {
    PaintScreenTest::SetUp();
    std::vector<menufix::StrEntry> table;
    // Twelve help texts, one for each entry of the main menu's 4 x 3 grid; the entry's index is
    // added to MEMBE_HELP_BASE.
    for (int id = MEMBE_HELP_BASE; id < MEMBE_HELP_BASE + 12; ++id)
      table.push_back({uint32_t(id), "n", text_of(id), "n", text_of(id)});
    table.push_back({uint32_t(MEMBE_LEAVE_MESSAGE), "n", text_of(MEMBE_LEAVE_MESSAGE), "n", text_of(MEMBE_LEAVE_MESSAGE)});
    boot({{4005, menufix::string_table(table)}});
    hold_first_screen();
    membe_edit_reset();
    // Player 0's emblem: a diagonal of colour 5 on colour 1, palette entry i = (i, 2i, 3i, 128).
    uint8_t pixels[EMBLEM_PIXEL_BYTES];
    uint8_t palette[EMBLEM_PALETTE_BYTES];
    // Pixel i lies at column i % 128, row i / 128, so i = 129 is (1, 1) and gets 5 while i = 130
    // is (2, 1) and gets 1.
    for (int i = 0; i < EMBLEM_PIXEL_BYTES; ++i) pixels[i] = (i % 128) == (i / 128) ? 5 : 1;
    for (int i = 0; i < 256; ++i) {
      // The products are cut to a byte: entry 100 has green 200, but its blue is 300 - 256 = 44.
      palette[4 * i] = uint8_t(i);
      palette[4 * i + 1] = uint8_t(2 * i);
      palette[4 * i + 2] = uint8_t(3 * i);
      palette[4 * i + 3] = 128;
    }
    // The large emblem has to be complete before the small one, which is made from it. The copies
    // are taken last, so they hold exactly what the editor will find.
    DF_EMB_MakeTm2Header(EmblemTM2[0], 0, EMBLEM_TBP, EMBLEM_CBP);
    DF_EMB_MakeTm2(EmblemTM2[0], pixels, palette);
    DF_EMB_MakeSmallEmblem(EmblemSTM2[0], EmblemTM2[0]);
    std::memcpy(image_, EmblemTM2[0], sizeof image_);
    std::memcpy(small_, EmblemSTM2[0], sizeof small_);
  }
  void TearDown() override {
    membe_edit_reset();
    PaintScreenTest::TearDown();
  }
  // Makes the editor and runs frames until it takes input. Returns null when no object could be
  // made, which is why callers assert on the result before using it.
  stMobj* open(stMenuRK* mech = nullptr) {
    stMobj* s = DF_MEMBE_NewSystem(nullptr, 0, mech);
    EXPECT_TRUE(s);
    if (s) {
      EXPECT_TRUE(run_until(s, MOBJ_STABLE));
    }
    return s;
  }
  // The record lives in menu work memory that the editor gives back when it finishes, so use the
  // pointer only while the editor is running.
  static EmbEditWork* work(stMobj* s) { return s->as<stEmbEditSys>()->work; }
  // A direction press: the editor reads its repeat word one frame later.
  void step(int button) {
    press(button);
    run(1);
  }
  // Moves the main-menu cursor to entry (from entry 0) and opens it.
  void choose(int entry) {
    // Entries lie four to a row: entry 6 needs 6 % 4 = 2 steps right and 6 / 4 = 1 step down. Only
    // the cursor moves here; the callers press cross themselves.
    for (int i = 0; i < entry % 4; ++i) step(MPAD_RIGHT);
    for (int i = 0; i < entry / 4; ++i) step(MPAD_DOWN);
  }
  static std::string help_text() { return M1HelpMngP ? std::string(M1HelpMngP->text) : ""; }
  // An empty string means no dialog is up or it has no text, so comparing with text_of() also
  // proves that the dialog is open.
  static std::string dialog_text() { return DlgMng.kind && DlgMng.text ? std::string(DlgMng.text.get()) : ""; }

  // Pixels and palette (the menu mechs' upload rewrites the header's bases every frame).
  bool image_kept() const { return std::memcmp(EmblemTM2[0] + 32, image_ + 32, sizeof image_ - 32) == 0; }
  // Skips the 32 header bytes for the same reason as image_kept().
  bool small_kept() const { return std::memcmp(EmblemSTM2[0] + 32, small_ + 32, sizeof small_ - 32) == 0; }

  uint8_t image_[EMBLEM_IMAGE_BYTES];
  uint8_t small_[EMBLEM_SMALL_BYTES];
};

TEST_F(EmblemEditor, OpensOnTheEmblemAndLeavesUnchangedWithoutADialog) {
  // Read before the editor opens, because opening moves the work pointer; the end of the test
  // expects this exact value again.
  const uint8_t* workp = MenuWorkp;
  stMobj* s = open();
  ASSERT_TRUE(s);
  EmbEditWork* w = work(s);
  // The record must be 16-byte aligned and lie directly behind the mouse block of EME_MOUSE_BYTES.
  // The sub-screen tests carve their record by the same layout.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(w) - reinterpret_cast<uint8_t*>(eMouse.get()), EME_MOUSE_BYTES);
  // The canvas is a plain copy of the pixels that follow the 32-byte header, and the undo canvas
  // starts equal to it.
  EXPECT_EQ(std::memcmp(w->canvas, EmblemTM2[0] + 32, EME_PIXELS), 0);
  EXPECT_EQ(std::memcmp(w->undoCanvas, w->canvas, EME_PIXELS), 0);
  EXPECT_EQ(w->zoom, 2);
  EXPECT_EQ(w->gridStep, 1);
  EXPECT_EQ(w->posX[3], 352);
  EXPECT_EQ(w->posY[3], 56);
  EXPECT_EQ(help_text(), text_of(MEMBE_HELP_BASE));
  EXPECT_EQ(M_RKp[0]->flags & M_RK_VISIBLE, 0) << "the player's mechs are hidden";
  // No mouse in this system: the record stays reset.
  EXPECT_EQ(eMouse->probe, 1);
  EXPECT_EQ(eMouse->device, -1);
  EXPECT_EQ(eMouse->buttons, 0u);

  press(MPAD_CIRCLE);
  run(1);
  EXPECT_EQ(DlgMng.kind, 0) << "nothing changed: no dialog";
  EXPECT_TRUE(run_until(s, MOBJ_FINISHED));
  EXPECT_TRUE(image_kept());
  EXPECT_TRUE(small_kept());
  EXPECT_EQ(MenuWorkp.get(), workp) << "the work memory is given back";
  EXPECT_NE(M_RKp[0]->flags & M_RK_VISIBLE, 0) << "the mech fades in again";
}

// Covers the three ways out of a changed emblem. The edits go straight into the work record, so
// the stored image can change only through the answer to the dialog.
TEST_F(EmblemEditor, LeaveDialogKeepsOrWritesTheEmblem) {
  struct Case {
    const char* what;
    bool yes;
    bool mech;
  };
  const Case cases[] = {
      {"no keeps the emblem", false, false},
      {"yes writes it and the small emblem", true, false},
      {"yes with a menu mech leaves the small emblem", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // gtest has already run SetUp once, so each case first tears that down and boots afresh;
    // otherwise an emblem written by one case would be the starting point of the next. The last
    // SetUp is matched by gtest's own TearDown.
    TearDown();
    SetUp();
    stMobj* s = open(c.mech ? M_RKp[0].get() : nullptr);
    ASSERT_TRUE(s);
    EmbEditWork* w = work(s);
    w->canvas[0] = 9;  // pixel (0, 0)
    // Index 2 * 128 + 4 is pixel (4, 2). Both of its coordinates are even, so it survives the
    // halving and can be looked up in the small emblem at (2, 1).
    w->canvas[2 * 128 + 4] = 0;
    EME_PaletteEntry(w, 9)[1] = 77;
    press(MPAD_CIRCLE);
    run(1);
    EXPECT_EQ(DlgMng.kind, 2);
    EXPECT_EQ(dialog_text(), text_of(MEMBE_LEAVE_MESSAGE));
    run(20);
    // The dialog starts on "no": cross alone keeps the emblem, and left has to come first to
    // choose "yes".
    if (c.yes) press(MPAD_LEFT);
    press(MPAD_CROSS);
    ASSERT_TRUE(run_until(s, MOBJ_FINISHED));
    if (!c.yes) {
      EXPECT_TRUE(image_kept());
      EXPECT_TRUE(small_kept());
      continue;
    }
    // Layout of the image: 32 header bytes, then 128 x 128 = 16384 pixel bytes, then the palette
    // at 32 + 16384 = 16416.
    const uint8_t* img = EmblemTM2[0];
    EXPECT_EQ(img[32], 9);
    EXPECT_EQ(img[32 + 2 * 128 + 4], 0);
    EXPECT_EQ(img[32 + 5], 1) << "the rest of the picture is kept";
    // The palette is stored in CSM1 order, where indices 8-15 and 16-23 of each group of 32 trade
    // places. Colour 9 is therefore found in slot 17, not in slot 9.
    EXPECT_EQ(img[16416 + 4 * EME_Csm1(9) + 1], 77);
    // The fixture gave colour 0 an alpha of 128, so a zero here shows that writing the emblem
    // cleared it.
    EXPECT_EQ(std::memcmp(img + 16416, "\0\0\0\0", 4), 0) << "colour 0 is transparent";
    if (c.mech) {
      EXPECT_TRUE(small_kept());
    } else {
      EXPECT_EQ(EmblemSTM2[0][32], 9) << "small pixel (0, 0) = pixel (0, 0)";
      EXPECT_EQ(EmblemSTM2[0][32 + 1 * 64 + 2], 0) << "small pixel (2, 1) = pixel (4, 2)";
    }
  }
}

TEST_F(EmblemEditor, ClosingTheDialogWithoutAnAnswerReturnsToTheMenu) {
  stMobj* s = open();
  ASSERT_TRUE(s);
  // Any difference from the stored emblem will do; without one, circle would leave the editor and
  // no dialog would open.
  work(s)->canvas[7] = 3;
  press(MPAD_CIRCLE);
  run(20);
  press(MPAD_CIRCLE);  // closes the dialog unanswered
  EXPECT_TRUE(run_until(s, MOBJ_STABLE, 30));
  step(MPAD_RIGHT);
  EXPECT_EQ(s->as<stEmbEditSys>()->menuIndex, 1) << "the main state takes input again";
}

TEST_F(EmblemEditor, MenuCursorWrapsAndTheHelpFollows) {
  stMobj* s = open();
  ASSERT_TRUE(s);
  step(MPAD_LEFT);  // column 0 -> 3
  step(MPAD_UP);    // row 0 -> 2
  // The index is row x 4 + column: row 2 and column 3 give 11. Slot 1 of posX and posY holds the
  // same column and row.
  EXPECT_EQ(s->as<stEmbEditSys>()->menuIndex, 11);
  EXPECT_EQ(work(s)->posX[1], 3);
  EXPECT_EQ(work(s)->posY[1], 2);
  run(20);
  EXPECT_EQ(help_text(), text_of(MEMBE_HELP_BASE + 11));
  step(MPAD_RIGHT);
  // Right from the last column wraps within its row, from index 11 to 2 x 4 + 0 = 8, and does not
  // go on to another row.
  EXPECT_EQ(s->as<stEmbEditSys>()->menuIndex, 8);
}

TEST_F(EmblemEditor, ZoomAndGridKeysCycle) {
  stMobj* s = open();
  ASSERT_TRUE(s);
  EmbEditWork* w = work(s);
  std::vector<int> zooms, grids;
  for (int i = 0; i < 4; ++i) {
    // The shoulder keys take effect in the frame of the press, so unlike the directions they need
    // no extra frame before the value is read.
    press(MPAD_R2);
    zooms.push_back(w->zoom);
    press(MPAD_L1);
    grids.push_back(w->gridStep);
  }
  EXPECT_EQ(zooms, (std::vector<int>{4, 8, 16, 2}));
  EXPECT_EQ(grids, (std::vector<int>{2, 4, 8, 1}));
  press(MPAD_L2);
  EXPECT_EQ(w->zoom, 16) << "zoom out from 2 wraps to 16";
}

// The drawing sub-screen of the paint tool (entry 6, started at once).
class EmblemEditorDrawing : public EmblemEditor {
 protected:
  // Expects the main-menu cursor on entry 0. The paint tool has no option menu in between, so the
  // editor's child is the drawing screen itself; it gets ten frames to become ready.
  stMobj* open_drawing(stMobj* s) {
    choose(EME_ENTRY_PAINT);
    press(MPAD_CROSS);
    stMobj* d = s->as<stEmbEditSys>()->child;
    EXPECT_TRUE(d);
    if (d) {
      EXPECT_TRUE(run_until(d, MOBJ_STABLE, 10));
    }
    return d;
  }
};

TEST_F(EmblemEditorDrawing, AtZoomTwoAMoveOutOfTheViewScrollsNothingForSixteenFrames) {
  stMobj* s = open();
  ASSERT_TRUE(s);
  stMobj* d = open_drawing(s);
  ASSERT_TRUE(d);
  EmbEditWork* w = work(s);
  // The cursor is placed directly in the record; the frame that follows lets the drawing screen
  // bring the pointer into line with it.
  w->posX[0] = 127;
  w->posY[0] = 40;
  run(1);
  EXPECT_EQ(w->viewX, 0);
  EXPECT_EQ(w->viewY, 0);
  EXPECT_EQ(w->pointerOut & 15, 0);
  step(MPAD_RIGHT);
  EXPECT_EQ(w->posX[0], 127) << "the cursor stays on the last column";
  EXPECT_EQ(w->pointerOut & 15, 2) << "the pointer is right of the view";
  // At zoom 2 the 128 columns cover 256 screen pixels starting at 352, so 607 is the last one
  // inside and 609 lies just beyond the right edge.
  EXPECT_EQ(w->posX[3], 609);
  EXPECT_EQ(w->scrollDir, 2);
  const uint8_t before = w->canvas[40 * 128 + 127];
  // The drawing state is recognised by its play function. While the screen scrolls another
  // function is installed, and it must give way to this one afterwards.
  const auto drawing = d->play.get();
  press(MPAD_CROSS);
  int scrolling = 0;
  // Twenty-four frames are more than the seventeen expected, so a scroll that ran too long would
  // be counted too.
  for (int f = 0; f < 24; ++f) {
    scrolling += d->play.get() != drawing;
    EXPECT_EQ(w->viewX, 0);
    EXPECT_EQ(w->viewY, 0);
    run(1);
  }
  EXPECT_EQ(scrolling, 17) << "one frame of delay and sixteen of scrolling";
  EXPECT_EQ(d->play.get(), drawing);
  EXPECT_EQ(w->canvas[40 * 128 + 127], before) << "cross with the pointer outside does not paint";
  // Back inside: left moves the pointer 4 pixels and the cursor follows it.
  step(MPAD_LEFT);
  EXPECT_EQ(w->posX[3], 605);
  EXPECT_EQ(w->pointerOut & 15, 0);
  run(1);
  // The pointer maps back to a column as (605 - 352) / 2 = 126, with the half dropped.
  EXPECT_EQ(w->posX[0], 126);
}

TEST_F(EmblemEditorDrawing, ScrollRunsSixteenFramesAfterOneOfDelay) {
  stMobj* s = open();
  ASSERT_TRUE(s);
  stMobj* d = open_drawing(s);
  ASSERT_TRUE(d);
  EmbEditWork* w = work(s);
  press(MPAD_R2);  // zoom 4: 64 columns visible, the view may go to 64
  run(2);
  ASSERT_EQ(w->zoom, 4);
  // With the view at 0 and 64 columns visible, 63 is the last column in view, so one more step
  // right takes the pointer out.
  w->posX[0] = 63;
  w->posY[0] = 30;
  run(1);
  step(MPAD_RIGHT);
  ASSERT_EQ(w->pointerOut & 15, 2);
  press(MPAD_CROSS);
  std::vector<int> views;
  for (int i = 0; i < 20; ++i) {
    // The press itself used up one frame, so views[0] is the frame of delay and views[1] to
    // views[16] are the sixteen moves of one pixel.
    run(1);
    views.push_back(w->viewX);
  }
  // Press frame: the scroll state starts; then one frame of delay and sixteen moves.
  EXPECT_EQ(views[0], 0);
  EXPECT_EQ(views[1], 1);
  EXPECT_EQ(views[16], 16);
  EXPECT_EQ(views[19], 16) << "sixteen pixels, then the drawing state again";
  EXPECT_EQ(w->viewY, 0);
  run(1);
  EXPECT_EQ(w->posX[0], 16 + 63) << "the cursor follows the pointer on the right edge";
}

// At zoom 16 the view shows 256 / 16 = 16 pixels each way, so its start may reach 128 - 16 = 112
// and no further.
TEST_F(EmblemEditorDrawing, AtZoomSixteenTheViewNeverStartsPast112) {
  stMobj* s = open();
  ASSERT_TRUE(s);
  stMobj* d = open_drawing(s);
  ASSERT_TRUE(d);
  EmbEditWork* w = work(s);
  w->posX[0] = 100;
  w->posY[0] = 100;
  run(1);
  for (int i = 0; i < 3; ++i) {
    press(MPAD_R2);
    run(1);
  }
  ASSERT_EQ(w->zoom, 16);
  int most = 0;
  for (int round = 0; round < 10; ++round) {
    // Right and down together: the cursor, and once it has left the view the pointer, moves.
    for (int f = 0; f < 4; ++f) {
      stMPad pads[2] = {pads_with(MPAD_RIGHT), {}};
      // Both directions are held at count 1, which the editor's pad code reads as a fresh press,
      // so each of the four frames asks for a diagonal step.
      pads[0].hold[MPAD_DOWN] = 1;
      frame(pads);
    }
    run(1);
    press(MPAD_CROSS);
    // Eighteen frames cover the frame of delay and the sixteen moves, with one to spare for the
    // return to drawing.
    for (int f = 0; f < 18; ++f) {
      run(1);
      most = std::max<int>(most, std::max(w->viewX, w->viewY));
      ASSERT_LE(w->viewX, 112);
      ASSERT_LE(w->viewY, 112);
    }
  }
  // Without this check the upper bounds above would also hold for a view that never moved.
  EXPECT_EQ(most, 112) << "the view reached its limit";
  EXPECT_LE(w->posX[0], 127);
  EXPECT_LE(w->posY[0], 127);
}

TEST_F(EmblemEditorDrawing, LeavingTheDrawingReturnsToTheMainMenu) {
  stMobj* s = open();
  ASSERT_TRUE(s);
  stMobj* d = open_drawing(s);
  ASSERT_TRUE(d);
  press(MPAD_CIRCLE);
  // Waits on the editor, not on the drawing screen, whose pointer is cleared from child by the
  // time the editor takes input again.
  EXPECT_TRUE(run_until(s, MOBJ_STABLE, 30));
  EXPECT_FALSE(s->as<stEmbEditSys>()->child);
  EXPECT_EQ(work(s)->paletteAllowed, 1);
}

TEST_F(EmblemEditorDrawing, CursorFrameAndNavigatorFollowZoomAndView) {
  stMobj* s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(open_drawing(s));
  EmbEditWork* w = work(s);
  // Collects the marked pixels as row x 128 + column, in ascending order, so the result can be
  // compared with a literal list.
  auto marks = [&] {
    std::vector<int> at;
    for (int i = 0; i < EME_PIXELS; ++i)
      if (w->areaMarks[i]) at.push_back(i);
    return at;
  };
  w->posX[0] = 10;
  w->posY[0] = 20;
  run(1);
  EXPECT_EQ(marks(), (std::vector<int>{20 * 128 + 10})) << "zoom 2: one mark";
  // The navigator is a 64 x 64 picture of the 128 x 128 canvas at half size, with 2 as the frame
  // value.
  EXPECT_EQ(w->naviImage[0], 2);
  EXPECT_EQ(w->naviImage[63 * 64 + 63], 2) << "the whole canvas is in view";
  press(MPAD_R2);
  run(1);
  ASSERT_EQ(w->zoom, 4);
  // The view keeps the cursor where it was on the screen: (10 - 20 / 4, 20 - 40 / 4).
  EXPECT_EQ(w->viewX, 5);
  EXPECT_EQ(w->viewY, 10);
  // The corner is (x - viewX) x zoom / 2: a 2 x 2 frame at (10, 20).
  EXPECT_EQ(marks(), (std::vector<int>{20 * 128 + 10, 20 * 128 + 11, 21 * 128 + 10, 21 * 128 + 11}));
  // Navigator: columns 2-34 and rows 5-36 framed, the inside from (4, 6) cleared.
  EXPECT_EQ(w->naviImage[5 * 64 + 2], 2);
  EXPECT_EQ(w->naviImage[36 * 64 + 34], 2);
  EXPECT_EQ(w->naviImage[6 * 64 + 4], 0);
  // This corner held 2 at zoom 2, so the zero shows that the old frame is erased when the view
  // changes. The new one starts at (5 / 2, 10 / 2) = (2, 5).
  EXPECT_EQ(w->naviImage[0], 0);
  EXPECT_EQ(padRepeatIntv, 3) << "the repeat interval of zoom 4";
}

TEST_F(EmblemEditor, PenFromTheFunctionMenuDrawsItsSizeAndUndoTakesItBack) {
  stMobj* s = open();
  ASSERT_TRUE(s);
  EmbEditWork* w = work(s);
  choose(EME_ENTRY_PEN);
  press(MPAD_CROSS);
  // The pen goes through two levels: the editor's child is the function menu with the pen sizes,
  // and that menu's child is the drawing screen.
  stMobj* f = s->as<stEmbEditSys>()->child;
  ASSERT_TRUE(f);
  ASSERT_TRUE(run_until(f, MOBJ_STABLE, 10));
  step(MPAD_RIGHT);  // size 1
  ASSERT_EQ(w->option, 1);
  press(MPAD_CROSS);
  stMobj* d = f->as<stEmbFuncSys>()->child;
  ASSERT_TRUE(d);
  ASSERT_TRUE(run_until(d, MOBJ_STABLE, 10));
  w->posX[2] = 3;  // colour 3
  w->posY[2] = 0;
  w->posX[0] = 40;
  w->posY[0] = 60;
  run(1);
  std::vector<uint8_t> before(w->canvas, w->canvas + EME_PIXELS);
  press(MPAD_CROSS);
  // Size 1 reaches one pixel to each side of the cursor at (40, 60), which makes a 3 x 3 square.
  // The two checks after the loop look just outside it.
  for (int y = 59; y <= 61; ++y)
    for (int x = 39; x <= 41; ++x) EXPECT_EQ(w->canvas[y * 128 + x], 3) << x << "," << y;
  EXPECT_EQ(w->canvas[60 * 128 + 42], before[60 * 128 + 42]);
  EXPECT_EQ(w->canvas[58 * 128 + 40], before[58 * 128 + 40]);
  press(MPAD_SQUARE);
  EXPECT_EQ(std::vector<uint8_t>(w->canvas, w->canvas + EME_PIXELS), before);
}

TEST_F(EmblemEditor, AFullPoolKeepsTheEditorInItsMainState) {
  stMobj* s = open();
  ASSERT_TRUE(s);
  choose(EME_ENTRY_CLEAR);
  std::vector<stMobj*> fillers;
  while (stMobj* o = DF_MOBJ_GetNewObject(s)) fillers.push_back(o);
  // Capturing starts after the pool has been emptied, so the one expected line comes from the
  // editor's failed attempt and not from the filling loop.
  LogCapture log;
  press(MPAD_CROSS);
  EXPECT_EQ(s->state, MOBJ_STABLE);
  EXPECT_FALSE(s->as<stEmbEditSys>()->child);
  EXPECT_EQ(log.starting("membe: ").size(), 1u);
  for (stMobj* o : fillers) MobjRequestDelete(o);
  // The delete requests get a frame to take effect before the second attempt needs a free object.
  run(1);
  press(MPAD_CROSS);
  EXPECT_EQ(s->state, 3) << "with room the sub-screen starts";
  EXPECT_TRUE(run_until(s, MOBJ_STABLE, 10)) << "the stand-in ends and the editor resumes";
}

TEST_F(EmblemEditor, FunctionMenuOptionsAndTheirSubScreen) {
  stMobj* s = open();
  ASSERT_TRUE(s);
  choose(EME_ENTRY_ROTATE);
  press(MPAD_CROSS);
  stMobj* f = s->as<stEmbEditSys>()->child;
  ASSERT_TRUE(f);
  ASSERT_TRUE(run_until(f, MOBJ_STABLE, 10));
  EmbEditWork* w = work(s);
  step(MPAD_LEFT);  // option 0 -> 2 (three options, wrapping)
  EXPECT_EQ(w->option, 2);
  step(MPAD_DOWN);  // one row: stays
  EXPECT_EQ(w->option, 2);
  w->canvas[0] = 9;
  press(MPAD_CROSS);  // half a turn
  EXPECT_EQ(f->state, 3) << "the sub-menu waits for its sub-screen";
  // A half turn sends (x, y) to (127 - x, 127 - y): the 9 from (0, 0) lands on (127, 127), and the
  // diagonal's 5 from there comes back to (0, 0).
  EXPECT_EQ(w->canvas[127 * 128 + 127], 9);
  EXPECT_EQ(w->canvas[0], 5);
  EXPECT_TRUE(run_until(f, MOBJ_STABLE, 10));
  press(MPAD_CIRCLE);
  EXPECT_TRUE(run_until(s, MOBJ_STABLE, 20));
  EXPECT_FALSE(w->funcMenu);
  // The rotation was done two levels down, yet its undo copy sits in the shared work record and
  // can still be taken back from the main menu.
  press(MPAD_SQUARE);  // undo in the main state
  EXPECT_EQ(w->canvas[0], 9);
}

TEST_F(EmblemEditor, PadRepeatUsesTheEditorsIntervalAndDiagonalsRepeatInStep) {
  struct Case {
    const char* what;
    int up, right, intv;
    uint16_t want;
  };
  // A direction counts on its first frame, and from frame 18 on whenever (hold - 18) is a multiple
  // of the interval. Hold 24 at interval 6 gives 6 and repeats; hold 21 gives 3, which is quiet at
  // 6 but repeats at 3.
  const Case cases[] = {
      {"first frame", 1, 0, 2, EPAD_UP},
      {"held below 18", 17, 0, 2, 0},
      {"18 repeats", 18, 0, 6, EPAD_UP},
      {"every interval after", 24, 0, 6, EPAD_UP},
      {"between repeats", 21, 0, 6, 0},
      {"interval 3", 21, 0, 3, EPAD_UP},
      {"diagonal: the later press takes the earlier flag", 20, 5, 2, EPAD_UP | EPAD_RIGHT},
      {"diagonal: both quiet", 21, 5, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MPadUser = 0;
    // Cleared for each case so that holds from the case before cannot leak in. The pad is filled
    // by hand because DF_EME_PadUpdate is called directly, with no frame run.
    std::memset(&MPad[0], 0, sizeof MPad[0]);
    MPad[0].hold[MPAD_UP] = uint8_t(c.up);
    MPad[0].hold[MPAD_RIGHT] = uint8_t(c.right);
    padRepeatIntv = c.intv;
    DF_EME_PadUpdate();
    EXPECT_EQ(ePad, c.want);
  }
}

TEST_F(EmblemEditor, PanelMoveReachesItsTargetOnTheSixthCall) {
  const stMenuRect rect{100, 50, 16, 16};
  stMobj* a = DF_MOBJ_QVNewSprite(nullptr, -1, &rect, nullptr, nullptr, 1, 0, 0, 0);
  stMobj* b = DF_MOBJ_NewStringCopy(nullptr, "x", 0, 10, 20, nullptr, 0, 0);
  ASSERT_TRUE(a && b);
  // The null in the middle checks that gaps in the object list are skipped and the object behind
  // the gap still moves.
  stMobj* objects[3] = {a, nullptr, b};
  int32_t counter = 0;
  std::vector<int> results, ax, ay, by;
  for (int i = 0; i < 6; ++i) {
    // The 64 and -10 work as distances: the sprite goes from (100, 50) to (164, 40). The counter
    // belongs to the caller and carries the step number from call to call, so it must start at 0.
    results.push_back(__EME_PanelMove(objects, 3, 64, -10, &counter));
    ax.push_back(a->as<stMobjSprite>()->rect.x);
    ay.push_back(a->as<stMobjSprite>()->rect.y);
    by.push_back(b->as<stMobjString>()->y);
  }
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(counter, 6);
  // Steps of (target - position) / (6 - n), truncated toward zero.
  EXPECT_EQ(ax, (std::vector<int>{110, 120, 131, 142, 153, 164}));
  // From 50 to 40 the steps are -10 / 6 = -1, -9 / 5 = -1, -8 / 4 = -2, then -2 each time. The
  // last step divides by 1, so truncation leaves no remainder.
  EXPECT_EQ(ay, (std::vector<int>{49, 48, 46, 44, 42, 40}));
  EXPECT_EQ(by, (std::vector<int>{19, 18, 16, 14, 12, 10}));
}

}  // namespace
