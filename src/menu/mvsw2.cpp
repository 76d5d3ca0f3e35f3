// The second wait screen: every console sends its players' mechs, options and small emblems and
// the battle form is completed once every console has sent everything.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "runtime/log/log.h"
#include "src/lib/layout.h"
#include "src/link/link.h"
#include "src/main/playerinfo.h"
#include "src/menu/emb.h"
#include "src/menu/m1help.h"
#include "src/menu/mback.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mobj.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mstr.h"
#include "src/menu/mvs.h"
#include "src/menu/mvs_flow.h"
#include "src/menu/mvse.h"
#include "src/menu/mvsg.h"
#include "src/menu/mvss.h"
#include "src/menu/mvsw.h"

namespace {

constexpr int MSG = MVS_MSG_BYTES;
constexpr int SLOTS = 4;
constexpr int CONSOLES = 4;  // a lobby holds at most four consoles with a slot or a watcher
constexpr int DRAIN_BYTES = 128;
constexpr int ANNOUNCE_EVERY = 3;
const uint32_t PLATE_COLOUR = 0x80808080u;

// Blocks a header names for no slot of this battle are read here and dropped.
constexpr int BLOCK_MAX = EMBLEM_SMALL_BYTES > MVSW2_RESERVED_BYTES ? EMBLEM_SMALL_BYTES : MVSW2_RESERVED_BYTES;
// The reserved block of 4256 bytes is larger than the 288 and 64 of the first two kinds, so this
// buffer holds a block of any kind.
uint8_t s_scratch[BLOCK_MAX];
const uint8_t s_zeros[BLOCK_MAX] = {};

StMvsw2& W(stMobj* o) { return *o->as<StMvsw2>(); }
const char* info_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 1, id); }
const stMPad& pad() { return MPad[MPadUser & 1]; }
// The limit of four keeps the loops inside the per-console arrays of StMvsw2.
int consoles() { return std::clamp<int>(play_info.consoles, 1, CONSOLES); }
bool other(int c) { return c != play_info.consoleIndex; }

// Arguments left out are sent as zero, so each message has the same length and the reader can take
// MSG bytes at a time.
void send(uint8_t group, uint8_t command, int a = 0, int b = 0, int c = 0) {
  const uint8_t m[MSG] = {group, command, uint8_t(a), uint8_t(b), uint8_t(c)};
  tqlnk_LinkSendData(m, MSG);
}

int first_slot() {
  const int i = play_info.consoleIndex;
  return i + (i > 0 && play_info.split == 1 ? 1 : 0);
}

// Player p's start mech into versus slot k (mvsg_copy_start_rk fills slot p itself).
void copy_start(int p, int k) {
  if (k < 0 || k >= SLOTS) return;
  if (k == p) {
    mvsg_copy_start_rk(p);
    return;
  }
  // Slot p serves as a workbench: its contents are saved, it borrows the emblem buffer of slot k
  // so that the emblem is made in the right place, and it is restored after the mech and options
  // have been copied across.
  const StVsRkInfo keep = vs_rk_info[p];
  vs_rk_info[p].smallEmblem = vs_rk_info[k].smallEmblem;
  mvsg_copy_start_rk(p);
  vs_rk_info[k].assembly = vs_rk_info[p].assembly;
  std::memcpy(vs_rk_info[k].rkOpt, vs_rk_info[p].rkOpt, sizeof vs_rk_info[k].rkOpt);
  vs_rk_info[p] = keep;
}

// Where block `kind` (1 assembly, 2 options, 3 emblem, 4 reserved) of `slot` goes, and its size.
uint8_t* block_target(int slot, int kind, int* size) {
  // A slot outside the battle still gets a size and a buffer, because its bytes have to be taken
  // off the link to reach the message behind them.
  const bool mine = slot >= 0 && slot < SLOTS;
  switch (kind) {
    case 1:
      *size = MVSW2_ASSEMBLY_BYTES;
      return mine ? reinterpret_cast<uint8_t*>(&vs_rk_info[slot].assembly) : s_scratch;
    case 2:
      *size = MVSW2_OPTION_BYTES;
      return mine ? vs_rk_info[slot].rkOpt : s_scratch;
    case 3:
      *size = EMBLEM_SMALL_BYTES;
      return mine && vs_rk_info[slot].smallEmblem ? vs_rk_info[slot].smallEmblem.get() : s_scratch;
    default:
      *size = MVSW2_RESERVED_BYTES;
      return s_scratch;
  }
}
// The struct goes over the link as raw memory, so its size has to equal the block size the
// receiver waits for.
static_assert(sizeof(StAssemblyInfo) == MVSW2_ASSEMBLY_BYTES);

