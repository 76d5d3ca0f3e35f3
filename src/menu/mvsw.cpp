/*
 * Takes a linked console through the rules phase. The fade-in swaps check blocks with the other
 * consoles, the draw step then turns the leader's messages into play_info fields, and the fade-out
 * opens the next screen or runs the start transfer. These steps hand over through the work area:
 * step and counter pace the exchange, while result and start tell the fade-out which way to go.
 * play_info.state is shared with the child screens: 0 keeps the lobby going, 1 starts the battle
 * and 255 leaves it. Child screens and error dialogs are waited for in the dispatch.
 */
#include "src/menu/mvsw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/log/log.h"
#include "src/lib/layout.h"
#include "src/link/link.h"
#include "src/menu/emb.h"
#include "src/menu/mback.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mobj.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mstr.h"
#include "src/menu/mview.h"
#include "src/menu/mvs.h"
#include "src/menu/mvs_flow.h"
#include "src/menu/mvse.h"
#include "src/menu/mvsg.h"
#include "src/menu/mvss.h"
#include "src/menu/mvst.h"

namespace {

constexpr int MSG = MVS_MSG_BYTES;
constexpr int SLOTS = 4;
const uint32_t PLATE_COLOUR = 0x80808080u;

// A local player's emblem is made here when the slot has no emblem buffer.
uint8_t s_scratch[EMBLEM_SMALL_BYTES];

StMvsw& W(stMobj* o) { return *o->as<StMvsw>(); }
void voice(int id) { g_menuSnd.voice_call(id, 127); }
const stMPad& pad() { return MPad[MPadUser & 1]; }
bool pressed(int button) { return pad().hold[button] == 1; }

void send(uint8_t group, uint8_t command, int a = 0) {
  const uint8_t m[MSG] = {group, command, uint8_t(a)};
  tqlnk_LinkSendData(m, MSG);
}

// With the split flag set, console 0 holds slots 0 and 1, so later consoles move up by one:
// console 1 starts at slot 2 and console 2 at slot 3. Without it the slot equals the console
// index.
int first_slot() {
  const int i = play_info.consoleIndex;
  return i + (i > 0 && play_info.split == 1 ? 1 : 0);
}

// The range is tested before the table is indexed, so a slot outside 0-3 also yields the scratch
// buffer.
uint8_t* emblem_target(int slot) {
  if (slot >= 0 && slot < SLOTS && vs_rk_info[slot].smallEmblem) return vs_rk_info[slot].smallEmblem.get();
  return s_scratch;
}

// Changing play also stops the message reading, because the draw step returns unless play is
// __PlayVsWaitSystem.
void to_dispatch(stMobj* o) {
  o->state = 3;
  o->play = __PlayVsWaitDispatch;
}

// The situation window takes part in the fade-out alone; on the way in, DF_MVS_SetSituationWindow
// puts it up.
void fade_items(StMvsw& w, bool out) {
  if (w.situation) {
    if (out) DF_MVS_SetSituationWindowFadeOut(w.situation);
  }
  for (const gptr<stMobj>& s : {w.waitText, w.plate}) out ? DF_MOBJ_SetFadeOut(s) : DF_MOBJ_SetFadeIn(s);
}

void delete_items(StMvsw& w) {
  for (gptr<stMobj>* s : {&w.waitText, &w.plate}) {
    if (stMobj* p = *s) MobjRequestDelete(p);
    *s = nullptr;
  }
}

// leaving ends the receive loop in the draw step at once, so messages queued behind the one that
// closed this screen stay unread for whatever comes next.
void begin_fade_out(stMobj* o, StMvsw& w) {
  w.leaving = 1;
  fade_items(w, true);
  w.counter = 0;
  o->state = MOBJ_FADE_OUT;
  o->play = __PlayVsWaitSystemFadeOut;
}

void finish(stMobj* o, StMvsw& w) {
  delete_items(w);
  DF_MVS_DeleteSituationWindow(&w.situation);
  MenuWorkp = w.savedWorkp;
  o->draw = nullptr;
  DF_MOBJ_Finish(o);
}

// The situation window again with the form's current rules; a new stage needs a new picture.
void refresh_window(stMobj* o, StMvsw& w, bool newStage) {
  // Without a window the new rule is still in play_info, and the fade-in builds the window from
  // there.
  if (!w.situation) return;
  if (newStage) {
    if (stMobj* p = w.situation.get()->picture) MobjRequestDelete(p);
    w.situation.get()->picture = nullptr;
  }
  DF_MVS_SetSituationWindow(o, &w.situation);
}

// A rule message from the leader.
void leader_message(stMobj* o, StMvsw& w, const uint8_t* m) {
  // An accepted value returns from its case. A break leads to the log line at the end, so a new
  // case with a range check has to follow the same pattern.
  switch (m[1]) {
    case MVS_CMD_PROCEED:
      w.result = MVSW_PROCEED;
      begin_fade_out(o, w);
      return;
    case MVS_CMD_LEFT:
      w.result = MVSW_BACK;
      begin_fade_out(o, w);
      return;
    // The start needs both state 1 and the start flag, which the fade-out tests together before it
    // runs the transfer. Stage and seed come from the leader so that this console begins the same
    // battle.
    case MVS_CMD_START:
      play_info.state = 1;
      w.start = 1;
      w.result = MVSW_PROCEED;
      play_info.stage = m[2];
      play_info.seed = m[3];
      begin_fade_out(o, w);
      return;
    case MVS_CMD_STAGE:
      if (m[2] > MVS_STAGE_RANDOM) break;
      play_info.stageChoice = m[2];
      refresh_window(o, w, true);
      return;
    // Zero is refused as well as anything above the no-limit value, so minutes stays in 1 to
    // MVS_TIME_NO_LIMIT.
    case MVS_CMD_MINUTES:
      if (m[2] < 1 || m[2] > MVS_TIME_NO_LIMIT) break;
      play_info.minutes = int8_t(m[2]);
      refresh_window(o, w, false);
      return;
    case MVS_CMD_TEAM_MODE:
      if (m[2] > 2) break;
      play_info.teamMode = m[2];
      refresh_window(o, w, false);
      return;
    case MVS_CMD_LEADER_13:
      play_info.leaderCmd[0] = m[2];
      return;
    case MVS_CMD_LEADER_16:
      play_info.leaderCmd[1] = m[2];
      return;
    // Up to three COMs, since at least one slot belongs to a human; a value of 2 gives the text
    // COMx2.
    case MVS_CMD_COMS:
      if (m[2] > 3) break;
      play_info.coms = int8_t(m[2]);
      std::snprintf(w.comText, sizeof w.comText, "COMx%d", int(m[2]));
      return;
    default:
      return;
  }
  plat_log("mvsw: rule %d value %d from the leader outside its range, dropped", m[1], m[2]);
}

// One frame of the start: 1 done, 0 waiting, -1 failed.
int start_transfer(StMvsw& w) {
  // The first call sends and later calls wait. The message with the first slot goes out ahead of
  // the emblem bytes, and a console without players sends 99 and no emblem.
  if (w.startStep == 0) {
    DF_MVS_TransModelVSRK();
    const int mine = DF_MVS_ConsolePlayers(play_info.consoleIndex);
    const int first = mine ? first_slot() : 99;
    send(MVS_GROUP_WAIT, MVS_CMD_PROCEED, first);
    for (int j = 0; j < mine; ++j) {
      uint8_t* e = emblem_target(first + j);
      DF_EMB_MakeSmallEmblem(e, EmblemTM2[j]);
      tqlnk_LinkSendData(e, EMBLEM_SMALL_BYTES);
    }
    w.counter = 0;
    w.startStep = 1;
    return 0;
  }
  // The counter is raised before the test, so 600 waiting frames are allowed and the next one
  // fails.
  if (tqlnk_LinkProc() < 0 || ++w.counter > MVSW_START_FRAMES) return -1;
  const int r = mvss_start_emblems_recv();
  if (r != 1) return r;
  // Textures and the battle form wait until the emblems have been received.
  DF_MVS_TransTextureVSRK();
  DF_MVS_SetVSForm();
  return 1;
}

}  // namespace

