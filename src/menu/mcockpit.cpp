// The cockpit screen: the item column, the preview panel, the element list and the colour cube.
#include "src/menu/mcockpit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "src/lib/cdvd.h"
#include "src/lib/file.h"
#include "src/lib/layout.h"
#include "src/main/gamedata.h"
#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/mback.h"
#include "src/menu/mdraw.h"
#include "src/menu/mgen.h"
#include "src/menu/menu.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj2.h"
#include "src/menu/mpad.h"
#include "src/menu/mpkt.h"
#include "src/menu/masmd.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"
#include "src/menu/mview.h"
#include "src/menu/unitsprite.h"
#include "src/menu/windowex.h"

// Lets a player choose which cockpit instruments are displayed and in what colour, with a preview
// panel that follows the choices. DF_MCOCKPIT_NewSystem unpacks the stored word and colour into
// S.set, which the child screens edit in place through their owner pointer, and leave_screen packs
// it back. Screens advance by swapping their play function: the main object fades in, takes input,
// slides its labels out, then either leaves or waits in the dispatcher for a child to finish.
// __RefreshCockpitMarker turns S.set and S.colour into sprite visibility and tint, so it has to
// run after either changes.
const MCockpitPanelRow s_PanelInfo[MCOCKPIT_PANEL_ROWS] = {
    {"default_0", 1, -1, -1, 0, 0},      {"speed_0", 1, 6, -1, 0, 0},      {"EP_0", 1, 6, -1, 1, 0},
    {"EP_redzone_0", 0, -1, -1, 0, 0},   {"enemy_0", 1, 0, -1, 0, 0},      {"enemy_wep_0", 0, 0, -1, 0, 0},
    {"enemy_redzone_0", 0, 0, -1, 0, 0}, {"altimeter_0", 1, 7, -1, 0, 0},  {"outerheat_0", 1, 5, -1, 0, 0},
    {"connect_0", 1, 6, 0, 0, 0},        {"wep1_0", 0, -1, -1, 0, 0},      {"wep2_0", 0, -1, -1, 0, 0},
    {"wep3_0", 1, -1, -1, 0, 0},         {"RoE_0", 1, 4, -1, 0, 0},
};
const char* const sGarageCockpitLayout[7] = {"ita_cockpit0", "ita_cockpit1", "mark0", "mark1",
                                             "string0",      "string1",      "cursor"};
// Maps a row of the element list to its index in S.set. Row 2 maps to flag 0, which stands for
// flags 0 to 3 together when the row is toggled.
const int8_t mcockpit_subsys_tab[MCOCKPIT_ELEMENTS] = {5, 6, 0, 7, 4};
// Seven places 1.4 apart on x. Positions, scales and alphas share one index, and place 3 is the
// enlarged, most opaque centre where the current colour rests.
const float s_ColorCubePos[MCOCKPIT_PLACES][4] = {
    {-13.0f, -1.0f, -2.25f, 1.0f}, {-11.6f, -1.0f, -2.25f, 1.0f}, {-10.2f, -1.0f, -2.25f, 1.0f},
    {-8.8f, -1.0f, -2.25f, 1.0f},  {-7.4f, -1.0f, -2.25f, 1.0f},  {-6.0f, -1.0f, -2.25f, 1.0f},
    {-4.6f, -1.0f, -2.25f, 1.0f},
};
const float s_ColorCubeScl[MCOCKPIT_PLACES] = {1.0f, 1.0f, 1.0f, 1.25f, 1.0f, 1.0f, 1.0f};
const uint8_t s_ColorCubeAlpha[MCOCKPIT_PLACES] = {0, 64, 96, 128, 96, 64, 0};

namespace {

constexpr int PANEL_LAYOUT = 1064, PANEL_LAYOUT_COMPANY = 1065;
constexpr int LIST_LAYOUT = 1052, CURSOR_LAYOUT = 1062, COLOUR_LAYOUT = 1059;
constexpr int SCENE_LABEL = 45, SCENE_COLOUR = 46, SCENE_ELEMENTS = 47;
constexpr int CAMERA_MOTION = 40, CAMERA_CUBE = 30;
constexpr int HELP_BASE = 101051, HELP_BASE_SPLIT = 101052, HELP_ELEMENTS = 101040, HELP_COLOUR = 102600;
constexpr int KEY_GUIDE_MAIN = 36, KEY_GUIDE_ELEMENTS = 37, KEY_GUIDE_COLOUR = 38;
constexpr int SLIDE = 320, SLIDE_STEPS = 8;
constexpr int FADE = 6;
constexpr int CUBE_WAIT = 30;
constexpr int MECH_FADE = 5;
constexpr int SND_MOVE = 1001, SND_DECIDE = 1002, SND_BACK = 1003;
constexpr uint32_t LABEL_COLOUR = 0x80808080u;
constexpr int CUBE_MODEL = 460, FRAME_MODEL = 461;
constexpr int CUBE_TURN = 6;

stCockpitSys* sys(stMobj* o) { return o->as<stCockpitSys>(); }
stCockpitLabels* lab(stMobj* o) { return o->as<stCockpitLabels>(); }
stCockpitSubSys* sub(stMobj* o) { return o->as<stCockpitSubSys>(); }
stCockpitColSys* col(stMobj* o) { return o->as<stCockpitColSys>(); }
stCockpitCube* cube_of(stMobj* o) { return o->as<stCockpitCube>(); }

void voice(int id) { g_menuSnd.voice_call(id, 127); }
const stMPad& pad(int player) { return MPad[player & 1]; }
// A hold value of exactly 1 counts as a press, so a button kept down does not trigger again as its
// value moves on.
bool pressed(int player, int b) { return pad(player).hold[b] == 1; }
// The repeat flags are packed eight to a byte: button 10 is bit 2 of byte 1.
bool repeat(int player, int b) { return pad(player).repeat[b / 8] & (1u << (b % 8)); }
const char* info_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 0, uint32_t(id)); }
const char* name_text(int id) { return DF_MSTR_GetName(MenuMng.language, 0, uint32_t(id)); }

