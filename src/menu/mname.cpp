// The name menu and the character entry.
#include "src/menu/mname.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "runtime/log/log.h"
#include "src/lib/layout.h"
#include "src/main/gamedata.h"
#include "src/main/playerinfo.h"
#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/mback.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mobj2.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mstr.h"
#include "src/menu/mview.h"
#include "src/menu/unitsprite.h"
#include "src/menu/windowex.h"

// Each block is columns, rows, x, y. Keys are numbered block by block and row by row, so the block
// order must match the key tables: page 0 gives 40 + 24 + 14 keys, the end key as number 78, then
// 48 more, 127 in all. A 1 x 1 block is the end key and a 0 x 0 block is filler that the loops
// skip.
const int16_t mname_blocks[2][MNAME_BLOCKS][4] = {
    {{5, 8, 54, 96}, {3, 8, 226, 96}, {2, 7, 322, 96}, {1, 1, 322, 320}, {6, 8, 398, 96}},
    {{10, 6, 126, 104}, {2, 5, 446, 104}, {1, 1, 446, 264}, {0, 0, 0, 0}, {0, 0, 0, 0}},
};

// Codes are stored with the lead byte high. Entries follow the blocks of page 0, so moving a code
// moves the key on screen. 0x8140 is the full-width space and types like any other key; only
// 0x0000 marks the end key.
const uint16_t mname_keys0[MNAME_KEYS0] = {
    0x8250, 0x8251, 0x8252, 0x8253, 0x8254,  // １２３４５
    0x8255, 0x8256, 0x8257, 0x8258, 0x824F,  // ６７８９０
    0x8754, 0x8755, 0x8756, 0x8757, 0x8758,  // ⅠⅡⅢⅣⅤ
    0x8759, 0x875A, 0x875B, 0x8140, 0x875D,  // ⅥⅦⅧ　Ⅹ
    0x8260, 0x8261, 0x8262, 0x8263, 0x8264,  // ＡＢＣＤＥ
    0x8265, 0x8266, 0x8267, 0x8268, 0x8269,  // ＦＧＨＩＪ
    0x826A, 0x826B, 0x826C, 0x826D, 0x826E,  // ＫＬＭＮＯ
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273,  // ＰＱＲＳＴ
    0x8274, 0x8275, 0x8276,                  // ＵＶＷ
    0x8279, 0x8140, 0x8140,                  // Ｚ　　
    0x8281, 0x8282, 0x8283,                  // ａｂｃ
    0x8286, 0x8287, 0x8288,                  // ｆｇｈ
    0x828B, 0x828C, 0x828D,                  // ｋｌｍ
    0x8290, 0x8291, 0x8292,                  // ｐｑｒ
    0x8295, 0x8296, 0x8297,                  // ｕｖｗ
    0x829A, 0x8140, 0x8140,                  // ｚ　　
    0x8277, 0x8278,                          // ＸＹ
    0x8140, 0x8140,                          // 　　
    0x8284, 0x8285,                          // ｄｅ
    0x8289, 0x828A,                          // ｉｊ
    0x828E, 0x828F,                          // ｎｏ
    0x8293, 0x8294,                          // ｓｔ
    0x8298, 0x8299,                          // ｘｙ
    0x0000,                                  // the end key
    0x839F, 0x83A0, 0x83A1, 0x83A2, 0x83A3, 0x83A4,  // ΑΒΓΔΕΖ
    0x83A5, 0x83A6, 0x83A7, 0x83A8, 0x83A9, 0x83AA,  // ΗΘΙΚΛΜ
    0x83AB, 0x83AC, 0x83AD, 0x83AE, 0x83AF, 0x83B0,  // ΝΞΟΠΡΣ
    0x83B1, 0x83B2, 0x83B3, 0x83B4, 0x83B5, 0x83B6,  // ΤΥΦΧΨΩ
    0x83BF, 0x83C0, 0x83C1, 0x83C2, 0x83C3, 0x83C4,  // αβγδεζ
    0x83C5, 0x83C6, 0x83C7, 0x83C8, 0x83C9, 0x83CA,  // ηθικλμ
    0x83CB, 0x83CC, 0x83CD, 0x83CE, 0x83CF, 0x83D0,  // νξοπρσ
    0x83D1, 0x83D2, 0x83D3, 0x83D4, 0x83D5, 0x83D6,  // τυφχψω
};

// Page 1 uses the same scheme: 60 keys of the 10 x 6 block, 10 of the 2 x 5 block, then the end
// key as number 70, the last one here.
const uint16_t mname_keys1[MNAME_KEYS1] = {
    0x8148, 0x8149, 0x8195, 0x8145, 0x8144, 0x8143, 0x8151, 0x815E, 0x815F, 0x8146,  // ？！＆・．，＿／＼：
    0x8169, 0x816A, 0x8175, 0x8176, 0x816F, 0x8170, 0x8165, 0x8166, 0x8167, 0x8168,  // （）「」｛｝‘’“”
    0x817B, 0x817C, 0x817D, 0x817E, 0x8180, 0x8181, 0x8182, 0x8183, 0x8184, 0x8185,  // ＋－±×÷＝≠＜＞≦
    0x8187, 0x8188, 0x8189, 0x818A, 0x8196, 0x8197, 0x8198, 0x81A6, 0x81A7, 0x81CD,  // ∞∴♂♀＊＠§※〒∀
    0x81AA, 0x81AB, 0x81A9, 0x81A8, 0x819B, 0x817E, 0x81A0, 0x81A2, 0x819E, 0x81A4,  // ↑↓←→○×□△◇▽
    0x818F, 0x8190, 0x8191, 0x8192, 0x818E, 0x818B, 0x8193, 0x818C, 0x818D, 0x8140,  // ￥＄￠￡℃°％′″　
    0x8147, 0x8163,                                                                  // ；…
    0x8140, 0x8140,                                                                  // 　　
    0x8186, 0x81E3,                                                                  // ≧√
    0x8194, 0x81F3,                                                                  // ＃♭
    0x8199, 0x81F4,                                                                  // ☆♪
    0x0000,                                                                          // the end key
};

