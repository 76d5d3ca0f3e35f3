// The emblem selection screen: the preset emblems of disc file 4117 in a scrolling grid; the one
// chosen is written into the emblem image of the mech's player.
#include "src/menu/msemb.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "runtime/log/log.h"
#include "src/lib/binder.h"
#include "src/lib/cdvd.h"
#include "src/lib/file.h"
#include "src/lib/layout.h"
#include "src/menu/emb.h"
#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/marena.h"
#include "src/menu/mback.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj2.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mpaint.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"
#include "src/menu/mview.h"
#include "src/menu/windowex.h"

namespace {

constexpr int SND_MOVE = 1001, SND_DECIDE = 1002, SND_BACK = 1003, SND_REFUSE = 1009;
constexpr int SCENE_LABEL = 40;
constexpr int VIEW_IN = 51, VIEW_OUT = 33;
constexpr int HELP = 103132, LOCKED_TEXT = 103160, MSG_ASK = 200010;
constexpr int GUIDE_PAGE = 35;
constexpr int LAYOUT = 1060;
constexpr int WAIT_FRAMES = 5, MOVE_FRAMES = 5, MECH_OUT = 5, MECH_IN = 15;
constexpr int INSET = 6;
constexpr uint32_t WHITE = 0x80808080u;

// Steps of the fade-in: let the previous screen leave, wait for the preset file, wait for the
// camera motion.
enum : uint8_t { P_WAIT = 0, P_READ, P_MOTION };

stMsembSystem* sys(stMobj* s) { return s->as<stMsembSystem>(); }
stMsembItem* itm(stMobj* o) { return o->as<stMsembItem>(); }
void voice(int id) { g_menuSnd.voice_call(id, 127); }
// There are two pads, so players 2 and 3 map to pads 0 and 1.
const stMPad& pad_of(int player) { return MPad[player & 1]; }
bool pressed(int player, int b) { return pad_of(player).hold[b] == 1; }
// The repeat flags are packed eight to a byte: button 10 is bit 2 of byte 1.
bool repeat(int player, int b) { return pad_of(player).repeat[b / 8] & (1u << (b % 8)); }
const char* message_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 1, uint32_t(id)); }
const char* info_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 0, uint32_t(id)); }
bool disc_busy() { return Cdvd_IsBusy() || Cdvd_CdSync() == 1 || File_IsAsyncBusy(); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// ---- the preset file ----

// Keeps only the entries whose image lies whole inside the file, so that the rest registers and
// shows; the presets missing then answer absent. One line when any is missing.
void keep_whole_images(uint8_t* file, uint32_t size) {
  if (size < BINDER_HEADER) {
    plat_log("msemb: preset file %d holds no table (%u bytes); no presets shown", MSEMB_FILE, size);
    return;
  }
  // The entry count in the file is capped by the entries that fit behind the header, so a wrong
  // count cannot lead the loop past the end.
  const uint32_t room = (size - BINDER_HEADER) / sizeof(BinderEntry);
  const uint32_t n = std::min(le32(file + 16), room);
  BinderEntry* e = reinterpret_cast<BinderEntry*>(file + BINDER_HEADER);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t off = e[i].offset;
    // The image header itself must lie inside the file before its sizes are read.
    const uint32_t bytes = off < size && size - off >= 32 ? MenuTex_Tm2Bytes(file + off) : 0;
    // Compacts the table in place; kept does not pass i, so no unread entry is overwritten. The
    // size is compared with size - off because off + bytes could overflow.
    if (off < size && bytes && bytes <= size - off) e[kept++] = e[i];
  }
  put_le32(file + 16, kept);
  // Counts with the same id range and size test that msemb_preset uses, so the log agrees with
  // what can be chosen.
  int presets = 0;
  for (uint32_t i = 0; i < kept; ++i)
    if (e[i].id >= MSEMB_FIRST_ID && e[i].id < MSEMB_FIRST_ID + MSEMB_PRESETS &&
        size - e[i].offset >= uint32_t(EMBLEM_IMAGE_BYTES))
      ++presets;
  if (presets < MSEMB_PRESETS || kept < n)
    plat_log("msemb: preset file %d holds %d of %d presets whole; the others stay empty", MSEMB_FILE, presets,
             MSEMB_PRESETS);
}