bool alive(stMobj* o) { return o && (o->flags & MOBJ_USED) && !(o->flags & MOBJ_DELETE); }

void show_help(int id) {
  DF_M1HELP_SetString(info_text(id));
  DF_M1HELP_FadeIn();
}

// A layout item's place (0, 0 when missing).
stMenuIVec2 item_place(const _LO_HEADER* layout, const char* name) {
  LoLayoutData d{};
  DF_LO_GetLayoutData(layout, name, 0, &d);
  return {d.x, d.y};
}

void refresh_colour(stCockpitSys& S) { DF_MFUNC_GetCockpitColor(&S.colour, int8_t(S.set[MCOCKPIT_COLOUR])); }

// ---- the item column ----

void place_labels(stCockpitLabels* L) {
  // Positions are rebuilt from the stored text x plus the current offset, not from the last
  // position, so repeated calls do not accumulate drift.
  for (int i = 0; i < L->count; ++i) {
    const stMenuIVec2 at{L->offset[i], 0};
    if (stMobj* s = L->plate[i]) UnitSprite_SetPosition(s, &at);
    if (stMobj* s = L->mark[i]) UnitSprite_SetPosition(s, &at);
    if (stMobj* s = L->text[i]) DF_MOBJ_SetStringPos(s, L->textX[i] + L->offset[i], s->as<stMobjString>()->y);
  }
}

// One frame of the slide: the first row moves, the second takes the offset the first had last frame.
void slide_labels(stCockpitLabels* L, int distance, int limit) {
  // Slides the rows by up to SLIDE over SLIDE_STEPS calls. The end marker of the move is not a
  // distance, so it has to become 0 before it is added to the offset.
  int step = MoveMng_GetNextMoveValue(&L->move, distance, SLIDE_STEPS, 1);
  if (step == MOVEMNG_DONE) step = 0;
  L->offset[0] += step;
  // The sign of the distance gives the direction, and the clamp stops a row exactly on its limit.
  // The callers compare against 0 and -SLIDE to detect the end, so an overshoot must not survive.
  if (distance < 0) L->offset[0] = std::max(L->offset[0], limit);
  else L->offset[0] = std::min(L->offset[0], limit);
  // Row 1 has to read lastOffset before the copy below overwrites it; after the copy both rows
  // would move together instead of one frame apart.
  if (L->count > 1) L->offset[1] = L->lastOffset[0];
  std::memcpy(L->lastOffset, L->offset, sizeof L->offset);
  place_labels(L);
  ++L->frame;
}

void show_cursor(stCockpitLabels* L, int row) {
  if (stMobj* c = L->cursor) {
    const stMenuIVec2 at{0, row * MCOCKPIT_ITEM_STEP};
    UnitSprite_SetPosition(c, &at);
    DF_MOBJ_SetDrawEnable(c, 1);
  }
  // Recording the row even when no cursor exists keeps __MenuGarage_CockpitPlay from trying to
  // create a new one every frame.
  L->shownRow = int8_t(row);
}

// Runs on a helper object that holds only the old cursor. The first five calls return and the
// sixth deletes the sprite and the helper, giving the fade FADE frames.
void __MenuGarage_CockpitDeleteCursor(stMobj* o) {
  if (++o->counter < FADE) return;
  if (stMobj* c = o->as<gptr<stMobj>>()->get()) UnitSprite_Delete(c);
  MobjRequestDelete(o);
}

void __MenuGarage_CockpitPlay(stMobj* t) {
  stCockpitLabels* L = lab(t);
  // The main screen writes cursorRow and this side writes shownRow; a difference between them is
  // the request to move the cursor.
  if (L->cursorRow == L->shownRow) return;
  // The cursor is cross-faded rather than moved: the old sprite goes to a helper that deletes it
  // after its fade, while a new one fades in on the new row. Without a free object for the helper,
  // the old sprite is deleted at once so that it is not left behind.
  if (stMobj* old = L->cursor) {
    UnitSprite_SetFadeOut(old);
    if (stMobj* del = DF_MOBJ_GetNewObject(t)) {
      *del->as<gptr<stMobj>>() = old;
      del->play = __MenuGarage_CockpitDeleteCursor;
    } else {
      UnitSprite_Delete(old);
    }
  }
  L->cursor = UnitSpriteBlink_New(t, LAYOUT_GetLayoutData(MCOCKPIT_LABEL_LAYOUT), sGarageCockpitLayout[6]);
  show_cursor(L, L->cursorRow);
  UnitSprite_SetFadeIn(L->cursor);
}

void __MenuGarage_CockpitFadeIn(stMobj* t) {
  stCockpitLabels* L = lab(t);
  slide_labels(L, SLIDE, 0);
  // The last row arrives latest, so its offset decides when the slide is over. Setting slid
  // afterwards is what lets the main screen start taking input.
  if (L->frame >= SLIDE_STEPS + 1 && L->offset[L->count - 1] == 0) {
    show_cursor(L, L->cursorRow);
    UnitSprite_SetFadeIn(L->cursor);
    L->slid = 1;
    t->play = __MenuGarage_CockpitPlay;
  }
}

void __MenuGarage_CockpitFadeOutPlay(stMobj* t) {
  stCockpitLabels* L = lab(t);
  slide_labels(L, -SLIDE, -SLIDE);
  // With two rows, row 1 reaches -320 a frame after row 0, so deletion waits for the last row in
  // use.
  if (L->frame < SLIDE_STEPS || L->offset[L->count - 1] > -SLIDE) return;
  for (int i = 0; i < 2; ++i) {
    if (stMobj* s = L->plate[i]) UnitSprite_Delete(s);
    if (stMobj* s = L->mark[i]) UnitSprite_Delete(s);
    if (stMobj* s = L->text[i]) MobjRequestDelete(s);
  }
  if (stMobj* c = L->cursor) UnitSprite_Delete(c);
  // Clears the stored sprite pointers before the object goes away. The main screen notices the end
  // through alive() on this object, not through a flag in here.
  std::memset(L, 0, sizeof *L);
  MobjRequestDelete(t);
}

