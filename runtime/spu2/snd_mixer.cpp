// SPU2 mixer: voices, envelopes, interpolation, cores, reverb, transfers and output.
//
// The chip works one 48 kHz sample at a time: per core the noise generator, voices 0..23, the
// sound-data and external inputs, the reverb and the master volume, core 0 before core 1. For
// speed the mixer runs the voices of a core over a run of samples at once (voice by voice) and
// the core-level steps after them; that order gives exactly the same samples as the per-sample
// order as long as nothing inside the run can observe the difference: no callback fires (no
// armed IRQ address within reach of a playing voice, no AutoDMA refill) and no voice can read a
// block the reverb writes. Runs where that cannot be ruled out are mixed one sample at a time.
#include "runtime/spu2/snd_mixer.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

// GCC 12 warns about the AVX-512 headers' own "undefined register" idiom where they are inlined;
// the values are never read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

namespace {

constexpr uint32_t kAddrMask = 0xFFFFF;  // sound memory is 1 Mi halfwords
constexpr uint32_t kBlockEnd = 0x1C000;  // 28 source samples in pitch-counter units
constexpr int kRun = 32;                 // longest run mixed voice by voice
constexpr int kLanes = 16;               // padding for the widest vector's lanes past a run
constexpr int kWin = 224;  // a run's window: 3 + 28 * 5 samples (32 per copied block), then what a
                           // stretch starting late in the run reads past them

}  // namespace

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
  uint32_t rv_a[28];
  uint32_t rv_cur;
  int32_t rv_steady, rv_block;
  bool rv_lanes;  // whether such blocks may run their filters side by side
  bool rv_paired;  // whether blocks of 4 may run left and right side by side (kPhasesPaired)
  // Whether every effect access of a step stays inside the area when the current address does
  // (offsets against the area's length; kept up to date by the address writes).
  bool rv_confined;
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
};

namespace {

inline int32_t clamp16(int64_t x) {
  return x < -32768 ? -32768 : x > 32767 ? 32767 : static_cast<int32_t>(x);
}
// The chip's fixed-point product: (x * y) >> 15 with a 64-bit intermediate.
inline int32_t mul15(int64_t x, int64_t y) { return static_cast<int32_t>((x * y) >> 15); }

inline SndCore& core_of(SndMixer* m, int core) { return m->core[core & 1]; }
inline const SndCore& core_of(const SndMixer* m, int core) { return m->core[core & 1]; }
inline bool voice_ok(int voice) { return voice >= 0 && voice < 24; }

SndVoiceRun voice_settings(const SndVoice& v);
void core_levels_init(SndCore& c);

void core_init(SndCore& c) {
  std::memset(&c, 0, sizeof c);
  c.stat = 0x80;
  c.eea = kAddrMask;
  for (SndVoice& v : c.v) v.run = voice_settings(v);
  core_levels_init(c);
}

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

// ADPCM filter pairs (positive, negative).
constexpr int kFiltPos[5] = {0, 60, 115, 98, 122};
constexpr int kFiltNeg[5] = {0, 0, -52, -55, -60};

// One block: the header and 7 data halfwords of 4 nibbles each, low nibble first.
inline void decode_block(uint16_t header, const int16_t* data, int32_t& s1, int32_t& s2,
                         int16_t* out) {
  int shift = header & 0xF;
  if (shift > 12) shift = 9;
  int filter = (header >> 4) & 7;
  if (filter > 4) filter = 4;
  const int p = kFiltPos[filter], n = kFiltNeg[filter];
  for (int j = 0; j < 28; j++) {
    const int nib = (static_cast<uint16_t>(data[j >> 2]) >> (4 * (j & 3))) & 0xF;
    const int32_t x = static_cast<int16_t>(static_cast<uint16_t>(nib << 12)) >> shift;
    const int32_t y = clamp16(x + ((s1 * p + s2 * n + 32) >> 6));
    out[j] = static_cast<int16_t>(y);
    s2 = s1;
    s1 = y;
  }
}

inline uint64_t decoded_key(int16_t s1, int16_t s2) {
  return uint64_t{1} << 32 | uint32_t{static_cast<uint16_t>(s1)} << 16 | static_cast<uint16_t>(s2);
}

// A block not in the voice's table of decoded blocks: decoded into its slot.
__attribute__((noinline)) void decode_into(SndVoice& v, int slot, uint16_t header, const int16_t* raw,
                                           int16_t s1, int16_t s2) {
  SndDecoded& d = v.decoded[slot];
  int32_t p1 = s1, p2 = s2;
  decode_block(header, raw + 1, p1, p2, d.out);
  std::memcpy(v.raw[slot], raw, 16);
  d.key = decoded_key(s1, s2);
}

// Whether the voice's slot holds the block `raw` decoded from the predictor state `key`.
inline bool decoded_hit(const SndVoice& v, int slot, const int16_t* raw, uint64_t key) {
  const __m128i same = _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(v.raw[slot])),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw)));
  return (v.decoded[slot].key == key) & (_mm_movemask_epi8(same) == 0xFFFF);
}

__attribute__((noinline)) void block_irq_test(SndMixer* m, uint32_t a) {
  irq_test(m, [a](uint32_t irqa) { return ((irqa - a) & 0xFFFF8) == 0; });
}

// The block at the voice's next address with the predictor state (s1, s2): the IRQ test, the
// header's flags and loop start; returns its slot in the voice's table.
inline int voice_block(SndMixer* m, SndVoice& v, int16_t s1, int16_t s2) {
  const uint32_t a = v.next & 0xFFFF8;
  if ((m->core[0].attr | m->core[1].attr) & 0x40) block_irq_test(m, a);
  const uint16_t header = static_cast<uint16_t>(m->ram[a]);
  v.flags = static_cast<uint16_t>(header >> 8);
  if ((header & 0x400) && !v.loop_fixed) v.loop = a;
  // a <= 0xFFFF8, so the block never wraps.
  const int16_t* raw = &m->ram[a];
  const int slot = static_cast<int>((a >> 3) & 3);
  if (!decoded_hit(v, slot, raw, decoded_key(s1, s2))) decode_into(v, slot, header, raw, s1, s2);
  return slot;
}

// The voice moves on to the block at its next address: the current block's last three samples
// become the history, and its last two the predictor state.
inline void voice_decode(SndMixer* m, SndVoice& v) {
  const int16_t* out = v.decoded[v.cur].out;
  const int16_t s1 = out[27], s2 = out[26];
  v.hist[0] = out[25];
  v.hist[1] = s2;
  v.hist[2] = s1;
  v.cur = static_cast<uint16_t>(voice_block(m, v, s1, s2));
}

// A voice's source as a window: the history, then the current block's 28 samples (and 4 more
// that mean nothing).
inline void window_load(const SndVoice& v, int16_t* win) {
  std::memcpy(win, v.hist, sizeof v.hist);  // its fourth entry is overwritten next
  const __m128i* d = reinterpret_cast<const __m128i*>(v.decoded[v.cur].out);
  for (int k = 0; k < 4; k++) _mm_storeu_si128(reinterpret_cast<__m128i*>(win + 3 + 8 * k), _mm_load_si128(d + k));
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

struct EnvState {
  int32_t phase, env, ctr;
};

// One ADSR step of a playing voice (by value, so the caller's copy can live in registers).
__attribute__((noinline)) EnvState env_voice(EnvState st, uint16_t a1, uint16_t a2) {
  int32_t& phase = st.phase;
  int32_t& env = st.env;
  int32_t& ctr = st.ctr;
  switch (phase) {
    case SND_PH_ATTACK:
      env_step(env, ctr, (a1 >> 10) & 0x1F, 7 - ((a1 >> 8) & 3), a1 & 0x8000, false, false,
               ((a1 >> 8) & 0x7F) == 0x7F);
      if (env >= 0x7FFF) {
        env = 0x7FFF;
        phase = SND_PH_DECAY;
        ctr = 0;
      }
      break;
    case SND_PH_DECAY:
      env_step(env, ctr, (a1 >> 4) & 0xF, -8, true, true, false, false);
      if (env <= ((a1 & 0xF) + 1) * 0x800) {
        phase = SND_PH_SUSTAIN;
        ctr = 0;
      }
      break;
    case SND_PH_SUSTAIN: {
      const bool dec = a2 & 0x4000;
      const int k = (a2 >> 6) & 3;
      env_step(env, ctr, (a2 >> 8) & 0x1F, dec ? k - 8 : 7 - k, a2 & 0x8000, dec, false,
               ((a2 >> 6) & 0x7F) == 0x7F);
      break;
    }
    case SND_PH_RELEASE: {
      const int r = a2 & 0x1F;
      env_step(env, ctr, r, -8, a2 & 0x20, true, false, r == 31);
      if (env <= 0) {
        env = 0;
        phase = SND_PH_OFF;
      }
      break;
    }
    default:
      break;
  }
  return st;
}

// The sustain counter's increment when it does not depend on the level, else -1.
inline int32_t sustain_inc(uint16_t a2) {
  if ((a2 & 0x8000) && !(a2 & 0x4000)) return -1;
  const int s = (a2 >> 8) & 0x1F;
  int32_t inc = s >= 12 ? 0x8000 >> (s - 11) : 0x8000;
  if (inc == 0 && ((a2 >> 6) & 0x7F) != 0x7F) inc = 1;
  return inc;
}

// The gaussian weights regrouped per fraction in the order of the four source samples.
struct Gauss4 {
  alignas(16) int16_t w[256][4];
  Gauss4() {
    const int16_t* g = snd_mixer_gauss;
    for (int f = 0; f < 256; f++) {
      w[f][0] = g[255 - f];
      w[f][1] = g[511 - f];
      w[f][2] = g[256 + f];
      w[f][3] = g[f];
    }
  }
};
// Built at start-up (the table it reads is a constant), so reading it needs no guard.
const Gauss4 g_gauss4;
inline const Gauss4& gauss4() { return g_gauss4; }

// (x * y) >> 15 in 16-bit lanes where every result fits 16 bits: twice the high half of the
// product plus bit 15 of its low half.
inline __m128i mul15_epi16(__m128i x, __m128i y) {
  return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(x, y), 1),
                      _mm_srli_epi16(_mm_mullo_epi16(x, y), 15));
}

template <int Mode>
inline int32_t interpolate(const int16_t* samples, uint32_t counter, const Gauss4& g4) {
  const int16_t* s = &samples[counter >> 12];
  const int f = static_cast<int>((counter >> 4) & 0xFF);
  if constexpr (Mode == SND_INTERP_LINEAR) {
    return s[1] + (((s[2] - s[1]) * f) >> 8);
  } else if constexpr (Mode == SND_INTERP_CUBIC) {
    const float t = static_cast<float>(f) * (1.0f / 256.0f);
    const float s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
    const float a = ((1.5f * s1 + (-0.5f * s0)) + (-1.5f * s2)) + 0.5f * s3;
    const float b = ((2.0f * s2) + (-2.5f * s1 + s0)) + (-0.5f * s3);
    const float c = 0.5f * s2 + (-0.5f * s0);
    const float y = ((a * t + b) * t + c) * t + s1;
    if (y < -32768.0f) return -32768;
    return static_cast<int32_t>(std::min(y, 32767.0f));
  } else {
    // Four products at once: (w * s) >> 15 is twice the high half plus bit 15 of the low half,
    // and every such term fits 16 bits (the weights stay below 2^15).
    const __m128i sv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
    const __m128i wv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(g4.w[f]));
    __m128i sum = _mm_madd_epi16(mul15_epi16(sv, wv), _mm_set1_epi16(1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x55));
    return _mm_cvtsi128_si32(sum);
  }
}

// The voices' outputs summed by routing, so a voice adds each side once: class 1 dry only, 2
// effect only, 3 both (class 0, routed nowhere, is dropped).
// Padded for the eight-lane tail of a stretch (its extra lanes add zero).
struct VoiceSums {
  alignas(32) int32_t l[4][kRun + kLanes], r[4][kRun + kLanes];
};

// The arithmetic of a steady stretch, from the source samples to the sums: where the source
// comes from (kind), and what is the same for every sample (the envelope level and fixed
// volumes).
enum : int {
  kGaussStep,  // gaussian from `win` at counter + j * step
  kGaussPos,   // gaussian from `win` at pos[j]
  kGiven       // src[j] as it stands (noise, linear and cubic)
};
struct Stretch {
  const int16_t* win;
  const int16_t* src;
  const uint32_t* pos;
  uint32_t counter, step;
  int32_t env, fix_l, fix_r;
  int count;
  int fire;         // from this sample on (if below count) the envelope level is env2
  int32_t env2;
  int32_t* dst;                 // the voice's outputs
  int32_t *sum_l, *sum_r;       // the routing classes' sums
};

// Whether the AVX2 forms run: chosen from the processor when the first mixer is created (tests
// force either).
int g_simd = SND_SIMD_AUTO;
bool g_wide = false, g_avx512 = false, g_chosen = false;  // AVX2 forms, AVX-512 forms
bool has_form(int which) {
  __builtin_cpu_init();
  switch (which) {
    case SND_SIMD_SSE2: return true;
    case SND_SIMD_AVX2: return __builtin_cpu_supports("avx2");
    case SND_SIMD_AVX512:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
             __builtin_cpu_supports("avx512vbmi2");
    default: return false;
  }
}
void simd_choose(int which) {
  int form = which;
  if (which == SND_SIMD_AUTO)
    form = has_form(SND_SIMD_AVX512) ? SND_SIMD_AVX512 : has_form(SND_SIMD_AVX2) ? SND_SIMD_AVX2 : SND_SIMD_SSE2;
  g_wide = form >= SND_SIMD_AVX2;
  g_avx512 = form == SND_SIMD_AVX512;
  g_simd = which;
  g_chosen = true;
}

// Eight samples at a time. Gaussian: the sample and weight offsets are worked out at once, then
// two samples per vector (their four source samples and four weights).
template <int Kind>
__attribute__((always_inline)) inline int32_t stretch_sse2(const Stretch& x) {
  const Gauss4& g4 = gauss4();
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i env1 = _mm_set1_epi16(static_cast<int16_t>(x.env));
  const __m128i env2 = _mm_set1_epi16(static_cast<int16_t>(x.env2));
  const __m128i lane16 = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i vgl = _mm_set1_epi16(static_cast<int16_t>(x.fix_l));
  const __m128i vgr = _mm_set1_epi16(static_cast<int16_t>(x.fix_r));
  const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
  const uint32_t step = x.step;
  const __m128i lane_steps = _mm_setr_epi32(0, static_cast<int32_t>(step), static_cast<int32_t>(2 * step),
                                            static_cast<int32_t>(3 * step));
  const __m128i four_steps = _mm_set1_epi32(static_cast<int32_t>(4 * step));
  const int count = x.count;
  for (int j = 0; j < count; j += 8) {
    __m128i s16;
    if constexpr (Kind == kGiven) {
      s16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.src + j));
    } else {
      // Where the eight samples read: the source sample (counter >> 12) and the byte offset of
      // the weight row (8 bytes per fraction).
      __m128i p0, p1;
      if constexpr (Kind == kGaussPos) {
        p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.pos + j));
        p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.pos + j + 4));
      } else {
        p0 = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(x.counter + static_cast<uint32_t>(j) * step)),
                           lane_steps);
        p1 = _mm_add_epi32(p0, four_steps);
      }
      alignas(16) uint16_t ix[8], wo[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(ix),
                      _mm_packs_epi32(_mm_srli_epi32(p0, 12), _mm_srli_epi32(p1, 12)));
      const __m128i row = _mm_set1_epi32(0x7F8);
      _mm_store_si128(reinterpret_cast<__m128i*>(wo),
                      _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 1), row),
                                      _mm_and_si128(_mm_srli_epi32(p1, 1), row)));
      const char* const rows = reinterpret_cast<const char*>(g4.w);
      const int16_t* const win = x.win;
      __m128i part[4];
#pragma GCC unroll 4
      for (int k = 0; k < 4; k++) {
        auto ld = [](const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); };
        const __m128i sv = _mm_unpacklo_epi64(ld(win + ix[2 * k]), ld(win + ix[2 * k + 1]));
        const __m128i wv = _mm_unpacklo_epi64(ld(rows + wo[2 * k]), ld(rows + wo[2 * k + 1]));
        part[k] = _mm_madd_epi16(mul15_epi16(sv, wv), ones);
      }
      auto pairs = [](__m128i a0, __m128i b0) {
        const __m128 a = _mm_castsi128_ps(a0), b = _mm_castsi128_ps(b0);
        return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, 0x88)),
                             _mm_castps_si128(_mm_shuffle_ps(a, b, 0xDD)));
      };
      s16 = _mm_packs_epi32(pairs(part[0], part[1]), pairs(part[2], part[3]));
    }
    // The level per lane: env before `fire`, env2 from there on.
    const __m128i later = _mm_cmpgt_epi16(lane16, _mm_set1_epi16(static_cast<int16_t>(x.fire - j - 1)));
    const __m128i venv = _mm_or_si128(_mm_and_si128(later, env2), _mm_andnot_si128(later, env1));
    const __m128i o = mul15_epi16(s16, venv);
    const __m128i l = mul15_epi16(vgl, o), r = mul15_epi16(vgr, o);
    const __m128i o_sign = _mm_srai_epi16(o, 15);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x.dst + j), _mm_unpacklo_epi16(o, o_sign));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x.dst + j + 4), _mm_unpackhi_epi16(o, o_sign));
    auto add = [](int32_t* d, __m128i v) {
      __m128i* p = reinterpret_cast<__m128i*>(d);
      _mm_storeu_si128(p, _mm_add_epi32(_mm_loadu_si128(p), v));
    };
    __m128i l_lo = _mm_unpacklo_epi16(l, _mm_srai_epi16(l, 15));
    __m128i l_hi = _mm_unpackhi_epi16(l, _mm_srai_epi16(l, 15));
    __m128i r_lo = _mm_unpacklo_epi16(r, _mm_srai_epi16(r, 15));
    __m128i r_hi = _mm_unpackhi_epi16(r, _mm_srai_epi16(r, 15));
    if (count - j < 8) {  // lanes past the stretch add nothing
      const __m128i in0 = _mm_cmpgt_epi32(_mm_set1_epi32(count - j), lane);
      const __m128i in1 = _mm_cmpgt_epi32(_mm_set1_epi32(count - j - 4), lane);
      l_lo = _mm_and_si128(l_lo, in0);
      l_hi = _mm_and_si128(l_hi, in1);
      r_lo = _mm_and_si128(r_lo, in0);
      r_hi = _mm_and_si128(r_hi, in1);
    }
    add(x.sum_l + j, l_lo);
    add(x.sum_l + j + 4, l_hi);
    add(x.sum_r + j, r_lo);
    add(x.sum_r + j + 4, r_hi);
  }
  return x.dst[count - 1];
}

