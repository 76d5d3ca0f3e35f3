// The system option screen and the new-game key-type dialog.
#include "src/menu/msysoption.h"

#include <algorithm>
#include <cstring>

#include "src/lib/layout.h"
#include "src/lib/prtf.h"
#include "src/main/gamedata.h"
#include "src/menu/m1help.h"
#include "src/menu/mback.h"
#include "src/menu/mbguide.h"
#include "src/menu/menu.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mfunc.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj2.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mview.h"
#include "src/menu/unitsprite.h"
#include "src/menu/windowex.h"

// The key-configuration screen is a routine this system does not carry.
extern "C" [[noreturn]] void MenuKeyCnfg_New();

// Indexed by the cursor. Entry 4 breaks the run of ids (103091 between 103085 and 103086), so a
// help id cannot be worked out by adding the cursor to HELP_FIRST.
const int32_t mopt_entry_help[MSYSOPT_ENTRIES] = {103080, 103081, 103082, 103085, 103091, 103086, 103087, 103089};
// Indexed by the number in the layout name parts20d_N. Items 1 and 3 start with the name of their
// volume entry and are then overwritten with the number by show_volume.
const int32_t mopt_option_name_index[17] = {103080, 103080, 103081, 103081, 103082, -1,     103083, 103085, 100037,
                                            100038, 103091, 103092, 103093, 103086, 100037, 100038, 103087};

