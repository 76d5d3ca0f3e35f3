// The SPU2 mixer's state, shared by its own files (not for its callers): the voice, core and mixer
// records, the arithmetic every part uses (clamps, products, the envelope and sweep rule, the
// IRQ-address test), and what one part of the mix calls in another.
//
// The mixer's files: snd_mixer.cpp the module and its registers and transfers; snd_mixer_run.cpp
// the mix over runs (vector form choice, noise, cores, the run scheduling); snd_mixer_voice.h a
// voice's blocks; snd_mixer_voices.h the voice path over a run, built once per vector form in
// snd_mixer_sse2.cpp, snd_mixer_avx2.cpp and snd_mixer_avx512.cpp; snd_mixer_core.cpp the
// core-level steps after the voices; snd_mixer_reverb.h and snd_mixer_reverb.cpp the reverb.
//
// Everything a file keeps to itself has internal linkage, here too (the anonymous namespaces):
// each file builds its own copy of what it uses, so calls inside a file stay as the compiler
// arranges them within one unit.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "runtime/spu2/snd_mixer.h"

// GCC 12 warns about the AVX-512 headers' own "undefined register" idiom where they are inlined;
// the values are never read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

namespace sndmix {
namespace {

constexpr uint32_t kAddrMask = 0xFFFFF;  // sound memory is 1 Mi halfwords
constexpr uint32_t kBlockEnd = 0x1C000;  // 28 source samples in pitch-counter units
constexpr int kRun = 32;                 // longest run mixed voice by voice
constexpr int kLanes = 16;               // padding for the widest vector's lanes past a run
constexpr int kWin = 224;  // a run's window: 3 + 28 * 5 samples (32 per copied block), then what a
                           // stretch starting late in the run reads past them

}  // namespace
}  // namespace sndmix

// Decoded blocks by content and predictor state: decoding is a pure function of the two, and
// looping sounds decode the same few blocks over and over. Each voice keeps its last blocks by
// address, one cache line each (the block's raw halfwords are kept apart, all four in one line).
// The current block's samples are always in the table: it is the last one decoded into its slot.
struct alignas(64) SndDecoded {
  int16_t out[28];
  uint64_t key;  // the predictor state (s2 in bits 0-15, s1 in 16-31), bit 32 when filled
};

// A voice's settings that hold over a run, from its volume, pitch and ADSR registers (kept up to
// date by their writes): fixed volumes, a sustain counter increment that does not depend on the
// level (else -1) and the pitch step without modulation.
struct SndVoiceRun {
  bool fixed, group;
  int16_t fix_l, fix_r;
  uint16_t step;
  int32_t sus_inc;
};

struct alignas(64) SndVoice {
  // What every run reads and writes, in one cache line.
  int32_t phase, env;
  uint32_t loop, next;
  int32_t env_ctr;
  uint32_t counter;
  SndVoiceRun run;
  int32_t out, out_l, out_r;
  // The source before the current block's samples (decoded[cur]): the last three samples of the
  // block before it (the fourth entry means nothing: the history moves as 8 bytes).
  int16_t hist[4];
  uint16_t flags, cur;  // not char types: a store to those could alias anything
  bool loop_fixed;
  // The rest.
  bool loop_written;
  uint16_t vol_l, vol_r, pitch, adsr1, adsr2;
  int32_t swl_level, swl_ctr, swr_level, swr_ctr;
  uint32_t start;
  SndDecoded decoded[4];
  alignas(64) uint16_t raw[4][8];
};
static_assert(offsetof(SndVoice, loop_fixed) < 64, "a voice's run state fits one cache line");

