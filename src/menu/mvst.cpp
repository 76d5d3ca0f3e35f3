/*
 * Lets the leader console put each mech of a versus battle on a team and mirrors the choices on
 * the linked consoles. The object's play function goes from fade-in to editing to fade-out, with a
 * dispatch step that waits for a dialog or a child screen, while its draw function reads the link.
 * On proceeding, each console fills play_info.slotByte from its own copy of the choices and opens
 * the next screen, so the copies must agree. A return from that screen can re-enter the fade-in,
 * which rebuilds the deleted objects but keeps the choices.
 */
#include "src/menu/mvst.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/log/log.h"
#include "src/lib/layout.h"
#include "src/link/link.h"
#include "src/menu/m1help.h"
#include "src/menu/mback.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mobj.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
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
const char* const k_plates[2][5] = {{"4taku_0", "4taku_1", "4taku_2", "4taku_3", "banner_0"},
                                    {"2taku_0", "2taku_1", "2taku_2", "2taku_3", "banner_0"}};
// The first four entries are the windows of choice 0 in each row, so their numbers step by the
// choices per row: 4, then 2. The last entry is the OK plate's window.
const char* const k_windows[2][5] = {{"parts10_0", "parts10_4", "parts10_8", "parts10_12", "parts10a_0"},
                                     {"parts10_0", "parts10_2", "parts10_4", "parts10_6", "parts10a_0"}};
// These starting choices pass __MVST_EnableTeamNext for two to four mechs: in team mode 1 the
// first two mechs take choices 0 and 2, the two leader places.
const uint8_t k_defaults[2][4] = {{0, 2, 1, 3}, {0, 1, 0, 1}};

StMvst& W(stMobj* o) { return *o->as<StMvst>(); }
const stMPad& pad() { return MPad[MPadUser & 1]; }
bool pressed(int button) { return pad().hold[button] == 1; }
// The repeat flags are packed eight to a byte, so button 10 is bit 2 of byte 1.
bool repeated(int button) { return (pad().repeat[button >> 3] >> (button & 7)) & 1; }
void voice(int id) { g_menuSnd.voice_call(id, 127); }
bool linked() { return play_info.consoles > 1; }
const char* info_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 1, id); }
// 0 for team mode 1 (teams with leaders), 1 for team mode 2.
int mode_index() { return play_info.teamMode == 2 ? 1 : 0; }
int choices_per_row() { return play_info.teamMode == 2 ? 2 : 4; }
// Players take precedence and computer mechs fill what is left of four: 3 players and 2 coms give
// 4. Arrays with four mech entries can therefore be indexed below this count.
int mechs() {
  const int p = std::clamp<int>(play_info.players, 0, 4);
  return p + std::clamp<int>(play_info.coms, 0, 4 - p);
}
// In team mode 1 choices 0 and 1 are team 1 and choices 2 and 3 are team 2; in team mode 2 the
// choice is the team less one.
int team_of(int choice) { return play_info.teamMode == 2 ? choice + 1 : choice / 2 + 1; }

void send(uint8_t command, int a = 0, int b = 0) {
  if (!linked()) return;
  const uint8_t m[MSG] = {MVS_GROUP_TEAMS, command, uint8_t(a), uint8_t(b)};
  tqlnk_LinkSendData(m, MSG);
}

void del(gptr<stMobj>& p) {
  if (stMobj* o = p) MobjRequestDelete(o);
  p = nullptr;
}

