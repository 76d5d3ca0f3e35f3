// Synthesizer tick: key-offs, key-ons of voices whose predecessors decayed, the playing pass with
// reaping, portamento, LFOs and ramps, and pitch and volume writes only where they changed.
#include <algorithm>

#include "runtime/iop/hsyn/hsyn.h"
#include "runtime/iop/iopk.h"

namespace hsyn {

namespace {
// The register number goes into the high byte, the voice index from bit 1 up and the core into bit
// 0: register 5 of voice 3 on core 1 is 0x0507.
uint32_t reg(uint32_t r, uint32_t vo) {
  return r << 8 | static_cast<uint32_t>(Rd8(vo + v::kIndex)) << 1 | (Rd8(vo + v::kCoreNo) & 1);
}
uint32_t bit_of(uint32_t vo) { return 1u << (Rd8(vo + v::kIndex) % kVoicesPerCore); }
int16_t s16(uint32_t a) { return static_cast<int16_t>(Rd16(a)); }
int8_t s8(uint32_t a) { return static_cast<int8_t>(Rd8(a)); }
void set_bit(uint32_t a, uint32_t bit, bool on) { Wr32(a, on ? (Rd32(a) | bit) : (Rd32(a) & ~bit)); }
// For such a voice PitchWrite takes the tuning from the record at +100 alone and does not follow
// the pointers at +104 and +108.
bool set_mode_se(uint32_t vo) { return Rd8(vo + v::kKind) == 1 && Rd8(vo + 89) == 1; }
// State 2, a finished ramp, still counts as live, so its end value stays in force.
bool ramp_live(uint32_t vo, uint32_t r) { return Rd8(vo + v::kKind) == 1 && Rd8(vo + r) != 0; }
// Mix mask addresses of a core: dry left, dry right, effect left, effect right, with their switches.
uint32_t mix_mask(int c, int k) { return W() + (k < 2 ? w::kDry : w::kEffMix) + 8 * c + 4 * (k & 1); }
// In the order of mix_mask, which is why the numbers do not ascend; the two must be changed
// together.
constexpr uint32_t kMixSwitch[4] = {0x18, 0x1A, 0x19, 0x1B};
void now(uint32_t* sec, uint32_t* usec) {
  iopk::SysClock clk{};
  iopk::GetSystemTime(&clk);
  iopk::SysClock2USec(&clk, sec, usec);
}
// One ramp step: value = start + done × step >> shift while done < length, then start + change.
void ramp_step(uint32_t r, int shift) {
  if (Rd8(r) != 1) return;
  const int32_t done = static_cast<int32_t>(Rd32(r + 16));
  // The first step yields the start value itself, because done is still 0. With shift 8, start 0
  // and step 128, the fifth step has done = 4 and gives 4 × 128 >> 8 = 2.
  if (static_cast<uint32_t>(done) < Rd32(r + 12)) {
    const int64_t x = s16(r + 4) + (int64_t{done} * static_cast<int32_t>(Rd32(r + 8)) >> shift);
    Wr16(r + 2, static_cast<uint16_t>(x));
    Wr32(r + 16, static_cast<uint32_t>(done + 1));
  } else {
    // The end value is computed from start and change rather than from the steps, so the rounding
    // of the step does not remain in it. State 2 then stops further stepping.
    Wr16(r + 2, static_cast<uint16_t>(s16(r + 4) + s16(r + 6)));
    Wr8(r, 2);
  }
}
}  // namespace

void SeRamp1Step(uint32_t ramp) { ramp_step(ramp, 8); }
// This ramp counts its step in 1/65536 and takes the voice address, while SeRamp1Step counts in
// 1/256 and takes the address of the ramp itself.
void SeRamp2Step(uint32_t voice) { ramp_step(voice + 220, 16); }

int KonGuard() {
  uint32_t sec = 0, usec = 0;
  now(&sec, &usec);
  const uint32_t rs = Rd32(W() + 14372), ru = Rd32(W() + 40);
  // Compares with the time that start stored at the last key-on. Stored at 100 µs, a reading of
  // 120 still gives 0 and 121 gives 1.
  if (sec == rs) return usec > ru + 20 ? 1 : 0;
  if (sec == rs + 1) return 1;
  return uint64_t{usec} + 1000000 > uint64_t{ru} + 20 ? 1 : 0;
}

void PitchWrite(uint32_t vo) {
  // The LFO output reaches 0x4000 at full swing, so the depth applies in full there. Upward and
  // downward swings have separate depths. The sum is in 1/128 of a semitone.
  const int32_t out = s16(vo + 120 + 16);
  int32_t off = static_cast<int32_t>(Rd32(vo + v::kPorta)) + static_cast<int32_t>(Rd32(vo + 52)) +
                out * (out >= 0 ? s16(vo + 32) : s16(vo + 34)) / 0x4000;
  if (ramp_live(vo, v::kRamps)) off += s16(vo + v::kRamps + 2);
  // +48 keeps the last sum written; rate_factor puts 0x7FFFFFFF there so that a new voice does get
  // its first write.
  if (off == static_cast<int32_t>(Rd32(vo + 48))) return;
  const uint16_t p = Rd16(vo + 44), flags = Rd16(vo + v::kFlags);
  uint32_t pitch;
  // A pitch given at +44 goes out as it is, without the offsets, unless flag 0x0400 is set. With
  // the flag it is turned into a note further down and the offsets are added to that.
  if (p != 0 && !(flags & 0x0400)) {
    pitch = p;
    Wr32(vo + 48, p);
  } else {
    Wr32(vo + 48, static_cast<uint32_t>(off));
    const uint32_t x = Rd32(vo + 100), s = Rd32(vo + 104), m = Rd32(vo + 108);
    const int note = Rd8(vo + 67);
    int base, played, fine;
    if (set_mode_se(vo)) {
      base = note;
      played = note + s8(x + 5);
      fine = s8(x + 6);
    } else {
      base = Rd8(m + 11);
      played = note + s8(x + 8) + s8(s + 18);
      fine = s8(m + 12) + s8(x + 9) + s8(s + 19);
    }
    if (p != 0) {
      const int base_fine = set_mode_se(vo) ? s8(x + 6) : s8(m + 12);
      const uint16_t nf = SdPitch2Note(static_cast<uint16_t>(base), static_cast<uint16_t>(base_fine), p);
      played = nf >> 8;
      fine = nf & 0xFF;
    }
    fine += off;
    if (fine < 0) {
      // Borrows whole semitones until fine is not negative: -1 takes one and leaves 127, -128
      // takes one and leaves 0, -129 takes two and leaves 127.
      const int borrow = (-fine + 127) / 128;
      played -= borrow;
      fine += 128 * borrow;
    }
    pitch = static_cast<uint32_t>(
        uint64_t{SdNote2Pitch(static_cast<uint16_t>(base), static_cast<uint16_t>(played), static_cast<int16_t>(fine))} *
            Rd32(vo + 60) >>
        16);
  }
  SdSetParam(reg(0x02, vo), static_cast<uint16_t>(pitch > 0x3FFF ? 0x3FFF : pitch));
}

void VolumeWrite(uint32_t vo) {
  int64_t vol = Rd16(vo + 24);
  if (ramp_live(vo, 220)) vol += s16(vo + 220 + 2);
  // A port volume of 256 leaves the level unchanged.
  vol = vol * Rd16(Rd32(vo + v::kPortVol)) / 256;
  const int32_t a = s16(vo + 160 + 16);
  const int32_t t = a * (a >= 0 ? s8(vo + 79) : s8(vo + 80)) / 128;
  // With a at 0x4000 and a depth of -128, t is -0x4000 and the voice is silent; with a depth of
  // 64, t is 0x2000 and the level rises by half.
  vol = vol * (t + 0x4000) / 0x4000;
  // The ramp may pull the level below zero, which would otherwise turn into a large number in the
  // unsigned cast.
  if (vol < 0) vol = 0;
  const bool seg = Rd8(vo + v::kKind) == 1 && Rd32(vo + 240) != 0;
  const int64_t gl = seg ? Rd32(vo + v::kSegGains) : Rd8(vo + 76);
  const int64_t gr = seg ? Rd32(vo + v::kSegGains + 4) : Rd8(vo + 77);
  const uint16_t l = static_cast<uint16_t>(std::min<int64_t>(gl * vol >> 7, 0x3FFF));
  const uint16_t r = static_cast<uint16_t>(std::min<int64_t>(gr * vol >> 7, 0x3FFF));
  // Both sides must match to skip the write. finish_setup stores 0xFFFF, which the limit of 0x3FFF
  // can never equal, to force the first one.
  if (l == Rd16(vo + 26) && r == Rd16(vo + 28)) return;
  Wr16(vo + 26, l);
  Wr16(vo + 28, r);
  const bool phase = Rd8(vo + (seg ? 292 : 83)) != 0;
  // Phase 0 sends the volume negated in 15 bits, which inverts the signal: 0x1000 becomes 0x7000.
  SdSetParam(reg(0x00, vo), phase ? l : static_cast<uint16_t>(-l & 0x7FFF));
  SdSetParam(reg(0x01, vo), phase ? r : static_cast<uint16_t>(-r & 0x7FFF));
}

namespace {
void start(uint32_t vo, bool se) {
  const int c = Rd8(vo + v::kCoreNo) & 1;
  const uint32_t bit = bit_of(vo), noise = W() + w::kNoise + 4 * c;
  // Volume, pitch, address and envelope are set first; the key-on itself is only noted in a mask
  // below, which PendingSweep sends after its walk.
  VolumeWrite(vo);
  const uint32_t vag = Rd32(vo + 112);
  if (vag) {
    set_bit(noise, bit, false);
    PitchWrite(vo);
    SdSetAddr(reg(0x20, vo), Rd32(vo + 116) + Rd32(vag));
    const uint32_t x = Rd32(vo + 100), m = Rd32(vo + 108);
    const int note = Rd8(vo + 67);
    SdSetParam(reg(0x03, vo), se ? Rd16(x + 14) : Adsr1(note, m));
    SdSetParam(reg(0x04, vo), se ? Rd16(x + 16) : Adsr2(note, m));
    if (!(Rd8(vag + 6) & 1)) Wr16(vo + v::kFlags, static_cast<uint16_t>(Rd16(vo + v::kFlags) | 0x0001));
  } else {
    const int note = Rd8(vo + 67);
    // Without a sample the voice plays noise. This setting belongs to the core and not to the
    // voice, so the latest noise note decides it for the whole core.
    SdSetCoreAttr(8 | static_cast<uint32_t>(c), static_cast<uint32_t>(note < 63 ? note : 63));
    set_bit(noise, bit, true);
  }
  SdSetSwitch(0x1400u | static_cast<uint32_t>(c), Rd32(noise));
  const uint8_t outs = se ? Rd8(Rd32(vo + 100) + 13) : Rd8(Rd32(vo + 108) + 41);
  // The low four bits of outs follow the order of mix_mask; 0x3 sends the voice to both dry sides
  // and to no effect side.
  for (int k = 0; k < 4; ++k) set_bit(mix_mask(c, k), bit, (outs >> k) & 1);
  for (int k = 0; k < 4; ++k) SdSetSwitch(kMixSwitch[k] << 8 | static_cast<uint32_t>(c), Rd32(mix_mask(c, k)));
  const uint32_t kon = W() + w::kKeyOn + 4 * c;
  Wr32(kon, Rd32(kon) | bit);
  uint32_t sec = 0, usec = 0;
  now(&sec, &usec);
  Wr8(W() + w::kLastCore, static_cast<uint8_t>(c));
  Wr8(W() + w::kLastVoice, Rd8(vo + v::kIndex));
  // KonGuard measures from this time, and ATick clears the last voice once the guard allows it.
  Wr32(W() + 14372, sec);
  Wr32(W() + 40, usec);
  Wr8(vo + v::kGrace, 3);
  Wr16(vo + v::kFlags, static_cast<uint16_t>(Rd16(vo + v::kFlags) & ~0x0008));
  StatusWrite(vo, 0x8F, 0x20);
}
}  // namespace

void VoiceStart(uint32_t voice) { start(voice, false); }
void VoiceStartSe(uint32_t voice) { start(voice, true); }

int PendingSweep() {
  // Key-offs go out before any waiting voice is looked at. Each mask is cleared after sending, so
  // a key-off is sent once.
  for (uint32_t c = 0; c < 2; ++c) {
    const uint32_t a = W() + w::kKeyOff + 4 * c;
    if (const uint32_t m = Rd32(a)) {
      SdSetSwitch(0x1600u | c, m);
      Wr32(a, 0);
    }
  }
  int waiting = 0;
  for (int c = 0; c < 2; ++c) {
    uint32_t list[kWalkMax];
    // The voices are copied into list first, so that moving one to another list below does not
    // disturb the walk.
    const int n = Collect(Base() + kOffWaitLists + 8 * c, 0, c, true, list);
    for (int i = 0; i < n; ++i) {
      const uint32_t vo = list[i];
      if (Rd8(vo + v::kKind) == 1 && Rd8(vo + 67) == 255) {
        ++waiting;
        continue;
      }
      // Register 5 is the current envelope level. The voice waits until the sound before it on the
      // same hardware voice has fallen below 1000, which avoids a click from cutting it off.
      if (SdGetParam(reg(0x05, vo)) >= 1000) {
        ++waiting;
        continue;
      }
      if (Rd8(vo + 89) == 1) VoiceStartSe(vo);
      else VoiceStart(vo);
      ListUnlink(vo);
      ListInsertFront(W() + w::kPlaying + 8 * c, vo);
    }
    const uint32_t a = W() + w::kKeyOn + 4 * c;
    // One write starts together all voices of this core that were readied in the walk.
    if (const uint32_t m = Rd32(a)) {
      SdSetSwitch(0x1500u | static_cast<uint32_t>(c), m);
      Wr32(a, 0);
    }
  }
  return waiting;
}

int PlayingSweep() {
  int count = 0;
  // Voices are judged only once a sweep has completed with the flag set at the end; the first
  // sweep after it was zero plays them unjudged.
  const bool checked = Rd32(W() + w::kEnvChecked) != 0;
  const uint32_t buf = Rd32(W() + w::kStatBuf);
  for (int c = 0; c < 2; ++c) {
    const uint32_t ends = SdGetSwitch(0x1700u | static_cast<uint32_t>(c));
    uint32_t list[kWalkMax];
    const int n = Collect(W() + w::kPlaying + 8 * c, 0, c, true, list);
    for (int i = 0; i < n; ++i) {
      const uint32_t vo = list[i];
      if (checked) {
        uint16_t env = 0;
        if (JudgeVoice(vo, ends, &env)) {
          Kill(vo);
          continue;
        }
        if (buf) Wr16(buf + 56 + 2 * (c * kVoicesPerCore + Rd8(vo + v::kIndex)), env);
      }
      const bool se = Rd8(vo + v::kKind) == 1;
      // Noise voices have no sample, so glide, vibrato and pitch are left out for them.
      if (Rd32(vo + 112)) {
        const uint16_t flags = Rd16(vo + v::kFlags);
        int32_t off = static_cast<int32_t>(Rd32(vo + v::kPorta));
        const int32_t step = Rd16(vo + 42);
        if (flags & 0x0006) {
          bool end;
          if (flags & 0x0002) {
            // The offset runs towards zero from either side and is set to exactly 0 on passing it:
            // -256 with step 100 goes to -156, -56, then 0, and the glide flags are cleared.
            off += step;
            end = off >= 0;
          } else {
            off -= step;
            end = off <= 0;
          }
          if (end) {
            off = 0;
            Wr16(vo + v::kFlags, static_cast<uint16_t>(flags & ~0x0006));
          }
          Wr32(vo + v::kPorta, static_cast<uint32_t>(off));
        }
        // LFO and ramp move before the write, so that the registers get the values of this tick.
        StepObjStep(vo + 120);
        if (se) SeRamp1Step(vo + v::kRamps);
        PitchWrite(vo);
      }
      StepObjStep(vo + 160);
      if (se) {
        SeSegStep(vo);
        SeRamp2Step(vo);
      }
      VolumeWrite(vo);
      ++count;
    }
  }
  Wr32(W() + w::kEnvChecked, 1);
  return count;
}

int ATick(uint32_t port_table) {
  if (Rd8(W() + w::kLastVoice) != 255 && KonGuard()) Wr8(W() + w::kLastVoice, 255);
  for (int c = 0; c < 2; ++c) {
    const uint32_t res = Rd32(W() + w::kReserved + 4 * c);
    // start writes whole-core mix masks. The bits of reserved voices are therefore taken afresh
    // from the chip each tick; old bits would otherwise overwrite their present routing.
    for (int k = 0; k < 4; ++k) Wr32(mix_mask(c, k), Rd32(mix_mask(c, k)) & ~res);
    if (res == 0) continue;
    for (int k = 0; k < 4; ++k) {
      const uint32_t sw = SdGetSwitch(kMixSwitch[k] << 8 | static_cast<uint32_t>(c));
      Wr32(mix_mask(c, k), Rd32(mix_mask(c, k)) | (sw & res));
    }
  }
  // Messages are handled before the sweeps, so key-offs and waiting voices they leave behind can
  // be served in the same tick.
  if (port_table) {
    const uint32_t group = Rd32(port_table + 4);
    StreamDispatch(Rd32(group + 4), Rd32(group));
  }
  // Must run before PlayingSweep: a voice started here moves to the playing list and gets its
  // first step in this tick.
  const int waiting = PendingSweep();
  const int played = PlayingSweep();
  if (const uint32_t buf = Rd32(W() + w::kStatBuf)) {
    Wr32(buf, static_cast<uint32_t>(waiting));
    Wr32(buf + 4, static_cast<uint32_t>(played));
  }
  return 0;
}

}  // namespace hsyn
