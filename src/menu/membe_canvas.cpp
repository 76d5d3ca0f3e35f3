// The emblem canvas: the palette's stored order, the four drawing targets and every drawing and
// transforming tool, as plain functions of the editor's work record. Nothing here draws on
// screen, plays a sound or allocates memory.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/log/log.h"
#include "src/menu/mbguide.h"
#include "src/menu/membe.h"
#include "src/menu/menu.h"

namespace {

// Room in the menu arena from `at` to its end (0 when `at` lies outside it).
size_t arena_room(const uint8_t* at) {
  const uint8_t* top = MenuBuffTopp.get();
  // A negative size counts as an empty arena: end then equals top, and the range test below
  // answers 0.
  const uint8_t* end = top + std::max<int32_t>(MenuBuffSize, 0);
  return at && at >= top && at < end ? size_t(end - at) : 0;
}

// The casts turn a negative coordinate into a huge unsigned value, so one comparison checks both
// ends of the range; -1 becomes 4294967295 and fails.
bool on_canvas(int x, int y) { return unsigned(x) <= 127 && unsigned(y) <= 127; }

// One write to a target; `colour` is what target 0 writes.
void plot(EmbEditWork* w, int target, int x, int y, uint8_t colour) {
  // The shape tools pass points beyond the edge, and this is where they are dropped. Without it a
  // large x would wrap into the next row.
  if (!on_canvas(x, y)) return;
  switch (target) {
    case EME_TARGET_CANVAS: w->canvas[y * EME_SIDE + x] = colour; break;
    // Marks are colour indexes into overlayClut, not emblem colours: 1 is the entry the editor's
    // draw step animates, 2 a fixed one.
    case EME_TARGET_PREVIEW: w->toolPreview[y * EME_SIDE + x] = 1; break;
    case EME_TARGET_PALETTE_MARKS:
      // The marks layer is 64 wide: a point past it would land in the next layer.
      if (x < 64 && y < 64) w->paletteMarks[y * 64 + x] = 2;
      break;
    case EME_TARGET_AREA_MARKS: w->areaMarks[y * EME_SIDE + x] = 2; break;
    default: break;
  }
}

// Size is a radius: 0 writes one pixel, 1 a 3 x 3 block, and a negative size nothing. Size 2 is
// the one round shape; larger sizes would be full squares.
void dab(EmbEditWork* w, int target, int x, int y, int size, uint8_t colour) {
  if (size < 0) return;
  if (size == 2) {
    for (int dy = -2; dy <= 2; ++dy) {
      // The outer rows reach one pixel to each side and the inner ones two, so the rows hold 3, 5,
      // 5, 5 and 3 pixels, 21 in all: a 5 x 5 block without its corners.
      const int reach = dy == -2 || dy == 2 ? 1 : 2;
      for (int dx = -reach; dx <= reach; ++dx) plot(w, target, x + dx, y + dy, colour);
    }
    return;
  }
  for (int dy = -size; dy <= size; ++dy)
    for (int dx = -size; dx <= size; ++dx) plot(w, target, x + dx, y + dy, colour);
}

uint8_t current(const EmbEditWork* w) { return uint8_t(EME_CurrentColour(w)); }

void key_guide() { DF_MBGUIDE_Change(0); }

// Phase 0 of the two-point tools: the anchor at the cursor.
void set_anchor(EmbEditWork* w) {
  // The anchor stays until the next press completes the shape. While anchorShown is set, the
  // editor's draw step traces the outline from the anchor to the cursor instead of framing the
  // cursor cell.
  w->anchorX = w->posX[0];
  w->anchorY = w->posY[0];
  w->anchorShown = 1;
  w->toolPhase = 1;
  key_guide();
}

// A quarter turn clockwise: the new pixel at row j, column k comes from old row 127 - k, column j,
// so the old top-left pixel (row 0, column 0) lands at row 0, column 127. The source must be a
// copy, because writing in place would destroy pixels still to be read. That copy takes the place
// of whatever the copy tool had left in scratch.
void rotate_once(EmbEditWork* w) {
  std::memcpy(w->scratch, w->canvas, EME_PIXELS);
  for (int j = 0; j < EME_SIDE; ++j)
    for (int k = 0; k < EME_SIDE; ++k) w->canvas[j * EME_SIDE + k] = w->scratch[(127 - k) * EME_SIDE + j];
}

}  // namespace