void __MenuGarage_CockpitFadeOut(stMobj* t) {
  if (!t) return;
  stCockpitLabels* L = lab(t);
  L->slid = 0;
  // The move state and frame count still hold the finished slide-in, so both restart here.
  // lastOffset is set to the resting offsets so that row 1 stays put for the first frame and then
  // follows row 0.
  MoveMng_Init(&L->move);
  L->frame = 0;
  std::memcpy(L->lastOffset, L->offset, sizeof L->offset);
  if (stMobj* c = L->cursor) UnitSprite_SetFadeOut(c);
  for (int i = 0; i < 2; ++i) {
    if (stMobj* s = L->plate[i]) UnitSprite_SetFadeOut(s);
    if (stMobj* s = L->mark[i]) UnitSprite_SetFadeOut(s);
    if (stMobj* s = L->text[i]) DF_MOBJ_SetFadeOut(s);
  }
  t->play = __MenuGarage_CockpitFadeOutPlay;
}

// Builds the column off screen at -320 with its cursor hidden, then lets the slide-in bring it
// into place. It is rebuilt after each child screen, and S.cursor carries the selected row across.
stMobj* __MenuGarage_CockpitLabelInit(stMobj* o) {
  stCockpitSys& S = *sys(o);
  stMobj* t = DF_MOBJ_GetNewObject(o);
  if (!t) return nullptr;
  t->kind = MOBJ_SCREEN;
  stCockpitLabels* L = lab(t);
  L->owner = o;
  L->count = S.count;
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(MCOCKPIT_LABEL_LAYOUT);
  for (int i = 0; i < L->count; ++i) {
    // The name table is grouped in pairs: plates at 0 and 1, marks at 2 and 3, strings at 4 and 5.
    // Row 1 therefore uses entries 1, 3 and 5.
    L->plate[i] = UnitSprite_New(t, layout, sGarageCockpitLayout[i]);
    L->mark[i] = UnitSprite_New(t, layout, sGarageCockpitLayout[2 + i]);
    UnitSprite_SetFadeIn(L->plate[i]);
    UnitSprite_SetFadeIn(L->mark[i]);
    // Split: the single item is the colour, in the first row.
    const int id = S.split ? 904051 : 904050 + i;
    stMobj* s =
        DF_MOBJ_NewStringFromLayoutName(t, 0, id, 0, layout, sGarageCockpitLayout[4 + i], &LABEL_COLOUR, 0, 0);
    L->text[i] = s;
    if (s) {
      L->textX[i] = s->as<stMobjString>()->x;
      DF_MOBJ_SetFadeIn(s);
    }
  }
  L->cursor = UnitSpriteBlink_New(t, layout, sGarageCockpitLayout[6]);
  DF_MOBJ_SetDrawEnable(L->cursor, 0);
  L->offset[0] = L->offset[1] = L->lastOffset[0] = L->lastOffset[1] = -SLIDE;
  MoveMng_Init(&L->move);
  // Equal values mean no cursor change is pending, so the first play call after the slide keeps
  // the cursor made above.
  L->cursorRow = L->shownRow = S.cursor;
  place_labels(L);
  t->play = __MenuGarage_CockpitFadeIn;
  return t;
}

// ---- the panel ----

int panel_layout(const stCockpitSys& S) { return S.set[MCOCKPIT_COMPANY] ? PANEL_LAYOUT_COMPANY : PANEL_LAYOUT; }

// Creates the window and one sprite per s_PanelInfo row. S.sprite keeps the table's index even
// where a sprite could not be made, because the refresh looks both up by the same row number.
void make_panel(stMobj* o) {
  stCockpitSys& S = *sys(o);
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(uint16_t(panel_layout(S)));
  S.panel = WindowEx_NewFromLayout(o, 0, layout, "panel_ita_0");
  WindowEx_SetFadeIn(S.panel);
  for (int r = 0; r < MCOCKPIT_PANEL_ROWS; ++r) {
    stMobj* s = UnitSprite_New(o, layout, s_PanelInfo[r].sprite);
    S.sprite[r] = s;
    if (!s) continue;
    if (r == 1 || r == 4) UnitSprite_SetSpriteFlag(s, 1);
    UnitSprite_SetFadeIn(s);
  }
}

void fade_panel_out(stCockpitSys& S) {
  if (stMobj* p = S.panel) WindowEx_SetFadeOut(p);
  for (auto& g : S.sprite)
    if (stMobj* s = g) UnitSprite_SetFadeOut(s);
}

void delete_panel(stCockpitSys& S) {
  if (stMobj* p = S.panel) WindowEx_Delete(p);
  for (auto& g : S.sprite)
    if (stMobj* s = g) UnitSprite_Delete(s);
  S.panel = nullptr;
  for (auto& g : S.sprite) g = nullptr;
}

// ---- the screen ----

void __PlayCockpitSystemFadeIn(stMobj* o);
void __PlayCockpitSystem(stMobj* o);
void __PlayCockpitSystemFadeOut(stMobj* o);
void __PlayCockpitSystemDispatch(stMobj* o);
stMobj* new_sub_sys(stMobj* o);
stMobj* new_col_sys(stMobj* o);

bool disc_busy() { return Cdvd_IsBusy() || Cdvd_CdSync() == 1; }

uint32_t arena_room(const uint8_t* at) {
  // A negative buffer size counts as 0, and a position at or past the end gives 0. Without that
  // test the unsigned subtraction would wrap to a huge room.
  const uint8_t* end = MenuBuffTopp.get() + std::max<int32_t>(MenuBuffSize, 0);
  return at < end ? uint32_t(end - at) : 0;
}

