// The weapon colour position screen: the list of weapon positions, the preview model of the
// position under the cursor, and the colour screen of the position decided.
#include "src/menu/mwepcolor1.h"

#include <cstdio>
#include <cstring>

#include "src/lib/layout.h"
#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/mback.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/menu.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mstr.h"
#include "src/menu/mview.h"
#include "src/menu/mwepcolor2.h"
#include "src/menu/unitsprite.h"
#include "src/menu/windowex.h"

// Indexed by weapon code, not by place in the list.
const int s_aCtgrTextId[WEPCOLOR_CODES] = {101200, 101112, 101113, 101114, 101115, 101110, 101111, 101116};
const uint8_t HAKOMDL_COLOR[WEPCOLOR_CHOICES][3] = {{50, 50, 50},   {190, 34, 40}, {200, 160, 40},
                                                    {60, 150, 40}, {40, 90, 180}, {220, 220, 220}};
// The first row places the whole mech and the second a single weapon. RKPARTS_POS1 applies while
// the list is shown, RKPARTS_POS2 while the colour screen is open.
const float RKPARTS_POS1[2][4] = {{-9.0f, 0.5f, -1.0f, 1.0f}, {-9.0f, -1.5f, -1.0f, 1.0f}};
const float RKPARTS_POS2[2][4] = {{-9.7f, -2.5f, 5.7f, 1.0f}, {-9.7f, -5.5f, 5.7f, 1.0f}};
const float HAKOMDL_POS[4] = {-11.8f, -2.0f, -2.0f, 1.0f};
const float HAKOKAGEMDL_POS[4] = {-11.8f, -0.001f, -2.0f, 1.0f};

