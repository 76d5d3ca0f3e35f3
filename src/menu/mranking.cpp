// The arena ranking screen: the thirty numbered places around the player's own (mode 1), or the
// versus choice of ten rankers (mode 2), with the selected opponent's mech beside the list.
#include <cstdio>
#include <cstring>

#include "src/main/gamedata.h"
#include "src/main/playerinfo.h"
#include "src/menu/m1help.h"
#include "src/menu/marena.h"
#include "src/menu/mback.h"
#include "src/menu/menu.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mranking.h"
#include "src/menu/mstr.h"
#include "src/menu/munit.h"
#include "src/menu/munit_rank.h"
#include "src/menu/mview.h"
#include "src/menu/mvs.h"

namespace {

// Builds one screen object whose work block carries the list rows, the cursor, the mech frame and
// the opponent reader, then drives it through a play function. Input waits until the opening fade
// is over, the key guide lets it through and the rows rest. A move changes both the selected list
// place and the cursor row, and passes the matching assembly record to the reader. Buttons count
// once the assembly data is loaded, and leaving switches to a timed fade that ends in the
// clean-up.
constexpr int k_fade_frames = 6;
constexpr int k_leave_frames = 12;
constexpr int k_label_arena = 14, k_label_versus = 93;
constexpr int k_help_arena = 900980, k_help_versus = 109873;
constexpr int k_guide_arena = 78, k_guide_versus = 76;
constexpr int k_camera = 84;
constexpr int k_snd_decide = 1002, k_snd_back = 1003;
constexpr int k_frame_style = 3;

stMArenaRanking* W(stMobj* s) { return s->as<stMArenaRanking>(); }

int player_rank() { return g_gamedata[0].arenaRank; }

const char* text(int id) { return DF_MSTR_GetName(MenuMng.language, 0, uint32_t(id)); }

void voice(int id) { g_menuSnd.voice_call(id, 127); }

bool pressed(const stMPad& p, int b) { return p.hold[b] == 1; }
// The repeat flags are packed eight to a byte: button 10 is bit 2 of byte 1.
bool repeated(const stMPad& p, int b) { return (p.repeat[b / 8] >> (b % 8)) & 1; }

// The ranker a list place shows (0 the player's own place).
int ranker_of(const stMArenaRanking& w, int place) {
  if (w.mode == MRANKING_MODE_VERSUS) return g_aVsRankerTable[place];
  return MArenaRanking_RankerAt(place + 1, player_rank());
}

// Versus place 0 holds ranker 5, so it reads record 400 - 1 + 5 = 404.
int read_index(const stMArenaRanking& w, int place) {
  if (w.mode == MRANKING_MODE_VERSUS) return MRANKING_FIRST_RECORD - 1 + g_aVsRankerTable[place];
  return MArenaRanking_ReadIndexAt(place + 1, player_rank());
}

// A row's place and texts: mode 1 the place with its ordinal and the pilot's name, mode 2 the
// name alone.
void fill_row(const stMArenaRanking& w, stMobj* row, int place) {
  if (!row || place < 0) return;
  const int n = ranker_of(w, place);
  MUnitRankerName3_SetID(row, place);
  // A place number of 0 is passed in versus mode, where rows have no ordinal. Ranker 0 stands for
  // the player, whose name comes from the game data instead of the string table.
  MUnitRankerName3_SetStrings(row, w.mode == MRANKING_MODE_ARENA ? place + 1 : 0,
                              n ? text(MRANKING_PILOT_NAME + n) : Game_GetName(0));
}

// The frame: the place's mech name, and its comment (none for the player's own place).
void show_frame(stMArenaRanking& w) {
  const int n = ranker_of(w, w.current);
  const char* mech = n ? text(MRANKING_MECH_NAME + n) : PlayerInfo_GetRkName(0, PlayerInfo_GetCurrentRkNo(0));
  MUnitArenaFrame_SetData(w.frame, mech, n ? n : MUNIT_RANK_CLASS);
}

// Also runs before the reader exists: the reader call ignores a null reader, and the loading step
// sends the current place again once there is one.
void follow(stMArenaRanking& w) {
  show_frame(w);
  MRankingMng_SetNextReadID(w.reader, read_index(w, w.current));
}

bool rows_move(const stMArenaRanking& w) {
  for (const auto& r : w.row)
    if (MUnitRankerName3_IsMove(r)) return true;
  return MUnitRankerName3_IsMove(w.cursorRow) != 0;
}

void scroll(stMArenaRanking& w, int dir) {
  // The spare row takes the current place on the side the list moves from.
  stMobj* spare = w.row[MRANKING_ROWS - 1];
  // The visible rows sit at positions 0-9, so the spare starts just outside, at 10 below or -1
  // above, and slides in with the others.
  MUnitRankerName3_SetPos(spare, dir > 0 ? MRANKING_VISIBLE_ROWS : -1);
  // The caller has already moved the current place, so this is the newly selected entry.
  fill_row(w, spare, w.current);
  for (const auto& r : w.row) MUnitRankerName3_FadeInStart(r, dir > 0 ? MUNIT_ROW_UP : MUNIT_ROW_DOWN);
  w.scroll = int8_t(dir);
}

// After a scroll: the row that left goes to the end (up) or the spare to the front (down).
void rotate(stMArenaRanking& w) {
  gptr<stMobj> rows[MRANKING_ROWS];
  // Scrolling up, old row 0 lands at index 10 and becomes the spare; scrolling down, old row 10
  // lands at 0 and old row 9 becomes the spare. The order is built in a separate array because
  // shifting in place would overwrite rows still to be moved.
  for (int i = 0; i < MRANKING_ROWS; ++i)
    rows[i] = w.row[w.scroll > 0 ? (i + 1) % MRANKING_ROWS : (i + MRANKING_ROWS - 1) % MRANKING_ROWS];
  std::memcpy(w.row, rows, sizeof rows);
  w.scroll = 0;
}

// State 3 sends the following frames to the leaving code, and the counter restarts because that
// code counts its frames with it.
void leave(stMobj* s) {
  stMArenaRanking& w = *W(s);
  s->state = 3;
  s->counter = 0;
  MUnitRankerName3_FadeOutCursor(w.cursorRow);
  for (const auto& r : w.row) MUnitRankerName3_FadeOutStart(r, MUNIT_OUT_RIGHT);
  MUnitRankerName3_FadeOutStart(w.cursorRow, MUNIT_OUT_RIGHT);
  MUnitArenaFrame_FadeOutStart(w.frame, MUNIT_OUT_RIGHT);
  MRankingMng_SetShow(w.reader, 0);
}

void choose(stMArenaRanking& w) {
  const int n = g_aVsRankerTable[w.current];
  if (StVsRkInfo* v = w.versus) {
    v->comPilot = uint8_t(n);
    std::memset(v->comName, 0, sizeof v->comName);
    std::snprintf(v->comName, sizeof v->comName, "%s", text(MRANKING_PILOT_NAME + n));
  }
}

// The clean-up must run while the object is still held, and the pointer is cleared afterwards so
// that a second call does nothing.
void drop(gptr<stMobj>& o, void (*cleanup)(stMobj*)) {
  if (!o) return;
  if (cleanup) cleanup(o);
  MobjRequestDelete(o);
  o = nullptr;
}

void play_leave(stMobj* s) {
  stMArenaRanking& w = *W(s);
  // The first eleven calls only count, leaving the fade-outs time to play; the twelfth tears the
  // screen down.
  if (++s->counter < k_leave_frames) return;
  if (w.reader) {
    // The reader goes before the assembly data because it keeps a pointer into that data, not a
    // copy. Its clean-up also puts the player's own mech and emblems back.
    MRankingMng_Cleanup(w.reader);
    drop(w.reader, nullptr);
  }
  for (auto& r : w.row) drop(r, MUnitRankerName3_Cleanup);
  drop(w.cursorRow, MUnitRankerName3_Cleanup);
  drop(w.frame, MUnitArenaFrame_Cleanup);
  MArenaAsemMng_Cleanup();
  if (MenuMng.exitState < 2 || MenuMng.exitState > 6) DF_MBACK_PopSceneLabel();
  s->state = MOBJ_FINISHED;
  s->play = nullptr;
}

// The list is circular. With 30 entries, moving down from place 29 selects place 0 while the
// cursor stays on row 9 and the rows scroll. With 10 entries the whole list is visible, so the
// cursor itself wraps to row 0 and nothing scrolls.
void move_down(stMArenaRanking& w) {
  w.current = int8_t((w.current + 1) % w.entries);
  follow(w);
  const int visible = w.entries < MRANKING_VISIBLE_ROWS ? w.entries : MRANKING_VISIBLE_ROWS;
  if (++w.cursor >= visible) {
    if (w.entries <= MRANKING_VISIBLE_ROWS) {
      w.cursor = 0;
    } else {
      w.cursor = MRANKING_VISIBLE_ROWS - 1;
      scroll(w, 1);
    }
  }
  MUnitRankerName3_ChangeCursor(w.cursorRow, w.cursor);
}

void move_up(stMArenaRanking& w) {
  w.current = int8_t(w.current == 0 ? w.entries - 1 : w.current - 1);
  follow(w);
  if (--w.cursor < 0) {
    // Fewer than 11 entries means they all fit on screen, the same split as when moving down.
    if (w.entries < MRANKING_ROWS) {
      w.cursor = int8_t(w.entries - 1);
    } else {
      w.cursor = 0;
      scroll(w, -1);
    }
  }
  MUnitRankerName3_ChangeCursor(w.cursorRow, w.cursor);
}

void play_main(stMobj* s) {
  stMArenaRanking& w = *W(s);
  if (s->state == 3) {
    play_leave(s);
    return;
  }
  if (s->counter < k_fade_frames) {
    ++s->counter;
    return;
  }
  if (MenuKeyGuide_TakeInput(MPadUser, w.mode == MRANKING_MODE_ARENA ? k_guide_arena : k_guide_versus)) return;
  // No move is taken while rows slide, and the row order is turned before the next one, since a
  // scroll relies on the last array slot being the spare.
  if (rows_move(w)) return;
  if (w.scroll) rotate(w);
  if (!w.cursorIn) {
    MUnitRankerName3_FadeInCursor(w.cursorRow, w.entries > MRANKING_VISIBLE_ROWS);
    w.cursorIn = 1;
  }
  const stMPad& p = MPad[MPadUser & 1];
  if (repeated(p, MPAD_DOWN)) move_down(w);
  else if (repeated(p, MPAD_UP)) move_up(w);
  // The first two steps return early, so the list can already be moved during loading but the
  // buttons below have no effect yet.
  switch (w.step) {
    case 0:
      MArenaAsemMng_SetUp();
      w.step = 1;
      return;
    case 1:
      if (MArenaAsemMng_Play() != ARENA_ASEM_READY) return;
      w.reader = MRankingMng_NewSystem(s, 4, MArenaAsemMng_GetAsemData());
      // A new reader starts on the player's own mech, so it needs the place selected by now.
      MRankingMng_SetNextReadID(w.reader, read_index(w, w.current));
      MRankingMng_SetShow(w.reader, 1);
      w.step = 2;
      return;
    default:
      break;
  }
  if (pressed(p, MPAD_CIRCLE)) {
    voice(k_snd_back);
    leave(s);
  } else if (pressed(p, MPAD_SQUARE)) {
    MUnitArenaFrame_ChangeMode(w.frame, -1);
    MRankingMng_ChangeEmblemMode(w.reader, -1);
  } else if (w.mode == MRANKING_MODE_VERSUS && pressed(p, MPAD_CROSS)) {
    choose(w);
    voice(k_snd_decide);
    leave(s);
  }
}

}  // namespace

