// Synthesizer voice parameters: velocity curves, cross-fades, pan, envelope key follow, the two
// LFOs, vibrato and tremolo depths, volume, bend and portamento. Everything is integer arithmetic
// on the voice record in IOP memory; divisions by zero give the module's non-trapping results.
#include <cstdlib>
#include <initializer_list>

#include "runtime/iop/hsyn/hsyn.h"
#include "runtime/iop/iopdiv.h"
#include "runtime/log/log.h"

namespace hsyn {

namespace {
// Division places, each reported once per run; the three conversions of milliseconds into ticks
// share one place.
iopdiv::Site s_div_curve{"hsyn velocity curve", 0x10501, false};
iopdiv::Site s_div_cross{"hsyn CrossFade window", 0x10502, false};
iopdiv::Site s_div_tick{"hsyn LFO tick 0", 0x10503, false};
iopdiv::Site s_div_period{"hsyn LFO period 0", 0x10504, false};
// Keeps the log to one line per run for the unsupported shape; VoiceDiagReset allows it again.
bool s_shape10_seen = false;

int8_t s8(uint32_t a) { return static_cast<int8_t>(Rd8(a)); }
int16_t s16(uint32_t a) { return static_cast<int16_t>(Rd16(a)); }
uint32_t chan(uint32_t vo) { return Rd32(vo + v::kChannel); }
uint32_t env_of(uint32_t vo) { return Rd32(chan(vo) + 28); }
uint32_t tick_period() { return Rd32(W() + w::kTick); }

// Routine ids of the call recorder; a routine records itself on entry while a register table is
// installed, so a test can see which parameter routines a message reached.
enum : uint32_t {
  kRecVelShape = 1784, kRecSetBend = 17936, kRecUpdateVolume = 18540, kRecVelDepth = 18596,
  kRecTremolo = 18696, kRecVibrato = 18864, kRecPanBase = 19040, kRecPanLaw = 19252, kRecCrossFade = 19592,
  kRecTremoloSe = 22944, kRecVibratoSe = 23108, kRecPanBaseSe = 23452
};
void rec(uint32_t id, uint32_t voice, int32_t a = 0, int32_t b = 0, int32_t c = 0) {
  if (g_sdMock) M4Log(id, voice, static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c));
}

// Velocity through curve table k of the selector's high nibble when usable.
int curve_table(int vel, uint8_t selector, uint32_t tables, uint32_t count) {
  const uint32_t k = selector >> 4;
  // Number 0 means no table, and a number beyond count is treated the same way, so the velocity
  // passes unchanged.
  if (k == 0 || k > count) return vel;
  // The first byte of a table belongs to velocity 1. Callers therefore raise a played velocity of
  // 0 to 1, since 0 would read the byte before the table.
  return Rd8(tables + (k - 1) * 126 + static_cast<uint32_t>(vel - 1));
}
}  // namespace

void VoiceDiagReset() {
  for (iopdiv::Site* site : {&s_div_curve, &s_div_cross, &s_div_tick, &s_div_period}) site->seen = false;
  s_shape10_seen = false;
}

// ---- clamps ----
int16_t ClampAdd16(int32_t a, int32_t b, int32_t c) {
  // Only a is cut to 16 bits first; b and c enter in full, so a large depth saturates instead of
  // wrapping: 0x7000 + 0x2000 gives 0x7FFF.
  int32_t x = static_cast<int16_t>(a) + b + c;
  if (x < -0x7FFF) x = -0x8000;
  if (x > 0x7FFF) x = 0x7FFF;
  return static_cast<int16_t>(x);
}
int8_t ClampAdd8(int32_t a, int32_t b, int32_t c) {
  int32_t x = static_cast<int8_t>(a) + b + c;
  if (x < -127) x = -128;
  if (x > 127) x = 127;
  return static_cast<int8_t>(x);
}

// ---- velocity ----
uint8_t VelShape(int shape, int v) {
  // Shapes 6 to 9 give the same results as 0 to 3 here; they differ only in VelCurveDepth. For v =
  // 64, shape 1 gives 64, shapes 2 and 5 give 32, and shapes 3 and 4 give 96.
  rec(kRecVelShape, 0, shape, v);
  switch (shape) {
    case 0:
    case 6:
      return static_cast<uint8_t>(v);
    case 1:
    case 7:
      return static_cast<uint8_t>(128 - v);
    case 2:
    case 8: {
      const int c = v * v / 127;
      // Low velocities square to less than 127 and would divide to 0; the floor of 1 keeps the
      // note audible.
      return static_cast<uint8_t>(c < 1 ? 1 : c);
    }
    case 3:
    case 9: {
      const int c = v * v / 127;
      // For c = 0 the plain formula would give 128, one above the velocity range.
      return static_cast<uint8_t>(c == 0 ? 127 : 128 - c);
    }
    case 4: {
      const int c = (128 - v) * (128 - v) / 127;
      return static_cast<uint8_t>(c == 0 ? 127 : 128 - c);
    }
    case 5: {
      const int c = (128 - v) * (128 - v) / 127;
      return static_cast<uint8_t>(c < 1 ? 1 : c);
    }
    default:
      if (!s_shape10_seen) {
        s_shape10_seen = true;
        plat_log("hsyn: velocity shape %d not supported, velocity %d used", shape, v);
      }
      return static_cast<uint8_t>(v);
  }
}