namespace {

constexpr float PI = 3.14159265358979f;
constexpr int HELP_POSITIONS = 101033;
constexpr int CAMERA_MOTION = 30, SCENE_LABEL = 36, GUIDE = 32;
constexpr int OPEN_WAIT = 16, LEAVE_WAIT = 7, PREVIEW_MOVE = 5, SLIDE_FRAMES = 6, SLIDE_LEFT = 300;
constexpr int SND_MOVE = 1001, SND_DECIDE = 1002, SND_BACK = 1003;
// The preview's part index for codes 1-7.
constexpr int k_preview_part[WEPCOLOR_CODES] = {-1, M_RK_RWEAPON, M_RK_LWEAPON, M_RK_RSPARE,
                                                M_RK_LSPARE, M_RK_RBACK, M_RK_LBACK, M_RK_RBACK};

stMenuWepColorSelPos* pos_of(stMobj* o) { return o->as<stMenuWepColorSelPos>(); }

void voice(int id) { g_menuSnd.voice_call(id, 127); }
bool pressed(int player, int button) { return MPad[player & 1].hold[button] == 1; }
// The repeat flags are packed eight to a byte: button 13 is bit 5 of byte 1.
bool repeat(int player, int button) { return MPad[player & 1].repeat[button / 8] & (1u << (button % 8)); }
// -1 for Up, 1 for Down (Up first), 0 for neither, with key repeat.
int up_down(int player) { return repeat(player, MPAD_UP) ? -1 : repeat(player, MPAD_DOWN) ? 1 : 0; }
// A part number whose last three digits are zero stands for an empty position, so 3000 is empty
// and 3012 is a part.
bool has_part(const stMenuRK* m, int idx) { return m->partNo[idx] % 1000 != 0; }

// The name lives in one static buffer that the next call overwrites, so it has to be used before
// another one is asked for.
const char* window_name(int i) {
  static char name[24];
  std::snprintf(name, sizeof name, "parts02_%d", i);
  return name;
}
const char* cursor_name(int i) {
  static char name[24];
  std::snprintf(name, sizeof name, "parts10_%d", i);
  return name;
}

// __WepSel_MakePartsModel: the whole mech for code 0, else the weapon with its colour row.
void __WepSel_MakePartsModel(stMobj* s) {
  stMenuWepColorSelPos& P = *pos_of(s);
  // The old model goes first, so the screen holds one preview at a time.
  if (stMobj* old = P.preview) MobjRequestDelete(old);
  P.preview = nullptr;
  stMenuRK* m = P.mech;
  const int code = P.code[P.index];
  const uint32_t flags = MOBJ_MODEL_USE_POS | MOBJ_MODEL_USE_SCALE;
  const float* at = RKPARTS_POS1[code == 0 ? 0 : 1];
  // Colour rows 5 and up are copied into this screen's work, which is why the row number below has
  // 5 taken off: code 3 has row 7 and uses the copy at index 2.
  std::memcpy(P.rows, &m->color.row[5][0], sizeof P.rows);
  stMobj* p;
  if (code == 0) {
    p = DF_MOBJ_NewModelRK(s, MOBJ_MODEL_MECH, 0, 0, nullptr, nullptr, nullptr, 128, PI, m, -1,
                           flags | MOBJ_MODEL_KEEP_WEAPONS, 0, 0);
  } else {
    const uint8_t* row = P.rows[wepcolor_row_of(code) - 5];
    p = DF_MOBJ_NewModelRK(s, MOBJ_MODEL_PART, m->partNo[k_preview_part[code]], code == 6 ? 1 : 0, nullptr, row,
                           row, 128, PI, m, -1, flags, 0, 0);
  }
  P.preview = p;
  // The mover is set straight to the list position, so a new preview appears in place rather than
  // sliding from where the last one stood.
  MoverF4_Init(&P.place);
  MoverF4_SetValue(&P.place, at);
  DF_MOBJ_SetModelPos(p, at[0], at[1], at[2], at[3]);
  DF_MOBJ_SetModelScale(p, 1, 1, 1, 1);
}

// Sets a target only; the model itself moves in __WepSel_Play, over five frames.
void move_preview(stMenuWepColorSelPos& P, int colourList) {
  const int code = P.code[P.index];
  MoverF4_Move(&P.place, (colourList ? RKPARTS_POS2 : RKPARTS_POS1)[code == 0 ? 0 : 1], PREVIEW_MOVE);
}

// Each list place has its own cursor entry in the layout, so a move builds a new window instead of
// shifting the old one.
void new_cursor(stMobj* s) {
  stMenuWepColorSelPos& P = *pos_of(s);
  if (stMobj* c = P.cursor) WindowEx_Delete(c);
  P.cursor = WindowEx_NewFromLayout(s, 0, LAYOUT_GetLayoutData(WEPCOLOR_LAYOUT), cursor_name(P.index));
  WindowEx_BlinkBegin(P.cursor);
  WindowEx_SetFadeIn(P.cursor);
}

// The pointers are cleared after the deletion so that nothing deleted can be reached through them.
void delete_all(stMenuWepColorSelPos& P) {
  for (auto& w : P.window)
    if (stMobj* o = w) WindowEx_Delete(o);
  for (auto& s : P.sprite)
    if (stMobj* o = s) UnitSprite_Delete(o);
  if (stMobj* c = P.cursor) WindowEx_Delete(c);
  if (stMobj* p = P.preview) MobjRequestDelete(p);
  for (auto& w : P.window) w = nullptr;
  for (auto& s : P.sprite) s = nullptr;
  P.cursor = P.preview = nullptr;
}

void play_open(stMobj* s) {
  // Input is held back while the windows fade in: 15 frames pass here and the sixteenth opens the
  // list.
  if (++s->counter < OPEN_WAIT) return;
  s->state = MOBJ_STABLE;
}

void play_main(stMobj* s) {
  stMenuWepColorSelPos& P = *pos_of(s);
  const int p = P.player;
  // The key guide has first claim on the buttons; without this a press meant for it would also act
  // on the list.
  if (MenuKeyGuide_TakeInput(p, GUIDE)) return;
  if (pressed(p, MPAD_CIRCLE)) {
    voice(SND_BACK);
    if (stMobj* v = P.preview) DF_MOBJ_SetFadeOut(v);
    for (auto& w : P.window) WindowEx_SetFadeOut(w);
    for (auto& sp : P.sprite) UnitSprite_SetFadeOut(sp);
    WindowEx_SetFadeOut(P.cursor);
    // Tells play_leave to close the screen instead of opening the colours.
    P.decided = 0;
    s->counter = 0;
    s->state = MOBJ_FADE_OUT;
    return;
  }
  if (pressed(p, MPAD_CROSS)) {
    voice(SND_DECIDE);
    // The preview is moved, not faded, because the colour screen takes it over.
    move_preview(P, 1);
    UnitSprite_SetFadeOut(P.sprite[0]);
    for (int k = 1; k < 3; ++k)
      if (stMobj* sp = P.sprite[k]) {
        DF_MOBJ_SetDrawEnable(sp, 1);
        UnitSprite_SetFadeIn(sp);
      }
    const _LO_HEADER* layout = LAYOUT_GetLayoutData(WEPCOLOR_LAYOUT);
    int n = 0;
    // The chosen window moves to the top place while the rest slide out to the left, each starting
    // two frames after the one before. With place 1 of four chosen, windows 0, 2 and 3 start at
    // counts 0, -2 and -4.
    for (int i = 0; i < P.count; ++i) {
      stMobj* w = P.window[i];
      if (!w) continue;
      if (i == P.index) {
        WindowEx_MoveToLayout(w, layout, window_name(0), SLIDE_FRAMES);
        continue;
      }
      const stMenuIVec2 d{-SLIDE_LEFT, 0};
      WindowEx_MoveAddPos(w, &d, SLIDE_FRAMES);
      WindowEx_SetCurMoveCount(w, -2 * n++);
      WindowEx_SetFadeOut(w);
    }
    WindowEx_SetFadeOut(P.cursor);
    P.decided = 1;
    s->counter = 0;
    s->state = MOBJ_FADE_OUT;
    return;
  }
  const int dir = up_down(p);
  if (!dir || P.count < 1) return;
  voice(SND_MOVE);
  const int before = P.index;
  // Adding the count keeps the sum from going negative: Up from place 0 in a list of five gives (0
  // + 5 - 1) % 5 = 4.
  P.index = int8_t((P.index + P.count + dir) % P.count);
  new_cursor(s);
  // In a list with one entry the index comes back unchanged, and the model need not be built
  // again.
  if (P.index != before) __WepSel_MakePartsModel(s);
}

void play_leave(stMobj* s) {
  stMenuWepColorSelPos& P = *pos_of(s);
  if (++s->counter < LEAVE_WAIT) return;
  // The windows stay alive on this path, as play_colour brings them back. If the colour screen
  // could not be made, state 3 treats the null child as finished and returns to the list.
  if (P.decided) {
    P.colour = MenuWepColorSelColor_New(s, P.code[P.index], P.mech, P.preview);
    if (!P.colour) std::fprintf(stderr, "mwepcolor: the colour screen could not be made (object pool full)\n");
    s->state = 3;
    return;
  }
  delete_all(P);
  // Balances the label pushed in MenuWepColorSelPos_New.
  DF_MBACK_PopSceneLabel();
  s->state = MOBJ_FINISHED;
  s->play = nullptr;
}

void play_colour(stMobj* s) {
  stMenuWepColorSelPos& P = *pos_of(s);
  stMobj* c = P.colour;
  if (c && c->state != MOBJ_FINISHED) return;
  if (c) MobjRequestDelete(c);
  P.colour = nullptr;
  // Undoes what the cross button did: the preview returns to its list position, the sprites swap
  // back and each window goes to its own place again.
  move_preview(P, 0);
  DF_MOBJ_SetDrawEnable(P.sprite[0], 1);
  UnitSprite_SetFadeIn(P.sprite[0]);
  for (int k = 1; k < 3; ++k) DF_MOBJ_SetDrawEnable(P.sprite[k], 0);
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(WEPCOLOR_LAYOUT);
  for (int i = 0; i < P.count; ++i)
    if (stMobj* w = P.window[i]) {
      WindowEx_MoveToLayout(w, layout, window_name(i), SLIDE_FRAMES);
      WindowEx_SetFadeIn(w);
    }
  DF_M1HELP_ChangeString(DF_MSTR_GetInfo(MenuMng.language, 0, HELP_POSITIONS));
  // The old cursor was faded out when the position was decided.
  new_cursor(s);
  s->counter = 0;
  // Passing through the opening state again gives the returning windows time before input counts.
  s->state = MOBJ_FADE_IN;
}

// __WepSel_Play: by state; the preview follows its mover every frame.
void __WepSel_Play(stMobj* s) {
  switch (s->state) {
    case MOBJ_FADE_IN: play_open(s); break;
    case MOBJ_STABLE: play_main(s); break;
    case MOBJ_FADE_OUT: play_leave(s); break;
    case 3: play_colour(s); break;
    default: return;
  }
  // After the end the preview has been deleted and its pointer cleared, so it must not be moved.
  if (s->state == MOBJ_FINISHED) return;
  stMenuWepColorSelPos& P = *pos_of(s);
  MoverF4_Update(&P.place);
  const float* at = P.place.cur;
  DF_MOBJ_SetModelPos(P.preview, at[0], at[1], at[2], at[3]);
}

}  // namespace