void free_bundle(stMsembSystem& S) {
  // Unregistering needs the bundle's address, so it happens while the memory is still held. After
  // a failed read or registration just the memory is released.
  if (S.registered) MenuTex_UnRegisterBndTexture(S.bundle.get());
  S.registered = 0;
  if (uint8_t* b = S.bundle) DF_MMM_Free(0, b);
  S.bundle = nullptr;
  S.bundleSize = 0;
}

// ---- the items ----

bool locked(const stMsembSystem& S, int i) { return i == MSEMB_LOCKED_ITEM && !S.unlocked; }

void set_alpha(stMobj* o, int alpha) {
  if (!o) return;
  // Alpha runs from 0 to 128 here, not to 255, and sits in the top byte of the colour. Objects of
  // other kinds are left as they are.
  const uint32_t a = uint32_t(std::clamp(alpha, 0, 128));
  if (o->kind == MOBJ_STRING || o->kind == MOBJ_STRING2) {
    stMobjString* v = o->as<stMobjString>();
    v->colour = (v->colour & 0x00FFFFFFu) | a << 24;
  } else if (o->kind == MOBJ_SPRITE || o->kind == MOBJ_SPRITE2) {
    stMobjSprite* v = o->as<stMobjSprite>();
    v->colour = (v->colour & 0x00FFFFFFu) | a << 24;
  }
}

int item_alpha(const stMsembItem& I) {
  // Integer steps between the two ends: from 0 to 128 at count 2 gives 128 * 2 / 5 = 51, and count
  // 5 gives exactly 128.
  return I.alphaFrom + (I.alphaTo - I.alphaFrom) * I.alphaCount / MOVE_FRAMES;
}

void item_show(stMobj* o) {
  stMsembItem& I = *itm(o);
  const int a = item_alpha(I);
  const bool on = a > 0;
  for (stMobj* c : {I.window.get(), I.image.get(), I.locked.get()}) DF_MOBJ_SetDrawEnable(c, on);
  // The cursor takes no alpha; it is switched on as soon as the item is visible at all and
  // selected.
  DF_MOBJ_SetDrawEnable(I.cursor, on && I.selected);
  set_alpha(I.image, a);
  set_alpha(I.locked, a);
  if (stMobj* w = I.window) {
    const uint32_t colour = (WHITE & 0x00FFFFFFu) | uint32_t(a) << 24;
    WindowEx_SetColor(w, &colour);
  }
}

// Moves every part of an item by dy pixels.
void item_shift(stMobj* o, int dy) {
  if (!dy) return;
  stMsembItem& I = *itm(o);
  const stMenuIVec2 d{0, dy};
  if (stMobj* w = I.window) WindowEx_MoveAddPos(w, &d, 0);
  if (stMobj* c = I.image) c->as<stMobjSprite>()->rect.y += dy;
  if (stMobj* c = I.cursor) {
    stMobjBlinkSprite* b = c->as<stMobjBlinkSprite>();
    DF_MOBJ2_SetBlinkSpritePos(c, b->sprite.rect.x, b->sprite.rect.y + dy);
  }
  if (stMobj* c = I.locked) {
    const stMobjString* v = c->as<stMobjString>();
    DF_MOBJ_SetStringPos(c, v->x, v->y + dy);
  }
}

