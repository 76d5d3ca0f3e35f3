// The emblem editor screen: entering and leaving, the main menu, the function sub-menu, the
// drawing sub-screen and its view scroll, the pad repeat, the USB mouse and the per-frame display.
#include "src/menu/membe_edit.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "lib/sdk/host_answers.h"
#include "lib/tqlibusb/tqusb.h"
#include "runtime/log/log.h"
#include "src/lib/cdvd.h"
#include "src/lib/file.h"
#include "src/lib/layout.h"
#include "src/menu/emb.h"
#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/mback.h"
#include "src/menu/mbguide.h"
#include "src/menu/mdialog.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mobj2.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"
#include "src/menu/mview.h"
#include "src/menu/unitsprite.h"

// Points at the record DF_MEMBE_NewSystem carves and is null again once the editor has faded out,
// so code that reads the mouse must test it first.
gptr<EmbMouse> eMouse = nullptr;
// The direction bits of the current frame, repeats included, rebuilt by DF_EME_PadUpdate. The
// menus and the drawing screen read these instead of the raw pad.
uint16_t ePad = 0;
// Frames between two repeats of a held direction. The editor's draw step derives it from the zoom.
int32_t padRepeatIntv = 2;

namespace {

constexpr int LAYOUT_BUTTONS = 1043, LAYOUT_LIGHTS = 1044;
constexpr int TEX_ICONS = 1102, TEX_ICONS2 = 1103;
constexpr int LABEL_EDITOR = 41;
constexpr int MOTION_ENTER = 50, MOTION_LEAVE = 33;
constexpr int KEY_GUIDE_EDITOR = 34;
constexpr int SND_MOVE = 1001, SND_DECIDE = 1002, SND_BACK = 1003, SND_OPEN = 1004, SND_CLOSE = 1005;
constexpr int BUILD_WAIT = 15, FADE = 6;
constexpr int VIEW_RIGHT = MEMBE_VIEW_X + MEMBE_VIEW_SIDE, VIEW_BOTTOM = MEMBE_VIEW_Y + MEMBE_VIEW_SIDE;
constexpr uint32_t WHITE = 0x80808080u, GRID_GREY = 0x404040u;
constexpr int PSMCT32 = 0, PSMT8 = 19;

// Where the editor's pictures and colour tables sit in GS memory while it runs.
constexpr int GS_CANVAS = 8448, GS_PREVIEW = 8512, GS_MARKS = 8576, GS_NAVI = 8640, GS_PALMARKS = 8672,
              GS_PALIMAGE = 8704, GS_FRAME = 8736;
// A table of 256 colours of four bytes takes 1,024 bytes, or four GS blocks of 256, so the overlay
// table follows directly behind the palette.
constexpr int GS_PALETTE_CLUT = EMBLEM_CBP, GS_OVERLAY_CLUT = EMBLEM_CBP + 4;

// Screen places of the displays.
constexpr stMenuRect k_viewRect{MEMBE_VIEW_X, MEMBE_VIEW_Y, MEMBE_VIEW_SIDE, MEMBE_VIEW_SIDE};
constexpr stMenuRect k_paletteRect{24, 56, 128, 128};
constexpr stMenuRect k_previewRect{183, 57, 128, 128};
constexpr stMenuRect k_swatchRect{24, 190, 128, 8};

// Button geometry.
constexpr int k_shadowOffset[2] = {-8, -4};  // s_ButtonShadowOffset
constexpr int k_lightOffset[2] = {-6, -6};   // s_ButtonLightOffset
constexpr int k_imageSize[2] = {64, 48};     // s_ButtonImageSize
constexpr uint32_t k_imageColour = 0x80808080u;  // s_ButtonImageColor

// One scroll arrow beside the view. code is matched against scrollDir, whose bits are 1 left, 2
// right, 4 up and 8 down, so 5 is up and left and 10 is down and right.
struct ArrowDef {
  uint8_t code;
  int16_t x, y;
  const char* plate;
  const char* light;
  // The four corner arrows use the same 16 x 16 texels with the ends of u, of v or of both
  // exchanged.
  int16_t u0, v0, u1, v1;
  uint8_t variant;
};
constexpr ArrowDef k_arrows[EME_SCROLL_ARROWS] = {
    {5, 340, 44, "edit01_0", "hikari_edit01_0", 0, 240, 16, 256, 0},
    {4, 472, 44, "edit05_0", "hikari_edit05_0", 18, 240, 34, 256, 0},
    {6, 604, 44, "edit02_0", "hikari_edit02_0", 16, 240, 0, 256, 0},
    {1, 340, 176, "edit07_0", "hikari_edit06_0", 34, 240, 18, 256, 1},
    {2, 604, 176, "edit08_0", "hikari_edit06_1", 18, 256, 34, 240, 1},
    {9, 340, 308, "edit03_0", "hikari_edit03_0", 0, 256, 16, 240, 0},
    {8, 472, 308, "edit06_0", "hikari_edit05_1", 18, 256, 34, 240, 0},
    {10, 604, 308, "edit04_0", "hikari_edit04_0", 16, 256, 0, 240, 0},
};

// Sub-menu options by main entry: columns, rows, texture set and the icons' top-left texels.
struct OptionDef {
  uint8_t cols, rows;
  int16_t tex;
  int16_t uv[EME_MAX_OPTIONS][2];
};
// The row is the main entry, and the product of cols and rows is the number of options. Entries
// with one option are started directly and show no icons, so their texture and texels stay zero. A
// sub-menu option numbers its icon as row x cols + column.
constexpr OptionDef k_options[EME_MAIN_ENTRIES] = {
    {2, 1, TEX_ICONS, {{192, 144}, {192, 192}}},
    {3, 1, TEX_ICONS2, {{0, 48}, {64, 48}, {128, 48}}},
    {3, 1, TEX_ICONS2, {{0, 48}, {64, 48}, {128, 48}}},
    {3, 1, TEX_ICONS2, {{0, 48}, {64, 48}, {128, 48}}},
    {4, 1, TEX_ICONS2, {{0, 0}, {64, 0}, {128, 0}, {192, 0}}},
    {1, 1, 0, {}},
    {1, 1, 0, {}},
    {3, 2, TEX_ICONS, {{0, 144}, {64, 144}, {128, 144}, {0, 192}, {64, 192}, {128, 192}}},
    {3, 1, TEX_ICONS2, {{0, 96}, {64, 96}, {128, 96}}},
    {1, 1, 0, {}},
    {1, 1, 0, {}},
    {1, 1, 0, {}},
};
// Option places by option count (two, three, four, six).
struct OptionPlaces {
  int16_t xy[EME_MAX_OPTIONS][2];
};
constexpr OptionPlaces k_places2{{{80, 272}, {192, 272}}};
constexpr OptionPlaces k_places3{{{48, 272}, {136, 272}, {224, 272}}};
constexpr OptionPlaces k_places4{{{16, 272}, {96, 272}, {176, 272}, {256, 272}}};
constexpr OptionPlaces k_places6{{{48, 240}, {136, 240}, {224, 240}, {48, 304}, {136, 304}, {224, 304}}};
const OptionPlaces& places_of(int n) {
  // The counts in k_options that reach this are 2, 3, 4 and 6. A new count needs its own table,
  // since any number above 4 takes the six-place one.
  return n <= 2 ? k_places2 : n == 3 ? k_places3 : n == 4 ? k_places4 : k_places6;
}

using StartFn = stMobj*(stMobj*, EmbEditWork*);
// funcList: main entry, option -> the sub-screen it starts.
StartFn* const k_funcList[EME_MAIN_ENTRIES][EME_MAX_OPTIONS] = {
    {__SetNewRGBSystemPrev, __SetNewGradSystem},
    {__SetNewDrawSystem, __SetNewDrawSystem, __SetNewDrawSystem},
    {__SetNewDrawSystem, __SetNewDrawSystem, __SetNewDrawSystem},
    {__SetNewDrawSystem, __SetNewDrawSystem, __SetNewDrawSystem},
    {__SetNewDrawSystem, __SetNewDrawSystem, __SetNewDrawSystem, __SetNewDrawSystem},
    {__SetNewDrawSystem},
    {__SetNewDrawSystem},
    {__SetNewTextSystem, __SetNewTextSystem, __SetNewTextSystem, __SetNewTextSystem, __SetNewTextSystem,
     __SetNewTextSystem},
    {__SetNewRotSystem, __SetNewRotSystem, __SetNewRotSystem},
    {__SetNewMirrorSystem},
    {__SetNewShiftSystem},
    {__SetNewClearSystem},
};
// Entries 0 to 4, 7 and 8 open the function sub-menu; the rest start their screen at once with
// option 0. This must agree with k_options, where exactly the others have a single option.
bool has_sub_menu(int entry) { return entry <= EME_ENTRY_SHAPE || entry == EME_ENTRY_TEXT || entry == EME_ENTRY_ROTATE; }

// Texture heads of the editor's pictures (they must lie where the drawers can address them).
stMenuTexHead s_headCanvas, s_headPreview, s_headMarks, s_headNavi, s_headPalMarks, s_headPalImage;

// The palette panel slide's starting and target points.
int32_t s_panelStart[MEMBE_PANEL_MAX][2];
// Filled at the first step of a slide and read by the later ones. The table is shared, so two
// slides must not run at the same time.
int32_t s_panelTarget[MEMBE_PANEL_MAX][2];

stEmbEditSys* sys(stMobj* o) { return o->as<stEmbEditSys>(); }
stEmbFuncSys* fsys(stMobj* o) { return o->as<stEmbFuncSys>(); }
stEmbDrawSys* dsys(stMobj* o) { return o->as<stEmbDrawSys>(); }
stEmbGrid* grid(stMobj* o) { return o->as<stEmbGrid>(); }

void voice(int id) { g_menuSnd.voice_call(id, 127); }
const stMPad& pad() { return MPad[MPadUser & 1]; }
// hold counts the frames a button has been down, so 1 means the frame of the press and any other
// value above 0 a button still held.
bool pressed(int button) { return pad().hold[button] == 1; }
bool held(int button) { return pad().hold[button] != 0; }
const char* info_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 0, uint32_t(id)); }
int entry_of(const EmbEditWork* w) { return w->posY[1] * 4 + w->posX[1]; }
// which is 0 for the left button, 1 for the right and otherwise the middle one. Without a mouse
// record the answer is no, so callers need no test of their own.
bool mouse_first(int which) {
  const EmbMouse* m = eMouse;
  if (!m) return false;
  return (which == 0 ? m->holdLeft : which == 1 ? m->holdRight : m->holdMiddle) == 1;
}
bool mouse_held(int which) {
  const EmbMouse* m = eMouse;
  if (!m) return false;
  return (which == 0 ? m->holdLeft : which == 1 ? m->holdRight : m->holdMiddle) != 0;
}

uint32_t rgba(int r, int g, int b, int a) {
  return uint32_t(r & 255) | uint32_t(g & 255) << 8 | uint32_t(b & 255) << 16 | uint32_t(a & 255) << 24;
}
void set_entry(uint8_t* e, int r, int g, int b, int a) {
  e[0] = uint8_t(r);
  e[1] = uint8_t(g);
  e[2] = uint8_t(b);
  e[3] = uint8_t(a);
}

