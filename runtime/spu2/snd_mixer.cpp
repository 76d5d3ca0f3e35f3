// SPU2 mixer: the module, its registers and its transfers. Creation and reset, the voice and core
// registers (with what the mix keeps from them), key-on and key-off, the test seams, the data
// port, DMA and AutoDMA. The mix itself is in snd_mixer_run.cpp; snd_mixer_int.h lists the files.
#include "runtime/spu2/snd_mixer.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "runtime/spu2/snd_mixer_int.h"
#include "runtime/spu2/snd_mixer_voice.h"

namespace sndmix {
namespace {

// The sustain counter's increment when it does not depend on the level, else -1.
inline int32_t sustain_inc(uint16_t a2) {
  // Bit 15 set with bit 14 clear is the one mode whose increment changes with the level. The -1
  // makes voice_settings keep the voice out of group.
  if ((a2 & 0x8000) && !(a2 & 0x4000)) return -1;
  const int s = (a2 >> 8) & 0x1F;
  // From 12 on each step halves the increment: 12 gives 0x4000, 26 gives 1, and 27 and above shift
  // it down to 0.
  int32_t inc = s >= 12 ? 0x8000 >> (s - 11) : 0x8000;
  // A slow rate still has to advance, so 0 becomes 1, except when bits 6 to 12 are all ones: that
  // rate stays at 0 and the counter stands still.
  if (inc == 0 && ((a2 >> 6) & 0x7F) != 0x7F) inc = 1;
  return inc;
}

using VoiceRun = SndVoiceRun;
// Works out what the mix needs from the raw registers and is stored in the voice's run. Whoever
// changes a volume, the pitch or adsr2 must call it again, as snd_mixer_voice_set does after its
// switch.
VoiceRun voice_settings(const SndVoice& v) {
  VoiceRun r;
  r.fixed = !(v.vol_l & 0x8000) && !(v.vol_r & 0x8000);
  r.sus_inc = sustain_inc(v.adsr2);
  r.group = r.fixed && r.sus_inc >= 0;
  r.step = std::min<uint32_t>(v.pitch, 0x4000);
  // A fixed volume has 15 bits, and doubling moves bit 14 into the sign: 0x3FFF becomes 0x7FFE,
  // and 0x4000 becomes -32768.
  r.fix_l = static_cast<int16_t>(static_cast<uint16_t>(v.vol_l << 1));
  r.fix_r = static_cast<int16_t>(static_cast<uint16_t>(v.vol_r << 1));
  return r;
}

// Clears the whole core, including any running transfer, without an event. The run settings are
// computed even though the registers are zero, because a zero adsr2 still means an increment of
// 0x8000.
void core_init(SndCore& c) {
  std::memset(&c, 0, sizeof c);
  c.stat = 0x80;
  c.eea = kAddrMask;
  for (SndVoice& v : c.v) v.run = voice_settings(v);
  core_levels_init(c);
}

}  // namespace

// The rows of VoiceSums the voices of a core can add to (a routing class of a voice's mix
// switches): bit k for left class k, bit 4 + k for right class k.
uint8_t sum_rows(const SndCore& c) {
  // A voice's class is its dry bit plus twice its effect bit, and each term asks whether any of
  // the 24 voices is in that class. With dry = 0xFFFFFF and fx = 0x000003, voices 0 and 1 are in
  // class 3 and the rest in class 1, which gives 0xA.
  auto rows = [](uint32_t dry, uint32_t fx) {
    return uint32_t{(~(dry | fx) & 0xFFFFFF) != 0} | uint32_t{(dry & ~fx) != 0} << 1 |
           uint32_t{(fx & ~dry) != 0} << 2 | uint32_t{(dry & fx) != 0} << 3;
  };
  return static_cast<uint8_t>(rows(c.masks[SND_M_VMIXL], c.masks[SND_M_VMIXEL]) |
                              rows(c.masks[SND_M_VMIXR], c.masks[SND_M_VMIXER]) << 4);
}

namespace {

// Ends the feeding, not the playing: adma_queued is untouched, so blocks already fetched are kept.
void adma_end(SndCore& c) {
  c.adma_active = 0;
  c.adma_left = 0;
  c.dma_busy = 0;
  c.stat |= 0x80;
}

}  // namespace

// Tops the AutoDMA queue up to two blocks from the feed.
void adma_refill(SndMixer* m, int ci) {
  SndCore& c = m->core[ci];
  while (c.adma_active && c.adma_left > 0 && c.adma_queued < 2) {
    int16_t* block = c.adma_block[c.adma_queued];
    // The last fetch may be shorter than a block, and without a callback nothing is fetched at
    // all. Clearing first makes the rest silence, since all 1024 bytes are copied into sound
    // memory below.
    std::memset(block, 0, 1024);
    const uint32_t n = std::min<uint32_t>(c.adma_left, 1024);
    if (m->adma) m->adma(m->user, ci, c.adma_src, block, n);
    trace(m, SND_T_ADMA_DATA, ci, 0, 0, block, n);
    // Bit 8 of the frame count picks which 256-halfword half of the input buffers is written. For
    // core 1 at frame 300 the left block goes to 0x2500 and the right one to 0x2700.
    const uint32_t half = static_cast<uint32_t>((m->frames >> 8) & 1) * 0x100;
    const uint32_t dl = 0x2000 + 0x400 * ci + half, dr = 0x2200 + 0x400 * ci + half;
    std::memcpy(&m->ram[dl], block, 512);
    std::memcpy(&m->ram[dr], block + 256, 512);
    // Both blocks start on a multiple of 0x100, so dropping the low eight bits matches an IRQ
    // address anywhere inside either of them.
    irq_test(m, [dl, dr](uint32_t irqa) {
      return (irqa & 0xFFF00) == dl || (irqa & 0xFFF00) == dr;
    });
    // The counts move on before the event is sent, so a handler that starts the next transfer from
    // it finds this one finished, and the loop then continues with the new values.
    c.adma_queued++;
    c.adma_src += n;
    c.adma_left -= n;
    if (c.adma_left == 0) {
      adma_end(c);
      if (m->event) m->event(m->user, SND_EVENT_DMA_END, ci);
    }
  }
}

}  // namespace sndmix

