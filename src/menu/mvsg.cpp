/*
 * Runs the versus setup screen, where each mech of the battle has a cell and players open the
 * garage, pick a COM's entry or start. Play functions hand over in turn: fade-in builds the cells,
 * the main step reads the pads, a stay step waits for linked consoles, and fade-out opens a child
 * or ends. The dispatch step then waits on dialogs and children and leads back to the fade-in. The
 * draw function services the link, so messages can change play_info, vs_rk_info and the work
 * during any step. Slots (humans first, then COMs) index the records and w.cells, while cells are
 * screen positions, which mvsg_find_cell turns into slots.
 */
#include "src/menu/mvsg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "runtime/log/log.h"
#include "src/lib/layout.h"
#include "src/link/link.h"
#include "src/main/gamedata.h"
#include "src/main/playerinfo.h"
#include "src/main/sysdata.h"
#include "src/menu/m1help.h"
#include "src/menu/mback.h"
#include "src/menu/mbguide.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mgarage.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mobj.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mranking.h"
#include "src/menu/mstr.h"
#include "src/menu/mvs.h"
#include "src/menu/mvs_flow.h"
#include "src/menu/mvse.h"
#include "src/menu/mvss.h"
#include "src/menu/unitsprite.h"
#include "src/menu/windowex.h"

namespace {

constexpr int CURSOR_STYLE = 11;
constexpr int MSG = MVS_MSG_BYTES;
constexpr int SLOTS = 4;
constexpr int FRIEND_RECORD = 256;

StMvsg& W(stMobj* o) { return *o->as<StMvsg>(); }
void voice(int id) { g_menuSnd.voice_call(id, 127); }
bool linked() { return play_info.consoles > 1; }
bool leader() { return play_info.consoleIndex == 0; }
const char* info_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 1, id); }
int humans() { return std::clamp<int>(play_info.players, 0, SLOTS); }
// COMs get only the slots the humans leave, so mechs() never exceeds SLOTS: 3 players and 3 COMs
// count as 3 and 1.
int coms() { return std::clamp<int>(play_info.coms, 0, SLOTS - humans()); }
int mechs() { return humans() + coms(); }
bool in_slots(int k) { return k >= 0 && k < SLOTS; }

// Pad p of this console: the menu's own pad, and the other one for a second local player.
const stMPad& pad(int p) { return MPad[(MPadUser + p) & 1]; }
bool pressed(int p, int button) { return pad(p).hold[button] == 1; }
bool repeated(int button) {
  // The repeat flags are packed eight to a byte: button 13 is bit 5 of byte 1.
  for (int p = 0; p < 2; ++p)
    if ((pad(p).repeat[button >> 3] >> (button & 7)) & 1) return true;
  return false;
}

// Does nothing on a single console, so callers need not test for a link. The arguments are cut to
// one byte each and the message always has MSG bytes, which is the size the receiving loop reads.
void send(uint8_t group, uint8_t command, int a = 0, int b = 0, int c = 0) {
  if (!linked()) return;
  const uint8_t m[MSG] = {group, command, uint8_t(a), uint8_t(b), uint8_t(c)};
  tqlnk_LinkSendData(m, MSG);
}

// Copies at most size - 1 characters and zero-fills the rest, so the result is terminated and
// holds nothing of an older name. With size 4, "ABCDE" becomes "ABC". A null source gives an empty
// name.
void copy_name(char* out, const char* in, size_t size) {
  if (!in) in = "";
  size_t n = 0;
  while (n + 1 < size && in[n]) ++n;
  std::memcpy(out, in, n);
  std::memset(out + n, 0, size - n);
}

// The cell texts of a human slot from its versus record: the words are signed on the card.
void show_tallies(StMvsgCell& c, const StVsRkInfo& v) {
  copy_name(c.nameText, v.name, sizeof c.nameText);
  // A stored 65535 reads as -1 here and is shown as 0 after the clamp in mvsg_count_text.
  mvsg_count_text(c.winText, int16_t(v.wins));
  mvsg_count_text(c.lossText, int16_t(v.losses));
  // The texts above are filled even while the sprites don't exist; create_cells later builds the
  // sprites from the same buffers.
  if (stMobj* s = c.name) DF_MOBJ_SetStringDirect(s, c.nameText);
  if (stMobj* s = c.winCount) DF_MOBJ_SetStringDirect(s, c.winText);
  if (stMobj* s = c.lossCount) DF_MOBJ_SetStringDirect(s, c.lossText);
}

// Player p's pilot name and versus tallies into versus slot k.
void tallies_from_record(int k, int p) {
  if (!in_slots(k) || p < 0 || p >= GAME_PLAYERS) return;
  const StGameData& g = g_gamedata[p];
  StVsRkInfo& v = vs_rk_info[k];
  copy_name(v.name, g.name, sizeof v.name);
  v.wins = uint16_t(g.vsWins);
  // The game data keeps battles and wins, the versus record wins and losses: 10 battles with 7
  // wins give 3 losses. The fade-out reverses this before it opens the garage.
  v.losses = uint16_t(int(g.vsBattles) - int(g.vsWins));
}

// Names a COM from the string table. Only pilots 1 to 99 have a name there; others leave the old
// name in place. The text is stored even when the cell has no sprite yet.
void com_name(StMvsg& w, int com, int pilot) {
  const int k = humans() + com;
  if (!in_slots(k) || pilot < 1 || pilot > 99) return;
  copy_name(vs_rk_info[k].comName, info_text(MVSG_PILOT_NAME + pilot), sizeof vs_rk_info[k].comName);
  if (StMvsgCell* cells = w.cells) {
    StMvsgCell& c = cells[k];
    copy_name(c.nameText, vs_rk_info[k].comName, sizeof c.nameText);
    if (stMobj* s = c.name) DF_MOBJ_SetStringDirect(s, c.nameText);
  }
}

