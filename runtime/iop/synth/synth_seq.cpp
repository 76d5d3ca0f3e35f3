// Sequence control on the four MIDI ports: load, play, stop, pause, resume, bank switch, relative
// tempo, the end-of-sequence handling of the tick and the mono pan filter.
#include "runtime/iop/iopdiv.h"
#include "runtime/iop/synth/synth.h"

namespace synth {

namespace {

constexpr uint8_t kStopped = 1, kPlaying = 2, kPaused = 3;
constexpr uint8_t kMonoMark = 0x10;
constexpr uint32_t kEnvFlags = 12;
constexpr uint32_t kFlagPlaying = 2, kFlagEnded = 4;

iopdiv::Site s_div_min{"synth relative tempo minimum", 0x20801, false};
iopdiv::Site s_div_max{"synth relative tempo maximum", 0x20802, false};

const Midi& M() { return MidiTable(); }
uint32_t T() { return Base() + kMidiTable; }
// In this and the wrappers below, a hook that is not installed counts as success.
int MLoad(uint32_t j) { return M().load ? M().load(M().user, T(), j) : 0; }
int MSelect(uint32_t j) { return M().select ? M().select(M().user, T(), j, 0) : 0; }
int MLoc(uint32_t j) { return M().loc ? M().loc(M().user, T(), j, 0) : 0; }
int MPlay(uint32_t j, uint32_t on) { return M().play ? M().play(M().user, T(), j, on) : 0; }
int MRel(uint32_t j) {
  return M().reltempo ? M().reltempo(M().user, T(), j, Rd16(Base() + kRelTempo + 2 * j)) : 0;
}

uint32_t StateAt(uint32_t j) { return Base() + kMidiState + j; }
uint8_t State(uint32_t j) { return Rd8(StateAt(j)); }
// Changes only the play state in the low nibble, so the mono mark above it survives play, stop and
// pause.
void SetNibble(uint32_t j, uint8_t n) { Wr8(StateAt(j), static_cast<uint8_t>((State(j) & 0xF0) | n)); }
uint32_t EnvFlags(uint32_t j) { return Rd32(Base() + kMidiEnv + kMidiEnvSize * j + kEnvFlags); }
int32_t Repeat(uint32_t j) { return static_cast<int32_t>(Rd32(Base() + kRepeat + 4 * j)); }
void SetRepeat(uint32_t j, int32_t n) { Wr32(Base() + kRepeat + 4 * j, static_cast<uint32_t>(n)); }

int Rewind(uint32_t j) { return MSelect(j) != 0 || MLoc(j) != 0; }

}  // namespace

bool MidiPort(int32_t port) { return port >= 0 && port < kMidiPorts; }

// Selecting and locating work on the loaded sequence, so the three calls run in this order and the
// first failure ends the chain. The port state is then left as it was.
int midiLoad(uint32_t j, uint32_t sq) {
  Wr32(Base() + kMidiGroup0 + 16 * j + 4, sq);
  Wr32(Base() + kStreams + kStreamSize * j + 4, 0);
  if (MLoad(j) != 0 || MSelect(j) != 0 || MLoc(j) != 0) return 1;
  Wr8(StateAt(j), s_tick.outmode == 0 ? kStopped | kMonoMark : kStopped);
  return 0;
}

// Tests bits 1 to 3, so playing (2) and paused (3) both count as playing, while stopped (1) does
// not.
int midiIsPlay(uint32_t j) { return (State(j) & 0x0E) != 0; }

int midiPlay(uint32_t j, int32_t count) {
  SetRepeat(j, count);
  // A sequence that is running or has reached its end must be halted and rewound first, or play
  // would not begin at the start.
  if (EnvFlags(j) & (kFlagPlaying | kFlagEnded)) {
    MPlay(j, 0);
    if (Rewind(j)) return 1;
  }
  ResetCtl(j);
  const int r = MPlay(j, 1);
  SetNibble(j, kPlaying);
  return r | MRel(j);
}

int midiStop(uint32_t j) {
  const int r = MPlay(j, 0);
  if (Rewind(j)) return 1;
  SetNibble(j, kStopped);
  return r;
}

// Does not rewind, which is what lets midiReplay carry on from the same position.
int midiPause(uint32_t j) {
  const int r = MPlay(j, 0);
  SetNibble(j, kPaused);
  return r;
}

int midiReplay(uint32_t j) {
  const int r = MPlay(j, 1);
  SetNibble(j, kPlaying);
  return r | MRel(j);
}

int midiSwitchStereo(uint32_t j, uint32_t body, uint32_t hd, uint32_t slot, uint32_t output) {
  const int r = HLoad(j, body, hd, slot);
  Wr8(StateAt(j), output ? static_cast<uint8_t>(State(j) & 0x0F) : static_cast<uint8_t>(State(j) | kMonoMark));
  return r;
}

int midiRelTempo(uint32_t j, uint16_t v) {
  uint32_t bpm = (M().abstempo ? M().abstempo(M().user, T(), j) : 0) & 0xFF;
  // Keeps the divisors below nonzero. At 120 bpm the limits are 5120 / 120 = 42 and 262144 / 120 =
  // 2184. The lower limit is at most 5120 and v has 16 bits, so the result fits the 16-bit store.
  if (bpm == 0) bpm = 20;
  uint32_t t = v;
  const uint32_t lo = iopdiv::DivU(5120, bpm, s_div_min), hi = iopdiv::DivU(262144, bpm, s_div_max);
  if (t < lo) t = lo;
  if (t > hi) t = hi;
  const int r = M().reltempo ? M().reltempo(M().user, T(), j, t) : 0;
  // Stores the clamped value, which MRel sends again whenever play restarts.
  Wr16(Base() + kRelTempo + 2 * j, static_cast<uint16_t>(t));
  return r;
}

// Counts down the passes given to midiPlay. A count of 3 becomes 2, then 1, and the third end
// stops the port and leaves -1. A count of 0 is never decremented, so it loops until stopped; -1
// plays once and only the state is updated here.
void EndOfSequence(int port) {
  const uint32_t j = static_cast<uint32_t>(port);
  const bool ended = (EnvFlags(j) & kFlagEnded) != 0;
  const int32_t count = Repeat(j);
  if (count == -1) {
    if (ended && (State(j) & 0xF) == kPlaying) SetNibble(j, kStopped);
    return;
  }
  if (!ended) return;
  if (count == 1) {
    MPlay(j, 0);
    SetNibble(j, kStopped);
    SetRepeat(j, -1);
    return;
  }
  MSelect(j);
  MLoc(j);
  MPlay(j, 1);
  MRel(j);
  if (count >= 2) SetRepeat(j, count - 1);
}

// In mono, a control change for controller 10 (pan) has its value replaced by 0x3F, near the
// centre. On any channel the low 16 bits are kept: 0x7F0AB2 becomes 0x3F0AB2.
uint32_t ChMsgCB(int port, uint32_t message) {
  const bool mono = MidiPort(port) && (Rd8(StateAt(static_cast<uint32_t>(port))) & kMonoMark) != 0;
  if (s_tick.outmode != 0 && !mono) return message;
  if ((message & 0xFFF0) == 0x0AB0) return (message & 0xFFFF) | 0x3F0000;
  return message;
}

void ResetSeqDiv() { s_div_min.seen = s_div_max.seen = false; }

}  // namespace synth
