// VU1 program mmodel: the game's main model program. Transforms a batch of model vertices to GS
// screen space, lights them with three directional lights, an ambient term and point lights,
// fogs them, marks those outside the guard band, and kicks the batch as one GS packet; on request
// it sends the same vertices again with sphere-mapped reflection coordinates.
//
// The main pass runs four vertices at a time. A group reads its inputs before it writes its
// outputs, after the groups before it have written theirs; with at most 255 vertices no output of
// a vertex lands on the input of a later vertex of its own group, so the result is that of the
// vertex-by-vertex order even where a long batch's output overwrites its own input.
#include <cstring>

#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_vu1_math.h"

namespace {

using namespace vu;

constexpr uint32_t kMask = RQ_VU1_QW - 1;
// Vertices of one batch: the most whose input (4 quadwords each behind the two tags) fits in VU1
// memory once.
constexpr uint32_t kMaxVerts = (RQ_VU1_QW - 2) / 4;
// Point lights: the most whose colour quadwords (from 78) lie inside VU1 memory.
constexpr int32_t kMaxLights = RQ_VU1_QW - 78;

inline float* reg(RqVu1Ctx* c, int n) { return c->regs->vf[n]; }

inline __m128 ld(const RqQw& q) { return _mm_load_ps(reinterpret_cast<const float*>(q.w)); }
inline void st(RqQw& q, __m128 v) { _mm_store_ps(reinterpret_cast<float*>(q.w), v); }

// ADC bit per lane for the four-bit mask of marked vertices.
struct AdcTable {
  alignas(16) uint32_t lane[16][4];
  constexpr AdcTable() : lane() {
    for (int m = 0; m < 16; m++)
      for (int j = 0; j < 4; j++) lane[m][j] = ((m >> j) & 1) ? 0x8000u : 0u;
  }
};
constexpr AdcTable kAdc;

// The registers of the main pass as four-lane operands.
struct Regs {
  __m128 m[4][4];    // VF08-VF11: row, component
  __m128 l[3][3];    // VF12-VF14: row, component
  __m128 col[3][3];  // VF15-VF17: light, component
  __m128 amb[3];     // VF18
  __m128 fog_base, fog_scale, s_off, t_off, a_scale, cx, cy;
  __m128 g, ng;      // guard band limit as stored, and its negation
};

void load_regs(RqVu1Ctx* c, Regs& r) {
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) r.m[i][j] = x4::splat(reg(c, 8 + i)[j]);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      r.l[i][j] = x4::splat(reg(c, 12 + i)[j]);
      r.col[i][j] = x4::splat(reg(c, 15 + i)[j]);
    }
  for (int j = 0; j < 3; j++) r.amb[j] = x4::splat(reg(c, 18)[j]);
  r.fog_base = x4::splat(reg(c, 3)[2]);
  r.fog_scale = x4::splat(reg(c, 3)[3]);
  r.s_off = x4::splat(reg(c, 4)[0]);
  r.t_off = x4::splat(reg(c, 4)[1]);
  r.a_scale = x4::splat(reg(c, 5)[2]);
  r.cx = x4::splat(reg(c, 6)[0]);
  r.cy = x4::splat(reg(c, 6)[1]);
  r.g = _mm_set1_ps(reg(c, 7)[3]);
  r.ng = _mm_xor_ps(r.g, x4::k(kSign));
}

// Loads quadword `q` of the inputs of the group's four vertices (input stride 4) and turns the
// four quadwords into four lanes per component.
inline void load4(const RqQw* mem, const uint32_t base[4], uint32_t q, __m128 out[4]) {
  for (int j = 0; j < 4; j++) out[j] = ld(mem[(base[j] + q) & kMask]);
  _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
}