namespace {

constexpr int SND_MOVE = 1001, SND_DECIDE = 1002, SND_BACK = 1003;
// MENU_REBUILD is a starting value for the menu's counter. As it is already above MENU_OPEN_WAIT,
// a menu that is shown again skips the opening frames.
constexpr int FADE_FRAMES = 6, MENU_LEAVE_FRAMES = 7, MENU_OPEN_WAIT = 2, MENU_REBUILD = 15;
constexpr int VIEW_NAME = 33, VIEW_ENTRY = 50, VIEW_GARAGE = 10;
constexpr int LABEL_MENU = 42, LABEL_PILOT = 43, LABEL_MECH = 44;
constexpr int GUIDE_MENU = 20, GUIDE_ENTRY = 21, GUIDE_OTHER = 1;
// These are bases for sums: a mech's slot is added to STR_MECH and the page to STR_PAGE, while
// STR_COMPUTER is an offset on top of a title's number. Slot 2 gives 102002, just below STR_PILOT,
// so a slot beyond 2 would run into the pilot's string.
constexpr int STR_MECH = 102000, STR_PILOT = 102003, STR_PAGE = 102004, STR_KEY = 102009;
constexpr int HELP_PILOT = 102010, HELP_MECH = 102011, STR_COMPUTER = 2000;
constexpr int MSG_MECH = 200003, MSG_PILOT = 200006, MSG_COMPUTER = 200009, MSG_NEW_GAME = 200011,
              MSG_NEW_GAME_INTRO = 200012;
constexpr int MECH_FADE_OUT = 5, MECH_FADE_IN = 15;
constexpr int NAME_X = 213, NAME_Y = 60, CURSOR_X = 213, CURSOR_EDIT_X = 211, CURSOR_Y = 58, CURSOR_STEP = 18;
constexpr int CURSOR_SIZE = 22, KEY_SIZE = 26, KEY_PITCH = 32, END_KEY_W = 58;
// Keys and the name are full-width Shift-JIS text: only the glyph font draws it (the texture font
// knows Latin capitals, digits and punctuation only). Its 18 x 18 glyph sits in the middle of a
// key window and advances by the cursor's step.
constexpr int GLYPH_FONT = 3, KEY_GLYPH_OFFSET = (KEY_SIZE - 18) / 2;
constexpr int PAGE_X = 159, PAGE_Y = 359, PAGE_W = 128, PAGE_H = 21, PAGE_STEP = 192;
constexpr int END_MARK_TEX = 1004;
constexpr uint32_t TEXT_COLOUR = 0x80808080u, KEY_COLOUR = 0x80808080u, HIGHLIGHT_COLOUR = 0x80808080u;

// Steps of the character entry's fade-in and page switch.
enum : uint8_t { E_WAIT = 0, E_SHOW, E_INTRO, E_PAGE_OUT, E_PAGE_IN };
// Steps of the name menu's fade-in and closing.
enum : uint8_t { M_WAIT = 0, M_SHOW, M_VIEW };

stMNameEdit2* entry_of(stMobj* o) { return o->as<stMNameEdit2>(); }
stMNameEdit* menu_of(stMobj* o) { return o->as<stMNameEdit>(); }

void voice(int id) { g_menuSnd.voice_call(id, 127); }
// The mask keeps the index within 0 and 1 whatever number is passed in.
const stMPad& pad(int player) { return MPad[player & 1]; }
// Only a hold value of exactly 1 counts, so a button whose value has gone past 1 does not trigger
// again.
bool pressed(int player, int b) { return pad(player).hold[b] == 1; }
// Repeat flags are packed eight to a byte: button 10 is bit 2 of byte 1.
bool repeat(int player, int b) { return pad(player).repeat[b / 8] & (1u << (b % 8)); }
const char* info_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 0, uint32_t(id)); }

// The current menu mech of a player (the first of its three), null for a player without one.
stMenuRK* mech_of(int player, int k);
stMenuRK* current_mech(int player) { return mech_of(player, 0); }

// M_RKp is one flat array with M_RK_SLOTS entries per player. The player is range-checked here but
// k is not, so callers must keep it below M_RK_SLOTS.
stMenuRK* mech_of(int player, int k) {
  return player >= 0 && player < M_RK_PLAYERS ? M_RKp[M_RK_SLOTS * player + k].get() : nullptr;
}

// A stored name into a 48-byte buffer: at most its first 24 bytes up to a zero byte, the rest
// zero. A stored name has no guaranteed terminator.
void read_name(char* dst, const char* src) {
  // Clearing all 48 bytes first puts a zero after a full 24-byte name and leaves no stray bytes
  // behind it, which the later memcmp of whole buffers relies on. A null source gives an empty
  // name.
  std::memset(dst, 0, 2 * MNAME_BYTES);
  if (src) std::memcpy(dst, src, strnlen(src, MNAME_BYTES));
}

const char* pilot_name(int player) { return Game_GetName(player); }

// A null handle, an unused object and one already marked for deletion all count as gone, so the
// waiting loops built on this do not hang on objects that could not be made.
bool alive(stMobj* o) { return o && (o->flags & MOBJ_USED) && !(o->flags & MOBJ_DELETE); }
bool fading_in(stMobj* o) { return alive(o) && o->state == MOBJ_FADE_IN; }

// ---- the character entry ----

void __PlayNameEditSystem2(stMobj* s);
void __PlayNameEditDispatch2(stMobj* s);
void __PlayNameEditSystemFadeOut2(stMobj* s);
void __PageFadeInOut(stMobj* s);

// Gives the number of the key under the cursor, or -1 for an empty cell. The masks keep the lookup
// inside 8 rows and 16 columns.
int key_under(const stMNameEdit2& E) {
  const MNameWork& W = *E.work;
  return W.map[E.cursorRow & 7][E.cursorCol & 15];
}

// Turns a key number into its window. The -1 of an empty cell becomes null, so results of
// key_under can be passed in unchecked.
stMobj* key_window(const stMNameEdit2& E, int key) {
  return key >= 0 && key < MNAME_KEYS_MAX ? E.work->key[key].get() : nullptr;
}

// The end key is recognised by its two zero bytes, not by its number, because the number differs
// between the pages (78 and 70).
bool is_end_key(const stMNameEdit2& E, int key) {
  const MNameWork& W = *E.work;
  return key >= 0 && key < MNAME_KEYS_MAX && W.str[key][0] == 0 && W.str[key][1] == 0;
}

void place_cursor(stMNameEdit2& E, int x) {
  E.cursorX = int16_t(x);
  const stMenuRect r{x, CURSOR_Y, CURSOR_SIZE, CURSOR_SIZE};
  WindowEx_Move(E.cursor, &r, 1);
}