namespace {

constexpr int TEXTURE = 1004;
constexpr stMenuRect CURSOR_UV{208, 34, 256, 82};
constexpr uint32_t CURSOR_COLOUR = 0x28A0C850u;  // {80, 200, 160, 40}
constexpr int BLINK_DEPTH = 72;
constexpr stMenuRect BAR_UV{152, 34, 184, 42};
constexpr uint32_t BAR_COLOUR = 0x80CF8D06u;  // {6, 141, 207, 128}
constexpr int BAR_X = 120, BAR_H = 8;
constexpr int BAR_Y[2] = {69, 118};
constexpr int SCREEN_FADE = 7;
// Counted in Play calls. The longer value applies in mode 2.
constexpr int FADE_OUT = 6, FADE_OUT_NEW_GAME = 18;
constexpr int DIALOG_FADE_OUT = 18;
constexpr int REPEAT_FIRST = 10;
constexpr int LOWER = 30;  // the proceed entry sits this far below the key-configuration entry
constexpr int VIEW_ENTER = 150, VIEW_LEAVE = 1, VIEW_CHILD = 149;
constexpr int GUIDE_NEW_GAME = 0, GUIDE_SYSTEM = 10;
constexpr int SE_MOVE = 1001, SE_DECIDE = 1002, SE_CANCEL = 1003, SE_VOLUME = 1010;
constexpr int HELP_FIRST = 103080;
constexpr int DIALOG_TITLE = 103094, KEY_TYPE_TEXT = 103092;
constexpr int PROCEED_TEXT = 103089;
constexpr int ENTRY_OUTPUT = 2, ENTRY_OPTION3 = 3, ENTRY_KEY_TYPE = 4, ENTRY_OPTION4 = 5, ENTRY_KEY_CONFIG = 6,
              ENTRY_PROCEED = 7;
constexpr int DIALOG_X[2] = {80, 302};  // the choice frame by choice
constexpr int DIALOG_CURSOR_Y = 190;

// Value windows: entry 2 by output 0-2, entries 3-5 by value 0 and 1.
const char* const k_output_window[3] = {"parts10_0", "parts10_1", "parts10a_0"};
// First index is the entry minus ENTRY_OPTION3, second is 0 for a value of 0 and 1 for any other
// value.
const char* const k_toggle_window[3][2] = {
    {"parts10_3", "parts10_2"}, {"parts10_4", "parts10_5"}, {"parts10_7", "parts10_6"}};
// Starting places only: Enter moves each window to the picture of the player's value right after
// creating it.
const char* const k_first_window[MSYSOPT_WINDOWS] = {"parts10_1", "parts10_2", "parts10_4", "parts10_7"};
const char* const k_arrow[MSYSOPT_ARROWS] = {"left_0", "right_0", "left_1", "right_1"};
constexpr int WINDOW_MOVE = 4;

// The option screen, the dialog and the bar holders all carry kind MOBJ_SCREEN, so the kind cannot
// tell them apart. The caller must pick the view that matches the object.
stMSysOption* opt(stMobj* o) { return o->as<stMSysOption>(); }
stMSysOptNewGameDlg* dlg(stMobj* o) { return o->as<stMSysOptNewGameDlg>(); }
stMSysOptBar* bar_of(stMobj* o) { return o->as<stMSysOptBar>(); }

void voice(int id) { g_menuSnd.voice_call(id, 127); }
// The mask keeps the index at 0 or 1 whatever player number was passed in.
const stMPad& pad(int player) { return MPad[player & 1]; }
bool held(int player, int b) { return pad(player).hold[b] != 0; }
// True only while the hold value is exactly 1, whereas held accepts any nonzero value. Start and
// the Cross actions of the option screen use this one, so keeping the button down does not fire
// them again.
bool pressed(int player, int b) { return pad(player).hold[b] == 1; }
// The repeat flags are packed eight to a byte: button 10 is bit 2 of byte 1.
bool repeat(int player, int b) { return (pad(player).repeat[b / 8] >> (b % 8)) & 1; }

const _LO_HEADER* layout() { return LAYOUT_GetLayoutData(MSYSOPT_LAYOUT); }
const _LO_HEADER* string_layout() { return LAYOUT_GetLayoutData(MSYSOPT_STRING_LAYOUT); }

// Clearing the pointer makes a second drop of the same field do nothing, and lets the rebuild code
// test it for null.
void drop(gptr<stMobj>& o) {
  if (stMobj* p = o) MobjRequestDelete(p);
  o = nullptr;
}

// ---- the option screen ----

int last_entry(const stMSysOption& S) { return S.mode == 2 ? ENTRY_PROCEED : ENTRY_KEY_CONFIG; }

// Any nonzero value turns into 0, so an odd stored value such as 5 goes to 0 on the first press
// and alternates between 0 and 1 from then on.
int toggled(int v) { return v == 0 ? 1 : 0; }

// The value window of entry 3, 4 or 5 moved to the picture of its value.
void move_toggle_window(stMSysOption& S, int entry, int value, int frames) {
  // Entry 3 uses window 1 and table row 0. For entry 5 with value 1 this is window 3 moved to
  // "parts10_6". Entries outside 3-5 would index past the table.
  WindowEx_MoveToLayout(S.window[entry - ENTRY_OUTPUT], string_layout(), k_toggle_window[entry - ENTRY_OPTION3][value ? 1 : 0],
                        frames);
}

void move_output_window(stMSysOption& S, int frames) {
  // An output above 2 has no picture, so the window stays where it was.
  if (S.output <= 2) WindowEx_MoveToLayout(S.window[0], string_layout(), k_output_window[S.output], frames);
}

// The cursor frame around the selected entry.
stMenuRect cursor_rect(const stMSysOption& S) {
  // Stays all zero if the position table could not be allocated. The frame then sits at -80, -40
  // for the first six entries instead of reading through a null pointer.
  MSysOptPos p{};
  if (S.positions && S.cursor >= 0 && S.cursor < MSYSOPT_ENTRIES) p = S.positions.get()[S.cursor];
  // Entries 0-5 get the wide frame, 6 and 7 the smaller one. An entry 0 at 200, 100 gives a frame
  // at 120, 60 of 728 by 126.
  if (S.cursor < 6) return {p.x - 80, p.y - 40, 728, 126};
  return {p.x - 53, p.y - 26, 485, 84};
}

void place_cursor(stMSysOption& S) {
  const stMenuRect r = cursor_rect(S);
  DF_MOBJ2_SetBlinkSpritePos(S.cursorSprite, r.x, r.y);
  DF_MOBJ2_SetBlinkSpriteSize(S.cursorSprite, r.w, r.h);
}

// The bar of volume k rebuilt under its holder (none for 0).
void build_bar(stMSysOption& S, int k) {
  // The holder stays for the life of the screen's objects and keeps the bar's y, while the sprite
  // under it is replaced at each change of width.
  stMobj* holder = S.bar[k];
  if (!holder) return;
  stMSysOptBar& B = *bar_of(holder);
  // The old sprite goes before the test for 0, so a volume lowered to 0 ends with no bar and a
  // null pointer.
  drop(B.sprite);
  const int v = S.volume[k];
  if (v == 0) return;
  // The width follows the shown volume: 50 gives 200 of the 400 units.
  const stMenuRect rect{BAR_X, B.y, msysopt_bar_width(v), BAR_H};
  B.sprite = DF_MOBJ_QVNewSprite(holder, TEXTURE, &rect, &BAR_UV, &BAR_COLOUR, 0, 0, 0, 1);
}

void show_volume(stMSysOption& S, int k) {
  char text[16];
  Pf_SnPrintf(text, int(sizeof text), "%3d", S.volume[k]);
  // String 1 belongs to the BGM volume and string 3 to the SE volume. The fixed width of three
  // keeps 5, 50 and 100 aligned on the right.
  DF_MOBJ_SetStringCopy(S.string[k == 0 ? 1 : 3], text);
}

// Valid for entries 0 and 1 only: entry 0 owns arrows 0 and 1, entry 1 owns arrows 2 and 3.
void arrow_pair(stMSysOption& S, int entry, bool in) {
  for (int i = 0; i < 2; ++i) {
    stMobj* a = S.arrow[2 * entry + i];
    if (in) DF_MOBJ2_SetBlinkSpriteFadeIn(a);
    else DF_MOBJ2_SetBlinkSpriteFadeOut(a);
  }
}

void help_entry(const stMSysOption& S) { DF_M1HELP_ChangeStringId(mopt_entry_help[S.cursor]); }

// Fills the working copies that the entries then change. Options 3 and 4 are taken as stored,
// without a range check, since the toggles treat any nonzero value as on.
void read_options(stMSysOption& S) {
  S.volume[0] = msysopt_shown_volume(Game_GetOptionValue(S.player, MSYSOPT_OPT_BGM));
  S.volume[1] = msysopt_shown_volume(Game_GetOptionValue(S.player, MSYSOPT_OPT_SE));
  const int output = Game_GetOptionValue(S.player, MSYSOPT_OPT_OUTPUT);
  // A stored output outside 0-2 is ignored and the screen keeps what it had, which is 1 on first
  // opening.
  if (output >= 0 && output <= 2) S.output = uint8_t(output);
  S.option3 = Game_GetOptionValue(S.player, MSYSOPT_OPT_3);
  MenuKeyCnfg_GetKeyType(&S.keyType, S.player);
  S.option4 = Game_GetOptionValue(S.player, MSYSOPT_OPT_4);
}

// One volume entry: the gate decides whether Left or Right acts this frame.
void volume_entry(stMSysOption& S, int k) {
  // Relies on option_run having set repeatAct earlier in the same frame. With Left and Right both
  // held at 50, the value goes to 49 and back to 50, so nothing is written.
  const int p = S.player;
  int& v = S.volume[k];
  const int was = v;
  if (S.repeatAct && held(p, MPAD_LEFT) && v > 0) {
    --v;
    voice(SE_VOLUME);
  }
  if (S.repeatAct && held(p, MPAD_RIGHT) && v < 100) {
    ++v;
    voice(SE_VOLUME);
  }
  // Only a change is written back: a stored value outside the shown range stays until the
  // player changes it.
  if (v == was) return;
  // The bar is rebuilt only while its holder has MOBJ_DRAWN set. The number and the stored volume
  // are updated either way.
  if (stMobj* holder = S.bar[k]; holder && (holder->flags & MOBJ_DRAWN)) build_bar(S, k);
  show_volume(S, k);
  // The store takes the offset form: a shown 50 is passed on as 77, a shown 0 as 0.
  if (k == 0) Game_SetBgmVolume(p, msysopt_stored_volume(v));
  else Game_SetSeVolume(p, msysopt_stored_volume(v));
}

void output_entry(stMSysOption& S) {
  const int p = S.player;
  // 1 and 2 swap both ways; any other value steps as a byte, and only 0-2 are shown and stored.
  if (repeat(p, MPAD_LEFT)) {
    // From 1 this gives 2 and from 2 it gives 1. From 0 the byte wraps to 255, which is neither
    // shown nor stored, and Right brings it back to 0. Once on 1 or 2, neither direction leads to
    // 0 again.
    S.output = S.output == 1 ? 2 : uint8_t(S.output - 1);
    voice(SE_MOVE);
    move_output_window(S, WINDOW_MOVE);
  }
  if (repeat(p, MPAD_RIGHT)) {
    S.output = S.output == 2 ? 1 : uint8_t(S.output + 1);
    voice(SE_MOVE);
    move_output_window(S, WINDOW_MOVE);
  }
  // Runs each frame the cursor is on this entry, changed or not.
  if (S.output <= 2) Game_SetOptionValue(p, MSYSOPT_OPT_OUTPUT, S.output);
}

void toggle_entry(stMSysOption& S, int entry) {
  const int p = S.player;
  // Left and Right do the same thing, and both in one frame still flip the value once.
  if (!repeat(p, MPAD_LEFT) && !repeat(p, MPAD_RIGHT)) return;
  int value;
  // Only the working copy changes here. option_run writes all three values to the store at the end
  // of the same frame.
  if (entry == ENTRY_OPTION3) value = S.option3 = toggled(S.option3);
  else if (entry == ENTRY_KEY_TYPE) value = S.keyType = uint8_t(toggled(S.keyType));
  else value = S.option4 = toggled(S.option4);
  voice(SE_MOVE);
  move_toggle_window(S, entry, value, WINDOW_MOVE);
}

void option_run(stMobj* o) {
  stMSysOption& S = *opt(o);
  const int p = S.player;
  // While the key guide is up, the screen takes no input and writes nothing.
  if (MenuKeyGuide_IsShown()) return;
  if (pressed(p, MPAD_START)) MenuKeyGuide_Show(S.mode == 2 ? GUIDE_NEW_GAME : GUIDE_SYSTEM);
  // Tested before anything else acts, and the early return loses no change: each earlier frame
  // already stored its own. The result must be set before the fade-out starts, because
  // __MenuSysOption_SetFadeOut chooses its clean-up from it.
  if (held(p, MPAD_CIRCLE)) {
    S.result = MSYSOPT_CANCEL;
    __MenuSysOption_SetFadeOut(o);
    voice(SE_CANCEL);
    return;
  }
  // Gate for the volume entries. The first frame of a hold acts and sets the wait to 10, the next
  // nine count it down to 1 without acting, and from the eleventh on every frame acts. Releasing
  // both buttons resets it. It runs whatever the cursor is on, so a hold carries over when the
  // cursor reaches a volume entry.
  if (held(p, MPAD_LEFT) || held(p, MPAD_RIGHT)) {
    if (S.repeatWait == 0) {
      S.repeatWait = REPEAT_FIRST;
      S.repeatAct = 1;
    } else if (S.repeatWait == 1) {
      S.repeatAct = 1;
    } else {
      --S.repeatWait;
      S.repeatAct = 0;
    }
  } else {
    S.repeatWait = 0;
    S.repeatAct = 0;
  }
  // Kept for the comparison further down, which swaps help text and arrows only when the cursor
  // has moved.
  S.prevCursor = S.cursor;
  const int last = last_entry(S);
  if (repeat(p, MPAD_UP)) {
    // Wraps from entry 0 to the last one, which is 7 in mode 2 and 6 otherwise.
    S.cursor = S.cursor <= 0 ? last : S.cursor - 1;
    voice(SE_MOVE);
  }
  if (repeat(p, MPAD_DOWN)) {
    S.cursor = S.cursor >= last ? 0 : S.cursor + 1;
    voice(SE_MOVE);
  }
  // Works on the cursor as just moved, so a direction and a Left or Right in the same frame act on
  // the new entry.
  switch (S.cursor) {
    case 0:
    case 1:
      volume_entry(S, S.cursor);
      break;
    case ENTRY_OUTPUT:
      output_entry(S);
      break;
    case ENTRY_OPTION3:
    case ENTRY_KEY_TYPE:
    case ENTRY_OPTION4:
      toggle_entry(S, S.cursor);
      break;
    case ENTRY_KEY_CONFIG:
      if (pressed(p, MPAD_CROSS)) {
        // Has to be set before the fade-out call, which reads it to keep the scene label and pick
        // the camera motion. Play reads it again when the fade ends.
        S.next = 2;
        S.result = MSYSOPT_LEFT;
        voice(SE_DECIDE);
        __MenuSysOption_SetFadeOut(o);
      }
      break;
    case ENTRY_PROCEED:
      if (pressed(p, MPAD_CROSS)) {
        S.result = MSYSOPT_LEFT;
        voice(SE_DECIDE);
        // Removes this screen's own label here, because the fade-out pops nothing for MSYSOPT_LEFT
        // in mode 2. If the dialog opened the screen, it pops its own label once it sees that
        // result.
        DF_MBACK_PopSceneLabel();
        MenuMng.exitState = 2;
        __MenuSysOption_SetFadeOut(o);
      }
      break;
    default:
      break;
  }
  // Only the volume entries have arrows: moving from 0 to 1 fades one pair out and the other in,
  // moving from 1 to 2 only fades out.
  if (S.cursor != S.prevCursor) {
    help_entry(S);
    if (S.prevCursor == 0 || S.prevCursor == 1) arrow_pair(S, S.prevCursor, false);
    if (S.cursor == 0 || S.cursor == 1) arrow_pair(S, S.cursor, true);
  }
  place_cursor(S);
  // These three are written every frame, unlike the volumes. An untouched value goes back as it
  // was read.
  Game_SetOptionValue(p, MSYSOPT_OPT_3, S.option3);
  MenuKeyCnfg_SetKeyType(S.keyType, p);
  Game_SetOptionValue(p, MSYSOPT_OPT_4, S.option4);
}

// ---- the new-game dialog ----

void delete_dialog_objects(stMSysOptNewGameDlg& D) {
  // Leaves D.child alone: Play calls this right after creating the option screen, which must
  // outlive the dialog's own objects.
  for (gptr<stMobj>& s : D.string) drop(s);
  drop(D.cursor);
  WindowEx_Delete(D.window);
  D.window = nullptr;
}

}  // namespace