// Codes 0 and 1 share row 5, and code 7 uses row 9 like code 5. A code outside the table also gets
// row 5.
int wepcolor_row_of(int code) {
  static const int k_rows[WEPCOLOR_CODES] = {5, 5, 6, 7, 8, 9, 10, 9};
  return code >= 0 && code < WEPCOLOR_CODES ? k_rows[code] : 5;
}

// With six choices the highest is 5, so a stored 9 becomes 5 and can index the colour table.
int wepcolor_choice(uint8_t stored) { return stored > WEPCOLOR_CHOICES - 1 ? WEPCOLOR_CHOICES - 1 : stored; }

// Code 0 is listed first even without a mech, so the count is at least 1. The longest list has
// seven entries (code 0, four hand and spare weapons, two back weapons), which codes must have
// room for. Without a mech, backBoth is left untouched.
int wepcolor_list_codes(const stMenuRK* m, int8_t* codes, uint8_t* backBoth) {
  int n = 0;
  codes[n++] = 0;
  if (!m) return n;
  const bool both = (m->eqFlags & M_RK_EQ_WEAPON_BACK) || DF_MMODEL_IsWBackWeapon(m->drawModel[M_RK_RBACK]) ||
                    DF_MMODEL_IsWBackWeapon(m->drawModel[M_RK_LBACK]);
  if (backBoth) *backBoth = both;
  const int hand[4] = {M_RK_RWEAPON, M_RK_LWEAPON, M_RK_RSPARE, M_RK_LSPARE};
  for (int k = 0; k < 4; ++k)
    if (has_part(m, hand[k])) codes[n++] = int8_t(1 + k);
  // A weapon that takes up both back positions appears once as code 7 in place of 5 and 6. A mech
  // with a right-hand weapon and such a back weapon gives 0, 1, 7 and returns 3.
  if (!both) {
    if (has_part(m, M_RK_RBACK)) codes[n++] = 5;
    if (has_part(m, M_RK_LBACK)) codes[n++] = 6;
  } else if (has_part(m, M_RK_RBACK) || has_part(m, M_RK_LBACK)) {
    codes[n++] = 7;
  }
  return n;
}