// The cursor after an edit: one step per character, the last one kept under the twelfth.
int edit_x(int pos) { return CURSOR_EDIT_X + CURSOR_STEP * (pos < MNAME_CHARS ? pos : MNAME_CHARS - 1); }

// len counts bytes and pos counts characters of two bytes. Rounding up makes an odd stored length
// count its last byte as a character: 5 bytes give position 3.
void set_pos_from_len(stMNameEdit2& E) { E.pos = uint8_t((E.len + 1) / 2); }

// The first text of a screen is set and faded in; later ones replace the text of help that is
// already showing.
void show_help(int id, bool first) {
  if (first) {
    DF_M1HELP_SetString(info_text(id));
    DF_M1HELP_FadeIn();
  } else {
    DF_M1HELP_ChangeString(info_text(id));
  }
}

// __NameEditChangePage: the key map, key strings and key windows of the page.
void __NameEditChangePage(stMobj* s) {
  stMNameEdit2& E = *entry_of(s);
  MNameWork& W = *E.work;
  // This only drops the handles and deletes nothing, so on a page switch delete_keys must have run
  // before. Entries past the page's last key stay null.
  for (auto& k : W.key) k = nullptr;
  mname_build_page(E.page, W.map, W.str, &E.endCol, &E.endRow);
  const uint32_t colour = KEY_COLOUR;
  // This counter has to run through the blocks exactly as mname_build_page does, since the cursor
  // map, the strings and the windows are tied together only by the key number.
  int key = 0;
  for (const auto& b : mname_blocks[E.page & 1]) {
    const int cols = b[0], rows = b[1], x = b[2], y = b[3];
    if (cols <= 0 || rows <= 0) continue;
    // The end key has no glyph of its own: its window stays without a string and a sprite is laid
    // over it. Its width of 58 is one pitch plus one key (32 + 26), matching the two map cells it
    // takes.
    if (cols == 1 && rows == 1) {
      const stMenuRect r{x, y, END_KEY_W, KEY_SIZE};
      stMobj* t = DF_MOBJ2_NewTagWindow(s, &r, 0, 0, 0, 0, STR_KEY, 0, &colour, 0, 0);
      W.key[key++] = t;
      DF_MOBJ2_SetTagWindowFadeIn(t);
      const stMenuRect mr{x + 12, y + 6, 36, 16}, uv{208, 84, 256, 100};
      E.endMark = DF_MOBJ_QVNewSprite(s, END_MARK_TEX, &mr, &uv, nullptr, 0, 0, 0, 0);
      DF_MOBJ_SetFadeIn(E.endMark);
      continue;
    }
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        // Key 6 of page 0 is row 1, column 1 of the first block, so it lands at x = 54 + 32 = 86
        // and y = 96 + 32 = 128.
        const stMenuRect kr{x + KEY_PITCH * c, y + KEY_PITCH * r, KEY_SIZE, KEY_SIZE};
        stMobj* t = DF_MOBJ2_NewTagWindow(s, &kr, 0, KEY_GLYPH_OFFSET, KEY_GLYPH_OFFSET, 0, STR_KEY, GLYPH_FONT,
                                          &colour, 0, 0);
        DF_MOBJ2_SetTagWindowStr(t, reinterpret_cast<const char*>(W.str[key]));
        W.key[key++] = t;
        DF_MOBJ2_SetTagWindowFadeIn(t);
      }
  }
  // The selection can only be set once the loop has made the windows. It reads the cursor cell, so
  // the cursor must already be valid for the new page.
  DF_MOBJ2_SelectTagWindow(key_window(E, key_under(E)), MTAG_SELECTED);
}

// Deletes the page's key windows and the end mark and clears their handles, so that neither a new
// page nor the closing code meets an old one. Key numbers the page does not use are null and
// skipped.
void delete_keys(stMNameEdit2& E) {
  for (auto& k : E.work->key) {
    if (stMobj* t = k) DF_MOBJ2_DeleteTagWindow(t);
    k = nullptr;
  }
  if (stMobj* m = E.endMark) MobjRequestDelete(m);
  E.endMark = nullptr;
}