struct SndCore {
  SndVoice v[24];
  uint32_t masks[6];  // pitch modulation, noise, dry left, effect left, dry right, effect right
  // Per voice from the masks (kept up to date by their writes): the routing class of the left
  // (bits 0-1) and right (bits 2-3) side, noise (bit 4), pitch modulation (bit 5, never voice 0).
  uint8_t route[24];
  uint32_t endx;
  uint16_t mmix, attr, admac, stat;
  uint32_t irqa, tsa, esa, eea;
  uint32_t ofs[22];
  uint16_t mvol_l, mvol_r;
  int32_t mswl_level, mswl_ctr, mswr_level, mswr_ctr;
  uint16_t evol_l, evol_r, avol_l, avol_r, bvol_l, bvol_r;
  int16_t coef[10];
  uint32_t cur;
  int32_t half;
  int32_t dma_busy, dma_pending;
  uint32_t adma_src, adma_left;
  int32_t adma_active;
  int16_t adma_block[2][512];
  int32_t adma_queued, adma_pos;
  int32_t noise_ctr;
  uint16_t noise;
  // Effect histories, linear (left, right): the reverb's input split by the half-rate phase,
  // the samples that run a step (newest at hev_n - 1, at least 19 kept) and the others (newest
  // at hod_n - 1, at least 10 kept), and the step outputs (newest at hst_n - 1, at least 19
  // kept). Runs append; the kept tail moves down when full.
  alignas(16) int16_t hev[2][128];
  alignas(16) int16_t hod[2][128];
  alignas(16) int16_t hst[2][128];
  int32_t hev_n, hod_n, hst_n;
  // The reverb's addresses while they go on a halfword a step: those of the step at current
  // address rv_cur, for rv_steady steps (valid when rv_steady > 0; cleared by the address
  // writes), and the longest block (8, 4 or 0 steps) its slots' distances allow.
  // rv_block is -1 until a step that writes needs it; rv_wraps has bit s set where slot s's
  // address wrapped to the area's start.
  uint32_t rv_a[28];
  uint32_t rv_cur, rv_wraps;
  int32_t rv_steady, rv_block;
  bool rv_lanes;  // whether such blocks may run their filters side by side
  bool rv_paired;  // whether blocks of 4 may run left and right side by side (kPhasesPaired)
  // Whether every effect access of a step stays inside the area when the current address does
  // (offsets against the area's length; kept up to date by the address writes), and the same
  // for the reads of a step that writes nothing (the combs and the all-passes).
  bool rv_confined, rv_reads_confined;
  // The lowest offset of a step's accesses, or 0 when none is negative: with the current address
  // inside the area, every access of every step lies from esa plus it to eea (an offset past the
  // end wraps into the area, a negative one reaches below it without wrapping).
  int32_t rv_lowest;
  // The block forms each steady stretch allows, by its rv_wraps: the distances between the
  // accesses depend on nothing else while the address registers stay as they are (their writes
  // empty it). A stretch between two wraps never has to work them out again.
  struct RvLayout {
    uint32_t wraps;
    int8_t block;
    bool lanes, paired;
  };
  RvLayout rv_seg[32];
  int32_t rv_nseg;
  // The mix switches a quiet run uses as masks (-1 on): voices and external input to effect
  // left, effect right, dry left, dry right (kept up to date by their writes).
  int32_t mix_on[8];
  // Whether a voice may be playing: set by key-ons (the only way out of the off phase), cleared
  // by the run that finds none playing.
  bool voices_on;
  // The rows of the voices' sums a voice's routing can add to (sum_rows, kept up to date by the
  // mask writes).
  uint8_t sum_rows;
};

struct SndMixer {
  int16_t ram[0x100000];
  SndCore core[2];
  uint16_t irq_status;
  uint64_t frames;
  int32_t interp;
  int32_t fx_out;
  SndMixerEventFn event;
  SndMixerAdmaFn adma;
  void* user;
  // Bounds of the blocks the playing voices stand at (next and loop addresses), widened by
  // each run by the farthest a voice can go; worked out again after vb_runs runs, or at once
  // when 0 (key-ons and address writes clear it).
  uint32_t vb_lo, vb_hi;
  int32_t vb_runs;
  SndMixerTraceFn trace;  // or null
  void* trace_user;
};