// The palette shows 16 colours to a row, so column 3 of row 2 is colour 35. The mask keeps the
// result a valid index whatever the cursor holds.
int EME_CurrentColour(const EmbEditWork* work) { return (work->posY[2] * 16 + work->posX[2]) & 0xFF; }

// The pointer leads into the record itself, so writing through it changes the live palette. Colour
// 8, for example, is stored in slot 16.
uint8_t* EME_PaletteEntry(EmbEditWork* work, int index) { return work->palette[EME_Csm1(index & 0xFF)]; }

// Call this before changing the canvas. The flag also redirects undo to the canvas, so an earlier
// palette step can no longer be reached.
void __EME_UndoCopy(EmbEditWork* work) {
  std::memcpy(work->undoCanvas, work->canvas, EME_PIXELS);
  work->undoIsPalette = 0;
}

void __EME_PaletteUndoCopy(EmbEditWork* work) {
  std::memcpy(work->undoPalette, work->palette, EME_PALETTE_BYTES);
  work->undoIsPalette = 1;
}

void __EME_UndoSwap(EmbEditWork* work) {
  // The flag picks the pair to trade and is not changed here, which is why calling again restores
  // the first state.
  uint8_t* a = work->undoIsPalette ? &work->palette[0][0] : work->canvas;
  uint8_t* b = work->undoIsPalette ? &work->undoPalette[0][0] : work->undoCanvas;
  const size_t n = work->undoIsPalette ? EME_PALETTE_BYTES : EME_PIXELS;
  uint8_t* tmp = MenuWorkp.get();
  // The buffer is borrowed for this call alone, so MenuWorkp is not moved. The canvas needs 16,384
  // bytes of room, the palette 1,024.
  if (arena_room(tmp) >= n) {
    std::memcpy(tmp, a, n);
    std::memcpy(a, b, n);
    std::memcpy(b, tmp, n);
  } else {
    std::swap_ranges(a, a + n, b);
  }
}

void __EME_Func_DrawPoint(int x, int y, int size, EmbEditWork* work, int target) {
  dab(work, target, x, y, size, current(work));
}

// Erasing writes index 0 whatever the current colour is.
void __EME_Func_Eraser(int x, int y, int size, EmbEditWork* work) { dab(work, EME_TARGET_CANVAS, x, y, size, 0); }

// Integer line stepping from the anchor to (x, y), both ends included, with a dab at each step.
// The longer axis moves every time, the shorter one when err reaches 0. From (0,0) to (4,2) err
// starts at -4 and the dabs fall on (0,0), (1,1), (2,1), (3,2) and (4,2).
void __EME_Func_DrawLine(int x, int y, int size, EmbEditWork* work, int target) {
  const uint8_t colour = current(work);
  int cx = work->anchorX, cy = work->anchorY;
  const int dx = std::abs(x - cx), dy = std::abs(y - cy);
  // Equal coordinates give a step of -1, which does no harm: the shorter axis then adds 0 to err
  // and never moves, and a line of no length ends after its first dab.
  const int sx = x > cx ? 1 : -1, sy = y > cy ? 1 : -1;
  if (dx < dy) {
    int err = -dy;
    for (int i = 0; i <= dy; ++i) {
      dab(work, target, cx, cy, size, colour);
      err += 2 * dx;
      cy += sy;
      if (err >= 0) {
        cx += sx;
        err -= 2 * dy;
      }
    }
  } else {
    int err = -dx;
    for (int i = 0; i <= dx; ++i) {
      dab(work, target, cx, cy, size, colour);
      err += 2 * dy;
      cx += sx;
      if (err >= 0) {
        cy += sy;
        err -= 2 * dx;
      }
    }
  }
}