// Runs once per frame until the screen is ready: wait, build everything, wait for the fades, and
// for a new game show an introduction dialog. Only then does it hand over to
// __PlayNameEditSystem2, so no key is read earlier.
void __PlayNameEditSystemFadeIn2(stMobj* s) {
  stMNameEdit2& E = *entry_of(s);
  switch (E.step) {
    case E_WAIT: {
      // The first call only raises the counter to 1; the objects are built on the second.
      if (++E.counter < 2) return;
      if (E.kind == MNAME_GARAGE || E.kind == MNAME_NEW_GAME) {
        DF_MBACK_PushSceneLabel(E.which ? LABEL_MECH : LABEL_PILOT);
        // Remembers the push so that the fade-out pops the label only when there is one. The
        // computer's entry pushes none.
        E.labelPushed = 1;
      }
      const _LO_HEADER* layout = LAYOUT_GetLayoutData(MNAME_LAYOUT2);
      E.sprite[0] = UnitSprite_New(s, layout, "name_0");
      E.sprite[1] = UnitSprite_New(s, layout, "shita_0");
      for (auto& u : E.sprite) UnitSprite_SetFadeIn(u);
      // The highlight lies on the label of the current page: x is 159 for page 0 and 351 for page
      // 1.
      const stMenuRect hr{PAGE_X + PAGE_STEP * E.page, PAGE_Y, PAGE_W, PAGE_H};
      const uint32_t hc = HIGHLIGHT_COLOUR;
      E.highlight = WindowEx_New(s, MWINEX_BLINK_STYLE, &hr, &hc);
      WindowEx_SetAlphaReg(E.highlight, 72, 0);
      WindowEx_SetFadeIn(E.highlight);
      const uint32_t tc = TEXT_COLOUR;
      // The string object is given the text here, and type_key and delete_last pass E.name to it
      // again after each edit to update what is shown.
      E.text = DF_MOBJ_NewStringCopy(s, E.name, GLYPH_FONT, NAME_X, NAME_Y, &tc, 0, 0);
      DF_MOBJ_SetFadeIn(E.text);
      // A full name has position 12, but the cursor stays under the twelfth character: 213 + 18 *
      // 11 = 411.
      E.cursorX = int16_t(CURSOR_X + CURSOR_STEP * (E.pos < MNAME_CHARS ? E.pos : MNAME_CHARS - 1));
      const stMenuRect cr{E.cursorX, CURSOR_Y, CURSOR_SIZE, CURSOR_SIZE};
      E.cursor = WindowEx_New(s, MWINEX_BLINK_STYLE, &cr, &hc);
      WindowEx_BlinkBegin(E.cursor);
      WindowEx_SetFadeIn(E.cursor);
      // The slot is added only for a mech. The computer's mech in slot 1 gives 102000 + 1 + 2000 =
      // 104001, its pilot 104003.
      const int title = (E.which ? STR_MECH + E.slot : STR_PILOT) + (E.kind == MNAME_COMPUTER ? STR_COMPUTER : 0);
      E.title = DF_MOBJ_NewString(s, 0, title, 0, 0, 200, 44, &tc, 0, 0);
      DF_MOBJ_SetFadeIn(E.title);
      E.pageLabel[0] = DF_MOBJ_NewString(s, 0, STR_PAGE, 0, 0, 183, 361, &tc, 0, 0);
      E.pageLabel[1] = DF_MOBJ_NewString(s, 0, STR_PAGE + 1, 0, 0, 388, 361, &tc, 0, 0);
      for (auto& l : E.pageLabel) DF_MOBJ_SetFadeIn(l);
      __NameEditChangePage(s);
      show_help(STR_PAGE + E.page, true);
      E.step = E_SHOW;
      E.counter = 0;
      return;
    }
    case E_SHOW: {
      // Waits until none of these is still fading in. The two layout sprites and the end mark are
      // not waited for.
      bool busy = fading_in(E.highlight) || fading_in(E.text) || fading_in(E.cursor) || fading_in(E.title) ||
                  fading_in(E.pageLabel[0]) || fading_in(E.pageLabel[1]);
      for (const auto& k : E.work->key) busy = busy || fading_in(k);
      if (busy) return;
      if (E.kind == MNAME_NEW_GAME) {
        DF_MDIALOG_Open(5, info_text(MSG_NEW_GAME_INTRO), nullptr, 0, 0, 0, 0, 0);
        E.step = E_INTRO;
        return;
      }
      break;
    }
    case E_INTRO:
      if (!(DF_MDIALOG_Sync() & MDLG_CLOSED)) return;
      break;
    default:
      break;
  }
  // Reached straight from E_SHOW for the other kinds, and for a new game only after its
  // introduction dialog has closed.
  s->state = MOBJ_STABLE;
  s->play = __PlayNameEditSystem2;
}

// __SetNameEditSystemFadeOut2
void __SetNameEditSystemFadeOut2(stMobj* s, int save) {
  stMNameEdit2& E = *entry_of(s);
  // Only the decision is stored here. The name is written when the fade-out has ended, so E.name
  // must stay intact until then.
  E.save = uint8_t(save);
  for (auto& u : E.sprite) UnitSprite_SetFadeOut(u);
  WindowEx_SetFadeOut(E.highlight);
  WindowEx_SetFadeOut(E.cursor);
  for (stMobj* o : {E.text.get(), E.title.get(), E.pageLabel[0].get(), E.pageLabel[1].get(), E.endMark.get()})
    DF_MOBJ_SetFadeOut(o);
  for (const auto& k : E.work->key) DF_MOBJ2_SetTagWindowFadeOut(k);
  DF_M1HELP_FadeOut();
  // Starts the camera's way back to the name menu's view; __PlayNameEditSystemFadeOut2 waits for
  // it. A new game has no name menu to return to in this code, so no motion is started.
  if (E.kind != MNAME_NEW_GAME) DF_MVIEW_MotionStart(MViewp, VIEW_NAME);
  s->state = MOBJ_FADE_OUT;
  s->play = __PlayNameEditSystemFadeOut2;
}

// mname_confirm: the yes/no dialog of leaving with a changed name.
void mname_confirm(stMobj* s) {
  stMNameEdit2& E = *entry_of(s);
  int id;
  // The message depends on whose name it is: for the computer 200009 is the pilot and 200008 the
  // mech, and for a player's mech in slot 2 it is 200005.
  if (E.kind == MNAME_NEW_GAME) id = MSG_NEW_GAME;
  else if (E.kind == MNAME_COMPUTER) id = MSG_COMPUTER - E.which;
  else id = E.which ? MSG_MECH + E.slot : MSG_PILOT;
  DF_MDIALOG_Open(2, info_text(id), nullptr, 0, 0, 0, 0, 0);
  s->state = 3;
  s->play = __PlayNameEditDispatch2;
}

// Takes the key number read before the move, as the cursor has already changed by now. Comparing
// keys instead of cells leaves the selection alone when the cursor is still on the same key, such
// as the two-cell end key.
void select_moved(stMNameEdit2& E, int before) {
  const int now = key_under(E);
  if (now == before) return;
  DF_MOBJ2_SelectTagWindow(key_window(E, before), 0);
  DF_MOBJ2_SelectTagWindow(key_window(E, now), MTAG_SELECTED);
}

// The rightmost column of a row holding a key number above 0; 0 when none.
int rightmost(const MNameWork& W, int row) {
  for (int c = MNAME_COLS - 1; c >= 0; --c)
    if (W.map[row][c] > 0) return c;
  // Key 0 fails the test above, but it sits in column 0, which is what this returns anyway.
  return 0;
}

// Steps right until the key number changes, so the two cells of the end key count as one stop. An
// empty cell ends the row and sends the cursor to column 0: on page 1, row 0, column 11 is
// followed by column 0.
void move_right(stMNameEdit2& E) {
  const MNameWork& W = *E.work;
  const int row = E.cursorRow & 7, before = W.map[row][E.cursorCol & 15];
  int c = E.cursorCol & 15;
  for (int n = 0; n < MNAME_COLS; ++n) {
    c = (c + 1) % MNAME_COLS;
    if (W.map[row][c] < 0) {
      c = 0;
      break;
    }
    if (W.map[row][c] != before) break;
  }
  E.cursorCol = uint8_t(c);
}

// Mirrors move_right. Past column 0 it goes on from the last filled cell of the row, which is
// column 11 on page 1, and not from the edge of the map.
void move_left(stMNameEdit2& E) {
  const MNameWork& W = *E.work;
  const int row = E.cursorRow & 7, before = W.map[row][E.cursorCol & 15];
  int c = E.cursorCol & 15;
  for (int n = 0; n < MNAME_COLS; ++n) {
    if (--c < 0) c = rightmost(W, row);
    if (W.map[row][c] != before) break;
  }
  E.cursorCol = uint8_t(c);
}

