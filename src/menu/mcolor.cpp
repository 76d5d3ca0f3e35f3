// The colour editors: simple colours with their cube row, edited colours with the colour ring and
// the part colour editor, and camouflage with its on/off choice.
#include "src/menu/mcolor.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "src/lib/layout.h"
#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/mback.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mbguide.h"
#include "src/menu/mdata.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mgen.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mpkt.h"
#include "src/menu/mstr.h"
#include "src/menu/mview.h"
#include "src/menu/unitsprite.h"
#include "src/menu/windowex.h"

// Row counts of the edit list, indexed by mode: six rows for colours (mode 0), five for camouflage
// (mode 1). part_of pads the shorter mode with -1 at its unused sixth place.
const int s_partsTypeNum[2] = {6, 5};
// First string id for each mode. Row i takes its name text and its help text from base + i, so the
// strings must follow the row order.
const int s_partsTypeStrId[2] = {100354, 103650};
// Entry 0 is the title window and entry 1 + i the window of list row i. Entry 0 is also the place
// the chosen row glides to while a child editor is open.
const char* const s_EditColSysObjWndName[7] = {"parts09_0", "parts02_0", "parts02_1", "parts02_2",
                                               "parts02_3", "parts02_4", "parts02_5"};
// The order is relied on by index: bars at 4 + i, left marks at 7 + i and right marks at 10 + i
// for channel i. Reordering the names breaks show_values and new_part_colours.
const char* const s_ColEditUnitSpName[13] = {"RGB_0",   "gauge_0", "gauge_1", "gauge_2", "bar_0",
                                             "bar_1",   "bar_2",   "left_0",  "left_1",  "left_2",
                                             "right_0", "right_1", "right_2"};
// Seven places 1.4 apart with the choice in the middle, at index 3. The outer two have brightness
// 0 in s_SmplColCubeAlpha, so cubes enter and leave the row unseen.
const float s_SmplColCubePos[MCOLOR_CUBES][4] = {{-13.0f, -1.0f, -2.25f, 1}, {-11.6f, -1.0f, -2.25f, 1},
                                                 {-10.2f, -1.0f, -2.25f, 1}, {-8.8f, -1.0f, -2.25f, 1},
                                                 {-7.4f, -1.0f, -2.25f, 1},  {-6.0f, -1.0f, -2.25f, 1},
                                                 {-4.6f, -1.0f, -2.25f, 1}};
const float s_SmplColCubeScl[MCOLOR_CUBES] = {1, 1, 1, 1.25f, 1, 1, 1};
const uint8_t s_SmplColCubeAlpha[MCOLOR_CUBES] = {0, 64, 96, 128, 96, 64, 0};
const float COLOR_CUBE_POS[MCOLOR_SLOTS][4] = {{-11.6f, -1.0f, -2.75f, 1},
                                               {-10.2f, -1.0f, -2.75f, 1},
                                               {-8.8f, -1.0f, -2.75f, 1},
                                               {-7.4f, -1.0f, -2.75f, 1},
                                               {-6.0f, -1.0f, -2.75f, 1}};
// Shares its x with slot 0. With radius 1.8 the front of the circle lies at z -0.95 - 1.8 = -2.75,
// the same depth as the straight row in COLOR_CUBE_POS.
const float COLOR_CUBE_ROT_CENTER[4] = {-11.6f, -1.8f, -0.95f, 1};
// One ring shared by the editor, its child editors and the packet step. It is null when memory ran
// out or no editor is open, so each user tests it first.
gptr<stColorRing> s_ColorRing = nullptr;

namespace {

constexpr float PI = 3.14159265358979f;
constexpr int MODEL_CUBE = 460, MODEL_SHADOW = 461, MODEL_FRAME = 462;
constexpr int LAYOUT_SIMPLE = 1059, LAYOUT_EDIT = 1056, LAYOUT_PART = 1057, LAYOUT_CAMO = 1058;
constexpr int LABEL_SIMPLE = 32, LABEL_EDIT = 38, LABEL_CAMO = 49;
constexpr int MOTION_SIMPLE = 30, MOTION_EDIT = 31, MOTION_PART = 32, MOTION_LEAVE = 33;
constexpr int GUIDE_SIMPLE = 31, GUIDE_EDIT = 27, GUIDE_CAMO_LIST = 29, GUIDE_PART = 28, GUIDE_CAMO = 30;
constexpr int STR_SCHEMES = 103730, STR_SLOT = 100360, STR_CAMO = 103600;
constexpr int HELP_SIMPLE = 102601, HELP_PART = 101018;
constexpr int MSG_KEEP = 200001, MSG_KEEP_CAMO = 201000;
// Waits and fades in frames. SCROLL_HIDE is one more than FADE, so the list cursor returns only
// after the six-frame slide has ended.
constexpr int SIMPLE_WAIT = 30, EDIT_WAIT = 15, FADE = 6, SCROLL_HIDE = 7, CHILD_LEAVE = 7;
constexpr int ROW_Y = 58, ROW_STEP = 27, SLIDE_LEFT = 300;
constexpr int SND_MOVE = 1001, SND_DECIDE = 1002, SND_BACK = 1003, SND_STEP = 1010;
constexpr int RECORD = sizeof(MENU_RK_COLOR_ST);
constexpr uint32_t TEXT_COLOUR = 0x80808080u;
constexpr float RING_RADIUS = 1.8f, RING_CUBE_SCALE = 0.8f;

stSmplColSys* smpl(stMobj* o) { return o->as<stSmplColSys>(); }
stSmplColCube* cubes_of(stMobj* o) { return o->as<stSmplColCube>(); }
stEditColSys* edit(stMobj* o) { return o->as<stEditColSys>(); }
stEditPartCol* partcol(stMobj* o) { return o->as<stEditPartCol>(); }
stSelPartMode* camosel(stMobj* o) { return o->as<stSelPartMode>(); }

void voice(int id) { g_menuSnd.voice_call(id, 127); }
// Tests for a hold count of exactly 1, so a button kept down does not fire again on later frames.
// The mask keeps the player index at 0 or 1.
bool pressed(int player, int button) { return MPad[player & 1].hold[button] == 1; }
// The repeat flags are packed eight to a byte: button 10, for example, is bit 2 of byte 1.
bool repeat(int player, int button) { return MPad[player & 1].repeat[button / 8] & (1u << (button % 8)); }
// -1 for Up, 1 for Down (Up first), 0 for neither, with key repeat.
int up_down(int player) { return repeat(player, MPAD_UP) ? -1 : repeat(player, MPAD_DOWN) ? 1 : 0; }
const char* name_text(int id) { return DF_MSTR_GetName(MenuMng.language, 0, uint32_t(id)); }
const char* info_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 0, uint32_t(id)); }
stMenuRK* current_mech(int player) { return M_RKp[M_RK_SLOTS * (player & 1)]; }

int clamp_value(int v) { return v < 0 ? 0 : v > MCOLOR_MAX_VALUE ? MCOLOR_MAX_VALUE : v; }

// The vertex colour of a colour slot: each channel lifted by 30 (saturating), alpha 128.
uint32_t cube_colour(const uint8_t* rgb) {
  // Red goes in the lowest byte and alpha in the highest. The colour 200, 100, 0 becomes 230, 130,
  // 30 and packs to 0x801E82E6.
  uint32_t c = 0x80000000u;
  for (int i = 0; i < 3; ++i) {
    const int v = rgb[i] + 30;
    c |= uint32_t(v > 255 ? 255 : v) << (8 * i);
  }
  return c;
}

_stMModel* new_cube(int number, const float* pos, float scale, uint32_t colour) {
  const float s[4] = {scale, scale, scale, 1.0f};
  uint8_t rgba[4];
  std::memcpy(rgba, &colour, 4);
  return DF_MGEN_NewModelEasy(number, pos, nullptr, s, rgba);
}

// Takes the handle by reference and clears it, so a second call on the same handle does nothing.
void delete_model(gptr<_stMModel>& m) {
  if (_stMModel* p = m) DF_MMODEL_DeleteModel(p);
  m = nullptr;
}

void packet_model(_stMModel* m, int mode) {
  // The builder returns the advanced write position, which has to be stored back so the next
  // model's packet follows this one. A missing model or packet buffer skips the draw.
  if (m && MPktCurrentp) MPktCurrentp = DF_MMODEL_MakeVu1PacketRK(MPktCurrentp, m, nullptr, mode);
}

// The caller owns the returned copy and gives it back with free_record, which uses the same memory
// pool number 2. Returns null when the allocation fails.
MENU_RK_COLOR_ST* new_record(const MENU_RK_COLOR_ST* from) {
  auto* r = static_cast<MENU_RK_COLOR_ST*>(DF_MMM_Alloc(2, RECORD));
  if (r) std::memcpy(r, from, RECORD);
  return r;
}
void free_record(gptr<MENU_RK_COLOR_ST>& r) {
  if (r) DF_MMM_Free(2, r.get());
  r = nullptr;
}

