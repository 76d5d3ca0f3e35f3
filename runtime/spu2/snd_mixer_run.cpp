// The SPU2 mixer: the mix over runs. The vector form choice and the one dispatch of the voice
// path, the noise generator, one core over a run, and the runs themselves.
//
// The chip works one 48 kHz sample at a time: per core the noise generator, voices 0..23, the
// sound-data and external inputs, the reverb and the master volume, core 0 before core 1. For
// speed the mixer runs the voices of a core over a run of samples at once (voice by voice) and
// the core-level steps after them; that order gives exactly the same samples as the per-sample
// order as long as nothing inside the run can observe the difference: no callback fires (no
// armed IRQ address within reach of a playing voice, no AutoDMA refill) and no voice can read a
// block the reverb writes. Runs where that cannot be ruled out are mixed one sample at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/spu2/snd_mixer.h"
#include "runtime/spu2/snd_mixer_int.h"

namespace sndmix {

// Whether the AVX2 forms run: chosen from the processor when the first mixer is created (tests
// force either).
bool g_wide = false, g_avx512 = false, g_chosen = false;  // AVX2 forms, AVX-512 forms

namespace {

int g_simd = SND_SIMD_AUTO;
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

}  // namespace

void simd_choose(int which) {
  int form = which;
  if (which == SND_SIMD_AUTO)
    form = has_form(SND_SIMD_AVX512) ? SND_SIMD_AVX512 : has_form(SND_SIMD_AVX2) ? SND_SIMD_AVX2 : SND_SIMD_SSE2;
  g_wide = form >= SND_SIMD_AVX2;
  g_avx512 = form == SND_SIMD_AVX512;
  g_simd = which;
  g_chosen = true;
}

namespace {

// The voice path of the form in use.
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
  SumRows rows{{kZeros, kZeros, kZeros, kZeros}, {kZeros, kZeros, kZeros, kZeros}, false};
  VoiceSums vs;
  if (core_plays(c)) {
    alignas(32) int16_t noise[kRun + kLanes];
    noise_run(c, c.masks[SND_M_NON] ? noise : nullptr, n);
    const uint32_t used = c.sum_rows;
    rows.any = used != 0;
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
  // core's reverb reads: with that core's current address inside its area, they stay between
  // its lowest offset below the area's start and the area's end (inside the area when every
  // offset is below its length), over any number of steps; else each access's addresses over
  // the run, where they go on a halfword a step.
  for (int c = 0; c < 2; c++) {
    const SndCore& w = m->core[c];
    const SndCore& r = m->core[c ^ 1];
    if (!(w.attr & 0x80)) continue;
    auto meets_writes = [&w](uint32_t l, uint32_t h) {
      const uint32_t cur = w.cur & kAddrMask;
      return (cur >= l && cur <= h) || (w.eea > w.esa && w.esa <= h && w.eea >= l);
    };
    if (r.eea > r.esa && r.cur >= r.esa && r.cur <= r.eea) {
      const int64_t lowest = int64_t{r.esa} + r.rv_lowest;
      if (lowest >= 0 && !meets_writes(static_cast<uint32_t>(lowest), r.eea)) continue;
      if (r.rv_confined) return false;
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
}  // namespace sndmix

using namespace sndmix;

int snd_mixer_simd_supported(int which) { return has_form(which) ? 1 : 0; }

int snd_mixer_simd(int which) {
  if (which != SND_SIMD_AUTO && !has_form(which)) return -1;
  const int was = g_simd;
  simd_choose(which);
  return was;
}

void snd_mixer_mix(SndMixer* m, int16_t* out, int n) {
  if (n > 0) trace(m, SND_T_MIX, 0, 0, static_cast<uint32_t>(n));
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