uint64_t tex0(int tbp, int w, int psm, int log2w, int log2h, int cbp) {
  // The buffer width is counted in units of 64 texels and rounded up: the 32-wide palette picture
  // gets 1, the 128-wide canvas 2.
  const int tbw = (w + 63) / 64;
  // Bit 34 makes the texture supply alpha, and bit 61 loads the colour table whenever this
  // register is written, which matters because the tables are uploaded again while the editor
  // runs. The table fields left at 0 mean 32-bit colours in CSM1 order, the order EME_Csm1
  // produces.
  return uint64_t(tbp) | uint64_t(tbw) << 14 | uint64_t(psm) << 20 | uint64_t(log2w) << 26 |
         uint64_t(log2h) << 30 | 1ull << 34 | uint64_t(cbp) << 37 | 1ull << 61;
}

uint32_t arena_room(const uint8_t* at) {
  const uint8_t* end = MenuBuffTopp.get() + (MenuBuffSize > 0 ? MenuBuffSize : 0);
  return at < end ? uint32_t(end - at) : 0;
}
bool disc_busy() { return Cdvd_IsBusy() || Cdvd_CdSync() == 1 || File_IsAsyncBusy(); }

// ---- object helpers ----

void unit_at(stMobj* unit, const _LO_HEADER* layout, const char* name, int x, int y) {
  if (!unit) return;
  LoLayoutData d{};
  const bool known = layout && DF_LO_GetLayoutData(layout, name, 0, &d);
  // A unit's position is an offset from its place in the layout, so the wanted corner is turned
  // into a difference: a part laid out at x 100 and wanted at 16 gets -84. A name the layout does
  // not know gets no offset.
  const stMenuIVec2 at{known ? x - d.x : 0, known ? y - d.y : 0};
  UnitSprite_SetPosition(unit, &at);
}
stMobj* new_unit(stMobj* parent, int layoutId, const char* name, int x, int y, bool blink) {
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(uint16_t(layoutId));
  stMobj* u = blink ? UnitSpriteBlink_New(parent, layout, name) : UnitSprite_New(parent, layout, name);
  unit_at(u, layout, name, x, y);
  return u;
}
stMobj* new_icon(stMobj* parent, int tex, int x, int y, int u, int v) {
  const stMenuRect rect{x, y, k_imageSize[0], k_imageSize[1]};
  const stMenuRect uv{u, v, u + k_imageSize[0], v + k_imageSize[1]};
  return DF_MOBJ_QVNewSprite(parent, tex, &rect, &uv, &k_imageColour, 1, 0, 0, 0);
}

// Unit sprites and grids share the kind MOBJ_SCREEN, so the play function tells them apart. A unit
// whose play function were replaced would be taken for a grid.
bool is_unit(const stMobj* o) { return o->kind == MOBJ_SCREEN && o->play.get() == __UnitSprite_Play; }
// A screen object that is not a unit is treated as a grid and its work area written as one, so no
// other screen object, such as a sub-screen, may be passed here. An empty slot is skipped.
void fade_in(stMobj* o) {
  if (!o) return;
  if (is_unit(o)) UnitSprite_SetFadeIn(o);
  else if (o->kind == MOBJ_SCREEN) __EME_SetGridFadeIn(o);
  else DF_MOBJ_SetFadeIn(o);
}
void fade_out(stMobj* o) {
  if (!o) return;
  if (is_unit(o)) UnitSprite_SetFadeOut(o);
  else if (o->kind == MOBJ_SCREEN) __EME_SetGridFadeOut(o);
  else DF_MOBJ_SetFadeOut(o);
}
// The slot is cleared along with the object, so removing it a second time does nothing.
void remove_obj(gptr<stMobj>& slot) {
  if (stMobj* o = slot) {
    if (is_unit(o)) UnitSprite_Delete(o);
    else MobjRequestDelete(o);
  }
  slot = nullptr;
}

// Every display object of the editor (not the sub-menu's options).
template <class F>
void each_object(EmbEditWork* w, F f) {
  // panel[] is left out on purpose: its entries repeat objects that are listed here, and those
  // would be handled twice.
  for (int i = 0; i < EME_MAIN_ENTRIES; ++i) {
    f(w->menuPlate[i]);
    f(w->menuShadow[i]);
    f(w->menuIcon[i]);
  }
  f(w->menuLight);
  for (int i = 0; i < EME_SCROLL_ARROWS; ++i) {
    f(w->arrowPlate[i]);
    f(w->arrowIcon[i]);
    f(w->arrowLight[i]);
  }
  for (gptr<stMobj>* s : {&w->canvasView, &w->canvasGrid, &w->previewLayer, &w->marksLayer, &w->paletteWindow,
                          &w->paletteTitle, &w->paletteGrid, &w->paletteMarkLayer, &w->previewWindow,
                          &w->previewTitle, &w->previewImage, &w->navigator, &w->swatch, &w->statusX,
                          &w->statusY, &w->statusZoom, &w->statusGrid})
    f(*s);
}

// Moves a sprite-like object's top-left corner (units by their offset).
void get_pos(stMobj* o, int32_t* x, int32_t* y) {
  switch (o->kind) {
    case MOBJ_STRING:
    case MOBJ_STRING2:
      *x = o->as<stMobjString>()->x;
      *y = o->as<stMobjString>()->y;
      return;
    case MOBJ_SCREEN:
      // For units and grids the pair is an offset and not a screen place. That is enough for
      // __EME_PanelMove, which reads a value, adds a distance and writes it back.
      if (is_unit(o)) {
        stMenuIVec2 p;
        UnitSprite_GetPosition(o, &p);
        *x = p.x;
        *y = p.y;
        return;
      }
      *x = grid(o)->offsetX;
      *y = grid(o)->offsetY;
      return;
    default:  // sprites, numbers and windows keep x and y first
      std::memcpy(x, o->work, 4);
      std::memcpy(y, o->work + 4, 4);
      return;
  }
}
void set_pos(stMobj* o, int32_t x, int32_t y) {
  switch (o->kind) {
    case MOBJ_STRING:
    case MOBJ_STRING2:
      DF_MOBJ_SetStringPos(o, x, y);
      return;
    case MOBJ_SCREEN:
      if (is_unit(o)) {
        const stMenuIVec2 p{x, y};
        UnitSprite_SetPosition(o, &p);
        return;
      }
      grid(o)->offsetX = x;
      grid(o)->offsetY = y;
      return;
    default:
      std::memcpy(o->work, &x, 4);
      std::memcpy(o->work + 4, &y, 4);
      return;
  }
}

}  // namespace

// ==== pad and mouse ====

void Rk2_Emb_MouseInit() {
  EmbMouse* m = eMouse;
  if (!m) return;
  m->buttons = 0;
  m->dx = m->dy = m->wheel = 0;
  m->holdLeft = m->holdRight = m->holdMiddle = 0;
  // Probing starts again at index 1 and no device counts as found. A plain clear of the record
  // would leave both at 0, so this has to run after it.
  m->probe = 1;
  m->device = -1;
}

void Rk2_Emb_MouseUpdate() {
  EmbMouse* m = eMouse;
  if (!m) return;
  // Cleared first, so every early return below leaves the frame marked as having no report.
  m->valid = 0;
  if (tqusb_UsbGetInfo(m->probe, 0, m) < 0) {
    Rk2_Emb_MouseInit();
    tqusb_UsbSync(0, 0);
    return;
  }
  tqusb_UsbSync(0, 0);
  // Moves on through the probe indexes until one has a device. Reaching 3 gives up for this frame,
  // and the reset makes the next call begin at 1. A found index is kept, so later calls ask that
  // device first.
  while (m->deviceState < 0) {
    if (++m->probe >= 3) {
      Rk2_Emb_MouseInit();
      return;
    }
    if (tqusb_UsbGetInfo(m->probe, 0, m) < 0) {
      Rk2_Emb_MouseInit();
      tqusb_UsbSync(0, 0);
      return;
    }
    tqusb_UsbSync(0, 0);
  }
  m->device = int8_t(m->deviceState);
  if (tqums_UsbMouseRead(m->device, m) < 0) {
    Rk2_Emb_MouseInit();
    tqusb_UsbSync(0, 1);
    return;
  }
  tqusb_UsbSync(0, 1);
  // A frame without a report has no movement, yet buttons keeps its last state. A button held on a
  // still mouse therefore goes on counting as held.
  m->valid = m->reportCount > 0;
  if (m->valid) {
    m->buttons = m->reportButtons;
    m->dx = m->reportX;
    m->dy = m->reportY;
    m->wheel = m->reportWheel;
  } else {
    m->dx = m->dy = m->wheel = 0;
  }
  uint8_t* counters[3] = {&m->holdLeft, &m->holdRight, &m->holdMiddle};
  for (int b = 0; b < 3; ++b) {
    uint8_t& c = *counters[b];
    // The count is 1 on the frame of the press and stops at 255. If it wrapped round to 0 and then
    // 1, a long hold would look like a new press to mouse_first.
    if (!(m->buttons & (1u << b))) c = 0;
    else if (c < 255) ++c;
  }
}

void DF_EME_PadUpdate() {
  const stMPad& p = pad();
  const int buttons[4] = {MPAD_UP, MPAD_DOWN, MPAD_LEFT, MPAD_RIGHT};
  // The remainder below divides by the interval, so it must not be 0.
  const int intv = padRepeatIntv > 0 ? padRepeatIntv : 1;
  bool flag[4];
  for (int i = 0; i < 4; ++i) {
    const int c = p.hold[buttons[i]];
    // A direction fires on its first frame, then from frame 18 on at each interval: with an
    // interval of 2 on frames 18, 20, 22 and so on.
    flag[i] = c == 1 || (c >= 18 && (c - 18) % intv == 0);
  }
  // A diagonal held together repeats in step: the later press takes the earlier one's flag.
  const int pairs[4][2] = {{0, 2}, {0, 3}, {1, 2}, {1, 3}};
  for (const auto& pr : pairs) {
    const int a = p.hold[buttons[pr[0]]], b = p.hold[buttons[pr[1]]];
    if (!a || !b) continue;
    // The smaller count is the later press. With up held 20 frames, right held 5 and an interval
    // of 2, up fires and right copies it, though right alone would still be waiting for frame 18.
    // The later press gives up its own first-frame flag in the same way, so both axes move
    // together.
    if (a < b) flag[pr[0]] = flag[pr[1]];
    else if (b < a) flag[pr[1]] = flag[pr[0]];
  }
  ePad = uint16_t((flag[0] ? EPAD_UP : 0) | (flag[1] ? EPAD_DOWN : 0) | (flag[2] ? EPAD_LEFT : 0) |
                  (flag[3] ? EPAD_RIGHT : 0));
}

// ==== shared steps ====

