// Sound device library: the two tables, the register map onto the SPU2 mixer, parameters,
// switches, addresses, core attributes and note/pitch conversion.
#include <cstring>

#include "runtime/iop/sd.h"
#include "runtime/iop/sd_int.h"
#include "runtime/spu2/snd_mixer.h"

namespace sd::detail {

// Turns register accesses into calls on the SPU2 mixer and builds the id-based parameter interface
// on top of them. An id becomes an offset in param_reg, switch_reg or addr_reg, RegWrite and
// RegRead cut it to 0x7FE, and decode tells write_effect and read_effect which mixer call or
// Shadow slot it reaches. The state in g, g_kernel and g_hw is shared with the transfer code.
// Attach installs the hooks, and ResetModuleState sets the idle flags without which VoiceTrans
// refuses a core. Note2Pitch and Pitch2Note touch none of this and work from their arguments and
// kPitchTable.
State g;
Kernel g_kernel;
Hw g_hw;

int k_suspend(int* old) {
  // Zeroed first, so that the caller has a defined value to hand to k_resume even when the slot is
  // empty.
  if (old) *old = 0;
  return g_kernel.suspend ? g_kernel.suspend(g_kernel.user, old) : 0;
}

int k_resume(int old) { return g_kernel.resume ? g_kernel.resume(g_kernel.user, old) : 0; }

// Without a query slot the answer is false, and evf_set and evf_clear then take their thread
// forms.
bool in_intr() { return g_kernel.query && g_kernel.query(g_kernel.user) != 0; }

void evf_set(int id, uint32_t bits) {
  auto fn = in_intr() ? g_kernel.isevf : g_kernel.sevf;
  if (fn) fn(g_kernel.user, id, bits);
}

void evf_clear(int id, uint32_t mask) {
  auto fn = in_intr() ? g_kernel.iclevf : g_kernel.clevf;
  if (fn) fn(g_kernel.user, id, mask);
}

void flush_dcache() {
  if (g_kernel.flush_dcache) g_kernel.flush_dcache(g_kernel.user);
}

// With n = 0 nothing is read and 0 comes back. A caller that must know whether the condition was
// met has to test the returned value itself.
uint16_t wait_reg(uint32_t reg, uint32_t n, bool (*done)(uint16_t value)) {
  uint16_t v = 0;
  uint64_t frames = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t prev = v;
    v = RegRead(reg);
    if (done(v)) break;
    const uint64_t now = g_hw.mixer ? snd_mixer_frames(g_hw.mixer) : 0;
    // The first pass has no earlier read to compare with, hence i > 0. Without a mixer the frame
    // count stays 0, so two equal reads end the wait.
    if (i > 0 && v == prev && now == frames) break;
    frames = now;
  }
  return v;
}

}  // namespace sd::detail