// Gives the slot, not the screen cell, of this console's first player, or SLOTS when it has no
// player. With split at 1, later consoles move up by one: console 1 gets slot 2, which leaves slot
// 1 for a second player on console 0.
int own_cell() {
  if (DF_MVS_ConsolePlayers(play_info.consoleIndex) == 0) return SLOTS;
  const int i = play_info.consoleIndex;
  return i + (i > 0 && play_info.split == 1 ? 1 : 0);
}

// The local player (0 or 1) of a human slot, or -1 for a slot of another console.
int local_player(const StMvsg& w, int slot) {
  if (w.ownCell >= SLOTS || slot >= humans()) return -1;
  if (slot == w.ownCell) return 0;
  if (w.twoLocal && slot == w.ownCell + 1) return 1;
  return -1;
}

// A console without players of its own controls no COM, whatever the control table says.
bool com_controllable(const StMvsg& w, int com) {
  return w.ownCell < SLOTS && __MVS_GetControlEnable(com, 0) != 0;
}

bool computer_flag(int k) { return in_slots(k) && (play_info.slotFlags[k] & MVS_SLOT_COMPUTER); }

// Lists what the cursor can reach, in screen order: cells of local humans and of COMs this console
// controls. The closing -1 entry means the list is never empty, so the cursor arithmetic never
// divides by zero. It must run before __MVSG_ItemSetCursor, which indexes the list.
void build_selectable(StMvsg& w) {
  w.selectableCount = 0;
  for (int cell = 0; cell < mechs(); ++cell) {
    const int s = mvsg_find_cell(cell);
    if (s < 0) continue;
    const bool ok = s < humans() ? local_player(w, s) >= 0 : com_controllable(w, s - humans());
    if (ok) w.selectable[w.selectableCount++] = int8_t(cell);
  }
  w.selectable[w.selectableCount++] = -1;  // OK
  if (w.cursor >= w.selectableCount) w.cursor = 0;
}

uint32_t team_tint(int k) {
  // The mask is needed because the same byte also carries the team leader bit.
  switch (play_info.slotByte[k] & MVS_TEAM_MASK) {
    case 1: return MVSG_TINT_TEAM1;
    case 2: return MVSG_TINT_TEAM2;
    default: return MVSG_TINT_NONE;
  }
}

const char* team_suffix(int k) {
  switch (play_info.slotByte[k] & MVS_TEAM_MASK) {
    case 1: return "/RED";
    case 2: return "/BLUE";
    default: return "";
  }
}

// Takes the stored pointer by reference and clears it, so a second pass finds nothing left to
// delete.
void del(gptr<stMobj>& p) {
  if (stMobj* o = p) MobjRequestDelete(o);
  p = nullptr;
}

// Builds the objects of all cells. Layout names are numbered by screen cell but the objects are
// stored by slot: if slot 0 sits in cell 2, its plate comes from "name_2" and goes into cells[0].
void create_cells(stMobj* o, StMvsg& w) {
  const _LO_HEADER* lp = LAYOUT_GetLayoutData(MVSG_LAYOUT_PLATES);
  const _LO_HEADER* li = LAYOUT_GetLayoutData(MVSG_LAYOUT_ITEMS);
  StMvsgCell* cells = w.cells;
  char name[24];
  for (int cell = 0; cell < mechs(); ++cell) {
    const int k = mvsg_find_cell(cell);
    if (k < 0) continue;
    StMvsgCell& c = cells[k];
    const bool human = k < humans();
    std::snprintf(name, sizeof name, "name_%d", cell);
    c.plate = UnitSprite_New(o, lp, name);
    // A busy mark may have arrived while no sprites existed; it was kept in w.busy by cell and is
    // applied here, over the slot's team colour.
    const uint32_t tint = w.busy[cell] ? mvsg_busy_tint(team_tint(k)) : team_tint(k);
    if (stMobj* p = c.plate) UnitSprite_SetMultiply(p, &tint);
    const char* lead = play_info.slotByte[k] & MVS_TEAM_LEADER ? " LEADER" : "";
    if (human) std::snprintf(c.titleText, sizeof c.titleText, "%dP%s%s", k + 1, team_suffix(k), lead);
    else std::snprintf(c.titleText, sizeof c.titleText, "COM%d%s%s", k - humans() + 1, team_suffix(k), lead);
    std::snprintf(name, sizeof name, "parts20t_%d", cell);
    c.title = DF_MOBJ_NewStringDirectFromLayoutName(o, c.titleText, li, name, nullptr, 0, 0);
    std::snprintf(name, sizeof name, "parts20f_%d", cell);
    c.name = DF_MOBJ_NewStringDirectFromLayoutName(o, c.nameText, li, name, nullptr, 0, 0);
    // Only human slots get win and loss strings; for a COM these four pointers stay null.
    if (human) {
      std::snprintf(name, sizeof name, "parts20w_%d", cell);
      c.winLabel = DF_MOBJ_NewStringFromLayoutName(o, 0, MVSG_WIN_TEXT, MSTR_SRC_NAME, li, name, nullptr, 0, 0);
      std::snprintf(name, sizeof name, "parts20l_%d", cell);
      c.lossLabel = DF_MOBJ_NewStringFromLayoutName(o, 0, MVSG_LOSS_TEXT, MSTR_SRC_NAME, li, name, nullptr, 0, 0);
      std::snprintf(name, sizeof name, "parts20wc_%d", cell);
      c.winCount = DF_MOBJ_NewStringDirectFromLayoutName(o, c.winText, li, name, nullptr, 0, 0);
      std::snprintf(name, sizeof name, "parts20lc_%d", cell);
      c.lossCount = DF_MOBJ_NewStringDirectFromLayoutName(o, c.lossText, li, name, nullptr, 0, 0);
    }
    for (int j = 0; j < 2; ++j) {
      // Two part strings per cell, numbered in one run: cell 2 uses parts20c_4 and parts20c_5.
      std::snprintf(name, sizeof name, "parts20c_%d", cell * 2 + j);
      c.part[j] = DF_MOBJ_NewStringFromLayoutName(o, 0, MVSG_PART_TEXT, MSTR_SRC_NAME, li, name, nullptr, 0, 0);
    }
    // The same test as in build_selectable, so the marked cells are exactly those the cursor can
    // open.
    const bool mark = human ? local_player(w, k) >= 0 : com_controllable(w, k - humans());
    if (mark) {
      std::snprintf(name, sizeof name, "parts20b_%d", cell);
      c.marker = DF_MOBJ_NewStringFromLayoutName(o, 0, human ? MVSG_TITLE_HUMAN : MVSG_TITLE_COM, MSTR_SRC_NAME,
                                                 li, name, nullptr, 0, 0);
    }
  }
  w.banner = UnitSprite_New(o, lp, "banner_0");
  w.cursorWin = WindowEx_NewFromLayout(o, CURSOR_STYLE, li, "parts10_0");
  w.created = 1;
}

