// The SPU2 mixer: the voice path over a run, for any vector form (the template parameter Form).
// A voice's envelope and interpolation, the steady stretches (a run of samples with the same
// arithmetic, eight or sixteen at a time), the sample-by-sample path for everything else, and the
// usual voices' fast path. Each vector form's file (snd_mixer_sse2.cpp, snd_mixer_avx2.cpp,
// snd_mixer_avx512.cpp) defines its stretch and builds this path for itself, everything inlined
// into one function per mode, so the whole path is built for that processor.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/spu2/snd_mixer_int.h"
#include "runtime/spu2/snd_mixer_voice.h"

namespace sndmix {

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
// Built at start-up in snd_mixer_sse2.cpp (the table it reads is a constant), so reading it needs
// no guard.
extern const Gauss4 g_gauss4;

namespace {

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

// Each form's stretch, in its own file (only that form's path calls it).
template <int Kind>
__attribute__((always_inline)) inline int32_t stretch_sse2(const Stretch& x);
#pragma GCC push_options
#pragma GCC target("avx2")
template <int Kind>
int32_t stretch_avx2(const Stretch& x);
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi2")
template <int Kind>
int32_t stretch_avx512(const Stretch& x);
#pragma GCC pop_options

// The wide forms' copies and modulated steps (the AVX-512 path uses the AVX2 ones).
#pragma GCC push_options
#pragma GCC target("avx2")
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
// A form's plain_run, out of line.
using PlainRunFn = int (*)(const VoiceCtx& x, int vi, int& done);

// The voices of a core over a run, in order; `plain_fn` is the form's plain_run, built out of line
// in the form's file (a template argument: as a function argument it would change how the path
// is built).
template <int Mode, int Form, PlainRunFn plain_fn>
__attribute__((always_inline)) inline void voices_mode(SndMixer* m, SndCore& c,
                                                       const int16_t* noise, VoiceSums& sums,
                                                       int n) {
  alignas(32) int32_t prev[kRun + kLanes];
  for (int k = 0; k < kRun + kLanes; k += 4) _mm_store_si128(reinterpret_cast<__m128i*>(prev + k), _mm_setzero_si128());
  bool zero = true;  // prev holds zeros (a silent voice's outputs)
  const bool plain = !((m->core[0].attr | m->core[1].attr) & 0x40);  // no IRQ address armed
  const VoiceCtx x{m->ram, &c, noise, prev, &sums, n};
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

}  // namespace
}  // namespace sndmix