// Steps 0 to 2 are the first entry: start the bundle read, collect it, then show the labels. Step
// 3 is the entry after a child screen and skips the read. Both paths meet at step 4 for the panel,
// and the last step waits for the animations before input starts.
void __PlayCockpitSystemFadeIn(stMobj* o) {
  stCockpitSys& S = *sys(o);
  // Frames spent waiting for the disc count towards the 15 that step 2 needs, so a slow read does
  // not add the full delay on top.
  if (S.step <= 2) ++S.frame;
  switch (S.step) {
    case 0: {
      if (disc_busy()) return;
      // The work pointer is raised to a 64-byte boundary before the read, and texBlock remembers
      // that start for registering and unregistering the textures.
      uint8_t* at = reinterpret_cast<uint8_t*>(DF_MFUNC_Aligned(reinterpret_cast<uintptr_t>(MenuWorkp.get()), 64));
      MenuWorkp = at;
      S.texBlock = at;
      // A missing or oversized bundle leaves the panel without pictures.
      S.texRead = Cdvd_GetSizeByte(MCOCKPIT_FILE) > 0 && File_ReadFit(MCOCKPIT_FILE, at, arena_room(at), 0) ? 1 : 0;
      S.caption = 1;
      S.step = 1;
      return;
    }
    case 1:
      if (S.texRead) {
        if (disc_busy()) return;
        const int size = Cdvd_GetSizeByte(MCOCKPIT_FILE);
        if (File_GetResult() && size > 0) {
          S.texSize = uint32_t(size);
          // The work area moves past the bundle only after a successful read, so later allocations
          // do not overwrite the textures. After a failed read the pointer stays at the block's
          // start.
          MenuWorkp = S.texBlock.get() + size;
          S.texRegistered = MenuTex_RegisterBndTexture(S.texBlock, S.texSize) ? 1 : 0;
        }
      }
      S.step = 2;
      return;
    case 2:
      if (S.frame <= 14) return;
      S.labels = __MenuGarage_CockpitLabelInit(o);
      show_help(S.helpBase + S.cursor);
      S.step = 4;
      return;
    case 3:
      if (++S.frame < 15) return;
      S.labels = __MenuGarage_CockpitLabelInit(o);
      show_help(S.helpBase + S.cursor);
      S.step = 4;
      return;
    case 4:
      // After a child screen the panel still exists, since it is faded out only when leaving, so
      // only the first entry builds it.
      if (!S.panel) make_panel(o);
      __RefreshCockpitMarker(o);
      S.step = 5;
      return;
    default: {
      stMobj* t = S.labels;
      // Labels that could not be created do not block the screen; a missing panel is passed over
      // in the same way.
      if (t && !lab(t)->slid) return;
      if (S.panel && S.panel.get()->state == MOBJ_FADE_IN) return;
      o->state = MOBJ_STABLE;
      o->play = __PlayCockpitSystem;
      return;
    }
  }
}

// Starts the way out to the garage (leaving = 1) or to a child screen (0). For a child the panel
// stays up so that edits show on it, and just the help text fades. When leaving, the help fades
// later, once the labels are gone.
void __SetCockpitSystemFadeOut(stMobj* o, int leaving) {
  stCockpitSys& S = *sys(o);
  S.leaving = uint8_t(leaving);
  if (leaving) fade_panel_out(S);
  else DF_M1HELP_FadeOut();
  __MenuGarage_CockpitFadeOut(S.labels);
  S.frame = 0;
  S.step = 0;
  o->state = MOBJ_FADE_OUT;
  o->play = __PlayCockpitSystemFadeOut;
}

void __PlayCockpitSystem(stMobj* o) {
  stCockpitSys& S = *sys(o);
  const int p = S.player;
  if (MenuKeyGuide_IsShown()) return;
  if (pressed(p, MPAD_START)) {
    MenuKeyGuide_Show(KEY_GUIDE_MAIN);
    return;
  }
  if (pressed(p, MPAD_CIRCLE)) {
    voice(SND_BACK);
    __SetCockpitSystemFadeOut(o, 1);
    return;
  }
  if (pressed(p, MPAD_CROSS)) {
    voice(SND_DECIDE);
    __SetCockpitSystemFadeOut(o, 0);
    return;
  }
  const int before = S.cursor;
  if (repeat(p, MPAD_UP)) {
    voice(SND_MOVE);
    // The cursor wraps at both ends. In split mode count is 1, so it stays on 0 and the comparison
    // below leaves the help text alone.
    S.cursor = int8_t(S.cursor > 0 ? S.cursor - 1 : S.count - 1);
  } else if (repeat(p, MPAD_DOWN)) {
    voice(SND_MOVE);
    S.cursor = int8_t(S.cursor + 1 < S.count ? S.cursor + 1 : 0);
  }
  if (S.cursor != before) {
    DF_M1HELP_ChangeString(info_text(S.helpBase + S.cursor));
    if (stMobj* t = S.labels) lab(t)->cursorRow = S.cursor;
  }
}

void leave_screen(stMobj* o) {
  stCockpitSys& S = *sys(o);
  // The order matters: the panel sprites go first, then the textures are unregistered, and only
  // then is the work memory that holds the bundle handed back through savedWorkp.
  delete_panel(S);
  StGameData& g = g_gamedata[S.player & 1];
  uint32_t word = 0;
  // Packs flag i into bit i, the reverse of the unpacking in DF_MCOCKPIT_NewSystem. Flags 0, 5 and
  // 6 set give 1 + 32 + 64 = 97.
  for (int i = 0; i < 8; ++i) word |= uint32_t(S.set[i] & 1) << i;
  g.cockpitWord = word;
  g.cockpitColor = int8_t(S.set[MCOCKPIT_COLOUR]);
  if (S.texRegistered) MenuTex_UnRegisterBndTexture(S.texBlock);
  S.texRegistered = 0;
  MenuWorkp = S.savedWorkp;
  DF_MOBJ_Finish(o);
}

void __PlayCockpitSystemFadeOut(stMobj* o) {
  stCockpitSys& S = *sys(o);
  if (S.leaving) {
    if (S.step == 0) {
      // The panel's fade and the labels' slide have ended.
      if (++S.frame < FADE || alive(S.labels)) return;
      S.labels = nullptr;
      DF_M1HELP_FadeOut();
      DF_MBACK_PopSceneLabel();
      S.step = 1;
      return;
    }
    leave_screen(o);
    return;
  }
  if (alive(S.labels)) return;
  S.labels = nullptr;
  // Row 0 opens the element list, except in split mode, where the single row is the colour item.
  if (S.cursor == 0 && !S.split) {
    S.child = new_sub_sys(o);
  } else {
    DF_MVIEW_MotionStart(MViewp, CAMERA_CUBE);
    S.child = new_col_sys(o);
  }
  o->state = 3;
  o->play = __PlayCockpitSystemDispatch;
}