void mefunc_rate_keys(EmbEditWork* w) {
  // The wheel has two uses: with the middle button held it changes the grid step, without it the
  // zoom.
  const bool middle = mouse_held(2);
  // The wheel is stored as an unsigned byte, and the cast brings the sign back: 255 is -1.
  const int wheel = int8_t(w->mouseWheel);
  if (pressed(MPAD_L1) || (middle && wheel < 0)) {
    // Runs 1, 2, 4, 8 and back to 1; the wheel turned the other way runs through the same values
    // in reverse. Both ends wrap, so the step stays a power of two.
    w->gridStep = uint8_t(w->gridStep >= 8 ? 1 : w->gridStep * 2);
    voice(SND_MOVE);
  }
  if (middle && wheel > 0) {
    w->gridStep = uint8_t(w->gridStep <= 1 ? 8 : w->gridStep / 2);
    voice(SND_MOVE);
  }
  if (pressed(MPAD_R2) || (!middle && wheel > 0)) {
    // Runs 2, 4, 8, 16 and back to 2. Only the number changes here; the draw step sees that it
    // differs from lastZoom and moves the view.
    w->zoom = uint8_t(w->zoom >= 16 ? 2 : w->zoom * 2);
    voice(SND_MOVE);
  }
  if (pressed(MPAD_L2) || (!middle && wheel < 0)) {
    w->zoom = uint8_t(w->zoom <= 2 ? 16 : w->zoom / 2);
    voice(SND_MOVE);
  }
}

void mefunc_cursor_sync(EmbEditWork* w, int flags) {
  const int zoom = w->zoom ? w->zoom : 2;
  // The last visible canvas pixel counted from the view's edge: 127 at zoom 2, 15 at zoom 16.
  const int last = 255 / zoom;
  const int out = w->pointerOut & 15;
  // The pointer began the frame inside the view, so the canvas cursor leads and the pointer is
  // worked out from it. At zoom 4 with the view at 10, a cursor at 15 puts the pointer 20 pixels
  // from the left edge. If this frame's move left the view, the pointer is parked just beyond that
  // edge instead.
  if (!(flags & 15)) {
    const int sx = MEMBE_VIEW_X + (w->posX[0] - w->viewX) * zoom;
    const int sy = MEMBE_VIEW_Y + (w->posY[0] - w->viewY) * zoom;
    w->posX[3] = int16_t(out & 1 ? MEMBE_VIEW_X - 1 : out & 2 ? VIEW_RIGHT + 1 : sx);
    w->posY[3] = int16_t(out & 4 ? MEMBE_VIEW_Y - 1 : out & 8 ? VIEW_BOTTOM + 1 : sy);
    return;
  }
  // The pointer began outside, so now it leads, and the canvas cursor takes the nearest visible
  // pixel. This also carries the cursor along when the view has scrolled under it.
  const int px = w->posX[3], py = w->posY[3];
  int x = px < MEMBE_VIEW_X ? w->viewX : px >= VIEW_RIGHT ? w->viewX + last : w->viewX + (px - MEMBE_VIEW_X) / zoom;
  int y = py < MEMBE_VIEW_Y ? w->viewY : py >= VIEW_BOTTOM ? w->viewY + last : w->viewY + (py - MEMBE_VIEW_Y) / zoom;
  x = x < 0 ? 0 : x > w->viewX + last ? w->viewX + last : x;
  y = y < 0 ? 0 : y > w->viewY + last ? w->viewY + last : y;
  w->posX[0] = int16_t(x);
  w->posY[0] = int16_t(y);
}

// Moves a group of objects together by one step per call and returns 1 on the last. The caller
// owns the counter and must set it to 0 before a new slide, because that value is what records new
// targets.
int __EME_PanelMove(stMobj* const* objects, int count, int dx, int dy, int32_t* counter) {
  // The start and target tables have MEMBE_PANEL_MAX places; objects past that number do not move.
  if (count > MEMBE_PANEL_MAX) count = MEMBE_PANEL_MAX;
  const int n = *counter;
  for (int i = 0; i < count; ++i) {
    stMobj* o = objects[i];
    if (!o) continue;
    int32_t x, y;
    get_pos(o, &x, &y);
    if (n == 0) {
      s_panelStart[i][0] = x;
      s_panelStart[i][1] = y;
      s_panelTarget[i][0] = x + dx;
      s_panelTarget[i][1] = y + dy;
    }
    if (n >= MEMBE_PANEL_STEPS - 1) {
      set_pos(o, s_panelTarget[i][0], s_panelTarget[i][1]);
    } else {
      // Each step covers the remaining distance divided by the steps left, so rounding evens out
      // on the way. With 10 pixels and three steps to go it moves 3, then 3, and the last step
      // sets the target itself.
      const int steps = MEMBE_PANEL_STEPS - n;
      set_pos(o, x + (s_panelTarget[i][0] - x) / steps, y + (s_panelTarget[i][1] - y) / steps);
    }
  }
  *counter = n + 1;
  return n >= MEMBE_PANEL_STEPS - 1 ? 1 : 0;
}

// ==== grids ====

namespace {

void __EME_PlayGrid(stMobj* o) {
  stEmbGrid& G = *grid(o);
  if (o->state == MOBJ_FADE_IN) {
    // Up from 0 the values are 42, 84 and 126, and the fourth frame is cut to 128 and ends the
    // fade. Fading out from 128 takes four frames as well.
    G.alpha += 42;
    if (G.alpha >= 128) {
      G.alpha = 128;
      o->state = MOBJ_STABLE;
    }
  } else if (o->state == MOBJ_FADE_OUT) {
    G.alpha -= 42;
    if (G.alpha <= 0) {
      G.alpha = 0;
      o->state = MOBJ_FINISHED;
    }
  }
}

// Lines of one direction, in batches that fit one drawing buffer.
void draw_lines(const int32_t* ends, int lines, int alpha) {
  constexpr int BATCH = 64;  // lines per call (two vertices each)
  MDrawPrimVertex v[2 * BATCH];
  uint32_t c[2 * BATCH];
  // The grey keeps its value and only the alpha in the top byte follows the fade.
  const uint32_t colour = GRID_GREY | uint32_t(alpha & 255) << 24;
  for (int first = 0; first < lines; first += BATCH) {
    const int n = lines - first < BATCH ? lines - first : BATCH;
    for (int k = 0; k < n; ++k) {
      const int32_t* e = ends + 4 * (first + k);
      v[2 * k] = {e[0], e[1], 1, 0};
      v[2 * k + 1] = {e[2], e[3], 1, 0};
      c[2 * k] = c[2 * k + 1] = colour;
    }
    DF_MDRAW_DrawPrim(1, 2 * n, v, c, 1.0f, 0);
  }
}

void __EME_DrawGrid(stMobj* o) {
  stEmbGrid& G = *grid(o);
  const EmbEditWork* w = G.work;
  if (!w || G.alpha <= 0) return;
  int cell;
  if (G.kind == 1) {
    // The palette grid splits its width into 16 colour cells, so 128 pixels give cells of 8.
    cell = (G.x1 - G.x0) / 16;
  } else {
    // The canvas grid follows zoom and grid step and is not drawn with cells under 8 pixels: zoom
    // 2 with step 2 gives 4 and shows nothing, zoom 2 with step 4 gives 8 and shows lines.
    cell = w->zoom * w->gridStep;
    if (cell <= 7) return;
  }
  if (cell <= 0) return;
  const int x0 = G.x0 + G.offsetX, y0 = G.y0 + G.offsetY, x1 = G.x1 + G.offsetX, y1 = G.y1 + G.offsetY;
  // Room for 160 lines of four numbers. Each column takes two lines, which is why the loop over x
  // asks for two free places and the one over y for one.
  static int32_t ends[2 * 4 * 80];
  int n = 0;
  // Vertical lines: the edge column and the one left of it.
  for (int x = x0; x <= x1 && n + 2 <= 2 * 80; x += cell) {
    for (int dx : {0, -1}) {
      int32_t* e = ends + 4 * n++;
      e[0] = x + dx;
      e[1] = y0;
      e[2] = x + dx;
      e[3] = y1;
    }
  }
  // The vertical lines must be drawn before n is reset, since the horizontal ones reuse the same
  // buffer.
  draw_lines(ends, n, G.alpha);
  n = 0;
  for (int y = y0; y <= y1 && n < 2 * 80; y += cell) {
    int32_t* e = ends + 4 * n++;
    e[0] = x0;
    e[1] = y;
    e[2] = x1;
    e[3] = y;
  }
  draw_lines(ends, n, G.alpha);
}

}  // namespace

// The grid keeps a pointer to the work record and reads zoom and step from it at each draw, so it
// must not outlive the record. The result is null when no object is free; the fade and remove
// helpers accept that.
stMobj* __SetNewGridSystem(stMobj* parent, EmbEditWork* work, int x0, int y0, int x1, int y1, int kind) {
  stMobj* o = DF_MOBJ_GetNewObject(parent);
  if (!o) return nullptr;
  o->kind = MOBJ_SCREEN;
  o->state = MOBJ_STABLE;
  stEmbGrid& G = *grid(o);
  G.x0 = x0;
  G.y0 = y0;
  G.x1 = x1;
  G.y1 = y1;
  G.work = work;
  G.kind = uint8_t(kind);
  o->play = __EME_PlayGrid;
  o->draw = __EME_DrawGrid;
  return o;
}

void __EME_SetGridFadeIn(stMobj* o) {
  if (!o) return;
  grid(o)->alpha = 0;
  o->state = MOBJ_FADE_IN;
}
void __EME_SetGridFadeOut(stMobj* o) {
  if (!o) return;
  // The alpha is not touched, so a fade-out that interrupts a fade-in continues from the
  // brightness reached.
  o->state = MOBJ_FADE_OUT;
}

// ==== the per-frame display ====

