// Sound-effect voices: note-on in program and set mode, release by id, group and voice limits,
// the per-voice stream commands (pan segments, volume and pitch ramps, LFO depths and rates) and
// the pan segments that move an effect around the listener.
#include <cstdlib>
#include <initializer_list>

#include "runtime/iop/hsyn/hsyn.h"
#include "runtime/iop/iopdiv.h"

namespace hsyn {

// Indexed by segment type. Bit 0 marks the types that move upwards (0, 3 and 12) and bit 1 those
// that move downwards (1, 4 and 13); SeSegCmd reads bit 1 back when type 5 ends a running segment.
const uint32_t kSegMode[14] = {0x0001, 0x1002, 0x2004, 0x3001, 0x4002, 0x5004, 0x6000, 0xFFFFFFFFu,
                               0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xC001, 0xD002};

namespace {

// Each division has its own site, so a zero divisor can be traced to the command that caused it.
// SeDiagReset clears the seen marks.
iopdiv::Site s_vol_tick{"hsyn SeVolRamp tickLen 0", 0x16001, false};
iopdiv::Site s_pitch_tick{"hsyn SePitchRamp tickLen 0", 0x16002, false};
iopdiv::Site s_rate_tick{"hsyn SelRate tickLen 0", 0x16003, false};
iopdiv::Site s_rate_period{"hsyn SelRate period 0", 0x16004, false};
iopdiv::Site s_seg_tick{"hsyn SeSegCmd tickLen 0", 0x16005, false};
iopdiv::Site s_seg_ticks{"hsyn SeSegCmd ticks 0", 0x16006, false};
iopdiv::Site s_seg_k3{"hsyn SeSegCmd kind 3 rate 0", 0x16007, false};
iopdiv::Site s_seg_k4{"hsyn SeSegCmd kind 4 rate 0", 0x16008, false};
iopdiv::Site s_seg_k5{"hsyn SeSegCmd kind 5 slope 0", 0x16009, false};
iopdiv::Site s_seg_k12{"hsyn SeSegCmd kind 12 ticks 0", 0x1600A, false};
iopdiv::Site s_seg_k13{"hsyn SeSegCmd kind 13 ticks 0", 0x1600B, false};
iopdiv::Site* const kSites[] = {&s_vol_tick, &s_pitch_tick, &s_rate_tick, &s_rate_period, &s_seg_tick, &s_seg_ticks,
                                &s_seg_k3,   &s_seg_k4,     &s_seg_k5,    &s_seg_k12,     &s_seg_k13};

int32_t s32(uint32_t a) { return static_cast<int32_t>(Rd32(a)); }
int16_t s16(uint32_t a) { return static_cast<int16_t>(Rd16(a)); }
// The tick length is in 1/256 ms, which is why callers multiply a time in ms by 256 before
// dividing by it.
int32_t tick_period() { return s32(W() + w::kTick); }
uint32_t ch0(uint32_t env) { return env + kEnvChannels; }
bool se_port(uint32_t env) { return (Rd8(env + 2) & 1) != 0; }
void add8(uint32_t a, int d) { Wr8(a, static_cast<uint8_t>(Rd8(a) + d)); }
uint32_t adsr2_id(uint32_t vo) {
  return 0x0400u | static_cast<uint32_t>(Rd8(vo + v::kIndex)) << 1 | (Rd8(vo + v::kCoreNo) & 1);
}
// The voice's pan position x of its last pan law.
int pan_position(uint32_t vo) { return static_cast<int8_t>(Rd8(vo + 90)) + 64; }

// A keyed voice to the released list; one still waiting for key-on is freed. Releasing a single
// effect also releases its LFOs and marks its status released; releasing the whole port does
// neither.
void SeReleaseVoice(uint32_t ch, uint32_t vo, bool whole_port = false) {
  ListUnlink(vo, 8);
  // The old flags are kept because 0x0008, cleared in the next step, still decides between freeing
  // the voice and releasing it.
  const uint16_t flags = Rd16(vo + v::kFlags);
  Wr16(vo + v::kFlags, static_cast<uint16_t>(flags & ~0x0308));
  if (flags & 0x0008) {
    ReleaseVoice(vo);
    return;
  }
  if (!whole_port) {
    LfoRelease(vo + 120);
    LfoRelease(vo + 160);
  }
  KeyOffBit(vo);
  ListInsertFront(ChanHead(ch, 2), vo, 8);
  if (!whole_port) StatusWrite(vo, 0x8F, 0x30);
}

// Releases the voices of list A (from its tail) that match.
template <class Match>
void release_matching(uint32_t env, Match match) {
  const uint32_t ch = ch0(env);
  uint32_t list[kWalkMax];
  // Only the keyed list is searched, so a voice that has already been released is not released
  // twice.
  const int n = Collect(ChanHead(ch, 0), 8, -1, true, list);
  for (int i = 0; i < n; ++i)
    if (match(list[i])) SeReleaseVoice(ch, list[i]);
}

// Calls fn for each voice of channel 0's lists A and C (each from its tail) the command addresses.
template <class Fn>
void each_selected(uint32_t env, uint32_t id, int bank, int program, int note, Fn fn) {
  if (!se_port(env)) return;
  for (uint32_t l : {0u, 2u}) {
    uint32_t list[kWalkMax];
    const int n = Collect(ChanHead(ch0(env), l), 8, -1, true, list);
    for (int i = 0; i < n; ++i) {
      const uint32_t vo = list[i];
      if (Rd32(vo + v::kId) == id && Rd8(vo + v::kSeBank) == bank && Rd8(vo + 66) == program && Rd8(vo + 67) == note)
        fn(vo);
    }
  }
}

// Ramp length in ticks for a time in ms: n - 1 for n of 3 or more, else 1.
uint32_t ramp_length(uint32_t time_ms, iopdiv::Site& site) {
  // With a tick of 1024, which is 4 ms, 40 ms gives 10240 / 1024 = 10 and a length of 9; 8 ms
  // gives 2 and a length of 1. The result is at least 1, so callers can divide by it.
  const int32_t n = iopdiv::DivS(static_cast<int32_t>(time_ms * 256), tick_period(), site);
  return n >= 3 ? static_cast<uint32_t>(n - 1) : 1;
}

// The ramp record holds an active byte at 0, the current value at 2, the start at 4, the change at
// 6, the step at 8, the length at 12 and the tick count at 16. Starting from the current value
// lets a new ramp take over from a running one without a jump.
void start_ramp(uint32_t r, int32_t change, int32_t step, uint32_t length) {
  Wr16(r + 4, Rd16(r + 2));
  Wr16(r + 6, static_cast<uint16_t>(change));
  Wr32(r + 8, static_cast<uint32_t>(step));
  Wr32(r + 12, length);
  Wr32(r + 16, 1);
  Wr8(r, 1);
}

// Set-mode note-on: a sound record of the Setb chunk of bank slot 0.
int set_note_on(uint32_t env, int port, int set, int index, int note, int velocity, int pan, int pitch, uint32_t id) {
  const uint32_t slot = env + kEnvBanks;
  if (!Rd32(slot + 20) || !Rd32(slot + 16)) return -1;
  const uint32_t rec = SetbRecord(slot, static_cast<uint32_t>(set), static_cast<uint32_t>(index), note);
  if (!rec) return -1;
  bool noise = false;
  const uint32_t vag = BankVag(slot, rec, &noise);
  // A noise record may do without a sample address; any other record needs one.
  if (!vag && !noise) return -1;
  const uint32_t ch = ch0(env);
  // The group limit comes first, so voices it kills are already off the port's count in the check
  // below.
  if (const uint8_t group = Rd8(rec + 7)) SeGroupLimit(ch, group, Rd8(rec + 8));
  const int prio = Rd8(rec + 9) + Rd8(env);
  if (Rd8(env + 22) >= Rd8(env + 1) && !SeStealChannel(env + 20, prio)) return -1;
  const uint32_t vo = SeAlloc(prio, Rd8(rec + 13));
  if (!vo) return -1;
  Wr16(vo + v::kFlags, (Rd8(env + 2) & 2) ? 0x0608 : 0x0208);
  Wr32(vo + v::kPortVol, env + 20);
  Wr32(vo + v::kChannel, ch);
  Wr32(vo + 100, rec);
  // Set mode has no split or sample record, so both links are 0, and the link at 100 holds the
  // sound record where program mode keeps the program.
  Wr32(vo + 104, 0);
  Wr32(vo + 108, 0);
  Wr32(vo + 112, vag);
  Wr16(vo + v::kEnv, 0);
  Wr32(vo + v::kPorta, 0);
  Wr16(vo + v::kPrio, static_cast<uint16_t>(prio));
  // Index and set take the places of program and bank, so note-off and the stream commands find
  // set-mode voices with the same comparison.
  Wr8(vo + 66, static_cast<uint8_t>(index));
  Wr8(vo + 67, static_cast<uint8_t>(note));
  Wr32(vo + v::kId, id);
  Wr8(vo + 72, static_cast<uint8_t>(velocity));
  Wr8(vo + 74, Rd8(rec + 2));
  Wr16(vo + 44, static_cast<uint16_t>(pitch));
  Wr32(vo + 116, Rd32(slot + 24));
  Wr8(vo + 73, Rd8(rec + 7));
  // All ones stand for no preset, the same values note_on leaves in a channel once its presets are
  // used.
  Wr16(vo + v::kBend, 0xFFFF);
  Wr8(vo + v::kExprPreset, 255);
  Wr8(vo + v::kPanPreset, static_cast<uint8_t>(pan));
  Wr8(vo + v::kKind, 1);
  Wr8(vo + v::kSeBank, static_cast<uint8_t>(set));
  Wr8(vo + 89, Rd8(env + 3));
  IdleRamps(vo);
  add8(env + 22, 1);
  add8(W() + w::kSeInUse, 1);
  ListInsertFront(ChanHead(ch, 0), vo, 8);
  VoiceSetupSe(vo);
  ListInsertFront(Base() + kOffWaitLists + 8 * (Rd8(vo + v::kCoreNo) & 1), vo);
  StatusWrite(vo, 0, static_cast<uint8_t>(0x90 | (port & 0x0F)));
  return 0;
}

// Circular distance upwards from a to b in 4096ths, a full circle when they are equal.
int32_t up_distance(int from, int to) {
  // Pan positions lie on a circle of 256: from 250 to 10 is 16 positions upwards, or 65536.
  const int d = (to - from) & 0xFF;
  return d ? 4096 * d : 0x100000;
}

}  // namespace

void SeDiagReset() {
  for (iopdiv::Site* s : kSites) s->seen = false;
}

// ---- note-on and release ----
int SeNoteOn(uint32_t env, int port, int bank, int program, int note, int velocity, int pan, int pitch, uint32_t id) {
  // The byte at env + 3 picks the mode. In set mode, bank and program carry the set number and the
  // record index.
  if (Rd8(env + 3) == 1) return set_note_on(env, port, bank, program, note, velocity, pan, pitch, id);
  return NoteOnSe(env, port, bank, program, note, velocity, pan, pitch, id);
}

void SeNoteOff(uint32_t env, int bank, int program, int note, uint32_t id) {
  release_matching(env, [&](uint32_t vo) {
    return Rd8(vo + v::kSeBank) == bank && Rd8(vo + 66) == program && Rd8(vo + 67) == note &&
           (id == 255 || Rd32(vo + v::kId) == id);
  });
}

void SeReleaseById(uint32_t env, uint32_t id) {
  release_matching(env, [&](uint32_t vo) { return Rd32(vo + v::kId) == id; });
}

void SeReleaseMasked(uint32_t env, uint32_t pattern, uint32_t mask) {
  // Only the bits set in mask are compared: pattern 0x1200 with mask 0xFF00 matches id 0x1234 but
  // not 0x1334. A mask of 0 matches every keyed voice.
  release_matching(env, [&](uint32_t vo) { return ((Rd32(vo + v::kId) ^ pattern) & mask) == 0; });
}

namespace {
uint32_t se_env(uint32_t table, uint32_t port) {
  uint32_t env = 0;
  // A port without the effect bit also yields 0, which the callers below turn into -1.
  if (!PortLookup(table, port, &env, nullptr) || !env || !se_port(env)) return 0;
  return env;
}
}  // namespace

int SEReleaseAll(uint32_t table, uint32_t port) {
  const uint32_t env = se_env(table, port);
  if (!env) return -1;
  const uint32_t ch = ch0(env);
  uint32_t list[kWalkMax];
  const int n = Collect(ChanHead(ch, 0), 8, -1, true, list);
  for (int i = 0; i < n; ++i) SeReleaseVoice(ch, list[i], true);
  return 0;
}

// Unlike SEReleaseAll this also takes voices that are already released, and each one goes straight
// back to the free list.
int SEKillAll(uint32_t table, uint32_t port) {
  const uint32_t env = se_env(table, port);
  if (!env) return -1;
  for (uint32_t l : {0u, 2u}) {
    uint32_t list[kWalkMax];
    const int n = Collect(ChanHead(ch0(env), l), 8, -1, true, list);
    for (int i = 0; i < n; ++i) ReleaseKill(list[i]);
  }
  return 0;
}

namespace {
// Voices of channel 0's lists A, B, C, each from its tail.
template <class Fn>
int each_voice(uint32_t env, Fn fn) {
  for (uint32_t l = 0; l < 3; ++l) {
    uint32_t list[kWalkMax];
    const int n = Collect(ChanHead(ch0(env), l), 8, -1, true, list);
    for (int i = 0; i < n; ++i)
      if (!fn(list[i])) return 0;
  }
  return 0;
}
}  // namespace

// Writes one byte per matching voice, numbered through both cores: core 1 starts at
// kVoicesPerCore. Returns how many were written, at most count, or -1 when the port is not an
// effect port.
int SERetrieveVoiceNumberByID(uint32_t table, uint32_t port, uint32_t id, uint32_t out, int count) {
  const uint32_t env = se_env(table, port);
  if (!env) return -1;
  int written = 0;
  each_voice(env, [&](uint32_t vo) {
    if (written >= count) return false;
    if (Rd32(vo + v::kId) == id)
      Wr8(out + static_cast<uint32_t>(written++), static_cast<uint8_t>(Rd8(vo + v::kCoreNo) * kVoicesPerCore +
                                                                         Rd8(vo + v::kIndex)));
    return true;
  });
  return written;
}

int SEGetVoiceIDs(uint32_t table, uint32_t port, uint32_t out, int count) {
  const uint32_t env = se_env(table, port);
  if (!env) return -1;
  int written = 0;
  each_voice(env, [&](uint32_t vo) {
    // Returning false ends the walk over all lists once out is full.
    if (written >= count) return false;
    const uint32_t id = Rd32(vo + v::kId);
    // Several voices can share an id, so the ids already written are searched and each appears
    // once.
    for (int i = 0; i < written; ++i)
      if (Rd32(out + 4 * static_cast<uint32_t>(i)) == id) return true;
    Wr32(out + 4 * static_cast<uint32_t>(written++), id);
    return true;
  });
  return written;
}

// ---- limits and allocation ----
int SeGroupLimit(uint32_t ch, uint8_t group, int limit) {
  // Both lists are copied before any voice is killed, because SeKillOne unlinks voices from them.
  uint32_t c[kWalkMax], a[kWalkMax];
  const int nc = Collect(ChanHead(ch, 2), 8, -1, true, c);
  const int na = Collect(ChanHead(ch, 0), 8, -1, true, a);
  int count = 0;
  for (int i = 0; i < nc; ++i) count += Rd8(c[i] + 73) == group;
  for (int i = 0; i < na; ++i) count += Rd8(a[i] + 73) == group;
  // The new voice is not counted yet. Above the limit all the group's voices on both lists are
  // killed, not just the surplus: with limit 2, three voices all end, while two both stay.
  if (count <= limit) return 0;
  for (int i = 0; i < nc; ++i)
    if (Rd8(c[i] + 73) == group) SeKillOne(c[i], 0);
  for (int i = 0; i < na; ++i)
    if (Rd8(a[i] + 73) == group) SeKillOne(a[i], 1);
  return 1;
}

int SeStealChannel(uint32_t env_vol, int priority) {
  const uint32_t ch = ch0(env_vol - 20);
  uint32_t best = 0, bprio = 0;
  // Keyed voices are searched only when no released one qualifies. Reading from the front with a
  // later equal priority winning, the choice within a list falls on the voice that joined first.
  for (uint32_t l : {2u, 0u}) {
    uint32_t list[kWalkMax];
    const int n = Collect(ChanHead(ch, l), 8, -1, false, list);
    for (int i = 0; i < n; ++i) {
      const uint32_t prio = Rd16(list[i] + v::kPrio);
      if (static_cast<int>(prio) <= priority && (!best || prio <= bprio)) {
        best = list[i];
        bprio = prio;
      }
    }
    if (best) break;
  }
  if (!best) return 0;
  ReleaseKill(best);
  return 1;
}

uint32_t SeKillOne(uint32_t vo, int keyed) {
  // Read before the voice is unlinked, since its links change after that.
  const uint32_t next = Rd32(vo + 8);
  if (Rd16(vo + v::kFlags) & 0x0008) {
    ListUnlink(vo, 8);
    ReleaseVoice(vo);
    return next;
  }
  // Needed only for voices from the keyed list; those on the released list had their key-off bit
  // set when they were released.
  if (keyed == 1) KeyOffBit(vo);
  SdSetParam(adsr2_id(vo), 0xC021);
  Kill(vo);
  return next;
}

uint32_t SeStealPlaying(int priority, uint8_t sel) {
  const uint8_t limit = Rd8(W() + w::kSeLimit);
  // Without a limit any kind may be taken. At the limit an effect has to replace another effect,
  // and below it a voice of another kind is taken: with limit 8, 8 in use gives filter 1 and 7
  // gives filter 2.
  const int filter = !limit ? 0 : Rd8(W() + w::kSeInUse) >= limit ? 1 : 2;
  return StealPlayingKind(priority, sel, filter);
}

// Follows the order of get_voice, but SeStealPlaying chooses which kinds may be taken, and the
// last step accepts waiting voices of any kind.
uint32_t SeAlloc(int priority, uint8_t sel) {
  if (uint32_t vo = AllocVoice(sel)) return vo;
  if (Rd32(W() + w::kEnvChecked)) {
    Wr32(W() + w::kEnvChecked, 0);
    Reap();
    if (uint32_t vo = AllocVoice(sel)) return vo;
  }
  if (uint32_t vo = SeStealPlaying(priority, sel)) return vo;
  return StealPendingKind(priority, sel, 0);
}

// ---- stream commands ----
void SelVolRamp(uint32_t env, uint32_t id, int bank, int program, int note, uint32_t time_ms, int level) {
  each_selected(env, id, bank, program, note, [&](uint32_t vo) {
    const uint32_t length = ramp_length(time_ms, s_vol_tick);
    const uint32_t ch = ch0(env);
    // Channel volume and expression reach 128 at full scale, so together they multiply by 2 to the
    // 14th, which the shift takes out again.
    const int32_t target = static_cast<int32_t>(
        uint32_t(level) * VelCurve(level, Rd8(vo + 74), Rd32(env + 16), Rd32(env + 12)) * Rd8(ch + 43) * Rd8(ch + 44) >>
        14);
    const uint32_t r = vo + 220;
    // The change is measured from the present level, which is the base at 24 plus the ramp's
    // current offset. Target 900 with base 1000 and offset -40 gives -60.
    const int32_t change = target - Rd16(vo + 24) - s16(r + 2);
    // The step is in 65536ths per tick: -60 over 4 ticks gives -983040. The product is formed in
    // 64 bits because it can exceed 32.
    start_ramp(r, change, static_cast<int32_t>(int64_t{change} * 65536 / static_cast<int64_t>(length)), length);
  });
}

void SelPitchRamp(uint32_t env, uint32_t id, int bank, int program, int note, int command, uint32_t time_ms,
                  uint32_t cents) {
  each_selected(env, id, bank, program, note, [&](uint32_t vo) {
    const uint32_t length = ramp_length(time_ms, s_pitch_tick);
    // A semitone of 100 cents is 128 units, so 1200 cents become 1536. The step is in 256ths per
    // tick: 1536 over 4 ticks gives 98304.
    int32_t change = static_cast<int16_t>(cents * 128 / 100);
    int32_t step = static_cast<int32_t>(int64_t{change} * 256 / static_cast<int64_t>(length));
    // Command 15 ramps downwards; any other command ramps up by the same amount.
    if (command == 15) {
      change = -change;
      step = -step;
    }
    start_ramp(vo + v::kRamps, change, step, length);
  });
}

// Only stores the depth in the voice record. Commands 16 and 17 write 16-bit fields and 32 and 33
// write bytes, so a depth of 300 is kept by the first two and becomes 44 in the others.
void SelDepth(uint32_t env, uint32_t id, int bank, int program, int note, int command, uint32_t depth) {
  each_selected(env, id, bank, program, note, [&](uint32_t vo) {
    switch (command) {
      case 16: Wr16(vo + 32, static_cast<uint16_t>(depth)); break;
      case 17: Wr16(vo + 34, static_cast<uint16_t>(depth)); break;
      case 32: Wr8(vo + 79, static_cast<uint8_t>(depth)); break;
      case 33: Wr8(vo + 80, static_cast<uint8_t>(depth)); break;
      default: break;
    }
  });
}

void SelRate(uint32_t env, uint32_t id, int bank, int program, int note, int command, uint32_t cycle_ms) {
  each_selected(env, id, bank, program, note, [&](uint32_t vo) {
    const int32_t t = tick_period();
    // The cycle length in ticks, rounded to the nearest by the added half tick. With a tick of
    // 1024, 1000 ms gives 256512 / 1024 = 250.
    const int32_t period = iopdiv::DivS(static_cast<int32_t>((cycle_ms & 0xFFFF) * 256) + t / 2, t, s_rate_tick);
    // The rate is the share of a 65536-unit cycle covered per tick: 250 ticks give 262.
    Wr32(vo + (command == 18 ? 120u : 160u) + 28, static_cast<uint32_t>(iopdiv::DivS(0x10000, period, s_rate_period)));
  });
}

void SelSeg(uint32_t env, uint32_t id, int bank, int program, int note, int type, uint32_t time_ms, int passes,
            int target) {
  each_selected(env, id, bank, program, note, [&](uint32_t vo) { SeSegCmd(vo, type, time_ms, passes, target); });
}

// ---- pan segments ----
int SeSegCmd(uint32_t vo, int type, uint32_t time_ms, int passes, int target) {
  if (type < 0 || type > 13) return -1;
  const uint32_t state = Rd32(vo + seg::kState);
  const int x = pan_position(vo);
  // A segment that is running or has arrived supplies its own position, so a new one continues
  // from there; otherwise the last pan law's position is used.
  const int current = (state == 1 || state == 2) ? (s32(vo + seg::kCur) >> 12) : x;
  const int32_t start = current * 4096;
  // A time of 0 skips both divisions and leaves a length of one tick and a step of 1.
  int32_t l = 1, o = 1;
  if (time_ms != 0) {
    l = iopdiv::DivS(static_cast<int32_t>(time_ms * 256), tick_period(), s_seg_tick);
    // The step that covers one circle in l ticks. With a tick of 1024, 1000 ms gives l = 250 and o
    // = 4177. The circle here is 255 positions, the same span by which SeSegStep wraps.
    o = iopdiv::DivS(0xFF000, l, s_seg_ticks);
  }
  const int32_t up = up_distance(current, target);
  // The same distance going the other way: from 10 to 250 is 16 positions down, and equal
  // positions give a full circle.
  const int32_t down = 0x100000 - 4096 * ((target - current) & 0xFF);
  int32_t step = 0, length = l, final_length = 0;
  int final_pass = 0, left = passes, to = target;
  switch (type) {
    case 0:
    case 1:
      step = type == 0 ? o : -o;
      to = current;
      break;
    case 2:
      // One pass left and no final stretch: the running pass plays out, then SeSegStep parks the
      // effect at x.
      Wr32(vo + seg::kPasses, 1);
      Wr32(vo + seg::kFinal, 0);
      Wr32(vo + seg::kTarget, static_cast<uint32_t>(x));
      return 0;
    case 3:
      step = o;
      final_pass = 1;
      // After the full circles the rest is covered at the same speed: from 250 to 10 is 65536 /
      // 4177 = 15 ticks.
      final_length = iopdiv::DivS(up, o, s_seg_k3);
      break;
    case 4:
      step = -o;
      final_pass = 1;
      final_length = iopdiv::DivS(down, o, s_seg_k4);
      break;
    case 5: {
      const int32_t cur_step = s32(vo + seg::kStep);
      const int from = x < 0 ? x + 256 : x;
      // The distance is measured in the direction the running segment already moves, so it does
      // not turn back. At the target itself it becomes a full circle of 256.
      int d = (Rd32(vo + seg::kMode) & 2) ? (from - target) & 0xFF : (target - from) & 0xFF;
      if (d == 0) d = 256;
      const int32_t n = iopdiv::DivS(d * 4096, std::abs(cur_step), s_seg_k5);
      if (s32(vo + seg::kFinalLength) < n) {
        Wr32(vo + seg::kLength, static_cast<uint32_t>(n));
        Wr32(vo + seg::kFinal, 0);
      } else {
        Wr32(vo + seg::kFinalLength, static_cast<uint32_t>(n));
        Wr32(vo + seg::kFinal, 1);
      }
      Wr32(vo + seg::kPasses, 1);
      Wr32(vo + seg::kTarget, static_cast<uint32_t>(target));
      return 0;
    }
    case 12:
      // The whole time goes to this one move: from 0 to 64 in 250 ticks gives 262144 / 250 = 1048.
      // The fraction lost is made up at the end, where SeSegStep sets the target itself.
      step = iopdiv::DivS(up, l, s_seg_k12);
      left = 1;
      break;
    case 13:
      step = -iopdiv::DivS(down, l, s_seg_k13);
      left = 1;
      break;
    default: return -1;
  }
  Wr32(vo + seg::kState, 1);
  Wr32(vo + seg::kMode, kSegMode[type]);
  Wr32(vo + seg::kCur, static_cast<uint32_t>(start));
  Wr32(vo + seg::kStart, static_cast<uint32_t>(start));
  Wr32(vo + seg::kTarget, static_cast<uint32_t>(to));
  Wr32(vo + seg::kStep, static_cast<uint32_t>(step));
  Wr32(vo + seg::kLength, static_cast<uint32_t>(length));
  Wr32(vo + seg::kPasses, static_cast<uint32_t>(left));
  Wr32(vo + seg::kFinal, static_cast<uint32_t>(final_pass));
  Wr32(vo + seg::kFinalLength, static_cast<uint32_t>(final_length));
  Wr32(vo + seg::kDone, 0);
  Wr32(vo + seg::kGains, Rd8(vo + 76));
  Wr32(vo + seg::kGains + 4, Rd8(vo + 77));
  Wr8(vo + seg::kPhase, Rd8(vo + 83));
  return 0;
}

// Advances a running segment by one tick and turns the position into gains. A pass that is used up
// starts again from kStart, gives way to the final stretch or ends at the target.
void SeSegStep(uint32_t vo) {
  if (Rd32(vo + seg::kState) != 1) return;
  uint32_t done = Rd32(vo + seg::kDone);
  const uint32_t length = Rd32(vo + seg::kLength);
  if (done >= length) {
    done = 0;
    const int32_t left = s32(vo + seg::kPasses);
    // A pass count of 0 is never lowered, so the effect circles until another command changes it.
    if (left != 0) {
      Wr32(vo + seg::kPasses, static_cast<uint32_t>(left - 1));
      if (left == 1) {
        if (Rd32(vo + seg::kFinal)) {
          // The final stretch runs as one more pass with its own length. Clearing kFinal makes the
          // end of that pass the arrival.
          Wr32(vo + seg::kPasses, 1);
          Wr32(vo + seg::kFinal, 0);
          Wr32(vo + seg::kLength, Rd32(vo + seg::kFinalLength));
        } else {
          Wr32(vo + seg::kPasses, 0xFFFFFFFFu);
          // Makes the comparison below fail, so this tick takes the arrival branch.
          done = length;
        }
      }
    }
  }
  int32_t pos;
  // The length is read again because the final stretch may just have replaced it; a final length
  // of 0 arrives at once.
  if (done < Rd32(vo + seg::kLength)) {
    // Computed from the start rather than from the last position. The loops then bring it back
    // between -128 and 127 in whole circles of 255, so 130 becomes -125.
    pos = static_cast<int32_t>(int64_t{s32(vo + seg::kStart)} + int64_t{done} * s32(vo + seg::kStep));
    while (pos > 0x7F000) pos -= 0xFF000;
    while (pos < -0x80000) pos += 0xFF000;
  } else {
    // State 2 makes later calls return at once, while SeSegCmd can still read the position from
    // kCur.
    Wr32(vo + seg::kState, 2);
    pos = s32(vo + seg::kTarget) * 4096;
  }
  Wr32(vo + seg::kCur, static_cast<uint32_t>(pos));
  Wr32(vo + seg::kDone, done + 1);
  SePanLaw(vo + seg::kGains, Rd8(vo + 78), pos >> 12);
}

// Writes left and right gains of 0 to 128 for position p. 0 is fully left, 64 the centre and 127
// fully right: 32 gives 128 and 64, 96 gives 64 and 128. Mono leaves both at 128.
void SePanLaw(uint32_t gains, int surround, int p) {
  int left = 128, right = 128;
  if (!Rd8(W() + w::kMono)) {
    // Surround mirrors a position behind the listener to the front, so -32 gets the gains of 32.
    if (surround && p <= 0) p = -p;
    // Positions behind the listener without surround stay centred.
    if (p == 0) right = 0;
    else if (p >= 1 && p <= 63) right = 2 * p;
    else if (p >= 65 && p <= 126) left = 256 - 2 * p;
    else if (p >= 127) left = 0;
  }
  Wr32(gains, static_cast<uint32_t>(left));
  Wr32(gains + 4, static_cast<uint32_t>(right));
}

}  // namespace hsyn