void __PlayCockpitSystemDispatch(stMobj* o) {
  stCockpitSys& S = *sys(o);
  stMobj* c = S.child;
  // A child that could not be created counts as finished, so the main screen comes back instead of
  // waiting forever.
  if (c && c->state != MOBJ_FINISHED) return;
  if (c) MobjRequestDelete(c);
  S.child = nullptr;
  S.frame = 0;
  // Re-enters the fade-in past the disc steps; the bundle is already loaded. The frame count
  // starts again from 0 for the 15-frame wait there.
  S.step = 3;
  o->state = MOBJ_FADE_IN;
  o->play = __PlayCockpitSystemFadeIn;
}

void __DrawCockpitSystem(stMobj* o) {
  stCockpitSys& S = *sys(o);
  // The caption strings are rendered once: the fade-in raises the flag after the disc is idle, and
  // this call clears it.
  if (!S.caption) return;
  static const uint32_t both[2] = {103847, 103846};
  static const uint32_t split[1] = {103846};
  if (S.split) MenuUtil_RenderTexStringAll(split, 1);
  else MenuUtil_RenderTexStringAll(both, 2);
  S.caption = 0;
}

// ---- the element list ----

void __PlayCockpitSubSys(stMobj* c);
void __PlayCockpitSubSysFadeOut(stMobj* c);

// Returns a reference, so the toggle can write through it into S.set.
uint8_t& shown_flag(stCockpitSys& S, int row) { return S.set[mcockpit_subsys_tab[row]]; }

void mark_row(stCockpitSubSys& C, stCockpitSys& S, int row) {
  WindowEx_SetFlag(C.row[row], shown_flag(S, row) ? uint32_t(MWINEX_MARK_B) : 0u);
}

void move_sub_cursor(stCockpitSubSys& C) {
  char name[24];
  // Layout names start at 2: row 0 uses parts10_2 and row 4 uses parts10_6.
  std::snprintf(name, sizeof name, "parts10_%d", C.row_ + 2);
  WindowEx_MoveToLayout(C.cursorWin, LAYOUT_GetLayoutData(CURSOR_LAYOUT), name, 1);
}

void __PlayCockpitSubSysFadeIn(stMobj* c) {
  stCockpitSubSys& C = *sub(c);
  stCockpitSys& S = *sys(C.owner);
  // The first call builds the windows and the following ones only count, so input opens on the
  // sixth call. Names and help texts share the same id base.
  if (c->counter++ == 0) {
    const _LO_HEADER* list = LAYOUT_GetLayoutData(LIST_LAYOUT);
    for (int r = 0; r < MCOCKPIT_ELEMENTS; ++r) {
      char name[24];
      std::snprintf(name, sizeof name, "parts13_%d", r + 2);
      C.row[r] = WindowEx_NewFromLayout(c, 0, list, name);
      WindowEx_SetString(C.row[r], name_text(HELP_ELEMENTS + r));
      mark_row(C, S, r);
      WindowEx_SetFadeIn(C.row[r]);
    }
    C.cursorWin = WindowEx_NewFromLayout(c, 0, LAYOUT_GetLayoutData(CURSOR_LAYOUT), "parts10_2");
    move_sub_cursor(C);
    WindowEx_SetFadeIn(C.cursorWin);
    show_help(HELP_ELEMENTS + C.row_);
    DF_MBACK_PushSceneLabel(SCENE_ELEMENTS);
    return;
  }
  if (c->counter < FADE) return;
  c->counter = 0;
  c->state = MOBJ_STABLE;
  c->play = __PlayCockpitSubSys;
}

void __PlayCockpitSubSys(stMobj* c) {
  stCockpitSubSys& C = *sub(c);
  stCockpitSys& S = *sys(C.owner);
  const int p = S.player;
  if (MenuKeyGuide_IsShown()) return;
  if (pressed(p, MPAD_START)) {
    MenuKeyGuide_Show(KEY_GUIDE_ELEMENTS);
    return;
  }
  if (pressed(p, MPAD_CROSS)) {
    voice(SND_DECIDE);
    // The new value comes from the row's mapped flag alone. On row 2 that is flag 0, so a stored
    // mix of 0, 1, 0, 0 becomes 1, 1, 1, 1 on the first press.
    const uint8_t on = shown_flag(S, C.row_) ? 0 : 1;
    if (C.row_ == 2) {
      for (int f = 0; f < 4; ++f) S.set[f] = on;
    } else {
      shown_flag(S, C.row_) = on;
    }
    // The combined flag is derived from flags 0 to 3 and must be recomputed before the refresh,
    // which reads S.set to decide the panel rows.
    S.set[MCOCKPIT_ANY_ENEMY] = uint8_t(S.set[0] | S.set[1] | S.set[2] | S.set[3]);
    __RefreshCockpitMarker(C.owner);
    mark_row(C, S, C.row_);
    return;
  }
  // Closing keeps the toggles, since they were written to S.set as they were made; there is no
  // cancelled state to restore.
  if (pressed(p, MPAD_CIRCLE)) {
    voice(SND_BACK);
    for (auto& g : C.row) WindowEx_SetFadeOut(g);
    WindowEx_SetFadeOut(C.cursorWin);
    DF_M1HELP_FadeOut();
    DF_MBACK_PopSceneLabel();
    c->counter = 0;
    c->state = MOBJ_FADE_OUT;
    c->play = __PlayCockpitSubSysFadeOut;
    return;
  }
  const int before = C.row_;
  // Adding the row count before subtracting keeps the remainder non-negative: from row 0, (0 + 5 -
  // 1) % 5 gives 4.
  if (repeat(p, MPAD_UP)) C.row_ = int8_t((C.row_ + MCOCKPIT_ELEMENTS - 1) % MCOCKPIT_ELEMENTS);
  else if (repeat(p, MPAD_DOWN)) C.row_ = int8_t((C.row_ + 1) % MCOCKPIT_ELEMENTS);
  if (C.row_ == before) return;
  voice(SND_MOVE);
  move_sub_cursor(C);
  DF_M1HELP_ChangeString(info_text(HELP_ELEMENTS + C.row_));
}