// The order has to match the states in receive: a header, then assembly, options, emblem and
// reserved block for each player. The header's last argument is 1 for the console's final player.
// A split console 1 sends a header for slot 2 with 0 and its blocks, then slot 3 with 1 and its
// blocks.
void send_own_blocks() {
  const int mine = DF_MVS_ConsolePlayers(play_info.consoleIndex);
  if (mine == 0) {
    send(MVS_GROUP_WAIT, MVS_CMD_DATA, MVSW2_WATCH_SLOT, 1);
    return;
  }
  const int first = first_slot();
  for (int j = 0; j < mine; ++j) {
    const int slot = first + j;
    send(MVS_GROUP_WAIT, MVS_CMD_DATA, slot, j == mine - 1 ? 1 : 0);
    tqlnk_LinkSendData(&vs_rk_info[slot].assembly, MVSW2_ASSEMBLY_BYTES);
    tqlnk_LinkSendData(vs_rk_info[slot].rkOpt, MVSW2_OPTION_BYTES);
    // A slot without an emblem buffer sends zeros of the same length; leaving the block out would
    // shift everything after it.
    const uint8_t* e = vs_rk_info[slot].smallEmblem ? vs_rk_info[slot].smallEmblem.get() : s_zeros;
    tqlnk_LinkSendData(e, EMBLEM_SMALL_BYTES);
    tqlnk_LinkSendData(s_zeros, MVSW2_RESERVED_BYTES);
  }
}

void to_dispatch(stMobj* o) {
  o->state = 3;
  o->play = __PlayVsWaitSystem2Dispatch;
}

// A text of 0 leaves errorText alone; for a link error or a lost console the dispatch picks the
// text from the result.
void fail(stMobj* o, StMvsw2& w, int result, int text) {
  w.result = int8_t(result);
  if (text) w.errorText = text;
  to_dispatch(o);
}

// Any progress of any console restarts the idle limit.
void progress(StMvsw2& w, int c, int state) {
  w.state[c] = int8_t(state);
  w.idle = 0;
}

// The COMs this console gave ranking entry n go back to the default pilot.
void ranking_taken(int n) {
  const int p = std::clamp<int>(play_info.players, 0, SLOTS);
  for (int j = 0; j < std::clamp<int>(play_info.coms, 0, SLOTS - p); ++j) {
    if (!__MVS_GetControlEnable(j, 0) || play_info.comPilot[j] != 100 + n) continue;
    play_info.comPilot[j] = MVS_DEFAULT_PILOT;
    play_info.slotFlags[p + j] &= uint8_t(~MVS_SLOT_COMPUTER);
    send(MVS_GROUP_WAIT, MVS_CMD_LEFT);
    send(MVS_GROUP_WAIT, MVS_CMD_DATA, 1, j, MVS_DEFAULT_PILOT);
  }
}