// The player's entry pushes later rankers down by one. At rank 5, place 4 shows ranker 4, place 5
// gives 0, place 6 shows ranker 5 and place 30 shows ranker 29. From rank 100 on, places and
// rankers match.
int MArenaRanking_RankerAt(int place, int playerRank) {
  if (playerRank >= 100 || place < playerRank) return place;
  return place == playerRank ? 0 : place - 1;
}

int MArenaRanking_ReadIndexAt(int place, int playerRank) {
  const int n = MArenaRanking_RankerAt(place, playerRank);
  return n ? MRANKING_FIRST_RECORD - 1 + n : MRANKING_OWN_MECH;
}

stMArenaRanking* MArenaRanking_Work(stMobj* screen) { return screen ? W(screen) : nullptr; }

stMobj* MArenaRanking_NewSystem(stMobj* parent, int mode, StVsRkInfo* versusSlot) {
  stMobj* s = DF_MOBJ_GetNewObject(parent);
  if (!s) return nullptr;
  stMArenaRanking& w = *W(s);
  w.mode = uint8_t(mode == MRANKING_MODE_VERSUS ? MRANKING_MODE_VERSUS : MRANKING_MODE_ARENA);
  w.versus = versusSlot;
  w.entries = w.mode == MRANKING_MODE_ARENA ? MRANKING_RANKERS : MRANKING_VERSUS_RANKERS;
  for (int i = 0; i < MRANKING_ROWS; ++i) {
    w.row[i] = MUnitRankerName3_NewSystem(s, i, w.mode);
    // Versus mode has ten entries for eleven rows, so its last row gets no ID or text.
    if (i < w.entries) MUnitRankerName3_SetID(w.row[i], i);
  }
  w.cursorRow = MUnitRankerName3_NewSystem(s, -1, w.mode);
  w.frame = MUnitArenaFrame_NewSystem(s, k_frame_style);
  DF_MBACK_PushSceneLabel(w.mode == MRANKING_MODE_ARENA ? k_label_arena : k_label_versus);
  s->state = MOBJ_FADE_IN;
  s->counter = 0;
  for (const auto& r : w.row) MUnitRankerName3_FadeInStart(r, MUNIT_IN_RIGHT);
  // Texts after the fade-in, which would show the strings a row leaves out.
  for (int i = 0; i < MRANKING_ROWS && i < w.entries; ++i) fill_row(w, w.row[i], i);
  MUnitRankerName3_FadeInStart(w.cursorRow, MUNIT_IN_RIGHT);
  MUnitArenaFrame_FadeInStart(w.frame, MUNIT_IN_RIGHT);
  show_frame(w);
  if (MViewp) DF_MVIEW_MotionStart(MViewp, k_camera);
  DF_M1HELP_SetString(DF_MSTR_GetInfo(MenuMng.language, 0, w.mode == MRANKING_MODE_ARENA ? k_help_arena : k_help_versus));
  if (w.mode == MRANKING_MODE_VERSUS) DF_M1HELP_FadeIn();
  s->play = play_main;
  return s;
}