// A sample scheme present in the menu data (entry 2 of the menu data block holds them, 80 bytes
// each after a 16-byte head).
bool scheme_present(int n) {
  uint8_t* block = MenuMng.menuData;
  const auto* entry = static_cast<const uint8_t*>(DF_MDATA_GetData(block, 2));
  if (!entry || n < 0) return false;
  // Offset of record n from the start of the block. With the entry at 1000 and n = 3 it is 1000 +
  // 16 + 240 = 1256, so the block must be at least 1336 bytes long.
  const int64_t at = (entry - block) + 16 + 80 * int64_t(n);
  return at + 80 <= reinterpret_cast<const MDataHead*>(block)->size;
}

// The colours of a simple-colours entry: the mech's own colours for entry 7 and for a scheme the
// menu data does not hold.
void entry_colours(const stSmplColSys& S, int entry, MENU_RK_COLOR_ST* out) {
  // The whole saved record is copied first, so whatever lies outside the five 16-byte rows keeps
  // the mech's own values. Entry numbers start at 0 while the sample schemes are looked up by
  // entry + 1.
  std::memcpy(out, S.saved.get(), RECORD);
  if (entry == MCOLOR_OWN_ENTRY || !scheme_present(entry + 1)) return;
  std::memcpy(out->row, DF_MFUNC_GetRKSampleColor(entry + 1), 5 * 16);
}

// In C++ the remainder of a negative number is negative, hence the added modulus: -1 becomes the
// last entry, and stepping past the last gives 0.
int wrap12(int v) { return ((v % MCOLOR_SCHEMES) + MCOLOR_SCHEMES) % MCOLOR_SCHEMES; }

}  // namespace

// Compares five rows of 15 bytes, which is five RGB colours each. The sixteenth byte of a row is
// left out, so a difference there does not count as a change.
int __CheckColorModify(const MENU_RK_COLOR_ST* a, const MENU_RK_COLOR_ST* b) {
  for (int r = 0; r < 5; ++r)
    if (std::memcmp(a->row[r], b->row[r], 15)) return 1;
  return 0;
}

// The first frame of a press moves one step, then nothing happens until the hold count passes
// MCOLOR_FAST_AFTER, after which each call moves two. The result is clamped: with a limit of 200,
// 199 + 2 gives 200. A hold of 0 only clamps.
int mcolor_value_step(int v, int held, int dir) {
  v = clamp_value(v);
  if (held == 1) return clamp_value(v + dir);
  if (held > MCOLOR_FAST_AFTER) return clamp_value(v + 2 * dir);
  return v;
}

// Forgets the ring without releasing its models or its memory block; ring_free is the path that
// does both.
void mcolor_reset() { s_ColorRing = nullptr; }

