// VU1 program mmodel: the game's main model program. Transforms a batch of model vertices to GS
// screen space, lights them with three directional lights, an ambient term and point lights,
// fogs them, marks those outside the guard band, and kicks the batch as one GS packet; on request
// it sends the same vertices again with sphere-mapped reflection coordinates.
//
// The vertex loops (rq_vu1_mmodel_lanes.h) run four vertices at a time here, eight at a time in
// rq_vu1_mmodel_avx2.cpp where the processor has AVX2 (up to 238 vertices); both give the results
// of the program's vertex-by-vertex order.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_vu1_math.h"

int rqv_mm_lanes = 0;

// The eight-lane loops (rq_vu1_mmodel_avx2.cpp).
int32_t rqv_mm_vertices_avx2(RqVu1Ctx* c, uint32_t n, int32_t max_lights);

namespace {

// Four lanes, SSE2.
struct L4 {
  using F = __m128;
  using I = __m128i;
  static constexpr uint32_t N = 4;
  static F set1(float x) { return _mm_set1_ps(x); }
  // The VU float rule on the bits, so that it raises no floating-point flag.
  static F vf(F x) {
    const I b = _mm_castps_si128(x);
    const I e = _mm_and_si128(b, _mm_set1_epi32(static_cast<int>(vu::kExp)));
    const I tiny = _mm_cmpeq_epi32(e, _mm_setzero_si128());
    const I huge = _mm_cmpeq_epi32(e, _mm_set1_epi32(static_cast<int>(vu::kExp)));
    const I special = _mm_or_si128(tiny, huge);
    const I sign = _mm_and_si128(b, _mm_set1_epi32(static_cast<int>(vu::kSign)));
    const I big = _mm_and_si128(huge, _mm_set1_epi32(static_cast<int>(vu::kMax)));
    return _mm_castsi128_ps(_mm_or_si128(_mm_andnot_si128(special, b),
                                         _mm_or_si128(big, _mm_and_si128(special, sign))));
  }
  static F bits(uint32_t b) { return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(b))); }
  static F add(F a, F b) { return _mm_add_ps(a, b); }
  static F sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F div(F a, F b) { return _mm_div_ps(a, b); }
  static F min(F a, F b) { return _mm_min_ps(a, b); }
  static F max(F a, F b) { return _mm_max_ps(a, b); }
  static F and_(F a, F b) { return _mm_and_ps(a, b); }
  static F or_(F a, F b) { return _mm_or_ps(a, b); }
  static F xor_(F a, F b) { return _mm_xor_ps(a, b); }
  static F andnot(F a, F b) { return _mm_andnot_ps(a, b); }
  static F cmplt(F a, F b) { return _mm_cmplt_ps(a, b); }
  static F cmpgt(F a, F b) { return _mm_cmpgt_ps(a, b); }
  static F cmpge(F a, F b) { return _mm_cmpge_ps(a, b); }
  static F cmpeq(F a, F b) { return _mm_cmpeq_ps(a, b); }
  static I icast(F a) { return _mm_castps_si128(a); }
  static F fcast(I a) { return _mm_castsi128_ps(a); }
  static I iand(I a, I b) { return _mm_and_si128(a, b); }
  static I ior(I a, I b) { return _mm_or_si128(a, b); }
  static I iandnot(I a, I b) { return _mm_andnot_si128(a, b); }
  static I icmpeq(I a, I b) { return _mm_cmpeq_epi32(a, b); }
  static I iset1(uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
  static I cvtt(F a) { return _mm_cvttps_epi32(a); }
  static F cvt(I a) { return _mm_cvtepi32_ps(a); }
  // The float of the integer of x (at most 255) for the GS.
  static F trunc(F x) {
    return _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_max_ps(x, _mm_set1_ps(-2147483648.0f))));
  }
  static void pin(F& x) { asm volatile("" : "+x"(x)); }
  static uint32_t mask(F a) { return static_cast<uint32_t>(_mm_movemask_ps(a)); }
  // ADC bit 15 in the lanes whose bit is set.
  static I adc(uint32_t bits) {
    return _mm_setr_epi32(bits & 1 ? 0x8000 : 0, bits & 2 ? 0x8000 : 0, bits & 4 ? 0x8000 : 0,
                          bits & 8 ? 0x8000 : 0);
  }
  // Four quadwords in, four lanes per component out; and back.
  static void load(RqQw* const* p, F out[4]) {
    for (int j = 0; j < 4; j++) out[j] = _mm_load_ps(reinterpret_cast<const float*>(p[j]->w));
    _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
  }
  static void store(const F in[4], RqQw* const* p, uint32_t n) {
    F q[4] = {in[0], in[1], in[2], in[3]};
    _MM_TRANSPOSE4_PS(q[0], q[1], q[2], q[3]);
    for (uint32_t j = 0; j < n; j++) _mm_store_ps(reinterpret_cast<float*>(p[j]->w), q[j]);
  }
  static void store_keep3(const F in[4], RqQw* const* p, uint32_t n) {
    F q[4] = {in[0], in[1], in[2], in[3]};
    _MM_TRANSPOSE4_PS(q[0], q[1], q[2], q[3]);
    const F w3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    for (uint32_t j = 0; j < n; j++) {
      float* d = reinterpret_cast<float*>(p[j]->w);
      _mm_store_ps(d, _mm_or_ps(_mm_andnot_ps(w3, q[j]), _mm_and_ps(_mm_load_ps(d), w3)));
    }
  }
  static void storef(float* d, F v) { _mm_store_ps(d, v); }
};