void __PlaySEmbItem(stMobj* o) {
  stMsembItem& I = *itm(o);
  if (I.moveCount < MOVE_FRAMES) ++I.moveCount;
  if (I.alphaCount < MOVE_FRAMES) ++I.alphaCount;
  // The position is computed from both ends instead of being added up, so rounding does not
  // accumulate. A move from 0 to 52 passes 10, 20, 31, 41 and 52; atY remembers what was applied,
  // and the difference is the shift.
  const int y = I.fromY + (I.toY - I.fromY) * I.moveCount / MOVE_FRAMES;
  item_shift(o, y - I.atY);
  I.atY = int16_t(y);
  item_show(o);
}

void item_fade_to(stMsembItem& I, int to) {
  if (I.alphaTo == to) return;
  // A new fade starts from the alpha shown at this moment, so reversing halfway causes no jump. A
  // fade already heading for the same value is not restarted.
  I.alphaFrom = int16_t(item_alpha(I));
  I.alphaTo = int16_t(to);
  I.alphaCount = 0;
}

// Builds one grid cell. The layout supplies the windows of the first row by column, so the cell is
// made there and then shifted down to its row. S.unlocked must be set beforehand, because it
// decides between image and text.
stMobj* new_item(stMobj* s, int i) {
  stMsembSystem& S = *sys(s);
  stMobj* o = DF_MOBJ_GetNewObject(s);
  if (!o) return nullptr;
  o->kind = MOBJ_SCREEN;
  stMsembItem& I = *itm(o);
  I.index = int8_t(i);
  const int column = i % MSEMB_COLUMNS;
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(LAYOUT);
  char name[16];
  std::snprintf(name, sizeof name, "ita_%d", column);
  I.window = WindowEx_NewFromLayout(o, 0, layout, name);
  stMenuRect r{};
  if (stMobj* w = I.window) WindowEx_GetRect(w, &r);
  I.cursor = DF_MOBJ2_NewBlinkSpriteFromLayoutName(o, layout, "select_0", 0, 0);
  if (stMobj* c = I.cursor) {
    stMobjBlinkSprite* b = c->as<stMobjBlinkSprite>();
    // The layout has the cursor for column 0, so other columns are reached by whole column steps.
    DF_MOBJ2_SetBlinkSpritePos(c, b->sprite.rect.x + column * MSEMB_COLUMN_STEP, b->sprite.rect.y);
  }
  if (locked(S, i)) {
    I.locked = DF_MOBJ_NewString(o, 0, LOCKED_TEXT, 0, 0, r.x + INSET, r.y + INSET, nullptr, 0, 0);
  } else {
    // The image leaves a border of 6 pixels on each side, so its width and height are 12 less than
    // the window's, but not below 0.
    const stMenuRect rect{r.x + INSET, r.y + INSET, std::max(r.w - 2 * INSET, 0), std::max(r.h - 2 * INSET, 0)};
    const stMenuRect uv{0, 0, EMBLEM_SIDE, EMBLEM_SIDE};
    const int id = i == MSEMB_LOCKED_ITEM ? MSEMB_FIRST_ID + MSEMB_LOCKED_ITEM : MSEMB_FIRST_ID + i;
    I.image = DF_MOBJ_QVNewSprite(o, id, &rect, &uv, &WHITE, 0, 0, 1, 0);
  }
  const int y = (i / MSEMB_COLUMNS) * MSEMB_ROW_STEP;
  item_shift(o, y);
  // Start, target and applied position are equal and the move count is at its end, so the item
  // rests in place while its alpha alone fades in.
  I.fromY = I.toY = I.atY = int16_t(y);
  I.moveCount = MOVE_FRAMES;
  I.alphaFrom = 0;
  I.alphaTo = int16_t(i / MSEMB_COLUMNS < MSEMB_ROWS_SHOWN ? 128 : 0);
  I.alphaCount = 0;
  item_show(o);
  o->play = __PlaySEmbItem;
  return o;
}

void delete_obj(gptr<stMobj>& o) {
  if (stMobj* p = o) MobjRequestDelete(p);
  o = nullptr;
}