int msysopt_shown_volume(int stored) {
  // The one stored value shown as 0. Any other shows as at least 1: 10 and 28 both give 1, 77
  // gives 50, and 200 is cut to 100.
  if (stored == 0) return 0;
  return std::clamp(stored - MSYSOPT_VOLUME_OFFSET, 1, 100);
}

// Undoes the shown form for stored values 28-127 only. A stored 10 shows as 1 and would come back
// as 28, so callers should not write back a value the player left alone.
int msysopt_stored_volume(int shown) { return shown == 0 ? 0 : shown + MSYSOPT_VOLUME_OFFSET; }

// Multiplies before dividing, so a volume of 1 still gives 4 units instead of rounding to 0.
int msysopt_bar_width(int shown) { return std::clamp(shown * MSYSOPT_BAR_WIDTH / 100, 0, MSYSOPT_BAR_WIDTH); }

// ---- the new-game dialog ----

stMobj* MenuSysOption_NewGameDlg_New(stMobj* parent, int player, int mode, int origin) {
  stMobj* o = DF_MOBJ_GetNewObject(parent);
  if (!o) return nullptr;
  // The 48 bytes cover the whole dialog struct, as the assertion in the header demands. A larger
  // struct needs both numbers raised.
  std::memset(o->work, 0, 48);
  o->kind = MOBJ_SCREEN;
  // Set before the Enter call, which looks at the state to decide which help text to show.
  o->state = MSYSOPT_FADE_IN;
  stMSysOptNewGameDlg& D = *dlg(o);
  D.mode = mode;
  D.origin = origin;
  D.player = uint8_t(player);
  D.choice = 0;
  __MenuSysOption_NewGameDlg_Enter(o);
  o->state = MSYSOPT_FADE_IN;
  WindowEx_SetFadeIn(D.window);
  for (const gptr<stMobj>& s : D.string) DF_MOBJ_SetFadeIn(s);
  DF_MOBJ2_SetBlinkSpriteFadeIn(D.cursor);
  // Each push needs one pop. On cancel the dialog's fade-out does it; after a confirm it is done
  // by the option screen's cancel path or by the dialog's child state.
  DF_MBACK_PushSceneLabel(MSYSOPT_SCENE_LABEL);
  o->play = __MenuSysOption_NewGameDlg_Play;
  return o;
}