// Reads console c's waiting bytes; false when the screen leaves.
bool receive(stMobj* o, StMvsw2& w, int c) {
  // Blocks carry no mark of their own, so state and rxSlot decide how the next bytes are read. A
  // header sets the slot and state 1, blocks 1 to 3 move the state to 2, 3 and 4, and the fourth
  // gives 5 after the last player or 1 to wait for another header. With rxSlot at -1 the bytes are
  // read as a message.
  for (;;) {
    const int expect = w.state[c] >= 1 && w.state[c] <= 4 && w.rxSlot[c] >= 0 ? w.state[c] : 0;
    if (expect) {  // the next block of the current header
      int size = 0;
      uint8_t* to = block_target(w.rxSlot[c], expect, &size);
      // A block is taken whole or left for a later frame, so the state never stands in the middle
      // of one.
      if (tqlnk_LinkRecvDataSize(c) < size) return true;
      if (tqlnk_LinkRecvData(to, c, size) < 0) return true;
      if (expect < 4) {
        progress(w, c, expect + 1);
      } else {
        progress(w, c, w.rxLast[c] ? 5 : 1);
        w.rxSlot[c] = -1;
      }
      continue;
    }
    if (tqlnk_LinkRecvDataSize(c) < MSG) return true;
    uint8_t m[MSG];
    if (tqlnk_LinkRecvData(m, c, MSG) < 0) return true;
    // The value 255 in the wait group is what the circle button sends, so the others read that a
    // player cancelled; any other failure shows the timeout text.
    if (m[1] == MVS_CMD_FAILED) {
      fail(o, w, MVSW2_OK, m[0] == MVS_GROUP_WAIT && m[2] == 255 ? MVSW2_MSG_CANCELLED : MVSS_MSG_CHECK_TIMEOUT);
      return false;
    }
    if (m[0] == MVS_GROUP_WAIT) {
      if (m[1] == MVS_CMD_PROCEED) {
        // Announcements are repeated, so a later one must not touch the state of a console that is
        // already past 0.
        if (w.state[c] == 0) progress(w, c, 1);
        // Stage and seed are taken from console 0 alone, so that all consoles agree on them.
        if (c == 0 && play_info.consoleIndex != 0) {
          play_info.stage = m[3];
          play_info.seed = m[4];
        }
      } else if (m[1] == MVS_CMD_LEFT) {
        // Back to silent: this console starts announcing again and waits for a new announcement
        // from the other side.
        w.state[c] = 0;
      } else if (m[1] == MVS_CMD_DATA && w.state[c] >= 1 && w.state[c] < 5) {
        if (m[2] == MVSW2_WATCH_SLOT) {  // a watching console sends no blocks
          progress(w, c, 5);
        } else {
          // The limit comes before the cast because a large value such as 200 would turn negative
          // in an int8_t, which means no open header, and the blocks behind it would be read as
          // messages.
          w.rxSlot[c] = int8_t(m[2] < SLOTS ? m[2] : SLOTS);  // any other slot: the scratch buffer
          w.rxLast[c] = int8_t(m[3] ? 1 : 0);
          progress(w, c, 1);
        }
      }
      continue;
    }
    if (m[0] != MVS_GROUP_SETUP) continue;
    switch (m[1]) {
      case MVS_CMD_LEFT:
        mvsw2_leave(o, &w);
        return false;
      case MVS_CMD_DATA:
        if (m[2] == 1 && m[3] < SLOTS && m[4] >= 1) play_info.comPilot[m[3]] = m[4];
        play_info.setupStatus[c] = 0;
        break;
      case MVS_CMD_CELL_OPEN:
      case MVS_CMD_CELL_OK:
        play_info.setupStatus[c] = m[1] == MVS_CMD_CELL_OPEN ? 1 : 2;
        send(MVS_GROUP_SETUP, MVS_CMD_REPLY);
        break;
      case MVS_CMD_RANK_TAKEN:
        ranking_taken(m[2]);
        mvsw2_leave(o, &w);
        return false;
      default:
        break;
    }
  }
}

void finish(stMobj* o, StMvsw2& w) {
  for (gptr<stMobj>* s : {&w.waitText, &w.plate}) {
    if (stMobj* p = *s) MobjRequestDelete(p);
    *s = nullptr;
  }
  if (w.parentWork) DF_MVS_DeleteSituationWindow(mvs_parent_situation(w));
  o->draw = nullptr;
  DF_MOBJ_Finish(o);
}

}  // namespace

int mvsw2_no_slot() { return DF_MVS_ConsolePlayers(play_info.consoleIndex) == 0 ? 1 : 0; }