// ==== simple colours ====
namespace {

void __PlaySmplColSystemFadeIn(stMobj* s);
void __PlaySmplColSystem(stMobj* s);
void __PlaySmplColSystemDialog(stMobj* s);
void __PlaySmplColSystemFadeOut(stMobj* s);

// ---- the cube row ----

void cube_entries(stSmplColCube* C, int choice) {
  // Puts the choice at the middle place, index 3, with its neighbours on both sides. Choice 4
  // fills the places with entries 1 to 7.
  for (int k = 0; k < MCOLOR_CUBES; ++k) C->entry[k] = int8_t(wrap12(choice - 3 + k));
}

void cube_colours(stSmplColCube* C, const stSmplColSys& S) {
  MENU_RK_COLOR_ST rec;
  for (int k = 0; k < MCOLOR_CUBES; ++k) {
    entry_colours(S, C->entry[k], &rec);
    // One cube stands for a whole scheme and shows the first colour of row 1, the row that the
    // colour editor uses for the core.
    const uint32_t c = cube_colour(rec.row[1]);
    std::memcpy(C->colour[k], &c, 4);
  }
}

// __SmplColCube_Play: the fade and the slide of the row, then the models placed.
void __SmplColCube_Play(stMobj* o) {
  stSmplColCube* C = cubes_of(o);
  if (C->fadeDir > 0 && C->fade < FADE) ++C->fade;
  if (C->fadeDir < 0 && C->fade > 0) --C->fade;
  // The slide counts up to FADE and stays there; FADE means the row is at rest. cube_row_slide
  // sets it back to 0 to start a move.
  if (C->slide < FADE) ++C->slide;
  for (int k = 0; k < MCOLOR_CUBES; ++k) {
    // During a slide a cube comes from the neighbouring place (its colour, brightness and scale).
    const int from = C->slide < FADE ? k + C->slideDir : k;
    // An end place has no neighbour to come from. With direction 1, place 6 would start from 7 and
    // is held at 6, where its brightness is 0, so the new cube does not pop in.
    const int f = from < 0 ? 0 : from >= MCOLOR_CUBES ? MCOLOR_CUBES - 1 : from;
    float pos[4];
    DF_MFUNC_CalcInterVector(pos, s_SmplColCubePos[f], s_SmplColCubePos[k], C->slide, FADE);
    const int bright = DF_MFUNC_CalcInterValue(s_SmplColCubeAlpha[f], s_SmplColCubeAlpha[k], C->slide, FADE);
    const float scale = s_SmplColCubeScl[f] + (s_SmplColCubeScl[k] - s_SmplColCubeScl[f]) * float(C->slide) / FADE;
    uint8_t colour[4];
    DF_MFUNC_CalcInterColor(colour, C->from[k], C->colour[k], C->slide, FADE);
    // Place brightness (0 to 128) times the progress of the row's fade (0 to 6). Brightness 96 at
    // fade 3 gives 96 * 3 / 6 / 128 = 0.375.
    const float alpha = float(bright) * float(C->fade) / FADE / 128.0f;
    for (_stMModel* m : {C->cube[k].get(), C->frame[k].get()}) {
      if (!m) continue;
      std::memcpy(m->pos, pos, sizeof pos);
      m->scale[0] = m->scale[1] = m->scale[2] = scale;
      m->param[2] = alpha;
      DF_MMODEL_Play(m);
    }
    // Only the cube takes the blended scheme colour; its frame model keeps the neutral grey given
    // at creation.
    if (_stMModel* m = C->cube[k]) {
      uint32_t c;
      std::memcpy(&c, colour, 4);
      DF_MMODEL_SetVertColor(m, 0, c);
    }
  }
}

// __SmplColCube_Pkt: the frames first, then the cubes.
void __SmplColCube_Pkt(stMobj* o) {
  stSmplColCube* C = cubes_of(o);
  for (auto& m : C->frame) packet_model(m, 2);
  for (auto& m : C->cube) packet_model(m, 6);
}

stMobj* cube_row_make(stMobj* parent, const stSmplColSys& S) {
  stMobj* o = DF_MOBJ_GetNewObject(parent);
  if (!o) return nullptr;
  o->kind = MOBJ_SCREEN;  // its own record: not a model object of the pool
  stSmplColCube* C = cubes_of(o);
  cube_entries(C, S.choice);
  cube_colours(C, S);
  // Equal old and new colours, together with the slide set to FADE below, start the row at rest:
  // the first frames only fade it in.
  std::memcpy(C->from, C->colour, sizeof C->from);
  for (int k = 0; k < MCOLOR_CUBES; ++k) {
    uint32_t c;
    std::memcpy(&c, C->colour[k], 4);
    C->cube[k] = new_cube(MODEL_CUBE, s_SmplColCubePos[k], s_SmplColCubeScl[k], c);
    C->frame[k] = new_cube(MODEL_SHADOW, s_SmplColCubePos[k], s_SmplColCubeScl[k], 0x80808080u);
  }
  C->slide = FADE;
  C->fadeDir = 1;
  o->play = __SmplColCube_Play;
  o->packet = __SmplColCube_Pkt;
  return o;
}

// Call this after S.choice has been updated, since the new entries are worked out from it. The old
// colours must be saved before cube_colours overwrites them, because the slide blends from them.
void cube_row_slide(stMobj* o, const stSmplColSys& S, int dir) {
  if (!o) return;
  stSmplColCube* C = cubes_of(o);
  std::memcpy(C->from, C->colour, sizeof C->from);
  // The colours the places had move one place along.
  for (int k = 0; k < MCOLOR_CUBES; ++k) {
    const int f = k + dir;
    // With direction 1, place 2 starts from the colour that place 3 had, matching the position it
    // slides from. The end place without a neighbour keeps its own former colour.
    if (f >= 0 && f < MCOLOR_CUBES) std::memcpy(C->from[k], C->colour[f], 4);
  }
  cube_entries(C, S.choice);
  cube_colours(C, S);
  C->slideDir = int8_t(dir);
  C->slide = 0;
}

bool cube_row_moving(stMobj* o) { return o && cubes_of(o)->slide < FADE; }

// The models are deleted before the object, whose work area holds their handles.
void cube_row_delete(stMobj* o) {
  if (!o) return;
  stSmplColCube* C = cubes_of(o);
  for (auto& m : C->cube) delete_model(m);
  for (auto& m : C->frame) delete_model(m);
  MobjRequestDelete(o);
}

// ---- the list ----

void place_window(stMobj* w, int row, int frames) {
  if (!w) return;
  stMenuRect r;
  WindowEx_GetRect(w, &r);
  const stMenuIVec2 at{r.x, ROW_Y + ROW_STEP * row};
  WindowEx_MovePos(w, &at, frames);
}

void show_rows(stSmplColSys& S) {
  for (int r = 0; r < MCOLOR_VISIBLE_ROWS; ++r) {
    const int e = wrap12(S.top + r);
    // Remembered because smpl_scroll needs the text of the departing row after S.top has already
    // moved on.
    S.windowEntry[r] = int8_t(e);
    if (stMobj* w = S.window[r]) WindowEx_SetString(w, name_text(STR_SCHEMES + e));
  }
}

void place_cursor(stSmplColSys& S) {
  if (stMobj* c = S.cursor) {
    // The position counts from the cursor's own place at row 0, so ROW_Y is not added here as it
    // is for the windows.
    const stMenuIVec2 at{0, ROW_STEP * S.row};
    UnitSprite_SetPosition(c, &at);
  }
}

void smpl_make_list(stMobj* s) {
  stSmplColSys& S = *smpl(s);
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(LAYOUT_SIMPLE);
  // Makes one window more than there are visible rows. The extra one stays hidden and is the spare
  // that carries the departing row during a scroll.
  for (int r = 0; r <= MCOLOR_VISIBLE_ROWS; ++r) {
    stMobj* w = WindowEx_NewFromLayout(s, 0, layout, "parts02_0");
    S.window[r] = w;
    if (!w) continue;
    place_window(w, r, 0);
    if (r < MCOLOR_VISIBLE_ROWS) WindowEx_SetFadeIn(w);
    else DF_MOBJ_SetDrawEnable(w, 0);
  }
  show_rows(S);
  char name[24];
  std::snprintf(name, sizeof name, "light_cursor_%d", 0);
  S.cursor = UnitSpriteBlink_New(s, layout, name);
  place_cursor(S);
  UnitSprite_SetFadeIn(S.cursor);
  S.arrow[0] = UnitSprite_New(s, layout, "allow_up_0");
  S.arrow[1] = UnitSprite_New(s, layout, "allow_down_0");
  for (auto& a : S.arrow) UnitSprite_SetFadeIn(a);
  S.cubes = cube_row_make(s, S);
}

// A scroll by one row: the windows slide one row in 6 frames, the row leaving fades out in the
// spare window and the new one fades in; the cursor hides meanwhile.
void smpl_scroll(stSmplColSys& S, int dir) {
  // S.top has already changed, but windowEntry still holds the old rows. The spare must therefore
  // take its text before show_rows refreshes windowEntry.
  stMobj* spare = S.window[MCOLOR_VISIBLE_ROWS];
  const int leaving = dir > 0 ? 0 : MCOLOR_VISIBLE_ROWS - 1;
  if (spare) {
    WindowEx_SetString(spare, name_text(STR_SCHEMES + S.windowEntry[leaving]));
    place_window(spare, leaving, 0);
    DF_MOBJ_SetDrawEnable(spare, 1);
    place_window(spare, leaving - dir, FADE);
    WindowEx_SetFadeOut(spare);
  }
  show_rows(S);
  for (int r = 0; r < MCOLOR_VISIBLE_ROWS; ++r) {
    // After the texts have moved on by one entry, each window jumps to where its new text stood
    // before and glides home. Scrolling down, window 0 now shows the old row 1, so it starts at
    // row 1 and slides to row 0.
    place_window(S.window[r], r + dir, 0);
    place_window(S.window[r], r, FADE);
  }
  const int entering = dir > 0 ? MCOLOR_VISIBLE_ROWS - 1 : 0;
  WindowEx_SetFadeIn(S.window[entering]);
  DF_MOBJ_SetDrawEnable(S.cursor, 0);
  S.moving = SCROLL_HIDE;
}

// Paints the mech with the choice at once. S.saved stays untouched as the colours from before the
// screen opened; modified tells whether the applied scheme differs from it and so whether leaving
// must ask.
void apply_choice(stSmplColSys& S) {
  stMenuRK* m = S.mech;
  if (S.choice == MCOLOR_OWN_ENTRY) {
    DF_M_RK_UpdateClut(m, S.saved, 1);
    S.modified = 0;
    return;
  }
  MENU_RK_COLOR_ST scheme;
  entry_colours(S, S.choice, &scheme);
  DF_M_RK_UpdateClut(m, &scheme, 1);
  S.modified = uint8_t(__CheckColorModify(&scheme, S.saved));
}

// Only starts the fades and the camera motion. The objects live on until
// __PlaySmplColSystemFadeOut deletes them, so S.step restarts here to time that wait. The label
// popped is the one pushed when the screen was made.
void smpl_fade_out(stMobj* s) {
  stSmplColSys& S = *smpl(s);
  DF_M1HELP_FadeOut();
  for (auto& w : S.window)
    if (stMobj* o = w) WindowEx_SetFadeOut(o);
  for (auto& a : S.arrow) UnitSprite_SetFadeOut(a);
  UnitSprite_SetFadeOut(S.cursor);
  if (stMobj* c = S.cubes) cubes_of(c)->fadeDir = -1;
  DF_MVIEW_MotionStart(MViewp, MOTION_LEAVE);
  DF_MBACK_PopSceneLabel();
  S.step = 0;
  s->state = MOBJ_FADE_OUT;
  s->play = __PlaySmplColSystemFadeOut;
}

void __PlaySmplColSystemFadeIn(stMobj* s) {
  stSmplColSys& S = *smpl(s);
  ++S.step;
  // The list is built at frame 30, after the camera has had time to move, and input opens at frame
  // 36, when the six-frame fades are over.
  if (S.step == SIMPLE_WAIT) {
    smpl_make_list(s);
    DF_M1HELP_SetString(info_text(HELP_SIMPLE));
    DF_M1HELP_FadeIn();
    return;
  }
  if (S.step < SIMPLE_WAIT + FADE) return;
  s->state = MOBJ_STABLE;
  s->play = __PlaySmplColSystem;
}

void __PlaySmplColSystem(stMobj* s) {
  stSmplColSys& S = *smpl(s);
  // Input is ignored while a scroll runs. When the count reaches 0 the cursor is placed before it
  // is shown, and the spare window is hidden for the next scroll.
  if (S.moving) {
    if (--S.moving == 0) {
      place_cursor(S);
      DF_MOBJ_SetDrawEnable(S.cursor, 1);
      if (stMobj* spare = S.window[MCOLOR_VISIBLE_ROWS]) DF_MOBJ_SetDrawEnable(spare, 0);
    }
    return;
  }
  // A new move during a slide would restart the cubes from half-way colours, so input also waits
  // for the cube row.
  if (cube_row_moving(S.cubes)) return;
  const int p = S.player;
  if (MenuKeyGuide_TakeInput(p, GUIDE_SIMPLE)) return;
  if (pressed(p, MPAD_CROSS)) {
    voice(SND_DECIDE);
    // Cross applies the scheme but stays on the screen, so several can be tried one after another.
    apply_choice(S);
    return;
  }
  if (pressed(p, MPAD_CIRCLE)) {
    if (S.modified) {
      DF_MDIALOG_Open(2, DF_MSTR_GetInfo(MenuMng.language, 1, MSG_KEEP), nullptr, 0, 0, 0, 1, 0);
      S.dialog = 1;
      s->state = 3;
      s->play = __PlaySmplColSystemDialog;
      return;
    }
    // Nothing differs from the saved colours, so they are simply laid on again and the screen
    // leaves without asking.
    DF_M_RK_UpdateClut(S.mech, S.saved, 1);
    voice(SND_BACK);
    smpl_fade_out(s);
    return;
  }
  const int dir = up_down(p);
  if (!dir) return;
  voice(SND_MOVE);
  // At the edge of the visible rows the list scrolls under a cursor that stays put; elsewhere only
  // the cursor moves. Both ways advance the choice by one entry.
  if (dir < 0 && S.row == 0) {
    S.top = int8_t(wrap12(S.top - 1));
    smpl_scroll(S, -1);
  } else if (dir > 0 && S.row == MCOLOR_VISIBLE_ROWS - 1) {
    S.top = int8_t(wrap12(S.top + 1));
    smpl_scroll(S, 1);
  } else {
    S.row = int8_t(S.row + dir);
    place_cursor(S);
  }
  // Must be worked out before cube_row_slide, which reads it to pick the new row of cubes.
  S.choice = int8_t(wrap12(S.top + S.row));
  cube_row_slide(S.cubes, S, dir);
}

void __PlaySmplColSystemDialog(stMobj* s) {
  stSmplColSys& S = *smpl(s);
  const int r = DF_MDIALOG_Sync();
  if (!(r & MDLG_CLOSED)) return;
  S.dialog = 0;
  // The first answer keeps the colours that apply_choice already put on the mech, the second
  // restores the saved ones, and any other result returns to the list with nothing changed.
  if (r == MDLG_FIRST) {
    smpl_fade_out(s);
  } else if (r == MDLG_SECOND) {
    DF_M_RK_UpdateClut(S.mech, S.saved, 1);
    smpl_fade_out(s);
  } else {
    s->state = MOBJ_STABLE;
    s->play = __PlaySmplColSystem;
  }
}

void __PlaySmplColSystemFadeOut(stMobj* s) {
  stSmplColSys& S = *smpl(s);
  if (S.step < SIMPLE_WAIT) ++S.step;
  // Both conditions must hold: at least 30 frames have passed and the camera motion has ended.
  // Only then are the windows, sprites, cubes and saved record released.
  if (S.step < SIMPLE_WAIT || !DF_MVIEW_MotionSync(MViewp)) return;
  for (auto& w : S.window)
    if (stMobj* o = w) WindowEx_Delete(o);
  for (auto& a : S.arrow)
    if (stMobj* o = a) UnitSprite_Delete(o);
  if (stMobj* c = S.cursor) UnitSprite_Delete(c);
  cube_row_delete(S.cubes);
  free_record(S.saved);
  DF_MOBJ_Finish(s);
}

}  // namespace