uint8_t VelCurve(int velocity, uint8_t selector, uint32_t tables, uint32_t count) {
  const int v = curve_table(velocity == 0 ? 1 : velocity, selector, tables, count);
  // Nibbles above 10 fall back to the straight shape. 10 itself is passed on and ends in the
  // logged default of VelShape.
  const int shape = (selector & 0x0F) > 10 ? 0 : (selector & 0x0F);
  return VelShape(shape, v);
}

int32_t VelCurveDepth(int velocity, int reference, uint8_t selector, uint32_t tables, uint32_t count) {
  // The result is the signed distance of the played velocity from the reference along the curve,
  // with 65536 as one. Kind 0 with velocity 127 and reference 1 gives 126 × 65536 / 126 = 65536.
  const int64_t f = curve_table(velocity == 0 ? 1 : velocity, selector, tables, count);
  const int64_t b = curve_table(reference, selector, tables, count);
  const int kind = (selector & 0x0F) > 10 ? 0 : (selector & 0x0F);
  // Maps 1 to 127 onto 0 to 32768, so that a square divided by 16384 spans 0 to 65536.
  auto u = [](int64_t x) { return (x - 1) * 32768 / 126; };
  auto ratio = [&](int64_t scale) {
    // Divides by the room left on the side where f lies, so both ends reach full scale whatever
    // the reference. With b = 64, f = 127 gives 63 / 63 and f = 1 gives -63 / 63 of scale.
    return iopdiv::DivS(static_cast<int32_t>((f - b) * scale), static_cast<int32_t>(f > b ? 127 - b : b - 1),
                        s_div_curve);
  };
  int64_t r = 0;
  switch (kind) {
    case 0: r = (f - b) * 65536 / 126; break;
    case 1: r = (b - f) * 65536 / 126; break;
    // The product of difference and sum is the difference of the two squares.
    case 2: r = (u(f) - u(b)) * (u(f) + u(b)) / 16384; break;
    case 3: r = u(b) * u(b) / 16384 - u(f) * u(f) / 16384; break;
    case 4: r = (65536 - u(b)) * (65536 - u(b)) / 16384 - (65536 - u(f)) * (65536 - u(f)) / 16384; break;
    case 5: r = (65536 - u(f)) * (65536 - u(f)) / 16384 - (65536 - u(b)) * (65536 - u(b)) / 16384; break;
    case 6:
    case 7:
      // Equal values must not reach ratio: for b = 1 its divisor b - 1 would be zero.
      r = f == b ? 0 : ratio(65536);
      if (kind == 7) r = -r;
      break;
    case 8:
    case 9: {
      if (f == b) break;
      const int64_t B = ratio(32768);
      // Kind 8 starts flat at the reference and kind 9 starts steep; both keep the sign of f - b.
      // For B = 16384 kind 8 gives 16384 and kind 9 gives 49152, and for B = -16384 the same
      // numbers come out negative.
      if (kind == 8) r = f > b ? B * B / 16384 : -(B * B / 16384);
      else r = f > b ? 65536 - (32768 - B) * (32768 - B) / 16384 : (B + 32768) * (B + 32768) / 16384 - 65536;
      break;
    }
    default: r = f; break;
  }
  return static_cast<int32_t>(r);
}

int32_t VelDepth(uint32_t voice, int amount, int reference, uint8_t selector) {
  rec(kRecVelDepth, voice, amount, reference, selector);
  const uint32_t env = env_of(voice);
  const int64_t f = VelCurveDepth(Rd8(voice + 72), reference, selector, Rd32(env + 16), Rd32(env + 12));
  // The product is formed in 64 bits, and a curve result of 65536 yields the whole amount.
  return static_cast<int32_t>(f * amount / 65536);
}

