/*
 * Runs the versus rules screen: rows for stage, time, team mode and COM count, then one row that
 * goes on to the next set-up screen and one that starts again with the same line-up. The current
 * phase is the function in o->play: fade-in, input, fade-out, or a dispatch step that waits for a
 * dialog or child. Over a link the fade-in first compares a check block with the other consoles,
 * changes are sent as short messages, and a start exchanges emblems during the fade-out. The draw
 * callback watches the link throughout, except while a child is open. The step and counter fields
 * are shared by these phases, so they are reset at each change.
 */
#include "src/menu/mvss.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "runtime/log/log.h"
#include "src/lib/layout.h"
#include "src/link/link.h"
#include "src/menu/emb.h"
#include "src/menu/m1help.h"
#include "src/menu/mback.h"
#include "src/menu/mbguide.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mobj.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mstr.h"
#include "src/menu/mview.h"
#include "src/menu/mvs.h"
#include "src/menu/mvs_flow.h"
#include "src/menu/mvse.h"
#include "src/menu/unitsprite.h"
#include "src/menu/windowex.h"

namespace {

constexpr int CURSOR_STYLE = 11;
constexpr int MSG = MVS_MSG_BYTES;
constexpr uint32_t ENABLED_COLOUR = 0x80808080u;
constexpr uint32_t DISABLED_COLOUR = 0x80404040u;
const char* const k_units[5] = {"time_0", "target_0", "4taku_0", "banner_0", "banner_1"};
const char* const k_arrows[4] = {"left_0", "right_0", "left_1", "right_1"};
const char* const k_cursors[4] = {"parts10_0", "parts10a_0", "parts10b_0", "parts10b_1"};
// Values per row that wrap: stages (with the random entry) and team modes.
constexpr int STAGE_CHOICES = 24;
constexpr int TEAM_MODES = 3;
// Discards an emblem whose slot is not one of ours.
uint8_t s_discard[EMBLEM_SMALL_BYTES];

// Declared ahead because change_value needs it before its definition further down.
bool com_limits(StMvss& w, int first);

StMvss& W(stMobj* o) { return *o->as<StMvss>(); }
const stMPad& pad() { return MPad[MPadUser & 1]; }
bool pressed(int button) { return pad().hold[button] == 1; }
// The repeat flags are packed eight to a byte: button 13 is byte 1, bit 5.
bool repeated(int button) { return (pad().repeat[button >> 3] >> (button & 7)) & 1; }
void voice(int id) { g_menuSnd.voice_call(id, 127); }
const _LO_HEADER* units_layout() { return LAYOUT_GetLayoutData(MVSS_LAYOUT_UNITS); }
const _LO_HEADER* texts_layout() { return LAYOUT_GetLayoutData(MVSS_LAYOUT_TEXTS); }
// Without a view there is nothing to wait for, so this counts as still.
bool view_still() { return !MViewp || DF_MVIEW_MotionSync(MViewp); }
bool linked() { return play_info.consoles > 1; }
// The clamp keeps 4 - p from going negative and p - 1 inside the four-entry table in com_limits.
int players() { return std::clamp<int>(play_info.players, 1, 4); }
const char* info_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 1, id); }

// Does nothing on a single console, so callers need not check. Both values are cut to one byte, so
// only their low 8 bits arrive.
void send(uint8_t group, uint8_t command, int a = 0, int b = 0) {
  if (!linked()) return;
  const uint8_t m[MSG] = {group, command, uint8_t(a), uint8_t(b)};
  tqlnk_LinkSendData(m, MSG);
}

// The random entry counts as allowing COMs, as its stage is not known yet. The range test also
// keeps mvss_map_id from being read outside the real stages.
bool no_com_stage(int stage) {
  if (stage < 0 || stage >= MVS_STAGE_RANDOM) return false;
  return std::find(std::begin(mvs_noc_id), std::end(mvs_noc_id), mvss_map_id[stage]) != std::end(mvs_noc_id);
}

// Too few players for the team mode to play without a COM.
bool needs_com(int teamMode, int p) { return teamMode == 1 || teamMode == 2 ? p < 3 : p < 2; }

// Clearing the pointer makes a second call harmless.
void del(gptr<stMobj>& p) {
  if (stMobj* o = p) MobjRequestDelete(o);
  p = nullptr;
}

// Later changes rewrite only this buffer, from which the time text was created. 5 minutes gives
// "05:00".
void set_text_time(StMvss& w) {
  if (w.minutes == MVS_TIME_NO_LIMIT)
    std::snprintf(w.timeBuf, sizeof w.timeBuf, "NO LIMIT");
  else
    std::snprintf(w.timeBuf, sizeof w.timeBuf, "%02d:00", int(w.minutes));
}

// The pattern must hold exactly one %d; it picks the layout entry the window moves to, so value 2
// with "parts10_%d" gives parts10_2.
void window_to(stMobj* win, const char* pattern, int value) {
  if (!win) return;
  char name[24];
  std::snprintf(name, sizeof name, pattern, value);
  WindowEx_MoveToLayout(win, texts_layout(), name, MVS_FADE_FRAMES);
}