// Builds the window, texts and cursor, and sets up help, background and camera. Play runs it a
// second time when the option screen has returned a result other than cancel.
void __MenuSysOption_NewGameDlg_Enter(stMobj* o) {
  stMSysOptNewGameDlg& D = *dlg(o);
  const stMenuRect rect{80, 150, 480, 100};
  const uint32_t colour = 0x40808080u;
  D.window = WindowEx_New(o, 2, &rect, &colour);
  struct Text {
    int font, x, y, id;
  } const texts[3] = {{6, 100, 160, DIALOG_TITLE}, {4, 160, 220, KEY_TYPE_TEXT}, {4, 382, 220, KEY_TYPE_TEXT + 1}};
  for (int i = 0; i < 3; ++i) {
    D.string[i] = DF_MOBJ_NewStringBase(o, texts[i].font, texts[i].x, texts[i].y, nullptr, 0, 0);
    DF_MOBJ_SetStringID(D.string[i], 0, texts[i].id, MSTR_SRC_NAME);
  }
  // Placed by the current choice, so a rebuilt dialog keeps the player's pick.
  const stMenuRect at{DIALOG_X[D.choice ? 1 : 0], DIALOG_CURSOR_Y, 260, 78};
  D.cursor = DF_MOBJ2_NewBlinkSpriteQV(o, TEXTURE, &at, &CURSOR_UV, &CURSOR_COLOUR, BLINK_DEPTH, 0);
  DF_M1HELP_SetStringId(HELP_FIRST);
  DF_M1HELP_FadeIn();
  // Help for the chosen key type, 103092 or 103093. Skipped when called from the child state,
  // which leaves the first help text in place.
  if (o->state != MSYSOPT_CHILD) DF_M1HELP_ChangeStringId(KEY_TYPE_TEXT + D.choice);
  DF_MBACK_SetDraw(1);
  DF_MBACK_SetSideDraw(1);
  DF_MBACK_SetFadeInQV();
  if (MViewp) DF_MVIEW_MotionStart(MViewp, VIEW_ENTER);
}