// Rows 0 to 3 are mechs and row 4 is the OK plate, which exists only on the leader. Players come
// before computer mechs, so with 2 players row 3 gets the second COM title.
void create_objects(stMobj* o, StMvst& w) {
  const int mi = mode_index();
  const _LO_HEADER* lp = LAYOUT_GetLayoutData(MVST_LAYOUT_PLATES[mi]);
  const _LO_HEADER* li = LAYOUT_GetLayoutData(MVST_LAYOUT_ITEMS[mi]);
  const int n = mechs();
  const int p = std::clamp<int>(play_info.players, 0, 4);
  char name[24];
  for (int r = 0; r < 5; ++r) {
    const bool ok = r == 4;
    if (!ok && r >= n) continue;
    if (ok && !w.leader) continue;
    w.plate[r] = UnitSprite_New(o, lp, k_plates[mi][r]);
    std::snprintf(name, sizeof name, "parts20d_%d", 5 + r);
    const int id = ok ? MVST_TITLE_OK : r < p ? MVST_TITLE_HUMAN + r : MVST_TITLE_COM + (r - p);
    w.title[r] = DF_MOBJ_NewStringFromLayoutName(o, 0, id, MSTR_SRC_NAME, li, name, nullptr, 0, 0);
  }
  const int per = choices_per_row();
  for (int i = 0; i < n * per && i < 16; ++i) {
    std::snprintf(name, sizeof name, "parts20e_%d", i);
    const int id = mi == 0 ? MVST_CHOICE_TEXT + i % 4 : (i % 2 ? MVST_CHOICE_TEXT + 3 : MVST_CHOICE_TEXT + 1);
    w.label[i] = DF_MOBJ_NewStringFromLayoutName(o, 0, id, MSTR_SRC_NAME, li, name, nullptr, 0, 0);
  }
  for (int r = 0; r < n; ++r) w.marker[r] = WindowEx_NewFromLayout(o, MVST_MARKER_STYLE, li, k_windows[mi][r]);
  w.cursorWin = WindowEx_NewFromLayout(o, CURSOR_STYLE, li, k_windows[mi][0]);
  w.created = 1;
}

void fade_objects(StMvst& w, bool out) {
  for (const gptr<stMobj>& u : w.plate)
    if (stMobj* p = u) out ? UnitSprite_SetFadeOut(p) : UnitSprite_SetFadeIn(p);
  for (const gptr<stMobj>& t : w.title) out ? DF_MOBJ_SetFadeOut(t) : DF_MOBJ_SetFadeIn(t);
  for (const gptr<stMobj>& t : w.label) out ? DF_MOBJ_SetFadeOut(t) : DF_MOBJ_SetFadeIn(t);
  for (const gptr<stMobj>& m : w.marker) out ? WindowEx_SetFadeOut(m) : WindowEx_SetFadeIn(m);
  if (w.leader) {
    if (out) {
      WindowEx_SetFadeOut(w.cursorWin);
    } else {
      WindowEx_SetFadeIn(w.cursorWin);
      WindowEx_BlinkBegin(w.cursorWin);
    }
  }
}

// Clearing the pointers and the created mark lets the next fade-in build the objects afresh.
void delete_objects(StMvst& w) {
  for (gptr<stMobj>& u : w.plate) {
    if (stMobj* p = u) UnitSprite_Delete(p);
    u = nullptr;
  }
  for (gptr<stMobj>& t : w.title) del(t);
  for (gptr<stMobj>& t : w.label) del(t);
  for (gptr<stMobj>& m : w.marker) {
    if (stMobj* p = m) WindowEx_Delete(p);
    m = nullptr;
  }
  if (stMobj* c = w.cursorWin) WindowEx_Delete(c);
  w.cursorWin = nullptr;
  w.created = 0;
}

// Layout windows are numbered row by row: row 2, choice 1 is parts10_9 with four choices per row
// and parts10_5 with two.
void window_to(stMobj* win, int row, int choice) {
  if (!win) return;
  char name[24];
  const int per = choices_per_row();
  std::snprintf(name, sizeof name, "parts10_%d", row * per + choice);
  WindowEx_MoveToLayout(win, LAYOUT_GetLayoutData(MVST_LAYOUT_ITEMS[mode_index()]), name, MVS_FADE_FRAMES);
}

void to_dispatch(stMobj* o) {
  o->state = 3;
  o->play = __PlayVsTeamDispatch;
}

// A team choice from the leader's console: kept only for a mech of this battle and a choice of the
// mode; anything else is dropped with one line.
void take_choice(stMobj* o, StMvst& w, int slot, int choice) {
  if (slot < 0 || slot >= mechs() || choice < 0 || choice >= choices_per_row()) {
    plat_log("mvst: team choice %d for slot %d from the link outside the battle's choices, dropped", choice, slot);
    return;
  }
  w.choice[slot] = uint8_t(choice);
  __MVST_ItemSetCursor(o);
}