namespace sndmix {
namespace {

inline int32_t clamp16(int64_t x) {
  return x < -32768 ? -32768 : x > 32767 ? 32767 : static_cast<int32_t>(x);
}
// The chip's fixed-point product: (x * y) >> 15 with a 64-bit intermediate.
inline int32_t mul15(int64_t x, int64_t y) { return static_cast<int32_t>((x * y) >> 15); }

inline SndCore& core_of(SndMixer* m, int core) { return m->core[core & 1]; }

// Reports a call to the mixer's trace, when it has one.
inline void trace(SndMixer* m, int op, int core, uint32_t a, uint32_t b, const void* data = nullptr,
                  uint32_t bytes = 0) {
  if (!m->trace) return;
  const SndMixerTraceRec r{static_cast<uint8_t>(op), static_cast<uint8_t>(core & 1), 0, a, b, bytes};
  m->trace(m->trace_user, &r, data);
}
inline const SndCore& core_of(const SndMixer* m, int core) { return m->core[core & 1]; }
inline bool voice_ok(int voice) { return voice >= 0 && voice < 24; }

// IRQ-address test for both cores, core 0 first, whatever core moves the data.
template <typename Hit>
void irq_test(SndMixer* m, Hit hit) {
  for (int c = 0; c < 2; c++) {
    const uint16_t bit = static_cast<uint16_t>(4 << c);
    if ((m->core[c].attr & 0x40) && !(m->irq_status & bit) && hit(m->core[c].irqa)) {
      m->irq_status |= bit;
      if (m->event) m->event(m->user, SND_EVENT_IRQ, c);
    }
  }
}

// The shared envelope and sweep rule. The step is only worked out when the counter fires.
inline void env_step(int32_t& level, int32_t& counter, int s, int k, bool exponential,
                     bool decrease, bool negative, bool rate_max) {
  int32_t inc = s >= 12 ? (s - 11 >= 16 ? 0 : 0x8000 >> (s - 11)) : 0x8000;
  const bool slow_top = exponential && !decrease && level > 0x6000;
  if (slow_top) {
    if (s == 10)
      inc >>= 1;
    else if (s >= 11)
      inc >>= 2;
  }
  if (inc == 0 && !rate_max) inc = 1;
  counter += inc;
  if (!(counter & 0x8000)) return;
  counter = 0;
  int32_t step = k * (1 << std::max(0, 11 - s));
  if (slow_top)
    step >>= s <= 9 ? 2 : s == 10 ? 1 : 0;
  else if (exponential && decrease)
    step = mul15(step, level);
  const int32_t x = level + step;
  if (decrease && negative)
    level = std::min(std::max(x, -32768), 0);
  else if (decrease)
    level = std::max(x, 0);
  else
    level = clamp16(x);
}

// A volume register: fixed (bit 15 clear) or a sweep from the current level.
inline int32_t sweep(uint16_t reg, int32_t& level, int32_t& counter) {
  if (!(reg & 0x8000)) {
    level = static_cast<int16_t>(static_cast<uint16_t>(reg << 1));
    return level;
  }
  const bool dec = reg & 0x2000, neg = reg & 0x1000;
  const int k = reg & 3;
  env_step(level, counter, (reg >> 2) & 0x1F, dec == neg ? 7 - k : k - 8, reg & 0x4000, dec, neg,
           (reg & 0x7F) == 0x7F);
  return level;
}

}  // namespace

// The voices' outputs summed by routing, so a voice adds each side once: class 1 dry only, 2
// effect only, 3 both (class 0, routed nowhere, is dropped).
// Padded for the eight-lane tail of a stretch (its extra lanes add zero).
struct VoiceSums {
  alignas(32) int32_t l[4][kRun + kLanes], r[4][kRun + kLanes];
};

// The sums' rows as the core-level steps read them (a row no voice can add to is a row of zeros).
struct SumRows {
  const int32_t* l[4];
  const int32_t* r[4];
  bool any;  // whether any row is the voices' (else all are zeros)
};

// The vector forms in use (see snd_mixer_run.cpp): AVX2 forms, AVX-512 forms.
extern bool g_wide, g_avx512;

// The module and its registers (snd_mixer.cpp).
uint8_t sum_rows(const SndCore& c);
void adma_refill(SndMixer* m, int ci);

// The core-level steps (snd_mixer_core.cpp).
void core_levels_init(SndCore& c);
void core_levels(SndMixer* m, int ci, const SumRows& vs, const int16_t* ext, int16_t* out, int n);
void core_levels_quiet(SndMixer* m, int ci, const SumRows& vs, const int16_t* ext, int16_t* out,
                       int n);

// The reverb (snd_mixer_reverb.cpp).
void reverb_regs(SndCore& c);
int reverb_addrs(const SndCore& c, uint32_t* A, uint32_t* wraps = nullptr);
void reverb_layout(SndCore& c);

// The mix over runs (snd_mixer_run.cpp).
void simd_choose(int which);
extern bool g_chosen;

// The voice path built three times: as the rest of the program, for AVX2 and for AVX-512, with
// the wide stretches inlined (everything it calls is built into it, so its own code is built
// for that processor too). The cubic mode, the one in floating point, always runs the first.
// Each in its own file: snd_mixer_sse2.cpp, snd_mixer_avx2.cpp and snd_mixer_avx512.cpp.
#define SND_AVX512 "avx2,avx512f,avx512bw,avx512vl,avx512vbmi2"
template <int Mode>
void voices_sse2(SndMixer* m, SndCore& c, const int16_t* noise, VoiceSums& sums, int n);
template <int Mode>
__attribute__((target("avx2"))) void voices_avx2(SndMixer* m, SndCore& c, const int16_t* noise,
                                                 VoiceSums& sums, int n);
template <int Mode>
__attribute__((target(SND_AVX512))) void voices_avx512(SndMixer* m, SndCore& c, const int16_t* noise,
                                                      VoiceSums& sums, int n);

}  // namespace sndmix