// Opens the screen for the given mech, or the player's current one when mech is null. Returns null
// if there is no mech, no free object or no memory; in the last case the object already taken is
// handed back.
stMobj* DF_MCOLOR_NewSmplColSystem(stMobj* parent, int player, stMenuRK* mech) {
  if (!mech) mech = current_mech(player);
  if (!mech) return nullptr;
  stMobj* s = DF_MOBJ_GetNewObject(parent);
  if (!s) return nullptr;
  stSmplColSys& S = *smpl(s);
  S.saved = new_record(&mech->color);
  if (!S.saved) {
    std::fprintf(stderr, "mcolor: no menu memory for the saved colours\n");
    MobjRequestDelete(s);
    return nullptr;
  }
  s->kind = MOBJ_SCREEN;
  s->state = MOBJ_FADE_IN;
  S.mech = mech;
  S.player = uint8_t(player & 1);
  // The mech's own colours (entry 7) under the cursor at row 0.
  S.choice = S.top = MCOLOR_OWN_ENTRY;
  S.row = 0;
  DF_MBACK_PushSceneLabel(LABEL_SIMPLE);
  DF_MBGUIDE_Change();
  DF_MVIEW_MotionStart(MViewp, MOTION_SIMPLE);
  s->play = __PlaySmplColSystemFadeIn;
  return s;
}