// D.result must be set first. A cancel also pops the scene label and fades the background out,
// while a confirm leaves both for the option screen that follows.
void __MenuSysOption_NewGameDlg_SetFadeOut(stMobj* o) {
  stMSysOptNewGameDlg& D = *dlg(o);
  o->state = MSYSOPT_FADE_OUT;
  o->counter = 0;
  WindowEx_SetFadeOut(D.window);
  for (const gptr<stMobj>& s : D.string) DF_MOBJ_SetFadeOut(s);
  DF_MOBJ2_SetBlinkSpriteFadeOut(D.cursor);
  DF_M1HELP_FadeOut();
  if (D.result == 0) {
    DF_MBACK_PopSceneLabel();
    if (MViewp) DF_MVIEW_MotionStart(MViewp, VIEW_LEAVE);
    DF_MBACK_SetFadeOutQV();
  }
}

void __MenuSysOption_NewGameDlg_Play(stMobj* o) {
  stMSysOptNewGameDlg& D = *dlg(o);
  const int p = D.player;
  switch (o->state) {
    case MSYSOPT_RUN:
      // Circle is tested before Cross, so holding both cancels.
      if (held(p, MPAD_CIRCLE)) {
        D.result = 0;
        __MenuSysOption_NewGameDlg_SetFadeOut(o);
        voice(SE_CANCEL);
      } else if (held(p, MPAD_CROSS)) {
        D.result = 1;
        // The key type is stored only on confirm. The option screen opened next reads it back from
        // there, so the choice need not be passed along.
        MenuKeyCnfg_SetKeyType(D.choice, p);
        __MenuSysOption_NewGameDlg_SetFadeOut(o);
        voice(SE_DECIDE);
      } else if (repeat(p, MPAD_LEFT) || repeat(p, MPAD_RIGHT)) {
        D.choice = D.choice ? 0 : 1;
        DF_M1HELP_ChangeStringId(KEY_TYPE_TEXT + D.choice);
        DF_MOBJ2_SetBlinkSpritePos(D.cursor, DIALOG_X[D.choice], DIALOG_CURSOR_Y);
        voice(SE_MOVE);
      }
      break;
    case MSYSOPT_FADE_IN:
      // Lasts a single Play call and does not wait for the objects to finish fading in.
      o->state = MSYSOPT_RUN;
      break;
    case MSYSOPT_FADE_OUT:
      if (++o->counter < DIALOG_FADE_OUT) break;
      o->counter = 0;
      if (D.result == 0) {
        delete_dialog_objects(D);
        DF_MOBJ_Finish(o);
      } else {
        // Opened with the dialog's origin mark, not with D.origin. The mark tells the option
        // screen to pop two labels on cancel, its own and the dialog's.
        D.child = MenuSysOption_New(o, p, D.mode, MSYSOPT_ORIGIN_DIALOG);
        o->state = MSYSOPT_CHILD;
        delete_dialog_objects(D);
      }
      break;
    case MSYSOPT_CHILD: {
      stMobj* c = D.child;
      // Without a child (a full pool) the dialog can only end.
      if (c && c->state != MSYSOPT_DONE) break;
      // Has to be read before the drop, which gives up the child and clears the pointer.
      const int childResult = c ? int(opt(c)->result) : int(MSYSOPT_CANCEL);
      drop(D.child);
      // On cancel the option screen has already popped the dialog's label, so nothing is left to
      // undo. Otherwise Enter is run for its effect on help, background and camera, and the
      // objects it builds are deleted again at once.
      if (childResult != MSYSOPT_CANCEL) {
        __MenuSysOption_NewGameDlg_Enter(o);
        DF_MBACK_PopSceneLabel();
        delete_dialog_objects(D);
      }
      DF_MOBJ_Finish(o);
      break;
    }
    default:
      break;
  }
}