// ---- cross-fade ----
uint32_t CrossFade(uint32_t voice) {
  rec(kRecCrossFade, voice);
  const uint32_t m = Rd32(voice + 108), s = Rd32(voice + 104);
  // One window: the fade factor (scaled by one) for x against the low/centre/high bytes at r.
  bool zero = false;
  auto part = [&](int64_t x, uint32_t r, int64_t one) -> int64_t {
    // The low seven bits are the edges of the window. Bit 7 of the low byte switches on the rising
    // slope and bit 7 of the high byte the falling one; a side without its bit gives full level.
    const int lo = Rd8(r) & 0x7F, hi = Rd8(r + 2) & 0x7F, centre = Rd8(r + 1);
    int64_t num = 0, den = 0;
    if (x < centre && (Rd8(r) & 0x80) && centre != lo) {
      // The added one keeps the edge itself above silence. With lo = 40 and centre = 60, x = 50
      // gives 11 / 21 and x = 40 gives 1 / 21.
      num = x - lo + 1;
      den = centre - lo + 1;
    } else if (x >= centre && (Rd8(r + 2) & 0x80) && centre != hi) {
      num = hi + 1 - x;
      den = hi + 1 - centre;
    } else {
      return one;
    }
    // Happens when the centre lies one below the low edge, such as 59 and 60. DivS is still called
    // so that the division is reported, and the flag makes CrossFade return 0xFFFFFFFF.
    if (den == 0) {
      zero = true;
      return iopdiv::DivS(static_cast<int32_t>(one * num), 0, s_div_cross);
    }
    return one * num / den;
  };
  // The velocity factor is handed to the key window as its full scale, so the result is the
  // product of both.
  const int64_t vel = part(Rd8(voice + 72), m + 2, 65536);
  const int64_t key = zero ? 0 : part(Rd8(voice + 67), s + 2, vel);
  if (zero) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(key);
}

// ---- pan ----
void PanBase(uint32_t voice, int k) {
  rec(kRecPanBase, voice, k);
  const uint32_t p = Rd32(voice + 100), s = Rd32(voice + 104), m = Rd32(voice + 108);
  int x;
  if (Rd8(voice + 78) == 0) {
    // Each of the three pans has its centre at 64, so three centred ones give 192 - 128 = 64, the
    // centre PanLaw expects. Signs are dropped because this mode has no positions behind the
    // listener.
    x = k + std::abs(s8(p + 7)) + std::abs(s8(s + 17)) + std::abs(s8(m + 13)) - 128;
    x = x < 0 ? 0 : x > 127 ? 127 : x;
    Wr8(voice + 83, 1);
  } else {
    // With byte 78 set the sign is kept and the sum wraps round instead of stopping at the ends:
    // 200 becomes -55.
    x = k + s8(p + 7) + s8(s + 17) + s8(m + 13) - 128;
    while (x > 127) x -= 255;
    while (x < -128) x += 255;
  }
  Wr16(voice + 30, static_cast<uint16_t>(x));
}

void PanBaseSe(uint32_t voice) {
  rec(kRecPanBaseSe, voice);
  const int r = s8(Rd32(voice + 100) + 4);
  int x = r;
  if (Rd8(voice + 78) == 0) {
    // -128 is treated apart because its absolute value, 128, lies beyond the last position.
    x = r < -127 ? 127 : std::abs(r);
    Wr8(voice + 83, 1);
  }
  Wr16(voice + 30, static_cast<uint16_t>(x));
}

void PanLaw(uint32_t voice, int p) {
  rec(kRecPanLaw, voice, p);
  int left = 128, right = 128;
  // In mono both sides get full gain at once, and the phase byte keeps the value it had.
  if (Rd8(W() + w::kMono) == 1) {
    Wr8(voice + 76, 128);
    Wr8(voice + 77, 128);
    Wr8(voice + 90, 0);
    return;
  }
  p = p < -63 ? -63 : p > 63 ? 63 : p;
  const int off = s16(voice + 30);
  int x = p + off;
  if (Rd8(voice + 78) != 0) {
    // The sign of the offset selects front (phase 1) or back (phase 0), and the distance is moved
    // by p. Crossing either end mirrors the position and flips the phase: offset 100 with p = 40
    // gives 140, which becomes 116 with phase 0.
    x = p + std::abs(off);
    int phase = off >= 0 ? 1 : 0;
    if (x < 0) {
      x = -x;
      phase ^= 1;
    } else if (x >= 128) {
      x = 256 - x;
      phase ^= 1;
    }
    Wr8(voice + 83, static_cast<uint8_t>(phase));
  }
  // One side stays at 128 while the other falls: x = 64 gives 128 and 128, x = 96 gives left 128 ×
  // 31 / 63 = 62, and x = 32 gives right 62. Positions beyond the ends leave one side silent.
  if (x >= 127) left = 0;
  else if (x >= 65) left = 128 * (127 - x) / 63;
  else if (x == 64) {
  } else if (x >= 2) right = 128 * (x - 1) / 63;
  else right = 0;
  Wr8(voice + 76, static_cast<uint8_t>(left));
  Wr8(voice + 77, static_cast<uint8_t>(right));
  Wr8(voice + 90, static_cast<uint8_t>(x - 64));
}

