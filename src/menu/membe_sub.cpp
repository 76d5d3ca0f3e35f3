// The emblem editor's sub-screens: palette, colour setting (cell choice and sliders), gradation,
// text stamping, rotation, clear, shift and mirror. Each is a child screen of the editor (or of
// its function sub-menu) that works on the editor's work record and ends in state 5, after which
// its parent deletes it.
#include <cstdio>
#include <cstring>

#include "runtime/log/log.h"
#include "src/lib/layout.h"
#include "src/menu/membe.h"
#include "src/menu/menu.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mtex.h"
#include "src/menu/mview.h"
#include "src/menu/unitsprite.h"

namespace {

constexpr int LAYOUT_PLATES = 1043;  // plates and shadows
constexpr int LAYOUT_MARKS = 1044;   // highlights, the slider frame and arrow
constexpr int SND_MOVE = 1001, SND_DECIDE = 1002, SND_BACK = 1003, SND_STEP = 1010;
constexpr int KEY_HELP_SLIDERS = 56;
constexpr int TEX_GLYPHS_LOW = 1106;   // fonts 0-2
constexpr int TEX_GLYPHS_HIGH = 1105;  // fonts 3-5
constexpr int GLYPH_COLS = 8;
// The table holds 48 slots of three handles, 48 * 3 * 4 = 576 bytes. That is exactly the largest
// font's 6 rows of 8 glyphs; a further row would write past the end.
constexpr int GLYPH_TABLE_BYTES = 576;  // three objects for each of up to 48 glyphs
constexpr int GLYPH_SLOTS = GLYPH_TABLE_BYTES / (3 * 4);
constexpr int FADE_FRAMES = 6;
constexpr int SCROLL_FRAMES = 16;
// Each limit lies one pixel outside the view, which covers x 352 to 607 and y 56 to 311. A pointer
// clamped here therefore still counts as outside in pointer_out_update.
constexpr int POINTER_LEFT = 351, POINTER_RIGHT = 608, POINTER_TOP = 55, POINTER_BOTTOM = 312;

enum : uint8_t { SUB_PALETTE, SUB_RGB_PREV, SUB_RGB, SUB_GRAD, SUB_TEXT, SUB_ROT, SUB_CLEAR, SUB_SHIFT, SUB_MIRROR };

// A sub-screen's own bytes, in its object's work area.
struct EmbSub {
  gptr<EmbEditWork> work;
  gptr<stMobj> child;
  uint8_t kind;
  uint8_t step;         // fade-in frames, then closing frames
  uint8_t savedActive;  // paletteActive at entry
  int8_t savedCol, savedRow;  // palette cursor at entry
  uint8_t channel;      // sliders: 0 red, 1 green, 2 blue
  uint8_t slot;         // the edited colour's stored entry
  uint8_t startWanted;  // colour setting: the sliders wait for the view motion
  uint8_t kept[4];      // the edited entry at entry
  int8_t glyphCol, glyphRow;
  int8_t shownGlyph;    // the glyph the highlight is on
  uint8_t font;
  int8_t mouseFlip;     // mirror: last mouse flip, 1 right, -1 left, 2 down, -2 up, 0 none
  uint8_t scroll;       // view-scroll frames
  uint8_t pad[2];
  gptr<stMobj> frame;
  gptr<stMobj> bar[3];
  gptr<stMobj> name[3];
  gptr<stMobj> value[3];
  gptr<stMobj> arrow;
  gptr<stMobj> light;
  gptr<gptr<stMobj>> glyphs;  // shadow, plate and picture per glyph (menu memory)
  char text[3][8];
};
// sub() lays this struct directly over the object's work area, so a field added here must not push
// it past that size.
static_assert(sizeof(EmbSub) <= MOBJ_WORK);

EmbSub& sub(stMobj* o) { return *o->as<EmbSub>(); }
EmbEditWork& work_of(stMobj* o) { return *sub(o).work; }

void voice(int id) { g_menuSnd.voice_call(id, 127); }
const stMPad& pad() { return MPad[MPadUser & 1]; }
// hold is 1 on the first frame of a press, so this fires once per press, while held() is true for
// as long as the button stays down.
bool pressed(int b) { return pad().hold[b] == 1; }
bool held(int b) { return pad().hold[b] != 0; }
// The repeat flags are packed eight to a byte: button 10 is bit 2 of byte 1.
bool repeat(int b) { return pad().repeat[b / 8] & (1u << (b % 8)); }
bool cross(const EmbEditWork& w) { return pressed(MPAD_CROSS) || w.mouseLeft == 1; }
bool circle(const EmbEditWork& w) { return pressed(MPAD_CIRCLE) || w.mouseRight == 1; }

// Unit sprites are told apart from plain menu objects by their play function. fade and drop rely
// on this, because each sort has its own fade and delete calls.
bool is_unit(stMobj* o) { return o && o->play.get() == __UnitSprite_Play; }
void fade(stMobj* o, bool out) {
  if (!o) return;
  if (is_unit(o)) out ? UnitSprite_SetFadeOut(o) : UnitSprite_SetFadeIn(o);
  else out ? DF_MOBJ_SetFadeOut(o) : DF_MOBJ_SetFadeIn(o);
}
// Clears the handle as well as deleting the object, so dropping an empty or already dropped slot
// does nothing.
void drop(gptr<stMobj>& o) {
  if (stMobj* p = o) is_unit(p) ? UnitSprite_Delete(p) : MobjRequestDelete(p);
  o = nullptr;
}
void place(stMobj* unit, int x, int y) {
  if (!unit) return;
  const stMenuIVec2 at{x, y};
  UnitSprite_SetPosition(unit, &at);
}

// The function sub-menu's option buttons while a sub-screen covers them.
void options_fade(EmbEditWork& w, bool out) {
  for (int i = 0; i < EME_MAX_OPTIONS; ++i) {
    fade(w.optPlate[i], out);
    fade(w.optShadow[i], out);
    fade(w.optIcon[i], out);
  }
  // The highlight is switched off and on at once instead of fading with the plates, shadows and
  // icons.
  if (stMobj* l = w.optLight) DF_MOBJ_SetDrawEnable(l, out ? 0 : 1);
}

// Square and the grid-step and zoom keys.
void common_keys(EmbEditWork& w) {
  if (pressed(MPAD_SQUARE)) {
    __EME_UndoSwap(&w);
    voice(SND_BACK);
  }
  mefunc_rate_keys(&w);
}

bool cell_zero(const EmbEditWork& w) { return w.posX[2] == 0 && w.posY[2] == 0; }
// Moves the cursor from cell (0,0) to (1,0), so that a screen which skips cell 0 does not begin on
// it.
void off_cell_zero(EmbEditWork& w) {
  if (cell_zero(w)) w.posX[2] = 1;
}

// Palette cursor moves: the pad wraps, the mouse moves one cell per gathered 4 without wrapping.
void palette_moves(EmbEditWork& w, bool skip) {
  int16_t& c = w.posX[2];
  int16_t& r = w.posY[2];
  // With skip set, a move that lands on cell (0,0) is carried one cell further the same way. On
  // row 0, right from column 15 gives 0 and then 1, and left from column 1 gives 0 and then 15.
  auto zero = [&] { return skip && c == 0 && r == 0; };
  if (repeat(MPAD_RIGHT)) {
    c = int16_t(c >= 15 ? 0 : c + 1);
    if (zero()) c = 1;
    voice(SND_MOVE);
  }
  if (repeat(MPAD_LEFT)) {
    c = int16_t(c <= 0 ? 15 : c - 1);
    if (zero()) c = 15;
    voice(SND_MOVE);
  }
  if (repeat(MPAD_UP)) {
    r = int16_t(r <= 0 ? 15 : r - 1);
    if (zero()) r = 15;
    voice(SND_MOVE);
  }
  if (repeat(MPAD_DOWN)) {
    r = int16_t(r >= 15 ? 0 : r + 1);
    if (zero()) r = 1;
    voice(SND_MOVE);
  }
  // The gathered motion is cleared after a step, so any excess over 4 is lost and a fast sweep
  // still moves one cell a frame. As the mouse does not wrap, a left move from column 1 on row 0
  // is put back to 1.
  if (w.mouseAccX > 3 || w.mouseAccX < -3) {
    c = int16_t(w.mouseAccX > 0 ? (c < 15 ? c + 1 : 15) : (c > 0 ? c - 1 : 0));
    if (zero()) c = 1;
    w.mouseAccX = 0;
    voice(SND_MOVE);
  }
  if (w.mouseAccY > 3 || w.mouseAccY < -3) {
    r = int16_t(w.mouseAccY > 0 ? (r < 15 ? r + 1 : 15) : (r > 0 ? r - 1 : 0));
    if (zero()) r = 1;
    w.mouseAccY = 0;
    voice(SND_MOVE);
  }
}

// Zoom counts as at least 2, which keeps the divisions below away from zero. At 2 the 256-pixel
// view shows the whole 128-pixel canvas.
int zoom_of(const EmbEditWork& w) { return w.zoom >= 2 ? w.zoom : 2; }

// Rebuilds the low four bits from the pointer position: 1 left, 2 right, 4 above, 8 below. The
// high four bits pass through untouched. Callers run it after their cursor moves, because
// canvas_step changes the position but not these bits.
void pointer_out_update(EmbEditWork& w) {
  const int x = w.posX[3], y = w.posY[3];
  w.pointerOut = uint8_t((w.pointerOut & 0xF0) | (x < 352 ? 1 : 0) | (x >= 608 ? 2 : 0) | (y < 56 ? 4 : 0) |
                         (y >= 312 ? 8 : 0));
}

// One direction step of the canvas cursor inside the view, or of the pointer by 2 screen pixels
// while it is outside; a step past the view's edge puts the pointer just outside it.
void canvas_step(EmbEditWork& w, int dx, int dy) {
  voice(SND_MOVE);
  // Outside the view the canvas cursor stays where it is and the pointer alone moves. It can
  // re-enter the view or travel along its border, but not leave the one-pixel margin.
  if (w.pointerOut) {
    auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
    w.posX[3] = int16_t(clamp(w.posX[3] + 2 * dx, POINTER_LEFT, POINTER_RIGHT));
    w.posY[3] = int16_t(clamp(w.posY[3] + 2 * dy, POINTER_TOP, POINTER_BOTTOM));
    return;
  }
  // The span is the distance from the first visible canvas pixel to the last. At zoom 4 it is 63,
  // so with viewX 0 a step right from 63 gives 64, fails the test below and sends the pointer to
  // 608 while the canvas cursor remains at 63.
  const int span = 255 / zoom_of(w);
  const int x = w.posX[0] + dx, y = w.posY[0] + dy;
  if (dx && (x < w.viewX || x > w.viewX + span || x < 0 || x > 127)) {
    w.posX[3] = int16_t(dx > 0 ? POINTER_RIGHT : POINTER_LEFT);
  } else if (dy && (y < w.viewY || y > w.viewY + span || y < 0 || y > 127)) {
    w.posY[3] = int16_t(dy > 0 ? POINTER_BOTTOM : POINTER_TOP);
  } else {
    w.posX[0] = int16_t(x);
    w.posY[0] = int16_t(y);
  }
}

// The directions of the frame: pad repeat bits, then gathered mouse motion (one step per 4).
template <class F>
void each_direction(EmbEditWork& w, F step) {
  // The pad directions are tested separately, so a diagonal gives two calls in one frame. Each
  // call has one non-zero axis, which the callers depend on.
  if (repeat(MPAD_RIGHT)) step(1, 0);
  if (repeat(MPAD_LEFT)) step(-1, 0);
  if (repeat(MPAD_UP)) step(0, -1);
  if (repeat(MPAD_DOWN)) step(0, 1);
  if (w.mouseAccX > 3 || w.mouseAccX < -3) {
    step(w.mouseAccX > 0 ? 1 : -1, 0);
    w.mouseAccX = 0;
  }
  if (w.mouseAccY > 3 || w.mouseAccY < -3) {
    step(0, w.mouseAccY > 0 ? 1 : -1);
    w.mouseAccY = 0;
  }
}

// One frame of the view scroll: after a frame's delay, up to 16 frames of one canvas pixel in
// the directions of scrollDir. True when it has ended.
bool scroll_frame(stMobj* o) {
  EmbSub& S = sub(o);
  EmbEditWork& w = *S.work;
  // The caller must zero scroll before the first call. Call 1 only counts, calls 2 to 17 each move
  // the view, and on call 17 the counter exceeds 16 and ends the scroll.
  if (S.scroll++ == 0) return false;
  // The largest view origin that still fills the view: 128 - 64 = 64 at zoom 4, and 0 at zoom 2,
  // where there is nothing to scroll.
  const int limit = 128 - 256 / zoom_of(w);
  bool xHit = false, yHit = false;
  auto axis = [&](int16_t& v, int less, int more, bool& hit) {
    if (w.scrollDir & less) {
      if (v > 0) --v;
      hit = v <= 0;
    } else if (w.scrollDir & more) {
      if (v < limit) ++v;
      hit = v >= limit;
    }
  };
  axis(w.viewX, 1, 2, xHit);
  axis(w.viewY, 4, 8, yHit);
  // The early end needs both axes at their limits. An axis with no direction set never reports a
  // hit, so a scroll along one axis runs its full sixteen frames even when it reaches the border
  // sooner.
  return S.scroll > SCROLL_FRAMES || (xHit && yHit);
}

// Children: a sub-screen that cannot be made leaves its parent where it was, with one line.
bool start_child(stMobj* o, stMobj* child, const char* what) {
  EmbSub& S = sub(o);
  // On failure neither the state nor the play function has changed, so the parent goes on taking
  // input. On success the caller must still switch play to its waiting function.
  if (!child) {
    plat_log("membe: no free menu object for the %s; it is not opened", what);
    return false;
  }
  S.child = child;
  o->state = 3;
  return true;
}
// True (and the child deleted) once the running child has finished.
bool child_done(stMobj* o) {
  EmbSub& S = sub(o);
  stMobj* c = S.child;
  // An empty child handle counts as finished, so a waiting parent cannot hang on it.
  if (c && c->state != MOBJ_FINISHED) return false;
  if (c) MobjRequestDelete(c);
  S.child = nullptr;
  o->state = MOBJ_STABLE;
  return true;
}

// Gives null for a null work record or a full object pool, and every maker passes that on before
// touching the work record. Just the common fields are set here; the maker fills in those of its
// own screen.
stMobj* new_sub(stMobj* parent, EmbEditWork* work, uint8_t kind, MobjFunc* play) {
  if (!work) return nullptr;
  stMobj* o = DF_MOBJ_GetNewObject(parent);
  if (!o) return nullptr;
  o->kind = MOBJ_SCREEN;
  o->state = MOBJ_FADE_IN;
  EmbSub& S = sub(o);
  S.work = work;
  S.kind = kind;
  o->play = play;
  return o;
}

// With no play function left the object does nothing more; it waits in the finished state, which
// child_done looks for before deleting it.
void finish(stMobj* o) {
  o->play = nullptr;
  o->state = MOBJ_FINISHED;
}

// ---- closing: until the menu view motion settles (and the screen's objects have faded) ----

void __PlayEmbSubClose(stMobj* o) {
  EmbSub& S = sub(o);
  EmbEditWork& w = *S.work;
  ++S.step;
  const bool objects = S.kind == SUB_RGB || S.kind == SUB_TEXT;
  // The slider and text screens also wait six frames, because they own sprites that are still
  // fading out. Dropping those earlier would cut the fade short.
  if (!DF_MVIEW_MotionSync(MViewp) || (objects && S.step < FADE_FRAMES)) return;
  switch (S.kind) {
    case SUB_PALETTE:
      w.paletteActive = S.savedActive;
      // The palette may have been opened with cell 0 barred, so the bar is lifted here together
      // with the return of the earlier active flag.
      w.skipCellZero = 0;
      break;
    case SUB_RGB:
      drop(S.frame);
      for (int i = 0; i < 3; ++i) {
        drop(S.bar[i]);
        drop(S.name[i]);
        drop(S.value[i]);
      }
      drop(S.arrow);
      break;
    case SUB_TEXT:
      if (gptr<stMobj>* table = S.glyphs) {
        // All 48 slots are visited whatever the font. A five-row font leaves the last eight null,
        // and drop passes over those. The objects must go before the table, which holds their only
        // handles here.
        for (int i = 0; i < 3 * GLYPH_SLOTS; ++i) drop(table[i]);
        DF_MMM_Free(0, table);
        S.glyphs = nullptr;
      }
      drop(S.light);
      break;
    default: break;
  }
  finish(o);
}

// step also counted the fade-in frames, so it is zeroed for the closing count to start afresh.
void begin_close(stMobj* o) {
  sub(o).step = 0;
  o->state = MOBJ_FADE_OUT;
  o->play = __PlayEmbSubClose;
}

// ---- palette ----

void __PlayEmbPaletteSystem(stMobj* o);

// Input is first read on the frame after the second call.
void __PlayEmbPaletteSystemFadeIn(stMobj* o) {
  if (++sub(o).step < 2) return;
  o->state = MOBJ_STABLE;
  o->play = __PlayEmbPaletteSystem;
}

// The cursor moves live in the work record while the palette is open, so keeping the choice needs
// no copying; cancelling puts back the column and row saved by the maker. The rest of the clean-up
// waits for __PlayEmbSubClose.
void palette_close(stMobj* o, bool keep) {
  EmbSub& S = sub(o);
  EmbEditWork& w = *S.work;
  voice(keep ? SND_DECIDE : SND_BACK);
  if (!keep) {
    w.posX[2] = S.savedCol;
    w.posY[2] = S.savedRow;
  }
  if (w.openPalette == 2) w.openPalette = 0;
  begin_close(o);
}

void __PlayEmbPaletteSystem(stMobj* o) {
  EmbEditWork& w = work_of(o);
  if (cross(w)) return palette_close(o, true);
  if (circle(w)) return palette_close(o, false);
  common_keys(w);
  palette_moves(w, w.skipCellZero != 0);
}

// ---- colour setting, step 1: the cell ----

void __PlayEmbRGBPrevSystem(stMobj* o);

// Opens the palette and bars cell 0 for as long as the cell is being chosen. Both settings are
// undone when circle leaves the screen.
void __PlayEmbRGBPrevSystemFadeIn(stMobj* o) {
  EmbEditWork& w = work_of(o);
  w.openPalette = 2;
  w.skipCellZero = 1;
  o->state = MOBJ_STABLE;
  o->play = __PlayEmbRGBPrevSystem;
}

// Runs while the sliders are open. Once they finish, the cell choice resumes with the tool phase
// back at 0, so another colour can be edited without leaving the screen.
void __PlayEmbRGBPrevSystemWait(stMobj* o) {
  if (!child_done(o)) return;
  work_of(o).toolPhase = 0;
  o->play = __PlayEmbRGBPrevSystem;
}

void __PlayEmbRGBPrevSystem(stMobj* o) {
  EmbSub& S = sub(o);
  EmbEditWork& w = *S.work;
  if (cross(w)) S.startWanted = 1;
  // A press of cross is remembered until the view motion has settled, and until then the function
  // returns early, so neither the cursor nor circle acts. Otherwise the cell could change between
  // the press and the opening of the sliders. If no object is free, the wish is dropped and the
  // frame carries on as usual.
  if (S.startWanted) {
    if (!DF_MVIEW_MotionSync(MViewp)) return;
    S.startWanted = 0;
    if (start_child(o, __SetNewRGBSystem(o, &w), "colour sliders")) {
      o->play = __PlayEmbRGBPrevSystemWait;
      return;
    }
  }
  if (circle(w)) {
    voice(SND_BACK);
    w.paletteActive = 0;
    // The palette this screen opened closes with it.
    w.openPalette = 0;
    w.skipCellZero = 0;
    begin_close(o);
    return;
  }
  common_keys(w);
  palette_moves(w, true);
}

// ---- colour setting, step 2: the sliders ----

constexpr uint32_t k_text_colour = 0x80808080u;
constexpr uint32_t k_bar_colour[3] = {0x80000080u, 0x80008000u, 0x80800000u};

// Redraws the bars, numbers and arrow from the palette entry itself. A bar is as wide as its
// channel value, 0 to 255 pixels, and is written to all three rectangles so that no sprite motion
// pulls it back to an older width.
void sliders_show(EmbSub& S) {
  const uint8_t* e = S.work->palette[S.slot];
  for (int i = 0; i < 3; ++i) {
    if (stMobj* b = S.bar[i]) {
      stMobjSprite& s = *b->as<stMobjSprite>();
      s.rect.w = s.toRect.w = s.fromRect.w = e[i];
    }
    std::snprintf(S.text[i], sizeof S.text[i], "%d", e[i]);
    if (stMobj* v = S.value[i]) DF_MOBJ_SetStringCopy(v, S.text[i]);
  }
  place(S.arrow, 0, 30 * S.channel);
}

void __PlayEmbRGBSystem(stMobj* o);

// Bars start with width 0 and numbers with an empty string; sliders_show fills them in before the
// screen goes stable. An object that could not be made stays null, and the later code passes over
// it.
void __PlayEmbRGBSystemFadeIn(stMobj* o) {
  EmbSub& S = sub(o);
  const _LO_HEADER* marks = LAYOUT_GetLayoutData(LAYOUT_MARKS);
  if ((S.frame = UnitSprite_New(o, marks, "rgb_waku_0"))) UnitSprite_SetFadeIn(S.frame);
  static const char* const k_names[3] = {"RED", "GREEN", "BLUE"};
  for (int i = 0; i < 3; ++i) {
    const stMenuRect rect{41, 258 + 30 * i, 0, 8};
    S.bar[i] = DF_MOBJ_QVNewSprite(o, -1, &rect, nullptr, &k_bar_colour[i], 1, 0, 0, 0);
    S.name[i] = DF_MOBJ_NewStringDirect(o, k_names[i], 0, 40, 244 + 30 * i, &k_text_colour, 1, 0);
    S.value[i] = DF_MOBJ_NewStringCopy(o, "", 0, 297, 244 + 30 * i, &k_text_colour, 1, 0);
    fade(S.bar[i], false);
    fade(S.name[i], false);
    fade(S.value[i], false);
  }
  if ((S.arrow = UnitSpriteBlink_New(o, marks, "rgb_yajirushi_0"))) UnitSprite_SetFadeIn(S.arrow);
  sliders_show(S);
  o->state = MOBJ_STABLE;
  o->play = __PlayEmbRGBSystem;
}

// Edits go straight into the palette, so confirming has nothing left to store. The option buttons
// hidden by __SetNewRGBSystem are brought back here, and the handles are dropped after the fade.
void rgb_close(stMobj* o, bool keep) {
  EmbSub& S = sub(o);
  EmbEditWork& w = *S.work;
  voice(keep ? SND_DECIDE : SND_BACK);
  // Cancelling gives the entry back exactly as it was.
  if (!keep) std::memcpy(w.palette[S.slot], S.kept, 4);
  fade(S.frame, true);
  for (int i = 0; i < 3; ++i) {
    fade(S.bar[i], true);
    fade(S.name[i], true);
    fade(S.value[i], true);
  }
  fade(S.arrow, true);
  options_fade(w, false);
  begin_close(o);
}

void __PlayEmbRGBSystem(stMobj* o) {
  EmbSub& S = sub(o);
  EmbEditWork& w = *S.work;
  // While the key guide takes the input, the whole frame is skipped, so no slider moves behind it.
  if (MenuKeyGuide_TakeInput(MPadUser, KEY_HELP_SLIDERS)) return;
  uint8_t* e = w.palette[S.slot];
  if (pressed(MPAD_UP)) {
    S.channel = uint8_t(S.channel == 0 ? 2 : S.channel - 1);
    voice(SND_MOVE);
  } else if (pressed(MPAD_DOWN)) {
    S.channel = uint8_t(S.channel == 2 ? 0 : S.channel + 1);
    voice(SND_MOVE);
  } else if (held(MPAD_LEFT) || held(MPAD_RIGHT)) {
    // Left and right act on every frame they are held, one unit at a time, so a full sweep from 0
    // takes 255 frames. Left wins if both are down. At 0 or 255 nothing is written and no sound
    // plays.
    const int v = e[S.channel] + (held(MPAD_LEFT) ? -1 : 1);
    if (v >= 0 && v <= 255) {
      e[S.channel] = uint8_t(v);
      // Any change also sets the fourth byte to 128, which is why the sliders keep all four bytes
      // of the entry for a cancel.
      e[3] = 128;
      voice(SND_STEP);
    }
  }
  sliders_show(S);
  if (cross(w)) return rgb_close(o, true);
  if (circle(w)) return rgb_close(o, false);
  common_keys(w);
}

// ---- gradation ----

void __PlayEmbGradSystem(stMobj* o);

void __PlayEmbGradSystemFadeIn(stMobj* o) {
  o->state = MOBJ_STABLE;
  o->play = __PlayEmbGradSystem;
}

// Works in two phases. The first cross stores the cursor cell as the anchor, and the second blends
// from there to the cell now under the cursor. Circle in phase 1 gives up the anchor alone; in
// phase 0 it restores the cursor and closes.
void __PlayEmbGradSystem(stMobj* o) {
  EmbSub& S = sub(o);
  EmbEditWork& w = *S.work;
  if (cross(w)) {
    if (w.toolPhase == 0) {
      w.anchorX = w.posX[2];
      w.anchorY = w.posY[2];
      w.gradShown = 1;
      w.toolPhase = 1;
    } else {
      // The undo copy must come before the blend, or undoing would bring back the blended colours.
      __EME_PaletteUndoCopy(&w);
      __EME_Func_Gradate(w.posX[2], w.posY[2], &w);
      w.gradShown = 0;
      w.toolPhase = 0;
    }
    voice(SND_DECIDE);
  } else if (circle(w)) {
    voice(SND_BACK);
    if (w.toolPhase == 1) {
      w.gradShown = 0;
      w.toolPhase = 0;
    } else {
      w.paletteActive = 0;
      w.posX[2] = S.savedCol;
      w.posY[2] = S.savedRow;
      begin_close(o);
      return;
    }
  }
  common_keys(w);
  // Cell 0 is barred for both ends of the blend. The maker has already moved the cursor off it.
  palette_moves(w, true);
}

// ---- text ----

struct Font {
  int size, perRow, v;
};
constexpr Font k_fonts[3] = {{8, 32, 168}, {16, 16, 120}, {24, 10, 0}};
// Fonts 3 to 5 repeat the three sizes of 0 to 2 from the other texture, hence the remainder. The
// 24-pixel size offers 48 glyphs, the others 40.
int glyph_rows(int font) { return font % 3 == 2 ? 6 : 5; }
int glyph_texture(int font) { return font < 3 ? TEX_GLYPHS_LOW : TEX_GLYPHS_HIGH; }
int glyph_x(int c) { return 22 + 38 * c; }
int glyph_y(int r) { return 207 + 32 * r; }

// Reads byte by byte from the highest down, so the result depends neither on the alignment of p
// nor on the byte order of the machine.
uint64_t le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
uint32_t le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// Records the glyph even when the highlight could not be made, so the main loop does not call this
// again every frame.
void text_light(EmbSub& S) {
  place(S.light, glyph_x(S.glyphCol) - 4, glyph_y(S.glyphRow) - 4);
  S.shownGlyph = int8_t(S.glyphCol + GLYPH_COLS * S.glyphRow);
}

void __PlayEmbTextSystem(stMobj* o);

void __PlayEmbTextSystemFadeIn(stMobj* o) {
  EmbSub& S = sub(o);
  if (++S.step < 2) return;
  const _LO_HEADER* plates = LAYOUT_GetLayoutData(LAYOUT_PLATES);
  const int tex = glyph_texture(S.font);
  // Without the table the plates are simply not drawn; the choice of glyph and the stamping do not
  // depend on it.
  if (gptr<stMobj>* table = S.glyphs) {
    for (int r = 0; r < glyph_rows(S.font); ++r)
      for (int c = 0; c < GLYPH_COLS; ++c) {
        const int k = c + GLYPH_COLS * r, x = glyph_x(c), y = glyph_y(r);
        gptr<stMobj>* g = table + 3 * k;
        if ((g[0] = UnitSprite_New(o, plates, "moji_kage_0"))) place(g[0], x - 5, y - 2);
        if ((g[1] = UnitSprite_New(o, plates, "moji_ita_0"))) place(g[1], x, y);
        const stMenuRect rect{x + 4, y + 4, 18, 18};
        const int u = (k % 12) * 18, v = 184 + (k / 12) * 18;
        const stMenuRect uv{u, v, u + 18, v + 18};
        g[2] = DF_MOBJ_QVNewSprite(o, tex, &rect, &uv, nullptr, 1, 0, 0, 0);
        for (int i = 0; i < 3; ++i) fade(g[i], false);
      }
  }
  if ((S.light = UnitSpriteBlink_New(o, LAYOUT_GetLayoutData(LAYOUT_MARKS), "hikari_moji_0"))) {
    UnitSprite_SetFadeIn(S.light);
    text_light(S);
  }
  o->state = MOBJ_STABLE;
  o->play = __PlayEmbTextSystem;
}

void __PlayEmbTextSystemMove(stMobj* o) {
  if (!scroll_frame(o)) return;
  o->state = MOBJ_STABLE;
  o->play = __PlayEmbTextSystem;
}

void __PlayEmbTextSystemWait(stMobj* o) {
  if (!child_done(o)) return;
  o->play = __PlayEmbTextSystem;
}

// Phase 0 chooses a glyph and phase 1 places it on the canvas. Phase 1 lasts until circle, so the
// same glyph can be stamped many times. A child palette or a view scroll takes over the play
// function and later returns here with the phase unchanged.
void __PlayEmbTextSystem(stMobj* o) {
  EmbSub& S = sub(o);
  EmbEditWork& w = *S.work;
  // Taken before any movement, so that mefunc_cursor_sync at the end gets the pointer's state from
  // the start of the frame along with the new one.
  const uint8_t startOut = w.pointerOut;
  if (circle(w)) {
    if (w.toolPhase == 0) {
      voice(SND_BACK);
      if (gptr<stMobj>* table = S.glyphs)
        for (int i = 0; i < 3 * GLYPH_SLOTS; ++i) fade(table[i], true);
      fade(S.light, true);
      options_fade(w, false);
      begin_close(o);
      return;
    }
    w.pickAllowed = 0;
    w.toolPhase = 0;
    w.anchorShown = 0;
  }
  if (cross(w)) {
    voice(SND_DECIDE);
    if (w.toolPhase == 0) {
      w.pickAllowed = 1;
      // The marked area takes the size of the glyph: font 4 gives 16 by 16.
      w.areaX = w.areaY = int16_t(k_fonts[S.font % 3].size);
      w.toolPhase = 1;
      w.anchorShown = 1;
    } else if (w.pointerOut) {
      S.scroll = 0;
      o->state = MOBJ_MOVING;
      o->play = __PlayEmbTextSystemMove;
      return;
    } else {
      // A fresh undo copy for every stamp, so square takes back the last stamp and not the whole
      // run.
      __EME_UndoCopy(&w);
      __EME_StampGlyph(&w, MenuTex_GetTexHeadSt(uint32_t(glyph_texture(S.font))), S.font,
                       S.glyphCol + GLYPH_COLS * S.glyphRow);
    }
  }
  if (pressed(MPAD_TRIANGLE) && w.pickAllowed) {
    __EME_ChangeColor2Idx(w.posY[0] * EME_SIDE + w.posX[0], &w);
    voice(SND_DECIDE);
  }
  if (pressed(MPAD_SQUARE)) {
    __EME_UndoSwap(&w);
    voice(SND_BACK);
  }
  if (w.toolPhase == 1) {
    each_direction(w, [&](int dx, int dy) { canvas_step(w, dx, dy); });
  } else {
    const int rows = glyph_rows(S.font);
    // Adding n before the second remainder keeps a negative step in range: -1 with 8 columns gives
    // 7. The mouse branches below stop at the edges instead.
    auto wrap = [](int v, int n) { return (v % n + n) % n; };
    if (repeat(MPAD_RIGHT)) S.glyphCol = int8_t(wrap(S.glyphCol + 1, GLYPH_COLS)), voice(SND_MOVE);
    if (repeat(MPAD_LEFT)) S.glyphCol = int8_t(wrap(S.glyphCol - 1, GLYPH_COLS)), voice(SND_MOVE);
    if (repeat(MPAD_UP)) S.glyphRow = int8_t(wrap(S.glyphRow - 1, rows)), voice(SND_MOVE);
    if (repeat(MPAD_DOWN)) S.glyphRow = int8_t(wrap(S.glyphRow + 1, rows)), voice(SND_MOVE);
    if (w.mouseAccX > 3 || w.mouseAccX < -3) {
      const int c = S.glyphCol + (w.mouseAccX > 0 ? 1 : -1);
      if (c >= 0 && c < GLYPH_COLS) S.glyphCol = int8_t(c), voice(SND_MOVE);
      w.mouseAccX = 0;
    }
    if (w.mouseAccY > 3 || w.mouseAccY < -3) {
      const int r = S.glyphRow + (w.mouseAccY > 0 ? 1 : -1);
      if (r >= 0 && r < rows) S.glyphRow = int8_t(r), voice(SND_MOVE);
      w.mouseAccY = 0;
    }
  }
  pointer_out_update(w);
  if (pressed(MPAD_R1) || w.openPalette == 1) {
    voice(SND_DECIDE);
    const uint8_t before = w.openPalette;
    w.openPalette = 2;
    if (start_child(o, __SetNewPaletteSystem(o, &w), "palette")) o->play = __PlayEmbTextSystemWait;
    else w.openPalette = before == 1 ? 0 : before;
  }
  mefunc_rate_keys(&w);
  if (S.glyphCol + GLYPH_COLS * S.glyphRow != S.shownGlyph) text_light(S);
  mefunc_cursor_sync(&w, startOut);
}

// ---- shift ----

void __PlayEmbShiftSystem(stMobj* o);

void __PlayEmbShiftSystemFadeIn(stMobj* o) {
  if (++sub(o).step < 2) return;
  o->state = MOBJ_STABLE;
  o->play = __PlayEmbShiftSystem;
}

void __PlayEmbShiftSystem(stMobj* o) {
  EmbEditWork& w = work_of(o);
  if (circle(w)) {
    voice(SND_BACK);
    begin_close(o);
    return;
  }
  if (pressed(MPAD_SQUARE)) {
    __EME_UndoSwap(&w);
    voice(SND_BACK);
  }
  each_direction(w, [&](int dx, int dy) {
    // Shift codes: 0 right, 1 left, 2 down, 3 up. No undo copy is made per step; the one taken by
    // the maker covers all the shifts of this visit.
    const int direction = dx > 0 ? 0 : dx < 0 ? 1 : dy > 0 ? 2 : 3;
    __EME_Func_Shift(w.canvas, w.scratch, direction);
    voice(SND_MOVE);
  });
  mefunc_rate_keys(&w);
}

// ---- mirror ----

void __PlayEmbMirrorSystem(stMobj* o);

void __PlayEmbMirrorSystemFadeIn(stMobj* o) {
  if (++sub(o).step < 2) return;
  o->state = MOBJ_STABLE;
  o->play = __PlayEmbMirrorSystem;
}

void __PlayEmbMirrorSystemMove(stMobj* o) {
  if (!scroll_frame(o)) return;
  o->state = MOBJ_STABLE;
  o->play = __PlayEmbMirrorSystem;
}

void mirror_flip(EmbEditWork& w, bool vertical) {
  voice(SND_MOVE);
  __EME_Func_Mirror(0, 0, &w, vertical ? 1 : 0);
}

// Below phase 2 the directions move the canvas cursor; from phase 2 on they flip the marked part.
// This function only ever sets the phase back to 0, so its advance comes from the calls made here.
// Circle closes the screen from any phase.
void __PlayEmbMirrorSystem(stMobj* o) {
  EmbSub& S = sub(o);
  EmbEditWork& w = *S.work;
  const uint8_t startOut = w.pointerOut;
  if (circle(w)) {
    voice(SND_BACK);
    w.anchorShown = 0;
    begin_close(o);
    return;
  }
  if (cross(w)) {
    voice(SND_DECIDE);
    // Tested before the phase, so with the pointer outside the view cross scrolls in every phase
    // and no corner is set.
    if (w.pointerOut) {
      S.scroll = 0;
      o->state = MOBJ_MOVING;
      o->play = __PlayEmbMirrorSystemMove;
      return;
    }
    if (w.toolPhase == 0) {
      __EME_Func_Mirror(w.posX[0], w.posY[0], &w, 0);
    } else if (w.toolPhase == 1) {
      // The undo copy is taken at this step, before any flip, so it covers all the flips that
      // follow.
      __EME_UndoCopy(&w);
      __EME_Func_Mirror(w.posX[0], w.posY[0], &w, 0);
      S.mouseFlip = 0;
    } else {
      w.anchorShown = 0;
      w.toolPhase = 0;
    }
  }
  if (pressed(MPAD_SQUARE)) {
    __EME_UndoSwap(&w);
    voice(SND_BACK);
  }
  if (w.toolPhase < 2) {
    each_direction(w, [&](int dx, int dy) { canvas_step(w, dx, dy); });
  } else {
    if (repeat(MPAD_RIGHT) || repeat(MPAD_LEFT)) mirror_flip(w, false);
    if (repeat(MPAD_UP) || repeat(MPAD_DOWN)) mirror_flip(w, true);
    // A mouse flip needs a fast motion (at least 8 in a frame gathers 2) and alternates direction.
    auto mouse = [&](int8_t& acc, int8_t plus, bool vertical) {
      // Below 2 the motion goes on gathering. A direction equal to the last one is used up without
      // a flip: after a flip to the right, another needs a move to the left or along the other
      // axis. Pad flips leave mouseFlip alone.
      const int8_t dir = acc >= 2 ? plus : acc <= -2 ? int8_t(-plus) : 0;
      if (dir && S.mouseFlip != dir) {
        mirror_flip(w, vertical);
        S.mouseFlip = dir;
      }
      if (dir) acc = 0;
    };
    mouse(w.mouseAccX, 1, false);
    mouse(w.mouseAccY, 2, true);
  }
  pointer_out_update(w);
  mefunc_rate_keys(&w);
  mefunc_cursor_sync(&w, startOut);
}

}  // namespace