void __PlayCockpitSubSysFadeOut(stMobj* c) {
  stCockpitSubSys& C = *sub(c);
  if (c->counter < FADE) ++c->counter;
  // Deletion waits for both the window fade and the camera motion; the counter stops at FADE if
  // the camera takes longer.
  if (c->counter < FADE || !DF_MVIEW_MotionSync(MViewp)) return;
  for (auto& g : C.row) WindowEx_Delete(g);
  WindowEx_Delete(C.cursorWin);
  DF_MOBJ_Finish(c);
}

stMobj* new_sub_sys(stMobj* o) {
  stMobj* c = DF_MOBJ_GetNewObject(o);
  if (!c) return nullptr;
  c->kind = MOBJ_SCREEN;
  c->state = MOBJ_FADE_IN;
  sub(c)->owner = o;
  c->play = __PlayCockpitSubSysFadeIn;
  return c;
}

// ---- the colour cube ----

void __ColorCubePlay(stMobj* k);

// Places the cubes at step n of 6 of the turn (n = 6: at rest).
void place_cubes(stCockpitCube& K, int n) {
  for (int i = 0; i < MCOCKPIT_CUBES; ++i) {
    // At rest cube i sits on place i + 1 (places 0 and 6 are transparent ends).
    const int to = i + 1;
    // A cube comes from the neighbouring place against dir. With dir 0 both places are the same,
    // so the cube is at rest for any n; the clamp keeps the index inside the tables.
    const int from = std::clamp(to - K.dir, 0, MCOCKPIT_PLACES - 1);
    DF_MFUNC_CalcInterVector(K.pos[i], s_ColorCubePos[from], s_ColorCubePos[to], n, CUBE_TURN);
    K.pos[i][3] = 1.0f;
    K.scale[i] = s_ColorCubeScl[from] + (s_ColorCubeScl[to] - s_ColorCubeScl[from]) * float(n) / float(CUBE_TURN);
    K.alpha[i] = DF_MFUNC_CalcInterValue(s_ColorCubeAlpha[from], s_ColorCubeAlpha[to], n, CUBE_TURN);
    // Cubes take their final colours at the start of the turn. Going from colour 2 to 3 with dir
    // -1, the cube bound for place 3 starts on place 4 with colour 3, which is what place 4 showed
    // before, so the change of colours does not show there.
    K.colour[i] = mcockpit_cube_colour(K.current, to);
    for (_stMModel* m : {K.cube[i].get(), K.frame[i].get()}) {
      if (!m) continue;
      std::memcpy(m->pos, K.pos[i], sizeof m->pos);
      // The frame model is scaled 1.0 larger than its cube.
      const float s = K.scale[i] + (m == K.frame[i].get() ? 1.0f : 0.0f);
      m->scale[0] = m->scale[1] = m->scale[2] = s;
    }
    if (_stMModel* m = K.cube[i]) DF_MMODEL_SetVertColor(m, 0, K.colour[i]);
  }
}

// Makes the new colour current at once and puts the cubes back on their starting places in the
// same call; six play calls then carry them to rest.
void start_turn(stMobj* k, int colour, int dir) {
  stCockpitCube& K = *cube_of(k);
  K.current = int8_t(colour);
  K.dir = int8_t(dir);
  K.count = 0;
  place_cubes(K, 0);
  k->state = MOBJ_MOVING;
}

void __ColorCubePlay(stMobj* k) {
  stCockpitCube& K = *cube_of(k);
  switch (k->state) {
    case MOBJ_MOVING:
      place_cubes(K, ++K.count);
      if (K.count >= CUBE_TURN) k->state = MOBJ_STABLE;
      break;
    case MOBJ_FADE_IN:
      // The step is 128 / 6 + 1 = 22, so from 0 the factor passes 110 after five frames and is
      // capped at 128 on the sixth. The fade-out mirrors it.
      K.factor = std::min(128, K.factor + 128 / CUBE_TURN + 1);
      if (K.factor >= 128) k->state = MOBJ_STABLE;
      break;
    case MOBJ_FADE_OUT:
      K.factor = std::max(0, K.factor - 128 / CUBE_TURN - 1);
      if (K.factor <= 0) k->state = MOBJ_FINISHED;
      break;
    default: break;
  }
}

void __ColorCubePkt(stMobj* k) {
  stCockpitCube& K = *cube_of(k);
  // The packet position is shared: this function appends from it and must store the advanced
  // pointer back, or the next writer would overwrite these models.
  void* p = MPktCurrentp.get();
  if (!p) return;
  p = DF_MPKT_MakeVIFCode(p, 0, 0, 0, 0x13000000);
  // The frames are all emitted before the cubes.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < MCOCKPIT_CUBES; ++i) {
      _stMModel* m = pass == 0 ? K.frame[i].get() : K.cube[i].get();
      if (!m) continue;
      // Combines the place's alpha with the overall fade and scales it to 0..1. The centre cube
      // (128) at half fade (64) gives 64 / 128 = 0.5.
      m->param[2] = float(K.alpha[i] * K.factor / 128) / 128.0f;
      p = DF_MMODEL_MakeVu1PacketRK(p, m, nullptr, pass == 0 ? 2 : 6);
    }
  MPktCurrentp = p;
}

stMobj* new_cube(stMobj* parent, int colour) {
  stMobj* k = DF_MOBJ_GetNewObject(parent);
  if (!k) return nullptr;
  k->kind = MOBJ_SCREEN;
  stCockpitCube& K = *cube_of(k);
  K.current = int8_t(colour);
  K.dir = 0;
  for (int i = 0; i < MCOCKPIT_CUBES; ++i) {
    K.cube[i] = DF_MGEN_NewModelEasy(CUBE_MODEL, nullptr, nullptr, nullptr, nullptr);
    K.frame[i] = DF_MGEN_NewModelEasy(FRAME_MODEL, nullptr, nullptr, nullptr, nullptr);
  }
  // Placed at rest before the first draw; models that could not be created are skipped there and
  // in the packet.
  place_cubes(K, CUBE_TURN);
  k->state = MOBJ_FADE_IN;
  k->play = __ColorCubePlay;
  k->packet = __ColorCubePkt;
  return k;
}