// From row 0 it searches upwards from the bottom for the last filled cell of the column, for
// example row 5 on page 1. Elsewhere a plain step is enough, because the columns have no gaps
// between row 0 and their last key.
void move_up(stMNameEdit2& E) {
  const MNameWork& W = *E.work;
  const int col = E.cursorCol & 15;
  int r = (E.cursorRow & 7) - 1;
  if (r < 0) {
    r = 0;
    for (int k = MNAME_ROWS - 1; k >= 1; --k)
      if (W.map[k][col] > 0) {
        r = k;
        break;
      }
  }
  E.cursorRow = uint8_t(r);
}

// Wraps to the top either past the last map row or on the first empty cell: on page 1, row 5 is
// followed by row 0.
void move_down(stMNameEdit2& E) {
  const MNameWork& W = *E.work;
  int r = ((E.cursorRow & 7) + 1) % MNAME_ROWS;
  if (W.map[r][E.cursorCol & 15] < 0) r = 0;
  E.cursorRow = uint8_t(r);
}

// E.page changes at once, but the map, strings and windows stay those of the old page until
// __PageFadeInOut has seen them fade out. Replacing s->play keeps input from being read in that
// mixed state.
void start_page_switch(stMobj* s, int page) {
  stMNameEdit2& E = *entry_of(s);
  E.page = uint8_t(page);
  for (const auto& k : E.work->key) DF_MOBJ2_SetTagWindowFadeOut(k);
  DF_MOBJ_SetFadeOut(E.endMark);
  E.step = E_PAGE_OUT;
  s->play = __PageFadeInOut;
}

void type_key(stMNameEdit2& E, int key) {
  // A name with 12 characters or no room for two more bytes ignores the key, without a sound. This
  // check keeps the writes below within the 24 bytes that are saved.
  if (E.pos >= MNAME_CHARS || E.len + 2 > MNAME_BYTES) return;
  const MNameWork& W = *E.work;
  E.name[E.len] = char(W.str[key][0]);
  E.name[E.len + 1] = char(W.str[key][1]);
  E.len = uint8_t(E.len + 2);
  set_pos_from_len(E);
  DF_MOBJ_SetStringCopy(E.text, E.name);
  place_cursor(E, edit_x(E.pos));
  voice(SND_DECIDE);
  E.changed = 1;
}

// Removes the last two bytes, or the single one left, and zeroes them. The zeroes matter: typing a
// character and deleting it again makes the buffer equal to initialName, so leaving asks no
// question.
void delete_last(stMNameEdit2& E) {
  if (E.pos == 0 || E.len == 0) return;
  const bool full = E.pos >= MNAME_CHARS;
  const int cut = E.len >= 2 ? 2 : E.len;
  E.len = uint8_t(E.len - cut);
  std::memset(E.name + E.len, 0, size_t(cut));
  // Going from 12 to 11 characters needs no cursor move, as edit_x gives 211 + 18 * 11 = 409 for
  // both.
  if (full) {
    E.pos = MNAME_CHARS - 1;
  } else {
    set_pos_from_len(E);
    place_cursor(E, edit_x(E.pos));
  }
  DF_MOBJ_SetStringCopy(E.text, E.name);
  voice(SND_MOVE);
  E.changed = 1;
}

// Handles at most one action per frame, in fixed order: key guide, leave, page switch, movement,
// jump to the end key, typing, deletion. Each branch returns, so a button further down is ignored
// while an earlier one acts.
void __PlayNameEditSystem2(stMobj* s) {
  stMNameEdit2& E = *entry_of(s);
  const int p = E.player < 0 ? 0 : E.player;
  if (MenuKeyGuide_TakeInput(p, E.kind == MNAME_GARAGE ? GUIDE_ENTRY : GUIDE_OTHER)) return;
  if (pressed(p, MPAD_CIRCLE)) {
    // Whole buffers are compared rather than E.changed, so only a real difference from the opening
    // name leads to the question. A new game leaves here without asking and without saving.
    if (E.kind == MNAME_NEW_GAME || std::memcmp(E.name, E.initialName, sizeof E.name) == 0) {
      voice(SND_BACK);
      __SetNameEditSystemFadeOut2(s, 0);
    } else {
      mname_confirm(s);
    }
    return;
  }
  if (pressed(p, MPAD_L1) || pressed(p, MPAD_R1)) {
    voice(SND_DECIDE);
    start_page_switch(s, (E.page + 1) & 1);  // two pages: L1 and R1 both go to the other one
    return;
  }
  // Must be read before the cursor moves: select_moved needs the old key to take its selection
  // away, and the typing branch uses it as the key pressed.
  const int before = key_under(E);
  void (*move)(stMNameEdit2&) = nullptr;
  if (repeat(p, MPAD_RIGHT)) move = move_right;
  else if (repeat(p, MPAD_LEFT)) move = move_left;
  else if (repeat(p, MPAD_UP)) move = move_up;
  else if (repeat(p, MPAD_DOWN)) move = move_down;
  if (move) {
    move(E);
    voice(SND_MOVE);
    select_moved(E, before);
    return;
  }
  // Jumps to the end key, whose cell mname_build_page has recorded; MNAME_NO_END means the page
  // has none.
  if (pressed(p, MPAD_TRIANGLE) && E.endCol != MNAME_NO_END) {
    E.cursorCol = E.endCol;
    E.cursorRow = E.endRow;
    voice(SND_MOVE);
    select_moved(E, before);
    return;
  }
  if (pressed(p, MPAD_CROSS)) {
    if (before < 0) return;
    if (!is_end_key(E, before)) {
      type_key(E, before);
      return;
    }
    voice(SND_DECIDE);
    // Finishing a new game always asks, even with an unchanged name, since the answer also decides
    // whether the menu is left.
    if (E.kind == MNAME_NEW_GAME) {
      mname_confirm(s);
    } else if (std::memcmp(E.name, E.initialName, sizeof E.name) == 0) {
      __SetNameEditSystemFadeOut2(s, 0);
    } else {
      E.changed = 1;
      mname_confirm(s);
    }
    return;
  }
  if (pressed(p, MPAD_SQUARE)) delete_last(E);
}

