// The emblem canvas: pen, line, box and ellipse shapes, flood fill, copy and paste, gradation,
// the transforms and undo, each on a work record in low memory with a menu arena after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "runtime/plat/lowmem.h"
#include "src/menu/membe.h"
#include "src/menu/menu.h"
#include "tests/support/log_capture.h"

namespace {

using Points = std::set<std::pair<int, int>>;

constexpr size_t kArena = 256 * 1024;

class EmbCanvas : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = {MenuBuffTopp, MenuWorkp, MenuBuffSize};
    block_ = static_cast<uint8_t*>(plat_low_alloc(sizeof(EmbEditWork) + kArena));
    ASSERT_NE(block_, nullptr);
    w = reinterpret_cast<EmbEditWork*>(block_);
    MenuBuffTopp = block_;
    MenuBuffSize = int32_t(sizeof(EmbEditWork) + kArena);
    MenuWorkp = block_ + sizeof(EmbEditWork);
  }
  void TearDown() override {
    MenuBuffTopp = saved_.top;
    MenuWorkp = saved_.workp;
    MenuBuffSize = saved_.size;
    plat_low_free(block_, sizeof(EmbEditWork) + kArena);
  }

  void colour(int index) {
    w->posX[2] = int16_t(index & 15);
    w->posY[2] = int16_t(index >> 4);
  }
  void anchor(int x, int y) {
    w->anchorX = int16_t(x);
    w->anchorY = int16_t(y);
  }
  uint8_t& px(int x, int y) { return w->canvas[y * 128 + x]; }
  static Points set_in(const uint8_t* layer) {
    Points p;
    for (int i = 0; i < EME_PIXELS; ++i)
      if (layer[i]) p.insert({i % 128, i / 128});
    return p;
  }
  Points painted() const { return set_in(w->canvas); }
  void clear() { std::memset(w->canvas, 0, EME_PIXELS); }
  // A canvas of distinct-looking values.
  void pattern() {
    for (int i = 0; i < EME_PIXELS; ++i) w->canvas[i] = uint8_t((i * 7 + i / 128 * 13) | 1);
  }
  std::vector<uint8_t> canvas() const { return {w->canvas, w->canvas + EME_PIXELS}; }

  EmbEditWork* w = nullptr;
  uint8_t* block_ = nullptr;
  struct {
    gptr<uint8_t> top, workp;
    int32_t size;
  } saved_{};
};

TEST(EmbPalette, Csm1ExchangesBitsThreeAndFour) {
  const std::pair<int, int> cases[] = {{0, 0}, {7, 7}, {8, 16}, {15, 23}, {16, 8}, {23, 15}, {24, 24}, {40, 48}, {255, 255}};
  for (auto [index, slot] : cases) EXPECT_EQ(EME_Csm1(index), slot) << index;
}

TEST_F(EmbCanvas, PenDabs) {
  struct Case {
    int x, y, size;
    size_t count;
  } cases[] = {{10, 10, 0, 1}, {10, 10, 1, 9}, {10, 10, 2, 21}, {10, 10, 3, 49}, {10, 10, -1, 0}, {127, 127, 1, 4}, {0, 0, 2, 8}};
  colour(0x35);
  for (const Case& c : cases) {
    clear();
    __EME_Func_DrawPoint(c.x, c.y, c.size, w, EME_TARGET_CANVAS);
    const Points got = painted();
    EXPECT_EQ(got.size(), c.count) << c.x << "," << c.y << " size " << c.size;
    for (auto [x, y] : got) EXPECT_EQ(px(x, y), 0x35);
  }
  // Size 2 at the corner: columns 0-2 of rows 0 and 1, columns 0-1 of row 2; nothing wraps.
  clear();
  __EME_Func_DrawPoint(0, 0, 2, w, EME_TARGET_CANVAS);
  EXPECT_EQ(painted(), (Points{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}}));

  // The eraser is the same dab in colour 0; the preview target marks 1.
  std::memset(w->canvas, 9, EME_PIXELS);
  __EME_Func_Eraser(5, 5, 1, w);
  EXPECT_EQ(EME_PIXELS - set_in(w->canvas).size(), 9u);
  EXPECT_EQ(px(4, 4), 0);
  __EME_Func_DrawPoint(3, 3, 0, w, EME_TARGET_PREVIEW);
  EXPECT_EQ(set_in(w->toolPreview), (Points{{3, 3}}));
  EXPECT_EQ(w->toolPreview[3 * 128 + 3], 1);
}