// Draws the glyph with its top left corner at the canvas cursor, in the current palette colour;
// the texture decides merely which pixels are set. A null or out-of-range argument or an
// unsuitable texture leaves the canvas as it was. The caller makes the undo copy.
void __EME_StampGlyph(EmbEditWork* work, const void* image, int font, int glyph) {
  if (!work || !image || font < 0 || font > 5 || glyph < 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(image);
  const uint64_t tex0 = le64(p + 16);
  // These are fields of the GS TEX0 register: pixel format, base-2 logarithms of width and height,
  // and the format of the colour table. Format 20 is 4-bit indexed, and a width field of 8 means
  // 256 pixels.
  const int psm = int(tex0 >> 20 & 63), tw = int(tex0 >> 26 & 15), th = int(tex0 >> 30 & 15);
  const int cpsm = int(tex0 >> 51 & 15);
  if (psm != 20 || tw > 10 || th > 10) {
    plat_log("membe: glyph texture of format %d is not 4-bit; nothing stamped", psm);
    return;
  }
  const int rowLen = 1 << tw, height = 1 << th;
  const uint32_t data = le32(p + 4);
  // Two pixels share a byte, so a 256 by 256 texture needs 32768 bytes. Less than that would let
  // the loop read colour table bytes as pixels.
  if (uint64_t(data) < uint64_t(rowLen) * uint64_t(height) / 2) {
    plat_log("membe: glyph texture holds %u pixel bytes, too few for %d x %d; nothing stamped", data, rowLen, height);
    return;
  }
  const uint8_t* pixels = p + 32;
  const uint8_t* clut = pixels + data;
  const bool wide = cpsm <= 1;
  // A table entry is either four bytes with alpha in the last, or two bytes with a single alpha
  // bit at the top. Pixels with alpha 0 leave the canvas showing through.
  auto opaque = [&](int index) {
    if (wide) return clut[4 * index + 3] != 0;
    return (clut[2 * index + 1] & 0x80) != 0;
  };
  const Font& f = k_fonts[font % 3];
  // Font 1, glyph 17: u = 16 * (17 % 16) = 16 and v = 16 * 1 + 120 = 136.
  const int u = f.size * (glyph % f.perRow), v = f.size * (glyph / f.perRow) + f.v;
  const int x = work->posX[0], y = work->posY[0];
  const uint8_t colour = uint8_t(EME_CurrentColour(work));
  for (int i = 0; i < f.size; ++i) {
    const int cy = y + i, ty = v + i;
    // A glyph hanging over the right or lower edge is cut off there and does not wrap to the other
    // side.
    if (cy > 127) break;
    if (cy < 0 || ty >= height) continue;
    for (int j = 0; j < f.size; ++j) {
      const int cx = x + j, tx = u + j;
      if (cx > 127) break;
      if (cx < 0 || tx >= rowLen) continue;
      const uint8_t b = pixels[(ty * rowLen + tx) / 2];
      // The even pixel of a pair is in the low four bits, the odd one in the high four.
      if (opaque(tx & 1 ? b >> 4 : b & 15)) work->canvas[cy * EME_SIDE + cx] = colour;
    }
  }
}

stMobj* __SetNewPaletteSystem(stMobj* parent, EmbEditWork* work) {
  stMobj* o = new_sub(parent, work, SUB_PALETTE, __PlayEmbPaletteSystemFadeIn);
  if (!o) return nullptr;
  EmbSub& S = sub(o);
  // The flag and the cursor must be saved before the palette is made active, since closing puts
  // these values back.
  S.savedActive = work->paletteActive;
  S.savedCol = int8_t(work->posX[2]);
  S.savedRow = int8_t(work->posY[2]);
  work->paletteActive = 1;
  return o;
}

namespace {
// Both colour screens start alike: off cell 0, the palette on, an undo copy of it, and the current
// entry's first bytes kept for a cancel.
EmbSub& start_colour(stMobj* o, EmbEditWork* work, size_t kept) {
  EmbSub& S = sub(o);
  // Must come first, so that the slot and the kept bytes belong to the cell the cursor ends on.
  // The slot is where the colour is stored, which is not simply its cell number.
  off_cell_zero(*work);
  work->paletteActive = 1;
  __EME_PaletteUndoCopy(work);
  S.slot = uint8_t(EME_Csm1(EME_CurrentColour(work)));
  std::memcpy(S.kept, work->palette[S.slot], kept);
  return S;
}
}  // namespace

stMobj* __SetNewRGBSystemPrev(stMobj* parent, EmbEditWork* work) {
  stMobj* o = new_sub(parent, work, SUB_RGB_PREV, __PlayEmbRGBPrevSystemFadeIn);
  if (!o) return nullptr;
  EmbSub& S = start_colour(o, work, 3);
  S.kept[3] = 128;
  work->toolPhase = work->pickAllowed = work->paletteAllowed = 0;
  return o;
}

stMobj* __SetNewRGBSystem(stMobj* parent, EmbEditWork* work) {
  stMobj* o = new_sub(parent, work, SUB_RGB, __PlayEmbRGBSystemFadeIn);
  if (!o) return nullptr;
  // Runs again although the cell screen has already done it, because the cursor may have moved
  // since. Slot, kept bytes and undo copy now belong to the chosen cell.
  start_colour(o, work, 4);
  options_fade(*work, true);
  work->pickAllowed = work->paletteAllowed = 0;
  return o;
}

stMobj* __SetNewGradSystem(stMobj* parent, EmbEditWork* work) {
  stMobj* o = new_sub(parent, work, SUB_GRAD, __PlayEmbGradSystemFadeIn);
  if (!o) return nullptr;
  EmbSub& S = sub(o);
  work->paletteActive = 1;
  // Done before the cursor is saved, so a cancel never returns to cell 0: entered on (0,0), the
  // screen restores (1,0).
  off_cell_zero(*work);
  S.savedCol = int8_t(work->posX[2]);
  S.savedRow = int8_t(work->posY[2]);
  work->pickAllowed = work->paletteAllowed = work->toolPhase = 0;
  return o;
}

stMobj* __SetNewTextSystem(stMobj* parent, EmbEditWork* work) {
  stMobj* o = new_sub(parent, work, SUB_TEXT, __PlayEmbTextSystemFadeIn);
  if (!o) return nullptr;
  EmbSub& S = sub(o);
  // The sub-menu option is the font number; anything outside 0 to 5 falls back to font 0.
  S.font = uint8_t(work->option >= 0 && work->option <= 5 ? work->option : 0);
  S.glyphs = static_cast<gptr<stMobj>*>(DF_MMM_Alloc(0, GLYPH_TABLE_BYTES));
  // Closing walks every slot, so those that receive no object must read as null.
  if (gptr<stMobj>* table = S.glyphs) std::memset(static_cast<void*>(table), 0, GLYPH_TABLE_BYTES);
  // -1 matches no glyph, so the highlight is placed on the first frame even if the fade-in did not
  // do it.
  S.shownGlyph = -1;
  work->pickAllowed = work->paletteAllowed = 0;
  options_fade(*work, true);
  return o;
}

// The whole rotation happens here. The object is returned already finished, so a parent that waits
// for its child can treat it like any other sub-screen. The undo copy has to come before the
// canvas changes.
stMobj* __SetNewRotSystem(stMobj* parent, EmbEditWork* work) {
  stMobj* o = new_sub(parent, work, SUB_ROT, nullptr);
  if (!o) return nullptr;
  work->toolPhase = 0;
  __EME_UndoCopy(work);
  __EME_Func_Rotate(work->canvas, work->option);
  finish(o);
  return o;
}

stMobj* __SetNewClearSystem(stMobj* parent, EmbEditWork* work) {
  stMobj* o = new_sub(parent, work, SUB_CLEAR, nullptr);
  if (!o) return nullptr;
  __EME_UndoCopy(work);
  // Clearing means palette index 0 in every pixel; the palette itself is not touched.
  std::memset(work->canvas, 0, EME_PIXELS);
  finish(o);
  return o;
}

stMobj* __SetNewShiftSystem(stMobj* parent, EmbEditWork* work) {
  stMobj* o = new_sub(parent, work, SUB_SHIFT, __PlayEmbShiftSystemFadeIn);
  if (!o) return nullptr;
  work->toolPhase = work->pickAllowed = work->paletteAllowed = 0;
  // The one undo copy of the shift screen, taken before the first step.
  __EME_UndoCopy(work);
  return o;
}

stMobj* __SetNewMirrorSystem(stMobj* parent, EmbEditWork* work) {
  stMobj* o = new_sub(parent, work, SUB_MIRROR, __PlayEmbMirrorSystemFadeIn);
  if (!o) return nullptr;
  work->toolPhase = work->anchorShown = work->pickAllowed = work->paletteAllowed = 0;
  return o;
}