namespace {

// The frame of a rectangle of marks (corners included) on a target layer.
void frame_box(EmbEditWork* w, int x0, int y0, int x1, int y1, int target) {
  // __EME_Func_DrawBox takes its first corner from the anchor, so the anchor is lent to it and put
  // back. Without that the first point of a tool in progress, or of a gradation, would be lost.
  const int16_t ax = w->anchorX, ay = w->anchorY;
  w->anchorX = int16_t(x0);
  w->anchorY = int16_t(y0);
  __EME_Func_DrawBox(x1, y1, 0, w, target);
  w->anchorX = ax;
  w->anchorY = ay;
}

void draw_preview(EmbEditWork* w) {
  // Draws what the next press would do into toolPreview, using the same tool functions as the
  // canvas so both cover the same outline. Shapes are drawn unfilled even for the filled options,
  // and the canvas stays untouched.
  const int x = w->posX[0], y = w->posY[0];
  switch (entry_of(w)) {
    case EME_ENTRY_LINE:
      __EME_Func_DrawLine(x, y, w->option, w, EME_TARGET_PREVIEW);
      break;
    case EME_ENTRY_SHAPE:
      if (w->option >= 2) __EME_Func_DrawCircle(x, y, 0, w, EME_TARGET_PREVIEW);
      else __EME_Func_DrawBox(x, y, 0, w, EME_TARGET_PREVIEW);
      break;
    case EME_ENTRY_COPY:
      if (w->toolPhase == 1) __EME_Func_DrawBox(x, y, 0, w, EME_TARGET_PREVIEW);
      else if (w->toolPhase == 2) frame_box(w, x, y, x + w->areaX - 1, y + w->areaY - 1, EME_TARGET_PREVIEW);
      break;
    case EME_ENTRY_TEXT:
      if (w->toolPhase == 1) frame_box(w, x, y, x + w->areaX - 1, y + w->areaY - 1, EME_TARGET_PREVIEW);
      break;
    case EME_ENTRY_MIRROR:
      if (w->toolPhase == 1) __EME_Func_DrawBox(x, y, 0, w, EME_TARGET_PREVIEW);
      else if (w->toolPhase == 2)
        frame_box(w, w->areaX, w->areaY, w->areaX + w->areaW - 1, w->areaY + w->areaH - 1, EME_TARGET_PREVIEW);
      break;
    default:
      break;
  }
}

void show_layer(stMobj* o, bool on) {
  if (o) DF_MOBJ_SetDrawEnable(o, on ? 1 : 0);
}

void set_uv(stMobj* o, int u0, int v0, int u1, int v1) {
  if (o) o->as<stMobjSprite>()->uv = {u0, v0, u1, v1};
}

void upload_palette_and_layers(EmbEditWork* w) {
  DF_MDRAW_LoadImage(w->palette, GS_PALETTE_CLUT, PSMCT32, 0, 0, 16, 16);
  DF_MDRAW_LoadImage(w->overlayClut, GS_OVERLAY_CLUT, PSMCT32, 0, 0, 16, 16);
  // The tools change main memory alone, so the canvas has to be sent to GS memory again before a
  // change can be seen.
  DF_MDRAW_LoadImage(w->canvas, GS_CANVAS, PSMT8, 0, 0, EME_SIDE, EME_SIDE);
  DF_MDRAW_LoadImage(w->paletteImage, GS_PALIMAGE, PSMT8, 0, 0, 32, 32);
}

void upload_all(EmbEditWork* w) {
  upload_palette_and_layers(w);
  DF_MDRAW_LoadImage(w->toolPreview, GS_PREVIEW, PSMT8, 0, 0, EME_SIDE, EME_SIDE);
  DF_MDRAW_LoadImage(w->areaMarks, GS_MARKS, PSMT8, 0, 0, EME_SIDE, EME_SIDE);
  DF_MDRAW_LoadImage(w->naviImage, GS_NAVI, PSMT8, 0, 0, 64, 64);
  DF_MDRAW_LoadImage(w->paletteMarks, GS_PALMARKS, PSMT8, 0, 0, 64, 64);
  DF_MDRAW_LoadImage(w->frameImage, GS_FRAME, PSMT8, 0, 0, 32, 32);
}

// Both corners are included. Points outside the square layer are skipped, so callers may pass
// rectangles that reach over the edge.
void fill(uint8_t* layer, int stride, int x0, int y0, int x1, int y1, uint8_t v) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (unsigned(x) < unsigned(stride) && unsigned(y) < unsigned(stride)) layer[y * stride + x] = v;
}

void status_text(stMobj* o, const char* format, int value) {
  if (!o) return;
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  DF_MOBJ_SetStringCopy(o, text);
}

// The frame's shared work for the editor and the screens above it: input, status line, colours,
// view, overlays and arrows. It goes on while a child screen runs (state 3), so the children
// change the work record and leave showing it to this function.
void __DrawEmbEditSystem(stMobj* s) {
  stEmbEditSys& S = *sys(s);
  EmbEditWork* w = S.work;
  if (!w) return;
  EmbMouse* m = eMouse;
  // 1. Pad, mouse and the middle-button click.
  DF_EME_PadUpdate();
  // Kept before it is overwritten below, because the click test needs to know how long the button
  // was down before it came up.
  const uint8_t lastMiddle = w->mouseMiddle;
  if (m) {
    // These copies are taken before Rk2_Emb_MouseUpdate runs, so the work record holds the reading
    // of the update before, while the record behind m is renewed further down.
    w->mouseLeft = m->holdLeft;
    w->mouseRight = m->holdRight;
    w->mouseMiddle = m->holdMiddle;
    w->mouseWheel = uint8_t(m->wheel & 255);
    // Adds up mouse motion until a cursor step is due. Motion of one unit or less is ignored, and
    // the rest counts as an eighth plus one: 20 adds 3 and -20 takes 3 away. The sum stops at the
    // limits of a signed byte. Users take a step at 4 or more either way and then clear it.
    auto gather = [](int8_t& acc, int motion) {
      if (motion >= -1 && motion <= 1) return;
      const int step = motion < 0 ? -(-motion / 8 + 1) : motion / 8 + 1;
      const int v = acc + step;
      acc = int8_t(v < -128 ? -128 : v > 127 ? 127 : v);
    };
    gather(w->mouseAccX, m->dx);
    gather(w->mouseAccY, m->dy);
  }
  Rk2_Emb_MouseUpdate();
  // A middle button let go after a count of 1 to 23 is a click and asks for the palette. A longer
  // hold is taken as the modifier for the wheel and opens nothing.
  if (lastMiddle >= 1 && lastMiddle <= 23 && m && m->holdMiddle == 0 && w->openPalette == 0 && w->paletteAllowed)
    w->openPalette = 1;
  // 2. Status.
  status_text(w->statusX, "%03d", w->posX[0]);
  status_text(w->statusY, "%03d", w->posY[0]);
  status_text(w->statusZoom, "%1d", w->zoom / 2);
  status_text(w->statusGrid, "%1d", w->gridStep);
  // The pictures exist only once the fade-in has built them, and during the fade-out they are left
  // as they are. Input and status above still run.
  if (s->state != MOBJ_STABLE && s->state != 3) return;

  // 3. Blinking colour 0 and cursor frame colour, then the uploads.
  const int t = w->frameCount;
  constexpr double DEG = 3.14159265358979323846 / 180.0;
  // Colour 0 pulses between black and half red. t / 3 counts as degrees and a pulse is 180 of
  // them, so it lasts 540 frames.
  set_entry(w->palette[0], int(std::fabs(128.0 * std::sin(double(t / 3) * DEG))), 0, 0, 128);
  const double c = std::fabs(std::cos(double(t) * DEG));
  // The cursor frame moves between (90, 45, 20) and (180, 90, 40), once every 180 frames.
  set_entry(w->overlayClut[1], int(90 + 90 * c), int(45 + 45 * c), int(20 + 20 * c), 128);
  ++w->frameCount;
  upload_palette_and_layers(w);

  // 4. The view follows a zoom change; the canvas sprite shows the view.
  const int zoom = w->zoom ? w->zoom : 2;
  // The furthest the view may start without showing anything past the canvas: 0 at zoom 2, 64 at
  // zoom 4, 112 at zoom 16.
  const int limit = 128 - 256 / zoom;
  if (w->zoom != w->lastZoom) {
    auto recentre = [&](int cursor, int off) {
      // off is the cursor's screen distance from the view's edge at the old zoom, and dividing by
      // the new zoom keeps it there. Cursor 64 at zoom 2 has off 128; at zoom 4 the view starts at
      // 64 - 32 = 32, and the cursor is again 128 pixels in.
      int v = cursor - off / zoom;
      if (v < 1 || zoom == 2) v = 0;
      return v > limit ? limit : v;
    };
    w->viewX = int16_t(recentre(w->posX[0], w->cursorOffX));
    w->viewY = int16_t(recentre(w->posY[0], w->cursorOffY));
  }
  // The closer the zoom, the slower a held direction repeats: 2 frames at zoom 2, 3 at 4, 4 at 8
  // and 6 at 16.
  padRepeatIntv = (zoom / 4 < 4 ? zoom / 4 : 4) + 2;
  // Measured after the view has been settled, ready for the next change of zoom. Measured earlier
  // it would mix the new zoom with the old view.
  w->cursorOffX = int16_t(zoom * (w->posX[0] - w->viewX));
  w->cursorOffY = int16_t(zoom * (w->posY[0] - w->viewY));
  w->lastZoom = w->zoom;
  set_uv(w->canvasView, w->viewX, w->viewY, w->viewX + 256 / zoom, w->viewY + 256 / zoom);
  set_uv(w->previewLayer, w->viewX, w->viewY, w->viewX + 256 / zoom, w->viewY + 256 / zoom);

  // 5. Navigator.
  std::memset(w->naviImage, 0, sizeof w->naviImage);
  // The map shows the canvas at half size. The visible part is filled with mark 2 and a smaller
  // block inside it cleared again, which leaves an outline. At zoom 4 with the view at 0, marks 0
  // to 31 are set and 1 to 30 cleared.
  const int e = w->viewX + 256 / zoom < 128 ? w->viewX + 256 / zoom : 128;
  const int f = w->viewY + 256 / zoom < 128 ? w->viewY + 256 / zoom : 128;
  fill(w->naviImage, 64, w->viewX / 2, w->viewY / 2, (e - 1) / 2, (f - 1) / 2, 2);
  fill(w->naviImage, 64, (w->viewX + 3) / 2, (w->viewY + 2) / 2, (e - 4) / 2, (f - 3) / 2, 0);
  DF_MDRAW_LoadImage(w->naviImage, GS_NAVI, PSMT8, 0, 0, 64, 64);

  // 6. Tool preview or the cursor cell's frame.
  std::memset(w->toolPreview, 0, sizeof w->toolPreview);
  std::memset(w->areaMarks, 0, sizeof w->areaMarks);
  // Either the tool outline or the cursor frame is shown, never both. Both layers are emptied
  // first, so nothing remains from the last frame.
  if (w->anchorShown) {
    draw_preview(w);
    show_layer(w->previewLayer, true);
    show_layer(w->marksLayer, false);
  } else {
    show_layer(w->previewLayer, false);
    const bool inside = !(w->pointerOut & 15);
    if (inside) {
      // The marks layer always spans the view with its 128 texels, so a canvas pixel covers zoom /
      // 2 of them. At zoom 8 the pixel 5 places into the view is framed at texels 20 to 23. The
      // preview layer differs: it is in canvas pixels and moves with the view.
      const int half = zoom / 2;
      const int x0 = (w->posX[0] - w->viewX) * half, y0 = (w->posY[0] - w->viewY) * half;
      frame_box(w, x0, y0, x0 + half - 1, y0 + half - 1, EME_TARGET_AREA_MARKS);
    }
    show_layer(w->marksLayer, inside);
  }
  DF_MDRAW_LoadImage(w->toolPreview, GS_PREVIEW, PSMT8, 0, 0, EME_SIDE, EME_SIDE);
  DF_MDRAW_LoadImage(w->areaMarks, GS_MARKS, PSMT8, 0, 0, EME_SIDE, EME_SIDE);

  // 7. Palette marks.
  std::memset(w->paletteMarks, 0, sizeof w->paletteMarks);
  const int cur = w->posY[2] * 16 + w->posX[2];
  // While a gradation is being chosen, the cells from the anchor to the cursor are filled with
  // mark 1, in whichever order the two were picked. A cell is 4 x 4 marks, so cell 18 (column 2,
  // row 1) covers 8 to 11 across and 4 to 7 down.
  if (w->gradShown) {
    const int anchor = w->anchorY * 16 + w->anchorX;
    const int lo = anchor < cur ? anchor : cur, hi = anchor < cur ? cur : anchor;
    for (int i = lo; i <= hi; ++i)
      if (i >= 0 && i < 256) fill(w->paletteMarks, 64, (i % 16) * 4, (i / 16) * 4, (i % 16) * 4 + 3, (i / 16) * 4 + 3, 1);
  } else {
    frame_box(w, w->posX[2] * 4, w->posY[2] * 4, w->posX[2] * 4 + 3, w->posY[2] * 4 + 3, EME_TARGET_PALETTE_MARKS);
    if (stMobj* sw = w->swatch) {
      const uint8_t* p = EME_PaletteEntry(w, EME_CurrentColour(w));
      stMobjSprite* sp = sw->as<stMobjSprite>();
      const uint32_t col = rgba(p[0], p[1], p[2], 128);
      sp->baseColour = col;
      // During a fade the shown colour is left alone and only the base colour is renewed.
      if (sw->state == MOBJ_STABLE) sp->colour = col;
    }
  }
  DF_MDRAW_LoadImage(w->paletteMarks, GS_PALMARKS, PSMT8, 0, 0, 64, 64);

  // 8. Scroll direction and the arrows' highlights.
  uint8_t dir = 0;
  if (w->pointerOut & 15) {
    const int px = w->posX[3], py = w->posY[3];
    // With the pointer outside the view, its position is sorted into thirds each way. At x 450 and
    // y below 104 only the up bit is set; at x below 400 as well, the result is 5, up and left.
    // Inside the view the direction stays 0.
    dir = uint8_t((px < 400 ? 1 : 0) | (px > 559 ? 2 : 0) | (py < 104 ? 4 : 0) | (py > 263 ? 8 : 0));
  }
  w->scrollDir = dir;
  // At most one highlight lights, the one whose code equals the whole direction; direction 0 turns
  // them all off.
  for (int i = 0; i < EME_SCROLL_ARROWS; ++i)
    if (stMobj* l = w->arrowLight[i]) DF_MOBJ_SetDrawEnable(l, dir && k_arrows[i].code == dir ? 1 : 0);
}