// ==== edited colours and camouflage ====
namespace {

void __PlayEditColSystemFadeIn(stMobj* e);
void __PlayEditColSystem(stMobj* e);
void __PlayEditColSystemDialog(stMobj* e);
void __PlayEditColSystemLeavePart(stMobj* e);
void __PlayEditColSystemLeave(stMobj* e);
void __PlayEditColSystemDispatch(stMobj* e);
stMobj* new_part_colours(stMobj* e);
stMobj* new_camo_choice(stMobj* e);

// Part index shown and colour row edited by item.
int part_of(int mode, int item) {
  static const int k_parts[2][6] = {{-1, M_RK_HEAD, M_RK_CORE, M_RK_ARMS, M_RK_ARMS, M_RK_LEGS},
                                    {-1, M_RK_HEAD, M_RK_CORE, M_RK_ARMS, M_RK_LEGS, -1}};
  return k_parts[mode & 1][item];
}
// In the colour mode item 0, the whole mech, edits row 1, the core's row; take_change then copies
// it to the other rows.
int row_of(int item) {
  static const int k_rows[6] = {1, 0, 1, 2, 3, 4};
  return k_rows[item];
}
// The drawn model of camouflage part k (head, core, arms, legs).
int camo_model_index(int k) {
  static const int k_index[4] = {M_RK_HEAD, M_RK_CORE, M_RK_ARMS, M_RK_LEGS};
  return k_index[k & 3];
}
// Item 0 has no byte of its own and reads the core's, byte 1. Item k reads byte k - 1, so the arms
// at item 3 read byte 2. Any nonzero byte counts as 1.
int camo_of_item(const stMenuRK* m, int item) { return m->camo[item == 0 ? 1 : item - 1] ? 1 : 0; }

// The height depends on what is shown: the whole mech stands highest at -0.5, the head item is
// lowest at -3.0 and the last item sits at -2.5.
void list_place(float out[4], int mode, int item) {
  const int last = s_partsTypeNum[mode] - 1;
  float y = -2.0f;
  if (item == 0) y = -0.5f;
  else if (item == 1) y = -3.0f;
  else if (item == last) y = -2.5f;
  out[0] = -9.6f, out[1] = y, out[2] = 2.75f, out[3] = 1.0f;
}
void edit_place(float out[4], int item) {
  out[0] = -9.7f, out[1] = item == 0 ? -3.5f : -5.5f, out[2] = 5.7f, out[3] = 1.0f;
}

// ---- the colour ring ----

void ring_make(const MENU_RK_COLOR_ST* colours, int row) {
  if (s_ColorRing) return;
  auto* R = static_cast<stColorRing*>(DF_MMM_Alloc(2, sizeof(stColorRing)));
  if (!R) {
    std::fprintf(stderr, "mcolor: no menu memory for the colour ring\n");
    return;
  }
  std::memset(R, 0, sizeof *R);
  s_ColorRing = R;
  // The ring borrows the record and does not own it. The record must stay alive until ring_free,
  // which is why the editor frees the ring before its working colours.
  R->colours = const_cast<MENU_RK_COLOR_ST*>(colours);
  R->row = row;
}

void ring_models() {
  stColorRing* R = s_ColorRing;
  // The models are made apart from the ring itself, after the opening wait. An existing first cube
  // means they were already made, so a repeated call changes nothing.
  if (!R || R->cube[0]) return;
  for (int k = 0; k < MCOLOR_SLOTS; ++k) {
    const uint32_t c = R->colours ? cube_colour(&R->colours->row[R->row][3 * k]) : 0x80808080u;
    R->cube[k] = new_cube(MODEL_CUBE, COLOR_CUBE_POS[k], RING_CUBE_SCALE, c);
    R->frame[k] = new_cube(MODEL_FRAME, COLOR_CUBE_POS[k], RING_CUBE_SCALE, 0x80808080u);
    R->shadow[k] = new_cube(MODEL_SHADOW, COLOR_CUBE_POS[k], RING_CUBE_SCALE, 0x80808080u);
  }
}

// The models go first, as the block holds their handles. Clearing s_ColorRing makes the remaining
// ring functions do nothing, including a second call of this one.
void ring_free() {
  stColorRing* R = s_ColorRing;
  if (!R) return;
  for (int k = 0; k < MCOLOR_SLOTS; ++k) {
    delete_model(R->cube[k]);
    delete_model(R->frame[k]);
    delete_model(R->shadow[k]);
  }
  std::memset(R, 0, sizeof *R);
  DF_MMM_Free(2, R);
  s_ColorRing = nullptr;
}

void ring_set_camo(int on) {
  if (stColorRing* R = s_ColorRing)
    for (float& f : R->camo) f = on ? 1.0f : 0.0f;
}

bool ring_turning() { return s_ColorRing && s_ColorRing->step != s_ColorRing->target; }

// Places the ring's cubes for this frame: in a row, on the circle, or between the two.
void ring_play() {
  stColorRing* R = s_ColorRing;
  if (!R) return;
  if (R->step != R->target) {
    // One step per frame the short way round.
    const int d = ((R->target - R->step) % MCOLOR_RING_STEPS + MCOLOR_RING_STEPS) % MCOLOR_RING_STEPS;
    R->step = (R->step + (d <= MCOLOR_RING_STEPS / 2 ? 1 : MCOLOR_RING_STEPS - 1)) % MCOLOR_RING_STEPS;
  }
  // Covers a tenth of the remaining difference each frame, so a fade from 0 to 1 runs 0.1, 0.19,
  // 0.271 and slows towards the end.
  R->alpha += (R->targetAlpha - R->alpha) / 10.0f;
  if (R->moveCount < FADE) ++R->moveCount;
  for (int k = 0; k < MCOLOR_SLOTS; ++k) {
    // The cubes are spread evenly round the circle. Subtracting a quarter turn puts cube 0 at the
    // front when the step is 0: x -11.6, z -2.75.
    const float a = float(R->step) * 2 * PI / MCOLOR_RING_STEPS - PI / 2 + float(k) * 2 * PI / MCOLOR_SLOTS;
    const float circle[4] = {COLOR_CUBE_ROT_CENTER[0] + RING_RADIUS * std::cos(a), COLOR_CUBE_ROT_CENTER[1],
                             COLOR_CUBE_ROT_CENTER[2] + RING_RADIUS * std::sin(a), 1.0f};
    float pos[4];
    // moveCount runs 0 to 6 in both directions; only the end points swap. While it is 6 the cubes
    // on the circle still follow the turning angle, as the circle place is worked out anew each
    // frame.
    if (R->circle) DF_MFUNC_CalcInterVector(pos, COLOR_CUBE_POS[k], circle, R->moveCount, FADE);
    else DF_MFUNC_CalcInterVector(pos, circle, COLOR_CUBE_POS[k], R->moveCount, FADE);
    for (_stMModel* m : {R->cube[k].get(), R->frame[k].get(), R->shadow[k].get()}) {
      if (!m) continue;
      std::memcpy(m->pos, pos, sizeof pos);
      m->param[2] = R->alpha;
      DF_MMODEL_Play(m);
    }
    // The colour is read from the record every frame, so a value changed in the part editor shows
    // on its cube without further calls.
    if (R->cube[k] && R->colours) DF_MMODEL_SetVertColor(R->cube[k], 0, cube_colour(&R->colours->row[R->row][3 * k]));
  }
}

void ring_to(int circle) {
  if (stColorRing* R = s_ColorRing) {
    // Asking for the shape already in use must not reset moveCount, or the cubes would jump back
    // and repeat the move.
    if (R->circle == circle) return;
    R->circle = circle;
    R->moveCount = 0;
  }
}

// __PckEditColSystem: the shadows, then each cube and its frame.
void __PckEditColSystem(stMobj*) {
  stColorRing* R = s_ColorRing;
  if (!R) return;
  for (auto& m : R->shadow) packet_model(m, 2);
  for (int k = 0; k < MCOLOR_SLOTS; ++k) {
    packet_model(R->cube[k], 6);
    packet_model(R->frame[k], 6);
  }
}

// ---- the preview ----

void preview_make(stMobj* e) {
  // Rebuilds the preview for the current item, deleting the old one first. The mover is set
  // straight to the list place, so a fresh model does not glide in from where the last one was.
  stEditColSys& E = *edit(e);
  if (stMobj* old = E.preview) MobjRequestDelete(old);
  E.preview = nullptr;
  stMenuRK* m = E.mech;
  const int idx = part_of(E.mode, E.item);
  const uint32_t flags = MOBJ_MODEL_USE_POS | MOBJ_MODEL_USE_SCALE;
  stMobj* p;
  if (idx < 0) {
    p = DF_MOBJ_NewModelRK(e, MOBJ_MODEL_MECH, 0, 0, nullptr, nullptr, nullptr, 128, PI, m, -1, flags, 0, 0);
  } else {
    // In the camouflage mode the row follows from the part: arms use 2, legs 4, and head and core
    // use their part index as the row.
    const int row = E.mode == 0 ? row_of(E.item) : (idx == M_RK_ARMS ? 2 : idx == M_RK_LEGS ? 4 : idx);
    // The arms need two rows, so the one not being edited is passed as the second: row 2 goes with
    // 3 and row 3 with 2. Other parts get the same row twice.
    const uint8_t* second = E.work->row[idx == M_RK_ARMS ? (row == 2 ? 3 : 2) : row];
    p = DF_MOBJ_NewModelRK(e, MOBJ_MODEL_PART, m->partNo[idx], 0, nullptr, E.work->row[row], second, 128, PI, m, -1,
                           flags, 0, 0);
  }
  E.preview = p;
  float at[4];
  list_place(at, E.mode, E.item);
  MoverF4_Init(&E.previewMove);
  MoverF4_SetValue(&E.previewMove, at);
  DF_MOBJ_SetModelPos(p, at[0], at[1], at[2], at[3]);
  DF_MOBJ_SetModelScale(p, 1, 1, 1, 1);
}

// Only sets the target, reached in six frames. The position is carried to the model by
// __PlayEditColSystemPlay, which runs each frame beside the editor's steps.
void preview_move(stEditColSys& E, int toEdit) {
  float at[4];
  if (toEdit) edit_place(at, E.item);
  else list_place(at, E.mode, E.item);
  MoverF4_Move(&E.previewMove, at, FADE);
}

void preview_colours(stEditColSys& E) {
  stMobj* p = E.preview;
  if (!p) return;
  if (part_of(E.mode, E.item) < 0) DF_MOBJ_SetModelRKColor(p, &E.work->row[0][0]);
  else DF_MOBJ_SetModelColor(p, E.work->row[row_of(E.item)]);
}

// ---- the list ----

void list_make(stMobj* e) {
  stEditColSys& E = *edit(e);
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(LAYOUT_EDIT);
  E.title = WindowEx_NewFromLayout(e, 0, layout, s_EditColSysObjWndName[0]);
  WindowEx_SetFadeIn(E.title);
  for (int i = 0; i < E.count; ++i) {
    stMobj* w = WindowEx_NewFromLayout(e, 0, layout, s_EditColSysObjWndName[1 + i]);
    E.window[i] = w;
    if (!w) continue;
    WindowEx_SetString(w, name_text(s_partsTypeStrId[E.mode] + i));
    WindowEx_SetFadeIn(w);
  }
  char name[24];
  std::snprintf(name, sizeof name, "light_cursor_%d", int(E.item));
  E.cursor = UnitSpriteBlink_New(e, layout, name);
  UnitSprite_SetFadeIn(E.cursor);
}

// Each item has its own cursor entry in the layout, so the cursor moves by deleting the sprite and
// making the one named after the new item.
void list_cursor(stMobj* e) {
  stEditColSys& E = *edit(e);
  if (stMobj* c = E.cursor) UnitSprite_Delete(c);
  char name[24];
  std::snprintf(name, sizeof name, "light_cursor_%d", int(E.item));
  E.cursor = UnitSpriteBlink_New(e, LAYOUT_GetLayoutData(LAYOUT_EDIT), name);
  UnitSprite_SetFadeIn(E.cursor);
}

// The other windows slide left one after another; the chosen one moves to the title's place.
void list_leave_to_part(stEditColSys& E) {
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(LAYOUT_EDIT);
  for (int i = 0; i < E.count; ++i) {
    stMobj* w = E.window[i];
    if (!w) continue;
    if (i == E.item) {
      WindowEx_MoveToLayout(w, layout, s_EditColSysObjWndName[0], FADE);
      continue;
    }
    const stMenuIVec2 d{-SLIDE_LEFT, 0};
    WindowEx_MoveAddPos(w, &d, FADE);
    // A negative start count delays the move by two frames per row: row 3 waits six frames.
    // __PlayEditColSystemLeavePart allows for this with a wait of FADE + 2 * count.
    WindowEx_SetCurMoveCount(w, -2 * i);
    WindowEx_SetFadeOut(w);
  }
  WindowEx_SetFadeOut(E.title);
  UnitSprite_SetFadeOut(E.cursor);
}

// __SetEditColSystem_OpenPartsWnd: the windows slide back to their places 2 frames apart.
void __SetEditColSystem_OpenPartsWnd(stEditColSys& E) {
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(LAYOUT_EDIT);
  for (int i = 0; i < E.count; ++i) {
    stMobj* w = E.window[i];
    if (!w) continue;
    WindowEx_MoveToLayout(w, layout, s_EditColSysObjWndName[1 + i], FADE);
    WindowEx_SetCurMoveCount(w, -2 * i);
    // The chosen window was never faded out, it only moved to the title's place, so it needs no
    // fade-in on the way back.
    if (i != E.item) WindowEx_SetFadeIn(w);
  }
  WindowEx_SetFadeIn(E.title);
  UnitSprite_SetFadeIn(E.cursor);
}

void list_delete(stEditColSys& E) {
  for (auto& w : E.window)
    if (stMobj* o = w) WindowEx_Delete(o);
  if (stMobj* t = E.title) WindowEx_Delete(t);
  if (stMobj* c = E.cursor) UnitSprite_Delete(c);
  for (auto& w : E.window) w = nullptr;
  E.title = E.cursor = nullptr;
}

// The working colours shown at once on the mech and the preview.
void show_work(stEditColSys& E) {
  DF_M_RK_UpdateClut(E.mech, E.work, 0);
  preview_colours(E);
}

// A value the part colour editor changed: item 0 paints the whole mech with the core's row.
void take_change(stEditColSys& E) {
  MENU_RK_COLOR_ST& w = *E.work;
  // Copies the 15 colour bytes of a row and leaves its sixteenth byte alone, the same span that
  // __CheckColorModify compares.
  if (E.mode == 0 && E.item == 0)
    for (int r : {0, 2, 3, 4}) std::memcpy(w.row[r], w.row[1], 15);
  show_work(E);
}

// Applies camouflage bytes to the mech's drawn models and the preview.
void apply_camo(stEditColSys& E, const uint8_t* bytes) {
  stMenuRK* m = E.mech;
  for (int k = 0; k < 4; ++k) {
    m->camo[k] = bytes[k];
    DF_M_RK_SetCamoPettern(m, m->drawModel[camo_model_index(k)], k);
  }
  if (stMobj* p = E.preview) {
    // One pass per pattern state, each with a mask of the parts in that state. Bytes 1, 0, 0, 1
    // give the mask 0, 1, 1, 0 for off and 1, 0, 0, 1 for on.
    for (int on = 0; on < 2; ++on) {
      uint8_t sel[4];
      for (int k = 0; k < 4; ++k) sel[k] = bytes[k] == on;
      DF_MOBJ_SetPatternModelRK(p, sel, on);
    }
  }
}

// The caller must have filled E.leave first: it is the record __PlayEditColSystemLeave puts on the
// mech when the fades are done.
void edit_start_leave(stMobj* e) {
  stEditColSys& E = *edit(e);
  E.leaveKind = 0;
  E.counter = 0;
  DF_M1HELP_FadeOut();
  for (auto& w : E.window)
    if (stMobj* o = w) WindowEx_SetFadeOut(o);
  WindowEx_SetFadeOut(E.title);
  UnitSprite_SetFadeOut(E.cursor);
  if (stMobj* p = E.preview) DF_MOBJ_SetFadeOut(p);
  if (stColorRing* R = s_ColorRing) R->targetAlpha = 0;
  DF_MVIEW_MotionStart(MViewp, MOTION_LEAVE);
  e->state = MOBJ_FADE_OUT;
  e->play = __PlayEditColSystemLeave;
}

void __PlayEditColSystemFadeIn(stMobj* e) {
  stEditColSys& E = *edit(e);
  switch (E.step) {
    // Step 0 runs once, on opening, and builds the ring models, the preview and the list after 15
    // frames.
    case 0:
      if (++E.counter < EDIT_WAIT) return;
      ring_models();
      preview_make(e);
      list_make(e);
      E.step = 1;
      return;
    // Coming back from a child editor enters here, because the windows and the preview still exist
    // and only the help text and the ring need to return.
    case 1:
      DF_M1HELP_SetString(info_text(s_partsTypeStrId[E.mode] + E.item));
      DF_M1HELP_FadeIn();
      if (E.mode == 1) ring_set_camo(camo_of_item(E.mech, 0));
      if (stColorRing* R = s_ColorRing) R->targetAlpha = 1.0f;
      E.counter = 0;
      E.step = 2;
      return;
    default:
      if (++E.counter < FADE) return;
      e->state = MOBJ_STABLE;
      e->play = __PlayEditColSystem;
      return;
  }
}

void __PlayEditColSystem(stMobj* e) {
  stEditColSys& E = *edit(e);
  const int p = E.player;
  if (MenuKeyGuide_TakeInput(p, E.mode == 0 ? GUIDE_EDIT : GUIDE_CAMO_LIST)) return;
  if (pressed(p, MPAD_CROSS)) {
    voice(SND_DECIDE);
    // Taken before the child opens, so that cancelling it can undo its edits alone and keep what
    // was accepted on earlier visits.
    std::memcpy(E.backup.get(), E.work.get(), RECORD);
    E.row = uint8_t(row_of(E.item));
    if (stColorRing* R = s_ColorRing) {
      R->colours = E.work.get();
      R->row = E.row;
    }
    E.leaveKind = uint8_t(E.mode == 0 ? 1 : 2);
    list_leave_to_part(E);
    preview_move(E, 1);
    // Colour editing bends the row of cubes into the turning circle; the camouflage choice has no
    // use for it and fades the ring out.
    if (E.mode == 0) ring_to(1);
    else if (stColorRing* R = s_ColorRing) R->targetAlpha = 0;
    E.counter = 0;
    e->state = MOBJ_FADE_OUT;
    e->play = __PlayEditColSystemLeavePart;
    return;
  }
  if (pressed(p, MPAD_CIRCLE)) {
    if (E.modified) {
      DF_MDIALOG_Open(2, DF_MSTR_GetInfo(MenuMng.language, 1, E.mode == 0 ? MSG_KEEP : MSG_KEEP_CAMO), nullptr, 0,
                      0, 0, 1, 0);
      E.dialog = 1;
      e->state = 3;
      e->play = __PlayEditColSystemDialog;
      return;
    }
    // With nothing accepted, the opening colours become the ones to leave with, and no question is
    // asked.
    std::memcpy(E.leave.get(), E.open.get(), RECORD);
    voice(SND_BACK);
    edit_start_leave(e);
    return;
  }
  const int dir = up_down(p);
  if (!dir) return;
  voice(SND_MOVE);
  // Adding the count keeps the value from going negative: in a list of six, Up from item 0 gives
  // (0 + 6 - 1) % 6 = 5.
  E.item = int8_t((E.item + E.count + dir) % E.count);
  preview_make(e);
  list_cursor(e);
  DF_M1HELP_ChangeString(info_text(s_partsTypeStrId[E.mode] + E.item));
  if (E.mode == 1) ring_set_camo(camo_of_item(E.mech, E.item));
  if (stColorRing* R = s_ColorRing) R->row = row_of(E.item);
}

void __PlayEditColSystemDialog(stMobj* e) {
  stEditColSys& E = *edit(e);
  const int r = DF_MDIALOG_Sync();
  if (!(r & MDLG_CLOSED)) return;
  E.dialog = 0;
  // The first answer leaves with the working colours. The second puts back the camouflage bytes
  // and colours from the opening. Any other result returns to the list with the edits still in
  // place.
  if (r == MDLG_FIRST) {
    std::memcpy(E.leave.get(), E.work.get(), RECORD);
    edit_start_leave(e);
  } else if (r == MDLG_SECOND) {
    if (E.mode == 1) apply_camo(E, E.camoOpen);
    DF_M_RK_UpdateClut(E.mech, E.open, 0);
    std::memcpy(E.leave.get(), E.open.get(), RECORD);
    edit_start_leave(e);
  } else {
    e->state = MOBJ_STABLE;
    e->play = __PlayEditColSystem;
  }
}

void __PlayEditColSystemLeavePart(stMobj* e) {
  stEditColSys& E = *edit(e);
  // Waits until the staggered windows are gone: 6 + 12 = 18 frames for six rows, 16 for five.
  if (++E.counter < FADE + 2 * E.count) return;
  E.child = E.leaveKind == 1 ? new_part_colours(e) : new_camo_choice(e);
  // Without a child the list is reopened and the ring straightened, then the editor resumes at
  // step 1, so the player is not left on an empty screen.
  if (!E.child) {
    std::fprintf(stderr, "mcolor: the editor of item %d could not be made (object pool full)\n", int(E.item));
    __SetEditColSystem_OpenPartsWnd(E);
    preview_move(E, 0);
    ring_to(0);
    E.step = 1;
    e->state = MOBJ_FADE_IN;
    e->play = __PlayEditColSystemFadeIn;
    return;
  }
  e->state = 3;
  e->play = __PlayEditColSystemDispatch;
}

void __PlayEditColSystemDispatch(stMobj* e) {
  stEditColSys& E = *edit(e);
  // Handled before the test for the child's end, so a change still waiting when the child finishes
  // is painted and not lost.
  if (E.changed) {
    E.changed = 0;
    take_change(E);
  }
  stMobj* c = E.child;
  if (c && c->state != MOBJ_FINISHED) return;
  E.childResult = 0;
  if (c) {
    // The result lies in the child's own work area and has to be read before the child is deleted.
    E.childResult = E.leaveKind == 1 ? partcol(c)->result : camosel(c)->result;
    MobjRequestDelete(c);
  }
  E.child = nullptr;
  // A result of 0 means cancelled or unchanged: the working colours go back to the copy taken on
  // entering the child and are shown again.
  if (!E.childResult) {
    std::memcpy(E.work.get(), E.backup.get(), RECORD);
    show_work(E);
  }
  // Once set it stays set, so cancelling a later edit does not hide that an earlier one was
  // accepted.
  E.modified = uint8_t(E.modified || E.childResult);
  E.step = 1;
  e->state = MOBJ_FADE_IN;
  e->play = __PlayEditColSystemFadeIn;
}

void __PlayEditColSystemLeave(stMobj* e) {
  stEditColSys& E = *edit(e);
  if (E.counter < EDIT_WAIT) ++E.counter;
  if (E.counter < EDIT_WAIT || !DF_MVIEW_MotionSync(MViewp)) return;
  DF_M_RK_UpdateClut(E.mech, E.leave, 1);
  if (stMobj* p = E.preview) MobjRequestDelete(p);
  E.preview = nullptr;
  // The ring points into E.work, so it has to be released before that record is freed further
  // down.
  ring_free();
  list_delete(E);
  free_record(E.open);
  free_record(E.backup);
  free_record(E.work);
  free_record(E.leave);
  DF_MBACK_PopSceneLabel();
  DF_MOBJ_Finish(e);
}

void __PlayEditColSystemPlay(stMobj* e) {
  // The ring and the preview's glide run whatever the editor's step.
  stEditColSys& E = *edit(e);
  ring_play();
  if (MoverF4_Update(&E.previewMove) || E.preview) {
    const float* at = E.previewMove.cur;
    DF_MOBJ_SetModelPos(E.preview, at[0], at[1], at[2], at[3]);
  }
}

// Its work area holds nothing but the owner's pointer. It ends itself once the owner's slot is
// free or the owner has finished, before touching the owner's data.
void edit_runner(stMobj* o) {
  stMobj* owner = *o->as<gptr<stMobj>>();
  if (!(owner->flags & MOBJ_USED) || owner->state == MOBJ_FINISHED) {
    MobjRequestDelete(o);
    return;
  }
  __PlayEditColSystemPlay(owner);
}

// ---- part colours ----

void __PlayEditPartCol(stMobj* c);
void __PlayEditPartColFadeOut(stMobj* c);

stEditColSys& parent_of(stEditPartCol& P) { return *edit(P.parent); }

void load_slot(stEditPartCol& P) {
  const stEditColSys& E = parent_of(P);
  // Slot k takes bytes 3k to 3k + 2 of the row, so slot 2 is bytes 6 to 8. The record itself is
  // not clamped here; it changes only when the player alters a value.
  const uint8_t* rgb = &E.work->row[E.row][3 * P.slot];
  // A saved value above 200 is shown and edited from 200.
  for (int i = 0; i < 3; ++i) P.value[i] = clamp_value(rgb[i]);
  if (stMobj* s = P.slotName) DF_MOBJ_SetStringID(s, 0, STR_SLOT + P.slot, 0);
}

void show_values(stEditPartCol& P) {
  for (int i = 0; i < 3; ++i) {
    std::snprintf(P.text[i], sizeof P.text[i], "%03d", P.value[i]);
    if (stMobj* n = P.number[i]) DF_MOBJ_SetStringCopy(n, P.text[i]);
    // The side marks are drawn for the selected channel only, which is how the player sees which
    // bar L1 and R1 will change.
    DF_MOBJ_SetDrawEnable(P.sprite[7 + i], i == P.channel);
    DF_MOBJ_SetDrawEnable(P.sprite[10 + i], i == P.channel);
    if (stMobj* bar = UnitSprite_GetChildObject(P.sprite[4 + i], 0)) {
      // The bar's target too, so that a fade in progress ends at the value's width.
      stMobjSprite& s = *bar->as<stMobjSprite>();
      // The width is the full width scaled by the value over 200: a bar of 120 at value 50 is 30
      // wide.
      s.rect.w = s.toRect.w = P.barWidth[i] * P.value[i] / 200;
    }
  }
}

void __PlayEditPartColFadeIn(stMobj* c) {
  stEditPartCol& P = *partcol(c);
  if (P.counter < EDIT_WAIT) ++P.counter;
  if (P.counter >= EDIT_WAIT && !P.helpShown) {
    DF_M1HELP_SetString(info_text(HELP_PART));
    DF_M1HELP_FadeIn();
    P.helpShown = 1;
  }
  // Input opens only when the help is up, after 15 frames, and the camera has arrived.
  if (!P.helpShown || !DF_MVIEW_MotionSync(MViewp)) return;
  c->state = MOBJ_STABLE;
  c->play = __PlayEditPartCol;
}

// Starts the fades and brings the parent's list, ring and preview back at the same time. The
// result is kept in the child for __PlayEditColSystemDispatch, which reads it once the child has
// finished.
void part_leave(stMobj* c, int result) {
  stEditPartCol& P = *partcol(c);
  stEditColSys& E = parent_of(P);
  P.result = uint8_t(result);
  for (auto& s : P.sprite) UnitSprite_SetFadeOut(s);
  WindowEx_SetFadeOut(P.window);
  for (stMobj* s : {P.slotName.get(), P.label[0].get(), P.label[1].get(), P.label[2].get(), P.number[0].get(),
                    P.number[1].get(), P.number[2].get()})
    if (s) DF_MOBJ_SetFadeOut(s);
  DF_M1HELP_FadeOut();
  __SetEditColSystem_OpenPartsWnd(E);
  ring_to(0);
  preview_move(E, 0);
  P.counter = 0;
  c->state = MOBJ_FADE_OUT;
  c->play = __PlayEditPartColFadeOut;
}

void __PlayEditPartCol(stMobj* c) {
  stEditPartCol& P = *partcol(c);
  stEditColSys& E = parent_of(P);
  const int p = E.player;
  if (MenuKeyGuide_TakeInput(p, GUIDE_PART)) return;
  if (pressed(p, MPAD_CROSS) || pressed(p, MPAD_CIRCLE)) {
    const bool decided = pressed(p, MPAD_CROSS);
    voice(decided ? SND_DECIDE : SND_BACK);
    part_leave(c, decided ? 1 : 0);
    return;
  }
  // Left and Right wait for the ring to stop turning. Channel and value changes below are still
  // taken meanwhile.
  if (!ring_turning()) {
    int dir = 0;
    if (repeat(p, MPAD_LEFT)) dir = -1;
    else if (repeat(p, MPAD_RIGHT)) dir = 1;
    if (dir) {
      voice(SND_MOVE);
      P.slot = uint8_t((P.slot + MCOLOR_SLOTS + dir) % MCOLOR_SLOTS);
      // Moving one slot right turns the ring back by a fifth of a circle. Going from slot 0 to 1,
      // cube 1 ends at -90 - 72 + 72 = -90 degrees, the front place.
      if (stColorRing* R = s_ColorRing)
        R->target = (R->target + MCOLOR_RING_STEPS - dir * MCOLOR_RING_STEPS / MCOLOR_SLOTS) % MCOLOR_RING_STEPS;
      load_slot(P);
      show_values(P);
    }
  }
  const int cdir = up_down(p);
  const int channel = P.channel + cdir;
  // The channel stops at red and blue and does not wrap round.
  if (cdir && channel >= 0 && channel <= 2) {
    voice(SND_MOVE);
    P.channel = uint8_t(channel);
    show_values(P);
  }
  const int down = MPad[p & 1].hold[MPAD_L1], up = MPad[p & 1].hold[MPAD_R1];
  int v = P.value[P.channel];
  // The hold counts drive the pace in mcolor_value_step. L1 wins when both shoulder buttons are
  // held.
  if (down) v = mcolor_value_step(v, down, -1);
  else if (up) v = mcolor_value_step(v, up, 1);
  // Also ends here at the limits 0 and 200 and between repeat steps, so the sound plays only for a
  // real change.
  if (v == P.value[P.channel]) return;
  voice(SND_STEP);
  P.value[P.channel] = v;
  uint8_t* rgb = &E.work->row[E.row][3 * P.slot];
  // All three channels are written from the edited copy, so a channel saved above 200 becomes 200
  // with the first change to its slot.
  for (int i = 0; i < 3; ++i) rgb[i] = uint8_t(P.value[i]);
  // The child only raises the flag; the parent's __PlayEditColSystemDispatch paints the mech and
  // the preview.
  E.changed = 1;
  show_values(P);
}

void __PlayEditPartColFadeOut(stMobj* c) {
  stEditPartCol& P = *partcol(c);
  if (++P.counter < EDIT_WAIT) return;
  for (auto& s : P.sprite)
    if (stMobj* o = s) UnitSprite_Delete(o);
  if (stMobj* w = P.window) WindowEx_Delete(w);
  for (stMobj* s : {P.slotName.get(), P.label[0].get(), P.label[1].get(), P.label[2].get(), P.number[0].get(),
                    P.number[1].get(), P.number[2].get()})
    if (s) MobjRequestDelete(s);
  DF_MVIEW_MotionStart(MViewp, MOTION_EDIT);
  c->play = nullptr;
  // The object is left in the finished state and not deleted here, because the parent still has to
  // read the result from it.
  c->state = MOBJ_FINISHED;
}

stMobj* new_part_colours(stMobj* e) {
  stMobj* c = DF_MOBJ_GetNewObject(e);
  if (!c) return nullptr;
  c->kind = MOBJ_SCREEN;
  c->state = MOBJ_FADE_IN;
  stEditPartCol& P = *partcol(c);
  P.parent = e;
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(LAYOUT_PART);
  for (int k = 0; k < 13; ++k)
    if ((P.sprite[k] = UnitSprite_New(c, layout, s_ColEditUnitSpName[k]))) UnitSprite_SetFadeIn(P.sprite[k]);
  // The full bar width has to be noted before show_values below shortens the bars, or later values
  // would be scaled from an already scaled width.
  for (int i = 0; i < 3; ++i)
    if (stMobj* bar = UnitSprite_GetChildObject(P.sprite[4 + i], 0)) P.barWidth[i] = bar->as<stMobjSprite>()->toRect.w;
  P.window = WindowEx_NewFromLayout(c, 0, layout, "parts06a_0");
  WindowEx_SetFadeIn(P.window);
  P.slotName = DF_MOBJ_NewString(c, 0, STR_SLOT, 0, 0, 0, 0, &TEXT_COLOUR, 0, 0);
  static const char* const k_channels[3] = {"RED", "GREEN", "BLUE"};
  for (int i = 0; i < 3; ++i) {
    P.label[i] = DF_MOBJ_NewStringDirect(c, k_channels[i], 0, 0, 0, &TEXT_COLOUR, 0, 0);
    P.number[i] = DF_MOBJ_NewStringBase(c, 0, 0, 0, &TEXT_COLOUR, 0, 0);
  }
  load_slot(P);
  show_values(P);
  DF_MVIEW_MotionStart(MViewp, MOTION_PART);
  c->play = __PlayEditPartColFadeIn;
  return c;
}

// ---- camouflage choice ----

void __PlaySelPartMode(stMobj* c);
void __PlaySelPartModeFadeOut(stMobj* c);

// The two choices have separate cursor entries in the layout, so a change replaces the sprite.
void camo_cursor(stSelPartMode& M, stMobj* c) {
  if (stMobj* old = M.cursor) UnitSprite_Delete(old);
  M.cursor = UnitSpriteBlink_New(c, LAYOUT_GetLayoutData(LAYOUT_CAMO),
                                 M.choice ? "light_cursor_mk2_1" : "light_cursor_mk2_0");
  UnitSprite_SetFadeIn(M.cursor);
}

// The choice applied at once: item k sets camouflage byte k - 1, item 0 all four.
void camo_apply(stEditColSys& E, int choice) {
  uint8_t bytes[4];
  std::memcpy(bytes, E.mech->camo, 4);
  if (E.item == 0) std::memset(bytes, choice, 4);
  else bytes[E.item - 1] = uint8_t(choice);
  apply_camo(E, bytes);
  // The working colours are laid on again after the pattern change, so colours accepted earlier
  // but not yet final stay visible.
  DF_M_RK_UpdateClut(E.mech, E.work, 0);
}

void camo_leave(stMobj* c) {
  stSelPartMode& M = *camosel(c);
  for (auto& w : M.window) WindowEx_SetFadeOut(w);
  UnitSprite_SetFadeOut(M.cursor);
  DF_M1HELP_FadeOut();
  stEditColSys& E = *edit(M.parent);
  __SetEditColSystem_OpenPartsWnd(E);
  preview_move(E, 0);
  if (stColorRing* R = s_ColorRing) R->targetAlpha = 1.0f;
  M.counter = 0;
  M.leaving = 1;
  c->state = MOBJ_FADE_OUT;
  c->play = __PlaySelPartModeFadeOut;
}

void __PlaySelPartMode(stMobj* c) {
  stSelPartMode& M = *camosel(c);
  stEditColSys& E = *edit(M.parent);
  const int p = E.player;
  if (MenuKeyGuide_TakeInput(p, GUIDE_CAMO)) return;
  if (pressed(p, MPAD_CROSS)) {
    voice(SND_DECIDE);
    // Compared with the bytes from the opening of the whole editor, not of this choice: switching
    // a part on and later off again reports no change.
    M.result = std::memcmp(E.mech->camo, E.camoOpen, 4) ? 1 : 0;
    M.resultSet = 1;
    camo_leave(c);
    return;
  }
  if (pressed(p, MPAD_CIRCLE)) {
    voice(SND_BACK);
    if (!M.resultSet) {
      // Goes back to the bytes from when this choice opened, so camouflage decided for other parts
      // on earlier visits is kept. The ring's flag is set to match.
      apply_camo(E, M.camoOpen);
      ring_set_camo(camo_of_item(E.mech, E.item));
    }
    camo_leave(c);
    return;
  }
  if (!repeat(p, MPAD_UP) && !repeat(p, MPAD_DOWN)) return;
  voice(SND_MOVE);
  // With two choices, Up and Down both mean the other one.
  M.choice = uint8_t(M.choice ^ 1);
  camo_cursor(M, c);
  DF_M1HELP_ChangeString(info_text(STR_CAMO + M.choice));
  ring_set_camo(M.choice);
  camo_apply(E, M.choice);
}

void __PlaySelPartModeFadeOut(stMobj* c) {
  stSelPartMode& M = *camosel(c);
  if (M.counter < CHILD_LEAVE) ++M.counter;
  // Waits for the seven-frame count and for any camera motion, then leaves the object finished for
  // the parent to read and delete.
  if (M.counter < CHILD_LEAVE || !DF_MVIEW_MotionSync(MViewp)) return;
  for (auto& w : M.window)
    if (stMobj* o = w) WindowEx_Delete(o);
  if (stMobj* o = M.cursor) UnitSprite_Delete(o);
  c->play = nullptr;
  c->state = MOBJ_FINISHED;
}

stMobj* new_camo_choice(stMobj* e) {
  stMobj* c = DF_MOBJ_GetNewObject(e);
  if (!c) return nullptr;
  c->kind = MOBJ_SCREEN;
  stSelPartMode& M = *camosel(c);
  stEditColSys& E = *edit(e);
  M.parent = e;
  std::memcpy(M.camoOpen, E.mech->camo, 4);
  // The cursor starts on the part's present state. For the whole mech that is the core's byte,
  // even if the other parts differ.
  M.choice = uint8_t(camo_of_item(E.mech, E.item));
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(LAYOUT_CAMO);
  for (int i = 0; i < 2; ++i) {
    M.window[i] = WindowEx_NewFromLayout(c, 0, layout, i ? "parts02_2" : "parts02_1");
    WindowEx_SetString(M.window[i], name_text(STR_CAMO + i));
    WindowEx_SetFadeIn(M.window[i]);
  }
  camo_cursor(M, c);
  DF_M1HELP_SetString(info_text(STR_CAMO + M.choice));
  DF_M1HELP_FadeIn();
  c->play = __PlaySelPartMode;
  return c;
}

}  // namespace