// __PlayNameEditDispatch2: the answer of the leave dialog.
void __PlayNameEditDispatch2(stMobj* s) {
  stMNameEdit2& E = *entry_of(s);
  const int r = DF_MDIALOG_Sync();
  if (!(r & MDLG_CLOSED)) return;
  // The answers are compared with the whole value, closed bit included. The first one saves and
  // leaves, and the second leaves without saving. For a new game the second answer returns to
  // editing, as does any other result.
  if (r == MDLG_FIRST) {
    if (E.kind == MNAME_NEW_GAME) {
      MenuKeyGuide_Hide();
      MenuMng.exitState = 2;
    }
    __SetNameEditSystemFadeOut2(s, 1);
    return;
  }
  if (r == MDLG_SECOND && E.kind != MNAME_NEW_GAME) {
    __SetNameEditSystemFadeOut2(s, 0);
    return;
  }
  s->state = MOBJ_STABLE;
  s->play = __PlayNameEditSystem2;
}

void __PageFadeInOut(stMobj* s) {
  stMNameEdit2& E = *entry_of(s);
  if (E.step == E_PAGE_OUT) {
    // Every old key window must have finished fading or be gone before the page is rebuilt.
    for (const auto& k : E.work->key)
      if (alive(k) && k.get()->state != MOBJ_FINISHED) return;
    delete_keys(E);
    // The cursor goes to the top left before the rebuild, because __NameEditChangePage selects the
    // key under it and the old cell may be empty on the new page.
    E.cursorCol = 0;
    E.cursorRow = 0;
    __NameEditChangePage(s);
    const stMenuIVec2 at{PAGE_X + PAGE_STEP * E.page, PAGE_Y};
    WindowEx_MovePos(E.highlight, &at, FADE_FRAMES);
    show_help(STR_PAGE + E.page, false);
    E.step = E_PAGE_IN;
    return;
  }
  // Input stays off until the new windows have faded in; then the normal handler takes over again.
  for (const auto& k : E.work->key)
    if (fading_in(k)) return;
  s->play = __PlayNameEditSystem2;
}

void write_back(const stMNameEdit2& E) {
  switch (E.kind) {
    case MNAME_GARAGE:
    case MNAME_NEW_GAME:
      // Mech names go through PlayerInfo_SetRkName. The pilot's name is copied straight into the
      // game data, which is why the player number is checked for that branch.
      if (E.which) {
        PlayerInfo_SetRkName(E.player, E.slot, E.name);
      } else if (E.player >= 0 && E.player < GAME_PLAYERS) {
        // A new game's pilot takes the reserved half of the field cleared as well.
        std::memcpy(g_gamedata[E.player].name, E.name, E.kind == MNAME_NEW_GAME ? 2 * MNAME_BYTES : MNAME_BYTES);
      }
      break;
    case MNAME_COMPUTER:
      std::memcpy(E.which ? gAiRkData.rkName : gAiRkData.pilotName, E.name, MNAME_BYTES);
      break;
    default:
      break;
  }
}

// Waits for the camera and the name text, then takes the screen down and stores the name.
// Finishing comes last: the name menu reacts to the finished state by reading the names again, so
// they must be written by then.
void __PlayNameEditSystemFadeOut2(stMobj* s) {
  stMNameEdit2& E = *entry_of(s);
  if (!DF_MVIEW_MotionSync(MViewp)) return;
  if (alive(E.text) && E.text.get()->state != MOBJ_FINISHED) return;
  for (auto& u : E.sprite) {
    if (stMobj* o = u) UnitSprite_Delete(o);
    u = nullptr;
  }
  for (auto* g : {&E.highlight, &E.cursor}) {
    WindowEx_Delete(*g);
    *g = nullptr;
  }
  for (auto* g : {&E.text, &E.title, &E.pageLabel[0], &E.pageLabel[1]}) {
    if (stMobj* o = *g) MobjRequestDelete(o);
    *g = nullptr;
  }
  delete_keys(E);
  if (E.labelPushed) DF_MBACK_PopSceneLabel();
  E.labelPushed = 0;
  if (E.save) write_back(E);
  // Undoes what DF_MNAMEE2_NewSystem faded out for the same kind: the current mech and, for the
  // garage, the spotlight. A new game fades the music out instead.
  if (E.kind == MNAME_GARAGE) {
    if (stMenuRK* m = current_mech(E.player)) DF_M_RK_SetFadeIn(m, MECH_FADE_IN, 0.0f);
    DF_MBACK_SetSpotLightFadeIn();
  } else if (E.kind == MNAME_COMPUTER) {
    if (stMenuRK* m = current_mech(0)) DF_M_RK_SetFadeIn(m, MECH_FADE_IN, 0.0f);
  } else if (E.kind == MNAME_NEW_GAME) {
    g_menuSnd.bgm_fade_out_start();
  }
  // Returns the work area by resetting the pointer to where it stood before. It has to follow
  // delete_keys, which still reads E.work, and anything taken from the area in the meantime is
  // given back with it.
  MenuWorkp = E.savedWorkp;
  DF_MOBJ_Finish(s);
}

// ---- the name menu ----

void __PlayNameEditSystemFadeIn(stMobj* s);
void __PlayNameEditSystem(stMobj* s);
void __PlayNameEditSystemFadeOut(stMobj* s);
void __PlayNameEditDispatch(stMobj* s);

const char* choice_item(int choice) { return choice ? "parts10_1" : "parts10_0"; }
int menu_help(const stMNameEdit& M) { return M.choice ? HELP_MECH + M.slot : HELP_PILOT; }

// The counter sets how long the opening waits: 0 for a new menu, MENU_REBUILD to skip the frames
// when it is shown again.
void start_menu(stMobj* s, int counter) {
  stMNameEdit& M = *menu_of(s);
  M.step = M_WAIT;
  M.counter = uint8_t(counter);
  s->state = MOBJ_FADE_IN;
  s->play = __PlayNameEditSystemFadeIn;
}