// ---- envelope key follow ----
uint16_t KeyFollowField(uint16_t reg, int shift, int max, int follow, int centre, int note) {
  if (follow == 0) return reg;
  // follow is the change per octave above centre, and the division cuts towards zero. follow 3
  // with a note two semitones up gives 6 / 12 = 0, so the register stays as it is.
  const int delta = follow * (note - centre) / 12;
  if (delta == 0) return reg;
  int f = ((reg >> shift) & max) + delta;
  f = f < 0 ? 0 : f > max ? max : f;
  // Only the field is replaced; the neighbouring fields and mode bits of the register pass
  // through.
  return static_cast<uint16_t>((reg & ~(max << shift)) | (f << shift));
}
uint16_t Adsr1(int note, uint32_t m) {
  // Fields at bits 8, 4 and 0 are attack rate, decay rate and sustain level. Bit 15, the attack
  // mode, lies outside their masks and is kept.
  uint16_t r = Rd16(m + 18);
  r = KeyFollowField(r, 8, 127, s8(m + 22), Rd8(m + 23), note);
  r = KeyFollowField(r, 4, 15, s8(m + 24), Rd8(m + 25), note);
  return KeyFollowField(r, 0, 15, s8(m + 30), Rd8(m + 31), note);
}
uint16_t Adsr2(int note, uint32_t m) {
  // Bits 6 to 12 are the sustain rate and bits 0 to 4 the release rate; the mode bits 5 and 13 to
  // 15 are kept.
  uint16_t r = Rd16(m + 20);
  r = KeyFollowField(r, 6, 127, s8(m + 26), Rd8(m + 27), note);
  return KeyFollowField(r, 0, 31, s8(m + 28), Rd8(m + 29), note);
}

// ---- LFOs ----
namespace {
// After a delay: the fade (in: amplitude 0 rising, out: 0x10000 falling) when it has a step, else
// running (in) or stopped (out).
void after_delay(uint32_t lfo, bool in) {
  // The state byte runs 1 delay, 2 fade in, 3 running, then on release 4 delay, 5 fade out, 6
  // stopped; 0 is idle. StepObjStep moves through these states and LfoRelease jumps between them.
  if (Rd32(lfo + 12) != 0) {
    Wr8(lfo, in ? 2 : 5);
    Wr32(lfo + 8, in ? 0 : 0x10000);
  } else {
    Wr8(lfo, in ? 3 : 6);
  }
}
// Milliseconds into ticks of the tick period t (in 1/256 ms), rounded.
int32_t ms_to_ticks(int32_t ms, int64_t t) {
  // Adding half a tick rounds to the nearest: 10 ms with t = 1280, which is 5 ms, gives (2560 +
  // 640) / 1280 = 2. A tick period of zero is left to DivS, which reports it.
  return iopdiv::DivS(static_cast<int32_t>(ms * 256 + t / 2), static_cast<int32_t>(t), s_div_tick);
}
// One tick of a delay countdown; true when it has run out.
bool count_down(uint32_t lfo) {
  uint16_t n = Rd16(lfo + 4);
  // A counter of 1 runs out in this very call; one already at 0 stays there and does not wrap.
  if (n > 0) Wr16(lfo + 4, --n);
  return n == 0;
}
// Into the delay state when the LFO has a delay, else straight past it.
void enter(uint32_t lfo, bool in) {
  if (Rd16(lfo + 2) != 0) {
    Wr8(lfo, in ? 1 : 4);
    Wr16(lfo + 4, Rd16(lfo + 2));
  } else {
    after_delay(lfo, in);
  }
}
}  // namespace

void LfoStart(uint32_t lfo) { enter(lfo, true); }

void LfoRelease(uint32_t lfo) {
  // Byte 1 is set by LfoSetupAt; without it the LFO carries on unchanged through the release.
  if (Rd8(lfo + 1) == 0) return;
  switch (Rd8(lfo)) {
    // An LFO set up but not started begins now, on release. One that sounds goes through its delay
    // and fade, while one still waiting, or already on its way out, is stopped at once.
    case 0: LfoStart(lfo); break;
    case 2:
    case 3: enter(lfo, false); break;
    case 1:
    case 4:
    case 5: Wr8(lfo, 6); break;
    default: break;
  }
}