using namespace sndmix;

namespace {
constexpr size_t kMixerAlign = alignof(SndMixer) > 64 ? alignof(SndMixer) : 64;
constexpr size_t kMixerBytes = sizeof(SndMixer);
// Rounding with a mask needs a power of two, and at least 16 leaves room for the saved pointer in
// front of the mixer.
static_assert(kMixerAlign >= 16 && (kMixerAlign & (kMixerAlign - 1)) == 0);
}  // namespace

SndMixer* snd_mixer_create() {
  // calloc hands out fresh pages from the system without writing them: sound memory the game
  // never uses is not faulted in (a memset would touch all of it). Aligned here as the vectors
  // need (calloc guarantees only 16 bytes); the block's own address sits just before the mixer.
  void* raw = std::calloc(1, kMixerBytes + kMixerAlign);
  if (!raw) return nullptr;
  // Adding the full alignment before rounding down leaves a gap of 16 to 64 bytes at 64-byte
  // alignment: a block ending in 0x30 gives 0x40, one ending in 0x40 gives 0x80. The extra
  // kMixerAlign bytes of the allocation cover it.
  const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + kMixerAlign) & ~uintptr_t{kMixerAlign - 1};
  std::memcpy(reinterpret_cast<void*>(at - sizeof raw), &raw, sizeof raw);
  if (!g_chosen) simd_choose(SND_SIMD_AUTO);
  SndMixer* m = reinterpret_cast<SndMixer*>(at);
  core_init(m->core[0]);
  core_init(m->core[1]);
  m->fx_out = 1;
  return m;
}

// Accepts null or a pointer from snd_mixer_create. The address to free is read from just before
// the mixer, so any other pointer would free garbage.
void snd_mixer_destroy(SndMixer* m) {
  if (!m) return;
  void* raw;
  std::memcpy(&raw, reinterpret_cast<const char*>(m) - sizeof raw, sizeof raw);
  std::free(raw);
}