void mvsw2_leave(stMobj* o, StMvsw2* w) {
  w->leaving = 1;
  for (const gptr<stMobj>& s : {w->waitText, w->plate}) DF_MOBJ_SetFadeOut(s);
  if (w->parentWork && *mvs_parent_situation(*w)) DF_MVS_SetSituationWindowFadeOut(mvs_parent_situation(*w)->get());
  w->counter = 0;
  o->state = MOBJ_FADE_OUT;
  o->play = __PlayVsWaitSystem2FadeOut;
}

stMobj* DF_MVSW2_NewSystem(stMobj* parent, void* work) {
  stMobj* o = DF_MOBJ_GetNewObject(parent);
  if (!o) return nullptr;
  std::memset(o->work, 0, sizeof(StMvsw2));
  StMvsw2& w = W(o);
  w.parentWork = static_cast<uint8_t*>(work);
  // The cleared work would name slot 0 as an open header, so the slots are set to -1.
  std::fill(std::begin(w.rxSlot), std::end(w.rxSlot), int8_t(-1));
  // The local players' mechs move to the slots of this console: on a split console 1, players 0
  // and 1 go to slots 2 and 3.
  if (!mvsw2_no_slot()) {
    const int first = first_slot();
    copy_start(0, first);
    if (DF_MVS_ConsolePlayers(play_info.consoleIndex) == 2) copy_start(1, first + 1);
  }
  DF_M1HELP_SetStringId(MVSW2_HELP);
  o->state = MOBJ_FADE_IN;
  o->play = __PlayVsWaitSystem2FadeIn;
  o->draw = __DrawVsWaitSystem2;
  return o;
}

void __PlayVsWaitSystem2FadeIn(stMobj* o) {
  StMvsw2& w = W(o);
  if (w.parentWork) DF_MVS_SetSituationWindow(o, mvs_parent_situation(w));
  if (!w.waitText)
    w.waitText = DF_MOBJ_NewStringFromLayoutName(o, 0, MVSW_WAIT_TEXT, MSTR_SRC_NAME,
                                                 LAYOUT_GetLayoutData(MVSW_WAIT_LAYOUT), "parts20a_0", nullptr, 0, 0);
  if (!w.plate) {
    const stMenuRect rect{88, 360, 464, 32}, uv{0, 0, 464, 32};
    w.plate = DF_MOBJ_QVNewSprite(o, MVSW_PLATE_TEXTURE, &rect, &uv, &PLATE_COLOUR, 1, 0, 0, 0);
  }
  for (const gptr<stMobj>& s : {w.waitText, w.plate}) DF_MOBJ_SetFadeIn(s);
  o->state = MOBJ_STABLE;
  o->play = __PlayVsWaitSystem2;
}

// Nothing to do here; input and link work run in __DrawVsWaitSystem2 while this is the play
// function.
void __PlayVsWaitSystem2(stMobj*) {}

void __DrawVsWaitSystem2(stMobj* o) {
  StMvsw2& w = W(o);
  if (w.leaving || w.linkStopped || o->play.get() != __PlayVsWaitSystem2) return;
  // The others are told before the dialog opens, so they leave their wait too.
  if (pad().hold[MPAD_CIRCLE] == 1) {
    play_info.state = 255;
    send(MVS_GROUP_WAIT, MVS_CMD_FAILED, 255);
    fail(o, w, MVSW2_OK, MVSW2_MSG_CANCELLED);
    return;
  }
  const int r = tqlnk_LinkProc();
  if (r < 0) {
    fail(o, w, r == LINK_TRANSPORT_LOST ? MVSW2_LOST : MVSW2_LINK_ERROR, 0);
    return;
  }
  if (tqlnk_GetConnectedNum() + 1 != play_info.consoles) {
    fail(o, w, MVSW2_LOST, 0);
    return;
  }
  ++w.frames;
  if (++w.idle >= MVSW2_IDLE_FRAMES) {
    send(MVS_GROUP_WAIT, MVS_CMD_FAILED);
    fail(o, w, MVSW2_OK, MVSS_MSG_CHECK_TIMEOUT);
    return;
  }
  bool silent = false, done = true;
  // Silence is judged before anything is received this frame. While one console is silent, the
  // announcement goes out on every third frame; once none is, the own blocks follow, and ownSent
  // keeps them from going out again.
  for (int c = 0; c < consoles(); ++c) {
    if (!other(c)) continue;
    silent = silent || w.state[c] == 0;
  }
  if (silent && w.frames % ANNOUNCE_EVERY == 0)
    send(MVS_GROUP_WAIT, MVS_CMD_PROCEED, play_info.consoleIndex, play_info.stage, play_info.seed);
  if (!silent && !w.ownSent) {
    send_own_blocks();
    w.ownSent = 1;
  }
  for (int c = 0; c < consoles(); ++c) {
    if (!other(c)) continue;
    // A false return means that play has already changed, so nothing more may be read or sent for
    // this screen.
    if (!receive(o, w, c)) return;
    done = done && w.state[c] == 5;
  }
  // Both directions must be complete. State 1 is what sends the fade-out down its start path.
  if (done && w.ownSent) {
    play_info.state = 1;
    mvsw2_leave(o, &w);
  }
}