void create_objects(stMobj* o, StMvss& w) {
  const _LO_HEADER* lu = units_layout();
  const _LO_HEADER* lt = texts_layout();
  char name[24];
  w.ruleWindow = WindowEx_NewFromLayout(o, 0, lu, "parts01_0");
  for (int k = 0; k < 5; ++k) w.unit[k] = UnitSprite_New(o, lu, k_units[k]);
  // The bar's full width is kept as the base for scaling it to the chosen time.
  if (stMobj* bar = UnitSprite_GetChildObject(w.unit[0], 0)) w.timeBarWidth = bar->as<stMobjSprite>()->rect.w;
  const stMenuRect rect{88, 64, 464, 64}, uv{0, 0, 464, 64};
  w.picture = DF_MOBJ_QVNewSprite(o, MVSS_STAGE_TEXTURE + w.stage, &rect, &uv, &ENABLED_COLOUR, 1, 0, 0, 0);
  for (int i = 0; i < MVSS_RULE_TEXTS; ++i) {
    std::snprintf(name, sizeof name, "parts20d_%d", i);
    w.ruleText[i] = DF_MOBJ_NewStringFromLayoutName(o, 0, MVSS_HELP_FIRST + i, MSTR_SRC_NAME, lt, name, nullptr, 0, 0);
  }
  set_text_time(w);
  w.timeText = DF_MOBJ_NewStringDirectFromLayoutName(o, w.timeBuf, lt, "parts20e_0", nullptr, 0, 0);
  for (int k = 0; k < 4; ++k) w.arrow[k] = UnitSpriteBlink_New(o, lu, k_arrows[k]);
  for (int k = 0; k < 4; ++k) w.cursorWin[k] = WindowEx_NewFromLayout(o, CURSOR_STYLE, lt, k_cursors[k]);
  for (int k = 0; k < 4; ++k) {
    std::snprintf(name, sizeof name, "parts10a_%d", k);
    w.comWin[k] = WindowEx_NewFromLayout(o, 0, lt, name);
  }
  int local = 1;
  DF_MVS_SituationLabel(w.labelBuf, &local);
  w.playerLabel = DF_MOBJ_NewStringDirectFromLayoutName(o, w.labelBuf, lt, "player_0", nullptr, 0, 0);
  w.created = 1;
}

void fade_in_objects(StMvss& w) {
  WindowEx_SetFadeIn(w.ruleWindow);
  for (const gptr<stMobj>& u : w.unit)
    if (stMobj* p = u) UnitSprite_SetFadeIn(p);
  for (const gptr<stMobj>& u : w.arrow)
    if (stMobj* p = u) UnitSprite_SetFadeIn(p);
  for (stMobj* p : {w.picture.get(), w.timeText.get(), w.playerLabel.get()}) DF_MOBJ_SetFadeIn(p);
  for (const gptr<stMobj>& t : w.ruleText) DF_MOBJ_SetFadeIn(t);
  for (const gptr<stMobj>& c : w.cursorWin) WindowEx_SetFadeIn(c);
  for (const gptr<stMobj>& c : w.comWin) WindowEx_SetFadeIn(c);
  DF_M1HELP_FadeIn();
}

void delete_objects(StMvss& w) {
  if (stMobj* p = w.ruleWindow) WindowEx_Delete(p);
  w.ruleWindow = nullptr;
  // The two arrays differ in length, five units against four arrows, so the bound depends on which
  // one is in hand.
  for (gptr<stMobj>* group : {w.unit, w.arrow})
    for (int k = 0; k < (group == w.unit ? 5 : 4); ++k) {
      if (stMobj* p = group[k]) UnitSprite_Delete(p);
      group[k] = nullptr;
    }
  for (gptr<stMobj>* group : {w.cursorWin, w.comWin})
    for (int k = 0; k < 4; ++k) {
      if (stMobj* p = group[k]) WindowEx_Delete(p);
      group[k] = nullptr;
    }
  del(w.picture);
  del(w.timeText);
  del(w.playerLabel);
  for (gptr<stMobj>& t : w.ruleText) del(t);
  w.created = 0;
}

// The start row is open only after a return to this screen and while team mode and COM count equal
// those it returned with. After a battle in mode 1 with 2 COMs, changing to 1 COM closes the row
// and going back to 2 opens it again. Stage and time may change freely.
void start_row_update(StMvss& w) {
  const bool on = !(w.flags & MVSS_NEXT_CHOSEN) && w.resume != 0 && w.teamMode == w.lastTeamMode &&
                  w.coms == w.lastComs;
  w.flags = uint8_t(on ? w.flags | MVSS_START_ENABLED : w.flags & ~MVSS_START_ENABLED);
  WindowEx_SetColor(w.cursorWin[3], on ? &ENABLED_COLOUR : &DISABLED_COLOUR);
}

int last_row(const StMvss& w) { return w.flags & MVSS_START_ENABLED ? MVSS_ROW_START : MVSS_ROW_NEXT; }