// Sound memory, callbacks and the mode set by snd_mixer_set_mode survive; the cores, the IRQ
// status and the frame count start again.
void snd_mixer_reset(SndMixer* m) {
  trace(m, SND_T_RESET, 0, 0, 0);
  core_init(m->core[0]);
  core_init(m->core[1]);
  m->irq_status = 0;
  m->frames = 0;
  m->vb_runs = 0;
}

void snd_mixer_set_mode(SndMixer* m, int interpolation, int effect_enable) {
  trace(m, SND_T_MODE, 0, static_cast<uint32_t>(interpolation), static_cast<uint32_t>(effect_enable));
  m->interp = interpolation;
  m->fx_out = effect_enable;
}

// Either function may be null: events are then dropped, and AutoDMA runs on with silent blocks.
void snd_mixer_set_callbacks(SndMixer* m, SndMixerEventFn event, SndMixerAdmaFn adma, void* user) {
  m->event = event;
  m->adma = adma;
  m->user = user;
}

// Gives direct access to sound memory. Writes through this pointer are neither traced nor tested
// against the IRQ addresses, unlike the port and DMA paths.
int16_t* snd_mixer_ram(SndMixer* m) { return m->ram; }
uint64_t snd_mixer_frames(const SndMixer* m) { return m->frames; }

void snd_mixer_voice_set(SndMixer* m, int core, int voice, int kind, uint16_t value) {
  // Traced before the voice number is checked, so a rejected call is in the trace as well.
  trace(m, SND_T_VOICE, core, static_cast<uint32_t>(voice & 0xFF) | static_cast<uint32_t>(kind) << 8, value);
  if (!voice_ok(voice)) return;
  SndVoice& v = core_of(m, core).v[voice];
  switch (kind) {
    case SND_V_VOLL: v.vol_l = value; break;
    case SND_V_VOLR: v.vol_r = value; break;
    case SND_V_PITCH: v.pitch = value; break;
    case SND_V_ADSR1: v.adsr1 = value; break;
    case SND_V_ADSR2: v.adsr2 = value; break;
    case SND_V_ENVX: v.env = static_cast<int16_t>(value); break;
    default: break;
  }
  v.run = voice_settings(v);
}

uint16_t snd_mixer_voice_get(const SndMixer* m, int core, int voice, int kind) {
  if (!voice_ok(voice)) return 0;
  const SndVoice& v = core_of(m, core).v[voice];
  switch (kind) {
    case SND_V_VOLL: return v.vol_l;
    case SND_V_VOLR: return v.vol_r;
    case SND_V_PITCH: return v.pitch;
    case SND_V_ADSR1: return v.adsr1;
    case SND_V_ADSR2: return v.adsr2;
    case SND_V_ENVX: return static_cast<uint16_t>(v.env);
    case SND_V_OUTL: return static_cast<uint16_t>(v.out_l);
    case SND_V_OUTR: return static_cast<uint16_t>(v.out_r);
    default: return 0;
  }
}

void snd_mixer_voice_addr_set(SndMixer* m, int core, int voice, int kind, uint32_t address) {
  trace(m, SND_T_VOICE_ADDR, core, static_cast<uint32_t>(voice & 0xFF) | static_cast<uint32_t>(kind) << 8, address);
  if (!voice_ok(voice)) return;
  m->vb_runs = 0;
  SndVoice& v = core_of(m, core).v[voice];
  address &= kAddrMask;
  switch (kind) {
    case SND_VA_START: v.start = address; break;
    case SND_VA_LOOP:
      v.loop = address;
      v.loop_fixed = 1;
      v.loop_written = 1;
      break;
    case SND_VA_NEXT: v.next = address; break;
    default: break;
  }
}

uint32_t snd_mixer_voice_addr_get(const SndMixer* m, int core, int voice, int kind) {
  if (!voice_ok(voice)) return 0;
  const SndVoice& v = core_of(m, core).v[voice];
  switch (kind) {
    case SND_VA_START: return v.start;
    case SND_VA_LOOP: return v.loop;
    case SND_VA_NEXT: return v.next;
    default: return 0;
  }
}