// The same arithmetic sixteen samples at a time in 256-bit vectors (exactly the same lanes, so
// exactly the same samples). Built for AVX2 whatever the rest of the program is built for;
// only called where the processor has it.
#pragma GCC push_options
#pragma GCC target("avx2")
inline __m256i mul15_epi16_avx2(__m256i x, __m256i y) {
  return _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(x, y), 1),
                         _mm256_srli_epi16(_mm256_mullo_epi16(x, y), 15));
}
inline __m256i widen_lo_avx2(__m256i v) { return _mm256_cvtepi16_epi32(_mm256_castsi256_si128(v)); }
inline __m256i widen_hi_avx2(__m256i v) { return _mm256_cvtepi16_epi32(_mm256_extracti128_si256(v, 1)); }
inline void add_avx2(int32_t* d, __m256i v) {
  __m256i* p = reinterpret_cast<__m256i*>(d);
  _mm256_storeu_si256(p, _mm256_add_epi32(_mm256_loadu_si256(p), v));
}
// Four samples' gaussian terms, summed in pairs: samples a and b in the low half, c and d in
// the high half; each 64-bit lane holds one sample's four source samples and weights.
inline __m256i gauss_quad_avx2(const int16_t* win, const char* rows, const uint16_t* ix,
                               const uint16_t* wo, int a, int b, int c, int d) {
  auto two = [](const void* u, const void* v) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(static_cast<const __m128i*>(u)),
                              _mm_loadl_epi64(static_cast<const __m128i*>(v)));
  };
  const __m256i sv = _mm256_inserti128_si256(_mm256_castsi128_si256(two(win + ix[a], win + ix[b])),
                                             two(win + ix[c], win + ix[d]), 1);
  const __m256i wv = _mm256_inserti128_si256(_mm256_castsi128_si256(two(rows + wo[a], rows + wo[b])),
                                             two(rows + wo[c], rows + wo[d]), 1);
  return _mm256_madd_epi16(mul15_epi16_avx2(sv, wv), _mm256_set1_epi16(1));
}
template <int Kind>
int32_t stretch_avx2(const Stretch& x) {
  const Gauss4& g4 = gauss4();
  const __m256i env1 = _mm256_set1_epi16(static_cast<int16_t>(x.env));
  const __m256i env2 = _mm256_set1_epi16(static_cast<int16_t>(x.env2));
  const __m256i lane16 = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i vgl = _mm256_set1_epi16(static_cast<int16_t>(x.fix_l));
  const __m256i vgr = _mm256_set1_epi16(static_cast<int16_t>(x.fix_r));
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const uint32_t step = x.step;
  const __m256i lane_steps = _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(step)));
  const __m256i eight_steps = _mm256_set1_epi32(static_cast<int32_t>(8 * step));
  const int count = x.count;
  for (int j = 0; j < count; j += 16) {
    __m256i s16;
    if constexpr (Kind == kGiven) {
      s16 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.src + j));
    } else {
      __m256i p0, p1;
      if constexpr (Kind == kGaussPos) {
        p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.pos + j));
        p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.pos + j + 8));
      } else {
        p0 = _mm256_add_epi32(
            _mm256_set1_epi32(static_cast<int32_t>(x.counter + static_cast<uint32_t>(j) * step)), lane_steps);
        p1 = _mm256_add_epi32(p0, eight_steps);
      }
      // The packs work within 128-bit halves: the permute puts the samples back in order.
      alignas(32) uint16_t ix[16], wo[16];
      _mm256_store_si256(reinterpret_cast<__m256i*>(ix),
                         _mm256_permute4x64_epi64(
                             _mm256_packs_epi32(_mm256_srli_epi32(p0, 12), _mm256_srli_epi32(p1, 12)), 0xD8));
      const __m256i row = _mm256_set1_epi32(0x7F8);
      _mm256_store_si256(reinterpret_cast<__m256i*>(wo),
                         _mm256_permute4x64_epi64(
                             _mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(p0, 1), row),
                                                _mm256_and_si256(_mm256_srli_epi32(p1, 1), row)),
                             0xD8));
      const char* const rows = reinterpret_cast<const char*>(g4.w);
      const int16_t* const win = x.win;
      // hadd sums each sample's two halves; with this choice of samples per vector the pack
      // leaves samples 0..15 in order.
      const __m256i h0 = _mm256_hadd_epi32(gauss_quad_avx2(win, rows, ix, wo, 0, 1, 8, 9),
                                           gauss_quad_avx2(win, rows, ix, wo, 2, 3, 10, 11));
      const __m256i h1 = _mm256_hadd_epi32(gauss_quad_avx2(win, rows, ix, wo, 4, 5, 12, 13),
                                           gauss_quad_avx2(win, rows, ix, wo, 6, 7, 14, 15));
      s16 = _mm256_packs_epi32(h0, h1);
    }
    // The level per lane: env before `fire`, env2 from there on.
    const __m256i later = _mm256_cmpgt_epi16(lane16, _mm256_set1_epi16(static_cast<int16_t>(x.fire - j - 1)));
    const __m256i o = mul15_epi16_avx2(s16, _mm256_blendv_epi8(env1, env2, later));
    const __m256i l = mul15_epi16_avx2(vgl, o), r = mul15_epi16_avx2(vgr, o);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(x.dst + j), widen_lo_avx2(o));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(x.dst + j + 8), widen_hi_avx2(o));
    __m256i l_lo = widen_lo_avx2(l), l_hi = widen_hi_avx2(l);
    __m256i r_lo = widen_lo_avx2(r), r_hi = widen_hi_avx2(r);
    if (count - j < 16) {  // lanes past the stretch add nothing
      const __m256i in0 = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - j), lane);
      const __m256i in1 = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - j - 8), lane);
      l_lo = _mm256_and_si256(l_lo, in0);
      l_hi = _mm256_and_si256(l_hi, in1);
      r_lo = _mm256_and_si256(r_lo, in0);
      r_hi = _mm256_and_si256(r_hi, in1);
    }
    add_avx2(x.sum_l + j, l_lo);
    add_avx2(x.sum_l + j + 8, l_hi);
    add_avx2(x.sum_r + j, r_lo);
    add_avx2(x.sum_r + j + 8, r_hi);
  }
  return x.dst[count - 1];
}
inline void move32_avx2(int16_t* to, const int16_t* from) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 16));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), a);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 16), b);
}
// The steps of a modulated stretch, eight at a time: (prev + 0x8000) * pitch stays below 2^32.
inline void pmon_steps_avx2(const int32_t* prev, uint32_t pitch, uint32_t* st, int limit) {
  const __m256i vp = _mm256_set1_epi32(static_cast<int32_t>(pitch));
  const __m256i bias = _mm256_set1_epi32(0x8000), cap = _mm256_set1_epi32(0x4000);
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  for (int j = 0; j < limit; j += 8) {
    const __m256i x = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + j)), bias);
    const __m256i y = _mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(x, vp), 15), low);
    _mm256_store_si256(reinterpret_cast<__m256i*>(st + j), _mm256_min_epu32(y, cap));
  }
}
#pragma GCC pop_options

// The same arithmetic sixteen samples at a time with AVX-512: the four source samples of all
// sixteen come from two-register permutes of the window (a stretch's sixteen samples span at
// most 64 source samples), the weights from permutes of the table held in registers (gathers
// are slower). Each sample's four terms are the same 16-bit products as the other forms, summed
// in 32 bits in another order, so the samples are exactly the same.
#define SND_AVX512 "avx2,avx512f,avx512bw,avx512vl,avx512vbmi2"
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi2")
// pos[0] = counter, pos[j + 1] = pos[j] + st[j] for j < limit: sixteen at a time, each a scan in
// registers (lanes shifted up by 1, 2, 4 and 8 and added).
inline void pmon_scan_avx512(const uint32_t* st, uint32_t counter, uint32_t* pos, int limit) {
  pos[0] = counter;
  __m512i carry = _mm512_set1_epi32(static_cast<int32_t>(counter));
  const __m512i zero = _mm512_setzero_si512();
  for (int j = 0; j < limit; j += 16) {
    __m512i x = _mm512_loadu_si512(st + j);
    x = _mm512_add_epi32(x, _mm512_alignr_epi32(x, zero, 15));
    x = _mm512_add_epi32(x, _mm512_alignr_epi32(x, zero, 14));
    x = _mm512_add_epi32(x, _mm512_alignr_epi32(x, zero, 12));
    x = _mm512_add_epi32(x, _mm512_alignr_epi32(x, zero, 8));
    x = _mm512_add_epi32(x, carry);
    _mm512_storeu_si512(pos + j + 1, x);
    carry = _mm512_permutexvar_epi32(_mm512_set1_epi32(15), x);
  }
}
// (x * y) >> 15 as mul15_epi16: the high half shifted left by one with bit 15 of the low half
// shifted in, one double shift.
inline __m256i mul15_epi16_vl(__m256i x, __m256i y) {
  return _mm256_shldi_epi16(_mm256_mulhi_epi16(x, y), _mm256_mullo_epi16(x, y), 1);
}
inline __m512i mul15_epi16_avx512(__m512i x, __m512i y) {
  return _mm512_shldi_epi16(_mm512_mulhi_epi16(x, y), _mm512_mullo_epi16(x, y), 1);
}
template <int Kind>
int32_t stretch_avx512(const Stretch& x) {
  const __m256i env1 = _mm256_set1_epi16(static_cast<int16_t>(x.env));
  const __m256i env2 = _mm256_set1_epi16(static_cast<int16_t>(x.env2));
  const __m256i lane16 = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i vgl = _mm256_set1_epi16(static_cast<int16_t>(x.fix_l));
  const __m256i vgr = _mm256_set1_epi16(static_cast<int16_t>(x.fix_r));
  const uint32_t step = x.step;
  const __m512i lane_steps = _mm512_mullo_epi32(
      _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
      _mm512_set1_epi32(static_cast<int32_t>(step)));
  const int count = x.count;
  __m256i o;
  for (int j = 0; j < count; j += 16) {
    __m256i s16;
    if constexpr (Kind == kGiven) {
      s16 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.src + j));
    } else {
      __m512i p;
      if constexpr (Kind == kGaussPos)
        p = _mm512_loadu_si512(x.pos + j);
      else
        p = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(x.counter + static_cast<uint32_t>(j) * step)),
                             lane_steps);
      const __m512i ix = _mm512_srli_epi32(p, 12);
      const __m512i f = _mm512_and_si512(_mm512_srli_epi32(p, 4), _mm512_set1_epi32(0xFF));
      // The source samples from the first one the sixteen read: 64 of them in two registers,
      // each sample's four at word offsets d..d+3 (d <= 60).
      const int base = _mm_cvtsi128_si32(_mm512_castsi512_si128(ix));
      const __m512i w0 = _mm512_loadu_si512(x.win + base), w1 = _mm512_loadu_si512(x.win + base + 32);
      const __m512i d = _mm512_sub_epi32(ix, _mm512_set1_epi32(base));
      const __m512i dd = _mm512_or_si512(d, _mm512_slli_epi32(d, 16));
      // Per sample (one 32-bit lane): the first and last source samples, and the middle two.
      const __m512i s_outer = _mm512_permutex2var_epi16(w0, _mm512_add_epi32(dd, _mm512_set1_epi32(0x30000)), w1);
      const __m512i s_inner = _mm512_permutex2var_epi16(w0, _mm512_add_epi32(dd, _mm512_set1_epi32(0x20001)), w1);
      // The weights: the tables g[0..255] (w3 at f, w0 at 255 - f) and g[256..511] (w2 at f,
      // w1 at 255 - f), 64 entries per permute, chosen by the index's top two bits.
      const __m512i fi = _mm512_or_si512(_mm512_xor_si512(f, _mm512_set1_epi32(0xFF)), _mm512_slli_epi32(f, 16));
      const __mmask32 b6 = _mm512_test_epi16_mask(fi, _mm512_set1_epi16(0x40));
      const __mmask32 b7 = _mm512_test_epi16_mask(fi, _mm512_set1_epi16(0x80));
      auto lookup = [&](const int16_t* t) {
        auto ld = [t](int k) { return _mm512_loadu_si512(t + 32 * k); };
        const __m512i lo = _mm512_mask_mov_epi16(_mm512_permutex2var_epi16(ld(0), fi, ld(1)), b6,
                                                 _mm512_permutex2var_epi16(ld(2), fi, ld(3)));
        const __m512i hi = _mm512_mask_mov_epi16(_mm512_permutex2var_epi16(ld(4), fi, ld(5)), b6,
                                                 _mm512_permutex2var_epi16(ld(6), fi, ld(7)));
        return _mm512_mask_mov_epi16(lo, b7, hi);
      };
      const __m512i g_outer = lookup(snd_mixer_gauss), g_inner = lookup(snd_mixer_gauss + 256);
      const __m512i ones = _mm512_set1_epi16(1);
      const __m512i sum = _mm512_add_epi32(_mm512_madd_epi16(mul15_epi16_avx512(s_outer, g_outer), ones),
                                           _mm512_madd_epi16(mul15_epi16_avx512(s_inner, g_inner), ones));
      s16 = _mm512_cvtsepi32_epi16(sum);  // saturating, as the other forms' packs
    }
    // The level per lane: env before `fire`, env2 from there on.
    const __mmask16 later = _mm256_cmpgt_epi16_mask(lane16, _mm256_set1_epi16(static_cast<int16_t>(x.fire - j - 1)));
    o = mul15_epi16_vl(s16, _mm256_mask_blend_epi16(later, env1, env2));
    const __m256i l = mul15_epi16_vl(vgl, o), r = mul15_epi16_vl(vgr, o);
    _mm512_storeu_si512(x.dst + j, _mm512_cvtepi16_epi32(o));
    // Lanes past the stretch add nothing.
    const __mmask16 in = count - j >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (count - j)) - 1);
    const __m512i sl = _mm512_loadu_si512(x.sum_l + j), sr = _mm512_loadu_si512(x.sum_r + j);
    _mm512_storeu_si512(x.sum_l + j, _mm512_mask_add_epi32(sl, in, sl, _mm512_cvtepi16_epi32(l)));
    _mm512_storeu_si512(x.sum_r + j, _mm512_mask_add_epi32(sr, in, sr, _mm512_cvtepi16_epi32(r)));
  }
  // The last output from the register: reading it back would wait for the wide store.
  const __m256i last = _mm256_permutexvar_epi16(_mm256_set1_epi16(static_cast<int16_t>((count - 1) & 15)), o);
  return static_cast<int16_t>(_mm256_cvtsi256_si32(last));
}
#pragma GCC pop_options

// Returns the stretch's last output.
template <int Form, int Kind>
__attribute__((always_inline)) inline int32_t stretch(const Stretch& x) {
  if constexpr (Form == SND_SIMD_AVX512)
    return stretch_avx512<Kind>(x);
  else if constexpr (Form == SND_SIMD_AVX2)
    return stretch_avx2<Kind>(x);
  else
    return stretch_sse2<Kind>(x);
}

// Moves a voice past the end of its block: loop or next block, then decodes. Returns 1 when
// the block ended the sound (loop end without repeat).
inline int voice_advance(SndCore& c, SndVoice& v, uint32_t bit) {
  if (v.flags & 1) {
    c.endx |= bit;
    v.next = v.loop;
    return !(v.flags & 2);
  }
  v.next = (v.next + 8) & kAddrMask;
  return 0;
}
int voice_next_block(SndMixer* m, SndCore& c, SndVoice& v, uint32_t bit) {
  const int ended = voice_advance(c, v, bit);
  voice_decode(m, v);
  return ended;
}

// Whether a voice can go on as a steady stretch: sustain whose counter does not fire on the
// next sample, a level of 0..0x7FFF (`group`: fixed volumes and a level-independent counter).
inline bool steady_next(bool group, int32_t phase, int32_t env, int32_t ectr, int32_t sus_inc) {
  return group && phase == SND_PH_SUSTAIN && env >= 0 && ectr >= 0 && ectr + sus_inc <= 0x7FFF;
}