stMobj* DF_MCOLOR_NewEditColSystem(stMobj* parent, int player, int mode, stMenuRK* mech) {
  if (!mech) mech = current_mech(player);
  if (!mech) return nullptr;
  stMobj* e = DF_MOBJ_GetNewObject(parent);
  if (!e) return nullptr;
  stEditColSys& E = *edit(e);
  const MENU_RK_COLOR_ST* own = &mech->color;
  // Four copies with separate uses: open holds the colours from the start, backup those before the
  // current child, work those being edited, and leave those the mech gets at the end.
  E.open = new_record(own);
  E.backup = new_record(own);
  E.work = new_record(own);
  E.leave = new_record(own);
  // All four records or none: free_record accepts an empty handle, so whichever were made are
  // released along with the object.
  if (!E.open || !E.backup || !E.work || !E.leave) {
    std::fprintf(stderr, "mcolor: no menu memory for the colour records\n");
    free_record(E.open);
    free_record(E.backup);
    free_record(E.work);
    free_record(E.leave);
    MobjRequestDelete(e);
    return nullptr;
  }
  e->kind = MOBJ_SCREEN;
  e->state = MOBJ_FADE_IN;
  E.mode = uint8_t(mode & 1);
  E.player = uint8_t(player & 1);
  E.mech = mech;
  E.count = uint8_t(s_partsTypeNum[E.mode]);
  std::memcpy(E.camoOpen, mech->camo, 4);
  DF_MBACK_PushSceneLabel(E.mode == 0 ? LABEL_EDIT : LABEL_CAMO);
  DF_MBGUIDE_Change();
  DF_MVIEW_MotionStart(MViewp, MOTION_EDIT);
  // The ring is bound to the working record from the start, so the cubes follow edits by
  // themselves. Its models come later, in the fade-in. If the ring cannot be made the editor still
  // runs without it.
  ring_make(E.work, row_of(0));
  e->play = __PlayEditColSystemFadeIn;
  e->packet = __PckEditColSystem;
  // The ring and the preview run beside the steps: a small object after the editor.
  if (stMobj* r = DF_MOBJ_GetNewObject(e)) {
    r->kind = MOBJ_SCREEN;
    *r->as<gptr<stMobj>>() = e;
    r->play = edit_runner;
  }
  return e;
}