void LfoSetupAt(uint32_t lfo, uint32_t x, uint32_t h, int amp, uint8_t w, int delay, int fade, uint32_t env) {
  Wr8(lfo, 0);
  // State and output are cleared before the switch test, so an LFO that is not wanted is idle and
  // adds nothing to pitch or volume.
  Wr16(lfo + 16, 0);
  if ((w & 0x77) == 0) return;
  Wr32(lfo + 32, 0);
  // amp selects the byte of LFO 0 or 1, and h moves past the four extra bytes in the sound-effect
  // record's layout.
  const uint8_t s = Rd8(x + 14 + h + amp);
  uint32_t shape = 0;
  if (s >= 1 && s <= 5) {
    shape = s;
  } else if (s == 6) {
    shape = 6;
    Wr32(lfo + 32, Base() + kOffLfoWave);
    Wr16(lfo + 36, 200);
  } else if (s & 0x80) {
    const uint32_t n = Rd32(env + 4), list = Rd32(env + 8);
    for (uint32_t i = 0; i < n && i < 256; ++i) {
      // The first list entry with mark 0x80 supplies the wave table and its length. When none is
      // found, shape stays 0 and the LFO remains idle.
      if (Rd8(list + 8 * i) != 0x80) continue;
      shape = 6;
      Wr16(lfo + 36, Rd16(list + 8 * i + 2));
      Wr32(lfo + 32, Rd32(list + 8 * i + 4));
      break;
    }
  }
  if (shape == 0) return;
  Wr32(lfo + 20, shape);
  const int64_t t = tick_period();
  Wr16(lfo + 2, static_cast<uint16_t>(ms_to_ticks(delay, t)));
  const int64_t f = ms_to_ticks(fade, t);
  int64_t step = f == 0 ? 0 : 0x10000 / f;
  // A fade longer than 65536 ticks would get step 0, which after_delay reads as no fade. A fade of
  // 100 ticks gets step 655.
  if (f != 0 && step < 1) step = 1;
  Wr32(lfo + 12, static_cast<uint32_t>(step));
  // The start phase is a fixed part plus a random part whose width comes from the byte at +18; a
  // width of 0 makes every start alike.
  const int64_t phase = Rd8(x + 16 + h + amp) * 256 + int64_t{Rand()} * Rd8(x + 18 + h + amp) * 256 / 65536;
  Wr32(lfo + 24, static_cast<uint32_t>(phase & 0xFFFF));
  const int64_t cycle = Rd16(x + 20 + h + 2 * amp);
  const int32_t c = ms_to_ticks(static_cast<int32_t>(cycle), t);
  // The phase advance per tick, with 0x10000 as one cycle: a cycle of 200 ticks gives 327. A cycle
  // that rounds to 0 ticks is reported by DivS.
  Wr32(lfo + 28, static_cast<uint32_t>(iopdiv::DivS(0x10000, c, s_div_period)));
  // In each nibble of w, value 1 starts now and ignores the release, 2 starts on release, and 4
  // starts now and ends on release. The callers pass the low nibble for LFO 0 and the high one for
  // LFO 1.
  Wr8(lfo + 1, (w & 0x66) ? 1 : 0);
  if (w & 0x55) LfoStart(lfo);
}

int32_t LfoShapeEval(uint32_t lfo, int wrapped) {
  if (StubShapeOn()) return ShapeMockEval(lfo, wrapped);
  const int32_t d = static_cast<int32_t>(Rd32(lfo + 24));
  switch (Rd32(lfo + 20)) {
    // A rising saw from -0x4000 at phase 0 to 0x3FFF at 0xFFFF. Shape 2 is its complement, falling
    // from 0x3FFF to -0x4000.
    case 1: return (d * 0x8000 - 0x40000000) >> 16;
    case 2: return ~((d * 0x8000 - 0x40000000) >> 16);
    // A triangle that starts at 0, reaches 0x4000 at a quarter and -0x4000 at three quarters. In
    // the last quarter the cast to 16 bits turns 0xC000 into -0x4000.
    case 3: return (d <= 16384 || d > 0xBFFF) ? static_cast<int16_t>(d) : 0x8000 - d;
    case 4: return d < 0x8000 ? -0x4000 : 0x4000;
    case 5: {
      if (!wrapped) return s16(lfo + 16);
      // Called for its effect on the word read next, whose top 14 bits, taken as signed, give
      // -8192 to 8191. Between wraps the last output is held.
      Rand();
      return static_cast<int32_t>(Rd32(Base() + kOffRand)) >> 18;
    }
    case 6: {
      const int64_t n = Rd16(lfo + 36), a = Rd32(lfo + 32);
      const int64_t dn = int64_t{d} * n;
      // Splits the phase into a sample index and a fraction for linear interpolation, with the
      // last sample running into the first. With 200 samples, phase 0x8000 is sample 100 exactly.
      const int64_t i = dn / 0x10000, next = i + 1 == n ? 0 : i + 1;
      const int32_t pi = s16(static_cast<uint32_t>(a + 2 * i)), pn = s16(static_cast<uint32_t>(a + 2 * next));
      return (pi + ((dn % 0x10000) * (pn - pi) >> 16)) / 2;
    }
    default: return 0;
  }
}