int snd_mixer_voice_phase(const SndMixer* m, int core, int voice) {
  return voice_ok(voice) ? core_of(m, core).v[voice].phase : SND_PH_OFF;
}

void snd_mixer_key_on(SndMixer* m, int core, uint32_t mask) {
  trace(m, SND_T_KEY_ON, core, 0, mask);
  m->vb_runs = 0;
  SndCore& c = core_of(m, core);
  for (int i = 0; i < 24; i++) {
    if (!(mask & (1u << i))) continue;
    SndVoice& v = c.v[i];
    // A loop address written since the last key-on counts as fixed for this sound. The written
    // flag is then used up, so another key-on without a new write clears loop_fixed.
    v.loop_fixed = v.loop_written;
    v.loop_written = 0;
    v.phase = SND_PH_ATTACK;
    c.voices_on = true;
    v.env = 0;
    v.env_ctr = 0;
    // Playback starts at the beginning of an 8-halfword block: a start of 0x1005 plays from
    // 0x1000.
    v.next = v.start & ~7u;
    v.counter = 0;
    c.endx &= ~(1u << i);
    // A new sound starts from silence: no history, a zero predictor state.
    std::memset(v.hist, 0, sizeof v.hist);
    // Fetches the first block at once. voice_block works on the voice itself, so the address, loop
    // flags and history have to be set before it.
    v.cur = static_cast<uint16_t>(voice_block(m, v, 0, 0));
  }
}

void snd_mixer_key_off(SndMixer* m, int core, uint32_t mask) {
  trace(m, SND_T_KEY_OFF, core, 0, mask);
  SndCore& c = core_of(m, core);
  for (int i = 0; i < 24; i++) {
    SndVoice& v = c.v[i];
    // A voice that is off stays off, since release would set it going again. The others keep their
    // envelope level and fall from there.
    if (!(mask & (1u << i)) || v.phase == SND_PH_OFF) continue;
    v.phase = SND_PH_RELEASE;
    v.env_ctr = 0;
  }
}

void snd_mixer_adpcm_decode(const int16_t* block, int32_t* s1, int32_t* s2, int16_t out[28]) {
  // Keep the state in the range the decoder itself produces.
  int32_t a = clamp16(*s1), b = clamp16(*s2);
  // One header halfword and seven data halfwords of four 4-bit samples each make the 28 outputs. a
  // and b are updated in place and handed back for the next block.
  decode_block(static_cast<uint16_t>(block[0]), block + 1, a, b, out);
  *s1 = a;
  *s2 = b;
}

void snd_mixer_env_step(int32_t* level, int32_t* counter, int shift, int step, int exponential,
                        int decrease, int negative_phase, int rate_max) {
  // Arguments are folded into the ranges the registers can express. A step of 0..3 is a sweep
  // register's step value k, signed by the direction bits as the sweep does; any other step has
  // been signed already (an envelope phase's 7 - k or k - 8).
  int32_t l = clamp16(*level), c = *counter & 0xFFFF;
  // For k = 1 this gives 6 when the two flags agree and -7 when they differ. Signed steps lie in
  // 4..7 or -8..-5, so they cannot be mistaken for a raw 0..3.
  if (step >= 0 && step <= 3) step = (decrease != 0) == (negative_phase != 0) ? 7 - step : step - 8;
  env_step(l, c, std::clamp(shift, 0, 31), std::clamp(step, -8, 7), exponential != 0,
           decrease != 0, negative_phase != 0, rate_max != 0);
  *level = l;
  *counter = c;
}