void no_packet(stMobj*) {}

// ---- building the screen ----

void set_up_pictures(EmbEditWork* w) {
  // Each colour becomes a 2 x 2 block holding its own index: colour 18 lies at texels 4 to 5
  // across and 2 to 3 down. The picture never has to be redrawn when a colour changes, as the
  // palette table supplies it.
  for (int i = 0; i < 256; ++i)
    fill(w->paletteImage, 32, 2 * (i % 16), 2 * (i / 16), 2 * (i % 16) + 1, 2 * (i / 16) + 1, uint8_t(i));
  std::memset(w->frameImage, 0, sizeof w->frameImage);
  fill(w->frameImage, 32, 0, 0, 31, 3, 2);
  fill(w->frameImage, 32, 0, 28, 31, 31, 2);
  fill(w->frameImage, 32, 0, 0, 7, 31, 2);
  fill(w->frameImage, 32, 24, 0, 31, 31, 2);
  std::memset(w->toolPreview, 0, sizeof w->toolPreview);
  std::memset(w->naviImage, 0, sizeof w->naviImage);
  fill(w->naviImage, 64, 0, 0, 63, 63, 2);
  fill(w->naviImage, 64, 1, 1, 62, 62, 0);
  std::memset(w->paletteMarks, 0, sizeof w->paletteMarks);
  std::memset(w->overlayClut, 0, sizeof w->overlayClut);
  // Entry 0 stays zero, alpha included, and is what unmarked texels look up. Entries below 8 sit
  // at the same place in stored order, so no exchange is needed here.
  set_entry(w->overlayClut[1], 90, 45, 20, 128);
  set_entry(w->overlayClut[2], 255, 135, 0, 128);
  set_entry(w->overlayClut[3], 0, 0, 0, 128);
  set_entry(w->overlayClut[4], 0, 0, 0, 64);
  // The canvas and the palette picture look up the emblem's own colours. The preview, marks and
  // navigator use the overlay table, so editing a colour cannot change how they look.
  s_headCanvas.tex0 = tex0(GS_CANVAS, EME_SIDE, PSMT8, 7, 7, GS_PALETTE_CLUT);
  s_headPreview.tex0 = tex0(GS_PREVIEW, EME_SIDE, PSMT8, 7, 7, GS_OVERLAY_CLUT);
  s_headMarks.tex0 = tex0(GS_MARKS, EME_SIDE, PSMT8, 7, 7, GS_OVERLAY_CLUT);
  s_headNavi.tex0 = tex0(GS_NAVI, 64, PSMT8, 6, 6, GS_OVERLAY_CLUT);
  s_headPalMarks.tex0 = tex0(GS_PALMARKS, 64, PSMT8, 6, 6, GS_OVERLAY_CLUT);
  s_headPalImage.tex0 = tex0(GS_PALIMAGE, 32, PSMT8, 5, 5, GS_PALETTE_CLUT);
  for (stMenuTexHead* h : {&s_headCanvas, &s_headPreview, &s_headMarks, &s_headNavi, &s_headPalMarks, &s_headPalImage})
    h->tex1 = 0;
}

stMobj* picture(stMobj* parent, const stMenuTexHead* head, const stMenuRect& rect, int u1, int v1) {
  const stMenuRect uv{0, 0, u1, v1};
  return DF_MOBJ_NewSprite(parent, head, &rect, &uv, &WHITE, 1, 0, 0);
}

void place_light(EmbEditWork* w, int entry) {
  // The same 80 x 64 spacing as the buttons in build_screen, and the two must change together.
  // Entry 6 (column 2, row 1) gives 176 and 272, less 6 each for the highlight's border.
  if (stMobj* l = w->menuLight)
    unit_at(l, LAYOUT_GetLayoutData(LAYOUT_BUTTONS), "hikari_menu_0", 16 + 80 * (entry % 4) + k_lightOffset[0],
            208 + 64 * (entry / 4) + k_lightOffset[1]);
}

void build_screen(stMobj* s) {
  stEmbEditSys& S = *sys(s);
  EmbEditWork* w = S.work;
  for (int i = 0; i < EME_MAIN_ENTRIES; ++i) {
    const int x = 16 + 80 * (i % 4), y = 208 + 64 * (i / 4);
    w->menuShadow[i] = new_unit(s, LAYOUT_BUTTONS, "menu_kage_0", x + k_shadowOffset[0], y + k_shadowOffset[1], false);
    w->menuPlate[i] = new_unit(s, LAYOUT_BUTTONS, "menu_ita_0", x, y, false);
    w->menuIcon[i] = new_icon(s, TEX_ICONS, x, y, 64 * (i % 4), 48 * (i / 4));
  }
  w->menuLight = new_unit(s, LAYOUT_BUTTONS, "hikari_menu_0", 0, 0, true);
  place_light(w, S.menuIndex);
  for (int i = 0; i < EME_SCROLL_ARROWS; ++i) {
    const ArrowDef& a = k_arrows[i];
    w->arrowPlate[i] = new_unit(s, LAYOUT_BUTTONS, a.plate, a.x, a.y, false);
    const stMenuRect rect{a.x, a.y, 16, 16};
    const stMenuRect uv{a.u0, a.v0, a.u1, a.v1};
    w->arrowIcon[i] = DF_MOBJ_QVNewSprite(s, TEX_ICONS, &rect, &uv, &WHITE, 1, a.variant, 0, 0);
    w->arrowLight[i] = new_unit(s, LAYOUT_LIGHTS, a.light, a.x, a.y, true);
    // Arrow highlights start hidden; the draw step turns on the one that matches the scroll
    // direction.
    DF_MOBJ_SetDrawEnable(w->arrowLight[i], 0);
  }
  w->canvasView = picture(s, &s_headCanvas, k_viewRect, 256 / 2, 256 / 2);
  w->previewLayer = picture(s, &s_headPreview, k_viewRect, 128, 128);
  w->marksLayer = picture(s, &s_headMarks, k_viewRect, 128, 128);
  show_layer(w->previewLayer, false);
  w->canvasGrid = __SetNewGridSystem(s, w, MEMBE_VIEW_X, MEMBE_VIEW_Y, VIEW_RIGHT, VIEW_BOTTOM, 0);
  // Picture and marks share one rectangle at different scales: 32 texels over 128 pixels make a
  // colour's 2-texel block 8 pixels wide, and 64 marks over the same 128 make its 4 marks 8 pixels
  // too, so the frames line up with the cells.
  w->paletteWindow = picture(s, &s_headPalImage, k_paletteRect, 32, 32);
  w->paletteMarkLayer = picture(s, &s_headPalMarks, k_paletteRect, 64, 64);
  w->paletteTitle = DF_MOBJ_NewStringDirect(s, "PALETTE", 0, 22, 44, &WHITE, 0, 0);
  w->paletteGrid = __SetNewGridSystem(s, w, k_paletteRect.x, k_paletteRect.y, k_paletteRect.x + k_paletteRect.w,
                                      k_paletteRect.y + k_paletteRect.h, 1);
  // The small preview uses the canvas texture at its full size whatever the zoom, and the
  // navigator covers the same rectangle with its outline of the visible part.
  w->previewWindow = picture(s, &s_headCanvas, k_previewRect, 128, 128);
  w->navigator = picture(s, &s_headNavi, k_previewRect, 64, 64);
  w->previewTitle = DF_MOBJ_NewStringDirect(s, "PREVIEW", 0, 182, 44, &WHITE, 0, 0);
  w->swatch = DF_MOBJ_QVNewSprite(s, -1, &k_swatchRect, nullptr, &WHITE, 1, 0, 0, 0);
  w->statusX = DF_MOBJ_NewStringCopy(s, "000", 0, 360, 320, &WHITE, 0, 0);
  w->statusY = DF_MOBJ_NewStringCopy(s, "000", 0, 420, 320, &WHITE, 0, 0);
  w->statusZoom = DF_MOBJ_NewStringCopy(s, "1", 0, 500, 320, &WHITE, 0, 0);
  w->statusGrid = DF_MOBJ_NewStringCopy(s, "1", 0, 560, 320, &WHITE, 0, 0);
  // The palette panel group a sliding sub-menu moves.
  const gptr<stMobj> group[8] = {w->paletteWindow, w->paletteMarkLayer, w->paletteTitle, w->paletteGrid,
                                 w->swatch,         w->previewWindow,    w->navigator,    w->previewTitle};
  // These are second references to objects held in their own fields. panel has nine places and the
  // last stays null, which __EME_PanelMove skips.
  for (int i = 0; i < 8; ++i) w->panel[i] = group[i];
  each_object(w, [](gptr<stMobj>& o) { fade_in(o); });
  if (stMobj* l = w->previewLayer) DF_MOBJ_SetDrawEnable(l, 0);
}

void hide_mechs(stEmbEditSys& S) {
  // Opened for one menu mech, that one alone is hidden. Otherwise it is done for every occupied
  // slot of the player.
  if (stMenuRK* m = S.menuMech) {
    m->flags &= uint8_t(~M_RK_VISIBLE);
    return;
  }
  for (int k = 0; k < M_RK_SLOTS; ++k)
    if (stMenuRK* m = M_RKp[M_RK_SLOTS * (S.player & 1) + k]) m->flags &= uint8_t(~M_RK_VISIBLE);
}
stMenuRK* shown_mech(stEmbEditSys& S) {
  return S.menuMech ? S.menuMech.get() : M_RKp[M_RK_SLOTS * (S.player & 1)].get();
}

// ---- play functions ----

void __PlayEmbEditSystem(stMobj* s);
void __PlayEmbEditSystemDispatch(stMobj* s);
void __PlayEmbEditSystemFadeOut(stMobj* s);