void write_slot_bytes(StMvst& w) {
  std::memset(play_info.slotByte, 0, sizeof play_info.slotByte);
  const int n = mechs();
  // Team mode 2 has no leader choice, so the first mech found on each team gets the leader flag:
  // choices 0, 0, 1, 1 flag slots 0 and 2.
  if (play_info.teamMode == 2) {
    bool led[3] = {};
    for (int k = 0; k < n; ++k) {
      const int team = w.choice[k] == 0 ? 1 : 2;
      play_info.slotByte[k] = uint8_t(team | (led[team] ? 0 : MVS_TEAM_LEADER));
      led[team] = true;
    }
  } else {
    for (int k = 0; k < n; ++k)
      play_info.slotByte[k] =
          uint8_t(team_of(w.choice[k]) | (w.choice[k] == 0 || w.choice[k] == 2 ? MVS_TEAM_LEADER : 0));
  }
}

}  // namespace

// Returns 1 when the teams are playable, otherwise a negative code that the caller subtracts from
// MVST_MSG_BASE to pick the message, so -5 shows base + 5. Team mode 2 needs one or two mechs on
// each team.
int __MVST_EnableTeamNext(const uint8_t* choices, int n, int teamMode) {
  if (teamMode == 2) {
    if (n <= 0) return -4;
    int t1 = 0, t2 = 0;
    for (int k = 0; k < n; ++k) {
      if (choices[k] == 0) ++t1;
      else if (choices[k] == 1) ++t2;
    }
    if (t1 == 0) return -4;
    if (t2 == 0) return -5;
    if (t1 > 2) return -6;
    if (t2 >= 3) return -7;
    return 1;
  }
  if (teamMode == 1) {
    // Two mechs may not share a place. With duplicates ruled out first, finding choices 0 and 2
    // proves that each team has exactly one leader.
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b)
        if (choices[a] == choices[b]) return -1;
    if (std::find(choices, choices + n, 0) == choices + n) return -2;
    if (std::find(choices, choices + n, 2) == choices + n) return -3;
    return 1;
  }
  return 1;
}

void __MVST_ItemResetCursor(stMobj* o) {
  StMvst& w = W(o);
  w.row = 0;
  __MVST_ItemSetCursor(o);
}

void __MVST_ItemSetCursor(stMobj* o) {
  StMvst& w = W(o);
  const int n = mechs();
  for (int r = 0; r < n && r < 4; ++r) {
    window_to(w.marker[r], r, w.choice[r]);
    const uint32_t tint = team_of(w.choice[r]) == 1 ? MVST_TEAM1_TINT : MVST_TEAM2_TINT;
    if (stMobj* p = w.plate[r]) UnitSprite_SetMultiply(p, &tint);
  }
  // Row n, just past the last mech, stands for the OK plate.
  if (w.row < n) {
    window_to(w.cursorWin, w.row, w.choice[w.row]);
  } else if (stMobj* c = w.cursorWin) {
    WindowEx_MoveToLayout(c, LAYOUT_GetLayoutData(MVST_LAYOUT_ITEMS[mode_index()]), k_windows[mode_index()][4],
                          MVS_FADE_FRAMES);
  }
}

// Setting leaving also stops the draw function from reading the link. Callers set w->result
// beforehand, because the fade-out decides from it whether to open the next screen.
void mvst_leave(stMobj* o, StMvst* w) {
  w->leaving = 1;
  fade_objects(*w, true);
  w->counter = 0;
  o->state = MOBJ_FADE_OUT;
  o->play = __PlayVsTeamSetupFadeOut;
}

// Phase 2 makes the dispatch wait for the dialog and then leave with play_info.state at 255;
// abandon makes the fade-out take the backdrop and music down too.
void mvst_dispatch_link(stMobj* o, StMvst* w, int text, int abandon) {
  mvs_link_failure(*w, text);
  w->dialogPhase = 2;
  w->errorFlag = int8_t(abandon);
  to_dispatch(o);
}