void snd_mixer_core_set(SndMixer* m, int core, int kind, uint16_t value) {
  trace(m, SND_T_CORE, core, static_cast<uint32_t>(kind), value);
  const int ci = core & 1;
  SndCore& c = m->core[ci];
  if (kind >= 8 && kind <= 17) {
    c.coef[kind - 8] = static_cast<int16_t>(value);
    return;
  }
  switch (kind) {
    case SND_C_MVOLL: c.mvol_l = value; break;
    case SND_C_MVOLR: c.mvol_r = value; break;
    case SND_C_EVOLL: c.evol_l = value; break;
    case SND_C_EVOLR: c.evol_r = value; break;
    case SND_C_AVOLL: c.avol_l = value; break;
    case SND_C_AVOLR: c.avol_r = value; break;
    case SND_C_BVOLL: c.bvol_l = value; break;
    case SND_C_BVOLR: c.bvol_r = value; break;
    case SND_C_MMIX:
      c.mmix = value;
      for (int i = 0; i < 8; i++) {
        // Which register bit drives each switch: a value of 0x0200 turns on mix_on[0] alone. The
        // switches are stored as all ones or all zeros, so they can serve as masks.
        static constexpr int kBit[8] = {9, 5, 8, 4, 11, 7, 10, 6};
        c.mix_on[i] = (value >> kBit[i] & 1) ? -1 : 0;
      }
      break;
    case SND_C_ATTR:
      // Clearing bit 0x40 also withdraws this core's pending IRQ, bit 4 for core 0 and 8 for core
      // 1.
      if (!(value & 0x40)) m->irq_status &= static_cast<uint16_t>(~(4 << ci));
      // Acts on the change of bit 15 from 0 to 1, so it must compare with the old attr before that
      // is overwritten.
      if ((value & 0x8000) && !(c.attr & 0x8000)) c.stat |= 0x80;
      c.attr = value;
      break;
    case SND_C_ADMA:
      c.admac = value;
      // Each core watches its own bit, value 1 for core 0 and 2 for core 1. Clearing it throws
      // away the queued blocks and ends a running transfer without an event.
      if (!(value & (1 << ci))) {
        c.adma_queued = 0;
        c.adma_pos = 0;
        if (c.adma_active) adma_end(c);
      }
      break;
    default: break;  // read-only or unknown
  }
}

uint16_t snd_mixer_core_get(const SndMixer* m, int core, int kind) {
  const SndCore& c = core_of(m, core);
  if (kind >= 8 && kind <= 17) return static_cast<uint16_t>(c.coef[kind - 8]);
  switch (kind) {
    case SND_C_MVOLL: return c.mvol_l;
    case SND_C_MVOLR: return c.mvol_r;
    case SND_C_EVOLL: return c.evol_l;
    case SND_C_EVOLR: return c.evol_r;
    case SND_C_AVOLL: return c.avol_l;
    case SND_C_AVOLR: return c.avol_r;
    case SND_C_BVOLL: return c.bvol_l;
    case SND_C_BVOLR: return c.bvol_r;
    case SND_C_MMIX: return c.mmix;
    case SND_C_ATTR: return c.attr;
    case SND_C_ADMA: return c.admac;
    // The two MVOLX reads return the current master level, which can differ from the value written
    // to MVOLL or MVOLR.
    case SND_C_MVOLXL: return static_cast<uint16_t>(c.mswl_level);
    case SND_C_MVOLXR: return static_cast<uint16_t>(c.mswr_level);
    case SND_C_STAT: return c.stat;
    default: return 0;
  }
}

void snd_mixer_core_addr_set(SndMixer* m, int core, int kind, uint32_t address) {
  trace(m, SND_T_CORE_ADDR, core, static_cast<uint32_t>(kind), address);
  SndCore& c = core_of(m, core);
  address &= kAddrMask;
  switch (kind) {
    case SND_CA_IRQ: c.irqa = address; break;
    case SND_CA_TSA: c.tsa = address; break;
    case SND_CA_ESA:
      c.esa = address;
      // A new start address also puts the reverb position back to it; a new end address leaves the
      // position alone. Both, like the offsets, need reverb_regs to be run again.
      c.cur = address;
      reverb_regs(c);
      break;
    case SND_CA_EEA:
      c.eea = address;
      reverb_regs(c);
      break;
    default:
      if (kind >= 4 && kind <= 25) {
        c.ofs[kind - 4] = address;
        reverb_regs(c);
      }
      break;
  }
}

uint32_t snd_mixer_core_addr_get(const SndMixer* m, int core, int kind) {
  const SndCore& c = core_of(m, core);
  switch (kind) {
    case SND_CA_IRQ: return c.irqa;
    case SND_CA_TSA: return c.tsa;
    case SND_CA_ESA: return c.esa;
    case SND_CA_EEA: return c.eea;
    default: return kind >= 4 && kind <= 25 ? c.ofs[kind - 4] : 0;
  }
}