void __EME_Func_DrawBox(int x, int y, int fill, EmbEditWork* work, int target) {
  const uint8_t colour = current(work);
  const int ax = work->anchorX, ay = work->anchorY;
  const int dx = std::abs(x - ax), dy = std::abs(y - ay);
  const int sx = x > ax ? 1 : -1, sy = y > ay ? 1 : -1;
  // Walks from the anchor towards (x, y) in either direction and includes both corners. With the
  // anchor on the point itself dx and dy are 0 and one pixel is written.
  for (int r = 0; r <= dy; ++r)
    for (int k = 0; k <= dx; ++k)
      if (fill || k == 0 || k == dx || r == 0 || r == dy) plot(work, target, ax + sx * k, ay + sy * r, colour);
}

// Draws the ellipse that fits the box between the anchor and (x, y), using integer steps on one
// quadrant mirrored to the other three.
void __EME_Func_DrawCircle(int x, int y, int fill, EmbEditWork* work, int target) {
  const uint8_t colour = current(work);
  const int ax = work->anchorX, ay = work->anchorY;
  const int cx = (x + ax) / 2, cy = (y + ay) / 2;
  const int dx = std::abs(x - ax), dy = std::abs(y - ay);
  auto put = [&](int px, int py) { plot(work, target, px, py, colour); };
  // With dy at 0 or 1 the vertical radius dy / 2 would be 0, so the shape becomes a bar two rows
  // thick, filled or not. This test comes before the one for narrow shapes, so a tiny box takes
  // this path.
  if (dy <= 1) {
    const int first = cx - (dx + 1) / 2;
    for (int c = first; c <= first + dx + 1; ++c) {
      put(c, cy);
      put(c, cy + 1);
    }
    return;
  }
  if (dx <= 1) {
    const int first = cy - (dy + 1) / 2;
    for (int r = first; r <= first + dy + 1; ++r) {
      put(cx, r);
      put(cx + 1, r);
    }
    return;
  }
  // An odd extent has no middle pixel, so ox and oy push the right and lower halves out by one.
  // Anchor 10 and x 15 give cx 12, rx 2 and ox 1: the sides lie at 12 - 2 = 10 and 12 + 1 + 2 =
  // 15.
  const int ry = dy / 2, rx = dx / 2, oy = dy % 2, ox = dx % 2;
  const int t = cy - ry, b = cy + oy + ry;
  // The loop below stops before l reaches 0, so the centre columns get their end points, and their
  // filling, here.
  put(cx, t);
  put(cx, b);
  put(cx + ox, t);
  put(cx + ox, b);
  if (fill) {
    for (int k = 0; k < ry; ++k) {
      put(cx, t + 1 + k);
      put(cx, cy + oy - 1 + ry - k);
      put(cx + ox, t + 1 + k);
      put(cx + ox, cy + oy - 1 + ry - k);
    }
  }
  // The terms are scaled to stay whole numbers. In the loop l is the distance from the centre
  // column, falling from rx, and B the distance from the centre row, rising from 0.
  const int v = 2 * rx * rx, t2 = 2 * ry * ry, A = 4 * rx * rx, m = -4 * ry * ry;
  int w = 2 * rx * rx + ry * ry - 2 * rx * ry * ry;
  int o = -4 * rx * ry * ry + 2 * ry * ry + rx * rx;
  int B = 0, l = rx;
  for (;;) {
    const int C = cy + oy + B, U = cy - B, R = cx + ox + l, L = cx - l;
    put(R, C);
    put(L, C);
    put(R, U);
    put(L, U);
    if (fill) {
      for (int k = 0; k < B; ++k) {
        put(R, C - 1 - k);
        put(L, C - 1 - k);
        put(R, U + 1 + k);
        put(L, U + 1 + k);
      }
    }
    // The signs of w and o choose the next step: w negative moves B alone, only o negative moves
    // both, and neither moves l alone.
    const bool f2 = w < 0, f3 = o < 0;
    const int J = A * (B + 1), K = m * (l - 1);
    const int next = f2 ? l : l - 1;
    if (f2) {
      o += J;
      w += v + J;
    } else {
      o += t2 + K + (f3 ? J : 0);
      w += f3 ? K + v + J : K;
    }
    // The cap keeps the points between rows t and b when B would step past the radius.
    if (f2 || f3) B = std::min(ry, B + 1);
    if (next <= 0) break;
    l = next;
  }
}