// A voice one sample at a time from sample j until it can go on as a steady stretch or the run
// ends (at least one sample); returns where it stopped. Out of line, so the steady path keeps
// its registers.
template <int Mode, bool Noise, bool Pmon>
__attribute__((noinline)) int voice_samples(SndMixer* m, SndCore& c, int vi, const int16_t* noise,
                                            int32_t* prev, VoiceSums& sums, int cls_l, int cls_r,
                                            bool group, int32_t sus_inc, int j, int n) {
  SndVoice& v = c.v[vi];
  const uint32_t bit = 1u << vi;
  const uint16_t a1 = v.adsr1, a2 = v.adsr2, pitch = v.pitch;
  const uint16_t vol_l = v.vol_l, vol_r = v.vol_r;
  int32_t phase = v.phase, env = v.env, ectr = v.env_ctr;
  int32_t swl = v.swl_level, swl_ctr = v.swl_ctr, swr = v.swr_level, swr_ctr = v.swr_ctr;
  int32_t out = v.out, out_l = v.out_l, out_r = v.out_r;
  uint32_t counter = v.counter;
  alignas(16) int16_t win[36];
  if constexpr (!Noise) window_load(v, win);
  do {
    if (phase == SND_PH_OFF) {
      prev[j++] = 0;
      continue;
    }
    int32_t src;
    if constexpr (Noise)
      src = noise[j];
    else
      src = interpolate<Mode>(win, counter, gauss4());
    if (phase == SND_PH_SUSTAIN && sus_inc >= 0 && !((ectr + sus_inc) & 0x8000)) {
      ectr += sus_inc;
    } else {
      const EnvState st = env_voice(EnvState{phase, env, ectr}, a1, a2);
      phase = st.phase;
      env = st.env;
      ectr = st.ctr;
    }
    out = mul15(src, env);
    uint32_t step = pitch;
    if constexpr (Pmon) step = ((static_cast<uint32_t>(prev[j] + 0x8000) * step) >> 15) & 0xFFFF;
    counter += std::min(step, 0x4000u);
    while (counter >= kBlockEnd) {
      counter -= kBlockEnd;
      if (voice_next_block(m, c, v, bit)) {
        phase = SND_PH_RELEASE;
        env = 0;
      }
      if constexpr (!Noise) window_load(v, win);
    }
    out_l = mul15(sweep(vol_l, swl, swl_ctr), out);
    out_r = mul15(sweep(vol_r, swr, swr_ctr), out);
    prev[j] = out;
    sums.l[cls_l][j] += out_l;
    sums.r[cls_r][j] += out_r;
    j++;
  } while (j < n && !steady_next(group, phase, env, ectr, sus_inc));
  v.phase = phase;
  v.env = env;
  v.env_ctr = ectr;
  v.swl_level = swl;
  v.swl_ctr = swl_ctr;
  v.swr_level = swr;
  v.swr_ctr = swr_ctr;
  v.out = out;
  v.out_l = out_l;
  v.out_r = out_r;
  v.counter = counter;
  return j;
}

using VoiceRun = SndVoiceRun;
VoiceRun voice_settings(const SndVoice& v) {
  VoiceRun r;
  r.fixed = !(v.vol_l & 0x8000) && !(v.vol_r & 0x8000);
  r.sus_inc = sustain_inc(v.adsr2);
  r.group = r.fixed && r.sus_inc >= 0;
  r.step = std::min<uint32_t>(v.pitch, 0x4000);
  r.fix_l = static_cast<int16_t>(static_cast<uint16_t>(v.vol_l << 1));
  r.fix_r = static_cast<int16_t>(static_cast<uint16_t>(v.vol_r << 1));
  return r;
}
// How many samples from sample j of n go as one steady stretch: those before the envelope
// counter fires (no division when it does not fire); 0 when the voice is not steady.
inline int steady_limit(const SndVoice& v, const VoiceRun& vr, int j, int n) {
  if (!steady_next(vr.group, v.phase, v.env, v.env_ctr, vr.sus_inc)) return 0;
  const int32_t ectr = v.env_ctr;
  int limit = n - j;
  if (ectr + limit * vr.sus_inc > 0x7FFF) limit = (0x7FFF - ectr) / vr.sus_inc;
  return limit;
}

// 32 samples from `from` to `to`, read before any is written (the two may overlap), in whole
// vectors: a decoded block's 28 samples into a window (the 4 padding samples after them land
// where the next block or the lanes past a stretch go), or the last block reached back to the
// window's start.
template <int Form>
__attribute__((always_inline)) inline void move32(int16_t* to, const int16_t* from) {
  if constexpr (Form >= SND_SIMD_AVX2) {
    move32_avx2(to, from);
  } else {
    auto ld = [from](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8 * k)); };
    const __m128i a = ld(0), b = ld(1), c = ld(2), d = ld(3);
    auto st = [to](int k, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8 * k), x); };
    st(0, a);
    st(1, b);
    st(2, c);
    st(3, d);
  }
}

// The counter of each sample of a modulated stretch: pos[j + 1] = pos[j] + the step of sample j,
// the pitch scaled by the previous voice's output and capped.
template <int Form>
__attribute__((always_inline)) inline void pmon_positions(const int32_t* prev, uint32_t pitch,
                                                          uint32_t counter, uint32_t* pos, int limit) {
  alignas(64) uint32_t st[kRun + 16];
  if constexpr (Form == SND_SIMD_AVX512) {
    pmon_steps_avx2(prev, pitch, st, (limit + 15) & ~15);  // whole vectors: `prev` is padded
    pmon_scan_avx512(st, counter, pos, limit);
    return;
  } else if constexpr (Form >= SND_SIMD_AVX2) {
    pmon_steps_avx2(prev, pitch, st, limit);
  } else {
    for (int j = 0; j < limit; j++)
      st[j] = std::min(((static_cast<uint32_t>(prev[j] + 0x8000) * pitch) >> 15) & 0xFFFF, 0x4000u);
  }
  uint32_t p = counter;
  pos[0] = p;
  for (int j = 0; j < limit; j++) {
    p += st[j];
    pos[j + 1] = p;
  }
}

// A steady stretch of a voice from sample j0 of the run: sustain whose counter does not fire, a
// level of 0..0x7FFF and fixed volumes, for `limit` samples or until a block end ends the sound.
// Every block the stretch reaches is decoded first, in order, into the voice's window after
// the current one, so the samples need no per-sample block test; then eight or sixteen samples
// at a time: source, envelope, volumes and the sums. Returns the samples done.
template <int Mode, bool Noise, bool Pmon, int Form>
__attribute__((always_inline)) inline int steady(SndMixer* m, SndCore& c, SndVoice& v,
                                                 uint32_t bit, const VoiceRun& vr,
                                                 const int16_t* noise, int32_t* prev,
                                                 VoiceSums& sums, int cls_l, int cls_r, int j0,
                                                 int limit) {
  // Unreduced counter per sample (crossings at multiples of a block): at most 32 steps of
  // 0x4000, so at most 5 blocks are crossed. Without modulation the counter of sample j is
  // counter + j * step.
  const uint32_t step = vr.step, counter = v.counter;
  alignas(32) uint32_t pos[kRun + kLanes];
  if constexpr (Pmon) pmon_positions<Form>(prev + j0, v.pitch, counter, pos, limit);
  auto at = [&](int j) {
    if constexpr (Pmon) return pos[j];
    return counter + static_cast<uint32_t>(j) * step;
  };
  int count = limit;
  uint32_t blocks = 0;
  bool ended = false;
  const uint32_t end = at(limit);
  alignas(64) int16_t win[kWin];
  if constexpr (!Noise) window_load(v, win);
  if (end >= kBlockEnd) {
    int16_t* w = win + 31;
    int16_t s1 = win[30], s2 = win[29];
    int slot = v.cur;
    uint32_t edge = kBlockEnd;
    do {
      blocks++;
      const int end_now = voice_advance(c, v, bit);
      if constexpr (Noise) {
        voice_decode(m, v);  // the source is the noise: only the voice's blocks move on
      } else {
        slot = voice_block(m, v, s1, s2);
        const int16_t* d = v.decoded[slot].out;
        s1 = d[27];
        s2 = d[26];
        move32<Form>(w, d);
        w += 28;
      }
      if (end_now) {
        count = 0;
        while (at(count + 1) < edge) count++;
        count++;  // the sound ends after the sample that crosses this edge
        ended = true;
        break;
      }
      edge += kBlockEnd;
    } while (end >= edge);
    if constexpr (!Noise) {  // the last block reached becomes the current one
      v.cur = static_cast<uint16_t>(slot);
      std::memcpy(v.hist, win + 28 * blocks, sizeof v.hist);
    }
  }
  const uint32_t counter_after = at(count) - blocks * kBlockEnd;
  if constexpr (Pmon)
    for (int j = count; j < count + kLanes; j += 4)  // tail lanes stay in range
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pos + j), _mm_set1_epi32(static_cast<int32_t>(pos[count - 1])));
  // The mix.
  alignas(32) int16_t src[kRun + kLanes];
  if constexpr (!Noise && Mode != SND_INTERP_GAUSS) {
    const Gauss4& g4 = gauss4();
    for (int j = 0; j < count; j++) src[j] = static_cast<int16_t>(interpolate<Mode>(win, at(j), g4));
  }
  // With modulation this voice's later samples still read the previous voice's outputs past
  // the stretch, so the outputs go through a copy; without, every lane past the stretch is
  // written again by this voice before anyone reads it (`prev` is padded for the tail).
  alignas(32) int32_t vo[kRun + kLanes];
  int32_t* const dst = Pmon ? vo : prev + j0;
  const Stretch sx{win, Noise ? noise + j0 : src, pos, counter, step, v.env, vr.fix_l, vr.fix_r,
                   count, count, v.env, dst, sums.l[cls_l] + j0, sums.r[cls_r] + j0};
  constexpr int kind = Noise || Mode != SND_INTERP_GAUSS ? kGiven : Pmon ? kGaussPos : kGaussStep;
  const int32_t out = stretch<Form, kind>(sx);
  if constexpr (Pmon) std::memcpy(prev + j0, vo, static_cast<size_t>(count) * sizeof(int32_t));
  v.counter = counter_after;
  v.env_ctr += count * vr.sus_inc;
  if (ended) {
    v.phase = SND_PH_RELEASE;
    v.env = 0;
  }
  v.out = out;
  v.out_l = mul15(vr.fix_l, out);
  v.out_r = mul15(vr.fix_r, out);
  return count;
}

// One voice over n samples. `prev` holds the previous voice's outputs and receives this one's.
// Steady stretches go eight or sixteen samples at a time, every other sample (envelope counter
// firing, attack, decay, release, sweeping volumes) alone.
template <int Mode, bool Noise, bool Pmon, int Form>
__attribute__((always_inline)) inline void voice_run(SndMixer* m, SndCore& c, int vi,
                                                     const int16_t* noise, int32_t* prev,
                                                     VoiceSums& sums, int n, int route, int j = 0) {
  SndVoice& v = c.v[vi];
  const VoiceRun vr = v.run;
  const int cls_l = route & 3, cls_r = route >> 2 & 3;
  while (j < n) {
    const int limit = steady_limit(v, vr, j, n);
    if (limit > 0) {
      j += steady<Mode, Noise, Pmon, Form>(m, c, v, 1u << vi, vr, noise, prev, sums, cls_l, cls_r, j,
                                           limit);
      continue;
    }
    j = voice_samples<Mode, Noise, Pmon>(m, c, vi, noise, prev, sums, cls_l, cls_r, vr.group,
                                         vr.sus_inc, j, n);
  }
  if (vr.fixed) {  // as the sweep rule leaves a fixed register's level (the voice ran at least once)
    v.swl_level = vr.fix_l;
    v.swr_level = vr.fix_r;
  }
}

// The blocks a steady stretch reaches (`nb` of them, 1..5), decoded in order into the window
// after the current block, with the voice's next address and flags in registers (no IRQ address
// is armed); the last one becomes the current block. Returns how many were taken: all of them, or
// fewer where one ends the sound (then `ended` is set). Without `Window` (noise voices, whose mix
// reads no window) the blocks are not copied.
template <int Form, bool Window>
__attribute__((always_inline)) inline uint32_t reach_blocks(const int16_t* ram, SndVoice& v, uint32_t& endx,
                                                            uint32_t bit, uint32_t nb, int16_t* win,
                                                            bool& ended) {
  // Few values live across the visits (the caller holds many): the loop address and the end
  // flags stay in the voice, read or written only at a loop end or a loop start.
  uint32_t next = v.next, flags = v.flags;
  const int16_t* out = v.decoded[v.cur].out;  // the block before the one visited
  uint64_t hist;  // the last three samples of the block before the last one reached (and one more)
  uint32_t blocks = 0;
  do {
    if (flags & 1) [[unlikely]] {
      endx |= bit;
      next = v.loop;
      ended = !(flags & 2);
    } else {
      next = (next + 8) & kAddrMask;
    }
    const uint32_t a = next & 0xFFFF8;
    const int16_t* raw = ram + a;
    const uint32_t header = static_cast<uint16_t>(raw[0]);
    flags = header >> 8;
    if ((header & 0x400) && !v.loop_fixed) [[unlikely]] v.loop = a;
    const int slot = static_cast<int>((a >> 3) & 3);
    // Taken before the new block is decoded: it may take the same slot.
    std::memcpy(&hist, out + 25, sizeof hist);
    uint32_t key;  // the predictor state: the last two samples of the block before, s2 in the low half
    std::memcpy(&key, &out[26], sizeof key);
    if (!decoded_hit(v, slot, raw, uint64_t{1} << 32 | key)) [[unlikely]]
      decode_into(v, slot, static_cast<uint16_t>(header), raw, static_cast<int16_t>(key >> 16),
                  static_cast<int16_t>(key));
    out = v.decoded[slot].out;
    if constexpr (Window) move32<Form>(win + 31 + 28 * blocks, out);
    blocks++;
  } while (!ended && blocks < nb);
  v.next = next;
  v.flags = static_cast<uint16_t>(flags);
  v.cur = static_cast<uint16_t>((next >> 3) & 3);
  // From the block itself, not the window: a load across the window's fresh stores would wait
  // for them.
  std::memcpy(v.hist, &hist, sizeof v.hist);
  return blocks;
}

// What the voices of a core share over a run.
struct VoiceCtx {
  const int16_t* ram;
  SndCore* c;
  const int16_t* noise;
  int32_t* prev;
  VoiceSums* sums;
  int n;
};

// A voice steady over the whole run (sustain whose counter fires at most once in it, a level of
// 0..0x7FFF, fixed volumes) with gaussian interpolation and no IRQ address armed: the usual
// case, with the voice's state in registers. Returns the samples done: n, fewer where a block
// end ends the sound, 0 when the voice is not such a voice (nothing done).
template <int Form, bool Noise, bool Pmon>
__attribute__((always_inline)) inline int plain_voice(const int16_t* ram, SndVoice& v, uint32_t& endx,
                                                      uint32_t bit, const int16_t* noise,
                                                      int32_t* prev, int32_t* sum_l, int32_t* sum_r,
                                                      int n) {
  {
    const int32_t env = v.env, ectr = v.env_ctr, sus_inc = v.run.sus_inc;
    if (!v.run.group || v.phase != SND_PH_SUSTAIN || (env | ectr) < 0) return 0;
    // The envelope counter may fire once within the run (worked out below), not twice.
    if (ectr + n * sus_inc > 0x7FFF && (n - (0x7FFF - ectr) / sus_inc - 1) * sus_inc > 0x7FFF) return 0;
  }
  alignas(32) uint32_t pos[kRun + kLanes];
  if constexpr (Pmon) pmon_positions<Form>(prev, v.pitch, v.counter, pos, n);
  const uint32_t end = Pmon ? pos[n] : v.counter + static_cast<uint32_t>(n) * v.run.step;
  int count = n;
  uint32_t blocks = 0;
  bool ended = false;
  alignas(64) int16_t win[kWin];
  if constexpr (!Noise) window_load(v, win);
  if (end >= kBlockEnd) {
    // Little is live across the visits: what the mix needs is read from the voice after them.
    blocks = reach_blocks<Form, !Noise>(ram, v, endx, bit, end / kBlockEnd, win, ended);
    if (ended) {
      // The sound ends after the sample that crosses the last block's start.
      const uint32_t edge = blocks * kBlockEnd;
      count = 1;
      if constexpr (Pmon) {
        while (pos[count] < edge) count++;
      } else {
        while (v.counter + static_cast<uint32_t>(count) * v.run.step < edge) count++;
      }
    }
  }
  const int32_t env = v.env, ectr = v.env_ctr, sus_inc = v.run.sus_inc;
  const int32_t fix_l = v.run.fix_l, fix_r = v.run.fix_r;
  const uint32_t counter = v.counter, step = v.run.step;
  auto at = [&](int j) {
    if constexpr (Pmon) return pos[j];
    return counter + static_cast<uint32_t>(j) * step;
  };
  // The level from sample `fire` on is the envelope's next (the stretch carries both levels).
  int fire = n;
  EnvState next_env{SND_PH_SUSTAIN, env, 0};
  if (ectr + n * sus_inc > 0x7FFF) [[unlikely]] {
    fire = (0x7FFF - ectr) / sus_inc;  // sus_inc > 0 here
    next_env = env_voice(EnvState{SND_PH_SUSTAIN, env, ectr + fire * sus_inc}, v.adsr1, v.adsr2);
  }
  const uint32_t after = at(count) - blocks * kBlockEnd;
  if constexpr (Pmon)
    for (int j = count; j < count + kLanes; j += 4)  // tail lanes stay in range
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pos + j), _mm_set1_epi32(static_cast<int32_t>(pos[count - 1])));
  // With modulation the samples past an ended sound still read the previous voice's outputs, so
  // then the outputs go through a copy.
  alignas(32) int32_t vo[kRun + kLanes];
  int32_t* const dst = Pmon && ended ? vo : prev;
  constexpr int kind = Noise ? kGiven : Pmon ? kGaussPos : kGaussStep;
  const int32_t out = stretch<Form, kind>(Stretch{win, noise, pos, counter, step, env, fix_l, fix_r, count,
                                                  fire, next_env.env, dst, sum_l, sum_r});
  if (count > fire) {
    v.env = next_env.env;
    v.env_ctr = next_env.ctr + (count - fire - 1) * sus_inc;
  } else {
    v.env_ctr = ectr + count * sus_inc;
  }
  if (Pmon && ended) std::memcpy(prev, vo, static_cast<size_t>(count) * sizeof(int32_t));
  v.counter = after;
  v.out = out;
  v.out_l = mul15(fix_l, out);
  v.out_r = mul15(fix_r, out);
  if (ended) {
    v.phase = SND_PH_RELEASE;
    v.env = 0;
  } else {  // as the sweep rule leaves a fixed register's level
    v.swl_level = fix_l;
    v.swr_level = fix_r;
  }
  return count;
}
template <int Form, bool Noise, bool Pmon>
__attribute__((always_inline)) inline int plain_voice(const VoiceCtx& x, int vi) {
  const int route = x.c->route[vi];
  // The voice through a pointer of its own: left as the core's address plus an offset, the
  // accesses to its blocks kept working that offset out again.
  SndVoice* v = &x.c->v[vi];
  asm("" : "+r"(v));
  return plain_voice<Form, Noise, Pmon>(x.ram, *v, x.c->endx, 1u << vi, x.noise, x.prev,
                                        x.sums->l[route & 3], x.sums->r[route >> 2 & 3], x.n);
}