// Phase 1 makes the dispatch wait for this dialog and then leave the lobby with state 255.
void mvsw_handshake_fail(stMobj* o, StMvsw* w, int text) {
  mvs_link_failure(*w, text);
  w->dialogPhase = 1;
  to_dispatch(o);
}

stMobj* DF_MVSW_NewSystem(stMobj* parent, StPlayInfo* form) {
  stMobj* o = DF_MOBJ_GetNewObject(parent);
  if (!o) return nullptr;
  // Zeroed work means step 0, so a new screen begins with the check exchange.
  std::memset(o->work, 0, sizeof(StMvsw));
  StMvsw& w = W(o);
  w.form = form ? form : &play_info;
  w.savedWorkp = MenuWorkp;
  mvs_form_flags_reset(play_info);
  play_info.skipTransfer = 0;
  if (MViewp) DF_MVIEW_MotionStart(MViewp, play_info.consoles + MVSS_VIEW_MOTION_BASE);
  o->state = MOBJ_FADE_IN;
  o->play = __PlayVsWaitSystemFadeIn;
  o->draw = __DrawVsWaitSystem;
  return o;
}

void __PlayVsWaitSystemFadeIn(stMobj* o) {
  StMvsw& w = W(o);
  if (w.step == 0) {
    uint8_t block[MVSS_CHECK_BYTES];
    DF_MVS_MakeCheckBlock(block, play_info.split, play_info.players);
    tqlnk_LinkSendData(block, MVSS_CHECK_BYTES);
    w.counter = 0;
    w.step = 1;
    return;
  }
  if (w.step == 1) {
    if (++w.counter > MVSW_CHECK_FRAMES) {
      mvsw_handshake_fail(o, &w, MVSW_MSG_TIMEOUT);
      return;
    }
    // The check goes on once the own block has left and a whole block from each other console is
    // waiting, so the reads below never take part of one.
    if (tqlnk_LinkSendDataSize() != 0) return;
    for (int c = 0; c < play_info.consoles; ++c)
      if (c != play_info.consoleIndex && tqlnk_LinkRecvDataSize(c) < MVSS_CHECK_BYTES) return;
    uint8_t own[MVSS_CHECK_BYTES], got[MVSS_CHECK_BYTES];
    // Built before the loop, because the leader's block changes split and players in the middle of
    // it and the remaining consoles must be compared with the values sent.
    DF_MVS_MakeCheckBlock(own, play_info.split, play_info.players);
    for (int c = 0; c < play_info.consoles; ++c) {
      if (c == play_info.consoleIndex) continue;
      if (tqlnk_LinkRecvData(got, c, MVSS_CHECK_BYTES) < 0 || !DF_MVS_CheckBlockMatches(got, own)) {
        mvsw_handshake_fail(o, &w, MVSW_MSG_LINK_ERROR);
        return;
      }
      if (c == 0) {  // the leader's split flag and player count hold for the lobby
        play_info.split = got[0] ? 1 : 0;
        play_info.players = int8_t(std::clamp<int>(got[1], 1, SLOTS));
      }
    }
    w.counter = 0;
    w.step = 2;
    return;
  }
  if (!mvs_reopen_waited(w)) return;
  // Any team mode gives 2. Without teams, three players also give 2, and every other count gives
  // 3.
  w.displayKind = int8_t(play_info.teamMode ? 2 : play_info.players != 3 ? 3 : 2);
  w.four = play_info.players == 4 ? 1 : 0;
  DF_MVS_SetSituationWindow(o, &w.situation);
  if (!w.waitText)
    w.waitText = DF_MOBJ_NewStringFromLayoutName(o, 0, MVSW_WAIT_TEXT, MSTR_SRC_NAME,
                                                 LAYOUT_GetLayoutData(MVSW_WAIT_LAYOUT), "parts20a_0", nullptr, 0, 0);
  if (!w.plate) {
    const stMenuRect rect{88, 360, 464, 32}, uv{0, 0, 464, 32};
    w.plate = DF_MOBJ_QVNewSprite(o, MVSW_PLATE_TEXTURE, &rect, &uv, &PLATE_COLOUR, 1, 0, 0, 0);
  }
  fade_items(w, false);
  // Coming back from a child, leaving is still 1 from the earlier fade-out, and the draw step
  // would read no messages.
  w.leaving = 0;
  o->state = MOBJ_STABLE;
  o->play = __PlayVsWaitSystem;
}