// Hands f each string pointer itself rather than a copy, so that a callback such as del can clear
// it. The plate is not among them, since it needs the UnitSprite calls.
template <typename F>
void each_string(StMvsgCell& c, F f) {
  for (gptr<stMobj>* s : {&c.title, &c.name, &c.winLabel, &c.lossLabel, &c.part[0], &c.part[1], &c.winCount,
                          &c.lossCount, &c.marker})
    f(*s);
}

// Another console marked a cell busy; the mark stays until the screen ends.
void mark_busy(StMvsg& w, int cell) {
  // The cell number comes straight from a message byte, so it is checked before it indexes w.busy.
  if (cell < 0 || cell >= mechs()) {
    plat_log("mvsg: busy mark for cell %d outside the battle, dropped", cell);
    return;
  }
  // The mark is stored before the sprite is looked for: with the cells down, create_cells picks it
  // up later. The tint is worked out from the team colour each time, so a repeated mark changes
  // nothing.
  w.busy[cell] = 1;
  const int k = mvsg_find_cell(cell);
  StMvsgCell* cells = w.cells;
  if (k < 0 || !cells || !cells[k].plate) return;
  const uint32_t tint = mvsg_busy_tint(team_tint(k));
  UnitSprite_SetMultiply(cells[k].plate, &tint);
}

void fade_cells(StMvsg& w, bool out) {
  if (StMvsgCell* cells = w.cells) {
    for (int k = 0; k < SLOTS; ++k) {
      if (stMobj* p = cells[k].plate) out ? UnitSprite_SetFadeOut(p) : UnitSprite_SetFadeIn(p);
      each_string(cells[k], [out](gptr<stMobj>& s) { out ? DF_MOBJ_SetFadeOut(s) : DF_MOBJ_SetFadeIn(s); });
    }
  }
  if (stMobj* b = w.banner) out ? UnitSprite_SetFadeOut(b) : UnitSprite_SetFadeIn(b);
  if (stMobj* c = w.cursorWin) {
    if (out) {
      WindowEx_SetFadeOut(c);
    } else {
      WindowEx_SetFadeIn(c);
      WindowEx_BlinkBegin(c);
    }
  }
}

// Only the objects go. The text buffers and busy marks stay, and clearing created makes the next
// fade-in build the objects again from them.
void delete_cells(StMvsg& w) {
  if (StMvsgCell* cells = w.cells) {
    for (int k = 0; k < SLOTS; ++k) {
      if (stMobj* p = cells[k].plate) UnitSprite_Delete(p);
      cells[k].plate = nullptr;
      each_string(cells[k], [](gptr<stMobj>& s) { del(s); });
    }
  }
  if (stMobj* b = w.banner) UnitSprite_Delete(b);
  w.banner = nullptr;
  if (stMobj* c = w.cursorWin) WindowEx_Delete(c);
  w.cursorWin = nullptr;
  w.created = 0;
}

void to_dispatch(stMobj* o) {
  o->state = 3;
  o->play = __PlayRKSetupDispatch;
}

// Records a failure and sends the screen to the dispatch step, which shows it. Codes from
// MVSG_ERR_LINK up stick, while lower ones can still be replaced by a later failure.
void fail(stMobj* o, StMvsg& w, int code) {
  if (w.error >= MVSG_ERR_LINK) return;  // the first failure is the one shown
  w.error = int8_t(code);
  // A running fade-out is not interrupted; the code stays in w.error, and dispatch shows it if the
  // fade ends there.
  if (o->play.get() != __PlayRKSetupSystemFadeOut) to_dispatch(o);
}

void close_open_dialog(StMvsg& w) {
  if (w.dialog) DF_MDIALOG_Close();
  w.dialog = 0;
}

// Another console took ranking entry n: the COMs this console gave that entry go back to the
// default pilot.
void ranking_taken(stMobj* o, StMvsg& w, int n) {
  for (int j = 0; j < coms(); ++j) {
    // Ranking entries are stored as pilot numbers from 100 up, so entry 3 is pilot 103. Only COMs
    // under this console's control are reset, and the others learn of it from the message below.
    if (!com_controllable(w, j) || play_info.comPilot[j] != 100 + n) continue;
    play_info.comPilot[j] = MVS_DEFAULT_PILOT;
    if (in_slots(humans() + j)) {
      play_info.slotFlags[humans() + j] &= uint8_t(~MVS_SLOT_COMPUTER);
      vs_rk_info[humans() + j].comPilot = MVS_DEFAULT_PILOT;
    }
    send(MVS_GROUP_SETUP, MVS_CMD_DATA, 1, j, MVS_DEFAULT_PILOT);
  }
  mvsg_names_refresh(&w);
  // With the cells up the player is told at once; otherwise when they are up again.
  if (o->play.get() == __PlayRKSetupSystem) fail(o, w, MVSG_ERR_COM_RESET);
  else if (w.error != MVSG_ERR_COM_RESET) w.comReset = 1;
}