void build_menu(stMobj* s) {
  stMNameEdit& M = *menu_of(s);
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(MNAME_LAYOUT);
  const uint32_t tc = TEXT_COLOUR;
  // One byte more than a stored name can fill, so a name of the full 24 bytes still ends in a
  // zero.
  char name[MNAME_BYTES + 1];
  for (int i = 0; i < 2; ++i) {
    char item[24];
    std::snprintf(item, sizeof item, "name_%d", i);
    M.sprite[i] = UnitSprite_New(s, layout, item);
    UnitSprite_SetFadeIn(M.sprite[i]);
    std::snprintf(item, sizeof item, "parts20d_%d", i);
    M.label[i] = DF_MOBJ_NewStringFromLayoutName(s, 0, i ? STR_MECH + M.slot : STR_PILOT, 0, layout, item, &tc, 0, 0);
    DF_MOBJ_SetFadeIn(M.label[i]);
    std::snprintf(item, sizeof item, "parts20f_%d", i);
    M.text[i] = DF_MOBJ_NewStringBaseFromLayoutName(s, layout, item, &tc, 0, 0);
    const char* src = i ? PlayerInfo_GetRkName(M.player, M.slot) : pilot_name(M.player);
    std::memset(name, 0, sizeof name);
    if (src) std::memcpy(name, src, strnlen(src, MNAME_BYTES));
    DF_MOBJ_SetStringCopy(M.text[i], name);
    DF_MOBJ_SetFadeIn(M.text[i]);
  }
  M.window = WindowEx_NewFromLayout(s, 11, layout, choice_item(M.choice));
  WindowEx_BlinkBegin(M.window);
  WindowEx_SetFadeIn(M.window);
  show_help(menu_help(M), true);
  // Popped in __PlayNameEditSystemFadeOut, which runs on both ways out, so each build has its
  // matching pop.
  DF_MBACK_PushSceneLabel(LABEL_MENU);
}

void __PlayNameEditSystemFadeIn(stMobj* s) {
  stMNameEdit& M = *menu_of(s);
  if (M.step == M_WAIT) {
    // Counting stops at the limit, so a long wait for the camera cannot overflow the counter and a
    // start value of 15 stays as it is.
    if (M.counter < MENU_OPEN_WAIT) ++M.counter;
    if (M.counter < MENU_OPEN_WAIT || !DF_MVIEW_MotionSync(MViewp)) return;
    build_menu(s);
    M.step = M_SHOW;
    M.counter = 0;
    return;
  }
  if (++M.counter < FADE_FRAMES) return;
  s->state = MOBJ_STABLE;
  s->play = __PlayNameEditSystem;
}

// Starts the fade-out for both exits: closing 1 goes back to the garage view, 0 opens the
// character entry. The caller has already chosen the sound and, for the entry, started the camera.
void leave_menu(stMobj* s, int closing) {
  stMNameEdit& M = *menu_of(s);
  M.closing = uint8_t(closing);
  for (auto& u : M.sprite) UnitSprite_SetFadeOut(u);
  for (auto& l : M.label) DF_MOBJ_SetFadeOut(l);
  for (auto& t : M.text) DF_MOBJ_SetFadeOut(t);
  WindowEx_SetFadeOut(M.window);
  DF_M1HELP_FadeOut();
  M.counter = 0;
  M.step = M_WAIT;
  s->state = MOBJ_FADE_OUT;
  s->play = __PlayNameEditSystemFadeOut;
}

void __PlayNameEditSystem(stMobj* s) {
  stMNameEdit& M = *menu_of(s);
  const int p = M.player;
  if (MenuKeyGuide_TakeInput(p, GUIDE_MENU)) return;
  // With two choices, up and down do the same: the choice flips between pilot (0) and mech (1).
  if (repeat(p, MPAD_UP) || repeat(p, MPAD_DOWN)) {
    voice(SND_MOVE);
    M.choice = uint8_t(M.choice ^ 1);
    WindowEx_MoveToLayout(M.window, LAYOUT_GetLayoutData(MNAME_LAYOUT), choice_item(M.choice), FADE_FRAMES);
    show_help(menu_help(M), false);
    return;
  }
  if (pressed(p, MPAD_CROSS)) {
    voice(SND_DECIDE);
    DF_MVIEW_MotionStart(MViewp, VIEW_ENTRY);
    leave_menu(s, 0);
    return;
  }
  if (pressed(p, MPAD_CIRCLE)) {
    voice(SND_BACK);
    leave_menu(s, 1);
  }
}

void delete_menu_objects(stMNameEdit& M) {
  for (auto& u : M.sprite) {
    if (stMobj* o = u) UnitSprite_Delete(o);
    u = nullptr;
  }
  for (auto* arr : {M.label, M.text})
    for (int i = 0; i < 2; ++i) {
      if (stMobj* o = arr[i]) MobjRequestDelete(o);
      arr[i] = nullptr;
    }
  WindowEx_Delete(M.window);
  M.window = nullptr;
}

// Counts the fade frames, deletes the menu's objects, then either opens the character entry or
// moves the camera back. M_VIEW is the second stage of closing and ends the menu once the camera
// has arrived.
void __PlayNameEditSystemFadeOut(stMobj* s) {
  stMNameEdit& M = *menu_of(s);
  if (M.step == M_VIEW) {
    if (!DF_MVIEW_MotionSync(MViewp)) return;
    if (M.kind == MNAME_GARAGE)
      for (int k = 1; k < M_RK_SLOTS; ++k)
        if (stMenuRK* m = mech_of(M.player, k)) DF_M_RK_SetFadeIn(m, MECH_FADE_IN, 0.0f);
    DF_MOBJ_Finish(s);
    return;
  }
  if (++M.counter < MENU_LEAVE_FRAMES) return;
  delete_menu_objects(M);
  DF_MBACK_PopSceneLabel();
  if (M.closing) {
    DF_MVIEW_MotionStart(MViewp, VIEW_GARAGE);
    M.step = M_VIEW;
    return;
  }
  const int player = M.kind == MNAME_COMPUTER ? 0 : M.player;
  M.entry = DF_MNAMEE2_NewSystem(s, player, M.slot, M.choice, M.kind, nullptr);
  // Without an entry to wait for, the menu is built again, which also pushes its label anew after
  // the pop above.
  if (!M.entry) {
    plat_log("mname: the character entry could not be made (object pool full)");
    start_menu(s, MENU_REBUILD);
    return;
  }
  s->state = 3;
  s->play = __PlayNameEditDispatch;
}

// __PlayNameEditDispatch: waits for the character entry, then shows the names again.
void __PlayNameEditDispatch(stMobj* s) {
  stMNameEdit& M = *menu_of(s);
  stMobj* e = M.entry;
  // The entry marks itself finished after storing the name. Deleting it is left to this menu, and
  // the rebuild then shows the stored names.
  if (e && e->state != MOBJ_FINISHED) return;
  if (e) MobjRequestDelete(e);
  M.entry = nullptr;
  start_menu(s, MENU_REBUILD);
}

}  // namespace