// Main pass over vertices [v0, v0 + n), n 1-4. `prev` carries the clip results of the two
// vertices before the group (bit 0 the older).
void main_group(RqVu1Ctx* c, const Regs& r, uint32_t v0, uint32_t n, uint32_t& prev) {
  RqQw* mem = c->mem;
  const uint32_t t = c->tops;
  uint32_t in[4], out[4];
  for (uint32_t j = 0; j < 4; j++) {
    const uint32_t v = v0 + (j < n ? j : n - 1);  // spare lanes repeat the last vertex
    in[j] = t + 2 + 4 * v;
    out[j] = t + 271 + 3 * v;
  }
  __m128 p[4], nrm[4], tex[4], col[4];
  load4(mem, in, 0, p);
  load4(mem, in, 1, nrm);
  load4(mem, in, 2, tex);
  load4(mem, in, 3, col);
  const __m128 px = x4::vf(p[0]), py = x4::vf(p[1]), pz = x4::vf(p[2]);
  const __m128 nx = x4::vf(nrm[0]), ny = x4::vf(nrm[1]), nz = x4::vf(nrm[2]);

  __m128 clip[4];
  for (int j = 0; j < 4; j++)
    clip[j] = x4::add(r.m[3][j], x4::madd(r.m[2][j], pz, x4::madd(r.m[1][j], py,
                                                                   x4::mul(r.m[0][j], px))));
  const __m128 q = x4::rcp(clip[3]);
  const __m128 X = x4::mul(clip[0], q), Y = x4::mul(clip[1], q), Z = x4::mul(clip[2], q);
  const __m128 fog = x4::max0(x4::min255(x4::madd(r.fog_scale, q, r.fog_base)));

  const __m128 dx = x4::sub(X, r.cx), dy = x4::sub(Y, r.cy);
  __m128 fail = _mm_cmplt_ps(Z, _mm_setzero_ps());
  fail = _mm_or_ps(fail, _mm_or_ps(_mm_cmpgt_ps(dx, r.g), _mm_cmplt_ps(dx, r.ng)));
  fail = _mm_or_ps(fail, _mm_or_ps(_mm_cmpgt_ps(dy, r.g), _mm_cmplt_ps(dy, r.ng)));
  const uint32_t b = prev | (static_cast<uint32_t>(_mm_movemask_ps(fail)) & ((1u << n) - 1)) << 2;
  const uint32_t adc = (b | b >> 1 | b >> 2) & 0xF;
  prev = (b >> n) & 3;

  __m128 lit[3];
  for (int i = 0; i < 3; i++)
    lit[i] = x4::max0(x4::madd(r.l[2][i], nz, x4::madd(r.l[1][i], ny, x4::mul(r.l[0][i], nx))));
  __m128 rgba[4];
  for (int i = 0; i < 3; i++) {
    const __m128 k = x4::add(
        x4::madd(r.col[2][i], lit[2], x4::madd(r.col[1][i], lit[1], x4::mul(r.col[0][i], lit[0]))),
        r.amb[i]);
    rgba[i] = x4::min255(x4::mul(k, x4::vf(col[i])));
  }
  rgba[3] = x4::min255(x4::mul(x4::vf(col[3]), r.a_scale));

  __m128 st4[4] = {x4::mul(x4::add(x4::vf(tex[0]), r.s_off), q),
                   x4::mul(x4::add(x4::vf(tex[1]), r.t_off), q), x4::mul(x4::vf(tex[2]), q),
                   _mm_setzero_ps()};
  _MM_TRANSPOSE4_PS(st4[0], st4[1], st4[2], st4[3]);

  __m128 c4[4];
  for (int i = 0; i < 4; i++) c4[i] = _mm_castsi128_ps(_mm_cvttps_epi32(rgba[i]));  // <= 255
  _MM_TRANSPOSE4_PS(c4[0], c4[1], c4[2], c4[3]);

  const __m128 sixteen = _mm_set1_ps(16.0f);
  const __m128 X16 = _mm_mul_ps(X, sixteen), Y16 = _mm_mul_ps(Y, sixteen);
  const __m128i low = _mm_set1_epi32(0xFFFF);
  const __m128i fogi = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(fog, sixteen)), low);
  const __m128i w3 = _mm_or_si128(
      _mm_or_si128(fogi, _mm_and_si128(_mm_castps_si128(tex[3]), low)),
      _mm_load_si128(reinterpret_cast<const __m128i*>(kAdc.lane[adc])));
  const __m128i ix = x4::ftoi(X16), iy = x4::ftoi(Y16), iz = x4::ftoi(_mm_mul_ps(Z, sixteen));
  __m128 pos[4] = {_mm_castsi128_ps(ix), _mm_castsi128_ps(iy), _mm_castsi128_ps(iz),
                   _mm_castsi128_ps(w3)};
  _MM_TRANSPOSE4_PS(pos[0], pos[1], pos[2], pos[3]);

  const __m128 word3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
  for (uint32_t j = 0; j < n; j++) {
    RqQw& tq = mem[out[j] & kMask];
    st(tq, _mm_or_ps(st4[j], _mm_and_ps(ld(tq), word3)));  // word 3 stays as it was
    st(mem[(out[j] + 1) & kMask], c4[j]);
    st(mem[(out[j] + 2) & kMask], pos[j]);
  }
  if (c->side) {
    alignas(16) float fx[4], fy[4];
    alignas(16) int32_t ixs[4], iys[4];
    _mm_store_ps(fx, x4::vf(X16));
    _mm_store_ps(fy, x4::vf(Y16));
    _mm_store_si128(reinterpret_cast<__m128i*>(ixs), ix);
    _mm_store_si128(reinterpret_cast<__m128i*>(iys), iy);
    for (uint32_t j = 0; j < n; j++)
      c->side[(out[j] + 2) & kMask] = RqVu1Side{fx[j], fy[j], ixs[j], iys[j], c->call};
  }
}

// Point light k over vertices [v0, v0 + n): adds its term to the colour integers of the output.
struct Light {
  __m128 x, y, z, w, c[3];
};