// Step 0 makes the fade-out wait for the items first, and is also where start_transfer begins.
void begin_fade_out(stMobj* o, StMvss& w) {
  o->state = MOBJ_FADE_OUT;
  o->play = __PlayVsSetUpSystemFadeOut;
  w.counter = 0;
  w.step = 0;
}

// Phase 0 matters for a link error: the dispatch step then opens the dialog itself. The other
// dialogs are already open when this is called.
void to_dispatch(stMobj* o, int8_t next) {
  StMvss& w = W(o);
  w.nextStep = next;
  w.dialogPhase = 0;
  o->state = 3;
  o->play = __PlayVsSetUpDispatch;
}

void finish(stMobj* o, StMvss& w) {
  delete_objects(w);
  DF_MVS_DeleteSituationWindow(&w.situation);
  if (w.labelPushed) DF_MBACK_PopSceneLabel();
  w.labelPushed = 0;
  // Gives the menu work area back to the position it had when this screen was created.
  MenuWorkp = w.savedWorkp;
  o->draw = nullptr;
  DF_MOBJ_Finish(o);
}

// The local players' small emblems into their slots, made from the player records.
void own_emblems(int first, int count) {
  // With a count of 0 nothing is written, which covers the watching console and its slot 99.
  for (int j = 0; j < count; ++j) {
    const int slot = first + j;
    if (slot >= 0 && slot < 4 && vs_rk_info[slot].smallEmblem)
      DF_EMB_MakeSmallEmblem(vs_rk_info[slot].smallEmblem.get(), EmblemTM2[j]);
  }
}

// The first console holds slot 0, and with split screens also slot 1, so console 1 begins at slot
// 2 when split and at slot 1 otherwise.
int first_slot() {
  const int i = play_info.consoleIndex;
  return i + (i > 0 && play_info.split == 1 ? 1 : 0);
}

// Where an emblem for `slot` goes: the slot's buffer, or the discard buffer for a slot that is not
// one of the four (the watching console's 99, or anything a peer made up).
uint8_t* emblem_target(int slot) {
  if (slot >= 0 && slot < 4 && vs_rk_info[slot].smallEmblem) return vs_rk_info[slot].smallEmblem.get();
  return s_discard;
}

// The header message plus one emblem per player; a watching console sends the header alone.
int expected_bytes(int c) { return MSG + EMBLEM_SMALL_BYTES * DF_MVS_ConsolePlayers(c); }

// One frame of the start transfer: 1 done, 0 waiting, -1 failed.
int start_transfer(StMvss& w) {
  // The first call sends everything and later calls wait for the answers. On a single console
  // there is nobody to wait for, so it finishes at once.
  if (w.step == 0) {
    DF_MVS_TransModelVSRK();
    w.counter = 0;
    w.step = 1;
    if (!linked()) {
      own_emblems(0, 2);
      DF_MVS_TransTextureVSRK();
      DF_MVS_SetVSForm();
      return 1;
    }
    const int mine = DF_MVS_ConsolePlayers(play_info.consoleIndex);
    // Slot 99 tells the others that this console has no player.
    const int first = mine ? first_slot() : 99;
    send(MVS_GROUP_WAIT, MVS_CMD_PROCEED, first);
    // The emblems must be made first, because the sends below read them from the same slot
    // buffers.
    own_emblems(first, mine);
    for (int j = 0; j < mine; ++j) tqlnk_LinkSendData(emblem_target(first + j), EMBLEM_SMALL_BYTES);
    return 0;
  }
  // Both a link error and too many frames without all the data count as failure.
  if (tqlnk_LinkProc() < 0 || ++w.counter > MVSS_TRANSFER_FRAMES) return -1;
  const int r = mvss_start_emblems_recv();
  if (r != 1) return r;
  // The textures are passed on only now that the other consoles' emblems are in their slots.
  DF_MVS_TransTextureVSRK();
  DF_MVS_SetVSForm();
  return 1;
}

// Fade-in sub-step 1: 1 when every other console's block has come and matched, 0 waiting; a
// time-out or a mismatch opens its dialog (-1).
int check_blocks(stMobj* o, StMvss& w) {
  if (++w.counter > MVSS_CHECK_FRAMES) {
    mvss_handshake_fail(o, &w, MVSS_MSG_CHECK_TIMEOUT);
    return -1;
  }
  // Waits until this console's own block has gone out, then until every other block has come in
  // full, so that no partial block is read.
  if (tqlnk_LinkSendDataSize() != 0) return 0;
  for (int c = 0; c < play_info.consoles; ++c)
    if (c != play_info.consoleIndex && tqlnk_LinkRecvDataSize(c) < MVSS_CHECK_BYTES) return 0;
  uint8_t own[MVSS_CHECK_BYTES], got[MVSS_CHECK_BYTES];
  DF_MVS_MakeCheckBlock(own, play_info.split, play_info.players);
  for (int c = 0; c < play_info.consoles; ++c) {
    if (c == play_info.consoleIndex) continue;
    if (tqlnk_LinkRecvData(got, c, MVSS_CHECK_BYTES) < 0 || !DF_MVS_CheckBlockMatches(got, own)) {
      mvss_handshake_fail(o, &w, MVSS_MSG_LINK_ERROR);
      return -1;
    }
  }
  return 1;
}

