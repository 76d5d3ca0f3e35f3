// VU1 program proj: geometry with a texture projected onto it. A second matrix gives each
// vertex parallel-projected texture coordinates around 0.5, the colour is one constant quadword,
// the depth is pushed back by a fixed bias, and only vertices inside a box around a point pass.
#include <cstring>

#include "runtime/rq/rq_vu1_prog.h"

using namespace vu;

void pj_batch(RqVu1Ctx* c) {
  c->regs->tpc = rq_vu1_progs[3].entry_batch * 8;
  const uint32_t t = c->tops & kQwMask;
  uint32_t n = nloop(at(c, t));
  if (n > fits(2, 4)) n = fits(2, 4);
  if (n == 0) return;
  Mat cam, prj;
  cam.load_regs(c, 9);
  prj.load_regs(c, 20);
  const Guard guard(c, 18, 0.0f);
  RqQw colour;
  copy(colour, reg(c, 19));
  Adc adc;
  for (uint32_t v = 0; v < n; v++) {
    // The box and the texture constants are read from memory, where earlier output may lie.
    const V4 centre = load4(at(c, 75)), size = load4(at(c, 77)), st = load4(at(c, 26));
    const V4 p = load4(at(c, t + 2 + 4 * v));
    const uint32_t flags = at(c, t + 4 + 4 * v).w[3] & 0xFFFF;
    Screen sc;
    V4 box, tex;
    exact_run(
        [&](auto exact) {
          using O = Ops<decltype(exact)::value>;
          const V4 dc = O::sub(p, centre);
          box = _mm_cmplt_ps(O::sub(size, O::mul(dc, dc)), _mm_setzero_ps());
          sc.run<O>(cam, p, guard);
          const V4 proj = O::xform(prj, p);
          const V4 uv = O::add(st, O::mul(proj, splat<3>(size)));  // s', t' in lanes 0 and 1
          tex = O::mul(xy_zw(uv, st), _mm_set1_ps(sc.q));
        },
        sc.clip, sc.S, sc.d, sc.out, box, tex);
    const bool fail = any3(sc.out) || any3(box);
    const uint32_t o = t + 271 + 3 * v;
    store4(at(c, o), vf4(tex));
    at(c, o + 1) = colour;
    put_position(c, o + 2, sc.S, adc.next(fail) | flags);
  }
  c->vertices += n;
  at(c, t + 270) = at(c, t);
  c->kick(c, (t + 270) & kQwMask, 1);
}

void pj_init(RqVu1Ctx* c) {
  float ab[4][4], ad[4][4];
  block_product(c, 4, 0, ab);
  block_product(c, 4, 12, ad);
  ab[3][2] = add(ab[3][2], 10000.0f);  // depth bias
  // Box centre through W (rows 16-19), half-sizes squared.
  Mat w;
  w.load_mem(c, 16);
  float box[4];
  store4(box, Exact::xform(w, load4(at(c, 74))));
  RqQw size = at(c, 76);  // the texture scale (w) is copied as it is
  for (int i = 0; i < 3; i++) put(size, i, mul(f(size, i), f(size, i)));
  at(c, 26) = RqQw{{0x3F000000u, 0x3F000000u, 0x3F800000u, 0}};  // 0.5, 0.5, 1.0, 0.0
  for (int i = 0; i < 4; i++) {
    std::memcpy(reg(c, 9 + i), ab[i], 16);
    std::memcpy(reg(c, 20 + i), ad[i], 16);
    copy(at(c, 32 + i), ad[i]);
  }
  for (int i = 0; i < 4; i++) {
    copy(reg(c, 1 + i), at(c, 16 + i));
    copy(reg(c, 5 + i), at(c, 4 + i));
  }
  copy(at(c, 75), box);
  std::memcpy(reg(c, 31), box, 16);
  at(c, 77) = size;
  copy(reg(c, 30), size);
  copy(reg(c, 26), at(c, 74));
  copy(reg(c, 19), at(c, 27));
  set_reg(c, 18, 2048.0f, 2048.0f, 0.0f, 2047.0f);
  set_reg(c, 24, 0.0f, 0.0f, 0.0f, 0.0f);
  pj_batch(c);
}