void delete_item(gptr<stMobj>& g) {
  stMobj* o = g;
  if (!o) return;
  stMsembItem& I = *itm(o);
  // The parts are deleted before the item that owns them, and the window goes through its own
  // delete function.
  if (stMobj* w = I.window) WindowEx_Delete(w);
  I.window = nullptr;
  delete_obj(I.cursor);
  delete_obj(I.image);
  delete_obj(I.locked);
  MobjRequestDelete(o);
  g = nullptr;
}

// An old cursor of -1 means that nothing was selected before, as on the first call.
void select(stMsembSystem& S, int old_cursor) {
  if (old_cursor >= 0)
    if (stMobj* o = S.item[old_cursor]) itm(o)->selected = 0;
  if (stMobj* o = S.item[S.cursor]) itm(o)->selected = 1;
}

// Every item moves to its row below the first shown row and fades by whether it is shown.
void place_items(stMsembSystem& S) {
  for (int i = 0; i < MSEMB_PRESETS; ++i) {
    stMobj* o = S.item[i];
    if (!o) continue;
    stMsembItem& I = *itm(o);
    const int row = i / MSEMB_COLUMNS - S.top;
    const int y = row * MSEMB_ROW_STEP;
    if (y != I.toY) {
      // The move starts from the position currently applied, so scrolling again during a move
      // continues smoothly. Items whose target is unchanged keep their running move.
      I.fromY = I.atY;
      I.toY = int16_t(y);
      I.moveCount = 0;
    }
    item_fade_to(I, row >= 0 && row < MSEMB_ROWS_SHOWN ? 128 : 0);
  }
}

// The first shown row follows the cursor: below the second shown row it becomes the second, above
// the first it becomes the first.
void follow_cursor(stMsembSystem& S) {
  const int row = S.cursor / MSEMB_COLUMNS;
  // Starts from where the pending scroll will end, not from the row shown now, so quick cursor
  // steps do not add up wrongly. With two rows shown, top 0 and the cursor on row 3, want and
  // scroll both become 2.
  int want = S.top + S.scroll;
  if (row > want + MSEMB_ROWS_SHOWN - 1) want = row - (MSEMB_ROWS_SHOWN - 1);
  if (row < want) want = row;
  S.scroll = int8_t(want - S.top);
}

void fade_out(stMobj* s) {
  stMsembSystem& S = *sys(s);
  for (auto& g : S.item)
    if (stMobj* o = g) item_fade_to(*itm(o), 0);
  for (auto& a : S.arrow) DF_MOBJ_SetFadeOut(a);
  DF_M1HELP_FadeOut();
  if (MViewp) DF_MVIEW_MotionStart(MViewp, VIEW_OUT);
  S.frame = 0;
  s->state = MOBJ_FADE_OUT;
  s->play = __PlaySEmbSystemFadeOut;
}

}  // namespace

// Returns a pointer into the bundle, valid until free_bundle. Null means an index out of range, no
// loaded file, or an entry that is absent or too short for a whole emblem image.
const uint8_t* msemb_preset(stMobj* s, int i) {
  stMsembSystem& S = *sys(s);
  const uint8_t* file = S.bundle;
  if (!file || i < 0 || i >= MSEMB_PRESETS || S.bundleSize < BINDER_HEADER) return nullptr;
  const uint32_t n = std::min(le32(file + 16), uint32_t((S.bundleSize - BINDER_HEADER) / sizeof(BinderEntry)));
  const BinderEntry* e = reinterpret_cast<const BinderEntry*>(file + BINDER_HEADER);
  for (uint32_t k = 0; k < n; ++k)
    if (e[k].id == MSEMB_FIRST_ID + i && e[k].offset < S.bundleSize &&
        S.bundleSize - e[k].offset >= uint32_t(EMBLEM_IMAGE_BYTES))
      return file + e[k].offset;
  return nullptr;
}

