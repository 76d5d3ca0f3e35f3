// Voice pool: allocation, stealing, reaping and the ways a voice ends; the channel-wide note and
// controller operations built on them.
#include "runtime/iop/hsyn/hsyn.h"
#include "runtime/log/log.h"

namespace hsyn {

namespace {
uint32_t core_of(uint32_t vo) { return Rd8(vo + v::kCoreNo) & 1; }
uint32_t bit_of(uint32_t vo) { return 1u << (Rd8(vo + v::kIndex) % kVoicesPerCore); }
void key_off_bit(uint32_t vo) {
  const uint32_t a = W() + w::kKeyOff + 4 * core_of(vo);
  Wr32(a, Rd32(a) | bit_of(vo));
}
// Stops at 0, so an extra decrement cannot wrap a count to 255.
void dec8(uint32_t a) {
  if (uint8_t n = Rd8(a)) Wr8(a, static_cast<uint8_t>(n - 1));
}
// Takes the voice off its port's and the module's in-use counts.
void uncount(uint32_t vo) {
  // Reads the port link and the kind, so it must run before forget sets the kind to 255, which
  // matches neither module count.
  if (uint32_t pv = Rd32(vo + v::kPortVol)) dec8(pv + 2);
  const uint8_t kind = Rd8(vo + v::kKind);
  if (kind == 0) dec8(W() + w::kMidiInUse);
  else if (kind == 1) dec8(W() + w::kSeInUse);
}
void forget(uint32_t vo) {
  Wr32(vo + v::kId, 255);
  Wr8(vo + v::kKind, 255);
  Wr8(vo + v::kSeBank, 255);
}
// Returns the voice to the front of its core's free list.
void to_free(uint32_t vo) {
  const uint32_t c = core_of(vo);
  ListUnlink(vo);
  // Freed voices enter at the front and AllocVoice takes from the tail, so the voice that has been
  // free the longest is reused first.
  ListInsertFront(W() + w::kFree + 8 * c, vo);
  Wr8(W() + w::kFreeCount + c, static_cast<uint8_t>(Rd8(W() + w::kFreeCount + c) + 1));
  StatusWrite(vo, 0x8F, 0);
}
bool core_allowed(uint8_t sel, int c) {
  const uint8_t b = sel & 0x30;
  return b == 0 || (b & kCoreSel[c]);
}
uint32_t playing_head(int c) { return W() + w::kPlaying + 8 * c; }
uint32_t wait_head(int c) { return Base() + kOffWaitLists + 8 * c; }
// Detaches a stolen voice from its counts and lists; it is reused without passing the free list.
void detach(uint32_t vo) {
  uncount(vo);
  ListUnlink(vo, 8);
  ListUnlink(vo);
  Wr16(vo + v::kFlags, 0);
  forget(vo);
}
}  // namespace

void KeyOffBit(uint32_t vo) { key_off_bit(vo); }

void IdleRamps(uint32_t vo) {
  // Clears the ramp and segment state up to the end of the voice record. The gains are written
  // afterwards, as their idle value is 128 and not 0.
  for (uint32_t r = v::kRamps; r < kVoiceSize; ++r) Wr8(vo + r, 0);
  Wr32(vo + v::kSegGains, 128);
  Wr32(vo + v::kSegGains + 4, 128);
}

// Copies the list into out, so callers may unlink or free the voices they are given. lo is 0 for
// the core lists and 8 for the channel lists; the back link lies 4 further on, so a channel list
// read from its tail follows offset 12.
int Collect(uint32_t head, uint32_t lo, int core, bool from_tail, uint32_t out[kWalkMax]) {
  int n = 0;
  const uint32_t step = lo + (from_tail ? 4 : 0);
  for (uint32_t node = Rd32(head + step); node != head; node = Rd32(node + step)) {
    // On damage the voices gathered so far are still returned. The bound also ends a list that
    // loops.
    if (n >= kWalkMax || !IsVoice(node, core)) {
      plat_log("hsyn: voice list at %06x damaged after %d voices", (head + lo) & 0x1FFFFF, n);
      break;
    }
    out[n++] = node;
  }
  return n;
}

// Bits 4 and 5 of sel, read as 1 or 2, fix core 0 or core 1; 0 and 3 take the core with more free
// voices, core 0 on a tie. With 5 and 9 free, core 1 is used.
uint32_t AllocVoice(uint8_t sel) {
  const uint32_t wa = W();
  int c;
  switch ((sel >> 4) & 3) {
    case 1: c = 0; break;
    case 2: c = 1; break;
    default: c = Rd8(wa + w::kFreeCount) < Rd8(wa + w::kFreeCount + 1) ? 1 : 0; break;
  }
  const uint32_t head = wa + w::kFree + 8 * c;
  // The list and its count must both show a voice, otherwise the caller gets 0 and has to steal.
  if (ListEmpty(head) || !Rd8(wa + w::kFreeCount + c)) return 0;
  const uint32_t vo = Rd32(head + 4);
  if (!IsVoice(vo, c)) {
    plat_log("hsyn: free list of core %d damaged", c);
    return 0;
  }
  ListUnlink(vo);
  Wr8(wa + w::kFreeCount + c, static_cast<uint8_t>(Rd8(wa + w::kFreeCount + c) - 1));
  return vo;
}

// Picks the playing voice that is cheapest to lose among those whose priority does not exceed the
// new one's. Filter 1 takes only effects, 2 everything else, 3 only MIDI voices and 0 any kind.
// The voice comes back detached with its key-off bit set, or 0 if none qualifies.
uint32_t StealPlayingKind(int priority, uint8_t sel, int filter) {
  uint32_t best = 0;
  uint32_t bkey = 0, bprio = 0, benv = 0;
  for (int c = 1; c >= 0; --c) {
    if (!core_allowed(sel, c)) continue;
    uint32_t list[kWalkMax];
    const int n = Collect(playing_head(c), 0, c, true, list);
    for (int i = 0; i < n; ++i) {
      const uint32_t vo = list[i];
      const uint8_t kind = Rd8(vo + v::kKind);
      if ((filter == 1 && kind != 1) || (filter == 2 && kind == 1) || (filter == 3 && kind != 0)) continue;
      const uint32_t prio = Rd16(vo + v::kPrio);
      if (static_cast<int>(prio) > priority) continue;
      const uint32_t key = Rd16(vo + v::kFlags) & 0x0300, env = Rd16(vo + v::kEnv);
      // Released voices (key 0) go before held (0x0100) and keyed ones (0x0200), then the lower
      // priority, then the lower stored envelope level. A released voice of priority 60 is taken
      // before a held one of 20. The strict comparisons leave a full tie with the first voice
      // found, and core 1 is scanned first.
      if (!best || key < bkey || (key == bkey && (prio < bprio || (prio == bprio && env < benv)))) {
        best = vo;
        bkey = key;
        bprio = prio;
        benv = env;
      }
    }
  }
  if (!best) return 0;
  key_off_bit(best);
  detach(best);
  return best;
}

// Chooses by priority alone and sets no key-off bit, because these voices have not been keyed on.
// Among equals the first found wins: core 1 before core 0, each from the tail.
uint32_t StealPendingKind(int priority, uint8_t sel, int midi_only) {
  uint32_t best = 0, bprio = 0;
  for (int c = 1; c >= 0; --c) {
    if (!core_allowed(sel, c)) continue;
    uint32_t list[kWalkMax];
    const int n = Collect(wait_head(c), 0, c, true, list);
    for (int i = 0; i < n; ++i) {
      const uint32_t vo = list[i];
      if (midi_only && Rd8(vo + v::kKind) != 0) continue;
      const uint32_t prio = Rd16(vo + v::kPrio);
      if (static_cast<int>(prio) > priority) continue;
      if (!best || prio < bprio) {
        best = vo;
        bprio = prio;
      }
    }
  }
  if (best) detach(best);
  return best;
}

uint32_t StealPlaying(int priority, uint8_t sel) { return StealPlayingKind(priority, sel, 3); }
uint32_t StealPending(int priority, uint8_t sel) { return StealPendingKind(priority, sel, 1); }
uint32_t StealPendingSe(int priority, uint8_t sel) { return StealPendingKind(priority, sel, 0); }
// A restrict_kind of 0 considers any kind; otherwise se chooses between effects only and
// everything but effects.
uint32_t StealPlayingSe(int priority, uint8_t sel, int restrict_kind, int se) {
  return StealPlayingKind(priority, sel, restrict_kind == 0 ? 0 : (se ? 1 : 2));
}

// Decides whether a voice has finished. A released voice is dead once its envelope reads 0; a
// keyed or held one also needs its bit in ends, so a zero envelope alone does not end it.
bool JudgeVoice(uint32_t vo, uint32_t ends, uint16_t* level) {
  const uint32_t idx = Rd8(vo + v::kIndex);
  uint16_t env = SdGetParam(0x0500u | idx << 1 | core_of(vo));
  const bool end = (ends >> idx) & 1;
  bool dead;
  if (Rd16(vo + v::kFlags) & 0x0300) {
    // While grace lasts the voice is kept and reported at 0x7FFF. A check with the end bit set
    // uses up one count, and a check with it clear drops the rest. Grace 2 therefore survives two
    // checks with the bit set, and the third judges the voice normally.
    if (const uint8_t grace = Rd8(vo + v::kGrace)) {
      Wr8(vo + v::kGrace, end ? static_cast<uint8_t>(grace - 1) : 0);
      env = 0x7FFF;
      dead = false;
    } else {
      dead = end && env == 0;
    }
  } else {
    dead = env == 0;
  }
  *level = env;
  return dead;
}

bool Reap() {
  bool killed = false;
  for (int c = 0; c < 2; ++c) {
    const uint32_t ends = SdGetSwitch(0x1700u | static_cast<uint32_t>(c));
    uint32_t list[kWalkMax];
    const int n = Collect(playing_head(c), 0, c, true, list);
    for (int i = 0; i < n; ++i) {
      const uint32_t vo = list[i];
      uint16_t env = 0;
      const bool dead = JudgeVoice(vo, ends, &env);
      // StealPlayingKind breaks its ties with the level stored here.
      Wr16(vo + v::kEnv, env);
      if (dead) {
        Kill(vo);
        killed = true;
      }
    }
  }
  return killed;
}

// Does the bookkeeping only: unlinks, uncounts and frees. That is enough for a voice not yet keyed
// on; a sounding one goes through ReleaseKill or fast_release.
void ReleaseVoice(uint32_t vo) {
  ListUnlink(vo, 8);
  Wr16(vo + v::kFlags, 0);
  uncount(vo);
  to_free(vo);
  forget(vo);
}

void Kill(uint32_t vo) {
  ReleaseVoice(vo);
  IdleRamps(vo);
}

namespace {
// Exponential release at rate 1 written at once, then the voice is killed.
void fast_release(uint32_t vo) {
  SdSetParam(0x0400u | static_cast<uint32_t>(Rd8(vo + v::kIndex)) << 1 | core_of(vo), 0xC021);
  Kill(vo);
}
}  // namespace

void ReleaseKill(uint32_t vo) {
  key_off_bit(vo);
  fast_release(vo);
}

// env_vol is the port's address + 20. Released voices are searched first; keyed and held ones are
// considered only when no released voice has a low enough priority.
int StealChannel(uint32_t env_vol, int priority) {
  const uint32_t env = env_vol - 20;
  uint32_t best = 0, bprio = 0;
  // Lists first..last of every channel, channel by channel; a later equal priority wins.
  auto scan = [&](uint32_t first, uint32_t last) {
    for (uint32_t c = 0; c < 16; ++c) {
      for (uint32_t l = first; l <= last; ++l) {
        uint32_t list[kWalkMax];
        const int n = Collect(ChanHead(env + kEnvChannels + c * kChannelSize, l), 8, -1, false, list);
        for (int i = 0; i < n; ++i) {
          const uint32_t prio = Rd16(list[i] + v::kPrio);
          // The equality lets a later voice replace an earlier one: priorities 40, 30, 30 yield
          // the second 30. Voices join at the front and are read from there, so within a list that
          // is the one that joined first.
          if (static_cast<int>(prio) <= priority && (!best || prio <= bprio)) {
            best = list[i];
            bprio = prio;
          }
        }
      }
    }
  };
  scan(2, 2);
  if (!best) scan(0, 1);
  if (!best) return 0;
  ReleaseKill(best);
  return 1;
}

// Ends the group's voices on all three lists of the channel. A waiting voice is simply freed,
// while a keyed or held one needs its key-off bit as well.
void KillGroup(uint32_t ch, uint8_t group) {
  for (uint32_t l = 0; l < 3; ++l) {
    uint32_t list[kWalkMax];
    const int n = Collect(ChanHead(ch, l), 8, -1, true, list);
    for (int i = 0; i < n; ++i) {
      const uint32_t vo = list[i];
      if (Rd8(vo + 73) != group) continue;
      if (Rd16(vo + v::kFlags) & 0x0008) {
        ListUnlink(vo, 8);
        ReleaseVoice(vo);
      } else if (l < 2) {
        ReleaseKill(vo);
      } else {
        fast_release(vo);  // already keyed off when it was released
      }
    }
  }
}

void AllSoundOffCh(uint32_t ch) {
  for (uint32_t l = 0; l < 3; ++l) {
    uint32_t list[kWalkMax];
    const int n = Collect(ChanHead(ch, l), 8, -1, true, list);
    for (int i = 0; i < n; ++i) ReleaseKill(list[i]);
  }
}

// ---- channel notes and controllers ----
namespace {
// A keyed or held voice goes to the released list: key-off bit, key bits cleared, status 3.
void release_to_c(uint32_t ch, uint32_t vo, bool lfo) {
  if (lfo) {
    LfoRelease(vo + 120);
    LfoRelease(vo + 160);
  }
  key_off_bit(vo);
  Wr16(vo + v::kFlags, static_cast<uint16_t>(Rd16(vo + v::kFlags) & ~0x0308));
  // The voice must leave its old list before joining the released one, because the channel lists
  // share the links at offset 8.
  ListUnlink(vo, 8);
  ListInsertFront(ChanHead(ch, 2), vo, 8);
  StatusWrite(vo, 0x8F, 0x30);
}
// A voice still waiting for key-on is freed; any other is released.
void end_note(uint32_t ch, uint32_t vo, bool lfo) {
  if (Rd16(vo + v::kFlags) & 0x0008) {
    ListUnlink(vo, 8);
    ReleaseVoice(vo);
  } else {
    release_to_c(ch, vo, lfo);
  }
}
// Maps 0 to 127 onto 0 to 128, so full scale is a power of two: 127 gives 128 and 64 gives 64.
uint8_t scale127(int value) { return static_cast<uint8_t>(value * 128 / 127); }
}  // namespace

// Any nonzero value counts as pedal down. Held voices end only when the value goes to 0 after the
// pedal was down.
void HoldPedal(uint32_t ch, int value) {
  if (value) {
    Wr8(ch + 50, static_cast<uint8_t>(value));
    return;
  }
  if (!Rd8(ch + 50)) return;
  Wr8(ch + 50, 0);
  uint32_t list[kWalkMax];
  const int n = Collect(ChanHead(ch, 1), 8, -1, false, list);
  for (int i = 0; i < n; ++i) end_note(ch, list[i], true);
}

// Ends held voices too, whatever the pedal's state, and does not release their LFOs.
void AllNotesOff(uint32_t ch) {
  for (uint32_t l = 0; l < 2; ++l) {
    uint32_t list[kWalkMax];
    const int n = Collect(ChanHead(ch, l), 8, -1, true, list);
    for (int i = 0; i < n; ++i) end_note(ch, list[i], false);
  }
}

void SetChVolume(uint32_t ch, int value) {
  const uint8_t x = scale127(value);
  // An unchanged value costs no voice updates; the setters below test in the same way.
  if (x == Rd8(ch + 43)) return;
  Wr8(ch + 43, x);
  EachChanVoice(ch, [](uint32_t vo) { UpdateVolume(vo); });
}

void SetChExpression(uint32_t ch, int value) {
  const uint8_t x = scale127(value);
  if (x == Rd8(ch + 44)) return;
  Wr8(ch + 44, x);
  EachChanVoice(ch, [x](uint32_t vo) {
    Wr8(vo + 84, x);
    UpdateVolume(vo);
  });
}

void SetChPan(uint32_t ch, int value) {
  // Stored relative to the centre: 64 becomes 0, 127 becomes 63 and 191 becomes 127. 0 and 1, like
  // anything out of range, become -63.
  const int8_t x = static_cast<int8_t>(value >= 2 && value <= 191 ? value - 64 : -63);
  if (x == static_cast<int8_t>(Rd8(ch + 49))) return;
  Wr8(ch + 49, static_cast<uint8_t>(x));
  EachChanVoice(ch, [x](uint32_t vo) { PanLaw(vo, x); });
}

void SetChCc1(uint32_t ch, int value) {
  const uint8_t x = scale127(value);
  if (x == Rd8(ch + 46)) return;
  Wr8(ch + 46, x);
  EachChanVoice(ch, [x](uint32_t vo) { SetVibratoDepth(vo, x); });
}

void SetChCc2(uint32_t ch, int value) {
  const uint8_t x = scale127(value);
  if (x == Rd8(ch + 45)) return;
  Wr8(ch + 45, x);
  EachChanVoice(ch, [x](uint32_t vo) { SetTremoloDepth(vo, x); });
}

void ResetControllers(uint32_t ch) {
  // The pedal comes up first, so held notes are ended before the controllers return to their
  // defaults.
  HoldPedal(ch, 0);
  if (Rd16(ch + 38)) {
    Wr16(ch + 38, 0);
    EachChanVoice(ch, [](uint32_t vo) { SetBend(vo, 0); });
  }
  SetChCc2(ch, 0);
  SetChCc1(ch, 0);
  SetChVolume(ch, 127);
  SetChPan(ch, 64);
  SetChExpression(ch, 127);
  // 255 keeps portamento off: start_voice accepts only values up to 127, and NoteOff does not
  // overwrite values above 128.
  Wr8(ch + 51, 255);
}

}  // namespace hsyn