// The usual voices from voice vi on, one after another in one function (what stays the same
// from voice to voice, such as the mix's tables, can stay in registers). Returns the first
// voice it leaves to the caller (off, not steady, or whose sound ended: `done` samples of it
// are mixed), or 24.
template <int Form>
__attribute__((always_inline)) inline int plain_run(const VoiceCtx& ctx, int vi, int& done) {
  // A copy in registers: the vector stores (which may alias anything) would otherwise make every
  // voice read the context again.
  const VoiceCtx x = ctx;
  const SndCore& c = *x.c;
  for (; vi < 24; vi++) {
    if (c.v[vi].phase == SND_PH_OFF) break;
    int j;
    switch (c.route[vi] >> 4) {
      case 0: j = plain_voice<Form, false, false>(x, vi); break;
      case 1: j = plain_voice<Form, true, false>(x, vi); break;
      case 2: j = plain_voice<Form, false, true>(x, vi); break;
      default: j = plain_voice<Form, true, true>(x, vi); break;
    }
    if (j != x.n) {
      done = j;
      return vi;
    }
  }
  done = 0;
  return vi;
}
__attribute__((noinline, flatten)) int plain_run_sse2(const VoiceCtx& x, int vi, int& done) {
  return plain_run<SND_SIMD_SSE2>(x, vi, done);
}
__attribute__((noinline, flatten, target("avx2"))) int plain_run_avx2(const VoiceCtx& x, int vi, int& done) {
  return plain_run<SND_SIMD_AVX2>(x, vi, done);
}
__attribute__((noinline, flatten, target(SND_AVX512))) int plain_run_avx512(const VoiceCtx& x, int vi,
                                                                           int& done) {
  return plain_run<SND_SIMD_AVX512>(x, vi, done);
}

// The voices of a core over a run, in order.
template <int Mode, int Form>
__attribute__((always_inline)) inline void voices_mode(SndMixer* m, SndCore& c,
                                                       const int16_t* noise, VoiceSums& sums,
                                                       int n) {
  alignas(32) int32_t prev[kRun + kLanes];
  for (int k = 0; k < kRun + kLanes; k += 4) _mm_store_si128(reinterpret_cast<__m128i*>(prev + k), _mm_setzero_si128());
  bool zero = true;  // prev holds zeros (a silent voice's outputs)
  const bool plain = !((m->core[0].attr | m->core[1].attr) & 0x40);  // no IRQ address armed
  const VoiceCtx x{m->ram, &c, noise, prev, &sums, n};
  auto* const plain_fn = Form == SND_SIMD_AVX512 ? plain_run_avx512
                         : Form == SND_SIMD_AVX2 ? plain_run_avx2
                                                 : plain_run_sse2;
  for (int vi = 0; vi < 24; vi++) {
    // The usual voices first, as many as follow one another; what they leave (a voice that is
    // not one of them, or the samples after an ended sound) the general path does.
    int j = 0;
    if (Mode == SND_INTERP_GAUSS && plain && c.v[vi].phase != SND_PH_OFF) {
      const int at = plain_fn(x, vi, j);
      if (at > vi || j > 0) zero = false;
      vi = at;
      if (vi == 24) break;
    }
    if (c.v[vi].phase == SND_PH_OFF) {
      if (!zero) std::fill(prev, prev + n, 0);
      zero = true;
      continue;
    }
    zero = false;
    const int route = c.route[vi];
    switch (route >> 4) {
      case 0: voice_run<Mode, false, false, Form>(m, c, vi, noise, prev, sums, n, route, j); break;
      case 1: voice_run<Mode, true, false, Form>(m, c, vi, noise, prev, sums, n, route, j); break;
      case 2: voice_run<Mode, false, true, Form>(m, c, vi, noise, prev, sums, n, route, j); break;
      default: voice_run<Mode, true, true, Form>(m, c, vi, noise, prev, sums, n, route, j); break;
    }
  }
}
// The voice path built three times: as the rest of the program, for AVX2 and for AVX-512, with
// the wide stretches inlined (everything it calls is built into it, so its own code is built
// for that processor too). The cubic mode, the one in floating point, always runs the first.
template <int Mode>
__attribute__((flatten)) void voices_sse2(SndMixer* m, SndCore& c, const int16_t* noise,
                                          VoiceSums& sums, int n) {
  voices_mode<Mode, SND_SIMD_SSE2>(m, c, noise, sums, n);
}
template <int Mode>
__attribute__((target("avx2"), flatten)) void voices_avx2(SndMixer* m, SndCore& c,
                                                          const int16_t* noise, VoiceSums& sums,
                                                          int n) {
  voices_mode<Mode, SND_SIMD_AVX2>(m, c, noise, sums, n);
}
template <int Mode>
__attribute__((target(SND_AVX512), flatten)) void voices_avx512(SndMixer* m, SndCore& c,
                                                             const int16_t* noise, VoiceSums& sums,
                                                             int n) {
  voices_mode<Mode, SND_SIMD_AVX512>(m, c, noise, sums, n);
}
template <int Mode>
void voices(SndMixer* m, SndCore& c, const int16_t* noise, VoiceSums& sums, int n) {
  if constexpr (Mode != SND_INTERP_CUBIC) {
    if (g_avx512) {
      voices_avx512<Mode>(m, c, noise, sums, n);
      return;
    }
    if (g_wide) {
      voices_avx2<Mode>(m, c, noise, sums, n);
      return;
    }
  }
  voices_sse2<Mode>(m, c, noise, sums, n);
}

// The noise generator over a run, one step per sample: the value the voices see at each sample
// into noise[0..n) and zeros in the kLanes after (or only the steps, when noise is null). Each
// step the clock counter falls by d, and when it goes below zero the generator shifts and the
// counter rises again; it is never below zero between steps, so the samples before the next
// shift come from one division (by a reciprocal: the counter stays below 2^18).
void noise_run(SndCore& c, int16_t* noise, int n) {
  static constexpr uint64_t kRecip[8] = {0, 0, 0, 0, 0x40000000, 0x33333334, 0x2AAAAAAB, 0x24924925};
  const int clk = (c.attr >> 8) & 0x3F;
  const int32_t d = (clk & 3) + 4, add = 0x20000 >> (clk >> 2);
  const uint64_t recip = kRecip[d];
  // Each value from its sample to the end of the run, eight at a time (a later value overwrites).
  auto fill = [noise, n](int from, uint16_t value) {
    const __m128i v = _mm_set1_epi16(static_cast<int16_t>(value));
    for (int k = from; k < n; k += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(noise + k), v);
  };
  if (noise) fill(0, c.noise);
  int32_t ctr = c.noise_ctr;
  for (int j = 0;;) {
    const int span = static_cast<int>((static_cast<uint32_t>(ctr) * recip) >> 32);
    if (span >= n - j) {
      ctr -= (n - j) * d;
      break;
    }
    j += span;  // sample j shifts
    ctr += add - (span + 1) * d;
    if (ctr < 0) ctr += add;
    const uint16_t x = c.noise;
    const unsigned fb = ((x >> 15) ^ (x >> 12) ^ (x >> 11) ^ (x >> 10) ^ 1) & 1;
    c.noise = static_cast<uint16_t>((x << 1) | fb);
    if (noise) fill(j, c.noise);
    j++;
  }
  c.noise_ctr = ctr;
  if (noise)
    for (int k = n; k < n + kLanes; k += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(noise + k), _mm_setzero_si128());
}

void adma_end(SndCore& c) {
  c.adma_active = 0;
  c.adma_left = 0;
  c.dma_busy = 0;
  c.stat |= 0x80;
}

// Tops the AutoDMA queue up to two blocks from the feed.
void adma_refill(SndMixer* m, int ci) {
  SndCore& c = m->core[ci];
  while (c.adma_active && c.adma_left > 0 && c.adma_queued < 2) {
    int16_t* block = c.adma_block[c.adma_queued];
    std::memset(block, 0, 1024);
    const uint32_t n = std::min<uint32_t>(c.adma_left, 1024);
    if (m->adma) m->adma(m->user, ci, c.adma_src, block, n);
    const uint32_t half = static_cast<uint32_t>((m->frames >> 8) & 1) * 0x100;
    const uint32_t dl = 0x2000 + 0x400 * ci + half, dr = 0x2200 + 0x400 * ci + half;
    std::memcpy(&m->ram[dl], block, 512);
    std::memcpy(&m->ram[dr], block + 256, 512);
    irq_test(m, [dl, dr](uint32_t irqa) {
      return (irqa & 0xFFF00) == dl || (irqa & 0xFFF00) == dr;
    });
    c.adma_queued++;
    c.adma_src += n;
    c.adma_left -= n;
    if (c.adma_left == 0) {
      adma_end(c);
      if (m->event) m->event(m->user, SND_EVENT_DMA_END, ci);
    }
  }
}

// Sound-memory address of work-area offset o from the current address (the general rule).
__attribute__((noinline)) uint32_t fx_addr(const SndCore& c, int64_t o) {
  if (c.eea <= c.esa) return c.cur & kAddrMask;
  int64_t a = static_cast<int64_t>(c.cur) + o;
  if (a > c.eea) {
    // Past the end: one wrap needs no division.
    const int64_t len = static_cast<int64_t>(c.eea) - c.esa + 1, d = a - c.esa;
    a = c.esa + (d < 2 * len ? d - len : d % len);
  }
  return static_cast<uint32_t>(a) & kAddrMask;
}

// The filter at the reverb's half rate. A half-band filter's odd taps are zero but for the
// centre one, so on a stream that holds every other sample only the 20 even taps meet data:
// acc[k] = sum of h[2t] * x[k + t] (t < 20) for k below `count` rounded up to 8 (x is read up
// to x[that + 26]). Eight outputs at once, each pmaddwd lane taking the equal taps t and 19 - t.
struct FirPairs {
  alignas(16) int32_t w[10];
  // The AVX2 form's taps by pairs of neighbouring inputs, x[2q - 1] and x[2q] (q < 14): lane k
  // of `lo` (outputs 0-3) or `hi` (outputs 4-7) holds their taps for that output, in both
  // 128-bit halves.
  alignas(32) int32_t lo[14][8], hi[14][8];
  FirPairs() {
    const int16_t* h = snd_mixer_reverb_fir;
    for (int t = 0; t < 10; t++)
      w[t] = static_cast<int32_t>(static_cast<uint16_t>(h[2 * t]) |
                                  static_cast<uint32_t>(static_cast<uint16_t>(h[38 - 2 * t])) << 16);
    auto tap = [h](int t) { return static_cast<uint16_t>(t >= 0 && t < 20 ? h[2 * t] : 0); };
    for (int q = 0; q < 14; q++)
      for (int lane = 0; lane < 8; lane++)
        for (int half = 0; half < 2; half++) {
          const int k = (lane & 3) + 4 * half;
          (half ? hi : lo)[q][lane] = static_cast<int32_t>(tap(2 * q - 1 - k) | uint32_t{tap(2 * q - k)} << 16);
        }
  }
};
const FirPairs& fir_pairs() {
  static const FirPairs table;
  return table;
}
inline void fir_even(const int16_t* x, int count, int32_t* acc, const FirPairs& fp) {
  for (int k = 0; k < count; k += 8) {
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
#pragma GCC unroll 10
    for (int t = 0; t < 10; t++) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k + t));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k + 19 - t));
      const __m128i w = _mm_set1_epi32(fp.w[t]);
      lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
      hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + k), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + k + 4), hi);
  }
}
// fir_even's eight outputs from k over the left and right streams at once, in AVX2: outputs
// k..k+3 in `lo`, k+4..k+7 in `hi`, left in the low and right in the high 128-bit half. It reads
// the inputs a pair at a time, each pair from x[-1] on inside one of the four-sample stores that
// appended the run's samples (every run starts such a store at x[19]): a wider read that met two
// of them, or a stored and an older part, would wait for the stores to reach the cache. x[-1]
// must be readable.
__attribute__((target("avx2"), always_inline)) inline void fir8_avx2(const int16_t* xl, const int16_t* xr, int k,
                                                                     const FirPairs& fp, __m256i& lo, __m256i& hi) {
  const int16_t *const pl = xl + k - 1, *const pr = xr + k - 1;
  lo = _mm256_setzero_si256();
  hi = _mm256_setzero_si256();
#pragma GCC unroll 14
  for (int q = 0; q < 14; q++) {
    int32_t l, r;
    std::memcpy(&l, pl + 2 * q, sizeof l);
    std::memcpy(&r, pr + 2 * q, sizeof r);
    const __m256i in = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi32(l)), _mm_set1_epi32(r), 1);
    const __m256i* const w_lo = reinterpret_cast<const __m256i*>(fp.lo[q]);
    const __m256i* const w_hi = reinterpret_cast<const __m256i*>(fp.hi[q]);
    if (q < 12) lo = _mm256_add_epi32(lo, _mm256_madd_epi16(in, _mm256_load_si256(w_lo)));  // later: no tap
    if (q >= 2) hi = _mm256_add_epi32(hi, _mm256_madd_epi16(in, _mm256_load_si256(w_hi)));
  }
}

// The effect histories (see SndCore): what is kept before a run, and the room a run takes with
// what the filters read past it.
constexpr int kHevKeep = 20, kHodKeep = 10, kHstKeep = 20;  // 19 read, one more for fir_even2_avx2
constexpr int kHalfRoom = kRun / 2 + 16;
static_assert(sizeof(SndCore::hev[0]) / 2 >= 2 * (kHevKeep + kHalfRoom) &&
              sizeof(SndCore::hod[0]) / 2 >= 2 * (kHodKeep + kHalfRoom) &&
              sizeof(SndCore::hst[0]) / 2 >= 2 * (kHstKeep + kHalfRoom));
// Makes room for `need` entries after the `used` ones, moving the kept tail down when full.
template <int Cap>
inline void hist_room(int16_t (&h)[2][Cap], int32_t& used, int keep, int need) {
  if (used + need <= Cap) return;
  for (int16_t* ch : {h[0], h[1]})
    std::memmove(ch, ch + used - keep, static_cast<size_t>(keep) * sizeof(int16_t));
  used = keep;
}
// The half-band filter's even taps over x[0..19] (a half-rate stream; its odd taps are zero
// but for the centre one). The sum of |taps| times 32768 stays below 2^31.
inline int32_t even_taps(const int16_t* x) {
  int32_t sum = 0;
  for (int t = 0; t < 20; t++) sum += snd_mixer_reverb_fir[2 * t] * x[t];
  return sum;
}
// The downsampling filter for the step whose input is e[0] (the step samples before it at e[-1],
// e[-2] ...): the even taps over the step samples and the centre tap over the other sample 19
// samples back, o_end[-10] (o_end just past the newest other sample).
inline int32_t down_at(const int16_t* e, const int16_t* o_end) {
  return clamp16((even_taps(e - 19) + 16384 * o_end[-10]) >> 15);
}
// The upsampling filter at a step whose output is s[0]: the zero steps between meet only the
// centre tap, which is zero there.
inline int32_t up_at(const int16_t* s) { return clamp16(even_taps(s - 19) >> 14); }


// Every access of a reverb step as an offset from the current address: offsets 6..25 (slots
// 0..19), the filters' previous halfwords (20..23) and the all-pass reads (24..27).
void reverb_offsets(const SndCore& c, int32_t* rel) {
  auto ofs = [&c](int i) { return static_cast<int32_t>(c.ofs[i - 4]); };  // offsets 4..25
  std::memcpy(rel, &c.ofs[2], 20 * sizeof(int32_t));  // offsets 6..25 (20 bits: same values)
  rel[20] = ofs(6) - 1;
  rel[21] = ofs(7) - 1;
  rel[22] = ofs(14) - 1;
  rel[23] = ofs(15) - 1;
  rel[24] = ofs(22) - ofs(4);
  rel[25] = ofs(23) - ofs(4);
  rel[26] = ofs(24) - ofs(5);
  rel[27] = ofs(25) - ofs(5);
}

