/*
 * Runs a small state machine per opened controller, advanced by one tqpad_PadUpdate call per
 * frame. A pad is found, asked for its abilities, has its motors aligned once if it has them, and
 * is then read each frame into its slot, where button edges and repeats are derived. The other
 * calls only set or fetch values in the shared __PADMNG table, so requests and motor strengths
 * take effect in a later update.
 */
#include "lib/tqlibpad/tqpad.h"

#include <cstring>

#include "lib/sdk/sif.h"

TqPadMng __PADMNG;

namespace {

// scePadGetState / scePadGetReqState answers.
constexpr int PAD_STATE_DISCONN = 0;
constexpr int PAD_STATE_FINDCTP1 = 2;
constexpr int PAD_STATE_STABLE = 6;
constexpr int REQ_COMPLETE = 0;
constexpr int REQ_FAILED = 1;
constexpr int INFO_MODE_CUR_ID = 1;
constexpr int INFO_MODE_CUR_EXID = 2;
constexpr int PAD_ID_ANALOG = 7;

TqPadSlot& at(int port, int slot) { return __PADMNG.slot[port][slot]; }

// Trigger and repeat bits from this frame's and last frame's on bits.
void edges(TqPadSlot& s, uint16_t before) {
  const uint16_t on = s.data.on;
  s.data.trigger = static_cast<uint16_t>(on & ~before);
  uint16_t rep = 0;
  for (int b = 0; b < 16; ++b) {
    const uint16_t bit = static_cast<uint16_t>(1u << b);
    if (!(s.rep_mask & bit)) continue;
    TqPadRepeat& r = s.rep[b];
    if (!(on & bit)) {
      r.phase = 0;
    } else if (r.phase == 0) {
      rep |= bit;
      r.phase = 1;
      r.count = r.first;
    } else {
      if (r.count > 0) --r.count;
      if (r.count == 0) {
        rep |= bit;
        r.phase = 2;
        r.count = r.interval;
      }
    }
  }
  s.data.repeat = rep;
}

// Analog state: read the pad, derive the edge bits and drive the motors.
void read(int port, int slot, TqPadSlot& s) {
  // Saved before the copy below overwrites data.on, since edges needs last frame's bits.
  const uint16_t before = s.data.on;
  const uint8_t nibble_before = s.mode_nibble;
  uint8_t buf[32];
  if (scePadRead(port, slot, buf) == 0) return;
  if (buf[0] == 0) {
    s.mode_nibble = buf[1] >> 4;
    if (nibble_before != 0 && nibble_before != s.mode_nibble) {
      s.state = TQPAD_ST_FIND;  // another controller: find it again, keep the old data
    } else {
      std::memcpy(&s.data, buf, 32);
      s.data.trigger = 0;
      s.data.repeat = 0;
      s.data.on = static_cast<uint16_t>(~s.data.on);  // the console's bits are active-low
    }
  }
  // When no new data was copied, on still equals before, so trigger comes out 0 while held buttons
  // keep repeating.
  edges(s, before);
  if ((s.flags & TQPAD_HAS_MOTORS) && s.pad_state == PAD_STATE_STABLE) scePadSetActDirect(port, slot, s.act);
}

// Analog state: consume a mode request, align the motors once, else read.
void analog(int port, int slot, TqPadSlot& s) {
  if (s.req_mode == TQPAD_MODE_ANALOG) s.req_mode = TQPAD_MODE_NONE;
  s.cur_mode = TQPAD_MODE_ANALOG;
  // Reading waits until the motors are aligned; ret_state tells the wait state where to return.
  if (!s.aligned && (s.flags & TQPAD_HAS_MOTORS)) {
    s.ret_state = TQPAD_ST_ANALOG;
    s.state = TQPAD_ST_ALIGN;
    return;
  }
  read(port, slot, s);
}

void step(int port, int slot, TqPadSlot& s) {
  s.pad_state = scePadGetState(port, slot);
  // Checked before the switch, so a disconnect overrides whatever state was in progress, including
  // a pending alignment.
  if (s.pad_state == PAD_STATE_DISCONN) s.state = TQPAD_ST_FIND;
  s.req_state = scePadGetReqState(port, slot);
  switch (s.state) {
    case TQPAD_ST_FIND: {
      s.cur_mode = TQPAD_MODE_NONE;
      if (s.pad_state != PAD_STATE_STABLE && s.pad_state != PAD_STATE_FINDCTP1) break;
      int id = scePadInfoMode(port, slot, INFO_MODE_CUR_ID, 0);
      if (id != 0) {
        const int ex = scePadInfoMode(port, slot, INFO_MODE_CUR_EXID, 0);
        // A positive extended id takes precedence over the plain one. Ids other than PAD_ID_ANALOG
        // leave the slot in the find state, to be tried again next update.
        if (ex > 0) id = ex;
      }
      s.flags = 0;
      // Forces a newly found pad through alignment again.
      s.aligned = 0;
      if (id == PAD_ID_ANALOG) s.state = TQPAD_ST_INFO;
      break;
    }
    case TQPAD_ST_INFO:
      s.flags |= TQPAD_CAN_ANALOG;
      s.motors = scePadInfoAct(port, slot, -1, 0);
      if (s.motors != 0) s.flags |= TQPAD_HAS_MOTORS;
      if (scePadInfoPressMode(port, slot) == 1) s.flags |= TQPAD_CAN_PRESSURE;
      s.state = TQPAD_ST_ANALOG;
      break;
    case TQPAD_ST_ALIGN: {
      // This also drops a strength set before alignment, so tqpad_PadSetVibra has to be called
      // again afterwards.
      std::memset(s.act, 0, sizeof s.act);
      uint8_t align[6];
      std::memset(align, 0xFF, sizeof align);
      // Unused entries stay 0xFF: two motors give 0, 1, FF, FF, FF, FF.
      for (int i = 0; i < s.motors && i < 6; ++i) align[i] = static_cast<uint8_t>(i);
      // If the request is not accepted, the state stays put and the next update retries.
      if (scePadSetActAlign(port, slot, align) == 1) s.state = TQPAD_ST_ALIGN_WAIT;
      break;
    }
    case TQPAD_ST_ALIGN_WAIT:
      if (s.req_state == REQ_FAILED) {
        s.state = TQPAD_ST_ALIGN;
      } else if (s.req_state == REQ_COMPLETE) {
        // Must be set before analog runs below, or it would send the slot straight back to
        // alignment.
        s.aligned = 1;
        s.state = s.ret_state;
        if (s.state == TQPAD_ST_ANALOG) analog(port, slot, s);  // a finished request goes on at once
      }
      break;
    case TQPAD_ST_ANALOG:
      analog(port, slot, s);
      break;
    default:
      break;
  }
}

}  // namespace