namespace sd {

using namespace detail;

namespace {

// What a register offset (AND 0x7FE) names.
enum Kind : uint8_t {
  K_NONE, K_VOICE, K_MASK, K_CORE, K_CORE_RO, K_ADDR, K_VADDR, K_KON, K_KOFF, K_PORT, K_TCTL,
  K_EEA, K_ENDX, K_IRQINFO, K_HIGH
};

struct Reg {
  Kind kind;
  int core;
  int index;  // voice value, mask, core value or address kind
  int voice;
  int high;  // the high half of a 24-bit mask or a 20-bit address
};

// Expects an offset already cut to 0x7FE and tests the ranges from the top down, because the
// blocks have different distances between cores. Example: 0x5D2 is core 1 with o = 0x1D2, so rel =
// 18, which is voice 1, address kind 1, low half.
Reg decode(uint32_t r) {
  if (r >= 0x7B0) return {r == R_IRQINFO ? K_IRQINFO : K_HIGH, 0, 0, 0, 0};
  if (r >= 0x760) {
    const int core = r >= 0x788;
    const int o = static_cast<int>(r - (core ? 0x788 : 0x760));
    if (o < 0x10) return {K_CORE, core, o / 2, 0, 0};
    if (o < 0x14) return {K_CORE_RO, core, SND_C_MVOLXL + (o - 0x10) / 2, 0, 0};
    return {K_CORE, core, SND_C_COEF8 + (o - 0x14) / 2, 0, 0};
  }
  const int core = r >= 0x400;
  const uint32_t o = r - (core ? 0x400u : 0u);
  // Bit 1 of the offset picks the half. Addresses have the high half at the lower offset and voice
  // masks the low half, so the mask, key and ENDX cases negate this.
  const int hi_first = (o & 2) == 0;  // address pairs: high register first
  // Each voice takes 16 bytes: offset 0x034 is value 2 of voice 3.
  if (o < 0x180) return {K_VOICE, core, static_cast<int>(o >> 1) & 7, static_cast<int>(o >> 4), 0};
  if (o < 0x198) return {K_MASK, core, static_cast<int>(o - 0x180) / 4, 0, !hi_first};
  if (o >= R_SSA && o < R_SSA + 24 * 12) {
    const int rel = static_cast<int>(o - R_SSA);
    return {K_VADDR, core, (rel % 12) / 4, rel / 12, (rel % 4) == 0};
  }
  if (o >= R_ESAH && o < R_EFX_OFS) return {K_ADDR, core, SND_CA_ESA, 0, hi_first};
  if (o >= R_EFX_OFS && o < R_EEA) return {K_ADDR, core, SND_CA_OFS4 + static_cast<int>(o - R_EFX_OFS) / 4, 0, hi_first};
  switch (o) {
    case R_MMIX: return {K_CORE, core, SND_C_MMIX, 0, 0};
    case R_ATTR: return {K_CORE, core, SND_C_ATTR, 0, 0};
    case R_IRQAH:
    case R_IRQAH + 2: return {K_ADDR, core, SND_CA_IRQ, 0, hi_first};
    case R_KON:
    case R_KON + 2: return {K_KON, core, 0, 0, !hi_first};
    case R_KOFF:
    case R_KOFF + 2: return {K_KOFF, core, 0, 0, !hi_first};
    case R_TSAH:
    case R_TSAL: return {K_ADDR, core, SND_CA_TSA, 0, hi_first};
    case R_PORT: return {K_PORT, core, 0, 0, 0};
    case R_TCTL: return {K_TCTL, core, 0, 0, 0};
    case R_ADMA: return {K_CORE, core, SND_C_ADMA, 0, 0};
    case R_EEA: return {K_EEA, core, 0, 0, 0};
    case R_ENDX:
    case R_ENDX + 2: return {K_ENDX, core, 0, 0, !hi_first};
    case R_STAT: return {K_CORE_RO, core, SND_C_STAT, 0, 0};
    default: return {K_NONE, 0, 0, 0, 0};
  }
}

// A 20-bit address with one of its registers replaced.
uint32_t merge(uint32_t address, int high, uint16_t v) {
  // Only 4 bits of a high register count. 0x12345 with its high half set to 3 becomes 0x32345.
  return high ? (address & 0xFFFF) | (uint32_t{v} & 0xF) << 16 : (address & 0xF0000) | v;
}

uint16_t half_of(uint32_t value, int high) { return static_cast<uint16_t>(high ? value >> 16 : value & 0xFFFF); }

// A mask covers 24 voices, so the high register contributes 8 bits.
uint32_t mask_of_half(uint16_t v, int high) { return high ? (uint32_t{v} & 0xFF) << 16 : v; }

// The high registers and TCTL are stored before the mixer is checked, so they hold their values
// with none attached. Other writes are dropped in that case, including the KON and KOFF shadows.
void write_effect(uint32_t r, uint16_t v) {
  SndMixer* m = g_hw.mixer;
  const Reg d = decode(r);
  Shadow& s = g.shadow;
  switch (d.kind) {
    case K_HIGH: s.high[(r - 0x7B0) / 2] = v; return;
    case K_TCTL: s.tctl[d.core] = v; return;
    default: break;
  }
  if (!m) return;
  switch (d.kind) {
    case K_VOICE:
      if (d.index <= SND_V_ENVX) snd_mixer_voice_set(m, d.core, d.voice, d.index, v);
      break;
    case K_MASK: {
      const uint32_t old = snd_mixer_core_mask_get(m, d.core, d.index);
      // One register covers half of the mask, so the other half is carried over: with old =
      // 0xFF1234, writing 1 to the high half gives 0x011234.
      const uint32_t keep = d.high ? 0xFFFFu : 0xFF0000u;
      snd_mixer_core_mask_set(m, d.core, d.index, (old & keep) | mask_of_half(v, d.high));
      break;
    }
    case K_CORE: snd_mixer_core_set(m, d.core, d.index, v); break;
    case K_ADDR:
      snd_mixer_core_addr_set(m, d.core, d.index, merge(snd_mixer_core_addr_get(m, d.core, d.index), d.high, v));
      break;
    case K_VADDR:
      snd_mixer_voice_addr_set(m, d.core, d.voice, d.index,
                               merge(snd_mixer_voice_addr_get(m, d.core, d.voice, d.index), d.high, v));
      break;
    case K_KON:
      // Reading KON returns this copy, not anything from the mixer. The high half is stored after
      // the cut to 8 bits.
      s.kon[d.core][d.high] = static_cast<uint16_t>(mask_of_half(v, d.high) >> (d.high ? 16 : 0));
      snd_mixer_key_on(m, d.core, mask_of_half(v, d.high));
      break;
    case K_KOFF:
      s.koff[d.core][d.high] = static_cast<uint16_t>(mask_of_half(v, d.high) >> (d.high ? 16 : 0));
      snd_mixer_key_off(m, d.core, mask_of_half(v, d.high));
      break;
    case K_PORT: snd_mixer_port_write(m, d.core, &v, 1); break;
    // The end address has a single register, and its low 16 bits are always ones: v = 0xE gives
    // 0xEFFFF.
    case K_EEA: snd_mixer_core_addr_set(m, d.core, SND_CA_EEA, (uint32_t{v} & 0xF) << 16 | 0xFFFF); break;
    case K_ENDX: snd_mixer_endx_clear(m, d.core, mask_of_half(v, d.high)); break;
    case K_IRQINFO: snd_mixer_irqinfo_set(m, v); break;
    default: break;  // read-only or nothing there
  }
}

// Shadowed registers answer before the mixer is checked. Without a mixer everything else reads 0,
// as do offsets that decode to K_NONE.
uint16_t read_effect(uint32_t r) {
  SndMixer* m = g_hw.mixer;
  const Reg d = decode(r);
  const Shadow& s = g.shadow;
  switch (d.kind) {
    case K_HIGH: return s.high[(r - 0x7B0) / 2];
    case K_TCTL: return s.tctl[d.core];
    case K_KON: return s.kon[d.core][d.high];
    case K_KOFF: return s.koff[d.core][d.high];
    default: break;
  }
  if (!m) return 0;
  switch (d.kind) {
    case K_VOICE: return snd_mixer_voice_get(m, d.core, d.voice, d.index);
    case K_MASK: return half_of(snd_mixer_core_mask_get(m, d.core, d.index), d.high);
    case K_CORE:
    case K_CORE_RO: return snd_mixer_core_get(m, d.core, d.index);
    case K_ADDR: return half_of(snd_mixer_core_addr_get(m, d.core, d.index), d.high);
    case K_VADDR: return half_of(snd_mixer_voice_addr_get(m, d.core, d.voice, d.index), d.high);
    case K_PORT: return snd_mixer_port_read(m, d.core);
    case K_EEA: return static_cast<uint16_t>(snd_mixer_core_addr_get(m, d.core, SND_CA_EEA) >> 16);
    case K_ENDX: return half_of(snd_mixer_endx(m, d.core), d.high);
    case K_IRQINFO: return snd_mixer_irqinfo(m);
    default: return 0;
  }
}

// Register offsets of the parameter table.
constexpr uint16_t kParamReg[41] = {
    0x000, 0x002, 0x004, 0x006, 0x008, 0x00A, 0x00C, 0x00E, 0x198, 0x760, 0x762, 0x764, 0x766, 0x768,
    0x76A, 0x76C, 0x76E, 0x770, 0x772, 0x180, 0x184, 0x1A0, 0x1A4, 0x340, 0x188, 0x18C, 0x190, 0x194,
    0x2E0, 0x33C, 0x1A8, 0x19C, 0x1C0, 0x1C4, 0x1C8, 0x19A, 0x1A8, 0x1AC, 0x1AE, 0x1B0, 0x344};
// The top byte of an id indexes kParamReg. 0x28 is its last entry, 40, so a longer table needs a
// higher bound here and a shorter one a lower bound.
constexpr uint32_t kMaxId = 0x28FF;
constexpr int kEffectEndIndex = 29;
constexpr int kLoopIndex = 33, kNextIndex = 34;

// Bits 1-5 of an id are the voice and bit 0 the core; bit 7 selects the 40-byte core distance of
// the volume block. Example: 0x0203 gives 0x004 + 0x10 + 0x400 = 0x414, and 0x0981 gives 0x760 +
// 40 = 0x788.
uint32_t param_reg(uint32_t id) {
  uint32_t r = kParamReg[id >> 8] + (id & 0x3E) * 8;
  if (id & 1) r += (id & 0x80) ? 40 : 0x400;
  return r;
}

uint32_t switch_reg(uint32_t id) { return kParamReg[id >> 8] + 0x400 * (id & 1); }

// Voice addresses lie 12 bytes apart, not 16 as in param_reg. Example: 0x2105 is entry 33, core 1,
// voice 2, so 0x1C4 + 0x400 + 24 = 0x5DC.
uint32_t addr_reg(uint32_t id) { return switch_reg(id) + ((id & 0x3E) >> 1) * 12; }

// Semitones floor(32768 * 2^(n/12)), n = 0..11, then fine steps floor(32768 * 2^(k/1536)),
// k = 0..127.
constexpr uint16_t kPitchTable[140] = {
    32768, 34716, 36780, 38967, 41285, 43740, 46340, 49096, 52015, 55108,
    58385, 61857, 32768, 32782, 32797, 32812, 32827, 32842, 32856, 32871,
    32886, 32901, 32916, 32931, 32945, 32960, 32975, 32990, 33005, 33020,
    33035, 33050, 33065, 33080, 33094, 33109, 33124, 33139, 33154, 33169,
    33184, 33199, 33214, 33229, 33244, 33259, 33274, 33289, 33304, 33319,
    33334, 33349, 33364, 33379, 33394, 33410, 33425, 33440, 33455, 33470,
    33485, 33500, 33515, 33530, 33546, 33561, 33576, 33591, 33606, 33621,
    33636, 33652, 33667, 33682, 33697, 33712, 33728, 33743, 33758, 33773,
    33789, 33804, 33819, 33834, 33850, 33865, 33880, 33896, 33911, 33926,
    33941, 33957, 33972, 33987, 34003, 34018, 34033, 34049, 34064, 34080,
    34095, 34110, 34126, 34141, 34157, 34172, 34187, 34203, 34218, 34234,
    34249, 34265, 34280, 34296, 34311, 34327, 34342, 34358, 34373, 34389,
    34404, 34420, 34435, 34451, 34466, 34482, 34497, 34513, 34528, 34544,
    34560, 34575, 34591, 34606, 34622, 34638, 34653, 34669, 34685, 34700};
constexpr int kFine = 12;  // where the fine steps begin

// An entry of the joined table; indices outside it count 0.
uint32_t pitch_entry(int i) { return i >= 0 && i < 140 ? kPitchTable[i] : 0; }

// The S/PDIF shadow words of an output mode (0..3): they only need to read back.
constexpr uint16_t kSpdifOut[4] = {0xC032, 0xC03A, 0xC02A, 0xC022};

}  // namespace

// Both tables are copied, so the caller's structs need not outlive the call. Null empties a table,
// and its hooks are then skipped.
void Attach(const Kernel* kernel, const Hw* hw) {
  g_kernel = kernel ? *kernel : Kernel{};
  g_hw = hw ? *hw : Hw{};
}

// Handlers, event flag ids and register shadows are lost, while the tables from Attach survive.
// The idle flags must end up 1, since VoiceTrans takes 0 for a transfer that nobody has collected.
void ResetModuleState() {
  std::memset(static_cast<void*>(&g), 0, sizeof g);
  g.core[0].idle = g.core[1].idle = 1;
}

// Sync comes first and pre_write still sees the mixer as it was before the change. The cut lets
// full addresses through, 0xBF90019A becoming 0x19A, while trace is given reg as passed.
void RegWrite(uint32_t reg, uint16_t value) {
  if (g_hw.sync) g_hw.sync(g_hw.user);
  const uint32_t r = reg & 0x7FE;
  if (g_hw.pre_write) g_hw.pre_write(g_hw.user, r, value);
  write_effect(r, value);
  if (g_hw.trace) g_hw.trace(g_hw.user, 'W', reg, value);
}

uint16_t RegRead(uint32_t reg) {
  if (g_hw.sync) g_hw.sync(g_hw.user);
  const uint16_t v = read_effect(reg & 0x7FE);
  if (g_hw.trace) g_hw.trace(g_hw.user, 'R', reg, v);
  return v;
}

void SetParam(uint32_t id, uint16_t value) {
  if (id <= kMaxId) RegWrite(param_reg(id), value);
}

uint16_t GetParam(uint32_t id) { return id <= kMaxId ? RegRead(param_reg(id)) : 0; }

// Low half first, in two separate writes. For KON this means voices 0-15 and 16-23 are keyed by
// two mixer calls. Bits 24-31 are dropped.
void SetSwitch(uint32_t id, uint32_t value) {
  if (id > kMaxId) return;
  const uint32_t r = switch_reg(id);
  RegWrite(r, static_cast<uint16_t>(value & 0xFFFF));
  RegWrite(r + 2, static_cast<uint16_t>((value >> 16) & 0xFF));
}

uint32_t GetSwitch(uint32_t id) {
  if (id > kMaxId) return 0;
  const uint32_t r = switch_reg(id);
  const uint32_t lo = RegRead(r);
  return lo | uint32_t{RegRead(r + 2)} << 16;
}

// Takes a byte address, while the registers hold 16-bit words aligned to 8, so the low 4 bits are
// lost. Example: 0x2101E writes 1 and 0x0808, which GetAddr returns as 0x21010.
void SetAddr(uint32_t id, uint32_t address) {
  if (id > kMaxId) return;
  const uint32_t r = addr_reg(id);
  RegWrite(r, static_cast<uint16_t>(address >> 17));
  if ((id >> 8) != kEffectEndIndex) RegWrite(r + 2, static_cast<uint16_t>((address >> 1) & 0xFFF8));
}

uint32_t GetAddr(uint32_t id) {
  if (id > kMaxId) return 0;
  const uint32_t r = addr_reg(id);
  const uint32_t index = id >> 8;
  const uint32_t hi = RegRead(r);
  // The filled low bits match what a write to this register stores: 0xE reads back as byte address
  // 0x1DFFFF.
  if (index == kEffectEndIndex) return hi << 17 | 0x1FFFF;
  const uint32_t lo = RegRead(r + 2);
  uint32_t a = hi << 17 | lo << 1;
  if (index == kLoopIndex || index == kNextIndex) {
    // A playing voice moves these: a second pair that differs is the later one.
    const uint32_t hi2 = RegRead(r);
    const uint32_t lo2 = RegRead(r + 2);
    a = hi2 << 17 | lo2 << 1;
  }
  return a;
}

// Bit 0 picks the core and the other bits the attribute; number 10 is common to both cores and
// ignores bit 0. An unknown attribute returns 0 with nothing written.
int SetCoreAttr(uint32_t attribute, uint32_t value) {
  const int core = attribute & 1;
  const uint32_t a = attribute & ~1u;
  int old = 0;
  if (a == 10) {
    const uint32_t mode = value & 0xF;
    if (mode > 3) return kErrArg;
    const uint32_t media = value & 0xF00;
    k_suspend(&old);
    RegWrite(R_SPDIF_OUT, kSpdifOut[mode]);
    // A media value other than 0x400 and 0x800 falls back to 0x900. Example: value 0x401 has mode
    // 1 and media 0x400, so 0x402 is written.
    RegWrite(R_SPDIF_MODE, static_cast<uint16_t>((media == 0x400 || media == 0x800 ? media : 0x900) |
                                                 (mode == 1 ? 2 : 0)));
    RegWrite(R_SPDIF_MEDIA, (value & 0x80) ? 0x8000 : 0x200);
    // Kept whole, so that GetCoreAttr returns the value as passed and not the register contents.
    g.spdif_mode = value;
    k_resume(old);
    return 0;
  }
  uint16_t mask = 0, bits = 0;
  switch (a) {
    case 8: mask = 0x3F00; bits = static_cast<uint16_t>((value & 0x3F) << 8); break;
    case 2: mask = 0x80; bits = static_cast<uint16_t>((value & 1) << 7); break;
    case 4: mask = 0x40; bits = static_cast<uint16_t>((value & 1) << 6); break;
    case 6: mask = 0x4000; bits = static_cast<uint16_t>((value & 1) << 14); break;
    case 0:
    case 12:
    case 14: mask = 1; bits = static_cast<uint16_t>(value & 1); break;
    default: return 0;
  }
  const uint32_t r = creg(core, R_ATTR);
  // The read and the write must stay together: DmaIsr and Spu2Isr change other bits of the same
  // register, and a change made in between would be undone.
  k_suspend(&old);
  RegWrite(r, static_cast<uint16_t>((RegRead(r) & ~mask) | bits));
  k_resume(old);
  return 0;
}

// Attributes 0, 12 and 14 can be set, but they read as 0 here.
uint32_t GetCoreAttr(uint32_t attribute) {
  const int core = attribute & 1;
  switch (attribute & ~1u) {
    case 8: return (RegRead(creg(core, R_ATTR)) >> 8) & 0x3F;
    case 2: return (RegRead(creg(core, R_ATTR)) >> 7) & 1;
    case 4: return (RegRead(creg(core, R_ATTR)) >> 6) & 1;
    case 6: return (RegRead(creg(core, R_ATTR)) >> 14) & 1;
    case 10: return g.spdif_mode;
    default: return 0;
  }
}

// The whole semitones in the fine part move into n, the rest indexes the fine steps, and the
// product of both table entries is scaled by octave. Example: note equal to center with no fine
// part gives 32768 * 32768 >> 16 = 16384, then shift -2 makes it 4096. One semitone lower uses
// entry 11 with shift -3 and gives 3866.
uint16_t Note2Pitch(uint16_t center_note, uint16_t center_fine, uint16_t note, int16_t fine) {
  const auto f = static_cast<int16_t>(fine + center_fine);
  const auto n = static_cast<int16_t>(note + f / 128 - center_note);
  const int r = f % 128;
  const int octave = n / 12;
  int s = n % 12;
  int shift = octave - 2;
  // C++ division rounds toward zero, so a negative remainder has to borrow an octave. With note
  // equal to center and f = -1, s becomes 12, si 11 and fi 127, which gives 4094, just under 4096.
  if (s < 0 || (s == 0 && r < 0)) {
    s += 12;
    shift = octave - 3;
  }
  const int si = r < 0 ? s + f / 128 - 1 : s;
  const int fi = r < 0 ? f + 128 : r;
  uint64_t value = (uint64_t{pitch_entry(si)} * pitch_entry(kFine + fi)) >> 16;
  // Adds half of the divisor to round to nearest. The test for 32 keeps very low notes from
  // shifting by more than the width of the value, which C++ leaves undefined.
  if (shift < 0) value = -shift >= 32 ? 0 : (value + (uint64_t{1} << (-shift - 1))) >> -shift;
  return static_cast<uint16_t>(value);
}

// Works backwards from the highest set bit: b is the octave, i the semitone and j the fine step.
// Pitches above 0x3FFF count as 0x3FFF.
uint16_t Pitch2Note(uint16_t center_note, uint16_t center_fine, uint16_t pitch) {
  const uint32_t p = pitch < 0x3FFF ? pitch : 0x3FFF;
  int b = 0;
  for (int bit = 13; bit > 0; --bit)
    if (p & (1u << bit)) {
      b = bit;
      break;
    }
  // Moves the highest set bit to bit 15, so that q lies in the same range as the table, 32768 and
  // up. Pitch 0 stays 0 and ends at i = 0.
  const uint32_t q = (p << (15 - b)) & 0xFFFF;
  int i = 11;
  while (i > 0 && kPitchTable[i] > q) --i;
  const uint32_t r = (q << 15) / kPitchTable[i];
  // Stops one past the matching fine step, so an exact semitone gives j = 1. The mask 0x7E below
  // removes that 1 again when center_fine is even.
  int j = 128;
  while (j > 1 && kPitchTable[kFine + j - 1] > r) --j;
  const uint32_t x = center_fine + static_cast<uint32_t>(j);
  // The note goes to the high byte and the fine part to the low byte. Adding 0x7000 and cutting to
  // 16 bits takes away 144 semitones, the 12 octaves of b = 12. Example: pitch 0x1000 with center
  // 60 gives 0xCC00 + 0x7000, which is cut to 0x3C00, note 60 again.
  return static_cast<uint16_t>(((center_note + 12 * b + i + (x >> 7)) << 8) + (x & 0x7E) + 0x7000);
}

}  // namespace sd