stMobj* MenuWepColorSelPos_New(stMobj* parent, stMenuRK* mech, int player) {
  if (!mech) return nullptr;
  stMobj* s = DF_MOBJ_GetNewObject(parent);
  if (!s) return nullptr;
  s->kind = MOBJ_SCREEN;
  s->state = MOBJ_FADE_IN;
  stMenuWepColorSelPos& P = *pos_of(s);
  // The mech is held by pointer and read again for each new preview, so it must outlive the
  // screen.
  P.mech = mech;
  P.player = uint8_t(player & 1);
  P.count = uint8_t(wepcolor_list_codes(mech, P.code, &P.backBoth));
  DF_M1HELP_SetString(DF_MSTR_GetInfo(MenuMng.language, 0, HELP_POSITIONS));
  DF_M1HELP_FadeIn();
  DF_MVIEW_MotionStart(MViewp, CAMERA_MOTION);
  DF_MBACK_PushSceneLabel(SCENE_LABEL);
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(WEPCOLOR_LAYOUT);
  const _LO_HEADER* layout2 = LAYOUT_GetLayoutData(WEPCOLOR_LAYOUT2);
  // The window's place follows the list index, but its text follows the code: in the list 0, 2, 7
  // the second window shows the name for code 2.
  for (int i = 0; i < P.count; ++i) {
    stMobj* w = WindowEx_NewFromLayout(s, 0, layout, window_name(i));
    P.window[i] = w;
    WindowEx_SetString(w, DF_MSTR_GetName(MenuMng.language, 0, uint32_t(s_aCtgrTextId[P.code[i]])));
    WindowEx_SetFadeIn(w);
  }
  P.sprite[0] = UnitSprite_New(s, layout, "parts08_0");
  UnitSprite_SetFadeIn(P.sprite[0]);
  // These two belong to the colour screen: made here and kept hidden until a position is decided.
  // Their layout names count from 0, so sprite 1 is parts08_0.
  for (int k = 1; k < 3; ++k) {
    char name[24];
    std::snprintf(name, sizeof name, "parts08_%d", k - 1);
    P.sprite[k] = UnitSprite_New(s, layout2, name);
    DF_MOBJ_SetDrawEnable(P.sprite[k], 0);
  }
  new_cursor(s);
  __WepSel_MakePartsModel(s);
  s->play = __WepSel_Play;
  return s;
}