// ---- the option screen ----

stMobj* MenuSysOption_New(stMobj* parent, int player, int mode, int origin) {
  stMobj* o = DF_MOBJ_GetNewObject(parent);
  if (!o) return nullptr;
  std::memset(o->work, 0, sizeof(stMSysOption));
  o->kind = MOBJ_SCREEN;
  o->state = MSYSOPT_FADE_IN;
  stMSysOption& S = *opt(o);
  S.mode = mode;
  S.origin = origin;
  S.player = uint8_t(player);
  S.cursor = 0;
  // Starting values set before the player's options are read. The output of 1 matters most, as it
  // stays if the stored one is out of range.
  S.volume[0] = S.volume[1] = 100;
  S.output = 1;
  S.keyType = 0;
  S.option4 = 0;
  S.next = 0;
  S.result = MSYSOPT_NONE;
  // Allocated here and not in Enter, so that the table outlives __MenuSysOption_Exit and a
  // rebuild. Play frees it when the screen ends for good.
  S.positions = static_cast<MSysOptPos*>(DF_MMM_Alloc(0, int(sizeof(MSysOptPos) * MSYSOPT_ENTRIES)));
  if (S.positions) std::memset(S.positions.get(), 0, sizeof(MSysOptPos) * MSYSOPT_ENTRIES);
  // Must come before the fade-in, which works on the objects created here.
  __MenuSysOption_Enter(o);
  DF_MBACK_PushSceneLabel(MSYSOPT_SCENE_LABEL);
  __MenuSysOption_SetFadeIn(o);
  if (mode == 2) {
    DF_MBGUIDE_Show();
    g_menuSnd.bgm_play();
  }
  o->play = __MenuSysOption_Play;
  return o;
}