void __PlayEmbEditSystemFadeIn(stMobj* s) {
  stEmbEditSys& S = *sys(s);
  EmbEditWork* w = S.work;
  // Counted through the loading as well, so the wait before building is measured from the start
  // and a slow disc does not lengthen it further.
  if (S.step < 3) ++S.counter;
  switch (S.step) {
    case 0: {
      // The bundle is read to the next 64-byte boundary of the work memory. MenuWorkp moves only
      // to that start for now; the bundle's size is added once the read has succeeded.
      uint8_t* at = reinterpret_cast<uint8_t*>(DF_MFUNC_Aligned(reinterpret_cast<uintptr_t>(MenuWorkp.get()), 64));
      MenuWorkp = at;
      S.texBundle = at;
      // A missing or oversized bundle leaves the buttons without pictures.
      S.texRead = Cdvd_GetSizeByte(MEMBE_BUNDLE_FILE) > 0 && File_ReadFit(MEMBE_BUNDLE_FILE, at, arena_room(at), 0);
      S.step = 1;
      return;
    }
    case 1: {
      // Returning in the same step tries again next frame, so the menu keeps running during the
      // read.
      if (disc_busy()) return;
      const int size = File_GetSize(MEMBE_BUNDLE_FILE);
      // The size is claimed and the textures registered only if the read was started, ended well
      // and the file has a size. Otherwise texRegistered stays 0, and the fade-out will not try to
      // unregister them.
      if (S.texRead && File_GetResult() && size > 0) {
        S.texSize = uint32_t(size);
        MenuWorkp = S.texBundle.get() + size;
        S.texRegistered = MenuTex_RegisterBndTexture(S.texBundle, S.texSize) ? 1 : 0;
      }
      S.step = 2;
      return;
    }
    case 2:
      // The screen is built only when the view has stopped moving and at least 15 frames have gone
      // by.
      if (!DF_MVIEW_MotionSync(MViewp) || S.counter < BUILD_WAIT) return;
      set_entry(w->palette[0], 0, 0, 0, 90);
      // Makes the undo copy equal to the canvas, so an undo before the first change trades two
      // identical pictures instead of bringing up an empty one.
      std::memcpy(w->undoCanvas, w->canvas, sizeof w->canvas);
      set_up_pictures(w);
      // The pictures must be in GS memory before build_screen makes the sprites that show them.
      upload_all(w);
      build_screen(s);
      hide_mechs(S);
      DF_M1HELP_SetString(info_text(MEMBE_HELP_BASE + S.menuIndex));
      DF_M1HELP_FadeIn();
      voice(SND_OPEN);
      S.step = 3;
      return;
    default:
      s->state = MOBJ_STABLE;
      s->play = __PlayEmbEditSystem;
      return;
  }
}

// membe_edit_leave: everything fades, the editor waits for the view before it ends.
void membe_edit_leave(stMobj* s) {
  stEmbEditSys& S = *sys(s);
  EmbEditWork* w = S.work;
  each_object(w, [](gptr<stMobj>& o) { fade_out(o); });
  DF_M1HELP_FadeOut();
  voice(SND_CLOSE);
  DF_MBACK_ChangeTag();
  DF_MBGUIDE_Change();
  DF_MBACK_PopSceneLabel();
  DF_MVIEW_MotionStart(MViewp, MOTION_LEAVE);
  S.counter = 0;
  s->state = MOBJ_FADE_OUT;
  s->play = __PlayEmbEditSystemFadeOut;
}

void __PlayEmbEditSystemFadeOut(stMobj* s) {
  stEmbEditSys& S = *sys(s);
  EmbEditWork* w = S.work;
  ++S.counter;
  // Both conditions matter: the view has to arrive, and the objects get more than FADE frames for
  // their own fade before they are removed.
  if (!DF_MVIEW_MotionSync(MViewp) || S.counter <= FADE) return;
  // Saving has to come before the work memory is given back below, as the canvas and palette live
  // in it. The small emblem is made from the finished one, and only where the player has a place
  // for it.
  if (S.save) {
    DF_EMB_MakeTm2(S.emblem, w->canvas, w->palette);
    if (uint8_t* small = S.smallEmblem) DF_EMB_MakeSmallEmblem(small, S.emblem);
  }
  each_object(w, [](gptr<stMobj>& o) { remove_obj(o); });
  DF_M_RK_SetFadeIn(shown_mech(S), 15, 0.0f);
  // Unregistered while the bundle's memory still belongs to the editor.
  if (S.texRegistered) MenuTex_UnRegisterBndTexture(S.texBundle);
  S.texRegistered = 0;
  // One assignment gives back the mouse record, the work record and the texture bundle, since all
  // were taken after this value was saved. The pointers to them are cleared straight after.
  MenuWorkp = S.savedWorkp;
  eMouse = nullptr;
  S.work = nullptr;
  DF_MOBJ_Finish(s);
}

// Starts a sub-screen as the editor's child and waits for it; a pool with no room leaves the
// editor where it was.
bool wait_for(stMobj* s, stMobj* child, const char* what) {
  if (!child) {
    plat_log("membe: the %s could not be made (object pool full); the editor stays", what);
    return false;
  }
  // State 3 means waiting: the play function only watches the child, while the draw step goes on
  // refreshing the display.
  sys(s)->child = child;
  s->state = 3;
  s->play = __PlayEmbEditSystemDispatch;
  return true;
}

void open_palette(stMobj* parent, EmbEditWork* w, gptr<stMobj>& child) {
  voice(SND_DECIDE);
  // Marked as open before the palette is made, so that a mouse request is used up. A failure puts
  // it back to 0, or later middle clicks would be ignored.
  w->openPalette = 2;
  child = __SetNewPaletteSystem(parent, w);
  if (!child) {
    w->openPalette = 0;
    plat_log("membe: the palette could not be made (object pool full)");
  }
}

// Menu cursor moves by the repeat bits (with wrap) or by gathered mouse motion (without).
bool move_menu_cursor(EmbEditWork* w, int16_t& col, int16_t& row, int cols, int rows) {
  const int c0 = col, r0 = row;
  // Adding rows - 1 steps back without going negative: row 0 of 3 becomes 2.
  if (ePad & EPAD_UP) row = int16_t((row + rows - 1) % rows);
  if (ePad & EPAD_DOWN) row = int16_t((row + 1) % rows);
  if (ePad & EPAD_LEFT) col = int16_t((col + cols - 1) % cols);
  if (ePad & EPAD_RIGHT) col = int16_t((col + 1) % cols);
  if (w->mouseAccX >= 4 || w->mouseAccX <= -4) {
    // The mouse moves one place for each gathered amount and stops at the ends, unlike the pad.
    // Clearing the sum makes the next step need fresh motion.
    col = int16_t(w->mouseAccX > 0 ? (col + 1 < cols ? col + 1 : col) : (col > 0 ? col - 1 : 0));
    w->mouseAccX = 0;
  }
  if (w->mouseAccY >= 4 || w->mouseAccY <= -4) {
    row = int16_t(w->mouseAccY > 0 ? (row + 1 < rows ? row + 1 : row) : (row > 0 ? row - 1 : 0));
    w->mouseAccY = 0;
  }
  // A pad direction sounds even where the cursor has nowhere to go, as with up in a single row.
  // The return value reports real movement only.
  if (ePad & (EPAD_UP | EPAD_DOWN | EPAD_LEFT | EPAD_RIGHT) || col != c0 || row != r0) voice(SND_MOVE);
  return col != c0 || row != r0;
}

void __PlayEmbEditSystem(stMobj* s) {
  stEmbEditSys& S = *sys(s);
  EmbEditWork* w = S.work;
  // While the key guide takes the input, nothing below may react to the same buttons.
  if (MenuKeyGuide_TakeInput(S.player & 1, KEY_GUIDE_EDITOR)) return;
  if (pressed(MPAD_CIRCLE) || mouse_first(1)) {
    voice(SND_BACK);
    // An emblem equal to the stored one is left without a question and without being written. A
    // changed one opens the dialog, and askOpen tells the waiting step to read its answer instead
    // of watching a child.
    if (DF_EMB_Cmp(w->canvas, w->palette, S.emblem) == 0) {
      S.save = 0;
      membe_edit_leave(s);
      return;
    }
    DF_MDIALOG_Open(2, DF_MSTR_GetInfo(MenuMng.language, 1, MEMBE_LEAVE_MESSAGE), nullptr, 0, 0, 0, 1, 0);
    S.askOpen = 1;
    s->state = 3;
    s->play = __PlayEmbEditSystemDispatch;
    return;
  }
  if (pressed(MPAD_CROSS) || mouse_first(0)) {
    voice(SND_DECIDE);
    // Motion gathered so far is dropped, so it cannot move the cursor of the screen about to open.
    w->mouseAccX = w->mouseAccY = 0;
    const int entry = S.menuIndex;
    if (has_sub_menu(entry)) {
      wait_for(s, __SetNewFuncSystem(s, 0), "function menu");
    } else {
      // These entries have one option, so the first column of the function table is the one that
      // applies.
      w->option = 0;
      wait_for(s, k_funcList[entry][0](s, w), "sub-screen");
    }
    return;
  }
  // Undo works from the menu too. It does not return, so a cursor move in the same frame still
  // counts.
  if (pressed(MPAD_SQUARE)) {
    __EME_UndoSwap(w);
    voice(SND_BACK);
  }
  if (pressed(MPAD_R1) || w->openPalette == 1) {
    // The palette is made through a local pointer because wait_for stores the child itself. On
    // failure the editor simply stays in its own step.
    gptr<stMobj> child = nullptr;
    open_palette(s, w, child);
    if (child) wait_for(s, child, "palette");
    return;
  }
  mefunc_rate_keys(w);
  if (move_menu_cursor(w, w->posX[1], w->posY[1], 4, 3)) {
    S.menuIndex = int16_t(entry_of(w));
    place_light(w, S.menuIndex);
    DF_M1HELP_ChangeString(info_text(MEMBE_HELP_BASE + S.menuIndex));
  }
}

// A screen that waits for its child goes back to its own step once the child has finished.
void back_from_child(stMobj* o, gptr<stMobj>& child, EmbEditWork* w, MobjFunc* play) {
  stMobj* c = child;
  // A null child counts as finished, so the screen cannot be left waiting for something that is
  // gone.
  if (c && c->state != MOBJ_FINISHED) return;
  if (c) MobjRequestDelete(c);
  child = nullptr;
  // A drawing screen may have forbidden the palette, as the eraser does, and the menu allows it
  // again. Gathered motion is dropped for the same reason as on the way in.
  w->paletteAllowed = 1;
  w->mouseAccX = w->mouseAccY = 0;
  o->state = MOBJ_STABLE;
  o->play = play;
}

void __PlayEmbEditSystemDispatch(stMobj* s) {
  stEmbEditSys& S = *sys(s);
  EmbEditWork* w = S.work;
  if (S.askOpen) {
    const int r = DF_MDIALOG_Sync();
    // Nothing is decided until the dialog reports that it has closed.
    if (!(r & MDLG_CLOSED)) return;
    S.askOpen = 0;
    // The first answer saves and leaves, the second leaves without saving. Any other way of
    // closing the dialog returns to the editor with the canvas as it was.
    if (r == MDLG_FIRST || r == MDLG_SECOND) {
      S.save = r == MDLG_FIRST ? 1 : 0;
      membe_edit_leave(s);
      return;
    }
    s->state = MOBJ_STABLE;
    s->play = __PlayEmbEditSystem;
    return;
  }
  back_from_child(s, S.child, w, __PlayEmbEditSystem);
}

}  // namespace