// Fills the cursor map and the key strings of a page and returns its number of keys, 127 or 71.
// Blocks stand side by side in the map, whatever their pixel positions; cells without a key hold
// -1, which the movement code takes as the edge.
int mname_build_page(int page, int16_t (*map)[MNAME_COLS], uint8_t (*str)[4], uint8_t* endCol, uint8_t* endRow) {
  page &= 1;
  for (int r = 0; r < MNAME_ROWS; ++r)
    for (int c = 0; c < MNAME_COLS; ++c) map[r][c] = -1;
  const uint16_t* chars = page ? mname_keys1 : mname_keys0;
  const int count = page ? MNAME_KEYS1 : MNAME_KEYS0;
  // Clearing all entries leaves the last two bytes of each at zero, so every key string is
  // terminated, and removes the longer page's leftovers.
  std::memset(str, 0, sizeof(uint8_t[4]) * MNAME_KEYS_MAX);
  for (int k = 0; k < count; ++k) {
    // The lead byte goes first, as Shift-JIS text is stored: 0x8260 becomes 0x82, 0x60.
    str[k][0] = uint8_t(chars[k] >> 8);
    str[k][1] = uint8_t(chars[k]);
  }
  *endCol = *endRow = MNAME_NO_END;
  int key = 0, start = 0, most = 0;
  for (const auto& b : mname_blocks[page]) {
    const int cols = b[0], rows = b[1];
    if (cols <= 0 || rows <= 0) continue;
    if (cols == 1 && rows == 1) {
      // The end key: the two cells left of the next block, in the last row of the tallest block.
      const int row = most - 1;
      // On page 0 the blocks so far are 10 columns wide and 8 rows high, so the end key gets row
      // 7, columns 8 and 9, just below the 2 x 7 block. On page 1 it gets row 5, columns 10 and
      // 11.
      if (row >= 0 && start >= 2) {
        map[row][start - 2] = map[row][start - 1] = int16_t(key);
        *endCol = uint8_t(start - 1);
        *endRow = uint8_t(row);
      }
      // The end key uses up a number but no columns, so the next block starts directly after the
      // previous ordinary one.
      ++key;
      continue;
    }
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        // A key outside the map gets no cell but is still counted, which keeps later numbers in
        // step with the tables and windows.
        if (r < MNAME_ROWS && start + c < MNAME_COLS) map[r][start + c] = int16_t(key);
        ++key;
      }
    start += cols;
    if (rows > most) most = rows;
  }
  return key;
}

// Sets up the character entry and returns null when no object is free. Only the state and the work
// area are prepared here; the visible objects come later from __PlayNameEditSystemFadeIn2. The
// caller waits for the finished state and deletes the object.
stMobj* DF_MNAMEE2_NewSystem(stMobj* parent, int player, int slot, int which, int kind, void*) {
  stMobj* s = DF_MOBJ_GetNewObject(parent);
  if (!s) return nullptr;
  s->kind = MOBJ_SCREEN;
  s->state = MOBJ_FADE_IN;
  stMNameEdit2& E = *entry_of(s);
  E.player = int8_t(player);
  E.slot = int8_t(slot);
  E.which = which ? 1 : 0;
  E.kind = uint8_t(kind);
  const char* src;
  if (E.kind == MNAME_COMPUTER) src = E.which ? gAiRkData.rkName : gAiRkData.pilotName;
  else src = E.which ? PlayerInfo_GetRkName(player, slot) : pilot_name(player);
  read_name(E.name, src);
  std::memcpy(E.initialName, E.name, sizeof E.name);
  E.len = uint8_t(strnlen(E.name, MNAME_BYTES));
  set_pos_from_len(E);
  DF_MBACK_ChangeTag();
  if (E.kind == MNAME_GARAGE) {
    if (stMenuRK* m = current_mech(player)) DF_M_RK_SetFadeOut(m, MECH_FADE_OUT, 0.0f);
    DF_MBACK_SetSpotLightFadeOut();
  } else if (E.kind == MNAME_COMPUTER) {
    if (stMenuRK* m = current_mech(0)) DF_M_RK_SetFadeOut(m, MECH_FADE_OUT, 0.0f);
  }
  // The pointer is saved before alignment, so the fade-out restores it exactly.
  E.savedWorkp = MenuWorkp;
  // Rounds up to the next multiple of 16: an address ending in 0x04 moves on to 0x10, and an
  // aligned one stays.
  uint8_t* at = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(MenuWorkp.get()) + 15) & ~uintptr_t(15));
  // The key handles in the work area must start out null, because the area may hold data from an
  // earlier use.
  std::memset(at, 0, sizeof(MNameWork));
  E.work = reinterpret_cast<MNameWork*>(at);
  MenuWorkp = at + sizeof(MNameWork);
  E.endCol = E.endRow = MNAME_NO_END;
  s->play = __PlayNameEditSystemFadeIn2;
  return s;
}

// Opens the name menu; a negative player selects the computer's names. Without a current mech the
// slot falls back to 0.
stMobj* DF_MNAMEE_NewSystem(stMobj* parent, int player) {
  stMobj* s = DF_MOBJ_GetNewObject(parent);
  if (!s) return nullptr;
  s->kind = MOBJ_SCREEN;
  stMNameEdit& M = *menu_of(s);
  if (player < 0) {
    M.kind = MNAME_COMPUTER;
    M.player = 0;
    M.slot = 0;
  } else {
    M.kind = MNAME_GARAGE;
    M.player = int8_t(player);
    const stMenuRK* m = current_mech(player);
    M.slot = int8_t(m ? m->slot : 0);
  }
  DF_MBACK_ChangeTag();
  if (M.kind == MNAME_GARAGE)
    for (int k = 1; k < M_RK_SLOTS; ++k)
      if (stMenuRK* m = mech_of(M.player, k)) DF_M_RK_SetFadeOut(m, MECH_FADE_OUT, 0.0f);
  // The motion has to start before the menu's fade-in runs, since that waits for the camera before
  // it builds anything.
  DF_MVIEW_MotionStart(MViewp, VIEW_NAME);
  start_menu(s, 0);
  return s;
}