void __EME_Func_Paint(int x, int y, EmbEditWork* work) {
  if (!on_canvas(x, y)) return;
  uint8_t* const c = work->canvas;
  const uint8_t old = c[y * EME_SIDE + x];
  const uint8_t colour = current(work);
  // Filling a region with its own colour must stop here: filled pixels would still equal old and
  // be taken up again and again.
  if (old == colour) return;
  // The stack of (x, y) byte pairs lives in the free work memory; a pixel is pushed at most once
  // from the span above it and once from the span below, so two pairs per pixel always suffice.
  uint8_t* const stack = MenuWorkp.get();
  // The check is for the full bound, 32,768 pairs of two bytes or 65,536 bytes, before anything is
  // drawn.
  if (arena_room(stack) < size_t(EME_FILL_STACK_PAIRS) * 2) {
    plat_log("membe: no room for the flood fill's stack; nothing filled");
    return;
  }
  int top = 0;
  auto push = [&](int px, int py) {
    if (top >= EME_FILL_STACK_PAIRS) return false;
    stack[2 * top] = uint8_t(px);
    stack[2 * top + 1] = uint8_t(py);
    ++top;
    return true;
  };
  push(x, y);
  while (top > 0) {
    --top;
    const int px = stack[2 * top], py = stack[2 * top + 1];
    uint8_t* row = c + py * EME_SIDE;
    // A pixel pushed twice was filled with its span, whose neighbours were scanned then.
    if (row[px] != old) continue;
    // The popped pixel grows into the whole horizontal run of the old colour, which is filled
    // before the rows above and below are searched for more.
    int left = px, right = px;
    while (left > 0 && row[left - 1] == old) --left;
    while (right < 127 && row[right + 1] == old) ++right;
    std::memset(row + left, colour, size_t(right - left + 1));
    for (int ny : {py - 1, py + 1}) {
      if (ny < 0 || ny > 127) continue;
      const uint8_t* scan = c + ny * EME_SIDE;
      for (int sx = right; sx >= left; --sx) {
        if (scan[sx] != old) continue;
        if (!push(sx, ny)) {
          plat_log("membe: the flood fill's stack is full; the fill stops");
          return;
        }
        // Its left neighbour belongs to the same run if it matches at all, so nothing is lost. A
        // run from 10 to 14 pushes 14, 12 and 10; the first one popped fills the run and the
        // others are then dropped.
        --sx;  // the pixel after a push is skipped
      }
    }
  }
}

// Phase 1 copies the rectangle between anchor and cursor into scratch, packed without gaps; phase
// 2 pastes it with its top-left corner at the cursor.
void __EME_Func_CAP(int x, int y, EmbEditWork* work) {
  if (work->toolPhase == 1) {
    const int ax = work->anchorX, ay = work->anchorY;
    const int x0 = std::min(x, ax), y0 = std::min(y, ay);
    const int width = std::abs(x - ax) + 1, height = std::abs(y - ay) + 1;
    // The size is stored even when it is refused below; the paste tests the same limits, and the
    // editor's preview reads it for the paste frame.
    work->areaX = int16_t(width);
    work->areaY = int16_t(height);
    if (width > EME_SIDE || height > EME_SIDE) return;
    uint8_t* out = work->scratch;
    for (int r = 0; r < height; ++r)
      for (int k = 0; k < width; ++k)
        *out++ = on_canvas(x0 + k, y0 + r) ? work->canvas[(y0 + r) * EME_SIDE + x0 + k] : 0;
  } else if (work->toolPhase == 2) {
    const int width = work->areaX, height = work->areaY;
    if (height < 0 || y >= EME_SIDE || width <= 0 || width > EME_SIDE || height > EME_SIDE) return;
    // The paste is cut at the right and bottom edges while scratch is still read with the full
    // width: 40 columns pasted at x 100 write 28, and the next row starts 40 bytes on. Index 0 is
    // pasted like any other colour.
    const int cols = std::min(width, EME_SIDE - x), rows = std::min(height, EME_SIDE - y);
    for (int r = 0; r < rows; ++r)
      for (int k = 0; k < cols; ++k)
        if (on_canvas(x + k, y + r)) work->canvas[(y + r) * EME_SIDE + x + k] = work->scratch[r * width + k];
  }
}