void __PlayCockpitColSys(stMobj* c);
void __PlayCockpitColSysFadeOut(stMobj* c);

void place_light_cursor(stCockpitColSys& C, const stCockpitSys& S) {
  char name[24];
  // Item names count from 1 here, so colour 0 sits at light_cursor_1.
  std::snprintf(name, sizeof name, "light_cursor_%d", int(S.set[MCOCKPIT_COLOUR]) + 1);
  const stMenuIVec2 at = item_place(LAYOUT_GetLayoutData(COLOUR_LAYOUT), name);
  DF_MOBJ2_SetBlinkSpritePos(C.cursor, at.x, at.y);
}

void __PlayCockpitColSysFadeIn(stMobj* c) {
  stCockpitColSys& C = *col(c);
  stCockpitSys& S = *sys(C.owner);
  // Holds everything back for 30 frames while the camera motion started by the parent runs, then
  // builds cube, rows and cursor in one call.
  if (++C.frame < CUBE_WAIT) return;
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(COLOUR_LAYOUT);
  C.cube = new_cube(c, S.set[MCOCKPIT_COLOUR]);
  for (int i = 0; i < MCOCKPIT_COLOURS; ++i) {
    stMobj* w = WindowEx_NewFromLayout(c, 0, layout, "parts02_0");
    C.row[i] = w;
    if (!w) continue;
    stMenuRect r;
    WindowEx_GetRect(w, &r);
    // The rows share one layout item, so y is set by hand: row 0 at 85, row 6 at 85 + 27 * 6 =
    // 247.
    r.y = 85 + 27 * i;
    WindowEx_Move(w, &r, 0);
    WindowEx_SetString(w, name_text(101062 + i));
    WindowEx_SetFadeIn(w);
  }
  C.cursor = DF_MOBJ2_NewBlinkSpriteFromLayoutName(c, layout, "light_cursor_0", 0, 0);
  place_light_cursor(C, S);
  DF_MOBJ2_SetBlinkSpriteFadeIn(C.cursor);
  show_help(HELP_COLOUR);
  DF_MBACK_PushSceneLabel(SCENE_COLOUR);
  c->state = MOBJ_STABLE;
  c->play = __PlayCockpitColSys;
}

void __PlayCockpitColSys(stMobj* c) {
  stCockpitColSys& C = *col(c);
  stMobj* o = C.owner;
  stCockpitSys& S = *sys(o);
  const int p = S.player;
  place_light_cursor(C, S);
  // Input is dropped while the cubes turn, because a new turn assumes they start from their
  // resting places.
  if (MenuKeyGuide_IsShown() || (C.cube && C.cube.get()->state == MOBJ_MOVING)) return;
  if (pressed(p, MPAD_START)) {
    MenuKeyGuide_Show(KEY_GUIDE_COLOUR);
    return;
  }
  if (pressed(p, MPAD_CROSS)) {
    voice(SND_DECIDE);
    // Browsing changes the colour in S.set, but S.colour and the panel follow only here. CROSS
    // confirms and stays on the screen; CIRCLE leaves and returns to the last confirmed colour.
    // With 2 confirmed and 4 browsed, CIRCLE restores 2.
    C.confirmed = int8_t(S.set[MCOCKPIT_COLOUR]);
    refresh_colour(S);
    __RefreshCockpitMarker(o);
    return;
  }
  if (pressed(p, MPAD_CIRCLE)) {
    voice(SND_BACK);
    S.set[MCOCKPIT_COLOUR] = uint8_t(C.confirmed);
    refresh_colour(S);
    __RefreshCockpitMarker(o);
    for (auto& g : C.row) WindowEx_SetFadeOut(g);
    DF_MOBJ2_SetBlinkSpriteFadeOut(C.cursor);
    if (stMobj* k = C.cube) k->state = MOBJ_FADE_OUT;
    DF_MVIEW_MotionStart(MViewp, CAMERA_MOTION);
    DF_MBACK_PopSceneLabel();
    DF_M1HELP_FadeOut();
    C.frame = 0;
    c->state = MOBJ_FADE_OUT;
    c->play = __PlayCockpitColSysFadeOut;
    return;
  }
  int step = 0;
  if (repeat(p, MPAD_DOWN) || repeat(p, MPAD_RIGHT)) step = 1;
  else if (repeat(p, MPAD_UP) || repeat(p, MPAD_LEFT)) step = -1;
  if (!step) return;
  voice(SND_MOVE);
  const int now = (S.set[MCOCKPIT_COLOUR] + MCOCKPIT_COLOURS + step) % MCOCKPIT_COLOURS;
  S.set[MCOCKPIT_COLOUR] = uint8_t(now);
  // The next colour comes in from the side it lies on.
  if (stMobj* k = C.cube) start_turn(k, now, -step);
}

void __PlayCockpitColSysFadeOut(stMobj* c) {
  stCockpitColSys& C = *col(c);
  if (C.frame < CUBE_WAIT) ++C.frame;
  // The rows, cursor and cube stay until 30 frames have passed and the camera is back, and only
  // then does the parent see this screen finish.
  if (C.frame < CUBE_WAIT || !DF_MVIEW_MotionSync(MViewp)) return;
  for (auto& g : C.row) WindowEx_Delete(g);
  if (stMobj* s = C.cursor) MobjRequestDelete(s);
  if (stMobj* k = C.cube) {
    stCockpitCube& K = *cube_of(k);
    // The cube object merely points at its models, so they are deleted before the pointers go with
    // it.
    for (int i = 0; i < MCOCKPIT_CUBES; ++i)
      for (_stMModel* m : {K.cube[i].get(), K.frame[i].get()})
        if (m) DF_MMODEL_DeleteModelAndMMD(m);
    MobjRequestDelete(k);
  }
  DF_MOBJ_Finish(c);
}