void __PlayVsWaitSystem(stMobj* o) {
  StMvsw& w = W(o);
  // Exit state 12 acts like the circle button but without its sound.
  if (MenuMng.exitState == 12 || pressed(MPAD_CIRCLE)) {
    if (MenuMng.exitState != 12) voice(1003);
    w.result = MVSW_BACK;
    begin_fade_out(o, w);
    send(MVS_GROUP_RULES, MVS_CMD_LEFT);
  }
}

void __DrawVsWaitSystem(stMobj* o) {
  StMvsw& w = W(o);
  if (w.child || w.linkStopped || w.leaving || w.step < 2 || o->play.get() != __PlayVsWaitSystem) return;
  const int r = tqlnk_LinkProc();
  // A lost transport is not reported as a link error here; it is left to the console count below,
  // which has its own message.
  if (r < 0 && r != LINK_TRANSPORT_LOST) {
    w.result = MVSW_LINK_ERROR;
    to_dispatch(o);
    return;
  }
  // The connected number leaves out this console, hence the + 1.
  if (tqlnk_GetConnectedNum() + 1 != play_info.consoles) {
    w.result = MVSW_LOST;
    to_dispatch(o);
    return;
  }
  while (tqlnk_LinkRecvDataSize(0) >= MSG && !w.leaving) {
    uint8_t m[MSG];
    if (tqlnk_LinkRecvData(m, 0, MSG) < 0) return;
    if (m[0] == MVS_GROUP_RULES) leader_message(o, w, m);
  }
}

