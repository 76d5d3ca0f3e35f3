// VU1 programs unlit_a and unlit_b: one matrix, the guard band, ADC, one GS packet, no lighting.
// unlit_a (beside another program at 0x600, the mech shadows) sends per-vertex colours with a
// constant fog and no texture coordinates; unlit_b sends perspective-correct texture coordinates
// with a constant colour of 128 and the depth in the fog bits.
#include <cstring>

#include "runtime/rq/rq_vu1_prog.h"

using namespace vu;

namespace {

constexpr uint32_t kOutA = 0x106, kOutB = 0x10E;

// unlit_a draws untextured: say once when the batch turns texturing on anyway. The tag's PRE and
// PRIM.TME decide, unless a PRIM pair among the first 13 of the register list overrides them.
void texture_warning(RqVu1Ctx* c, uint32_t t) {
  const uint32_t w1 = at(c, t).w[1];
  uint32_t on = (w1 >> 14) & (w1 >> 19) & 1;
  const uint32_t m = nloop(at(c, t + 256));
  for (uint32_t i = 0; i < m && i < 13; i++) {
    const RqQw& q = at(c, t + 257 + i);
    if ((q.w[2] & 0xFF) == 0) on = (q.w[0] >> 4) & 1;
  }
  if (on && !(c->warned & 1)) {
    c->warned |= 1;
    rq_log("vu1hle: unlit_a draw with TME=1 (top %03x) - STQ is not computed, expect garbage", t);
  }
}

void set_screen_regs(RqVu1Ctx* c, float z_far) {
  set_reg(c, 17, 0.0f, 0.0f, 0.0f, z_far);
  set_reg(c, 18, 2048.0f, 2048.0f, 0.0f, 2047.0f);
  set_reg(c, 19, 255.0f, 255.0f, 255.0f, 255.0f);
  set_reg(c, 24, 0.0f, 0.0f, 0.0f, 0.0f);
}

}  // namespace

void unlit_batch(RqVu1Ctx* c, uint32_t out, int32_t textured) {
  const uint32_t t = c->tops & kQwMask;
  uint32_t n = nloop(at(c, t));
  if (n > fits(2, 4)) n = fits(2, 4);
  Mat m;
  m.load_regs(c, 1);
  const Guard guard(c, 18, reg(c, 24)[3]);
  const float f0 = add(reg(c, 24)[3], reg(c, 19)[3]);
  const __m128i grey = _mm_set1_epi32(128);
  RqQw kept[2] = {};
  uint32_t passed = 0;
  Adc adc;
  for (uint32_t v = 0; v < n; v++) {
    const uint32_t o = t + out + 1 + 3 * v;  // texture, colour, position quadwords
    if (!textured && v == n - 1) kept[0] = at(c, o + 1), kept[1] = at(c, o + 2);
    const V4 p = load4(at(c, t + 2 + 4 * v));
    const RqQw& in = at(c, t + 4 + 4 * v);
    const V4 tin = load4(in);
    Screen sc;
    V4 tex = tin;
    exact_run(
        [&](auto exact) {
          using O = Ops<decltype(exact)::value>;
          sc.run<O>(m, p, guard);
          if (textured) tex = O::mul(tin, _mm_set1_ps(sc.q));
        },
        sc.clip, sc.S, sc.d, sc.out, tex);
    const bool fail = any3(sc.out);
    passed += !fail;
    const uint32_t flags = v + 1 < n ? in.w[3] & 0xFFFF : 0;
    if (textured) {
      RqQw& to = at(c, o);
      const uint32_t w3 = to.w[3];  // left as it was
      store4(to, vf4(tex));
      to.w[3] = w3;
      store4(at(c, o + 1), grey);
    } else {
      store4(at(c, o + 1), ftoi4(load4(at(c, t + 5 + 4 * v))));
    }
    put_position(c, o + 2, sc.S, word3(textured ? vf(lane<3>(sc.clip)) : f0, adc.next(fail) | flags));
  }
  c->vertices += n;
  if (!textured) {
    texture_warning(c, t);
    copy(reg(c, 12), at(c, 20));
    if (n > 0 && passed == 0) {
      const uint32_t o = t + out + 1 + 3 * (n - 1);
      at(c, o + 1) = kept[0];
      at(c, o + 2) = kept[1];
    }
  }
  at(c, t + out) = at(c, t);
  c->kick(c, (t + 256) & kQwMask, 0);
  if (textured || passed) c->kick(c, (t + out) & kQwMask, 1);
}

void ua_batch(RqVu1Ctx* c) {
  unlit_batch(c, kOutA, 0);
  c->regs->tpc = rq_vu1_progs[1].entry_batch * 8;
}

void ub_batch(RqVu1Ctx* c) {
  unlit_batch(c, kOutB, 1);
  c->regs->tpc = rq_vu1_progs[2].entry_batch * 8;
}

void ua_init(RqVu1Ctx* c) {
  float ab[4][4];
  block_product(c, 4, 0, ab);
  for (int i = 0; i < 4; i++) {
    copy(at(c, 8 + i), ab[i]);
    std::memcpy(reg(c, 1 + i), ab[i], 16);
    std::memcpy(reg(c, 9 + i), ab[i], 16);
  }
  for (int i = 0; i < 4; i++) copy(reg(c, 5 + i), at(c, 4 + i));
  set_screen_regs(c, 16777000.0f);
  ua_batch(c);
}

void ub_init(RqVu1Ctx* c) {
  float ab[4][4], ae[4][4], ad[4][4];
  block_product(c, 4, 0, ab);
  block_product(c, 4, 24, ae);
  block_product(c, 4, 12, ad);
  const RqQw A0 = at(c, 4), A1 = at(c, 5), A2 = at(c, 6);
  const float* v23 = reg(c, 23);
  const float s = madd(f(A2, 2), v23[2], madd(f(A1, 2), v23[1], mul(f(A0, 2), v23[0])));
  float v28[4] = {reg(c, 28)[0], reg(c, 28)[1], s, v23[3]};
  for (int i = 0; i < 4; i++) {
    copy(at(c, 8 + i), ab[i]);
    copy(at(c, 28 + i), ae[i]);
  }
  at(c, 73) = at(c, 64);
  copy(at(c, 77), v28);
  for (int i = 0; i < 4; i++) std::memcpy(reg(c, 1 + i), ab[i], 16);
  for (int i = 0; i < 3; i++) std::memcpy(reg(c, 5 + i), ad[i], 16);
  for (int i = 0; i < 4; i++) copy(reg(c, 8 + i), at(c, 16 + i));
  for (int i = 0; i < 4; i++) reg(c, 12)[i] = add(f(A2, i), 0.0f);  // a -0 becomes +0
  std::memcpy(reg(c, 13), ae[3], 16);
  std::memcpy(reg(c, 28), v28, 16);
  set_screen_regs(c, 16777216.0f);
  ub_batch(c);
}