void snd_mixer_core_mask_set(SndMixer* m, int core, int kind, uint32_t mask) {
  trace(m, SND_T_CORE_MASK, core, static_cast<uint32_t>(kind), mask);
  if (kind < 0 || kind >= 6) return;
  SndCore& c = core_of(m, core);
  c.masks[kind] = mask & 0xFFFFFF;
  auto bit = [&c](int k, int vi) { return c.masks[k] >> vi & 1; };
  // Turns the six masks round into one byte per voice: bits 0 and 1 are the left class used by
  // sum_rows, bits 2 and 3 the right one, bit 4 noise and bit 5 pitch modulation. Voice 0 has no
  // voice before it to be modulated by, so its bit 5 stays 0.
  for (int vi = 0; vi < 24; vi++)
    c.route[vi] = static_cast<uint8_t>(bit(SND_M_VMIXL, vi) | bit(SND_M_VMIXEL, vi) << 1 |
                                       bit(SND_M_VMIXR, vi) << 2 | bit(SND_M_VMIXER, vi) << 3 |
                                       bit(SND_M_NON, vi) << 4 |
                                       (vi != 0 ? bit(SND_M_PMON, vi) : 0u) << 5);
  c.sum_rows = sum_rows(c);
}

uint32_t snd_mixer_core_mask_get(const SndMixer* m, int core, int kind) {
  return kind >= 0 && kind < 6 ? core_of(m, core).masks[kind] : 0;
}

uint32_t snd_mixer_endx(const SndMixer* m, int core) { return core_of(m, core).endx; }
void snd_mixer_endx_clear(SndMixer* m, int core, uint32_t mask) {
  trace(m, SND_T_ENDX_CLEAR, core, 0, mask);
  core_of(m, core).endx &= ~mask;
}
uint16_t snd_mixer_irqinfo(const SndMixer* m) { return m->irq_status; }
void snd_mixer_irqinfo_set(SndMixer* m, uint16_t value) {
  trace(m, SND_T_IRQINFO, 0, 0, value);
  m->irq_status = value;
}
int snd_mixer_irq_pending_mask(const SndMixer* m) { return (m->irq_status >> 2) & 3; }

void snd_mixer_port_write(SndMixer* m, int core, const uint16_t* halfwords, int count) {
  if (count > 0) trace(m, SND_T_PORT_WRITE, core, 0, 0, halfwords, 2 * static_cast<uint32_t>(count));
  SndCore& c = core_of(m, core);
  for (int i = 0; i < count; i++) {
    const uint32_t a = c.tsa;
    // Tested before the store, so at the moment of the IRQ the old halfword is still in memory and
    // tsa still points at it. A DMA write tests after its copy instead.
    irq_test(m, [a](uint32_t irqa) { return irqa == a; });
    m->ram[a] = static_cast<int16_t>(halfwords[i]);
    c.tsa = (a + 1) & kAddrMask;
  }
}

uint16_t snd_mixer_port_read(SndMixer* m, int core) {
  trace(m, SND_T_PORT_READ, core, 0, 0);
  SndCore& c = core_of(m, core);
  // The data port tests the IRQ address both ways (only DMA reads do not).
  const uint32_t a = c.tsa;
  irq_test(m, [a](uint32_t irqa) { return irqa == a; });
  const uint16_t v = static_cast<uint16_t>(m->ram[c.tsa]);
  c.tsa = (c.tsa + 1) & kAddrMask;
  return v;
}