// A COM's pilot from another console: a COM of this battle only, pilots 1-99 named from the
// string table, 100 and up taken from another mech record.
void set_com_pilot(StMvsg& w, int com, int pilot) {
  // The pilot number is stored in a byte and the slot is derived from com, so both are checked
  // before anything is written.
  if (com < 0 || com >= coms() || pilot < 1) {
    plat_log("mvsg: COM %d pilot %d from the link outside the battle, dropped", com, pilot);
    return;
  }
  play_info.comPilot[com] = uint8_t(pilot);
  const int k = humans() + com;
  // Pilots from 100 up have no string table entry; their slot is only flagged, and the name is
  // left as it is.
  if (pilot >= 100) play_info.slotFlags[k] |= MVS_SLOT_COMPUTER;
  else com_name(w, com, pilot);
}

// Reads the block written by send_slot_block: slot, wins and losses as 32-bit values at bytes 0, 4
// and 8, and the name at byte 64. Both functions must keep the same layout, and MVSG_SLOT_BLOCK
// must have room for the whole name after byte 64.
void read_slot_block(StMvsg& w, int console) {
  uint8_t b[MVSG_SLOT_BLOCK];
  if (tqlnk_LinkRecvData(b, console, MVSG_SLOT_BLOCK) < 0) return;
  int32_t slot, wins, losses;
  std::memcpy(&slot, b, 4);
  std::memcpy(&wins, b + 4, 4);
  std::memcpy(&losses, b + 8, 4);
  // The slot arrives as a signed number, so a negative one must be refused too; COM slots are
  // refused because they have no tallies.
  if (!in_slots(slot) || slot >= humans()) {
    plat_log("mvsg: slot data for slot %d from the link outside the battle, dropped", int(slot));
    return;
  }
  StVsRkInfo& v = vs_rk_info[slot];
  copy_name(v.name, reinterpret_cast<const char*>(b + 64), sizeof v.name);
  v.wins = uint16_t(wins);
  v.losses = uint16_t(losses);
  // A slot switched to the computer keeps the texts it shows, though its record has been updated.
  if (!computer_flag(slot) && w.cells) show_tallies(w.cells.get()[slot], v);
}

void send_slot_block(int slot) {
  if (!linked() || !in_slots(slot)) return;
  uint8_t b[MVSG_SLOT_BLOCK] = {};
  const StVsRkInfo& v = vs_rk_info[slot];
  const int32_t s = slot, wins = v.wins, losses = v.losses;
  std::memcpy(b, &s, 4);
  std::memcpy(b + 4, &wins, 4);
  std::memcpy(b + 8, &losses, 4);
  std::memcpy(b + 64, v.name, sizeof v.name);
  // The announcement has to go first: it makes the receiver take the next bytes as a slot block.
  // Without it the block would be read as a run of messages.
  send(MVS_GROUP_SETUP, MVS_CMD_DATA, 0);
  tqlnk_LinkSendData(b, MVSG_SLOT_BLOCK);
}

// w.waiting goes from 1 (asked) to 2 (all answered), and the stay step acts on 2. With three
// consoles, console 0 needs replies from 1 and 2. Replies that arrive while nothing is being asked
// are ignored.
void reply_ok(StMvsg& w, int console) {
  if (w.waiting != 1 || !in_slots(console)) return;
  w.replies[console] = 1;
  for (int c = 0; c < play_info.consoles && c < SLOTS; ++c)
    if (c != play_info.consoleIndex && !w.replies[c]) return;
  w.waiting = 2;
}

void read_message(stMobj* o, StMvsg& w, int k, const uint8_t* m) {
  const uint8_t group = m[0], cmd = m[1];
  // Failure is tested ahead of the group filter below, so it is honoured from any group; the wait
  // group's failure only gets a message of its own.
  if (group == MVS_GROUP_WAIT && cmd == MVS_CMD_FAILED) {
    close_open_dialog(w);
    fail(o, w, MVSG_ERR_STOPPED);
    return;
  }
  if (cmd == MVS_CMD_FAILED) {
    close_open_dialog(w);
    fail(o, w, MVSG_ERR_LINK);
    return;
  }
  if (group == MVS_GROUP_WAIT && cmd == MVS_CMD_DATA) {
    if (m[2] == 0) play_info.dataFollows[k] = 1;
    else if (m[2] == 1) set_com_pilot(w, m[3], m[4]);
    return;
  }
  if (group != MVS_GROUP_SETUP) return;
  switch (cmd) {
    case MVS_CMD_PROCEED:
      mark_busy(w, m[2]);
      break;
    case MVS_CMD_LEFT:
      // Another console left, so this one leaves as well. It sends no MVS_CMD_LEFT of its own, so
      // the message isn't echoed back.
      w.action = MVSG_ACT_CANCEL;
      __SetRKSetupSystemFadeOut(o);
      break;
    case MVS_CMD_DATA:
      mvsg_recv_com(&w, m, k);
      break;
    case MVS_CMD_CELL_OPEN:
    case MVS_CMD_CELL_OK:
      // A status other than 0 blocks cancelling in __PlayRKSetupSystem and also picks the refusal
      // text there, so the values 1 and 2 matter.
      play_info.setupStatus[k] = cmd == MVS_CMD_CELL_OPEN ? 1 : 2;
      send(MVS_GROUP_SETUP, MVS_CMD_REPLY);
      break;
    case MVS_CMD_REPLY:
      reply_ok(w, k);
      break;
    case MVS_CMD_RANK_TAKEN:
      ranking_taken(o, w, m[2]);
      break;
    case MVS_CMD_STATUS_CLEAR:
      play_info.setupStatus[k] = 0;
      break;
    default:
      break;
  }
}