void cancel(stMobj* o, StMvss& w) {
  // Stops the fade-out from opening a child screen.
  w.nextStep = MVSS_NEXT_NONE;
  w.flags |= MVSS_LEAVING;
  __MVSS_ItemFadeOut(&w);
  // The other side handles this message in read_messages and leaves without sending one back.
  send(MVS_GROUP_RULES, MVS_CMD_LEFT);
  begin_fade_out(o, w);
}

void confirm(stMobj* o, StMvss& w) {
  const int p = players();
  if (w.row == MVSS_ROW_START) {
    if (!(w.flags & MVSS_START_ENABLED)) {
      voice(1009);
      return;
    }
    // Such a stage is refused if a COM is set, if a human slot is played by the computer, or if
    // the mode cannot be filled without one.
    if (no_com_stage(w.stage) && (w.coms != 0 || play_info.humanComs != 0 || needs_com(w.teamMode, p))) {
      mvss_noc_dialog(o, &w);
      return;
    }
    // The rules as shown go into the form: the stage and time may have changed since the battle.
    play_info.stageChoice = uint8_t(w.stage);
    play_info.minutes = w.minutes;
    play_info.teamMode = uint8_t(w.teamMode);
    play_info.coms = w.coms;
    if (w.stage != MVS_STAGE_RANDOM) play_info.stage = uint8_t(w.stage);
    // The draw comes before the message, which carries the stage and seed as they stand after it.
    DF_MVS_LeaderDrawStage(MenuMng.frameCount, 0);
    send(MVS_GROUP_RULES, MVS_CMD_START, play_info.stage, play_info.seed);
    DF_MBGUIDE_Hide();
    // State 1 is what makes the fade-out run the start transfer.
    play_info.state = 1;
    w.flags |= MVSS_START_CHOSEN;
    __MVSS_ItemFadeOut(&w);
    begin_fade_out(o, w);
    return;
  }
  if (w.row == MVSS_ROW_NEXT) {
    // The COM count needs no test here, as com_limits has already forced it to 0 on such a stage.
    // Two players in team mode 1 are refused, since that mode needs three.
    if (no_com_stage(w.stage) && needs_com(w.teamMode, p)) {
      mvss_noc_dialog(o, &w);
      return;
    }
    voice(1002);
    send(MVS_GROUP_RULES, MVS_CMD_PROCEED);
    // Both values open the same kind of child in the fade-out, which then clears them.
    w.nextStep = p == 4 ? MVSS_NEXT_ON4 : MVSS_NEXT_ON;
    w.flags |= MVSS_NEXT_CHOSEN;
    __MVSS_ItemFadeOut(&w);
    begin_fade_out(o, w);
  }
}

// Left (-1) or right (+1) on the row; whether the value changed.
bool change_value(StMvss& w, int dir) {
  switch (w.row) {
    case MVSS_ROW_STAGE:
      // Adding the number of choices keeps the left step from going negative: 0 - 1 + 24 gives 23.
      w.stage = int8_t((w.stage + dir + STAGE_CHOICES) % STAGE_CHOICES);
      voice(1001);
      return true;
    case MVSS_ROW_TIME: {
      // The time stops at both ends instead of wrapping, and a press against an end reports no
      // change.
      const int m = std::clamp(w.minutes + dir, 1, MVS_TIME_NO_LIMIT);
      if (m == w.minutes) return false;
      w.minutes = int8_t(m);
      voice(1010);
      return true;
    }
    case MVSS_ROW_TEAM:
      w.teamMode = int8_t((w.teamMode + dir + TEAM_MODES) % TEAM_MODES);
      voice(1001);
      com_limits(w, 0);  // the new count goes out after the new mode
      return true;
    case MVSS_ROW_COMS: {
      // Wraps inside the current limits: with 1 to 3, right from 3 gives 1. If both limits are
      // equal the value stays and nothing is sent.
      int c = w.coms + dir;
      if (c < w.comMin) c = w.comMax;
      if (c > w.comMax) c = w.comMin;
      if (c == w.coms) return false;
      w.coms = int8_t(c);
      voice(1001);
      return true;
    }
    default:
      return false;
  }
}

// A message from the leader's peers: only "left" matters here; anything else is dropped.
void read_messages(stMobj* o, StMvss& w) {
  for (int c = 0; c < play_info.consoles; ++c) {
    if (c == play_info.consoleIndex) continue;
    // Reads whole messages only; a partial one stays queued until a later frame.
    while (tqlnk_LinkRecvDataSize(c) >= MSG) {
      uint8_t m[MSG];
      if (tqlnk_LinkRecvData(m, c, MSG) < 0) return;
      if (m[0] == MVS_GROUP_RULES && m[1] == MVS_CMD_LEFT) {
        // The same steps as cancel, but without sending the message, so the two consoles do not
        // answer each other.
        w.nextStep = MVSS_NEXT_NONE;
        w.flags |= MVSS_LEAVING;
        __MVSS_ItemFadeOut(&w);
        begin_fade_out(o, w);
        return;
      }
    }
  }
}

}  // namespace