namespace {
// Copies between the sound memory at the transfer address (wrapping) and a host buffer, then
// marks the transfer running until the next service.
template <bool Write>
void dma_copy(SndMixer* m, int core, uint8_t* host, uint32_t bytes) {
  SndCore& c = core_of(m, core);
  // An odd last byte is dropped. A copy that passes the end of memory is split: 5 halfwords from
  // 0xFFFFE go as 2 up to the end and 3 from address 0.
  const uint32_t count = bytes / 2, start = c.tsa;
  uint32_t done = 0;
  while (done < count) {
    const uint32_t a = (start + done) & kAddrMask;
    const uint32_t piece = std::min(count - done, 0x100000 - a);
    if (Write)
      std::memcpy(&m->ram[a], host + 2 * size_t{done}, 2 * size_t{piece});
    else
      std::memcpy(host + 2 * size_t{done}, &m->ram[a], 2 * size_t{piece});
    done += piece;
  }
  // After the copy, so an IRQ handler finds the data in place; before the address moves on.
  if (Write)
    irq_test(m, [start, count](uint32_t irqa) { return ((irqa - start) & kAddrMask) < count; });
  c.tsa = (start + count) & kAddrMask;
  c.dma_busy = 1;
  c.dma_pending = 1;
  c.stat &= static_cast<uint16_t>(~0x80);
}
}  // namespace

void snd_mixer_dma_write(SndMixer* m, int core, const void* src, uint32_t bytes) {
  trace(m, SND_T_DMA_WRITE, core, 0, 0, src, bytes & ~1u);
  // The const_cast is harmless because the writing form of dma_copy only reads from the host
  // buffer.
  dma_copy<true>(m, core, static_cast<uint8_t*>(const_cast<void*>(src)), bytes);
}

void snd_mixer_dma_read(SndMixer* m, int core, void* dst, uint32_t bytes) {
  trace(m, SND_T_DMA_READ, core, 0, bytes);
  dma_copy<false>(m, core, static_cast<uint8_t*>(dst), bytes);
}

void snd_mixer_adma_start(SndMixer* m, int core, uint32_t iop_addr, uint32_t bytes) {
  trace(m, SND_T_ADMA_START, core, iop_addr, bytes);
  const int ci = core & 1;
  SndCore& c = m->core[ci];
  c.adma_src = iop_addr;
  c.adma_left = bytes;
  // Set before the refill, because a short transfer can end inside it and adma_end must have the
  // last word on the busy state.
  c.dma_busy = 1;
  c.stat &= static_cast<uint16_t>(~0x80);
  if (bytes == 0) {
    // Nothing to feed: the transfer ends like a DMA, with its event at the next service.
    c.adma_active = 0;
    c.dma_pending = 1;
    return;
  }
  c.adma_active = 1;
  // Fills the queue straight away. With an empty queue, 3000 bytes leave 952 to fetch, while 2048
  // or fewer are taken whole and the end event arrives before this call returns.
  adma_refill(m, ci);
}

int snd_mixer_service(SndMixer* m) {
  trace(m, SND_T_SERVICE, 0, 0, 0);
  int ended = 0;
  for (int ci = 0; ci < 2; ci++) {
    SndCore& c = m->core[ci];
    if (!c.dma_pending) continue;
    // Cleared before the event, so a handler may start another DMA on the same core; that one
    // stays pending until the next service. The result has bit 0 for core 0 and bit 1 for core 1,
    // so 3 means both ended.
    c.dma_pending = 0;
    c.dma_busy = 0;
    c.stat |= 0x80;
    ended |= 1 << ci;
    if (m->event) m->event(m->user, SND_EVENT_DMA_END, ci);
  }
  return ended;
}

// Ends a DMA as snd_mixer_service does, but for one core and without sending the event.
void snd_mixer_dma_complete(SndMixer* m, int core) {
  trace(m, SND_T_DMA_COMPLETE, core, 0, 0);
  SndCore& c = core_of(m, core);
  c.dma_pending = 0;
  c.dma_busy = 0;
  c.stat |= 0x80;
}

int snd_mixer_dma_pending(const SndMixer* m, int core) { return core_of(m, core).dma_pending; }
int snd_mixer_dma_busy(const SndMixer* m, int core) { return core_of(m, core).dma_busy; }

uint32_t snd_mixer_adma_remaining(const SndMixer* m, int core) {
  const SndCore& c = core_of(m, core);
  // Counts the bytes not fetched yet; blocks waiting in the queue are not included.
  return c.adma_active ? c.adma_left : 0;
}