stMobj* DF_MSEMB_NewSystem(stMobj* parent, int player, stMenuRK* mech) {
  stMobj* s = DF_MOBJ_GetNewObject(parent);
  if (!s) return nullptr;
  s->kind = MOBJ_SCREEN;
  s->state = MOBJ_FADE_IN;
  stMsembSystem& S = *sys(s);
  S.player = uint8_t(player & 3);
  // A menu mech carries no emblem: it shows the one of the player it belongs to.
  if (mech) S.target = EmblemTM2[mech->player < 4 ? mech->player : mrm_emblem_player() & 3];
  else S.target = EmblemTM2[player & 3];
  // Without a mech given, the first slot of the player's side is used. That mech is faded out here
  // and faded in again when the screen closes.
  S.mech = mech ? mech : M_RKp[M_RK_SLOTS * (player & 1)].get();
  if (stMenuRK* m = S.mech) DF_M_RK_SetFadeOut(m, MECH_OUT, 0.0f);
  // Balanced by the pop at the end of the fade-out.
  DF_MBACK_PushSceneLabel(SCENE_LABEL);
  s->play = __PlaySEmbSystemFadeIn;
  return s;
}

// One step per call, so the menu keeps running while the disc reads. The items are built after the
// read because their images refer to the registered textures.
void __PlaySEmbSystemFadeIn(stMobj* s) {
  stMsembSystem& S = *sys(s);
  switch (S.phase) {
    case P_WAIT: {
      if (++S.frame < WAIT_FRAMES) return;
      if (MViewp) DF_MVIEW_MotionStart(MViewp, VIEW_IN);
      DF_M1HELP_SetString(info_text(HELP));
      DF_M1HELP_FadeIn();
      const int size = Cdvd_GetSizeByte(MSEMB_FILE);
      if (size > 0) {
        // Rounds up to whole 2048-byte blocks, so 5000 bytes take 6144. bundleSize keeps the exact
        // size, since the table checks must not count the padding.
        const uint32_t capacity = (uint32_t(size) + 2047u) & ~2047u;
        S.bundle = static_cast<uint8_t*>(DF_MMM_Alloc(0, int(capacity)));
        // bundleSize stays 0 if the memory or the read request fails; the next phase takes that as
        // the sign of failure.
        if (S.bundle && File_ReadFit(MSEMB_FILE, S.bundle.get(), capacity, 0)) S.bundleSize = uint32_t(size);
      }
      S.phase = P_READ;
      return;
    }
    case P_READ: {
      if (disc_busy()) return;
      if (S.bundleSize && File_GetResult()) {
        // Incomplete entries must be removed before the registration sees the table.
        keep_whole_images(S.bundle, S.bundleSize);
        S.registered = uint8_t(MenuTex_RegisterBndTexture(S.bundle.get(), S.bundleSize) ? 1 : 0);
      } else {
        plat_log("msemb: preset file %d could not be read; no presets shown", MSEMB_FILE);
        // The screen still opens without the file: the items are built, and choosing one is
        // refused because msemb_preset finds nothing.
        free_bundle(S);
      }
      S.unlocked = uint8_t(MAppellationMng_IsTopAppellation() ? 1 : 0);
      for (int i = 0; i < MSEMB_PRESETS; ++i) S.item[i] = new_item(s, i);
      select(S, -1);
      const _LO_HEADER* layout = LAYOUT_GetLayoutData(LAYOUT);
      static const char* const arrows[2] = {"yaji_ue_0", "yaji_shita_0"};
      for (int a = 0; a < 2; ++a) {
        LoLayoutData d{};
        DF_LO_GetLayoutData(layout, arrows[a], 0, &d);
        S.arrow[a] = DF_MOBJ_NewSpriteFromLayout(s, &d);
        DF_MOBJ_SetFadeIn(S.arrow[a]);
      }
      S.phase = P_MOTION;
      return;
    }
    default:
      if (MViewp && !DF_MVIEW_MotionSync(MViewp)) return;
      s->state = MOBJ_STABLE;
      s->play = __PlaySEmbSystem;
      return;
  }
}