void StepObjStep(uint32_t lfo) {
  const uint8_t state = Rd8(lfo);
  if (state == 0 || state == 6) {
    Wr16(lfo + 16, 0);
    return;
  }
  if (state == 1) {
    // The tick that ends the delay still puts out 0 and leaves the phase alone, so the wave begins
    // with the next tick.
    if (count_down(lfo)) after_delay(lfo, true);
    Wr16(lfo + 16, 0);
    return;
  }
  int32_t phase = static_cast<int32_t>(Rd32(lfo + 24)) + static_cast<int32_t>(Rd32(lfo + 28));
  // Noted before the phase is cut to 16 bits, because shape 5 draws a new value only on a wrap.
  const int wrapped = (phase > 0xFFFF || phase < 0) ? 1 : 0;
  phase &= 0xFFFF;
  Wr32(lfo + 24, static_cast<uint32_t>(phase));
  const int32_t shape = LfoShapeEval(lfo, wrapped);
  const int32_t amp = static_cast<int32_t>(Rd32(lfo + 8)), step = static_cast<int32_t>(Rd32(lfo + 12));
  int32_t out = shape;
  if (state == 2) {
    // Uses the amplitude from before this step, so the first tick of a fade in is silent.
    out = static_cast<int32_t>(int64_t{shape} * amp / 0x10000);
    Wr32(lfo + 8, static_cast<uint32_t>(amp + step));
    if (amp + step > 0xFFFF) Wr8(lfo, 3);
  } else if (state == 4) {
    // During the release delay the wave goes on at full level.
    if (count_down(lfo)) after_delay(lfo, false);
  } else if (state == 5) {
    out = static_cast<int32_t>(int64_t{shape} * amp / 0x10000);
    Wr32(lfo + 8, static_cast<uint32_t>(amp - step));
    if (amp - step <= 0) Wr8(lfo, 6);
  }
  Wr16(lfo + 16, static_cast<uint16_t>(out));
}

// ---- depths ----
namespace {
void tremolo(uint32_t voice, int8_t per_pos, int8_t per_neg, int c) {
  auto one = [&](int per, int base) {
    // The depth is the fixed part from the voice set-up plus the controller's share: a share of 64
    // with c = 64 adds 32. The fixed parts must be in place before this runs.
    int x = per * c / 128 + base;
    return static_cast<uint8_t>(x > 127 ? 127 : x < -128 ? -128 : x);
  };
  Wr8(voice + 79, one(per_pos, s8(voice + 81)));
  Wr8(voice + 80, one(per_neg, s8(voice + 82)));
}
void vibrato(uint32_t voice, int16_t per_pos, int16_t per_neg, int c) {
  Wr16(voice + 32, static_cast<uint16_t>(ClampAdd16(s16(voice + 36), per_pos * c / 128, 0)));
  Wr16(voice + 34, static_cast<uint16_t>(ClampAdd16(s16(voice + 38), per_neg * c / 128, 0)));
}
}  // namespace

void SetTremoloDepth(uint32_t voice, int c) {
  rec(kRecTremolo, voice, c);
  const uint32_t p = Rd32(voice + 100);
  tremolo(voice, s8(p + 34), s8(p + 35), c);
}
void SetVibratoDepth(uint32_t voice, int c) {
  rec(kRecVibrato, voice, c);
  const uint32_t p = Rd32(voice + 100);
  vibrato(voice, s16(p + 28), s16(p + 30), c);
}
void SetTremoloDepthSe(uint32_t voice, int c) {
  rec(kRecTremoloSe, voice, c);
  const uint32_t r = Rd32(voice + 100);
  tremolo(voice, s8(r + 32), s8(r + 33), c);
}
void SetVibratoDepthSe(uint32_t voice, int c) {
  rec(kRecVibratoSe, voice, c);
  const uint32_t r = Rd32(voice + 100);
  vibrato(voice, s16(r + 28), s16(r + 30), c);
}
void SetVibratoDepthSe16(uint32_t voice, int d) { SetVibratoDepthSe(voice, d); }

// ---- volume, bend, portamento ----
void UpdateVolume(uint32_t voice) {
  rec(kRecUpdateVolume, voice);
  // 128 is full level for both factors, and 128 × 128 is 1 << 14, so the base at +22 then passes
  // unchanged. The register is not written here; VolumeWrite picks the value up.
  const uint32_t x = uint32_t{Rd8(voice + 84)} * Rd16(voice + 22) * Rd8(chan(voice) + 43) >> 14;
  Wr16(voice + 24, static_cast<uint16_t>(x));
}