// Ends the screen for good and hands back what it took. The fade-out may already have popped the
// scene label, so labelPushed guards against popping it twice; with exitState from 2 to 6 the
// label is left alone.
void finish(stMobj* o, StMvsg& w) {
  delete_cells(w);
  if (w.labelPushed && !(MenuMng.exitState >= 2 && MenuMng.exitState <= 6)) DF_MBACK_PopSceneLabel();
  w.labelPushed = 0;
  if (w.parentWork) DF_MVS_DeleteSituationWindow(mvs_parent_situation(w));
  MenuWorkp = w.savedWorkp;
  o->draw = nullptr;
  DF_MOBJ_Finish(o);
}

// Back to the start of the fade-in after a child or a dialog.
void reopen(stMobj* o, StMvsg& w) {
  w.leaving = 0;
  w.action = MVSG_ACT_CANCEL;
  mvs_reopen(o, w, 0, __PlayRKSetupSystemFadeIn);
}

void back_to_play(stMobj* o) {
  o->state = MOBJ_STABLE;
  o->play = __PlayRKSetupSystem;
}

// A start or cell request to the other consoles; the screen stays until all have replied.
void ask_others(stMobj* o, StMvsg& w, uint8_t command) {
  // The caller must have set w.action, and w.target for a cell, beforehand, because the fade-out
  // that follows the replies reads them. Kept replies are cleared so an earlier request's answers
  // don't count for this one.
  send(MVS_GROUP_SETUP, command);
  w.waiting = 1;
  w.waitCounter = 0;
  std::memset(w.replies, 0, sizeof w.replies);
  o->state = 3;
  o->play = __PlayRKSetupSystemStay;
}

// Playing again, after the notice of a COM reset that came in meanwhile.
void resume_play(stMobj* o, StMvsg& w) {
  // A pending link failure takes precedence, and the notice then stays pending in comReset.
  if (w.comReset && w.error < MVSG_ERR_LINK) {
    w.comReset = 0;
    w.error = MVSG_ERR_COM_RESET;
    to_dispatch(o);
    return;
  }
  back_to_play(o);
}

}  // namespace

// The output needs 4 bytes: up to three digits and the terminator. Negative counts become 0.
void mvsg_count_text(char* out, int count) {
  std::snprintf(out, 4, "%d", std::clamp(count, 0, MVSG_COUNT_MAX));
}

// Turns a screen cell into the slot shown there by asking for every slot's direction until one
// matches, or -1 when none does. If slot 1 faces direction 3, cell 3 gives 1. Callers must test
// for -1 before indexing.
int mvsg_find_cell(int cell) {
  const int n = mechs();
  for (int k = 0; k < n; ++k)
    if (__MVS_GetDirection(play_info.slotByte, n, k, play_info.teamMode == 2) == cell) return k;
  return -1;
}

// Flips a human slot between player and computer, and returns 1 only if it did. The cursor must be
// on a local player's cell, the slot must be switchable, and the press must come from that
// player's own pad.
int mvsg_ready_toggle(StMvsg* w, int button) {
  if (w->cursor < 0 || w->cursor >= w->selectableCount) return 0;
  const int cell = w->selectable[w->cursor];
  const int k = cell < 0 ? -1 : mvsg_find_cell(cell);
  const int p = k < 0 ? -1 : local_player(*w, k);
  if (p < 0 || !(play_info.slotFlags[k] & MVS_SLOT_SWITCHABLE) || !pressed(p, button)) return 0;
  play_info.slotFlags[k] ^= MVS_SLOT_COMPUTER;
  return 1;
}

void mvsg_recv_com(StMvsg* w, const uint8_t* m, int console) {
  if (m[2] == 0) play_info.dataFollows[console] = 1;
  else if (m[2] == 1) set_com_pilot(*w, m[3], m[4]);
  // Data is sent once a console is done with a child screen, so its busy status ends here and no
  // longer blocks cancelling.
  play_info.setupStatus[console] = 0;
}

void mvsg_names_refresh(StMvsg* w) {
  if (!FriendTab) return;
  for (int j = 0; j < coms(); ++j) {
    const int pilot = play_info.comPilot[j];
    const int k = humans() + j;
    if (pilot < 1 || pilot > 99 || !in_slots(k)) continue;
    // Names lie in records of 256, so pilot 3 is found at offset 768 from FriendTab.
    copy_name(vs_rk_info[k].comName, reinterpret_cast<const char*>(FriendTab + pilot * FRIEND_RECORD),
              sizeof vs_rk_info[k].comName);
    if (StMvsgCell* cells = w->cells) {
      copy_name(cells[k].nameText, vs_rk_info[k].comName, sizeof cells[k].nameText);
      if (stMobj* s = cells[k].name) DF_MOBJ_SetStringDirect(s, cells[k].nameText);
    }
  }
}

void mvsg_dialog_dispatch(stMobj* o, StMvsg* w, int text) {
  DF_MDIALOG_Open(5, info_text(text), nullptr, 0, 0, 0, 0, 0);
  w->dialog = 1;
  to_dispatch(o);
}

// An open dialog is closed first so the failure takes its place. Dialog kind 2 makes the dispatch
// step end versus once it is closed.
void mvsg_error_dialog(stMobj* o, StMvsg* w, int text) {
  close_open_dialog(*w);
  mvs_link_failure(*w, text);
  w->dialog = 2;
  to_dispatch(o);
}