void __PlayVsWaitSystem2Dispatch(stMobj* o) {
  StMvsw2& w = W(o);
  // The first call opens the dialog and later calls wait for it to close, after which state 255
  // makes the lobby close as well.
  if (w.dialog) {
    if (!(DF_MDIALOG_Sync() & 4)) return;
    w.dialog = 0;
    if (w.result == MVSW2_DATA) {
      w.result = MVSW2_OK;
      o->state = MOBJ_STABLE;
      o->play = __PlayVsWaitSystem2;
      return;
    }
    play_info.state = 255;
    mvsw2_leave(o, &w);
    return;
  }
  int text = w.errorText ? w.errorText : MVSS_MSG_CHECK_TIMEOUT;
  if (w.result == MVSW2_LINK_ERROR) text = MVSS_MSG_LINK_ERROR;
  if (w.result == MVSW2_LOST) text = MVSS_MSG_CONSOLE_LOST;
  if (w.result == MVSW2_DATA) text = MVSW2_MSG_DATA;
  if (w.result == MVSW2_DATA) DF_MDIALOG_Open(5, info_text(text), nullptr, 0, 0, 0, 0, 0);
  else mvs_link_failure(w, text);
  w.dialog = 1;
}

void __PlayVsWaitSystem2FadeOut(stMobj* o) {
  StMvsw2& w = W(o);
  if (w.step == 0 && !mvs_fade_out_waited(w)) return;
  // Cancelled or failed: there is no battle to prepare, so the screen just ends.
  if (play_info.state != 1) {
    finish(o, w);
    return;
  }
  if (w.step == 0) {
    DF_MBACK_SetFadeOutQV();
    g_menuSnd.bgm_fade_out_start();
    if (play_info.skipTransfer != 1) DF_MVS_TransModelVSRK();
    // This message is a meeting point: each console sends one when its models are handed over and
    // goes on after hearing from all the others.
    send(MVS_GROUP_WAIT, MVS_CMD_PROCEED);
    w.counter = 0;
    w.step = 1;
    return;
  }
  if (++w.counter > MVSW2_END_FRAMES) {
    play_info.state = 0;
    // After the error dialog this fade-out is entered again; step 0 makes it wait for the fade,
    // and state 255 then ends it.
    w.step = 0;
    fail(o, w, MVSW2_LINK_ERROR, 0);
    return;
  }
  if (tqlnk_LinkSendDataSize() != 0) return;
  for (int c = 0; c < consoles(); ++c)
    if (other(c) && tqlnk_LinkRecvDataSize(c) < MSG) return;
  // The messages are thrown away, since their arrival was all that counted; at most 128 bytes are
  // taken from each console.
  for (int c = 0; c < consoles(); ++c) {
    if (!other(c)) continue;
    uint8_t drop[DRAIN_BYTES];
    const int n = std::min(DRAIN_BYTES, tqlnk_LinkRecvDataSize(c));
    tqlnk_LinkRecvData(drop, c, n);
  }
  // Textures come after the meeting point, when all emblems are in, and the battle form is set
  // last.
  DF_MVS_TransTextureVSRK();
  DF_MVS_SetVSForm();
  finish(o, w);
}