// The sound-memory address of every access of the reverb's next step (slots as
// reverb_offsets). Returns how many steps, this one included, the addresses go on one halfword
// a step without wrapping (0 when the general rule applies).
int reverb_addrs(const SndCore& c, uint32_t* A) {
  alignas(16) int32_t rel[28];
  reverb_offsets(c, rel);
  // With the current address inside the area, an offset in 0..length-1 wraps at most once: a
  // subtraction gives the same address as the general rule. Addresses and offsets stay below
  // 2^21, so 32-bit lanes hold them.
  const int32_t cur = static_cast<int32_t>(c.cur), esa = static_cast<int32_t>(c.esa);
  const int32_t eea = static_cast<int32_t>(c.eea), len = eea - esa + 1;
  const bool inside = eea > esa && cur >= esa && cur <= eea;
  uint32_t general = inside ? 0 : 0xFFFFFFF;
  int32_t top = eea - cur;  // the highest address of the step
  if (inside) {
    const __m128i vcur = _mm_set1_epi32(cur), veea = _mm_set1_epi32(eea);
    const __m128i vlen = _mm_set1_epi32(len), vtop = _mm_set1_epi32(len - 1);
    __m128i vmax = _mm_set1_epi32(cur);
    for (int i = 0; i < 28; i += 4) {
      const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(rel + i));
      __m128i a = _mm_add_epi32(vcur, r);
      a = _mm_sub_epi32(a, _mm_and_si128(_mm_cmpgt_epi32(a, veea), vlen));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(A + i), a);
      const __m128i gt = _mm_cmpgt_epi32(a, vmax);
      vmax = _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, vmax));
      // A negative offset reads below the current address without wrapping into the area, so
      // it moves on with it unless it falls below address 0.
      const __m128i out = _mm_or_si128(_mm_cmplt_epi32(_mm_add_epi32(vcur, r), _mm_setzero_si128()),
                                       _mm_cmpgt_epi32(r, vtop));
      general |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(out))) << i;
    }
    alignas(16) int32_t mx[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(mx), vmax);
    top = std::max(std::max(mx[0], mx[1]), std::max(mx[2], mx[3]));
  }
  if (!general) return eea - top + 1;
  for (int i = 0; general; i++, general >>= 1)
    if (general & 1) A[i] = fx_addr(c, rel[i]);
  return 0;
}

// A core's reverb coefficients (8..17) and write enable.
struct ReverbCoefs {
  const int16_t* coef;
  bool en;
  explicit ReverbCoefs(const SndCore& c) : coef(c.coef), en(c.attr & 0x80) {}
  int32_t k(int i) const { return coef[i - 8]; }
};

// The 24 kHz reverb, one step, from its filtered inputs and the addresses of its accesses;
// returns (L, R). Every operand is a 16-bit value, so the products and sums fit 32 bits.
inline void reverb_step(int16_t* ram, SndCore& c, const ReverbCoefs& rc, const uint32_t* A,
                        int32_t in_l, int32_t in_r, int32_t& out_l, int32_t& out_r) {
  auto mul = [](int32_t x, int32_t y) { return (x * y) >> 15; };
  auto clip = [](int32_t x) { return std::min(std::max(x, -32768), 32767); };
  // Coefficients and addresses in locals: the stores into sound memory could otherwise alias
  // them and force reloads.
  const int32_t c8 = rc.k(8), c9 = rc.k(9), c10 = rc.k(10), c11 = rc.k(11), c12 = rc.k(12);
  const int32_t c13 = rc.k(13), c14 = rc.k(14), c15 = rc.k(15);
  uint32_t a[28];
  std::memcpy(a, A, sizeof a);
  auto mem = [&](int slot) -> int32_t { return ram[a[slot]]; };  // slot of offset k: k - 6
  const bool en = rc.en;
  if (en) {
    const int32_t lin = clip(mul(in_l, rc.k(16))), rin = clip(mul(in_r, rc.k(17)));
    // (destination, source, previous) slots: offsets 6/12, 7/13, 14/21, 15/20.
    auto filter = [&](int dst, int src, int prev, int32_t in) {
      const int32_t p = mem(prev);
      const int32_t t = clip(mul(mem(src), c13) + in - p);
      ram[a[dst]] = static_cast<int16_t>(clip(mul(t, c8) + p));
    };
    filter(0, 6, 20, lin);
    filter(1, 7, 21, rin);
    filter(8, 15, 22, lin);
    filter(9, 14, 23, rin);
  }
  // Combs at offsets 8/9, 10/11, 16/17, 18/19.
  int32_t x0 = clip(mul(mem(2), c9) + mul(mem(4), c10) + mul(mem(10), c11) + mul(mem(12), c12));
  int32_t x1 = clip(mul(mem(3), c9) + mul(mem(5), c10) + mul(mem(11), c11) + mul(mem(13), c12));
  // All-passes at offsets 22, 23 (c14) and 24, 25 (c15), in that order.
  auto allpass = [&](int slot, int32_t& x, int32_t g) {
    const int32_t t = mem(slot);
    const int32_t y = clip(x - mul(t, g));
    if (en) ram[a[slot - 8]] = static_cast<int16_t>(y);
    x = clip(mul(y, g) + t);
  };
  allpass(24, x0, c14);
  allpass(25, x1, c14);
  allpass(26, x0, c15);
  allpass(27, x1, c15);
  if (c.eea > c.esa) c.cur = (c.cur + 1 > c.esa && c.cur + 1 <= c.eea) ? c.cur + 1 : c.esa;
  out_l = x0;
  out_r = x1;
}

// The clamp to 16 bits of 32-bit lanes: a pack where SSE2 is all there is; else a minimum and a
// maximum (vector extensions, which become pminsd and pmaxsd in the AVX2 forms they are built
// into).
template <bool Wide>
__attribute__((always_inline)) inline __m128i clip4(__m128i x) {
  if constexpr (Wide) {
    using V = int32_t __attribute__((vector_size(16)));
    const V lo = {-32768, -32768, -32768, -32768}, hi = {32767, 32767, 32767, 32767};
    V v = reinterpret_cast<V>(x);
    v = v < lo ? lo : v;
    v = v > hi ? hi : v;
    return reinterpret_cast<__m128i>(v);
  } else {
    const __m128i p = _mm_packs_epi32(x, x);
    return _mm_srai_epi32(_mm_unpacklo_epi16(p, p), 16);
  }
}

// The four filters of a reverb block side by side, one 32-bit lane each (destinations at slots
// 0, 1, 8, 9), for the four steps from g, step after step; p holds each filter's previous
// output and is left at its last. Only where filter_lanes allows it: then a filter's previous
// halfword is its own output of the step before, unless a later filter has the same
// destination, whose output then overwrites its own each step before anything reads it.
struct SideFilters {
  int16_t* dst[4];
  const int16_t* src[4];
  __m128i c8, c13, k16, k17;
  SideFilters(int16_t* ram, const ReverbCoefs& rc, const uint32_t* A)
      : dst{ram + A[0], ram + A[1], ram + A[8], ram + A[9]},
        src{ram + A[6], ram + A[7], ram + A[15], ram + A[14]},
        c8(_mm_setr_epi32(rc.k(8) & 0xFFFF, rc.k(8) & 0xFFFF, rc.k(8) * 65536, rc.k(8) * 65536)),
        c13(coef(rc, 13)), k16(coef(rc, 16)), k17(coef(rc, 17)) {}
  static __m128i coef(const ReverbCoefs& rc, int k) { return _mm_set1_epi32(rc.k(k) & 0xFFFF); }
  static __m128i prev(const int16_t* ram, const uint32_t* A) {
    return _mm_setr_epi32(ram[A[20]], ram[A[21]], ram[A[22]], ram[A[23]]);
  }
};
template <bool Wide>
__attribute__((always_inline)) inline void filters4(const SideFilters& f, const int32_t* in_l, const int32_t* in_r,
                                                    int g, __m128i& p) {
  auto mul = [](__m128i x, __m128i k) { return _mm_srai_epi32(_mm_madd_epi16(x, k), 15); };
  auto widen_lo = [](__m128i x) { return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16); };
  auto widen_hi = [](__m128i x) { return _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16); };
  auto ld4 = [g](const int16_t* s) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + g)); };
  auto ld32 = [g](const int32_t* s) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + g)); };
  // The sources step by step (lane i of step t from filter i's source), and the inputs as
  // (left, right, left, right).
  const __m128i ab = _mm_unpacklo_epi16(ld4(f.src[0]), ld4(f.src[1]));
  const __m128i cd = _mm_unpacklo_epi16(ld4(f.src[2]), ld4(f.src[3]));
  const __m128i s01 = _mm_unpacklo_epi32(ab, cd), s23 = _mm_unpackhi_epi32(ab, cd);
  const __m128i lin = clip4<Wide>(mul(ld32(in_l), f.k16)), rin = clip4<Wide>(mul(ld32(in_r), f.k17));
  const __m128i in01 = _mm_unpacklo_epi32(lin, rin), in23 = _mm_unpackhi_epi32(lin, rin);
  const __m128i s[4] = {widen_lo(s01), widen_hi(s01), widen_lo(s23), widen_hi(s23)};
  const __m128i in[4] = {_mm_shuffle_epi32(in01, 0x44), _mm_shuffle_epi32(in01, 0xEE),
                         _mm_shuffle_epi32(in23, 0x44), _mm_shuffle_epi32(in23, 0xEE)};
  // Each step's chain, from the previous outputs p to the outputs, is short: the clamp before
  // the product is the pack alone, and the product takes the packed filters two to a lane pair
  // (c8 low in lanes 0 and 1, high in 2 and 3), which leaves filters 1 and 2 swapped. So the
  // filters take turns: in filter order at steps 0 and 2, swapped (kSwap) at steps 1 and 3;
  // the input and previous outputs to add are swapped beside the chain.
  constexpr int kSwap = 0xD8;  // lanes 0, 2, 1, 3
  __m128i y[4];
#pragma GCC unroll 4
  for (int t = 0; t < 4; t++) {
    __m128i a = _mm_add_epi32(mul(s[t], f.c13), in[t]);
    if (t & 1) a = _mm_shuffle_epi32(a, kSwap);
    const __m128i x = _mm_packs_epi32(_mm_sub_epi32(a, p), _mm_sub_epi32(a, p));
    p = y[t] = clip4<Wide>(_mm_add_epi32(mul(x, f.c8), _mm_shuffle_epi32(p, kSwap)));
  }
  y[0] = _mm_shuffle_epi32(y[0], kSwap);
  y[2] = _mm_shuffle_epi32(y[2], kSwap);
  // Back to one row of four steps per filter, stored in filter order (a later filter with
  // the same destination wins, as step by step).
  const __m128i p01 = _mm_packs_epi32(y[0], y[1]), p23 = _mm_packs_epi32(y[2], y[3]);
  const __m128i a = _mm_unpacklo_epi16(p01, p23), b = _mm_unpackhi_epi16(p01, p23);
  const __m128i f01 = _mm_unpacklo_epi16(a, b), f23 = _mm_unpackhi_epi16(a, b);
  auto st = [g](int16_t* d, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(d + g), v); };
  st(f.dst[0], f01);
  st(f.dst[1], _mm_unpackhi_epi64(f01, f01));
  st(f.dst[2], f23);
  st(f.dst[3], _mm_unpackhi_epi64(f23, f23));
}
// B steps of them (a block).
template <int B>
__attribute__((always_inline)) inline void filters_side_by_side(int16_t* ram, const ReverbCoefs& rc,
                                                                const uint32_t* A, const int32_t* in_l,
                                                                const int32_t* in_r) {
  const SideFilters f(ram, rc, A);
  __m128i p = SideFilters::prev(ram, A);
  for (int g = 0; g < B; g += 4) filters4<false>(f, in_l, in_r, g, p);
}

// Whether the filters of a B-step block at these addresses (each slot going on a halfword a
// step) may run side by side: each previous halfword is the one just below its destination,
// destinations are equal or more than B apart, and no source meets a destination's B halfwords.
bool filter_lanes(const uint32_t* A, int B) {
  static constexpr int kDst[4] = {0, 1, 8, 9}, kSrc[4] = {6, 7, 15, 14};
  for (int i = 0; i < 4; i++) {
    const int64_t d = A[kDst[i]];
    if (int64_t{A[20 + i]} != d - 1) return false;
    for (int j = 0; j < 4; j++) {
      const int64_t e = A[kDst[j]], s = A[kSrc[j]];
      if (d != e && std::abs(d - e) <= B) return false;
      if (s > d - B && s < d + B) return false;
    }
  }
  return true;
}

#pragma GCC push_options
#pragma GCC target("avx2")
inline __m256i mul15_avx2(__m256i x, __m256i g) { return _mm256_srai_epi32(_mm256_madd_epi16(x, g), 15); }
// The clamp to 16 bits.
inline __m256i clip_avx2(__m256i x) {
  return _mm256_max_epi32(_mm256_min_epi32(x, _mm256_set1_epi32(32767)), _mm256_set1_epi32(-32768));
}
// Four steps of left (low half) and right (high half), sign-extended to 32 bits.
inline __m256i load_lr4_avx2(const int16_t* l, const int16_t* r) {
  auto widen4 = [](const int16_t* p) { return _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); };
  return _mm256_inserti128_si256(_mm256_castsi128_si256(widen4(l)), widen4(r), 1);
}
#pragma GCC pop_options

