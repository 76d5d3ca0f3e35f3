// VU1 program amap: the area-map screen. Transforms a batch of map vertices and sends them in one
// constant colour, without texture, lighting or fog. The microcode is software-pipelined; this
// leaves what that pipeline leaves: the fill write before the output tag, the last vertex written
// after the register list is sent, the register state, and for batches of fewer than three
// vertices the 16-bit loop count that wraps and runs over all of VU1 memory.
#include <bit>
#include <cstring>

#include "runtime/rq/rq_vu1_prog.h"

using namespace vu;

namespace {

constexpr uint32_t rgba[4] = {84, 46, 20, 64};

}  // namespace

void am_batch(RqVu1Ctx* c) {
  const uint32_t t = c->tops & kQwMask;
  uint32_t n = nloop(at(c, t));
  const Guard guard(c, 18, reg(c, 24)[3], true);
  if (n < 3 && !(c->warned & 4)) {
    c->warned |= 4;
    rq_log("vu1hle: amap batch with NLOOP %u (top %03x) - 65536-pass loop", n, t);
  }
  if (n > fits(2, 4)) n = fits(2, 4);
  // Vertex 0, then (n - 2) passes counted in 16 bits, each taking one vertex further, then the
  // last vertex: n vertices, unless n < 3.
  const uint32_t count = ((n - 3) & 0xFFFF) + 3;
  copy(reg(c, 12), at(c, 20));
  const RqQw colour{{rgba[0], rgba[1], rgba[2], rgba[3]}};
  at(c, t + 266) = colour;

  Mat m;
  m.load_regs(c, 1);
  Adc adc;
  uint32_t failed = 0, adc_last = 0;
  bool fail = false, fail_before = false;
  uint32_t w3_before = 0, flags_before = 0;
  V4 p;
  Screen sc{};
  alignas(16) float S[4] = {};
  alignas(16) int32_t I[4] = {};
  for (uint32_t v = 0; v < count; v++) {
    p = load4(at(c, t + 2 + 4 * v));
    exact_run([&](auto exact) { sc.run<Ops<decltype(exact)::value>>(m, p, guard); }, sc.clip, sc.S,
              sc.d, sc.out);
    fail = any3(sc.out);
    failed += fail;
    adc_last = adc.next(fail);
    const __m128i i = ftoi4(_mm_mul_ps(sc.S, _mm_set1_ps(16.0f)));
    if (v + 1 == count) {
      store4(S, sc.S);
      _mm_store_si128(reinterpret_cast<__m128i*>(I), i);
      break;
    }
    flags_before = at(c, t + 4 + 4 * v).w[3];
    w3_before = (adc_last | flags_before | static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(i, 0xFF)))) & 0xFFFF;
    fail_before = fail;
    at(c, t + 269 + 3 * v) = colour;
    RqQw& o = at(c, t + 270 + 3 * v);
    store4(o, i);
    o.w[3] = w3_before;
  }

  RqQw tag = at(c, t);
  const uint16_t key = tag.w[1] & 0xFFFF;
  if (static_cast<int16_t>(key) > 0) {
    copy(reg(c, 22), at(c, 16));
    tag.w[1] = std::bit_cast<uint32_t>(add(0.0f, f(at(c, 16), 1)));
  }
  at(c, t + 267) = tag;
  c->kick(c, (t + 256) & kQwMask, 0);
  const uint32_t last = t + 269 + 3 * (count - 1);
  at(c, last) = colour;
  const uint32_t w3 = (adc_last | static_cast<uint32_t>(I[3])) & 0xFFFF;
  const bool drawn = static_cast<int16_t>(failed - n) < 0;
  if (drawn) {
    at(c, last + 1) = RqQw{{static_cast<uint32_t>(I[0]), static_cast<uint32_t>(I[1]),
                            static_cast<uint32_t>(I[2]), w3}};
    c->kick(c, (t + 267) & kQwMask, 1);
  }
  c->vertices += n;

  RqVu1Regs& r = *c->regs;
  copy(reg(c, 20), colour);
  std::memcpy(reg(c, 21), I, 16);
  copy(reg(c, 25), tag);
  alignas(16) float dd[4];
  store4(dd, sc.d);
  std::memcpy(reg(c, 30), dd, 12);
  std::memcpy(reg(c, 31), S, 16);
  store4(r.acc, Exact::xyz(m, p));
  r.scalar[0] = 64.0f;
  r.scalar[1] = sc.q;
  uint16_t* vi = r.vi;
  vi[1] = fail;
  vi[2] = static_cast<uint16_t>(drawn ? w3 : w3_before);
  vi[3] = 0x8000;
  vi[4] = static_cast<uint16_t>(t + 267);
  vi[5] = static_cast<uint16_t>(t);
  vi[6] = static_cast<uint16_t>(failed - n);
  vi[7] = static_cast<uint16_t>(t + 2 + 4 * n);
  vi[8] = fail_before;
  vi[9] = static_cast<uint16_t>(0x7FFF + (adc_last ? 1 : 0));
  vi[10] = vi[11] = 0;
  vi[12] = static_cast<uint16_t>(t + 265 + 3 * n);
  vi[13] = static_cast<uint16_t>(n);
  vi[14] = static_cast<uint16_t>(flags_before);
  vi[15] = key;
  r.tpc = rq_vu1_progs[5].entry_batch * 8;
}