// Builds every object from the layouts and the player's store. It overwrites the object pointers,
// so on a rebuild __MenuSysOption_Exit must have run first. The cursor is not reset and the player
// returns to the same entry.
void __MenuSysOption_Enter(stMobj* o) {
  stMSysOption& S = *opt(o);
  const _LO_HEADER* units = layout();
  const _LO_HEADER* strings = string_layout();
  // 1. Unit sprites and entry positions, in entry order.
  struct Item {
    const char* format;
    int n;
  } const items[MSYSOPT_SPRITES] = {{"sound_%d", 0},     {"sound_%d", 1},     {"stereo2_%d", 0}, {"2sentaku_%d", 0},
                                    {"2sentaku_%d", 1},  {"2sentaku_%d", 2},  {"key_%d", 0},     {"key_%d", 0}};
  // Outside mode 2 the proceed sprite is not made. Its position stays zero, which does no harm as
  // the cursor stops at entry 6 there.
  const int sprites = S.mode == 2 ? MSYSOPT_SPRITES : MSYSOPT_SPRITES - 1;
  for (int i = 0; i < sprites; ++i) {
    char name[LO_NAME];
    Pf_SnPrintf(name, int(sizeof name), items[i].format, items[i].n);
    S.sprite[i] = UnitSprite_New(o, units, name);
    LoLayoutData d{};
    DF_LO_GetLayoutData(units, name, 0, &d);
    // The proceed entry reuses the layout item of entry 6, "key_0". The sprite and the stored
    // position both move down by 30, so the cursor frame still fits it.
    const int down = i == ENTRY_PROCEED ? LOWER : 0;
    if (down) {
      const stMenuIVec2 at{0, down};
      UnitSprite_SetPosition(S.sprite[i], &at);
    }
    if (S.positions) S.positions.get()[i] = {d.x, d.y + down, d.w, d.h};
  }
  // 2. The option strings.
  for (int k = 0; k < 17; ++k) {
    // Item 5 has no text, and its slot in S.string stays null.
    if (mopt_option_name_index[k] < 0) continue;
    char name[LO_NAME];
    Pf_SnPrintf(name, int(sizeof name), "parts20d_%d", k);
    S.string[k] = DF_MOBJ_NewStringFromLayoutName(o, 0, mopt_option_name_index[k], MSTR_SRC_NAME, strings, name, nullptr,
                                                  0, 0);
  }
  if (S.mode == 2) {
    // Borrows item 16's place in the layout and moves 30 down, in step with the proceed sprite.
    stMobj* s = DF_MOBJ_NewStringFromLayoutName(o, 0, PROCEED_TEXT, MSTR_SRC_NAME, strings, "parts20d_16", nullptr, 0, 0);
    if (s) DF_MOBJ_SetStringPos(s, s->as<stMobjString>()->x, s->as<stMobjString>()->y + LOWER);
    S.string[MSYSOPT_PROCEED_STRING] = s;
  }
  // 3. Arrows and value windows.
  for (int i = 0; i < MSYSOPT_ARROWS; ++i) S.arrow[i] = DF_MOBJ2_NewBlinkSpriteFromLayoutName(o, strings, k_arrow[i], 0, 0);
  for (int i = 0; i < MSYSOPT_WINDOWS; ++i) S.window[i] = WindowEx_NewFromLayout(o, 0, strings, k_first_window[i]);
  // 4. The cursor frame.
  const stMenuRect at = cursor_rect(S);
  S.cursorSprite = DF_MOBJ2_NewBlinkSpriteQV(o, TEXTURE, &at, &CURSOR_UV, &CURSOR_COLOUR, BLINK_DEPTH, 0);
  // 5. Bar holders and the surround logo.
  for (int k = 0; k < 2; ++k) {
    stMobj* h = S.bar[k] = DF_MOBJ_GetNewObject(o);
    if (!h) continue;
    h->kind = MOBJ_SCREEN;
    bar_of(h)->y = BAR_Y[k];
  }
  S.logo = UnitSprite_New(o, units, "dolby2_0");
  // 6. The player's options.
  read_options(S);
  for (int k = 0; k < 2; ++k) {
    show_volume(S, k);
    build_bar(S, k);
  }
  // Moved in 0 frames, whereas a change by the player takes WINDOW_MOVE frames.
  move_output_window(S, 0);
  move_toggle_window(S, ENTRY_OPTION3, S.option3, 0);
  move_toggle_window(S, ENTRY_KEY_TYPE, S.keyType, 0);
  move_toggle_window(S, ENTRY_OPTION4, S.option4, 0);
  // 7. Help and camera.
  DF_M1HELP_SetStringId(HELP_FIRST);
  DF_M1HELP_SetStringId(mopt_entry_help[S.cursor]);
  if (MViewp) DF_MVIEW_MotionStart(MViewp, VIEW_ENTER);
}

void __MenuSysOption_SetFadeIn(stMobj* o) {
  stMSysOption& S = *opt(o);
  o->state = MSYSOPT_FADE_IN;
  o->counter = 0;
  DF_MOBJ2_SetBlinkSpriteFadeIn(S.cursorSprite);
  for (const gptr<stMobj>& u : S.sprite) UnitSprite_SetFadeIn(u);
  for (const gptr<stMobj>& s : S.string) DF_MOBJ_SetFadeIn(s);
  for (int e = 0; e < 2; ++e) {
    // Only the pair of the selected volume entry fades in. The others are set to MOBJ_FINISHED
    // until option_run fades them in on reaching their entry.
    if (S.cursor == e) {
      arrow_pair(S, e, true);
      continue;
    }
    for (int i = 0; i < 2; ++i)
      if (stMobj* a = S.arrow[2 * e + i]) a->state = MOBJ_FINISHED;
  }
  UnitSprite_SetFadeIn(S.logo);
  // The fade goes to the sprite under each holder, not to the holder itself.
  for (const gptr<stMobj>& h : S.bar)
    if (stMobj* holder = h) DF_MOBJ_SetFadeIn(bar_of(holder)->sprite);
  DF_M1HELP_FadeIn();
}