void SetBend(uint32_t voice, int b) {
  rec(kRecSetBend, voice, b);
  const uint32_t s = Rd32(voice + 104);
  if (s == 0) return;
  // Upward and downward bends have their own ranges. A range of 256, two semitones, gives -256 for
  // b = -8192 and 128 for b = 4096. Without a record at +104 the old bend stays.
  Wr32(voice + 52, static_cast<uint32_t>(b * (b >= 0 ? Rd16(s + 8) : Rd16(s + 6)) / 8192));
}

void Portamento(uint32_t voice) {
  const uint32_t ch = chan(voice);
  const int p = Rd8(ch + 51), n = Rd8(voice + 67), t = Rd16(ch + 36);
  if (p > 127 || t == 0) return;
  // The glide starts at the distance back to the previous key and runs to 0. From key 60 to 64 it
  // starts at -512 with flag 0x0002, which stands for a rising pitch.
  const int32_t off = (p - n) * 128;
  Wr32(voice + 56, static_cast<uint32_t>(off));
  Wr16(voice + 16, static_cast<uint16_t>((Rd16(voice + 16) & ~0x0006) | (p < n ? 0x0002 : 0x0004)));
  // The step per tick that covers the distance in t milliseconds: 512 in 200 ms with a tick of
  // 1280 / 256 = 5 ms gives 12.
  Wr16(voice + 42, static_cast<uint16_t>(int64_t{std::abs(off)} * tick_period() / t / 256));
}

// ---- set-up ----
void LfoSetup(uint32_t voice, int amp, uint8_t w, int delay, int fade) {
  // The two LFO records lie 40 bytes apart, vibrato at +120 and tremolo at +160. The 0 selects the
  // layout of this tone record; the sound-effect version passes 4.
  LfoSetupAt(voice + 120 + 40 * amp, Rd32(voice + 100), 0, amp, w, delay, fade, env_of(voice));
}
void LfoSetupSe(uint32_t voice, int amp, uint8_t w, int delay, int fade) {
  LfoSetupAt(voice + 120 + 40 * amp, Rd32(voice + 100), 4, amp, w, delay, fade, env_of(voice));
}

namespace {
// The tail both set-ups share: expression, volume and the forced register writes.
void finish_setup(uint32_t voice, int pan, uint8_t expression) {
  // Needs the pan base at +30, the mode at +78 and the volume base at +22, so both set-ups call
  // this after computing them.
  PanLaw(voice, pan);
  Wr8(voice + 84, expression);
  UpdateVolume(voice);
  // No computed volume can reach 0xFFFF, so the next VolumeWrite is certain to write both sides.
  Wr16(voice + 26, 0xFFFF);
  Wr16(voice + 28, 0xFFFF);
}
void rate_factor(uint32_t voice) {
  Wr32(voice + 48, 0x7FFFFFFF);
  // The ratio of the sample's rate to 48000 with 16 fraction bits: 48000 gives 0x10000 and 24000
  // gives 0x8000.
  Wr32(voice + 60, (uint32_t{Rd16(Rd32(voice + 112) + 4)} * 65536 / 48000) & 0x1FFFF);
}
}  // namespace