void DF_MVS_MakeCheckBlock(uint8_t* out, int split, int players) {
  // The repeating fill covers the whole block first; the two settings and the fixed check data
  // then overwrite its start. MVSS_CHECK_BYTES must be at least MVSE_CHECK_BLOCK + 2.
  for (int k = 0; k < MVSS_CHECK_BYTES; ++k) out[k] = uint8_t(s_mvse_check_fill[k % (MVSE_CHECK_BLOCK - 1)]);
  out[0] = uint8_t(split);
  out[1] = uint8_t(players);
  std::memcpy(out + 2, s_mvse_check_block, MVSE_CHECK_BLOCK);
}

// The split and player bytes at the front are left out of the comparison. strncmp ends at a zero
// byte found in both blocks, so what follows one has no effect.
int DF_MVS_CheckBlockMatches(const uint8_t* got, const uint8_t* own) {
  return std::strncmp(reinterpret_cast<const char*>(got + 2), reinterpret_cast<const char*>(own + 2),
                      MVSS_CHECK_BYTES - 2) == 0
             ? 1
             : 0;
}

// How many players sit at console c: 0, 1 or 2. The result sets both what a console sends and what
// the others expect from it, so all consoles must hold the same play_info values.
int DF_MVS_ConsolePlayers(int c) {
  const int n = play_info.consoles, split = play_info.split == 1 ? 1 : 0;
  // With three or more consoles the last may only watch. Three split consoles need (2 + 1) * 2 - 1
  // = 5 players for the last to take part, so with four it gets 0; unsplit, three players are
  // enough.
  if (n >= 3 && c == n - 1 && play_info.players < (c + 1) * (split + 1) - split) return 0;
  // Split consoles have two players, except the second of two when three play.
  if (split && !(c == 1 && n == 2 && play_info.players == 3)) return 2;
  return 1;
}

// Returns 1 when all emblems are stored, 0 while waiting and -1 on a failed read. Nothing is read
// until every console's data is complete, so a wait can be repeated without losing data.
int mvss_start_emblems_recv() {
  if (tqlnk_LinkSendDataSize() != 0) return 0;
  for (int c = 0; c < play_info.consoles; ++c)
    if (c != play_info.consoleIndex && tqlnk_LinkRecvDataSize(c) < expected_bytes(c)) return 0;
  for (int c = 0; c < play_info.consoles; ++c) {
    if (c == play_info.consoleIndex) continue;
    uint8_t head[MSG];
    if (tqlnk_LinkRecvData(head, c, MSG) < 0) return -1;
    // The slot comes from the other console, so emblem_target checks each one and sends those
    // outside 0 to 3 to the discard buffer.
    const int slot = head[2];
    for (int j = 0; j < DF_MVS_ConsolePlayers(c); ++j)
      if (tqlnk_LinkRecvData(emblem_target(slot + j), c, EMBLEM_SMALL_BYTES) < 0) return -1;
  }
  return 1;
}

namespace {
// The COM limits and the count brought inside them; whether the count changed.
bool com_limits(StMvss& w, int first) {
  const int p = players();
  if (w.stage != MVS_STAGE_RANDOM && no_com_stage(w.stage)) {
    w.comMin = w.comMax = 0;
  } else {
    // COMs can fill only the slots left by the players: two players leave at most 2.
    w.comMax = int8_t(4 - p);
    // Team modes need three mechs, so one player needs 2 COMs and two players need 1. Mode 0 needs
    // two mechs, so only a lone player needs a COM.
    static const int8_t k_teamMin[4] = {2, 1, 0, 0};
    w.comMin = w.teamMode == 0 ? int8_t(p == 1 ? 1 : 0) : k_teamMin[p - 1];
  }
  int c = w.coms;
  // A count outside the limits falls to the minimum, as does the first one shown unless the screen
  // was returned to. Two players going from mode 0 with 0 COMs to mode 1 get 1.
  if (w.comMin < 0) c = 0;
  else if (c < w.comMin || c > w.comMax || (first && !w.returned)) c = w.comMin;
  const bool changed = c != w.coms;
  w.coms = int8_t(c);
  for (int k = 0; k < 4; ++k)
    WindowEx_SetColor(w.comWin[k], k >= w.comMin && k <= w.comMax ? &ENABLED_COLOUR : &DISABLED_COLOUR);
  return changed;
}
}  // namespace

// Sends the count only when the limits moved it, so the call made on every draw stays silent
// otherwise.
void __MVSS_ChangeComWindow(StMvss* w, int first) {
  if (com_limits(*w, first)) send(MVS_GROUP_RULES, MVS_CMD_COMS, w->coms);
}