// Zeroing the work puts the phase, created and child fields in their starting state. The default
// choices are copied here and not in the fade-in, so a return from a child keeps the edited ones.
stMobj* DF_MVST_NewSystem(stMobj* parent, StPlayInfo* form, void* work) {
  stMobj* o = DF_MOBJ_GetNewObject(parent);
  if (!o) return nullptr;
  std::memset(o->work, 0, sizeof(StMvst));
  StMvst& w = W(o);
  w.form = form ? form : &play_info;
  w.parentWork = static_cast<uint8_t*>(work);
  w.savedWorkp = MenuWorkp;
  w.leader = play_info.consoleIndex == 0 ? 1 : 0;
  std::memcpy(w.choice, k_defaults[mode_index()], sizeof w.choice);
  o->state = MOBJ_FADE_IN;
  o->play = __PlayVsTeamSetupFadeIn;
  o->draw = __DrawVsTeamSystem;
  return o;
}

void __PlayVsTeamSetupFadeIn(stMobj* o) {
  StMvst& w = W(o);
  if (!mvs_fade_in_ready(w)) return;
  if (w.parentWork) DF_MVS_SetSituationWindow(o, mvs_parent_situation(w));
  DF_MBACK_PushSceneLabel(MVST_SCENE_LABEL);
  w.labelPushed = 1;
  if (!w.created) create_objects(o, w);
  fade_objects(w, false);
  __MVST_ItemResetCursor(o);
  o->state = MOBJ_STABLE;
  o->play = __PlayVsTeamSetup;
}

void __PlayVsTeamSetup(stMobj* o) {
  StMvst& w = W(o);
  std::memcpy(w.choiceFrame, w.choice, sizeof w.choice);
  const bool guide = MenuKeyGuide_IsShown();
  // Leaving is open to any console, whereas the editing below is the leader's. The exit state
  // works even with the key guide up and plays no sound.
  if (MenuMng.exitState == 12 || (!guide && pressed(MPAD_CIRCLE))) {
    if (MenuMng.exitState != 12) voice(1003);
    w.result = MVST_BACK;
    mvst_leave(o, &w);
    send(MVS_CMD_LEFT);
    return;
  }
  if (!w.leader || guide) return;
  if (pressed(MPAD_START)) {
    MenuKeyGuide_Show(MVST_KEY_GUIDE_PAGE);
    return;
  }
  const int n = mechs();
  if (pressed(MPAD_CROSS) && w.row == n) {
    const int r = __MVST_EnableTeamNext(w.choice, n, play_info.teamMode);
    if (r < 0) {
      DF_MDIALOG_Open(5, info_text(MVST_MSG_BASE - r), nullptr, 0, 0, 0, 0, 0);
      w.dialogPhase = 1;
      to_dispatch(o);
      return;
    }
    voice(1002);
    w.result = MVST_PROCEED;
    mvst_leave(o, &w);
    send(MVS_CMD_PROCEED);
    return;
  }
  if (w.row < n && (repeated(MPAD_LEFT) || repeated(MPAD_RIGHT))) {
    const int per = choices_per_row();
    // Left adds one less than the choice count, so the modulo never sees a negative number: from
    // choice 0 of 4, (0 + 3) % 4 gives 3.
    const int dir = repeated(MPAD_LEFT) ? per - 1 : 1;
    w.choice[w.row] = uint8_t((w.choice[w.row] + dir) % per);
    voice(1001);
    send(MVS_CMD_TEAM_CHOICE, w.row, w.choice[w.row]);
  } else if (repeated(MPAD_UP) || repeated(MPAD_DOWN)) {
    // The extra row is the OK plate; with 2 mechs, up from row 0 goes to row 2.
    const int rows = n + 1;
    w.row = int8_t(repeated(MPAD_UP) ? (w.row + rows - 1) % rows : (w.row + 1) % rows);
    voice(1001);
  }
  __MVST_ItemSetCursor(o);
}