stMobj* DF_MEMBE_NewSystem(stMobj* parent, int player, stMenuRK* menuMech) {
  stMobj* s = DF_MOBJ_GetNewObject(parent);
  // The pool is asked first, so a failure returns before the view, the guide or the work memory
  // has been touched.
  if (!s) return nullptr;
  s->kind = MOBJ_SCREEN;
  s->state = MOBJ_FADE_IN;
  stEmbEditSys& S = *sys(s);
  S.player = int16_t(player);
  S.menuMech = menuMech;
  if (menuMech) {
    // A menu mech shows the emblem of the player it belongs to (the shown player's for none).
    S.emblem = EmblemTM2[menuMech->player < 4 ? menuMech->player : mrm_emblem_player() & 3];
    // A menu mech has no small emblem here, and the null makes the saving step leave it out.
    S.smallEmblem = nullptr;
  } else {
    S.emblem = EmblemTM2[player & 3];
    S.smallEmblem = EmblemSTM2[player & 3];
  }
  DF_MBACK_ChangeTag();
  DF_MBGUIDE_Change();
  DF_MBACK_PushSceneLabel(LABEL_EDITOR);
  DF_M_RK_SetFadeOut(shown_mech(S), 5, 0.0f);
  DF_MVIEW_MotionStart(MViewp, MOTION_ENTER);
  // The mouse record and the work record, both cleared, from the work memory.
  S.savedWorkp = MenuWorkp;
  uint8_t* at = reinterpret_cast<uint8_t*>(DF_MFUNC_Aligned(reinterpret_cast<uintptr_t>(MenuWorkp.get()), 16));
  // The records lie one after the other, the mouse first. Its 128 bytes keep the work record on a
  // 16-byte boundary too. The clear is what makes all object slots start as null, on which the
  // helpers rely.
  std::memset(at, 0, sizeof(EmbMouse) + sizeof(EmbEditWork));
  eMouse = reinterpret_cast<EmbMouse*>(at);
  EmbEditWork* w = reinterpret_cast<EmbEditWork*>(at + sizeof(EmbMouse));
  MenuWorkp = at + sizeof(EmbMouse) + sizeof(EmbEditWork);
  S.work = w;
  // Needed after the clear, because probe must start at 1 and device at -1.
  Rk2_Emb_MouseInit();
  w->posX[3] = MEMBE_VIEW_X;
  w->posY[3] = MEMBE_VIEW_Y;
  // Both values are set alike, so the first draw does not take the opening zoom for a change and
  // move the view.
  w->zoom = w->lastZoom = 2;
  w->gridStep = 1;
  w->paletteAllowed = 1;
  padRepeatIntv = 2;
  // Comes after the clear, which would otherwise wipe the unpacked picture.
  DF_EMB_DecompTm2(w->canvas, w->palette, S.emblem);
  s->play = __PlayEmbEditSystemFadeIn;
  s->packet = no_packet;
  s->draw = __DrawEmbEditSystem;
  return s;
}

// Puts the file's lasting state back to its starting values. It frees no object and does not move
// MenuWorkp, so it is no substitute for leaving the editor.
void membe_edit_reset() {
  eMouse = nullptr;
  ePad = 0;
  padRepeatIntv = 2;
  std::memset(s_panelStart, 0, sizeof s_panelStart);
  std::memset(s_panelTarget, 0, sizeof s_panelTarget);
}

// ==== the function sub-menu ====

namespace {

void __PlayEmbFuncSystem(stMobj* f);
void __PlayEmbFuncSystemDispatch(stMobj* f);
void __PlayEmbFuncSystemFadeOut(stMobj* f);

void place_option_light(EmbEditWork* w, const stEmbFuncSys& F) {
  const OptionPlaces& pl = places_of(F.cols * F.rows);
  // The option is used as an index without a test, so it must stay below cols x rows. The menu's
  // own cursor keeps it there.
  const int o = w->option;
  if (stMobj* l = w->optLight)
    unit_at(l, LAYOUT_GetLayoutData(LAYOUT_BUTTONS), "hikari_menu_0", pl.xy[o][0] + k_lightOffset[0],
            pl.xy[o][1] + k_lightOffset[1]);
}

// __InitSubMenuIcon: each option's plate, shadow and icon, and the highlight.
void __InitSubMenuIcon(stMobj* f) {
  stEmbFuncSys& F = *fsys(f);
  EmbEditWork* w = F.work;
  const OptionDef& d = k_options[F.entry];
  const int n = d.cols * d.rows;
  const OptionPlaces& pl = places_of(n);
  // Only the options in use get objects; the slots above n stay null, and func_leave can still run
  // over all six.
  for (int i = 0; i < n; ++i) {
    const int x = pl.xy[i][0], y = pl.xy[i][1];
    w->optShadow[i] = new_unit(f, LAYOUT_BUTTONS, "menu_kage_0", x + k_shadowOffset[0], y + k_shadowOffset[1], false);
    w->optPlate[i] = new_unit(f, LAYOUT_BUTTONS, "menu_ita_0", x, y, false);
    w->optIcon[i] = new_icon(f, d.tex, x, y, d.uv[i][0], d.uv[i][1]);
    fade_in(w->optShadow[i]);
    fade_in(w->optPlate[i]);
    fade_in(w->optIcon[i]);
  }
  w->optLight = new_unit(f, LAYOUT_BUTTONS, "hikari_menu_0", 0, 0, true);
  fade_in(w->optLight);
  place_option_light(w, F);
}
// The icon makers of the entries share one builder.
void __InitPalette(stMobj* f) { __InitSubMenuIcon(f); }
void __InitDraw(stMobj* f) { __InitSubMenuIcon(f); }
void __InitShape(stMobj* f) { __InitSubMenuIcon(f); }
void __InitFont(stMobj* f) { __InitSubMenuIcon(f); }
void __InitRotation(stMobj* f) { __InitSubMenuIcon(f); }

int panel_move(EmbEditWork* w, int dy, int32_t* counter) {
  stMobj* objects[9];
  for (int i = 0; i < 9; ++i) objects[i] = w->panel[i];
  return __EME_PanelMove(objects, 9, 0, dy, counter);
}

void main_buttons(EmbEditWork* w, bool in) {
  // The twelve buttons are faded and kept, not deleted, so they can return when the sub-menu
  // closes. The highlight is switched on or off at once.
  for (int i = 0; i < EME_MAIN_ENTRIES; ++i)
    for (gptr<stMobj>* o : {&w->menuPlate[i], &w->menuShadow[i], &w->menuIcon[i]}) in ? fade_in(*o) : fade_out(*o);
  if (stMobj* l = w->menuLight) DF_MOBJ_SetDrawEnable(l, in ? 1 : 0);
}

void __PlayEmbFuncSystemFadeIn(stMobj* f) {
  stEmbFuncSys& F = *fsys(f);
  EmbEditWork* w = F.work;
  // Two frames pass before anything appears. With a slide, the panel then moves 64 pixels down
  // first, and the options are made only when it has arrived.
  if (F.step < 2) {
    ++F.step;
    return;
  }
  if (F.slide && F.step == 2) {
    if (!panel_move(w, 64, &F.panelCounter)) return;
  }
  switch (F.entry) {
    case EME_ENTRY_COLOUR: __InitPalette(f); break;
    case EME_ENTRY_SHAPE: __InitShape(f); break;
    case EME_ENTRY_TEXT: __InitFont(f); break;
    case EME_ENTRY_ROTATE: __InitRotation(f); break;
    default: __InitDraw(f); break;
  }
  F.step = 3;
  // Equal to the option set at creation, whose highlight is already placed, so the first frame
  // does not place it again.
  F.lastOption = 0;
  f->state = MOBJ_STABLE;
  f->play = __PlayEmbFuncSystem;
}

void func_leave(stMobj* f) {
  stEmbFuncSys& F = *fsys(f);
  EmbEditWork* w = F.work;
  for (int i = 0; i < EME_MAX_OPTIONS; ++i) {
    remove_obj(w->optPlate[i]);
    remove_obj(w->optShadow[i]);
    remove_obj(w->optIcon[i]);
  }
  remove_obj(w->optLight);
  main_buttons(w, true);
  // A counter of 0 makes the way back record new targets, taken from where the panel stands now.
  F.panelCounter = 0;
  f->state = MOBJ_FADE_OUT;
  f->play = __PlayEmbFuncSystemFadeOut;
}

void __PlayEmbFuncSystemFadeOut(stMobj* f) {
  stEmbFuncSys& F = *fsys(f);
  EmbEditWork* w = F.work;
  // The opposite of the opening distance, so the panel ends where it began. Without a slide the
  // sub-menu finishes at its first call.
  if (F.slide && !panel_move(w, -64, &F.panelCounter)) return;
  w->funcMenu = nullptr;
  DF_MOBJ_Finish(f);
}

void __PlayEmbFuncSystem(stMobj* f) {
  stEmbFuncSys& F = *fsys(f);
  EmbEditWork* w = F.work;
  if (MenuKeyGuide_IsShown()) return;
  if (pressed(MPAD_CIRCLE) || mouse_first(1)) {
    voice(SND_BACK);
    func_leave(f);
    return;
  }
  if (pressed(MPAD_CROSS) || mouse_first(0)) {
    voice(SND_DECIDE);
    w->mouseAccX = w->mouseAccY = 0;
    // Option and entry choose the screen to start. Filled places of the table match the option
    // count in k_options, so an option within the menu's range finds a function. If the screen
    // cannot be made, the menu stays usable.
    stMobj* c = k_funcList[F.entry][w->option](f, w);
    if (!c) {
      plat_log("membe: the sub-screen could not be made (object pool full); the menu stays");
      return;
    }
    F.child = c;
    f->state = 3;
    f->play = __PlayEmbFuncSystemDispatch;
    return;
  }
  if (pressed(MPAD_SQUARE)) {
    __EME_UndoSwap(w);
    voice(SND_BACK);
  }
  if (pressed(MPAD_R1) || w->openPalette == 1) {
    gptr<stMobj> child = nullptr;
    open_palette(f, w, child);
    if (child) {
      F.child = child;
      f->state = 3;
      f->play = __PlayEmbFuncSystemDispatch;
    }
    return;
  }
  mefunc_rate_keys(w);
  // The cursor helper works on 16-bit values and these fields have 8, so they pass through copies
  // and are written back.
  int16_t col = w->optionCol, row = w->optionRow;
  move_menu_cursor(w, col, row, F.cols, F.rows);
  w->optionCol = int8_t(col);
  w->optionRow = int8_t(row);
  // Row by row numbering, the same as in the icon and place tables: row 1, column 2 of a menu
  // three wide is option 5.
  w->option = int8_t(w->optionRow * F.cols + w->optionCol);
  if (w->option != F.lastOption) {
    F.lastOption = w->option;
    place_option_light(w, F);
  }
}

void __PlayEmbFuncSystemDispatch(stMobj* f) {
  stEmbFuncSys& F = *fsys(f);
  back_from_child(f, F.child, F.work, __PlayEmbFuncSystem);
}

}  // namespace