void am_init(RqVu1Ctx* c) {
  float ab[4][4], ad[4][4], a[4][4];
  block_product(c, 4, 0, ab);
  block_product(c, 4, 12, ad);
  // A's rows copied through an addition of zero (a -0 becomes +0); the rotation's transpose
  // with the off-diagonal terms negated takes the points into model space.
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) a[i][j] = add(f(at(c, 4 + i), j), 0.0f);
  float rot[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) rot[i][j] = i == j ? a[i][j] : sub(0.0f, a[i][j]);
  RqQw rel[4], model[4];
  for (int k = 0; k < 4; k++) {
    const RqQw P = at(c, 65 + k);
    rel[k] = model[k] = P;  // w as it is
    float dd[3];
    for (int j = 0; j < 3; j++) put(rel[k], j, dd[j] = sub(f(P, j), a[3][j]));
    for (int j = 0; j < 3; j++)
      put(model[k], j, madd(rot[2][j], dd[2], madd(rot[1][j], dd[1], mul(rot[0][j], dd[0]))));
  }
  for (int i = 0; i < 4; i++) copy(at(c, 8 + i), ab[i]);
  at(c, 73) = at(c, 64);
  for (int k = 0; k < 4; k++) {
    at(c, 74 + k) = model[k];
    at(c, 78 + k) = at(c, 69 + k);
  }
  for (int i = 0; i < 4; i++) std::memcpy(reg(c, 1 + i), ab[i], 16);
  for (int i = 0; i < 3; i++) std::memcpy(reg(c, 5 + i), ad[i], 16);
  for (int i = 0; i < 4; i++) copy(reg(c, 8 + i), at(c, 16 + i));
  set_reg(c, 12, rot[2][0], rot[2][1], rot[2][2], a[2][3]);
  std::memcpy(reg(c, 13), a[3], 16);
  set_reg(c, 17, 0.0f, 0.0f, 0.0f, 16777216.0f);
  set_reg(c, 18, 2048.0f, 2048.0f, 0.0f, 2047.0f);
  set_reg(c, 19, 128.0f, 128.0f, 128.0f, 128.0f);
  for (int k = 0; k < 4; k++) {
    copy(reg(c, 20 + k), rel[k]);
    copy(reg(c, 25 + k), model[k]);
  }
  set_reg(c, 24, 0.0f, 0.0f, 0.0f, 0.0f);
  am_batch(c);
}