// Reverb steps at once, where the addresses of every slot go on one halfword a step without
// wrapping, in blocks of B steps: the filters step by step (they feed themselves through memory;
// side by side where `lanes` says so), then each comb and all-pass slot as one vector of B steps
// (32-bit lanes; a 16-bit operand sign-extended to 32 bits times a coefficient in the low half
// is one exact pmaddwd lane, and the saturating pack is the clip). Only valid where
// reverb_block_len allows B.
template <int B>
__attribute__((always_inline)) inline void block_filters(int16_t* ram, const ReverbCoefs& rc,
                                                         const uint32_t* A, bool lanes,
                                                         const int32_t* in_l, const int32_t* in_r) {
  if (!rc.en) return;
  if (lanes) {
    filters_side_by_side<B>(ram, rc, A, in_l, in_r);
    return;
  }
  auto mul = [](int32_t x, int32_t y) { return (x * y) >> 15; };
  auto clip = [](int32_t x) { return std::min(std::max(x, -32768), 32767); };
  const int32_t c8 = rc.k(8), c13 = rc.k(13), k16 = rc.k(16), k17 = rc.k(17);
  int16_t* const d0 = ram + A[0];
  int16_t* const d1 = ram + A[1];
  int16_t* const d8 = ram + A[8];
  int16_t* const d9 = ram + A[9];
  const int16_t *const s6 = ram + A[6], *const s7 = ram + A[7];
  const int16_t *const s15 = ram + A[15], *const s14 = ram + A[14];
  const int16_t *const p20 = ram + A[20], *const p21 = ram + A[21];
  const int16_t *const p22 = ram + A[22], *const p23 = ram + A[23];
  for (int t = 0; t < B; t++) {
    const int32_t lin = clip(mul(in_l[t], k16)), rin = clip(mul(in_r[t], k17));
    auto filter = [&](int16_t* dst, const int16_t* src, const int16_t* prev, int32_t in) {
      const int32_t p = prev[t];
      const int32_t x = clip(mul(src[t], c13) + in - p);
      dst[t] = static_cast<int16_t>(clip(mul(x, c8) + p));
    };
    filter(d0, s6, p20, lin);
    filter(d1, s7, p21, rin);
    filter(d8, s15, p22, lin);
    filter(d9, s14, p23, rin);
  }
}
template <int B>
__attribute__((always_inline)) inline void block_tail(int16_t* ram, const ReverbCoefs& rc, const uint32_t* A,
                                                      int16_t* out_l, int16_t* out_r) {
  constexpr int V = B / 4;  // vectors of four steps
  const bool en = rc.en;
  struct Vec {
    __m128i v[V];
  };
  auto load = [&](int slot) {
    Vec r;
    const int16_t* p = ram + A[slot];
    if constexpr (V == 1) {
      const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      r.v[0] = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
    } else {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      r.v[0] = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
      r.v[1] = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
    }
    return r;
  };
  auto coef = [&](int k) { return _mm_set1_epi32(rc.k(k) & 0xFFFF); };
  auto mul = [](const Vec& x, __m128i k) {
    Vec r;
    for (int i = 0; i < V; i++) r.v[i] = _mm_srai_epi32(_mm_madd_epi16(x.v[i], k), 15);
    return r;
  };
  auto add = [](const Vec& x, const Vec& y) {
    Vec r;
    for (int i = 0; i < V; i++) r.v[i] = _mm_add_epi32(x.v[i], y.v[i]);
    return r;
  };
  auto sub = [](const Vec& x, const Vec& y) {
    Vec r;
    for (int i = 0; i < V; i++) r.v[i] = _mm_sub_epi32(x.v[i], y.v[i]);
    return r;
  };
  auto clip = [](const Vec& x) {
    Vec r;
    for (int i = 0; i < V; i++) {
      const __m128i p = _mm_packs_epi32(x.v[i], x.v[i]);
      r.v[i] = _mm_srai_epi32(_mm_unpacklo_epi16(p, p), 16);
    }
    return r;
  };
  const __m128i c9 = coef(9), c10 = coef(10), c11 = coef(11), c12 = coef(12);
  const __m128i c14 = coef(14), c15 = coef(15);
  Vec x0 = clip(add(add(mul(load(2), c9), mul(load(4), c10)), add(mul(load(10), c11), mul(load(12), c12))));
  Vec x1 = clip(add(add(mul(load(3), c9), mul(load(5), c10)), add(mul(load(11), c11), mul(load(13), c12))));
  auto allpass = [&](int slot, Vec& x, __m128i g) {
    const Vec t = load(slot);
    const Vec y = clip(sub(x, mul(t, g)));
    if (en) {
      int16_t* p = ram + A[slot - 8];
      if constexpr (V == 1)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(y.v[0], y.v[0]));
      else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(y.v[0], y.v[1]));
    }
    x = clip(add(mul(y, g), t));
  };
  allpass(24, x0, c14);
  allpass(25, x1, c14);
  allpass(26, x0, c15);
  allpass(27, x1, c15);
  // Clamped values: the packs are exact.
  if constexpr (V == 1) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out_l), _mm_packs_epi32(x0.v[0], x0.v[0]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out_r), _mm_packs_epi32(x1.v[0], x1.v[0]));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_l), _mm_packs_epi32(x0.v[0], x0.v[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_r), _mm_packs_epi32(x1.v[0], x1.v[1]));
  }
}
// The current address after `steps` steps on addresses that do not wrap: every step but the
// last stays inside the area.
inline void cur_advance(SndCore& c, int steps) {
  c.cur += static_cast<uint32_t>(steps) - 1;
  c.cur = c.cur + 1 <= c.eea ? c.cur + 1 : c.esa;
}
// `blocks` blocks of B steps from ram (sound memory moved on by the steps taken on A).
template <int B>
__attribute__((noinline)) void reverb_blocks(int16_t* ram, SndCore& c, const ReverbCoefs& rc,
                                             const uint32_t* A, bool lanes, const int32_t* in_l,
                                             const int32_t* in_r, int16_t* out_l, int16_t* out_r,
                                             int blocks) {
  static_assert(B == 4 || B == 8);
  for (int b = 0; b < blocks; b++) {
    const int at = B * b;
    block_filters<B>(ram + at, rc, A, lanes, in_l + at, in_r + at);
    block_tail<B>(ram + at, rc, A, out_l + at, out_r + at);
  }
  cur_advance(c, B * blocks);
}
#pragma GCC push_options
#pragma GCC target("avx2")
// The same in blocks of four, the combs and all-passes with left and right side by side (in the
// order of kPhasesPaired). Addresses and coefficients are read once (the stores into sound
// memory could alias them), and filters side by side keep their state in a register from block
// to block: what a block leaves just below each destination is that filter's last output (see
// filter_lanes), or, where a later filter has the same destination, one never read.
__attribute__((noinline)) void filters4_one_by_one(int16_t* ram, const ReverbCoefs& rc, const uint32_t* A,
                                                   const int32_t* in_l, const int32_t* in_r) {
  block_filters<4>(ram, rc, A, false, in_l, in_r);
}
__attribute__((noinline)) void reverb_blocks4_paired(int16_t* ram, SndCore& c, const ReverbCoefs& rc,
                                                     const uint32_t* A, bool lanes, const int32_t* in_l,
                                                     const int32_t* in_r, int16_t* out_l,
                                                     int16_t* out_r, int blocks) {
  auto coef2 = [&rc](int k) { return _mm256_set1_epi32(rc.k(k) & 0xFFFF); };
  const bool en = rc.en;
  // The combs and all-passes: reads (left at slot s, right at s + 1) and the all-passes' writes.
  const __m256i c9 = coef2(9), c10 = coef2(10), c11 = coef2(11), c12 = coef2(12);
  const __m256i c14 = coef2(14), c15 = coef2(15);
  const int16_t* const rd[12] = {ram + A[2],  ram + A[3],  ram + A[4],  ram + A[5],  ram + A[10], ram + A[11],
                                 ram + A[12], ram + A[13], ram + A[24], ram + A[25], ram + A[26], ram + A[27]};
  int16_t* const wr[4] = {ram + A[16], ram + A[17], ram + A[18], ram + A[19]};
  auto tail = [&](int g) __attribute__((always_inline)) {
    auto ld = [g, &rd](int i) { return load_lr4_avx2(rd[2 * i] + g, rd[2 * i + 1] + g); };
    const __m256i comb_ab = _mm256_add_epi32(mul15_avx2(ld(0), c9), mul15_avx2(ld(1), c10));
    const __m256i comb_cd = _mm256_add_epi32(mul15_avx2(ld(2), c11), mul15_avx2(ld(3), c12));
    __m256i x = clip_avx2(_mm256_add_epi32(comb_ab, comb_cd));
    auto allpass = [&](int i, __m256i k) {
      const __m256i t = ld(4 + i);
      const __m256i y = clip_avx2(_mm256_sub_epi32(x, mul15_avx2(t, k)));
      if (en) {
        const __m256i v = _mm256_packs_epi32(y, y);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(wr[2 * i] + g), _mm256_castsi256_si128(v));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(wr[2 * i + 1] + g), _mm256_extracti128_si256(v, 1));
      }
      x = clip_avx2(_mm256_add_epi32(mul15_avx2(y, k), t));
    };
    allpass(0, c14);
    allpass(1, c15);
    const __m256i v = _mm256_packs_epi32(x, x);  // clamped values: the pack is exact
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out_l + g), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out_r + g), _mm256_extracti128_si256(v, 1));
  };
  if (!en || !lanes) {
    for (int g = 0; g < 4 * blocks; g += 4) {
      if (en) filters4_one_by_one(ram + g, rc, A, in_l + g, in_r + g);
      tail(g);
    }
    cur_advance(c, 4 * blocks);
    return;
  }
  // The filters side by side.
  const SideFilters f(ram, rc, A);
  __m128i p = SideFilters::prev(ram, A);
  for (int g = 0; g < 4 * blocks; g += 4) {
    filters4<true>(f, in_l, in_r, g, p);
    tail(g);
  }
  cur_advance(c, 4 * blocks);
}
#pragma GCC pop_options

// The longest block (8, 4 or 0 steps) reverb_block may run at these addresses (each slot going
// on a halfword a step) when it writes: it reorders the accesses of a block by phase (the
// filters, the combs, then each all-pass read and write in turn) instead of by step, which
// changes nothing unless an access meets a write of another phase that lies on the other side
// of it in one order but not the other. For P in an earlier phase than Q that happens exactly
// when Q's address is 1 to B - 1 halfwords above P's.
// Phase of each slot (0 filters, 1 combs, 2.. the all-pass reads and writes in step order).
constexpr int8_t kPhases[28] = {0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1,
                                0, 0, 3, 5, 7, 9, 0, 0, 0, 0, 2, 4, 6, 8};
// The order of reverb_blocks4_paired: each all-pass reads left and right at once, then writes left,
// then right.
constexpr int8_t kPhasesPaired[28] = {0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1,
                                      0, 0, 3, 4, 6, 7, 0, 0, 0, 0, 2, 2, 5, 5};
int reverb_block_len(const uint32_t* A, const int8_t* kPhase = kPhases) {
  static constexpr int kWrites[8] = {0, 1, 8, 9, 16, 17, 18, 19};
  int64_t nearest = 8;  // the smallest such distance below 8
  for (int w : kWrites) {
    for (int s = 0; s < 28; s++) {
      if (kPhase[s] == kPhase[w]) continue;
      const int64_t d = kPhase[w] < kPhase[s] ? int64_t{A[s]} - A[w] : int64_t{A[w]} - A[s];
      if (d >= 1 && d < nearest) nearest = d;
    }
  }
  return nearest >= 8 ? 8 : nearest >= 4 ? 4 : 0;
}

// Recomputes what a core keeps from its effect address registers.
void reverb_regs(SndCore& c) {
  c.rv_steady = 0;
  alignas(16) int32_t rel[28];
  reverb_offsets(c, rel);
  const int64_t len = int64_t{c.eea} - c.esa + 1;
  bool inside = c.eea > c.esa;
  for (int32_t o : rel) inside = inside && o >= 0 && o < len;
  c.rv_confined = inside;
}

// The rows of VoiceSums the voices of a core can add to (a routing class of a voice's mix
// switches): bit k for left class k, bit 4 + k for right class k.
uint8_t sum_rows(const SndCore& c) {
  auto rows = [](uint32_t dry, uint32_t fx) {
    return uint32_t{(~(dry | fx) & 0xFFFFFF) != 0} | uint32_t{(dry & ~fx) != 0} << 1 |
           uint32_t{(fx & ~dry) != 0} << 2 | uint32_t{(dry & fx) != 0} << 3;
  };
  return static_cast<uint8_t>(rows(c.masks[SND_M_VMIXL], c.masks[SND_M_VMIXEL]) |
                              rows(c.masks[SND_M_VMIXR], c.masks[SND_M_VMIXER]) << 4);
}

// The core-level state after a reset (memory zeroed): histories of zeros.
void core_levels_init(SndCore& c) {
  c.hev_n = kHevKeep;
  c.hod_n = kHodKeep;
  c.hst_n = kHstKeep;
  reverb_regs(c);
  c.sum_rows = sum_rows(c);
}

// The reverb, one step, from its filtered inputs.
void reverb(SndMixer* m, SndCore& c, int32_t in_l, int32_t in_r, int32_t& out_l, int32_t& out_r) {
  uint32_t A[28];
  reverb_addrs(c, A);
  reverb_step(m->ram, c, ReverbCoefs(c), A, in_l, in_r, out_l, out_r);
}


// The sound-data input of one sample (AutoDMA blocks), refilling the queue when a block is used
// up.
inline void sound_data(SndMixer* m, int ci, int32_t& sd_l, int32_t& sd_r) {
  SndCore& c = m->core[ci];
  if (c.adma_queued <= 0) {
    sd_l = sd_r = 0;
    return;
  }
  const int16_t* b = c.adma_block[0];
  sd_l = mul15(b[c.adma_pos], static_cast<int16_t>(c.bvol_l));
  sd_r = mul15(b[256 + c.adma_pos], static_cast<int16_t>(c.bvol_r));
  if (++c.adma_pos == 256) {
    c.adma_pos = 0;
    std::memcpy(c.adma_block[0], c.adma_block[1], 1024);
    c.adma_queued--;
    adma_refill(m, ci);
  }
}

// Routing by the mix switches, one sample (the masks are -1 where a switch is on).
struct Routes {
  int32_t v_el, sd_el, ex_el, v_er, sd_er, ex_er, v_dl, ex_dl, sd_dl, v_dr, ex_dr, sd_dr;
  explicit Routes(uint16_t mx) {
    auto on = [mx](int bit) { return (mx >> bit & 1) ? -1 : 0; };
    v_el = on(9), sd_el = on(1), ex_el = on(5), v_er = on(8), sd_er = on(0), ex_er = on(4);
    v_dl = on(11), ex_dl = on(7), sd_dl = on(3), v_dr = on(10), ex_dr = on(6), sd_dr = on(2);
  }
};

// The sums' rows as the core-level steps read them (a row no voice can add to is a row of zeros).
struct SumRows {
  const int32_t* l[4];
  const int32_t* r[4];
};

// Everything a core does per sample after its voices, over a run: inputs, routing, effect
// histories, the half-rate reverb, upsampling, return and master volumes. Every operand is a
// 16-bit value or a sum of at most 26 of them, so 32 bits hold the arithmetic.
void core_levels(SndMixer* m, int ci, const SumRows& vs, const int16_t* ext, int16_t* out, int n) {
  SndCore& c = m->core[ci];
  const Routes k(c.mmix);
  const int32_t avol_l = static_cast<int16_t>(c.avol_l), avol_r = static_cast<int16_t>(c.avol_r);
  const int32_t evol_l = static_cast<int16_t>(c.evol_l), evol_r = static_cast<int16_t>(c.evol_r);
  auto clip = [](int32_t x) { return std::min(std::max(x, -32768), 32767); };
  hist_room(c.hev, c.hev_n, kHevKeep, kHalfRoom);
  hist_room(c.hod, c.hod_n, kHodKeep, kHalfRoom);
  hist_room(c.hst, c.hst_n, kHstKeep, kHalfRoom);
  for (int j = 0; j < n; j++) {
    int32_t sd_l, sd_r;
    sound_data(m, ci, sd_l, sd_r);
    const int32_t ex_l = ext ? (ext[2 * j] * avol_l) >> 15 : 0;
    const int32_t ex_r = ext ? (ext[2 * j + 1] * avol_r) >> 15 : 0;
    // Voice classes: 1 dry, 2 effect, 3 both.
    const int32_t el = ((vs.l[2][j] + vs.l[3][j]) & k.v_el) + (sd_l & k.sd_el) + (ex_l & k.ex_el);
    const int32_t er = ((vs.r[2][j] + vs.r[3][j]) & k.v_er) + (sd_r & k.sd_er) + (ex_r & k.ex_er);
    const int32_t dl = ((vs.l[1][j] + vs.l[3][j]) & k.v_dl) + (ex_l & k.ex_dl) + (sd_l & k.sd_dl);
    const int32_t dr = ((vs.r[1][j] + vs.r[3][j]) & k.v_dr) + (ex_r & k.ex_dr) + (sd_r & k.sd_dr);
    int32_t up_l = 0, up_r = 0;
    if (c.half == 0) {
      const int e = c.hev_n++;
      c.hev[0][e] = static_cast<int16_t>(clip(el));
      c.hev[1][e] = static_cast<int16_t>(clip(er));
      int32_t rv_l, rv_r;
      reverb(m, c, down_at(c.hev[0] + e, c.hod[0] + c.hod_n), down_at(c.hev[1] + e, c.hod[1] + c.hod_n),
             rv_l, rv_r);
      const int s = c.hst_n++;
      c.hst[0][s] = static_cast<int16_t>(rv_l);
      c.hst[1][s] = static_cast<int16_t>(rv_r);
      if (m->fx_out) {
        up_l = up_at(c.hst[0] + s);
        up_r = up_at(c.hst[1] + s);
      }
    } else {
      const int o = c.hod_n++;
      c.hod[0][o] = static_cast<int16_t>(clip(el));
      c.hod[1][o] = static_cast<int16_t>(clip(er));
      if (m->fx_out) {
        // Between steps only the centre tap meets data (x * 16384 >> 14 = x): the step output
        // 19 samples back.
        up_l = c.hst[0][c.hst_n - 10];
        up_r = c.hst[1][c.hst_n - 10];
      }
    }
    c.half ^= 1;
    const int32_t l = clip(((up_l * evol_l) >> 15) + clip(dl));
    const int32_t r = clip(((up_r * evol_r) >> 15) + clip(dr));
    out[2 * j] = static_cast<int16_t>(clip((l * sweep(c.mvol_l, c.mswl_level, c.mswl_ctr)) >> 15));
    out[2 * j + 1] = static_cast<int16_t>(clip((r * sweep(c.mvol_r, c.mswr_level, c.mswr_ctr)) >> 15));
  }
}