TEST_F(EmbCanvas, MarkTargetsStayInTheirLayers) {
  // The palette marks layer is 64 x 64; the area marks layer is canvas sized; both write 2.
  __EME_Func_DrawPoint(63, 63, 1, w, EME_TARGET_PALETTE_MARKS);
  EXPECT_EQ(set_in(w->paletteMarks).size(), 4u);
  EXPECT_EQ(w->paletteMarks[62 * 64 + 62], 2);
  for (uint8_t b : w->paletteImage) EXPECT_EQ(b, 0);
  __EME_Func_DrawPoint(127, 0, 0, w, EME_TARGET_AREA_MARKS);
  EXPECT_EQ(w->areaMarks[127], 2);
  EXPECT_TRUE(painted().empty());
}

TEST_F(EmbCanvas, LinesAreBresenhamRunsOfDabs) {
  struct Case {
    int ax, ay, x, y, size;
    Points want;
  } cases[] = {
      {4, 4, 4, 4, 0, {{4, 4}}},
      {0, 0, 2, 5, 0, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
      {5, 2, 0, 0, 0, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      {3, 0, 3, 3, 0, {{3, 0}, {3, 1}, {3, 2}, {3, 3}}},
  };
  colour(1);
  for (const Case& c : cases) {
    clear();
    anchor(c.ax, c.ay);
    __EME_Func_DrawLine(c.x, c.y, c.size, w, EME_TARGET_CANVAS);
    EXPECT_EQ(painted(), c.want) << c.ax << "," << c.ay << " to " << c.x << "," << c.y;
  }
  // Equal ends draw exactly one dab of the pen size.
  clear();
  anchor(20, 20);
  __EME_Func_DrawLine(20, 20, 1, w, EME_TARGET_CANVAS);
  EXPECT_EQ(painted().size(), 9u);
}

TEST_F(EmbCanvas, Boxes) {
  colour(2);
  for (int fill : {0, 1}) {
    // Either corner order gives the same rectangle, one pixel wide when outlined.
    for (auto [ax, ay, x, y] : {std::array<int, 4>{2, 3, 5, 1}, {5, 1, 2, 3}}) {
      clear();
      anchor(ax, ay);
      __EME_Func_DrawBox(x, y, fill, w, EME_TARGET_CANVAS);
      const Points got = painted();
      EXPECT_EQ(got.size(), fill ? 12u : 10u);
      EXPECT_EQ(got.count({3, 2}), size_t(fill));
      EXPECT_EQ(got.count({2, 1}) + got.count({5, 3}), 2u);
    }
  }
  // A one-pixel box is one pixel.
  clear();
  anchor(7, 7);
  __EME_Func_DrawBox(7, 7, 0, w, EME_TARGET_CANVAS);
  EXPECT_EQ(painted(), (Points{{7, 7}}));
}

TEST_F(EmbCanvas, EllipseSmallCases) {
  struct Case {
    int ax, ay, x, y, fill;
    Points want;
  } cases[] = {
      // Anchor and cursor on one pixel: the 2 x 2 band.
      {10, 10, 10, 10, 0, {{10, 10}, {11, 10}, {10, 11}, {11, 11}}},
      // 3 x 3: the four points round the centre; filled adds the centre.
      {9, 9, 11, 11, 0, {{10, 9}, {10, 11}, {9, 10}, {11, 10}}},
      {9, 9, 11, 11, 1, {{10, 9}, {10, 11}, {9, 10}, {11, 10}, {10, 10}}},
      // A flat one (dy 1): dx + 2 columns on rows cy and cy + 1.
      {10, 5, 13, 6, 0, {{9, 5}, {10, 5}, {11, 5}, {12, 5}, {13, 5}, {9, 6}, {10, 6}, {11, 6}, {12, 6}, {13, 6}}},
  };
  colour(3);
  for (const Case& c : cases) {
    clear();
    anchor(c.ax, c.ay);
    __EME_Func_DrawCircle(c.x, c.y, c.fill, w, EME_TARGET_CANVAS);
    EXPECT_EQ(painted(), c.want) << c.ax << "," << c.ay << " to " << c.x << "," << c.y << " fill " << c.fill;
  }
}

TEST_F(EmbCanvas, EllipseOddSpanAndFilledColumns) {
  colour(4);
  // dx 3: the top and bottom points are two columns wide (cx = 11 and 12, rows 10 and 14).
  anchor(10, 10);
  __EME_Func_DrawCircle(13, 14, 0, w, EME_TARGET_CANVAS);
  for (auto [x, y] : {std::pair{11, 10}, {12, 10}, {11, 14}, {12, 14}}) EXPECT_EQ(px(x, y), 4) << x << "," << y;

  // A filled ellipse covers every column from its upper to its lower point, centre row included,
  // and contains its outline.
  for (auto [ax, ay, x, y] : {std::array<int, 4>{20, 30, 60, 50}, {5, 5, 18, 40}, {100, 90, 127, 127}}) {
    clear();
    anchor(ax, ay);
    __EME_Func_DrawCircle(x, y, 0, w, EME_TARGET_CANVAS);
    const Points outline = painted();
    clear();
    __EME_Func_DrawCircle(x, y, 1, w, EME_TARGET_CANVAS);
    const Points filled = painted();
    for (const auto& p : outline) EXPECT_TRUE(filled.count(p)) << p.first << "," << p.second;
    const int cy = (y + ay) / 2;
    std::map<int, std::pair<int, int>> span;
    for (auto [px_, py] : filled) {
      auto it = span.find(px_);
      if (it == span.end()) span[px_] = {py, py};
      else it->second = {std::min(it->second.first, py), std::max(it->second.second, py)};
    }
    ASSERT_FALSE(span.empty());
    for (auto [col, range] : span) {
      for (int r = range.first; r <= range.second; ++r) EXPECT_TRUE(filled.count({col, r})) << col << "," << r;
      EXPECT_LE(range.first, cy) << col;
      EXPECT_GE(range.second, cy) << col;
    }
    // Symmetric left to right about the centre (columns doubled for an odd span).
    const int cx = (x + ax) / 2, ox = std::abs(x - ax) % 2;
    EXPECT_EQ(span.begin()->first, cx - std::abs(x - ax) / 2);
    EXPECT_EQ(span.rbegin()->first, cx + ox + std::abs(x - ax) / 2);
  }
}

TEST_F(EmbCanvas, FloodFill) {
  colour(7);
  // On a pixel of the current colour nothing happens.
  pattern();
  px(40, 40) = 7;
  const auto before = canvas();
  __EME_Func_Paint(40, 40, w);
  EXPECT_EQ(canvas(), before);

  // A closed outline stops the fill.
  clear();
  colour(5);
  anchor(10, 10);
  __EME_Func_DrawBox(20, 20, 0, w, EME_TARGET_CANVAS);
  colour(7);
  __EME_Func_Paint(15, 15, w);
  size_t inside = 0, outline = 0, other = 0;
  for (int i = 0; i < EME_PIXELS; ++i) (w->canvas[i] == 7 ? inside : w->canvas[i] == 5 ? outline : other)++;
  EXPECT_EQ(inside, 81u);
  EXPECT_EQ(outline, 40u);

  // A diagonal barrier has gaps only diagonally: the fill does not pass it.
  clear();
  colour(5);
  anchor(0, 10);
  __EME_Func_DrawLine(10, 0, 0, w, EME_TARGET_CANVAS);
  colour(7);
  __EME_Func_Paint(0, 0, w);
  size_t filled = 0;
  for (int i = 0; i < EME_PIXELS; ++i) filled += w->canvas[i] == 7;
  EXPECT_EQ(filled, 55u);  // the pixels with x + y < 10
  EXPECT_EQ(px(11, 11), 0);
}

TEST_F(EmbCanvas, FloodFillStackStaysWithinItsBound) {
  // Whole canvas, and a dotted canvas that makes many short spans: every reachable pixel filled,
  // and nothing written past the 32,768-pair stack.
  uint8_t* const stack = MenuWorkp.get();
  for (bool dotted : {false, true}) {
    clear();
    if (dotted)
      for (int y = 1; y < 128; y += 2)
        for (int x = 1; x < 128; x += 2) px(x, y) = 9;
    std::memset(stack + EME_FILL_STACK_PAIRS * 2, 0xA5, 64);
    colour(3);
    __EME_Func_Paint(64, 64, w);
    for (int i = 0; i < EME_PIXELS; ++i) ASSERT_EQ(w->canvas[i], (dotted && (i % 128) % 2 && (i / 128) % 2) ? 9 : 3) << i;
    for (int i = 0; i < 64; ++i) ASSERT_EQ(stack[EME_FILL_STACK_PAIRS * 2 + i], 0xA5);
  }
}

TEST_F(EmbCanvas, FloodFillWithoutArenaRoomDoesNothing) {
  clear();
  colour(3);
  MenuWorkp = MenuBuffTopp.get() + MenuBuffSize - (EME_FILL_STACK_PAIRS * 2 - 1);
  LogCapture log;
  __EME_Func_Paint(0, 0, w);
  EXPECT_TRUE(painted().empty());
  EXPECT_EQ(log.starting("membe: ").size(), 1u);
}

TEST_F(EmbCanvas, CopyAndPasteThroughTheToolTable) {
  pattern();
  w->posX[1] = 1;  // entry 5
  w->posY[1] = 1;
  auto press_at = [&](int x, int y) {
    w->posX[0] = int16_t(x);
    w->posY[0] = int16_t(y);
    __EME_DoFunction(w, 1);
  };
  press_at(5, 5);
  EXPECT_EQ(w->toolPhase, 1);
  EXPECT_EQ(w->anchorShown, 1);
  press_at(7, 6);
  EXPECT_EQ(w->toolPhase, 2);
  EXPECT_EQ(w->areaX, 3);
  EXPECT_EQ(w->areaY, 2);
  const auto before = canvas();
  const uint8_t a = px(5, 5), b = px(6, 5);
  press_at(126, 127);
  EXPECT_EQ(w->toolPhase, 0);
  EXPECT_EQ(w->anchorShown, 0);
  size_t changed = 0;
  for (int i = 0; i < EME_PIXELS; ++i) changed += w->canvas[i] != before[i];
  EXPECT_LE(changed, 2u);
  EXPECT_EQ(px(126, 127), a);
  EXPECT_EQ(px(127, 127), b);
  EXPECT_EQ(std::memcmp(w->undoCanvas, before.data(), EME_PIXELS), 0) << "the paste took an undo copy";
}

TEST_F(EmbCanvas, Gradation) {
  for (int i = 0; i < 256; ++i) {
    uint8_t* e = w->palette[i];
    e[0] = uint8_t(i);
    e[1] = uint8_t(255 - i);
    e[2] = 77;
    e[3] = 1;
  }
  // Start entry 0 = (200, 10, 0), end entry 255 = (0, 250, 0): truncation toward zero.
  uint8_t* s = EME_PaletteEntry(w, 0);
  s[0] = 200, s[1] = 10, s[2] = 0;
  uint8_t* e = EME_PaletteEntry(w, 255);
  e[0] = 0, e[1] = 250, e[2] = 0;
  const std::vector<uint8_t> endBefore(e, e + 4);
  anchor(0, 0);
  __EME_Func_Gradate(15, 15, w);
  struct Want {
    int index, r, g;
  } wants[] = {{0, 200, 10}, {1, 200, 10}, {2, 199, 11}, {8, 194, 17}, {16, 188, 25}, {128, 100, 130}, {254, 1, 249}};
  for (const Want& x : wants) {
    const uint8_t* p = EME_PaletteEntry(w, x.index);
    EXPECT_EQ(p[0], x.r) << x.index;
    EXPECT_EQ(p[1], x.g) << x.index;
    EXPECT_EQ(p[2], 0) << x.index;
    EXPECT_EQ(p[3], 128) << x.index;
  }
  EXPECT_EQ(std::vector<uint8_t>(e, e + 4), endBefore) << "the end entry keeps its value";
  // Index 8 is stored in slot 16.
  EXPECT_EQ(w->palette[16][0], 194);

  // The same cell as both ends does nothing; the cursor before the anchor gives the same run.
  std::vector<uint8_t> pal(&w->palette[0][0], &w->palette[0][0] + 1024);
  anchor(4, 2);
  __EME_Func_Gradate(4, 2, w);
  EXPECT_EQ(std::memcmp(w->palette, pal.data(), 1024), 0);
  anchor(3, 9);
  __EME_Func_Gradate(1, 2, w);
  std::vector<uint8_t> backward(&w->palette[0][0], &w->palette[0][0] + 1024);
  std::memcpy(w->palette, pal.data(), 1024);
  anchor(1, 2);
  __EME_Func_Gradate(3, 9, w);
  EXPECT_EQ(std::memcmp(w->palette, backward.data(), 1024), 0);
}

TEST_F(EmbCanvas, MirrorChoosesAnAreaThenFlips) {
  pattern();
  const auto before = canvas();
  // Phase 0 anchors, phase 1 fixes the area (corners in either order), phase 2 flips.
  __EME_Func_Mirror(30, 20, w, 0);
  EXPECT_EQ(w->toolPhase, 1);
  EXPECT_EQ(w->anchorShown, 1);
  __EME_Func_Mirror(10, 25, w, 0);
  EXPECT_EQ((std::array<int, 5>{w->areaX, w->areaY, w->areaW, w->areaH, w->toolPhase}),
            (std::array<int, 5>{10, 20, 21, 6, 2}));
  EXPECT_EQ(canvas(), before);
  __EME_Func_Mirror(0, 0, w, 0);
  EXPECT_EQ(px(10, 22), before[22 * 128 + 30]);
  EXPECT_EQ(px(9, 22), before[22 * 128 + 9]) << "outside the area";
  EXPECT_EQ(w->toolPhase, 2);
  __EME_Func_Mirror(0, 0, w, 0);
  EXPECT_EQ(canvas(), before);
  __EME_Func_Mirror(0, 0, w, 1);
  EXPECT_EQ(px(10, 20), before[25 * 128 + 10]);
  __EME_Func_Mirror(0, 0, w, 1);
  EXPECT_EQ(canvas(), before);

  // An area one pixel wide flipped left to right changes nothing.
  w->toolPhase = 0;
  __EME_Func_Mirror(50, 0, w, 0);
  __EME_Func_Mirror(50, 127, w, 0);
  __EME_Func_Mirror(0, 0, w, 0);
  EXPECT_EQ(canvas(), before);
}

TEST_F(EmbCanvas, RotateAndShift) {
  pattern();
  const auto before = canvas();
  // A quarter turn clockwise: the pixel at column 0 of row 5 goes to column 122 of row 0.
  __EME_Func_Rotate(w->canvas, 0);
  EXPECT_EQ(px(122, 0), before[5 * 128 + 0]);
  for (int i = 0; i < 3; ++i) __EME_Func_Rotate(w->canvas, 0);
  EXPECT_EQ(canvas(), before);
  __EME_Func_Rotate(w->canvas, 0);
  __EME_Func_Rotate(w->canvas, 1);
  EXPECT_EQ(canvas(), before);
  __EME_Func_Rotate(w->canvas, 2);
  EXPECT_EQ(px(127, 127), before[0]);
  __EME_Func_Rotate(w->canvas, 2);
  EXPECT_EQ(canvas(), before);
  __EME_Func_Rotate(w->canvas, 3);
  __EME_Func_Rotate(w->canvas, -1);
  EXPECT_EQ(canvas(), before);

  uint8_t line[128];
  struct Case {
    int direction, fromX, fromY, toX, toY;
  } cases[] = {{0, 127, 4, 0, 4}, {1, 0, 4, 127, 4}, {2, 4, 127, 4, 0}, {3, 4, 0, 4, 127}};
  for (const Case& c : cases) {
    __EME_Func_Shift(w->canvas, line, c.direction);
    EXPECT_EQ(px(c.toX, c.toY), before[c.fromY * 128 + c.fromX]) << c.direction;
    for (int i = 1; i < 128; ++i) __EME_Func_Shift(w->canvas, line, c.direction);
    EXPECT_EQ(canvas(), before) << c.direction;
  }
  __EME_Func_Shift(w->canvas, line, 4);
  EXPECT_EQ(canvas(), before);
}

TEST_F(EmbCanvas, UndoSwapsAndRedoes) {
  pattern();
  const auto original = canvas();
  __EME_UndoCopy(w);
  colour(200);
  __EME_Func_DrawPoint(64, 64, 2, w, EME_TARGET_CANVAS);
  const auto drawn = canvas();
  __EME_UndoSwap(w);
  EXPECT_EQ(canvas(), original);
  __EME_UndoSwap(w);
  EXPECT_EQ(canvas(), drawn);

  // With the palette's undo copy the palette is swapped and the canvas is left alone.
  w->palette[3][0] = 11;
  __EME_PaletteUndoCopy(w);
  EXPECT_EQ(w->undoIsPalette, 1);
  w->palette[3][0] = 99;
  __EME_UndoSwap(w);
  EXPECT_EQ(w->palette[3][0], 11);
  EXPECT_EQ(canvas(), drawn);
  __EME_UndoSwap(w);
  EXPECT_EQ(w->palette[3][0], 99);

  // Without room at MenuWorkp the swap still happens.
  __EME_UndoCopy(w);
  std::memset(w->canvas, 1, EME_PIXELS);
  MenuWorkp = MenuBuffTopp.get() + MenuBuffSize - 100;
  __EME_UndoSwap(w);
  EXPECT_EQ(canvas(), drawn);
}

TEST_F(EmbCanvas, ToolTable) {
  pattern();
  w->posX[0] = 40;
  w->posY[0] = 40;
  // Pen (entry 1): the undo copy only when pressed, a dab on every call.
  w->posX[1] = 1;
  w->option = 0;
  colour(250);
  const auto before = canvas();
  __EME_DoFunction(w, 1);
  EXPECT_EQ(px(40, 40), 250);
  w->posX[0] = 41;
  __EME_DoFunction(w, 0);
  EXPECT_EQ(px(41, 40), 250);
  EXPECT_EQ(std::memcmp(w->undoCanvas, before.data(), EME_PIXELS), 0);
  // Eraser (entry 2) of size 1.
  w->posX[1] = 2;
  w->option = 1;
  __EME_DoFunction(w, 1);
  EXPECT_EQ(px(42, 41), 0);
  // Line (entry 3): held frames do nothing; the first press anchors, the second draws.
  w->posX[1] = 3;
  w->option = 0;
  w->posX[0] = 10, w->posY[0] = 10;
  __EME_DoFunction(w, 1);
  EXPECT_EQ((std::array<int, 4>{w->anchorX, w->anchorY, w->anchorShown, w->toolPhase}), (std::array<int, 4>{10, 10, 1, 1}));
  w->posX[0] = 14;
  __EME_DoFunction(w, 0);
  EXPECT_EQ(w->toolPhase, 1);
  __EME_DoFunction(w, 1);
  for (int x = 10; x <= 14; ++x) EXPECT_EQ(px(x, 10), 250);
  EXPECT_EQ(w->anchorShown + w->toolPhase, 0);
  // Shape (entry 4) option 3: a filled ellipse.
  w->posX[1] = 0, w->posY[1] = 1;
  w->option = 3;
  w->posX[0] = 60, w->posY[0] = 60;
  __EME_DoFunction(w, 1);
  w->posX[0] = 70, w->posY[0] = 70;
  __EME_DoFunction(w, 1);
  EXPECT_EQ(px(65, 65), 250);
  // Paint (entry 6).
  clear();
  w->posX[1] = 2;
  __EME_DoFunction(w, 0);
  EXPECT_TRUE(painted().empty()) << "paint acts only when pressed";
  __EME_DoFunction(w, 1);
  EXPECT_EQ(painted().size(), size_t(EME_PIXELS));
  // Entries 0 and 7-11 do nothing here.
  clear();
  for (int entry : {0, 7, 8, 9, 10, 11}) {
    w->posX[1] = int16_t(entry % 4), w->posY[1] = int16_t(entry / 4);
    __EME_DoFunction(w, 1);
  }
  EXPECT_TRUE(painted().empty());
  EXPECT_EQ(w->toolPhase, 0);
}

TEST_F(EmbCanvas, PickColourUnderPixel) {
  px(3, 2) = 0xA7;
  __EME_ChangeColor2Idx(2 * 128 + 3, w);
  EXPECT_EQ(w->posX[2], 7);
  EXPECT_EQ(w->posY[2], 10);
  EXPECT_EQ(EME_CurrentColour(w), 0xA7);
}

}  // namespace