#include "runtime/rq/rq_vu1_mmodel_lanes.h"

using namespace vu;

// Vertices of one batch: the most whose input (4 quadwords each behind the two tags) fits in VU1
// memory once.
constexpr uint32_t kMaxVerts = (RQ_VU1_QW - 2) / 4;
// Point lights: the most whose colour quadwords (from 78) lie inside VU1 memory.
constexpr int32_t kMaxLights = RQ_VU1_QW - 78;
// Eight lanes keep the vertex order up to this many vertices (see rq_vu1_mmodel_lanes.h).
constexpr uint32_t kMax8 = 238;

// Asked during static initialisation: have the processor model filled in first.
const bool kAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

}  // namespace

void mm_batch(RqVu1Ctx* c) {
  RqQw* mem = c->mem;
  const uint32_t t = c->tops & kMask;
  uint32_t n = mem[t].w[0] & 0x7FFF;
  if (n > kMaxVerts) n = kMaxVerts;

  const int32_t lights = kAvx2 && rqv_mm_lanes != 4 && n <= kMax8
                             ? rqv_mm_vertices_avx2(c, n, kMaxLights)
                             : mm_vertices<L4>(c, n, kMaxLights);
  c->vertices += n;
  if (lights > 0) c->lit_batches++;

  c->kick(c, (t + 256) & kMask, 0);
  mem[(t + 270) & kMask] = mem[t];
  c->kick(c, (t + 270) & kMask, 1);

  if (static_cast<int16_t>(mem[t].w[3] & 0xFFFF) > 0) {
    float* v3 = vreg(c, 3);
    float* v5 = vreg(c, 5);
    float* v7 = vreg(c, 7);
    std::memcpy(v3, mem[32].w, 8);
    std::memcpy(v5, mem[33].w, 8);
    std::memcpy(v7, mem[34].w, 8);
    c->env_batches++;
    c->kick(c, (t + 259) & kMask, 0);
    // One vertex more than the batch holds; in order, since a long batch's texture quadwords
    // overwrite normals still to be read.
    for (uint32_t v = 0; v <= n; v++) {
      const RqQw& nq = mem[(t + 3 + 4 * v) & kMask];
      float e[2];
      for (int i = 0; i < 2; i++)
        e[i] = madd(v7[i], f(nq, 2), madd(v5[i], f(nq, 1), madd(v3[i], f(nq, 0), 1.0f)));
      RqQw& out = mem[(t + 271 + 3 * v) & kMask];
      put(out, 0, e[0]);
      put(out, 1, e[1]);
      put(out, 2, 2.0f);
      put(out, 3, 3.0f);
    }
    mem[(t + 270) & kMask] = mem[(t + 1) & kMask];
    c->kick(c, (t + 270) & kMask, 1);
  }
  c->regs->tpc = 0x394 * 8;
}