void __MVSS_ItemFadeOut(StMvss* wp) {
  StMvss& w = *wp;
  WindowEx_SetFadeOut(w.ruleWindow);
  for (const gptr<stMobj>& u : w.unit)
    if (stMobj* p = u) UnitSprite_SetFadeOut(p);
  for (const gptr<stMobj>& u : w.arrow)
    if (stMobj* p = u) UnitSprite_SetFadeOut(p);
  for (stMobj* p : {w.picture.get(), w.timeText.get(), w.playerLabel.get()}) DF_MOBJ_SetFadeOut(p);
  for (const gptr<stMobj>& t : w.ruleText) DF_MOBJ_SetFadeOut(t);
  for (const gptr<stMobj>& c : w.cursorWin) WindowEx_SetFadeOut(c);
  for (const gptr<stMobj>& c : w.comWin) WindowEx_SetFadeOut(c);
  DF_M1HELP_FadeOut();
}

void __MVSS_ItemSetCursor(stMobj* o, int quiet) {
  StMvss& w = W(o);
  if (stMobj* pic = w.picture) pic->as<stMobjSprite>()->textureId = MVSS_STAGE_TEXTURE + w.stage;
  // Scales from the saved full width, not the current one, so repeated updates do not add up. The
  // no-limit value gives the full bar.
  if (stMobj* bar = UnitSprite_GetChildObject(w.unit[0], 0))
    bar->as<stMobjSprite>()->rect.w = w.timeBarWidth * w.minutes / MVS_TIME_NO_LIMIT;
  set_text_time(w);
  window_to(w.cursorWin[0], "parts10_%d", w.teamMode);
  window_to(w.cursorWin[1], "parts10a_%d", w.coms);
  for (int k = 0; k < 2; ++k) {
    stMobj* plate = w.cursorWin[2 + k];
    if (!plate) continue;
    if (w.row == MVSS_ROW_NEXT + k) WindowEx_BlinkBegin(plate);
    else WindowEx_BlinkEnd(plate);
  }
  // The arrows come in pairs: 0 and 1 belong to the stage row, 2 and 3 to the time row.
  for (int k = 0; k < 4; ++k) DF_MOBJ_SetDrawEnable(w.arrow[k], w.row == k / 2 ? 1 : 0);
  if (!quiet) DF_M1HELP_ChangeStringId(MVSS_HELP_FIRST + (w.row == MVSS_ROW_TEAM   ? 3
                                                          : w.row == MVSS_ROW_COMS ? 7
                                                          : w.row == MVSS_ROW_NEXT ? 12
                                                          : w.row == MVSS_ROW_START ? 13
                                                                                    : w.row));
}

// In the dispatch step MVSS_NEXT_ON means a failed check, whereas in the fade-out it opens a
// child.
void mvss_handshake_fail(stMobj* o, StMvss* w, int text) {
  mvs_link_failure(*w, text);
  w->dialogOpen = 1;
  to_dispatch(o, MVSS_NEXT_ON);
}

void mvss_noc_dialog(stMobj* o, StMvss* w) {
  DF_MDIALOG_Open(5, info_text(MVSS_MSG_NO_COM), nullptr, 0, 0, 0, 0, 0);
  // Lets the draw callback go on reading messages behind the dialog, so another console leaving is
  // still noticed.
  w->dialogOpen = 1;
  to_dispatch(o, MVSS_NEXT_ON4);
}

stMobj* DF_MVSS_NewSystem(stMobj* parent, StPlayInfo* form, int resume) {
  stMobj* o = DF_MOBJ_GetNewObject(parent);
  if (!o) return nullptr;
  std::memset(o->work, 0, sizeof(StMvss));
  StMvss& w = W(o);
  StPlayInfo& f = form ? *form : play_info;
  w.form = &f;
  // Saved so that finish can restore it.
  w.savedWorkp = MenuWorkp;
  w.resume = int8_t(resume);
  const bool leader = f.consoleIndex == 0;
  if (resume) {
    // The values of the last battle, against which start_row_update decides whether the start row
    // is open.
    w.lastTeamMode = int8_t(f.teamMode);
    w.lastComs = f.coms;
    if (leader) DF_MBGUIDE_Show();
  }
  // Values from the form that are out of range are replaced: an unknown stage or team mode by 0,
  // the time by the nearest limit. The COM count is brought into range later, by com_limits.
  w.stage = int8_t(f.stageChoice <= MVS_STAGE_RANDOM ? f.stageChoice : 0);
  w.minutes = int8_t(std::clamp<int>(f.minutes, 1, MVS_TIME_NO_LIMIT));
  w.teamMode = int8_t(f.teamMode < TEAM_MODES ? f.teamMode : 0);
  w.coms = f.coms;
  w.row = 0;
  w.returned = resume == 1 ? 1 : 0;
  w.flags = leader ? MVSS_LEADER : 0;
  mvs_form_flags_reset(f);
  if (MViewp) DF_MVIEW_MotionStart(MViewp, f.consoles + MVSS_VIEW_MOTION_BASE);
  o->state = MOBJ_FADE_IN;
  o->play = __PlayVsSetUpSystemFadeIn;
  o->draw = __DrawVsSetUpSystem;
  return o;
}

