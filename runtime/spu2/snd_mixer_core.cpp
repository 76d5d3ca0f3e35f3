// The SPU2 mixer: what a core does per sample after its voices. The sound-data and external
// inputs, routing by the mix switches, the effect histories with the half-band filters down to
// and up from the reverb's half rate, the reverb steps, the effect return and the master volume;
// sample by sample (core_levels) or in passes (core_levels_quiet), in SSE2 or AVX2.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/spu2/snd_mixer_int.h"
#include "runtime/spu2/snd_mixer_reverb.h"

namespace sndmix {
namespace {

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

}  // namespace

// The core-level state after a reset (memory zeroed): histories of zeros.
void core_levels_init(SndCore& c) {
  c.hev_n = kHevKeep;
  c.hod_n = kHodKeep;
  c.hst_n = kHstKeep;
  reverb_regs(c);
  c.sum_rows = sum_rows(c);
}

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

namespace {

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

// Whether the count halfwords from p are all zero.
inline bool zeros(const int16_t* p, int count) {
  if (count < 8) {
    int16_t rest = 0;
    for (int i = 0; i < count; i++) rest |= p[i];
    return rest == 0;
  }
  auto load = [p](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)); };
  // The last eight (overlapping the ones before) instead of a tail one at a time.
  __m128i any = load(count - 8);
  for (int i = 0; i + 8 <= count; i += 8) any = _mm_or_si128(any, load(i));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

// Whether every read of a run of reverb steps that write nothing meets a zero: a small area
// that holds only zeros, with the current address and every read inside it.
inline bool reads_zeros(const SndMixer* m, const SndCore& c) {
  constexpr uint32_t kSmall = 64;
  return c.rv_reads_confined && c.eea - c.esa < kSmall && c.cur >= c.esa && c.cur <= c.eea &&
         zeros(m->ram + c.esa, static_cast<int>(c.eea - c.esa + 1));
}

}  // namespace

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
  // Silent inputs (no voice can add anything, and the external input is absent or zeros) give
  // zeros to the effect histories and the dry sums (those are filled only when the output reads
  // them, below).
  const bool no_input = !vs.any && (!ext || zeros(ext, 2 * n));
  if (no_input) {
    for (int16_t* h : {c.hev[0] + e0, c.hev[1] + e0, c.hod[0] + o0, c.hod[1] + o0})
      std::memset(h, 0, kRun / 2 * sizeof(int16_t));
  } else {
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
  // The steps' inputs feed only the filters, which run only when the reverb writes. A reverb that
  // writes nothing and reads only zeros (a small area, every read inside it) gives zeros.
  const bool silent = !rc.en && reads_zeros(m, c);
  if (silent) {
    std::memset(st_out_l, 0, static_cast<size_t>(ns) * sizeof(int16_t));
    std::memset(st_out_r, 0, static_cast<size_t>(ns) * sizeof(int16_t));
    const uint32_t len = c.eea - c.esa + 1;
    c.cur = c.esa + (c.cur - c.esa + static_cast<uint32_t>(ns)) % len;
  } else if (rc.en && g_wide) {
    steps_in_avx2(c.hev[0] + e0 - 19, c.hev[1] + e0 - 19, c.hod[0] + o0 - (first ? 9 : 10),
                  c.hod[1] + o0 - (first ? 9 : 10), ns, st_in_l, st_in_r, fp);
  } else if (rc.en) {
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
  for (int k = silent ? ns : 0; k < ns;) {
    // The addresses of this step: the kept ones moved on by the steps taken since, else new.
    uint32_t moved = c.cur - c.rv_cur;
    if (moved >= static_cast<uint32_t>(c.rv_steady)) {
      c.rv_steady = reverb_addrs(c, c.rv_a, &c.rv_wraps);
      c.rv_cur = c.cur;
      c.rv_block = -1;
      moved = 0;
      if (c.rv_steady == 0) {  // the general rule: one step on these
        one_step(m->ram, k);
        k++;
        continue;
      }
    }
    // The block forms matter only when the steps write (else any order gives the same).
    if (rc.en && c.rv_block < 0) reverb_layout(c);
    int16_t* const ram = m->ram + moved;
    const int left = std::min(c.rv_steady - static_cast<int>(moved), ns - k);
    const int block = rc.en ? c.rv_block : 8;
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
  // No effect return (zero volumes, or step outputs that are all zero where the filter reads
  // them) adds exactly zero.
  const bool returns = m->fx_out && (evol_l != 0 || evol_r != 0) &&
                       !(zeros(c.hst[0] + s0 - 20, ns + 20) && zeros(c.hst[1] + s0 - 20, ns + 20));
  if (returns && g_wide) {
    upsample_avx2(c.hst[0] + s0 - 19, c.hst[1] + s0 - 19, c.hst[0] + s0 - (first ? 10 : 9),
                  c.hst[1] + s0 - (first ? 10 : 9), pairs, first, up_l, up_r, fp);
  } else if (returns) {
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
  }
  if (fix_l && fix_r && no_input && !returns) {
    std::memset(out, 0, 2 * static_cast<size_t>(n) * sizeof(int16_t));  // zeros at any volume
  } else {
    if (!returns) {
      std::memset(up_l, 0, sizeof up_l);
      std::memset(up_r, 0, sizeof up_r);
    }
    if (no_input) {
      std::memset(dry_l, 0, sizeof dry_l);
      std::memset(dry_r, 0, sizeof dry_r);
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
        out[2 * j] =
            static_cast<int16_t>(clip((l * (fix_l ? mv_l : sweep(c.mvol_l, c.mswl_level, c.mswl_ctr))) >> 15));
        out[2 * j + 1] =
            static_cast<int16_t>(clip((r * (fix_r ? mv_r : sweep(c.mvol_r, c.mswr_level, c.mswr_ctr))) >> 15));
      }
    }
  }
  if (fix_l) c.mswl_level = mv_l;  // as the sweep rule leaves a fixed register's level
  if (fix_r) c.mswr_level = mv_r;
  c.hev_n = e0 + ns;
  c.hod_n = o0 + n - ns;
  c.hst_n = s0 + ns;
  c.half = (half0 + n) & 1;
}

}  // namespace sndmix