void light_group(RqVu1Ctx* c, const Light& L, uint32_t v0, uint32_t n) {
  RqQw* mem = c->mem;
  const uint32_t t = c->tops;
  uint32_t in[4], out[4];
  for (uint32_t j = 0; j < 4; j++) {
    const uint32_t v = v0 + (j < n ? j : n - 1);
    in[j] = t + 2 + 4 * v;
    out[j] = t + 272 + 3 * v;
  }
  __m128 p[4], col[4];
  load4(mem, in, 0, p);
  for (int j = 0; j < 4; j++) col[j] = ld(mem[out[j] & kMask]);
  _MM_TRANSPOSE4_PS(col[0], col[1], col[2], col[3]);

  const __m128 dx = x4::sub(L.x, x4::vf(p[0])), dy = x4::sub(L.y, x4::vf(p[1])),
               dz = x4::sub(L.z, x4::vf(p[2]));
  // The squared distance is summed in plain single precision and flushed once.
  const __m128 s = x4::vf(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)),
                                     _mm_mul_ps(dz, dz)));
  const __m128 a = x4::sub(_mm_set1_ps(1.0f), x4::mul(s, L.w));
  __m128 o[4];
  for (int i = 0; i < 3; i++) {
    const __m128 cur = _mm_cvtepi32_ps(_mm_castps_si128(col[i]));
    o[i] = _mm_castsi128_ps(x4::ftoi(x4::min255(x4::add(cur, x4::max0(x4::mul(L.c[i], a))))));
  }
  o[3] = _mm_castsi128_ps(x4::ftoi(x4::min255(_mm_cvtepi32_ps(_mm_castps_si128(col[3])))));
  _MM_TRANSPOSE4_PS(o[0], o[1], o[2], o[3]);
  for (uint32_t j = 0; j < n; j++) st(mem[out[j] & kMask], o[j]);
}

}  // namespace

void mm_batch(RqVu1Ctx* c) {
  RqQw* mem = c->mem;
  const uint32_t t = c->tops & kMask;
  uint32_t n = mem[t].w[0] & 0x7FFF;
  if (n > kMaxVerts) n = kMaxVerts;

  Regs r;
  load_regs(c, r);
  uint32_t prev = 0;
  for (uint32_t v = 0; v < n; v += 4) main_group(c, r, v, n - v < 4 ? n - v : 4, prev);

  c->vertices += n;
  int32_t lights = static_cast<int16_t>(mem[73].w[3] & 0xFFFF);
  if (lights > 0) c->lit_batches++;
  if (lights > 0 && n > 0) {
    if (lights > kMaxLights) lights = kMaxLights;
    for (int32_t k = 0; k < lights; k++) {
      const RqQw& pos = mem[74 + k];
      const RqQw& col = mem[78 + k];
      const Light L = {x4::splat(f(pos, 0)), x4::splat(f(pos, 1)), x4::splat(f(pos, 2)),
                       x4::splat(f(pos, 3)),
                       {x4::splat(f(col, 0)), x4::splat(f(col, 1)), x4::splat(f(col, 2))}};
      for (uint32_t v = 0; v < n; v += 4) light_group(c, L, v, n - v < 4 ? n - v : 4);
    }
  }

  c->kick(c, (t + 256) & kMask, 0);
  mem[(t + 270) & kMask] = mem[t];
  c->kick(c, (t + 270) & kMask, 1);

  if (static_cast<int16_t>(mem[t].w[3] & 0xFFFF) > 0) {
    float* v3 = reg(c, 3);
    float* v5 = reg(c, 5);
    float* v7 = reg(c, 7);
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
    reg(c, 1)[i] = 0.0f;
    reg(c, 2)[i] = 255.0f;
  }
  reg(c, 6)[0] = 2048.0f;
  reg(c, 6)[1] = 2048.0f;
  reg(c, 6)[2] = 0.0f;
  reg(c, 6)[3] = 0.0f;
  reg(c, 7)[3] = 2047.0f;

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
  for (int i = 0; i < 3; i++) std::memcpy(reg(c, 12 + i), al[i], 12);
  for (int i = 0; i < 4; i++) {
    std::memcpy(reg(c, 8 + i), ab[i], 16);
    std::memcpy(mem[32 + i].w, ac[i], 16);
  }
  for (int i = 0; i < 3; i++) std::memcpy(reg(c, 15 + i), mem[16 + i].w, 12);
  std::memcpy(reg(c, 18), mem[19].w, 12);
  std::memcpy(&reg(c, 18)[3], &mem[3].w[3], 4);
  std::memcpy(&reg(c, 3)[2], &mem[20].w[2], 8);
  std::memcpy(&reg(c, 4)[0], &mem[64].w[0], 8);
  std::memcpy(&reg(c, 5)[2], &mem[64].w[2], 4);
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