stMobj* DF_MVSG_NewSystem(stMobj* parent, StPlayInfo* form, void* work) {
  stMobj* o = DF_MOBJ_GetNewObject(parent);
  if (!o) return nullptr;
  std::memset(o->work, 0, sizeof(StMvsg));
  StMvsg& w = W(o);
  w.form = form ? form : &play_info;
  w.parentWork = static_cast<uint8_t*>(work);
  w.savedWorkp = MenuWorkp;
  // The four cells are carved from the shared menu work area, aligned to 16. savedWorkp is the
  // position finish restores; startWorkp lies just past the cells, so children opened later don't
  // overwrite them.
  uint8_t* at = reinterpret_cast<uint8_t*>(DF_MFUNC_Aligned(reinterpret_cast<uintptr_t>(MenuWorkp.get()), 16));
  std::memset(at, 0, SLOTS * sizeof(StMvsgCell));
  w.cells = reinterpret_cast<StMvsgCell*>(at);
  MenuWorkp = at + SLOTS * sizeof(StMvsgCell);
  w.startWorkp = MenuWorkp;
  w.target = -1;
  std::memset(play_info.dataFollows, 0, 8);  // 0x1C-0x23
  if (leader()) DF_MVS_LeaderDrawStage(int(MenuMng.frameCount), 1);
  DF_MBGUIDE_Show();

  w.ownCell = int8_t(own_cell());
  w.twoLocal = DF_MVS_ConsolePlayers(play_info.consoleIndex) == 2 ? 1 : 0;
  StMvsgCell* cells = w.cells;
  for (int k = 0; k < mechs(); ++k) {
    if (k < humans()) {
      const int p = local_player(w, k);
      if (p >= 0) tallies_from_record(k, p);  // this console's players show their own records
      show_tallies(cells[k], vs_rk_info[k]);
    } else {
      const int pilot = play_info.comPilot[k - humans()];
      if (pilot >= 1 && pilot <= 99) com_name(w, k - humans(), pilot);
    }
  }
  o->state = MOBJ_FADE_IN;
  o->play = __PlayRKSetupSystemFadeIn;
  o->draw = __DrawRkSetupSystem;
  return o;
}

// Also the way back in after a child or a dialog, hence the flags: label and cells are made only
// when missing. It ends through resume_play, so a COM reset that came in while the cells were down
// is announced now.
void __PlayRKSetupSystemFadeIn(stMobj* o) {
  StMvsg& w = W(o);
  if (!mvs_fade_in_ready(w)) return;
  if (w.parentWork) DF_MVS_SetSituationWindow(o, mvs_parent_situation(w));
  w.ownCell = int8_t(own_cell());
  if (!w.labelPushed) DF_MBACK_PushSceneLabel(MVSG_SCENE_LABEL);
  w.labelPushed = 1;
  if (!w.created) create_cells(o, w);
  build_selectable(w);
  fade_cells(w, false);
  DF_M1HELP_SetStringId(MVSG_TITLE_HUMAN);
  __MVSG_ItemSetCursor(o);
  resume_play(o, w);
}

// Moves the cursor window to the chosen cell or to OK and sets the matching help text. A cursor
// outside the list goes back to the first entry.
void __MVSG_ItemSetCursor(stMobj* o) {
  StMvsg& w = W(o);
  if (w.cursor < 0 || w.cursor >= w.selectableCount) w.cursor = 0;
  const int cell = w.selectable[w.cursor];
  char name[24];
  int help = MVSG_HELP_OK;
  if (cell < 0) {
    std::snprintf(name, sizeof name, "parts10a_0");
  } else {
    std::snprintf(name, sizeof name, "parts10_%d", cell);
    help = mvsg_find_cell(cell) < humans() ? MVSG_TITLE_HUMAN : MVSG_TITLE_COM;
  }
  if (stMobj* c = w.cursorWin) WindowEx_MoveToLayout(c, LAYOUT_GetLayoutData(MVSG_LAYOUT_ITEMS), name, MVS_FADE_FRAMES);
  DF_M1HELP_ChangeStringId(help);
}

// The common way out. What happens after the fade depends on w.action, w.target and
// play_info.state, so set them before the fade completes.
void __SetRKSetupSystemFadeOut(stMobj* o) {
  StMvsg& w = W(o);
  w.leaving = 1;
  fade_cells(w, true);
  if (w.parentWork && *mvs_parent_situation(w)) DF_MVS_SetSituationWindowFadeOut(mvs_parent_situation(w)->get());
  w.counter = 0;
  o->state = MOBJ_FADE_OUT;
  o->play = __PlayRKSetupSystemFadeOut;
}

