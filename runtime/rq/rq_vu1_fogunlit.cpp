// VU1 program fogunlit: textured, unlit vertices whose alpha fades with distance (the fog value
// from the depth scales the vertex alpha). Three input quadwords per vertex; the GS register list
// is sent only when its key changes.
#include <cstring>

#include "runtime/rq/rq_vu1_prog.h"

using namespace vu;

void fu_batch(RqVu1Ctx* c) {
  const uint32_t t = c->tops & kQwMask;
  uint16_t& key_sent = c->regs->vi[15];
  const uint16_t key = at(c, t + 257).w[0] & 0x3FFF;
  if (key != key_sent) {
    key_sent = key;
    c->kick(c, (t + 256) & kQwMask, 0);
  }
  uint32_t n = nloop(at(c, t));
  if (n == 0) {
    // The microcode's 16-bit loop count wraps: 65,536 vertices over the wrapping memory.
    if (!(c->warned & 2)) {
      c->warned |= 2;
      rq_log("vu1hle: fogunlit batch with NLOOP 0 (top %03x)", t);
    }
    n = 65536;
  } else if (n > fits(1, 3)) {
    n = fits(1, 3);
  }
  at(c, t + 268) = at(c, t);
  const float r = rcp(reg(c, 11)[3]);
  Mat m;
  m.load_regs(c, 1);
  const Guard guard(c, 18, reg(c, 20)[3]);
  const V4 scale = load4(reg(c, 5));
  const V4 off = _mm_setr_ps(vf(reg(c, 22)[0]), vf(reg(c, 22)[1]), 0.0f, 0.0f);
  const float fog_base = vf(reg(c, 12)[3]), fog_scale = vf(reg(c, 13)[3]);
  Adc adc;
  for (uint32_t v = 0; v < n; v++) {
    const uint32_t i = t + 1 + 3 * v;
    const V4 p = load4(at(c, i));
    const RqQw& in = at(c, i + 1);
    const uint32_t tw = in.w[3];
    const V4 tin = load4(in), col = load4(at(c, i + 2));
    Screen sc;
    V4 k, tex;
    exact_run(
        [&](auto exact) {
          using O = Ops<decltype(exact)::value>;
          sc.run<O>(m, p, guard);
          k = O::mul(scale, col);
          tex = O::mul(xy_zw(O::add(tin, off), tin), _mm_set1_ps(sc.q));  // r takes no offset
        },
        sc.clip, sc.S, sc.d, sc.out, k, tex);
    const float fog = max0(min255(madd(fog_scale, sc.q, fog_base)));
    const uint32_t o = t + 269 + 3 * v;
    RqQw& to = at(c, o);
    store4(to, vf4(tex));
    to.w[3] = tw;
    RqQw& co = at(c, o + 1);
    store4(co, ftoi4(k));
    co.w[3] = static_cast<uint32_t>(ftoi(mul(mul(fog, lane<3>(k)), r)));
    put_position(c, o + 2, sc.S, word3(fog, adc.next(any3(sc.out))));
  }
  c->vertices += n;
  reg(c, 16)[3] = r;
  c->kick(c, (t + 268) & kQwMask, 1);
  c->regs->tpc = rq_vu1_progs[4].entry_batch * 8;
}

void fu_init(RqVu1Ctx* c) {
  float ab[4][4];
  block_product(c, 4, 0, ab);
  for (int i = 0; i < 4; i++) {
    std::memcpy(reg(c, 1 + i), ab[i], 16);
    copy(reg(c, 22 + i), at(c, i));
    copy(reg(c, 26 + i), at(c, 4 + i));
  }
  copy(reg(c, 22), at(c, 14));
  copy(reg(c, 5), at(c, 11));
  copy(reg(c, 12), at(c, 12));
  copy(reg(c, 13), at(c, 13));
  set_reg(c, 11, 0.0f, 0.0f, 0.0f, 255.0f);
  set_reg(c, 20, 0.0f, 0.0f, 0.0f, 0.0f);
  set_reg(c, 18, 2048.0f, 2048.0f, 0.0f, 2047.0f);
  c->regs->vi[13] = 0;
  c->regs->vi[15] = 0;
  c->regs->vi[7] = 0x8000;
  c->regs->fog_word = 0;
  fu_batch(c);
}