void __PlayVsSetUpSystemFadeIn(stMobj* o) {
  StMvss& w = W(o);
  switch (w.step) {
    case 0: {
      w.counter = 0;
      // A single console has no blocks to compare and goes straight to building the screen.
      w.step = linked() ? 1 : 2;
      if (linked()) {
        uint8_t block[MVSS_CHECK_BYTES];
        DF_MVS_MakeCheckBlock(block, play_info.split, play_info.players);
        tqlnk_LinkSendData(block, MVSS_CHECK_BYTES);
      }
      return;
    }
    case 1:
      // On failure check_blocks has already switched to the dispatch step, so nothing more is done
      // here.
      if (check_blocks(o, w) == 1) {
        w.counter = 0;
        w.step = 2;
      }
      return;
    default:
      break;
  }
  // After a child the objects still exist, so they are faded in again instead of being created a
  // second time.
  if (w.dialogPhase == 2) {  // reopened after a child: the objects come back
    if (!mvs_reopen_waited(w)) return;
    w.dialogPhase = 0;
  } else if (!w.created) {
    if (!view_still()) return;
    int local = 1;
    char label[MVSW_TEXT_BYTES];
    DF_MVS_SituationLabel(label, &local);
    play_info.localPlayers = int8_t(local);
    DF_MBACK_PushSceneLabel(MVSS_SCENE_LABEL);
    w.labelPushed = 1;
    create_objects(o, w);
    DF_M1HELP_SetStringId(MVSS_HELP_FIRST);
  }
  fade_in_objects(w);
  // On a first visit the COM count starts at its minimum; after a return it is kept if it is still
  // within the limits.
  __MVSS_ChangeComWindow(&w, 1);
  start_row_update(w);
  __MVSS_ItemSetCursor(o, 0);
  o->state = MOBJ_STABLE;
  o->play = __PlayVsSetUpSystem;
}

void __PlayVsSetUpSystem(stMobj* o) {
  StMvss& w = W(o);
  const bool guide = MenuKeyGuide_IsShown();
  // The menu's own exit works even while the key guide is shown, and without the cancel sound.
  if (MenuMng.exitState == 12 || (!guide && pressed(MPAD_CIRCLE))) {
    if (MenuMng.exitState != 12) voice(1003);
    cancel(o, w);
    return;
  }
  if (guide) return;
  if (pressed(MPAD_START)) {
    MenuKeyGuide_Show(MVSS_KEY_GUIDE_PAGE);
    return;
  }
  if (pressed(MPAD_CROSS)) {
    confirm(o, w);
    return;
  }
  static const uint8_t k_codes[4] = {MVS_CMD_STAGE, MVS_CMD_MINUTES, MVS_CMD_TEAM_MODE, MVS_CMD_COMS};
  bool changed = false;
  if (repeated(MPAD_LEFT)) changed = change_value(w, -1);
  else if (repeated(MPAD_RIGHT)) changed = change_value(w, +1);
  else if (w.row == MVSS_ROW_TIME && (pressed(MPAD_L1) || pressed(MPAD_R1))) {
    const int m = pressed(MPAD_L1) ? 1 : MVS_TIME_NO_LIMIT;
    changed = m != w.minutes;
    w.minutes = int8_t(m);
    voice(1010);
  }
  if (changed) {
    // A change is reported only on the first four rows, so the row is a valid index into both
    // arrays.
    const int values[4] = {w.stage, w.minutes, w.teamMode, w.coms};
    send(MVS_GROUP_RULES, k_codes[w.row], values[w.row]);
    // Sent after the mode even if the count stayed the same, so the receiver gets the pair in a
    // fixed order.
    if (w.row == MVSS_ROW_TEAM) send(MVS_GROUP_RULES, MVS_CMD_COMS, w.coms);
    if (w.row == MVSS_ROW_STAGE) __MVSS_ChangeComWindow(&w, 0);
  } else if (repeated(MPAD_UP) || repeated(MPAD_DOWN)) {
    // The start row is reachable only while it is open, so up from the stage row lands on it or on
    // the row before it.
    const int last = last_row(w);
    if (repeated(MPAD_UP)) w.row = int8_t(w.row > 0 ? std::min<int>(w.row - 1, last) : last);
    else w.row = int8_t(w.row < last ? w.row + 1 : 0);
    voice(1001);
  }
  start_row_update(w);
  __MVSS_ItemSetCursor(o, 0);
}

// Serves as the link watch: whichever play function is active, a lost link takes over from here.
void __DrawVsSetUpSystem(stMobj* o) {
  StMvss& w = W(o);
  if (w.child) return;  // the child screen watches the link and its messages itself
  start_row_update(w);
  __MVSS_ChangeComWindow(&w, 0);
  if (!linked()) return;
  // Once a link failure is being shown it must not be reported again, or its dialog would start
  // over. The test relies on the link error and console lost steps not being numbered below
  // MVSS_NEXT_LINK_ERROR.
  if (w.linkStopped || (o->play.get() == __PlayVsSetUpDispatch && w.nextStep >= MVSS_NEXT_LINK_ERROR)) return;
  const int r = tqlnk_LinkProc();
  // A lost transport is let through, so that the count of connected consoles below decides which
  // message appears.
  if (r < 0 && r != LINK_TRANSPORT_LOST) {
    to_dispatch(o, MVSS_NEXT_LINK_ERROR);
    return;
  }
  // The connected number leaves out this console: three consoles need a count of 2.
  if (tqlnk_GetConnectedNum() + 1 != play_info.consoles) {
    to_dispatch(o, MVSS_NEXT_LOST);
    return;
  }
  // Not done during the fades, because check blocks and emblems arrive then and would be eaten as
  // messages.
  if (o->state == MOBJ_STABLE || (o->state == 3 && w.dialogOpen)) read_messages(o, w);
}