// The run goes from the smaller column and row to the larger ones. With red 0 at cell 18 and 100
// at cell 22, n is 4 and cells 18 to 21 get 0, 25, 50 and 75; cell 22 is not written. A run of one
// cell does nothing.
void __EME_Func_Gradate(int column, int row, EmbEditWork* work) {
  const int c0 = work->anchorX, r0 = work->anchorY;
  const int s = std::min(column, c0) + std::min(row, r0) * 16;
  const int e = std::max(column, c0) + std::max(row, r0) * 16;
  if (s >= e || s < 0 || e > 255) return;
  const int n = e - s;
  const uint8_t* start = EME_PaletteEntry(work, s);
  const uint8_t* end = EME_PaletteEntry(work, e);
  const int S[3] = {start[0], start[1], start[2]};
  const int E[3] = {end[0], end[1], end[2]};
  for (int i = 0; i < n; ++i) {
    uint8_t* entry = EME_PaletteEntry(work, s + i);
    for (int ch = 0; ch < 3; ++ch) {
      const float step = float(E[ch] - S[ch]) * float(i) / float(n);
      entry[ch] = uint8_t(S[ch] + int(step));
    }
    entry[3] = 128;
  }
}

// Three calls make a flip: the first sets the anchor, the second turns anchor and cursor into an
// area, and later ones flip it. The phase stays 2, so further calls flip the same area again and
// no longer look at x and y.
void __EME_Func_Mirror(int x, int y, EmbEditWork* work, int vertical) {
  switch (work->toolPhase) {
    case 0:
      work->anchorX = int16_t(x);
      work->anchorY = int16_t(y);
      work->anchorShown = 1;
      work->toolPhase = 1;
      return;
    case 1:
      work->areaX = int16_t(std::min<int>(x, work->anchorX));
      work->areaY = int16_t(std::min<int>(y, work->anchorY));
      work->areaW = int16_t(std::abs(x - work->anchorX) + 1);
      work->areaH = int16_t(std::abs(y - work->anchorY) + 1);
      work->toolPhase = 2;
      return;
    case 2: break;
    default: return;
  }
  const int ax = work->areaX, ay = work->areaY, aw = work->areaW, ah = work->areaH;
  // The area comes from two cursor positions; one that leaves the canvas is not flipped.
  if (aw <= 0 || ah <= 0 || !on_canvas(ax, ay) || !on_canvas(ax + aw - 1, ay + ah - 1)) return;
  uint8_t* c = work->canvas;
  if (!vertical) {
    // Columns are exchanged from the outside in; with an odd width the middle one stays, so a
    // width of 5 needs two exchanges.
    for (int i = 0; i < aw / 2; ++i)
      for (int r = ay; r < ay + ah; ++r) std::swap(c[r * EME_SIDE + ax + i], c[r * EME_SIDE + ax + aw - 1 - i]);
  } else if (ah >= 2) {
    for (int i = 0; i < ah / 2; ++i) {
      uint8_t* top = c + (ay + i) * EME_SIDE + ax;
      uint8_t* bottom = c + (ay + ah - 1 - i) * EME_SIDE + ax;
      // The start of scratch serves as the line buffer, so a clipboard kept there is overwritten.
      std::memcpy(work->scratch, top, size_t(aw));
      std::memcpy(top, bottom, size_t(aw));
      std::memcpy(bottom, work->scratch, size_t(aw));
    }
  }
}

void __EME_Func_Rotate(uint8_t* canvas, int turn) {
  static const int kTimes[3] = {1, 3, 2};
  if (unsigned(turn) > 2) return;
  // Steps back from the canvas to its work record to reach scratch, so the pointer must not be
  // that of a separate pixel buffer.
  EmbEditWork* w = reinterpret_cast<EmbEditWork*>(canvas - offsetof(EmbEditWork, canvas));
  for (int i = 0; i < kTimes[turn]; ++i) rotate_once(w);
}