void mm_init(RqVu1Ctx* c) {
  RqQw* mem = c->mem;
  for (int i = 0; i < 4; i++) {
    vreg(c, 1)[i] = 0.0f;
    vreg(c, 2)[i] = 255.0f;
  }
  vreg(c, 6)[0] = 2048.0f;
  vreg(c, 6)[1] = 2048.0f;
  vreg(c, 6)[2] = 0.0f;
  vreg(c, 6)[3] = 0.0f;
  vreg(c, 7)[3] = 2047.0f;

  float blk[16][4];  // B (0-3), A (4-7), L (8-11), C (12-15)
  for (int i = 0; i < 4; i++) {
    std::memcpy(blk[i], mem[i].w, 16);
    std::memcpy(blk[4 + i], mem[4 + i].w, 16);
    std::memcpy(blk[8 + i], mem[12 + i].w, 16);
    std::memcpy(blk[12 + i], mem[28 + i].w, 16);
  }
  const float* B[4] = {blk[0], blk[1], blk[2], blk[3]};
  const float* A[4] = {blk[4], blk[5], blk[6], blk[7]};
  const float* L[4] = {blk[8], blk[9], blk[10], blk[11]};
  const float* C[4] = {blk[12], blk[13], blk[14], blk[15]};
  float ab[4][4], ac[4][4], al[4][4];
  mat_rows(ab, A, B);
  mat_rows(ac, A, C);
  c->kick(c, 21, 0);
  mat_rows(al, A, L, 3, 3);
  for (int i = 0; i < 3; i++) std::memcpy(vreg(c, 12 + i), al[i], 12);
  for (int i = 0; i < 4; i++) {
    std::memcpy(vreg(c, 8 + i), ab[i], 16);
    std::memcpy(mem[32 + i].w, ac[i], 16);
  }
  for (int i = 0; i < 3; i++) std::memcpy(vreg(c, 15 + i), mem[16 + i].w, 12);
  std::memcpy(vreg(c, 18), mem[19].w, 12);
  std::memcpy(&vreg(c, 18)[3], &mem[3].w[3], 4);
  std::memcpy(&vreg(c, 3)[2], &mem[20].w[2], 8);
  std::memcpy(&vreg(c, 4)[0], &mem[64].w[0], 8);
  std::memcpy(&vreg(c, 5)[2], &mem[64].w[2], 4);
  mem[73].w[3] = mem[64].w[3] & 0xFFFF;

  if (static_cast<int16_t>(mem[73].w[3]) > 0) {
    // Light positions into model space: the transpose of A's rotation, with the off-diagonal
    // terms negated as the microcode has them.
    for (int k = 0; k < 4; k++) {
      const RqQw P = mem[65 + k];
      const float d[3] = {sub(f(P, 0), A[3][0]), sub(f(P, 1), A[3][1]), sub(f(P, 2), A[3][2])};
      const float x = madd(-A[2][0], d[2], madd(-A[1][0], d[1], mul(A[0][0], d[0])));
      const float y = madd(-A[2][1], d[2], madd(A[1][1], d[1], mul(-A[0][1], d[0])));
      const float z = madd(A[2][2], d[2], madd(-A[1][2], d[1], mul(-A[0][2], d[0])));
      put(mem[74 + k], 0, x);
      put(mem[74 + k], 1, y);
      put(mem[74 + k], 2, z);
      mem[74 + k].w[3] = P.w[3];
      mem[78 + k] = mem[69 + k];
    }
  }
  mm_batch(c);
}