// The first pass of a quiet run: the voices' class sums, the external input and the mix
// switches give the effect input (into the histories) and the dry sums, each clamped.
struct LevelsIn {
  const SumRows* vs;
  const int16_t* ext;  // or null
  const int32_t* on;   // SndCore::mix_on
  uint16_t avol_l, avol_r;
  // The effect input's samples into the step histories (sample 0, 2, 4 ... of the run when
  // `first` is 0, else 1, 3, 5 ...) and the others; the dry sums.
  int16_t *ev_l, *ev_r, *od_l, *od_r, *dry_l, *dry_r;
  int first, n;
};
// Four samples at a time: the external input (16-bit values, so one pmaddwd lane gives the
// exact product), the masks, and saturating packs as the clips.
void levels_in_sse2(const LevelsIn& a) {
  const __m128i v_el = _mm_set1_epi32(a.on[0]), ex_el = _mm_set1_epi32(a.on[1]);
  const __m128i v_er = _mm_set1_epi32(a.on[2]), ex_er = _mm_set1_epi32(a.on[3]);
  const __m128i v_dl = _mm_set1_epi32(a.on[4]), ex_dl = _mm_set1_epi32(a.on[5]);
  const __m128i v_dr = _mm_set1_epi32(a.on[6]), ex_dr = _mm_set1_epi32(a.on[7]);
  const __m128i av_l = _mm_set1_epi32(a.avol_l);
  const __m128i av_r = _mm_set1_epi32(static_cast<int32_t>(uint32_t{a.avol_r} << 16));
  auto load = [](const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const SumRows& vs = *a.vs;
  for (int j = 0; j < a.n; j += 4) {
    __m128i ex_l = _mm_setzero_si128(), ex_r = _mm_setzero_si128();
    if (a.ext) {
      const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.ext + 2 * j));
      ex_l = _mm_srai_epi32(_mm_madd_epi16(e, av_l), 15);
      ex_r = _mm_srai_epi32(_mm_madd_epi16(e, av_r), 15);
    }
    const __m128i both_l = load(vs.l[3] + j), both_r = load(vs.r[3] + j);
    auto mix = [](__m128i v, __m128i vm, __m128i ex, __m128i em) {
      return _mm_add_epi32(_mm_and_si128(v, vm), _mm_and_si128(ex, em));
    };
    const __m128i wet = _mm_packs_epi32(mix(_mm_add_epi32(load(vs.l[2] + j), both_l), v_el, ex_l, ex_el),
                                        mix(_mm_add_epi32(load(vs.r[2] + j), both_r), v_er, ex_r, ex_er));
    const __m128i dry = _mm_packs_epi32(mix(_mm_add_epi32(load(vs.l[1] + j), both_l), v_dl, ex_l, ex_dl),
                                        mix(_mm_add_epi32(load(vs.r[1] + j), both_r), v_dr, ex_r, ex_dr));
    // Samples 0 and 2 of the four, then 1 and 3, for each side (32 bits each); the run's
    // phase decides which pair runs steps.
    __m128i split = _mm_shufflehi_epi16(_mm_shufflelo_epi16(wet, 0xD8), 0xD8);
    if (a.first) split = _mm_shuffle_epi32(split, 0xB1);
    auto put2 = [j](int16_t* d, __m128i v) {
      const int32_t x = _mm_cvtsi128_si32(v);
      std::memcpy(d + j / 2, &x, sizeof x);
    };
    put2(a.ev_l, split);
    put2(a.od_l, _mm_srli_si128(split, 4));
    put2(a.ev_r, _mm_srli_si128(split, 8));
    put2(a.od_r, _mm_srli_si128(split, 12));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a.dry_l + j), dry);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a.dry_r + j), _mm_unpackhi_epi64(dry, dry));
  }
}
#pragma GCC push_options
#pragma GCC target("avx2")
inline __m256i load8_avx2(const int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline __m256i widen8_avx2(const int16_t* p) {
  return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline __m256i mix_avx2(__m256i v, __m256i vm, __m256i ex, __m256i em) {
  return _mm256_add_epi32(_mm256_and_si256(v, vm), _mm256_and_si256(ex, em));
}
// Eight samples at a time, the same lanes (packs work per 128-bit half: a 64-bit permute puts
// the halves' results back in sample order).
void levels_in_avx2(const LevelsIn& a) {
  const __m256i v_el = _mm256_set1_epi32(a.on[0]), ex_el = _mm256_set1_epi32(a.on[1]);
  const __m256i v_er = _mm256_set1_epi32(a.on[2]), ex_er = _mm256_set1_epi32(a.on[3]);
  const __m256i v_dl = _mm256_set1_epi32(a.on[4]), ex_dl = _mm256_set1_epi32(a.on[5]);
  const __m256i v_dr = _mm256_set1_epi32(a.on[6]), ex_dr = _mm256_set1_epi32(a.on[7]);
  const __m256i av_l = _mm256_set1_epi32(a.avol_l);
  const __m256i av_r = _mm256_set1_epi32(static_cast<int32_t>(uint32_t{a.avol_r} << 16));
  const SumRows& vs = *a.vs;
  for (int j = 0; j < a.n; j += 8) {
    __m256i ex_l = _mm256_setzero_si256(), ex_r = _mm256_setzero_si256();
    if (a.ext) {
      const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.ext + 2 * j));
      ex_l = _mm256_srai_epi32(_mm256_madd_epi16(e, av_l), 15);
      ex_r = _mm256_srai_epi32(_mm256_madd_epi16(e, av_r), 15);
    }
    // Voice classes: 1 dry, 2 effect, 3 both.
    auto cls = [j](const int32_t* a, const int32_t* b) {
      return _mm256_add_epi32(load8_avx2(a + j), load8_avx2(b + j));
    };
    const __m256i el = mix_avx2(cls(vs.l[2], vs.l[3]), v_el, ex_l, ex_el);
    const __m256i er = mix_avx2(cls(vs.r[2], vs.r[3]), v_er, ex_r, ex_er);
    const __m256i dl = mix_avx2(cls(vs.l[1], vs.l[3]), v_dl, ex_l, ex_dl);
    const __m256i dr = mix_avx2(cls(vs.r[1], vs.r[3]), v_dr, ex_r, ex_dr);
    const __m256i wet = _mm256_permute4x64_epi64(_mm256_packs_epi32(el, er), 0xD8);
    const __m256i dry = _mm256_permute4x64_epi64(_mm256_packs_epi32(dl, dr), 0xD8);
    // Samples 0, 2, 4, 6 of the eight, then 1, 3, 5, 7, for each side (64 bits each); the
    // run's phase decides which half runs steps.
    const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,
                                           0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    __m256i split = _mm256_shuffle_epi8(wet, order);
    if (a.first) split = _mm256_shuffle_epi32(split, 0x4E);
    const __m128i sl = _mm256_castsi256_si128(split), sr = _mm256_extracti128_si256(split, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a.ev_l + j / 2), sl);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a.od_l + j / 2), _mm_unpackhi_epi64(sl, sl));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a.ev_r + j / 2), sr);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a.od_r + j / 2), _mm_unpackhi_epi64(sr, sr));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a.dry_l + j), _mm256_castsi256_si128(dry));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a.dry_r + j), _mm256_extracti128_si256(dry, 1));
  }
}
#pragma GCC pop_options

// The last pass of a quiet run with fixed master volumes: effect return plus dry, then the
// master volume, each clamped; interleaved left/right.
struct LevelsOut {
  const int16_t *up_l, *up_r, *dry_l, *dry_r;
  int32_t ev_l, ev_r, mv_l, mv_r;
  int16_t* out;  // n rounded up to 8
  int n;
};
// Four samples at a time: 16-bit operands sign-extended to 32 bits times a 16-bit gain in the
// low half are exact pmaddwd lanes, and the saturating packs are the clips.
void levels_out_sse2(const LevelsOut& a) {
  auto widen = [](__m128i x) { return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16); };
  auto gain = [](int32_t g) { return _mm_set1_epi32(g & 0xFFFF); };
  auto mul = [](__m128i x, __m128i g) { return _mm_srai_epi32(_mm_madd_epi16(x, g), 15); };
  auto clip = [&widen](__m128i x) { return widen(_mm_packs_epi32(x, x)); };
  const __m128i ev_l = gain(a.ev_l), ev_r = gain(a.ev_r), gm_l = gain(a.mv_l), gm_r = gain(a.mv_r);
  for (int j = 0; j < a.n; j += 4) {
    auto ld = [j](const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + j)); };
    const __m128i l = clip(_mm_add_epi32(mul(widen(ld(a.up_l)), ev_l), widen(ld(a.dry_l))));
    const __m128i r = clip(_mm_add_epi32(mul(widen(ld(a.up_r)), ev_r), widen(ld(a.dry_r))));
    // The pack clamps: four left then four right, interleaved.
    const __m128i o = _mm_packs_epi32(mul(l, gm_l), mul(r, gm_r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a.out + 2 * j), _mm_unpacklo_epi16(o, _mm_unpackhi_epi64(o, o)));
  }
}
#pragma GCC push_options
#pragma GCC target("avx2")
// Eight samples at a time (the clips per 128-bit half keep each half's order).
void levels_out_avx2(const LevelsOut& a) {
  const __m256i ev_l = _mm256_set1_epi32(a.ev_l & 0xFFFF), ev_r = _mm256_set1_epi32(a.ev_r & 0xFFFF);
  const __m256i gm_l = _mm256_set1_epi32(a.mv_l & 0xFFFF), gm_r = _mm256_set1_epi32(a.mv_r & 0xFFFF);
  for (int j = 0; j < a.n; j += 8) {
    const __m256i l =
        clip_avx2(_mm256_add_epi32(mul15_avx2(widen8_avx2(a.up_l + j), ev_l), widen8_avx2(a.dry_l + j)));
    const __m256i r =
        clip_avx2(_mm256_add_epi32(mul15_avx2(widen8_avx2(a.up_r + j), ev_r), widen8_avx2(a.dry_r + j)));
    // The pack clamps (four left then four right per 128-bit half), the shuffle interleaves.
    const __m256i o = _mm256_packs_epi32(mul15_avx2(l, gm_l), mul15_avx2(r, gm_r));
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a.out + 2 * j), _mm256_shuffle_epi8(o, order));
  }
}
#pragma GCC pop_options

// Eight 16-bit values of each side from l and r, sign-extended: as fir8_avx2's `lo` and `hi`.
__attribute__((target("avx2"), always_inline)) inline void widen8x2_avx2(const int16_t* l, const int16_t* r,
                                                                         __m256i& lo, __m256i& hi) {
  lo = load_lr4_avx2(l, r);
  hi = load_lr4_avx2(l + 4, r + 4);
}
// The AVX2 forms of two passes of a quiet run, each with its filter (see core_levels_quiet).
// The steps' inputs from the step samples (x) and the centre tap's samples (o).
__attribute__((target("avx2"))) void steps_in_avx2(const int16_t* xl, const int16_t* xr, const int16_t* ol,
                                                   const int16_t* or_, int count, int32_t* in_l, int32_t* in_r,
                                                   const FirPairs& fp) {
  for (int k = 0; k < count; k += 8) {
    __m256i acc[2], o[2];
    fir8_avx2(xl, xr, k, fp, acc[0], acc[1]);
    widen8x2_avx2(ol + k, or_ + k, o[0], o[1]);
    for (int h = 0; h < 2; h++) {
      const __m256i sum = _mm256_srai_epi32(_mm256_add_epi32(acc[h], _mm256_slli_epi32(o[h], 14)), 15);
      const __m256i v = clip_avx2(sum);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(in_l + k + 4 * h), _mm256_castsi256_si128(v));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(in_r + k + 4 * h), _mm256_extracti128_si256(v, 1));
    }
  }
}
// The upsampled effect from the step outputs (x) and the between samples' centre tap (z).
__attribute__((target("avx2"))) void upsample_avx2(const int16_t* xl, const int16_t* xr, const int16_t* zl,
                                                   const int16_t* zr, int pairs, int first, int16_t* up_l,
                                                   int16_t* up_r, const FirPairs& fp) {
  for (int u = 0; u < pairs; u += 8) {
    __m256i lo, hi;
    fir8_avx2(xl, xr, u, fp, lo, hi);
    // Eight step values of each side (the pack clamps), and the eight between values.
    const __m256i at = _mm256_packs_epi32(_mm256_srai_epi32(lo, 14), _mm256_srai_epi32(hi, 14));
    const __m256i zt = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(zl + u))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(zr + u)), 1);
    const __m256i a = first ? _mm256_unpacklo_epi16(zt, at) : _mm256_unpacklo_epi16(at, zt);
    const __m256i b = first ? _mm256_unpackhi_epi16(zt, at) : _mm256_unpackhi_epi16(at, zt);
    auto st = [](int16_t* d, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v); };
    st(up_l + 2 * u, _mm256_castsi256_si128(a));
    st(up_r + 2 * u, _mm256_extracti128_si256(a, 1));
    st(up_l + 2 * u + 8, _mm256_castsi256_si128(b));
    st(up_r + 2 * u + 8, _mm256_extracti128_si256(b, 1));
  }
}

// core_levels for a run without sound-data input (so without callbacks), in passes so no
// filter reads an entry just stored: inputs and dry sums, the reverb steps, then upsampling and
// output. The reverb's addresses move on a halfword a step until one of them wraps (kept in the
// core across runs), and fixed master volumes are read once. Same samples as core_levels.
void core_levels_quiet(SndMixer* m, int ci, const SumRows& vs, const int16_t* ext, int16_t* out,
                       int n) {
  SndCore& c = m->core[ci];
  const int32_t evol_l = static_cast<int16_t>(c.evol_l), evol_r = static_cast<int16_t>(c.evol_r);
  auto clip = [](int32_t x) { return std::min(std::max(x, -32768), 32767); };
  hist_room(c.hev, c.hev_n, kHevKeep, kHalfRoom);
  hist_room(c.hod, c.hod_n, kHodKeep, kHalfRoom);
  hist_room(c.hst, c.hst_n, kHstKeep, kHalfRoom);
  const int e0 = c.hev_n, o0 = c.hod_n, s0 = c.hst_n;
  const int half0 = c.half;
  // The reverb steps of the run are every other sample from `first`.
  const int first = half0 & 1, ns = (n - first + 1) / 2;
  const bool fix_l = !(c.mvol_l & 0x8000), fix_r = !(c.mvol_r & 0x8000);
  const int32_t mv_l = static_cast<int16_t>(static_cast<uint16_t>(c.mvol_l << 1));
  const int32_t mv_r = static_cast<int16_t>(static_cast<uint16_t>(c.mvol_r << 1));
  alignas(16) int16_t dry_l[kRun + 8], dry_r[kRun + 8];
  {
    const LevelsIn a{&vs,  ext,   c.mix_on, c.avol_l, c.avol_r, c.hev[0] + e0, c.hev[1] + e0, c.hod[0] + o0,
                     c.hod[1] + o0, dry_l, dry_r, first, n};
    if (g_wide)
      levels_in_avx2(a);
    else
      levels_in_sse2(a);
  }
  const ReverbCoefs rc(c);
  // The steps' inputs: the even taps over the step samples plus the centre tap over the other
  // sample 19 samples back (the one nine before the step's own neighbour).
  constexpr int kSteps = kRun / 2 + 8;  // steps rounded up to 8
  const FirPairs& fp = fir_pairs();
  alignas(16) int32_t st_in_l[kSteps], st_in_r[kSteps];
  // The step outputs go straight into their histories.
  int16_t* const st_out_l = c.hst[0] + s0;
  int16_t* const st_out_r = c.hst[1] + s0;
  auto one_step = [&](int16_t* ram, int k) {
    int32_t l, r;
    reverb_step(ram, c, rc, c.rv_a, st_in_l[k], st_in_r[k], l, r);
    st_out_l[k] = static_cast<int16_t>(l);
    st_out_r[k] = static_cast<int16_t>(r);
  };
  if (g_wide) {
    steps_in_avx2(c.hev[0] + e0 - 19, c.hev[1] + e0 - 19, c.hod[0] + o0 - (first ? 9 : 10),
                  c.hod[1] + o0 - (first ? 9 : 10), ns, st_in_l, st_in_r, fp);
  } else {
    alignas(16) int32_t acc[2][kSteps];
    fir_even(c.hev[0] + e0 - 19, ns, acc[0], fp);
    fir_even(c.hev[1] + e0 - 19, ns, acc[1], fp);
    for (int ch = 0; ch < 2; ch++) {
      // Four at a time (up to ns rounded to 4): the saturating pack is the clamp.
      int32_t* dst = ch ? st_in_r : st_in_l;
      const int16_t* centre = c.hod[ch] + o0 - (first ? 9 : 10);
      for (int k = 0; k < ns; k += 4) {
        const __m128i o = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(centre + k));
        const __m128i sum = _mm_srai_epi32(
            _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(acc[ch] + k)),
                          _mm_slli_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(o, o), 16), 14)),
            15);
        const __m128i p = _mm_packs_epi32(sum, sum);
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + k), _mm_srai_epi32(_mm_unpacklo_epi16(p, p), 16));
      }
    }
  }
  for (int k = 0; k < ns;) {
    // The addresses of this step: the kept ones moved on by the steps taken since, else new.
    uint32_t moved = c.cur - c.rv_cur;
    if (moved >= static_cast<uint32_t>(c.rv_steady)) {
      c.rv_steady = reverb_addrs(c, c.rv_a);
      c.rv_cur = c.cur;
      moved = 0;
      if (c.rv_steady == 0) {  // the general rule: one step on these
        one_step(m->ram, k);
        k++;
        continue;
      }
      c.rv_block = reverb_block_len(c.rv_a);
      c.rv_lanes = c.rv_block && filter_lanes(c.rv_a, c.rv_block);
      // Four steps with their filters side by side beat eight with them one by one.
      if (c.rv_block == 8 && !c.rv_lanes && filter_lanes(c.rv_a, 4)) {
        c.rv_block = 4;
        c.rv_lanes = true;
      }
      c.rv_paired = c.rv_block == 4 && reverb_block_len(c.rv_a, kPhasesPaired) >= 4;
    }
    int16_t* const ram = m->ram + moved;
    const int left = std::min(c.rv_steady - static_cast<int>(moved), ns - k);
    const int block = rc.en ? c.rv_block : 8;  // nothing is written: any order
    // Blocks (out of line: inlined into the run they cost more in its registers than the call).
    if (block >= 8 && left >= 8) {
      reverb_blocks<8>(ram, c, rc, c.rv_a, c.rv_lanes, st_in_l + k, st_in_r + k, st_out_l + k,
                       st_out_r + k, left / 8);
      k += left / 8 * 8;
    } else if (block >= 4 && left >= 4) {
      const auto blocks4 = g_wide && (c.rv_paired || !rc.en) ? reverb_blocks4_paired : reverb_blocks<4>;
      blocks4(ram, c, rc, c.rv_a, c.rv_lanes, st_in_l + k, st_in_r + k, st_out_l + k, st_out_r + k,
              left / 4);
      k += left / 4 * 4;
    } else {
      one_step(ram, k);
      k++;
    }
  }
  // Upsampling: at a step the even taps over the step outputs, between steps the centre tap
  // alone (the step output nine steps before the last one). Eight samples at a time, a step's
  // and a between sample's in turn from the run's phase.
  alignas(16) int16_t up_l[kRun + 8], up_r[kRun + 8];
  const int pairs = (n + 1) / 2;
  if (m->fx_out && g_wide) {
    upsample_avx2(c.hst[0] + s0 - 19, c.hst[1] + s0 - 19, c.hst[0] + s0 - (first ? 10 : 9),
                  c.hst[1] + s0 - (first ? 10 : 9), pairs, first, up_l, up_r, fp);
  } else if (m->fx_out) {
    alignas(16) int32_t acc[2][kSteps];
    fir_even(c.hst[0] + s0 - 19, pairs, acc[0], fp);
    fir_even(c.hst[1] + s0 - 19, pairs, acc[1], fp);
    for (int ch = 0; ch < 2; ch++) {
      const int16_t* s = c.hst[ch] + s0;
      int16_t* up = ch ? up_r : up_l;
      const int16_t* z = s - (first ? 10 : 9);
      for (int u = 0; u < pairs; u += 4) {
        const __m128i a = _mm_srai_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(acc[ch] + u)), 14);
        const __m128i at = _mm_packs_epi32(a, a);
        const __m128i zt = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(z + u));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(up + 2 * u),
                         first ? _mm_unpacklo_epi16(zt, at) : _mm_unpacklo_epi16(at, zt));
      }
    }
  } else {
    std::memset(up_l, 0, sizeof up_l);
    std::memset(up_r, 0, sizeof up_r);
  }
  if (fix_l && fix_r) {
    const LevelsOut a{up_l, up_r, dry_l, dry_r, evol_l, evol_r, mv_l, mv_r, out, n};
    if (g_wide)
      levels_out_avx2(a);
    else
      levels_out_sse2(a);
  } else {
    for (int j = 0; j < n; j++) {
      const int32_t l = clip(((up_l[j] * evol_l) >> 15) + dry_l[j]);
      const int32_t r = clip(((up_r[j] * evol_r) >> 15) + dry_r[j]);
      out[2 * j] = static_cast<int16_t>(clip((l * (fix_l ? mv_l : sweep(c.mvol_l, c.mswl_level, c.mswl_ctr))) >> 15));
      out[2 * j + 1] =
          static_cast<int16_t>(clip((r * (fix_r ? mv_r : sweep(c.mvol_r, c.mswr_level, c.mswr_ctr))) >> 15));
    }
  }
  if (fix_l) c.mswl_level = mv_l;  // as the sweep rule leaves a fixed register's level
  if (fix_r) c.mswr_level = mv_r;
  c.hev_n = e0 + ns;
  c.hod_n = o0 + n - ns;
  c.hst_n = s0 + ns;
  c.half = (half0 + n) & 1;
}