void VoiceSetup(uint32_t voice) {
  const uint32_t p = Rd32(voice + 100), s = Rd32(voice + 104), m = Rd32(voice + 108), ch = chan(voice);
  const int n = Rd8(voice + 67);
  const uint8_t sw = Rd8(m + 40);
  LfoSetup(voice, 0, sw & 0x07, s16(m + 32), s16(m + 34));
  // The vibrato depth is shifted by velocity and by key, the latter in steps per octave from the
  // key at s + 11. The same shift goes to both swing directions.
  const int32_t d = VelDepth(voice, s8(m + 5), Rd8(m + 6), Rd8(m + 7)) + (n - Rd8(s + 11)) * s8(s + 10) / 12;
  Wr16(voice + 36, static_cast<uint16_t>(ClampAdd16(s16(p + 24), d, 0)));
  Wr16(voice + 38, static_cast<uint16_t>(ClampAdd16(s16(p + 26), d, 0)));
  LfoSetup(voice, 1, sw & 0x70, s16(m + 36), s16(m + 38));
  const int32_t e = VelDepth(voice, s8(m + 8), Rd8(m + 9), Rd8(m + 10)) + (n - Rd8(s + 13)) * s8(s + 12) / 12;
  Wr8(voice + 81, static_cast<uint8_t>(ClampAdd8(s8(p + 32), e, 0)));
  Wr8(voice + 82, static_cast<uint8_t>(ClampAdd8(s8(p + 33), e, 0)));
  // Must follow the writes to +36, +38, +81 and +82, which these calls take as the fixed part of
  // the depth.
  SetTremoloDepth(voice, Rd8(ch + 45));
  SetVibratoDepth(voice, Rd8(ch + 46));

  const uint32_t env = env_of(voice);
  const uint64_t shape = VelCurve(Rd8(voice + 72), Rd8(voice + 74), Rd32(env + 16), Rd32(env + 12));
  // Each pair of levels at 128 cancels the division by 0x4000. The product is held in 64 bits
  // because it is multiplied by the cross-fade factor, 65536 for full level, before the final
  // shift.
  const uint64_t base = uint64_t{Rd8(p + 6)} * shape * (uint64_t{Rd8(m + 16)} * Rd8(s + 16)) / 0x4000;
  Wr16(voice + 22, static_cast<uint16_t>(base * CrossFade(voice) >> 16));

  // PanBase branches on this byte, so it must be stored first.
  Wr8(voice + 78, Rd8(p + 12) & 1);
  PanBase(voice, ((n - Rd8(s + 15)) * s8(s + 14) + (n - Rd8(p + 11)) * s8(p + 10)) / 12);
  const uint8_t pp = Rd8(voice + v::kPanPreset);
  // A preset below 128 replaces the channel's pan: 64 is the centre, and 0 and 1 both mean hard
  // left at -63. From 128 up the channel's own value is used.
  const int pan = pp < 128 ? (pp == 0 ? -63 : pp - 64) : s8(ch + 49);
  const uint8_t ep = Rd8(voice + v::kExprPreset);
  finish_setup(voice, pan, ep != 255 ? ep : Rd8(ch + 44));

  // Needed because rate_factor reads the sample rate through this pointer; a noise voice has none.
  if (Rd32(voice + 112) != 0) {
    rate_factor(voice);
    const int16_t bp = s16(voice + v::kBend);
    // A preset that is not negative is a raw 14-bit bend with its centre at 8192; a negative one
    // stands for no preset and takes the channel's current bend.
    SetBend(voice, bp >= 0 ? bp - 8192 : s16(ch + 38));
  }
}

void VoiceSetupSe(uint32_t voice) {
  // One record at +100 supplies all tone data here, so there is no key follow of the depths and no
  // cross-fade.
  const uint32_t r = Rd32(voice + 100), ch = chan(voice);
  const uint8_t sw = Rd8(r + 49);
  LfoSetupSe(voice, 0, sw & 0x07, s16(r + 34), s16(r + 38));
  const int32_t d = VelDepth(voice, s8(r + 42), Rd8(r + 44), Rd8(r + 46));
  Wr16(voice + 36, static_cast<uint16_t>(ClampAdd16(s16(r + 28), d, 0)));
  Wr16(voice + 38, static_cast<uint16_t>(ClampAdd16(s16(r + 30), d, 0)));
  LfoSetupSe(voice, 1, sw & 0x70, s16(r + 36), s16(r + 40));
  const int32_t e = VelDepth(voice, s8(r + 43), Rd8(r + 45), Rd8(r + 47));
  Wr8(voice + 81, static_cast<uint8_t>(ClampAdd8(s8(r + 32), e, 0)));
  Wr8(voice + 82, static_cast<uint8_t>(ClampAdd8(s8(r + 33), e, 0)));
  SetTremoloDepthSe(voice, Rd8(ch + 45));
  SetVibratoDepthSe(voice, Rd8(ch + 46));

  const uint32_t env = env_of(voice);
  // The record's level times the shaped velocity; 128 × 127 gives 16256.
  Wr16(voice + 22, static_cast<uint16_t>(Rd8(r + 3) * VelCurve(Rd8(voice + 72), Rd8(voice + 74), Rd32(env + 16),
                                                                 Rd32(env + 12))));
  Wr8(voice + 78, Rd8(r + 12) & 1);
  PanBaseSe(voice);
  const int pb = Rd8(voice + v::kPanPreset);
  // 64 and 128 both mean the centre. 129 to 191 give 65 to 127, which PanLaw cuts to 63, and 0 or
  // anything above 191 is hard left.
  const int pan = pb == 128 ? 0 : (pb >= 1 && pb <= 191) ? pb - 64 : -63;
  finish_setup(voice, pan, Rd8(ch + 44));
  if (Rd32(voice + 112) != 0) {
    rate_factor(voice);
    // Clears a bend left by an earlier use of the voice record, which PitchWrite would otherwise
    // add.
    Wr32(voice + 52, 0);
  }
}

}  // namespace hsyn