void __PlayVsWaitDispatch(stMobj* o) {
  StMvsw& w = W(o);
  if (w.dialogPhase == 1) {  // the check failed
    if (!(DF_MDIALOG_Sync() & 4)) return;
    w.dialogPhase = 0;
    voice(1003);
    play_info.state = 255;
    w.result = MVSW_BACK;
    begin_fade_out(o, w);
    return;
  }
  if (w.dialogPhase == 2) {
    if (!(DF_MDIALOG_Sync() & 4)) return;
    w.dialogPhase = 0;
    play_info.state = 255;
    w.result = MVSW_BACK;
    begin_fade_out(o, w);
    return;
  }
  if (w.result == MVSW_LINK_ERROR || w.result == MVSW_LOST) {
    mvs_link_failure(w, w.result == MVSW_LOST ? MVSW_MSG_CONSOLE_LOST : MVSW_MSG_LINK_ERROR);
    w.dialogPhase = 2;
    return;
  }
  // A negative value means the child is still running. A child that ended with 0, or that moved
  // play_info.state to 1 or 255, closes this screen too; otherwise the wait screen opens again.
  const int ended = mvs_child_end(w);
  if (ended < 0) return;
  if (play_info.state != 0 || !ended) {
    w.result = MVSW_BACK;
    begin_fade_out(o, w);
    return;
  }
  mvs_reopen(o, w, 2, __PlayVsWaitSystemFadeIn);
}

void __PlayVsWaitSystemFadeOut(stMobj* o) {
  StMvsw& w = W(o);
  if (!mvs_fade_out_waited(w)) return;
  // The leader moved on without starting. The text and plate go, but the situation window stays,
  // because the child finds it through the work pointer it is given.
  if (w.result == MVSW_PROCEED && !w.start && play_info.state == 0) {
    delete_items(w);
    if (play_info.teamMode) {
      w.child = DF_MVST_NewSystem(o, &play_info, &w);
    } else {
      // Without teams no slot may keep a team byte from an earlier round.
      std::memset(play_info.slotByte, 0, sizeof play_info.slotByte);
      if (DF_MVS_ConsolePlayers(play_info.consoleIndex) == 0) w.child = DF_MVSW2_NewSystem(o, &w);
      else w.child = DF_MVSG_NewSystem(o, &play_info, &w);
    }
    w.result = MVSW_BACK;
    to_dispatch(o);
    return;
  }
  if (w.start && play_info.state == 1) {
    const int r = start_transfer(w);
    if (r == 0) return;
    // Clearing start and state keeps the fade-out that follows the dialog from taking up the
    // transfer again.
    if (r < 0) {
      w.start = 0;
      play_info.state = 0;
      mvs_link_failure(w, MVSW_MSG_TIMEOUT);
      w.dialogPhase = 2;
      to_dispatch(o);
      return;
    }
    w.start = 0;
  }
  // Leaving the lobby also fades the background and music. backFaded makes this happen once, and
  // the frames after it wait for the background to finish.
  if (play_info.state == 255 && !w.backFaded) {
    w.backFaded = 1;
    DF_MBACK_SetFadeOutQV();
    g_menuSnd.bgm_fade_out_start();
    return;
  }
  if (w.backFaded && !DF_MBACK_Sync()) return;
  finish(o, w);
}