void __DrawVsTeamSystem(stMobj* o) {
  StMvst& w = W(o);
  if (!linked() || w.child || w.linkStopped || w.leaving) return;
  const int r = tqlnk_LinkProc();
  // A lost transport is not reported here but falls through to the console count below.
  if (r < 0 && r != LINK_TRANSPORT_LOST) {
    mvst_dispatch_link(o, &w, MVST_MSG_LINK_ERROR, 1);
    return;
  }
  if (tqlnk_GetConnectedNum() + 1 != play_info.consoles) {
    mvst_dispatch_link(o, &w, MVST_MSG_CONSOLE_LOST, 1);
    return;
  }
  for (int c = 0; c < play_info.consoles; ++c) {
    if (c == play_info.consoleIndex) continue;
    // Only whole messages are taken, and those of another group are read and dropped so they
    // cannot block the queue.
    while (tqlnk_LinkRecvDataSize(c) >= MSG) {
      uint8_t m[MSG];
      if (tqlnk_LinkRecvData(m, c, MSG) < 0) return;
      if (m[0] != MVS_GROUP_TEAMS) continue;
      if (m[1] == MVS_CMD_PROCEED || m[1] == MVS_CMD_LEFT) {
        // The leader may have a refusal dialog open when another console leaves, so it is closed
        // before the screen goes.
        if (w.dialogPhase == 1) DF_MDIALOG_Close();
        w.dialogPhase = 0;
        w.result = m[1] == MVS_CMD_PROCEED ? MVST_PROCEED : MVST_BACK;
        mvst_leave(o, &w);
        return;
      }
      if (m[1] == MVS_CMD_TEAM_CHOICE) take_choice(o, w, m[2], m[3]);
    }
  }
}

void __PlayVsTeamDispatch(stMobj* o) {
  StMvst& w = W(o);
  if (w.dialogPhase == 1) {  // a refusal: back to editing once it closes
    if (!(DF_MDIALOG_Sync() & 4)) return;
    w.dialogPhase = 0;
    o->state = MOBJ_STABLE;
    o->play = __PlayVsTeamSetup;
    return;
  }
  if (w.dialogPhase == 2) {
    if (!(DF_MDIALOG_Sync() & 4)) return;
    w.dialogPhase = 0;
    play_info.state = 255;
    w.result = MVST_BACK;
    mvst_leave(o, &w);
    return;
  }
  // Negative means the child is still running. Zero, or a nonzero play_info.state, closes this
  // screen as well; otherwise it reopens for editing.
  const int ended = mvs_child_end(w);
  if (ended < 0) return;
  if (play_info.state != 0 || !ended) {
    w.result = MVST_BACK;
    mvst_leave(o, &w);
    return;
  }
  // Without this reset the draw function would go on ignoring the link after the screen reopens.
  w.leaving = 0;
  mvs_reopen(o, w, 0, __PlayVsTeamSetupFadeIn);
}

void __PlayVsTeamSetupFadeOut(stMobj* o) {
  StMvst& w = W(o);
  if (!mvs_fade_out_waited(w)) return;
  if (w.dialogPhase) {
    DF_MDIALOG_Close();
    w.dialogPhase = 0;
  }
  // This function can run again while the backdrop fades, so the created mark keeps the teardown
  // and the label pop to a single pass.
  if (w.created) {
    delete_objects(w);
    if (w.labelPushed) DF_MBACK_PopSceneLabel();
    w.labelPushed = 0;
    if ((w.leader || w.errorFlag) && w.parentWork) {
      DF_MVS_DeleteSituationWindow(mvs_parent_situation(w));
      MenuWorkp = w.savedWorkp;
    }
  }
  if (w.result == MVST_PROCEED && play_info.state == 0) {
    write_slot_bytes(w);
    // The children find the situation-window slot through the same work pointer.
    void* work = w.parentWork.get();
    if (DF_MVS_ConsolePlayers(play_info.consoleIndex) == 0) w.child = DF_MVSW2_NewSystem(o, work);
    else w.child = DF_MVSG_NewSystem(o, &play_info, work);
    // The proceed is used up here, so a later fade-out opens another child only if proceed is
    // chosen again.
    w.result = MVST_BACK;
    to_dispatch(o);
    return;
  }
  // On a link error the backdrop and music fades start once, and later calls wait for the backdrop
  // before the object is finished.
  if (w.errorFlag && !w.backFaded) {
    w.backFaded = 1;
    DF_MBACK_SetFadeOutQV();
    g_menuSnd.bgm_fade_out_start();
    return;
  }
  if (w.errorFlag && !DF_MBACK_Sync()) return;
  o->draw = nullptr;
  DF_MOBJ_Finish(o);
}