int tqpad_PadInit(int mode) {
  __PADMNG.opened[0] = __PADMNG.opened[1] = 0;
  for (auto& port : __PADMNG.slot) {
    for (TqPadSlot& s : port) {
      s.data.trigger = 0;
      s.data.repeat = 0;
      s.rep_mask = 0;
      s.state = TQPAD_ST_FIND;
      s.mode_nibble = 0;
      s.lock = 0;
      s.cur_mode = TQPAD_MODE_NONE;
      s.req_mode = TQPAD_MODE_NONE;
    }
  }
  return scePadInit(mode);
}

int tqpad_PadPortOpen(int port, int slot) {
  __PADMNG.opened[port] = static_cast<uint8_t>(__PADMNG.opened[port] | (1u << slot));
  return scePadPortOpen(port, slot, at(port, slot).dma);
}

void tqpad_PadSetRepeat(int port, int slot, uint16_t mask, int first, int interval) {
  TqPadSlot& s = at(port, slot);
  s.rep_mask = static_cast<uint16_t>(s.rep_mask | mask);
  for (int b = 0; b < 16; ++b) {
    if (!(mask & (1u << b))) continue;
    s.rep[b] = TqPadRepeat{static_cast<uint8_t>(first), static_cast<uint8_t>(interval), 0, 0};
  }
}

TqPadData* tqpad_PadRead(int port, int slot) { return &at(port, slot).data; }

int tqpad_PadGetCurrentMode(int port, int slot) { return at(port, slot).cur_mode; }

int tqpad_PadModeAnalog(int port, int slot, int lock) {
  TqPadSlot& s = at(port, slot);
  // The flag is set once the pad's info has been read, so earlier requests return 0 and are not
  // kept.
  if (!(s.flags & TQPAD_CAN_ANALOG)) return 0;
  s.req_mode = TQPAD_MODE_ANALOG;
  s.lock = static_cast<uint8_t>(lock);
  return 1;
}

void tqpad_PadSetVibra(int port, int slot, int strength) {
  TqPadSlot& s = at(port, slot);
  s.act[0] = strength != 0 ? 1 : 0;
  // Only the low 8 bits are kept: 256 switches act[0] on but leaves act[1] at 0.
  s.act[1] = static_cast<uint8_t>(strength);
}

void tqpad_PadUpdate() {
  for (int port = 0; port < 2; ++port)
    for (int slot = 0; slot < 4; ++slot)
      if (__PADMNG.opened[port] & (1u << slot)) step(port, slot, at(port, slot));
}

void tqpad_reset() { std::memset(&__PADMNG, 0, sizeof __PADMNG); }