void __PlayRKSetupSystem(stMobj* o) {
  StMvsg& w = W(o);
  if (MenuMng.exitState == 12) {
    play_info.state = 255;
    w.action = MVSG_ACT_CANCEL;
    __SetRKSetupSystemFadeOut(o);
    return;
  }
  // Input is ignored while the key guide is up, but the draw function keeps reading the link.
  if (MenuKeyGuide_IsShown()) return;
  if (pressed(0, MPAD_START)) {
    MenuKeyGuide_Show(MVSG_KEY_GUIDE_PAGE);
    return;
  }
  const int cell = w.selectable[w.cursor];
  const bool confirm0 = pressed(0, MPAD_CROSS);
  const bool confirm1 = w.twoLocal && pressed(1, MPAD_CROSS);
  if (confirm0 || confirm1) {
    if (cell < 0) {  // OK
      // The number of players on this console: 0 when it only watches, otherwise 1 or 2. The
      // checks below thus pass over remote players.
      const int local = w.ownCell < SLOTS ? 1 + w.twoLocal : 0;
      for (int p = 0; p < local; ++p) {
        // A slot played by the computer doesn't need a complete machine from the local player.
        if (!computer_flag(w.ownCell + p) && !DF_MVS_CheckConpose(p, PlayerInfo_GetCurrentRkNo(p))) {
          mvsg_dialog_dispatch(o, &w, MVSG_MSG_INCOMPLETE);
          return;
        }
      }
      const int stage = mvsg_map_id[std::min<int>(play_info.stage, MVS_STAGE_RANDOM)];
      if (std::find(std::begin(mvs_noc_id), std::end(mvs_noc_id), stage) != std::end(mvs_noc_id)) {
        for (int p = 0; p < local; ++p) {
          if (computer_flag(w.ownCell + p)) {
            mvsg_dialog_dispatch(o, &w, MVSG_MSG_NO_COM);
            return;
          }
        }
      }
      voice(1002);
      w.action = MVSG_ACT_START;
      DF_MBGUIDE_Hide();
      // Alone, the start records are copied before DF_MVS_SetVSForm and the fade starts at once.
      // Linked, state stays 0 here and the fade waits until the other consoles have replied.
      if (!linked()) {
        mvsg_copy_start_rk(0);
        if (play_info.split) mvsg_copy_start_rk(1);
        DF_MVS_SetVSForm();  // recounts 0x2D and 0x2E
        play_info.state = 1;
        __SetRKSetupSystemFadeOut(o);
      } else {
        ask_others(o, w, MVS_CMD_CELL_OK);
      }
      return;
    }
    const int k = mvsg_find_cell(cell);
    const int p = k >= 0 && k < humans() ? local_player(w, k) : -1;
    // Each local player can open only their own cell with their own pad; a COM cell takes either.
    const bool mine = p >= 0 && (p == 0 ? confirm0 : confirm1);
    const bool com = k >= humans() && com_controllable(w, k - humans());
    if (mine || com) {
      voice(1002);
      w.action = MVSG_ACT_OPEN;
      // Local players are stored as 0 or 1 and COMs as 100 plus their number, so COM 1 is 101. The
      // fade-out and the dispatch step both decode this.
      w.target = int8_t(mine ? p : 100 + (k - humans()));
      if (!linked()) {
        __SetRKSetupSystemFadeOut(o);
      } else {
        ask_others(o, w, MVS_CMD_CELL_OPEN);
      }
      return;
    }
  }
  if (mvsg_ready_toggle(&w, MPAD_RIGHT)) {
    const int k = mvsg_find_cell(cell);
    send(MVS_GROUP_SETUP, MVS_CMD_SLOT_FLAGS, k, play_info.slotFlags[k]);
  } else {
    mvsg_ready_toggle(&w, MPAD_LEFT);
  }
  if (repeated(MPAD_UP) || repeated(MPAD_DOWN)) {
    const int n = w.selectableCount;
    // Adding n before subtracting keeps the remainder from going negative: with 5 entries, up from
    // 0 gives 4. Up wins when both directions are repeated.
    w.cursor = int8_t(repeated(MPAD_UP) ? (w.cursor + n - 1) % n : (w.cursor + 1) % n);
    voice(1001);
    __MVSG_ItemSetCursor(o);
  }
  if (pressed(0, MPAD_CIRCLE)) {
    // Leaving is refused while another console has a cell open or has confirmed its start.
    for (int c = 0; c < SLOTS; ++c) {
      if (play_info.setupStatus[c]) {
        mvsg_dialog_dispatch(o, &w, MVSG_MSG_BUSY + play_info.setupStatus[c]);
        return;
      }
    }
    voice(1003);
    if (!leader()) DF_MBGUIDE_Hide();
    w.action = MVSG_ACT_CANCEL;
    __SetRKSetupSystemFadeOut(o);
    send(MVS_GROUP_SETUP, MVS_CMD_LEFT);
  }
}

void __PlayRKSetupSystemStay(stMobj* o) {
  StMvsg& w = W(o);
  // The draw function reads the replies and sets 2 through reply_ok; this step only watches for it
  // and gives up after MVSG_REPLY_FRAMES.
  if (w.waiting == 2) {
    w.waiting = 0;
    __SetRKSetupSystemFadeOut(o);
    return;
  }
  if (++w.waitCounter < MVSG_REPLY_FRAMES) return;
  w.waiting = 0;
  // Besides naming the failure, this stops the draw function from reading the link any further.
  w.error = MVSG_ERR_LINK;
  mvsg_error_dialog(o, &w, MVSG_MSG_LINK_ERROR);
}

void __DrawRkSetupSystem(stMobj* o) {
  StMvsg& w = W(o);
  if (!linked() || w.child || w.linkStopped || w.error >= MVSG_ERR_LINK) return;
  const int r = tqlnk_LinkProc();
  if (r < 0) {
    mvs_link_down(w);
    fail(o, w, r == LINK_TRANSPORT_LOST ? MVSG_ERR_LOST : MVSG_ERR_LINK);
    return;
  }
  // The connected count leaves out this console: a battle of 3 needs 2 connections.
  if (tqlnk_GetConnectedNum() + 1 != play_info.consoles) {
    fail(o, w, MVSG_ERR_LOST);
    return;
  }
  for (int k = 0; k < play_info.consoles && k < SLOTS; ++k) {
    if (k == play_info.consoleIndex) continue;
    // Takes everything that has arrived in full from this console. Message and block share one
    // stream, so dataFollows is looked at on each pass: the message just read may have announced a
    // block.
    for (;;) {
      // Handling a message can itself record a failure, so this is tested again before each read.
      if (w.error >= MVSG_ERR_LINK || w.linkStopped) return;
      if (play_info.dataFollows[k]) {
        // An incomplete block is left in the receive queue for a later frame, and dataFollows
        // stays set meanwhile.
        if (tqlnk_LinkRecvDataSize(k) < MVSG_SLOT_BLOCK) break;
        read_slot_block(w, k);
        play_info.dataFollows[k] = 0;
        continue;
      }
      if (tqlnk_LinkRecvDataSize(k) < MSG) break;
      uint8_t m[MSG];
      if (tqlnk_LinkRecvData(m, k, MSG) < 0) break;
      read_message(o, w, k, m);
    }
  }
}