void __PlaySEmbSystem(stMobj* s) {
  stMsembSystem& S = *sys(s);
  // Scrolling comes before the input checks, so a pending scroll goes on while the key guide takes
  // the input.
  if (S.scroll) {
    // At most two rows a frame: a pending scroll of 3 is done as 2 and then 1, and place_items
    // redirects the moves both times.
    const int step = std::clamp<int>(S.scroll, -2, 2);
    S.top = int8_t(S.top + step);
    S.scroll = int8_t(S.scroll - step);
    place_items(S);
  }
  const int p = S.player;
  if (MenuKeyGuide_TakeInput(p, GUIDE_PAGE)) return;
  if (DF_MDIALOG_IsPlay()) return;
  if (pressed(p, MPAD_CIRCLE)) {
    voice(SND_BACK);
    fade_out(s);
    return;
  }
  if (pressed(p, MPAD_CROSS)) {
    // Refused before the question is asked, so the dialog opens just for a preset that can be
    // copied.
    if (locked(S, S.cursor) || !msemb_preset(s, S.cursor)) {
      voice(SND_REFUSE);
      return;
    }
    voice(SND_DECIDE);
    DF_MDIALOG_Open(2, message_text(MSG_ASK), nullptr, 0, 0, 0, 1, 0);
    s->state = 3;
    s->play = __DlgSEmbSystem;
    return;
  }
  const int old = S.cursor;
  int column = S.cursor % MSEMB_COLUMNS, row = S.cursor / MSEMB_COLUMNS;
  // One direction counts per frame, with right tested first. Both axes wrap within the grid;
  // adding the count minus one steps back without a negative remainder.
  if (repeat(p, MPAD_RIGHT)) column = (column + 1) % MSEMB_COLUMNS;
  else if (repeat(p, MPAD_LEFT)) column = (column + MSEMB_COLUMNS - 1) % MSEMB_COLUMNS;
  else if (repeat(p, MPAD_UP)) row = (row + MSEMB_ROWS - 1) % MSEMB_ROWS;
  else if (repeat(p, MPAD_DOWN)) row = (row + 1) % MSEMB_ROWS;
  S.cursor = int8_t(row * MSEMB_COLUMNS + column);
  if (S.cursor == old) return;
  voice(SND_MOVE);
  select(S, old);
  follow_cursor(S);
}

void __DlgSEmbSystem(stMobj* s) {
  stMsembSystem& S = *sys(s);
  const int r = DF_MDIALOG_Sync();
  if (!(r & MDLG_CLOSED)) return;
  // Once the dialog has closed, a result other than exactly MDLG_FIRST returns to the grid with
  // the emblem unchanged.
  if (r != MDLG_FIRST) {
    s->state = MOBJ_STABLE;
    s->play = __PlaySEmbSystem;
    return;
  }
  // Two pointers are passed: one just behind the image header, where the pixels begin, and one
  // just behind the pixels. The bundle is still loaded here, as it is freed at the end of the
  // fade-out.
  if (const uint8_t* preset = msemb_preset(s, S.cursor))
    DF_EMB_MakeTm2(S.target.get(), preset + EMBLEM_HEADER_BYTES, preset + EMBLEM_HEADER_BYTES + EMBLEM_PIXEL_BYTES);
  fade_out(s);
}

void __PlaySEmbSystemFadeOut(stMobj* s) {
  stMsembSystem& S = *sys(s);
  // The wait of 5 calls matches the 5 steps of the item fade.
  if (++S.frame < WAIT_FRAMES) return;
  // Items and arrows go before the bundle, because the item images use textures registered from
  // it.
  for (auto& g : S.item) delete_item(g);
  for (auto& a : S.arrow) delete_obj(a);
  free_bundle(S);
  DF_MBACK_PopSceneLabel();
  if (stMenuRK* m = S.mech) DF_M_RK_SetFadeIn(m, MECH_IN, 0.0f);
  DF_MOBJ_Finish(s);
}