void __EME_Func_Shift(uint8_t* canvas, uint8_t* lineBuffer, int direction) {
  switch (direction) {
    case 0:
      for (int r = 0; r < EME_SIDE; ++r) {
        uint8_t* row = canvas + r * EME_SIDE;
        const uint8_t last = row[127];
        // Source and target overlap, so this must be memmove. The pixel pushed out is kept in a
        // local; lineBuffer is needed for the vertical shifts alone.
        std::memmove(row + 1, row, 127);
        row[0] = last;
      }
      break;
    case 1:
      for (int r = 0; r < EME_SIDE; ++r) {
        uint8_t* row = canvas + r * EME_SIDE;
        const uint8_t first = row[0];
        std::memmove(row, row + 1, 127);
        row[127] = first;
      }
      break;
    case 2:
      std::memcpy(lineBuffer, canvas + 127 * EME_SIDE, EME_SIDE);
      std::memmove(canvas + EME_SIDE, canvas, 127 * EME_SIDE);
      std::memcpy(canvas, lineBuffer, EME_SIDE);
      break;
    case 3:
      std::memcpy(lineBuffer, canvas, EME_SIDE);
      std::memmove(canvas, canvas + EME_SIDE, 127 * EME_SIDE);
      std::memcpy(canvas + 127 * EME_SIDE, lineBuffer, EME_SIDE);
      break;
    default: break;
  }
}

// The reverse of EME_CurrentColour: value 53 puts the palette cursor at column 5, row 3.
void __EME_ChangeColor2Idx(int pixelIndex, EmbEditWork* work) {
  if (unsigned(pixelIndex) >= unsigned(EME_PIXELS)) return;
  const uint8_t value = work->canvas[pixelIndex];
  work->posX[2] = int16_t(value & 15);
  work->posY[2] = int16_t(value >> 4);
}

// The drawing screen calls this on each frame the button is held. Pen and eraser draw each time
// but take the undo copy on the first frame, so one undo removes the whole stroke; the other tools
// react to the press alone.
void __EME_DoFunction(EmbEditWork* work, int pressed) {
  const int x = work->posX[0], y = work->posY[0];
  switch (work->posY[1] * 4 + work->posX[1]) {
    case EME_ENTRY_PEN:
      if (pressed) __EME_UndoCopy(work);
      __EME_Func_DrawPoint(x, y, work->option, work, EME_TARGET_CANVAS);
      break;
    case EME_ENTRY_ERASER:
      if (pressed) __EME_UndoCopy(work);
      __EME_Func_Eraser(x, y, work->option, work);
      break;
    case EME_ENTRY_LINE:
    case EME_ENTRY_SHAPE:
      if (!pressed) break;
      if (work->toolPhase == 0) {
        set_anchor(work);
      } else if (work->toolPhase == 1) {
        // The copy is taken at the second press, just before the canvas changes; setting the
        // anchor leaves the earlier undo step intact.
        __EME_UndoCopy(work);
        if (work->posY[1] * 4 + work->posX[1] == EME_ENTRY_LINE)
          __EME_Func_DrawLine(x, y, work->option, work, EME_TARGET_CANVAS);
        else if (work->option == 0 || work->option == 1)
          __EME_Func_DrawBox(x, y, work->option == 1, work, EME_TARGET_CANVAS);
        else if (work->option == 2 || work->option == 3)
          __EME_Func_DrawCircle(x, y, work->option == 3, work, EME_TARGET_CANVAS);
        work->anchorShown = 0;
        work->toolPhase = 0;
        key_guide();
      }
      break;
    case EME_ENTRY_COPY:
      if (!pressed) break;
      if (work->toolPhase == 0) {
        set_anchor(work);
      } else if (work->toolPhase == 1) {
        // Picking up the area does not change the canvas, so no undo copy is made. anchorShown
        // stays set and the preview goes on to frame the place of the paste.
        __EME_Func_CAP(x, y, work);
        work->toolPhase = 2;
      } else if (work->toolPhase == 2) {
        __EME_UndoCopy(work);
        __EME_Func_CAP(x, y, work);
        // One paste ends the cycle; the next press sets a new anchor.
        work->toolPhase = 0;
        work->anchorShown = 0;
      }
      break;
    case EME_ENTRY_PAINT:
      if (!pressed) break;
      __EME_UndoCopy(work);
      __EME_Func_Paint(x, y, work);
      break;
    default: break;
  }
}