void __PlayVsSetUpDispatch(stMobj* o) {
  StMvss& w = W(o);
  switch (w.nextStep) {
    case MVSS_NEXT_LINK_ERROR:
    case MVSS_NEXT_LOST:
      if (w.dialogPhase == 0) {
        // A dialog already on show, such as the no-COM one, has to make way for the link message.
        if (w.dialogOpen) DF_MDIALOG_Close();
        mvs_link_failure(w, w.nextStep == MVSS_NEXT_LOST ? MVSS_MSG_CONSOLE_LOST : MVSS_MSG_LINK_ERROR);
        w.dialogOpen = 1;
        w.dialogPhase = 1;
        return;
      }
      if (!(DF_MDIALOG_Sync() & 4)) return;
      w.dialogOpen = 0;
      // Any value but 1 keeps the fade-out from trying the start transfer over the broken link.
      play_info.state = 255;
      w.flags |= MVSS_ABANDONED;
      __MVSS_ItemFadeOut(&w);
      begin_fade_out(o, w);
      return;
    case MVSS_NEXT_ON:  // the check block failed
      if (!(DF_MDIALOG_Sync() & 4)) return;
      w.dialogOpen = 0;
      voice(1003);
      play_info.state = 255;
      // Without this the fade-out would read the same value as a request to open the next screen.
      w.nextStep = MVSS_NEXT_NONE;
      begin_fade_out(o, w);
      return;
    case MVSS_NEXT_ON4:  // the no-COM dialog
      if (!(DF_MDIALOG_Sync() & 4)) return;
      w.dialogOpen = 0;
      w.nextStep = MVSS_NEXT_NONE;
      o->state = MOBJ_STABLE;
      o->play = __PlayVsSetUpSystem;
      return;
    default:
      break;
  }
  const int ended = mvs_child_end(w);
  // Negative means the child is still running.
  if (ended < 0) return;
  if (play_info.state != 0 || play_info.returnRequest != 0 || !ended) {
    begin_fade_out(o, w);
    return;
  }
  // Makes the fade-in keep the COM count instead of resetting it to the minimum.
  w.returned = 1;
  w.dialogPhase = 2;
  mvs_reopen(o, w, 2, __PlayVsSetUpSystemFadeIn);
}

void __PlayVsSetUpSystemFadeOut(stMobj* o) {
  StMvss& w = W(o);
  // Waited for at step 0 only; the transfer moves the step on, so later frames skip it.
  if (w.step == 0 && !mvs_fade_out_waited(w)) return;
  if (w.nextStep == MVSS_NEXT_ON || w.nextStep == MVSS_NEXT_ON4) {
    // The child gets the form, so the rules on show must be written into it before the child is
    // created.
    play_info.stageChoice = uint8_t(w.stage);
    play_info.minutes = w.minutes;
    play_info.teamMode = uint8_t(w.teamMode);
    play_info.coms = w.coms;
    if (w.teamMode != 0) {
      w.child = DF_MVST_NewSystem(o, &play_info, &w);
    } else {
      std::memset(play_info.slotByte, 0, sizeof play_info.slotByte);
      w.child = DF_MVSG_NewSystem(o, &play_info, &w);
    }
    // Has to be cleared before the dispatch step runs, which would otherwise wait for a dialog and
    // not for the child.
    w.nextStep = MVSS_NEXT_NONE;
    o->state = 3;
    o->play = __PlayVsSetUpDispatch;
    return;
  }
  if (w.flags & (MVSS_START_CHOSEN | MVSS_ABANDONED)) {
    // This function runs on many frames, so the flag makes the background and music fade start
    // once.
    if (!(w.flags & MVSS_MUSIC_FADED)) {
      w.flags |= MVSS_MUSIC_FADED;
      DF_MBACK_SetFadeOutQV();
      g_menuSnd.bgm_fade_out_start();
    }
    if (play_info.state == 1) {
      if (w.step < 2) {
        const int r = start_transfer(w);
        if (r < 0) {
          play_info.state = 0;
          // Together with the cleared state this stops the next fade-out, after the error dialog,
          // from starting the transfer again.
          w.flags &= uint8_t(~MVSS_START_CHOSEN);
          to_dispatch(o, MVSS_NEXT_LINK_ERROR);
          return;
        }
        if (r == 0) return;
        // Marks the transfer as done, so the remaining frames only wait for the background.
        w.step = 2;
      }
    }
  }
  if (!DF_MBACK_Sync()) return;
  finish(o, w);
}