stMobj* __SetNewFuncSystem(stMobj* editor, int slide) {
  stMobj* f = DF_MOBJ_GetNewObject(editor);
  if (!f) return nullptr;
  f->kind = MOBJ_SCREEN;
  f->state = MOBJ_FADE_IN;
  stEmbFuncSys& F = *fsys(f);
  F.editor = editor;
  // Read from the parent's own work area, so the parent must be the editor object and not another
  // sub-screen.
  EmbEditWork* w = sys(editor)->work;
  F.work = w;
  // The entry is taken once from the main menu cursor and fixes size, icons and functions for as
  // long as this menu lives.
  F.entry = uint8_t(entry_of(w));
  F.cols = k_options[F.entry].cols;
  F.rows = k_options[F.entry].rows;
  F.slide = uint8_t(slide ? 1 : 0);
  // The menu opens on option 0. The drawing tools read the same field as their size or shape, so
  // this also resets the tool.
  w->option = w->optionCol = w->optionRow = 0;
  w->funcMenu = f;
  main_buttons(w, false);
  f->play = __PlayEmbFuncSystemFadeIn;
  return f;
}

// ==== the drawing sub-screen ====

namespace {

void __PlayEmbDrawSystem(stMobj* d);
void __PlayEmbDrawSystemMove(stMobj* d);
void __PlayEmbDrawSystemDispatch(stMobj* d);

void __PlayEmbDrawSystemFadeIn(stMobj* d) {
  stEmbDrawSys& D = *dsys(d);
  // The first call only counts, which keeps the press that opened this screen from being seen as a
  // press on the canvas.
  if (++D.step < 2) return;
  d->state = MOBJ_STABLE;
  d->play = __PlayEmbDrawSystem;
}

void __PlayEmbDrawSystemFadeOut(stMobj* d) {
  if (!DF_MVIEW_MotionSync(MViewp)) return;
  DF_MOBJ_Finish(d);
}

// One direction of the canvas cursor within the view (or the pointer outside it).
void move_cursor(EmbEditWork* w, int dir, bool outside) {
  const int zoom = w->zoom ? w->zoom : 2;
  const int last = 255 / zoom;
  const bool horizontal = dir == EPAD_LEFT || dir == EPAD_RIGHT;
  const bool forward = dir == EPAD_RIGHT || dir == EPAD_DOWN;
  if (outside) {
    int16_t& p = horizontal ? w->posX[3] : w->posY[3];
    const int lo = horizontal ? MEMBE_VIEW_X - 1 : MEMBE_VIEW_Y - 1;
    const int hi = horizontal ? VIEW_RIGHT : VIEW_BOTTOM;
    // Four screen pixels a step, kept between one pixel before the view and its far edge, so the
    // pointer can come back in but not wander off.
    const int v = p + (forward ? 4 : -4);
    p = int16_t(v < lo ? lo : v > hi ? hi : v);
    return;
  }
  int16_t& c = horizontal ? w->posX[0] : w->posY[0];
  const int view = horizontal ? w->viewX : w->viewY;
  const int g = w->gridStep;
  int rel = c - view;
  // Steps of 1 and 2 move pixel by pixel. Larger ones stop at both ends of a grid cell counted
  // from the view's edge: with step 4, going forward from 5 gives 7 and then 8, going back from 5
  // gives 4 and then 3.
  if (g <= 2) {
    rel += forward ? 1 : -1;
  } else if (forward) {
    const int end = rel / g * g + g - 1;
    rel = rel != end ? end : rel + 1;
  } else {
    const int start = rel / g * g;
    rel = rel != start ? start : rel - 1;
  }
  // The canvas cursor stays on its last visible pixel and only the pointer goes over the edge.
  // recompute_pointer_out then sees it there and sets the bit for that side.
  if (rel > last) {
    (horizontal ? w->posX[3] : w->posY[3]) = int16_t(horizontal ? VIEW_RIGHT : VIEW_BOTTOM);
    return;
  }
  if (rel < 0) {
    (horizontal ? w->posX[3] : w->posY[3]) = int16_t(horizontal ? MEMBE_VIEW_X - 1 : MEMBE_VIEW_Y - 1);
    return;
  }
  c = int16_t(view + rel);
}

void recompute_pointer_out(EmbEditWork* w) {
  const int px = w->posX[3], py = w->posY[3];
  // The upper four bits are carried over unchanged; the lower four say on which sides the pointer
  // lies, and two can be set at a corner.
  w->pointerOut = uint8_t((w->pointerOut & 0xF0) | (px < MEMBE_VIEW_X ? 1 : 0) | (px >= VIEW_RIGHT ? 2 : 0) |
                          (py < MEMBE_VIEW_Y ? 4 : 0) | (py >= VIEW_BOTTOM ? 8 : 0));
}

void draw_leave(stMobj* d) {
  EmbEditWork* w = dsys(d)->work;
  // A tool left half way is dropped: the anchor disappears and the next use starts at phase 0.
  // Nothing on the canvas has to be undone for that.
  w->anchorShown = 0;
  w->toolPhase = 0;
  d->state = MOBJ_FADE_OUT;
  d->play = __PlayEmbDrawSystemFadeOut;
}

void __PlayEmbDrawSystem(stMobj* d) {
  stEmbDrawSys& D = *dsys(d);
  EmbEditWork* w = D.work;
  if (MenuKeyGuide_IsShown()) return;
  // Taken before any move. The moves and the final sync both use this value, so a frame that
  // crosses the edge is handled in one mode from beginning to end.
  const int startOut = w->pointerOut;
  // 1. Leave.
  if (pressed(MPAD_CIRCLE) || mouse_first(1)) {
    voice(SND_BACK);
    draw_leave(d);
    return;
  }
  // 2-3. Draw (or scroll the view when the pointer is outside it).
  const bool first = pressed(MPAD_CROSS) || mouse_first(0);
  if (first) {
    voice(SND_DECIDE);
    // A press outside the view scrolls it and draws nothing. The function returns, so the pointer
    // stays where it chose the direction.
    if (w->pointerOut & 15) {
      D.scroll = 0;
      d->play = __PlayEmbDrawSystemMove;
      return;
    }
    // Set by a press made in this screen inside the view and cleared on release. A button still
    // held from the menu or from a scroll therefore does not draw.
    D.armed = 1;
  }
  if (held(MPAD_CROSS) || mouse_held(0)) {
    // Called on each frame of the hold; the argument is 1 on the first, where the undo copy is
    // taken. A stroke pauses while the pointer is outside and goes on when it returns.
    if (D.armed && !(w->pointerOut & 15)) __EME_DoFunction(w, first ? 1 : 0);
  } else {
    D.armed = 0;
  }
  // 4. Undo and the colour pick.
  if (pressed(MPAD_SQUARE)) {
    __EME_UndoSwap(w);
    voice(SND_BACK);
  }
  if (pressed(MPAD_TRIANGLE) && w->pickAllowed) {
    // Picks the colour under the cursor as the current one. The return leaves out movement for
    // this frame.
    __EME_ChangeColor2Idx(w->posY[0] * EME_SIDE + w->posX[0], w);
    voice(SND_DECIDE);
    return;
  }
  // 5. Moves.
  const bool outside = (startOut & 15) != 0;
  // The directions are handled one after the other, so a diagonal makes one step on each axis.
  for (int dir : {EPAD_UP, EPAD_DOWN, EPAD_LEFT, EPAD_RIGHT}) {
    if (!(ePad & dir)) continue;
    voice(SND_MOVE);
    move_cursor(w, dir, outside);
  }
  if (w->mouseAccX >= 4 || w->mouseAccX <= -4) {
    move_cursor(w, w->mouseAccX > 0 ? EPAD_RIGHT : EPAD_LEFT, outside);
    w->mouseAccX = 0;
  }
  if (w->mouseAccY >= 4 || w->mouseAccY <= -4) {
    move_cursor(w, w->mouseAccY > 0 ? EPAD_DOWN : EPAD_UP, outside);
    w->mouseAccY = 0;
  }
  // 6. Where the pointer is.
  recompute_pointer_out(w);
  // 7. Palette and the rate keys.
  if ((pressed(MPAD_R1) || w->openPalette == 1) && w->paletteAllowed) {
    gptr<stMobj> child = nullptr;
    open_palette(d, w, child);
    if (child) {
      w->paletteActive = 1;  // the palette screen kept the earlier value when it was made
      D.child = child;
      d->state = 3;
      d->play = __PlayEmbDrawSystemDispatch;
    }
  } else {
    // Also reached when the palette is wanted but not allowed, so the zoom and grid keys keep
    // working with the eraser.
    mefunc_rate_keys(w);
  }
  // 8. Cursor and pointer.
  mefunc_cursor_sync(w, startOut);
}

void __PlayEmbDrawSystemDispatch(stMobj* d) {
  stEmbDrawSys& D = *dsys(d);
  stMobj* c = D.child;
  // The same wait as in the menus, except that paletteAllowed is left as the drawing screen set
  // it; allowing it here would lift a restriction that still applies.
  if (c && c->state != MOBJ_FINISHED) return;
  if (c) MobjRequestDelete(c);
  D.child = nullptr;
  d->state = MOBJ_STABLE;
  d->play = __PlayEmbDrawSystem;
}

// __PlayEmbDrawSystemMove: one frame of delay, then up to 16 frames of one canvas pixel each.
void __PlayEmbDrawSystemMove(stMobj* d) {
  stEmbDrawSys& D = *dsys(d);
  EmbEditWork* w = D.work;
  if (D.scroll++ == 0) return;
  const int zoom = w->zoom ? w->zoom : 2;
  // The same bound as in the draw step, so scrolling cannot bring anything beyond the canvas into
  // view. At zoom 2 it is 0 and the view cannot move.
  const int limit = 128 - 256 / zoom;
  const int dir = w->scrollDir;
  // Moves one axis by one pixel and tells whether it has reached its end. An axis the direction
  // does not use answers false.
  auto step = [&](int16_t& v, bool back, bool on) {
    if (!on) return false;
    if (back && v > 0) --v;
    else if (!back && v < limit) ++v;
    return back ? v <= 0 : v >= limit;
  };
  const bool hitX = step(w->viewX, (dir & 1) != 0, (dir & 3) != 0);
  const bool hitY = step(w->viewY, (dir & 4) != 0, (dir & 12) != 0);
  // A diagonal ends early once both axes are at their ends. A straight scroll has one axis that
  // answers false, so it runs until the frame count stops it. The drawing step then places the
  // canvas cursor in the moved view.
  if ((hitX && hitY) || D.scroll > MEMBE_SCROLL_FRAMES) d->play = __PlayEmbDrawSystem;
}

}  // namespace

stMobj* __SetNewDrawSystem(stMobj* parent, EmbEditWork* w) {
  stMobj* d = DF_MOBJ_GetNewObject(parent);
  if (!d) return nullptr;
  d->kind = MOBJ_SCREEN;
  d->state = MOBJ_FADE_IN;
  stEmbDrawSys& D = *dsys(d);
  D.work = w;
  w->toolPhase = 0;
  w->pickAllowed = 1;
  // The usual permissions are set first and the exceptions after them: no palette for the eraser,
  // which writes index 0 in any case, and no colour pick for the copy tool. The entry is read from
  // the main menu cursor, so that must still stand on the chosen tool.
  w->paletteAllowed = 1;
  w->mouseAccX = w->mouseAccY = 0;
  const int entry = entry_of(w);
  if (entry == EME_ENTRY_ERASER) w->paletteAllowed = 0;
  if (entry == EME_ENTRY_COPY) w->pickAllowed = 0;
  d->play = __PlayEmbDrawSystemFadeIn;
  return d;
}