stMobj* new_col_sys(stMobj* o) {
  stMobj* c = DF_MOBJ_GetNewObject(o);
  if (!c) return nullptr;
  c->kind = MOBJ_SCREEN;
  c->state = MOBJ_FADE_IN;
  stCockpitColSys& C = *col(c);
  stCockpitSys& S = *sys(o);
  C.owner = o;
  // The cube only knows the seven colours: a stored index outside them starts on its wrapping.
  S.set[MCOCKPIT_COLOUR] = uint8_t(mcockpit_colour_index(int8_t(S.set[MCOCKPIT_COLOUR])));
  C.confirmed = int8_t(S.set[MCOCKPIT_COLOUR]);
  c->play = __PlayCockpitColSysFadeIn;
  return c;
}

}  // namespace

// Brings a stored colour into the cube's range. Values from COCKPIT_COLORS up wrap by 7; negative
// ones, and others still outside the range, become 0.
int mcockpit_colour_index(int stored) {
  int c = stored;
  if (c >= COCKPIT_COLORS) c %= 7;
  if (c < 0 || c >= MCOCKPIT_COLOURS) c = 0;
  return c;
}

uint32_t mcockpit_cube_colour(int c, int place) {
  // Place 3 shows colour c itself and its neighbours the colours around it. The second addition
  // and remainder correct a negative result: c = 0 at place 0 gives -3, then 4.
  const int n = ((c + place - 3) % MCOCKPIT_COLOURS + MCOCKPIT_COLOURS) % MCOCKPIT_COLOURS;
  uint32_t rgba = DF_MFUNC_GetCockpitColor(nullptr, n);
  for (int b = 0; b < 3; ++b) {
    // Brightens the three low bytes by 32 each and caps them at 255, so that a byte of 240 does
    // not carry into the next one. The top byte is left unchanged.
    const uint32_t v = std::min<uint32_t>(((rgba >> (8 * b)) & 0xFF) + 32, 255);
    rgba = (rgba & ~(0xFFu << (8 * b))) | v << (8 * b);
  }
  return rgba;
}

// A row is shown when both its conditions hold. A flag of -1 is no condition, and invert asks for
// the flag to be off: speed_0 needs flag 6 on and EP_0 needs it off, so exactly one of them shows.
bool mcockpit_row_shown(const uint8_t* set, int r) {
  const MCockpitPanelRow& row = s_PanelInfo[r];
  const auto ok = [set](int flag, int invert) { return flag < 0 || (set[flag] != 0) != (invert != 0); };
  return ok(row.flagA, row.invertA) && ok(row.flagB, row.invertB);
}

void __RefreshCockpitMarker(stMobj* o) {
  stCockpitSys& S = *sys(o);
  for (int r = 0; r < MCOCKPIT_PANEL_ROWS; ++r) {
    stMobj* s = S.sprite[r];
    if (!s) continue;
    DF_MOBJ_SetDrawEnable(s, mcockpit_row_shown(S.set, r) ? 1 : 0);
    // Tints from S.colour, not from the index in S.set, so after a colour change refresh_colour
    // has to run first.
    if (s_PanelInfo[r].coloured) UnitSprite_SetMultiply(s, &S.colour);
    // The three wep rows shift by -6 in y while flag 4 is off.
    if (r >= 10 && r <= 12) {
      const stMenuIVec2 at{0, S.set[4] ? 0 : -6};
      UnitSprite_SetPosition(s, &at);
    }
  }
}

stMobj* DF_MCOCKPIT_NewSystem(stMobj* garage, int player, int split) {
  stMobj* o = DF_MOBJ_GetNewObject(garage);
  if (!o) return nullptr;
  o->kind = MOBJ_SCREEN;
  o->state = MOBJ_FADE_IN;
  stCockpitSys& S = *sys(o);
  S.player = uint8_t(player & 1);
  S.split = split ? 1 : 0;
  S.count = S.split ? 1 : 2;
  S.helpBase = S.split ? HELP_BASE_SPLIT : HELP_BASE;
  // This label is popped in the leaving fade-out, and the child screens push and pop their own in
  // between, so the pairs must stay balanced.
  DF_MBACK_PushSceneLabel(SCENE_LABEL);
  for (int k = 0; k < M_RK_SLOTS; ++k)
    if (stMenuRK* m = M_RKp[M_RK_SLOTS * S.player + k]) DF_M_RK_SetFadeOut(m, MECH_FADE, 0.0f);
  DF_MBACK_SetSpotLightFadeOut();
  DF_MVIEW_MotionStart(MViewp, CAMERA_MOTION);
  // Saved before the fade-in aligns and advances the work pointer, so that leaving gives back both
  // the padding and the bundle.
  S.savedWorkp = MenuWorkp;
  const StGameData& g = g_gamedata[S.player];
  for (int i = 0; i < 8; ++i) S.set[i] = uint8_t((g.cockpitWord >> i) & 1);
  S.set[MCOCKPIT_ANY_ENEMY] = uint8_t(S.set[0] | S.set[1] | S.set[2] | S.set[3]);
  S.set[MCOCKPIT_COLOUR] = uint8_t(g.cockpitColor);
  const stMenuRK* shown = M_RKp[M_RK_SLOTS * S.player];
  const _stMModel* head = shown ? shown->drawModel[M_RK_HEAD].get() : nullptr;
  uint8_t rec[48];
  // Byte 40 of the shown mech's head part record selects the panel layout: 0 takes PANEL_LAYOUT,
  // anything else PANEL_LAYOUT_COMPANY. With no mech or head a null name is passed.
  MASMD_CopyRecord(rec, sizeof rec, head ? DF_MMODEL_GetPartsName(head) : nullptr);
  S.set[MCOCKPIT_COMPANY] = rec[40];
  refresh_colour(S);
  o->play = __PlayCockpitSystemFadeIn;
  o->draw = __DrawCockpitSystem;
  return o;
}