inline bool core_plays(SndCore& c) {
  if (!c.voices_on) return false;
  for (const SndVoice& v : c.v)
    if (v.phase != SND_PH_OFF) return true;
  c.voices_on = false;
  return false;
}

// One core over a run: noise, voices, then the core-level steps. Without a playing voice the
// voices add nothing (the noise generator still steps), and only voices with the noise switch
// read the noise; only the sums' rows the voices can add to are cleared, the others read as
// zeros.
void core_run(SndMixer* m, int ci, const int16_t* ext, int16_t* out, int n) {
  alignas(32) static const int32_t kZeros[kRun + kLanes] = {};
  SndCore& c = m->core[ci];
  SumRows rows{{kZeros, kZeros, kZeros, kZeros}, {kZeros, kZeros, kZeros, kZeros}};
  VoiceSums vs;
  if (core_plays(c)) {
    alignas(32) int16_t noise[kRun + kLanes];
    noise_run(c, c.masks[SND_M_NON] ? noise : nullptr, n);
    const uint32_t used = c.sum_rows;
    // Vector stores written out: a memset (or a loop the compiler turns into one) of a row
    // becomes a string store, slow to start.
    auto clear = [](int32_t* row) {
      __m128i* const v = reinterpret_cast<__m128i*>(row);
      const __m128i z = _mm_setzero_si128();
      static_assert(kRun + kLanes == 48);
      v[0] = z, v[1] = z, v[2] = z, v[3] = z, v[4] = z, v[5] = z;
      v[6] = z, v[7] = z, v[8] = z, v[9] = z, v[10] = z, v[11] = z;
    };
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) {
      if (used >> k & 1) {
        clear(vs.l[k]);
        rows.l[k] = vs.l[k];
      }
      if (used >> (4 + k) & 1) {
        clear(vs.r[k]);
        rows.r[k] = vs.r[k];
      }
    }
    switch (m->interp) {
      case SND_INTERP_CUBIC: voices<SND_INTERP_CUBIC>(m, c, noise, vs, n); break;
      case SND_INTERP_LINEAR: voices<SND_INTERP_LINEAR>(m, c, noise, vs, n); break;
      default: voices<SND_INTERP_GAUSS>(m, c, noise, vs, n); break;
    }
  } else {
    noise_run(c, nullptr, n);
  }
  if (c.adma_queued > 0)
    core_levels(m, ci, rows, ext, out, n);
  else
    core_levels_quiet(m, ci, rows, ext, out, n);
}

// The lowest and highest block (from the next and loop addresses) of the playing voices of
// both cores; lo above hi when none plays.
void voice_bounds(const SndMixer* m, uint32_t& lo, uint32_t& hi) {
  lo = 0xFFFFFFFF;
  hi = 0;
  for (const SndCore& c : m->core) {
    for (const SndVoice& v : c.v) {
      if (v.phase == SND_PH_OFF) continue;
      const uint32_t a = v.next & 0xFFFF8, b = v.loop & 0xFFFF8;
      lo = std::min(lo, std::min(a, b));
      hi = std::max(hi, std::max(a, b));
    }
  }
}
// The longest reach any voice can have over n samples (its counter below one block).
inline uint32_t voice_reach(int n) {
  return 8 * ((kBlockEnd - 1 + static_cast<uint32_t>(n) * 0x4000) / kBlockEnd) + 8;
}

// Whether n samples can be mixed voice by voice with the same result as sample by sample: no
// block a playing voice can reach holds an armed IRQ address or lies where a reverb writes.
bool run_is_plain(SndMixer* m, int n) {
  // What must not be read: armed IRQ addresses and the reverbs' write ranges, as [lo, hi].
  uint32_t lo[6], hi[6];
  int nh = 0;
  for (int c = 0; c < 2; c++) {
    const SndCore& k = m->core[c];
    if ((k.attr & 0x40) && !(m->irq_status & (4 << c))) {
      lo[nh] = hi[nh] = k.irqa;
      nh++;
    }
    if (k.attr & 0x80) {
      lo[nh] = hi[nh] = k.cur & kAddrMask;
      nh++;
      if (k.eea > k.esa) {
        lo[nh] = k.esa;
        hi[nh] = k.eea;
        nh++;
      }
    }
  }
  // A reverb that writes (inside its area, or at its current address) must not meet the other
  // core's reverb reads: those stay inside that core's area when its current address is inside
  // and every offset is below its length; else each access's addresses over the run, where
  // they go on a halfword a step.
  for (int c = 0; c < 2; c++) {
    const SndCore& w = m->core[c];
    const SndCore& r = m->core[c ^ 1];
    if (!(w.attr & 0x80)) continue;
    auto meets_writes = [&w](uint32_t l, uint32_t h) {
      const uint32_t cur = w.cur & kAddrMask;
      return (cur >= l && cur <= h) || (w.eea > w.esa && w.esa <= h && w.eea >= l);
    };
    if (r.rv_confined && r.cur >= r.esa && r.cur <= r.eea) {
      if (meets_writes(r.esa, r.eea)) return false;
      continue;
    }
    uint32_t A[28];
    const int steps = n / 2 + 1;
    if (reverb_addrs(r, A) < steps) return false;
    for (uint32_t a : A)
      if (meets_writes(a, a + static_cast<uint32_t>(steps) - 1)) return false;
  }
  if (nh == 0) return true;
  // Blocks a voice can reach: forward from its block or from its loop address. First against
  // the bounds of all of them, then voice by voice.
  auto len_of = [n](const SndVoice& v) {
    const uint32_t blocks = (v.counter + static_cast<uint32_t>(n) * 0x4000) / kBlockEnd;
    return blocks == 0 ? 0u : 8 * blocks + 8;
  };
  const uint32_t reach = voice_reach(n);
  if (m->vb_runs <= 0 || m->vb_hi > kAddrMask) {
    voice_bounds(m, m->vb_lo, m->vb_hi);
    m->vb_runs = 32;
  }
  uint32_t all_lo = m->vb_lo, all_hi = m->vb_hi;
  if (all_lo > all_hi) return true;  // no voice plays
  all_hi += reach - 1;
  const bool wraps = all_hi > kAddrMask;
  bool near = wraps;
  for (int i = 0; i < nh && !near; i++) near = lo[i] <= all_hi && hi[i] >= all_lo;
  if (!near) return true;
  auto meets = [](uint32_t base, uint32_t len, uint32_t l, uint32_t h) {
    return ((l - base) & kAddrMask) < len || ((base - l) & kAddrMask) <= h - l;
  };
  for (const SndCore& c : m->core) {
    for (const SndVoice& v : c.v) {
      const uint32_t len = v.phase == SND_PH_OFF ? 0 : len_of(v);
      if (len == 0) continue;
      for (uint32_t base : {v.next & 0xFFFF8, v.loop & 0xFFFF8})
        for (int i = 0; i < nh; i++)
          if (meets(base, len, lo[i], hi[i])) return false;
    }
  }
  return true;
}

void mix_run(SndMixer* m, int16_t* out, int n) {
  // Room for the eight-sample steps past the run; core 1 mixes into `out` where those fit.
  alignas(32) int16_t o0[2 * kRun + 16], o1[2 * kRun + 16];
  int16_t* const mixed = out && n % 8 == 0 ? out : o1;
  core_run(m, 0, nullptr, o0, n);
  core_run(m, 1, o0, mixed, n);
  // A voice goes forward from its block or its loop address, and takes a new loop address only
  // from a block it reads: the bounds grow by its reach.
  m->vb_hi += voice_reach(n);
  m->vb_runs--;
  if (out && mixed != out) std::memcpy(out, o1, static_cast<size_t>(n) * 2 * sizeof(int16_t));
  m->frames += static_cast<uint64_t>(n);
}

}  // namespace

SndMixer* snd_mixer_create() {
  // Aligned as its vectors need (malloc guarantees only 16 bytes).
  constexpr size_t kAlign = alignof(SndMixer) > 64 ? alignof(SndMixer) : 64;
  constexpr size_t kSize = (sizeof(SndMixer) + kAlign - 1) / kAlign * kAlign;
  void* p = std::aligned_alloc(kAlign, kSize);
  if (!p) return nullptr;
  std::memset(p, 0, kSize);
  if (!g_chosen) simd_choose(SND_SIMD_AUTO);
  SndMixer* m = static_cast<SndMixer*>(p);
  core_init(m->core[0]);
  core_init(m->core[1]);
  m->fx_out = 1;
  return m;
}

void snd_mixer_destroy(SndMixer* m) { std::free(m); }

void snd_mixer_reset(SndMixer* m) {
  core_init(m->core[0]);
  core_init(m->core[1]);
  m->irq_status = 0;
  m->frames = 0;
  m->vb_runs = 0;
}

void snd_mixer_set_mode(SndMixer* m, int interpolation, int effect_enable) {
  m->interp = interpolation;
  m->fx_out = effect_enable;
}

void snd_mixer_set_callbacks(SndMixer* m, SndMixerEventFn event, SndMixerAdmaFn adma, void* user) {
  m->event = event;
  m->adma = adma;
  m->user = user;
}

int16_t* snd_mixer_ram(SndMixer* m) { return m->ram; }
uint64_t snd_mixer_frames(const SndMixer* m) { return m->frames; }

void snd_mixer_voice_set(SndMixer* m, int core, int voice, int kind, uint16_t value) {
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
  m->vb_runs = 0;
  SndCore& c = core_of(m, core);
  for (int i = 0; i < 24; i++) {
    if (!(mask & (1u << i))) continue;
    SndVoice& v = c.v[i];
    v.loop_fixed = v.loop_written;
    v.loop_written = 0;
    v.phase = SND_PH_ATTACK;
    c.voices_on = true;
    v.env = 0;
    v.env_ctr = 0;
    v.next = v.start & ~7u;
    v.counter = 0;
    c.endx &= ~(1u << i);
    // A new sound starts from silence: no history, a zero predictor state.
    std::memset(v.hist, 0, sizeof v.hist);
    v.cur = static_cast<uint16_t>(voice_block(m, v, 0, 0));
  }
}

void snd_mixer_key_off(SndMixer* m, int core, uint32_t mask) {
  SndCore& c = core_of(m, core);
  for (int i = 0; i < 24; i++) {
    SndVoice& v = c.v[i];
    if (!(mask & (1u << i)) || v.phase == SND_PH_OFF) continue;
    v.phase = SND_PH_RELEASE;
    v.env_ctr = 0;
  }
}

void snd_mixer_adpcm_decode(const int16_t* block, int32_t* s1, int32_t* s2, int16_t out[28]) {
  // Keep the state in the range the decoder itself produces.
  int32_t a = clamp16(*s1), b = clamp16(*s2);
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
  if (step >= 0 && step <= 3) step = (decrease != 0) == (negative_phase != 0) ? 7 - step : step - 8;
  env_step(l, c, std::clamp(shift, 0, 31), std::clamp(step, -8, 7), exponential != 0,
           decrease != 0, negative_phase != 0, rate_max != 0);
  *level = l;
  *counter = c;
}

int snd_mixer_simd_supported(int which) { return has_form(which) ? 1 : 0; }

int snd_mixer_simd(int which) {
  if (which != SND_SIMD_AUTO && !has_form(which)) return -1;
  const int was = g_simd;
  simd_choose(which);
  return was;
}

void snd_mixer_core_set(SndMixer* m, int core, int kind, uint16_t value) {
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
        static constexpr int kBit[8] = {9, 5, 8, 4, 11, 7, 10, 6};
        c.mix_on[i] = (value >> kBit[i] & 1) ? -1 : 0;
      }
      break;
    case SND_C_ATTR:
      if (!(value & 0x40)) m->irq_status &= static_cast<uint16_t>(~(4 << ci));
      if ((value & 0x8000) && !(c.attr & 0x8000)) c.stat |= 0x80;
      c.attr = value;
      break;
    case SND_C_ADMA:
      c.admac = value;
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
    case SND_C_MVOLXL: return static_cast<uint16_t>(c.mswl_level);
    case SND_C_MVOLXR: return static_cast<uint16_t>(c.mswr_level);
    case SND_C_STAT: return c.stat;
    default: return 0;
  }
}

void snd_mixer_core_addr_set(SndMixer* m, int core, int kind, uint32_t address) {
  SndCore& c = core_of(m, core);
  address &= kAddrMask;
  switch (kind) {
    case SND_CA_IRQ: c.irqa = address; break;
    case SND_CA_TSA: c.tsa = address; break;
    case SND_CA_ESA:
      c.esa = address;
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
  if (kind < 0 || kind >= 6) return;
  SndCore& c = core_of(m, core);
  c.masks[kind] = mask & 0xFFFFFF;
  auto bit = [&c](int k, int vi) { return c.masks[k] >> vi & 1; };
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
void snd_mixer_endx_clear(SndMixer* m, int core, uint32_t mask) { core_of(m, core).endx &= ~mask; }
uint16_t snd_mixer_irqinfo(const SndMixer* m) { return m->irq_status; }
void snd_mixer_irqinfo_set(SndMixer* m, uint16_t value) { m->irq_status = value; }
int snd_mixer_irq_pending_mask(const SndMixer* m) { return (m->irq_status >> 2) & 3; }

void snd_mixer_port_write(SndMixer* m, int core, const uint16_t* halfwords, int count) {
  SndCore& c = core_of(m, core);
  for (int i = 0; i < count; i++) {
    const uint32_t a = c.tsa;
    irq_test(m, [a](uint32_t irqa) { return irqa == a; });
    m->ram[a] = static_cast<int16_t>(halfwords[i]);
    c.tsa = (a + 1) & kAddrMask;
  }
}

uint16_t snd_mixer_port_read(SndMixer* m, int core) {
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
  dma_copy<true>(m, core, static_cast<uint8_t*>(const_cast<void*>(src)), bytes);
}

void snd_mixer_dma_read(SndMixer* m, int core, void* dst, uint32_t bytes) {
  dma_copy<false>(m, core, static_cast<uint8_t*>(dst), bytes);
}

void snd_mixer_adma_start(SndMixer* m, int core, uint32_t iop_addr, uint32_t bytes) {
  const int ci = core & 1;
  SndCore& c = m->core[ci];
  c.adma_src = iop_addr;
  c.adma_left = bytes;
  c.dma_busy = 1;
  c.stat &= static_cast<uint16_t>(~0x80);
  if (bytes == 0) {
    // Nothing to feed: the transfer ends like a DMA, with its event at the next service.
    c.adma_active = 0;
    c.dma_pending = 1;
    return;
  }
  c.adma_active = 1;
  adma_refill(m, ci);
}

int snd_mixer_service(SndMixer* m) {
  int ended = 0;
  for (int ci = 0; ci < 2; ci++) {
    SndCore& c = m->core[ci];
    if (!c.dma_pending) continue;
    c.dma_pending = 0;
    c.dma_busy = 0;
    c.stat |= 0x80;
    ended |= 1 << ci;
    if (m->event) m->event(m->user, SND_EVENT_DMA_END, ci);
  }
  return ended;
}

void snd_mixer_dma_complete(SndMixer* m, int core) {
  SndCore& c = core_of(m, core);
  c.dma_pending = 0;
  c.dma_busy = 0;
  c.stat |= 0x80;
}

int snd_mixer_dma_pending(const SndMixer* m, int core) { return core_of(m, core).dma_pending; }
int snd_mixer_dma_busy(const SndMixer* m, int core) { return core_of(m, core).dma_busy; }

uint32_t snd_mixer_adma_remaining(const SndMixer* m, int core) {
  const SndCore& c = core_of(m, core);
  return c.adma_active ? c.adma_left : 0;
}

void snd_mixer_mix(SndMixer* m, int16_t* out, int n) {
  while (n > 0) {
    int run = std::min(n, kRun);
    // An AutoDMA refill calls back into the host: mix the sample that takes it on its own.
    for (const SndCore& c : m->core)
      if (c.adma_queued > 0) run = std::min(run, std::max(1, 255 - c.adma_pos));
    if (run > 1 && !run_is_plain(m, run)) {
      for (int j = 0; j < run; j++) mix_run(m, out ? out + 2 * j : nullptr, 1);
    } else {
      mix_run(m, out, run);
    }
    if (out) out += 2 * run;
    n -= run;
  }
}