// Waits in a fixed order: an open dialog first, then a recorded error, then a running child. Only
// after those is the child's result taken over.
void __PlayRKSetupDispatch(stMobj* o) {
  StMvsg& w = W(o);
  if (w.dialog) {
    if (!(DF_MDIALOG_Sync() & 4)) return;
    const int d = w.dialog;
    w.dialog = 0;
    switch (d) {
      case 2:  // a link error: versus ends
        play_info.state = 255;
        w.action = MVSG_ACT_CANCEL;
        __SetRKSetupSystemFadeOut(o);
        return;
      case 4:  // a data problem: the names again, then the screen again
        mvsg_names_refresh(&w);
        w.error = MVSG_ERR_NONE;
        delete_cells(w);
        reopen(o, w);
        return;
      default:  // a refusal or the COM-reset notice
        if (w.error == MVSG_ERR_COM_RESET) w.error = MVSG_ERR_NONE;
        resume_play(o, w);
        return;
    }
  }
  switch (w.error) {
    case MVSG_ERR_COM_RESET:
      DF_MDIALOG_Open(5, info_text(MVSG_MSG_COM_RESET), nullptr, 0, 0, 0, 0, 0);
      w.dialog = 3;
      return;
    case MVSG_ERR_DATA:
      DF_MDIALOG_Open(5, info_text(MVSG_MSG_DATA), nullptr, 0, 0, 0, 0, 0);
      // Clears this console's status on the others, which would otherwise go on refusing to leave.
      send(MVS_GROUP_SETUP, MVS_CMD_STATUS_CLEAR);
      w.dialog = 4;
      return;
    case MVSG_ERR_LINK:
      mvsg_error_dialog(o, &w, MVSG_MSG_LINK_ERROR);
      return;
    case MVSG_ERR_LOST:
      mvsg_error_dialog(o, &w, MVSG_MSG_CONSOLE_LOST);
      return;
    case MVSG_ERR_STOPPED:
      mvsg_error_dialog(o, &w, MVSG_MSG_STOPPED);
      return;
    default:
      break;
  }
  if (mvs_child_end(w) < 0) return;
  if (MenuMng.exitState == 3) {
    play_info.state = 255;
    finish(o, w);
    return;
  }
  // The child has settled how versus goes on, so the screen ends instead of coming back.
  if (play_info.state != 0) {
    finish(o, w);
    return;
  }
  const int target = w.target;
  // 2 matches none of the cases below, so a later child that sets no target leads straight to
  // reopen.
  w.target = 2;
  if (target == 0 || target == 1) {
    // Back from the garage: the record may have changed, so it is read again, put into the cell
    // texts and sent to the other consoles.
    const int k = w.ownCell + target;
    tallies_from_record(k, target);
    if (in_slots(k) && w.cells) show_tallies(w.cells.get()[k], vs_rk_info[k]);
    send_slot_block(k);
  } else if (target >= 100) {
    const int j = target - 100;
    const int k = humans() + j;
    if (in_slots(k) && j < coms()) {
      // A pilot of 0 means none has been set in the versus record, so the COM keeps the one it
      // had.
      if (vs_rk_info[k].comPilot == 0) vs_rk_info[k].comPilot = play_info.comPilot[j];
      const int pilot = vs_rk_info[k].comPilot;
      play_info.comPilot[j] = uint8_t(pilot);
      if (pilot < 100 && w.cells) {
        copy_name(w.cells.get()[k].nameText, vs_rk_info[k].comName, sizeof w.cells.get()[k].nameText);
      }
      send(MVS_GROUP_SETUP, MVS_CMD_DATA, 1, j, pilot);
    }
  } else if (target < 0) {
    w.error = MVSG_ERR_DATA;
    return;
  }
  reopen(o, w);
}

void __PlayRKSetupSystemFadeOut(stMobj* o) {
  StMvsg& w = W(o);
  // A later stage of the same function: the models are handed over once, then each frame waits for
  // the background to finish before the textures follow.
  if (w.phase == 1) {  // the start on one console: the mechs into the sortie's request
    if (!w.backFaded) {
      DF_MVS_TransModelVSRK();
      w.backFaded = 1;
    }
    if (!DF_MBACK_Sync()) return;
    DF_MVS_TransTextureVSRK();
    DF_MVS_SetVSForm();
    finish(o, w);
    return;
  }
  if (!mvs_fade_out_waited(w)) return;
  if (w.created) delete_cells(w);
  if (w.labelPushed && !(MenuMng.exitState >= 2 && MenuMng.exitState <= 6)) DF_MBACK_PopSceneLabel();
  w.labelPushed = 0;
  if (w.parentWork) DF_MVS_DeleteSituationWindow(mvs_parent_situation(w));
  // The objects are gone by now, so the work area above the cells can be handed to the child.
  MenuWorkp = w.startWorkp;
  if (w.action == MVSG_ACT_OPEN && play_info.state == 0) {
    const int t = w.target;
    if (t == 0 || t == 1) {
      const int k = w.ownCell + t;
      if (in_slots(k)) {
        StGameData& g = g_gamedata[t];
        g.vsWins = int16_t(vs_rk_info[k].wins);
        // Puts the tallies back as battles and wins, so 7 wins and 3 losses become 10 battles. On
        // return, tallies_from_record derives the same losses unless the record has changed.
        g.vsBattles = int16_t(vs_rk_info[k].wins + vs_rk_info[k].losses);
      }
      MenuMng.exitState = 0;
      w.child = DF_MGARAGE_NewSystem(o, 1, t, t);
    } else {
      const int k = humans() + (t - 100);
      w.child = MArenaRanking_NewSystem(o, 2, in_slots(k) ? &vs_rk_info[k] : nullptr);
    }
    to_dispatch(o);
    return;
  }
  if (w.action == MVSG_ACT_START && play_info.state != 255) {
    if (!linked()) {
      MenuWorkp = w.savedWorkp;
      DF_MBACK_SetFadeOutQV();
      g_menuSnd.bgm_fade_out_start();
      w.phase = 1;
      return;
    }
    w.child = DF_MVSW2_NewSystem(o, w.parentWork.get());
    to_dispatch(o);
    return;
  }
  // Reached on cancel, and whenever play_info.state rules out the chosen action.
  finish(o, w);
}