// Callers set S.result and S.next first, since the label, camera and music handling below depends
// on them.
void __MenuSysOption_SetFadeOut(stMobj* o) {
  stMSysOption& S = *opt(o);
  o->state = MSYSOPT_FADE_OUT;
  o->counter = 0;
  DF_MOBJ2_SetBlinkSpriteFadeOut(S.cursorSprite);
  for (const gptr<stMobj>& u : S.sprite) UnitSprite_SetFadeOut(u);
  for (const gptr<stMobj>& s : S.string) DF_MOBJ_SetFadeOut(s);
  if (S.cursor == 0 || S.cursor == 1) arrow_pair(S, S.cursor, false);
  for (const gptr<stMobj>& w : S.window) WindowEx_SetFadeOut(w);
  UnitSprite_SetFadeOut(S.logo);
  for (const gptr<stMobj>& h : S.bar)
    if (stMobj* holder = h) DF_MOBJ_SetFadeOut(bar_of(holder)->sprite);
  DF_M1HELP_FadeOut();
  if (S.mode == 2) {
    // A pending child screen keeps the labels, because this screen is due to come back.
    if (S.next != 0) {
      if (MViewp) DF_MVIEW_MotionStart(MViewp, VIEW_CHILD);
    } else if (S.result == MSYSOPT_CANCEL) {
      DF_MBACK_SetFadeOutQV();
      if (MViewp) DF_MVIEW_MotionStart(MViewp, VIEW_LEAVE);
      DF_MBACK_PopSceneLabel();
      // The dialog only finishes itself after a cancel, so its label is popped here along with
      // this screen's own.
      if (S.origin == MSYSOPT_ORIGIN_DIALOG) DF_MBACK_PopSceneLabel();
      DF_MBGUIDE_Hide();
      g_menuSnd.bgm_fade_out_start();
    }
  } else if (S.next == 0) {
    DF_MBACK_PopSceneLabel();
  } else if (MViewp) {
    DF_MVIEW_MotionStart(MViewp, VIEW_CHILD);
  }
}

void __MenuSysOption_Exit(stMobj* o) {
  stMSysOption& S = *opt(o);
  for (gptr<stMobj>& h : S.bar) {
    // The sprite's pointer lives in the holder's work memory, so it must be dropped before the
    // holder is.
    if (stMobj* holder = h) drop(bar_of(holder)->sprite);
    drop(h);
  }
  // Windows and unit sprites have their own delete calls and are cleared by hand, while the rest
  // goes through drop. The position table and S.child are left to Play.
  UnitSprite_Delete(S.logo);
  S.logo = nullptr;
  drop(S.cursorSprite);
  for (gptr<stMobj>& w : S.window) {
    WindowEx_Delete(w);
    w = nullptr;
  }
  for (gptr<stMobj>& a : S.arrow) drop(a);
  for (gptr<stMobj>& s : S.string) drop(s);
  for (gptr<stMobj>& u : S.sprite) {
    UnitSprite_Delete(u);
    u = nullptr;
  }
}

void __MenuSysOption_Play(stMobj* o) {
  stMSysOption& S = *opt(o);
  switch (o->state) {
    case MSYSOPT_RUN:
      option_run(o);
      break;
    case MSYSOPT_FADE_IN:
      // The seventh call switches to the run state, so input is ignored for the whole fade-in.
      if (++o->counter < SCREEN_FADE) break;
      o->counter = 0;
      o->state = MSYSOPT_RUN;
      break;
    case MSYSOPT_FADE_OUT:
      if (++o->counter < (S.mode == 2 ? FADE_OUT_NEW_GAME : FADE_OUT)) break;
      o->counter = 0;
      if (S.next == 2) MenuKeyCnfg_New();
      if (S.next != 0) {
        o->state = MSYSOPT_CHILD;
        __MenuSysOption_Exit(o);
        break;
      }
      __MenuSysOption_Exit(o);
      // Freed only on this final path. A rebuild through the child state still needs the table.
      if (S.positions) DF_MMM_Free(0, S.positions);
      S.positions = nullptr;
      DF_MOBJ_Finish(o);
      break;
    case MSYSOPT_CHILD:
      // Back from the key-configuration screen: the screen is built again.
      if (stMobj* c = S.child; c && c->state != MOBJ_FINISHED) break;
      o->state = MSYSOPT_RUN;
      drop(S.child);
      // A leftover 2 would make the next Circle press take the child path instead of closing the
      // screen.
      S.next = 0;
      __MenuSysOption_Enter(o);
      help_entry(S);
      __MenuSysOption_SetFadeIn(o);
      break;
    default:
      break;
  }
}
