// The VU1 programs unlit_a, unlit_b, proj, fogunlit and amap against values worked out here from
// their formulas, one vertex after the other, on a copy of the same VU1 state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "tests/support/dma_chain.h"
#include "tests/support/gif_packet.h"
#include "tests/support/vu1_forge.h"
#include "tests/support/vu1_ref.h"

namespace {

using namespace vu1ref;

struct Kick {
  uint32_t a;
  int32_t last;
  bool operator==(const Kick&) const = default;
};

// VU1 memory, registers and what a run leaves in its context.
struct Vu {
  std::vector<RqQw> m = std::vector<RqQw>(RQ_VU1_QW);
  RqVu1Regs r{};
  uint32_t warned = 0, vertices = 0;
  std::vector<Kick> kicks;
  std::string log;

  RqQw& at(uint32_t a) { return m[a & (RQ_VU1_QW - 1)]; }
  float* vr(int n) { return r.vf[n]; }
  void kick(uint32_t a, int32_t last) { kicks.push_back({a & (RQ_VU1_QW - 1), last}); }
  void logf(const char* fmt, uint32_t a, uint32_t b = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    log += buf;
    log += '\n';
  }
  void setv(int n, float x, float y, float z, float w) {
    vr(n)[0] = x, vr(n)[1] = y, vr(n)[2] = z, vr(n)[3] = w;
  }
  void setv(int n, const RqQw& q) { std::memcpy(vr(n), q.w, 16); }
  // Row i of A · B, A's rows at quadword a, B's at b; component j.
  float prod(uint32_t a, uint32_t b, int i, int j) {
    return madd(F(m[b + 3], j), F(m[a + i], 3),
                madd(F(m[b + 2], j), F(m[a + i], 2),
                     madd(F(m[b + 1], j), F(m[a + i], 1), mul(F(m[b], j), F(m[a + i], 0)))));
  }
  // Registers r..r+3 as rows, times the position p.
  float xf(int r0, const RqQw& p, int j) {
    return madd(vr(r0 + 3)[j], F(p, 3),
                madd(vr(r0 + 2)[j], F(p, 2), madd(vr(r0 + 1)[j], F(p, 1), mul(vr(r0)[j], F(p, 0)))));
  }
  // Guard band about VF18 with the depth limit zl.
  bool outside(float X, float Y, float Z, float g, float zl, float d[3] = nullptr) {
    const float dx = sub(X, vr(18)[0]), dy = sub(Y, vr(18)[1]), dz = sub(Z, vr(18)[2]);
    if (d) d[0] = dx, d[1] = dy, d[2] = dz;
    return dz < -zl || dx > g || dx < -g || dy > g || dy < -g;
  }
  void position(uint32_t a, float X, float Y, float Z, uint32_t w3) {
    at(a) = RqQw{{ftoi(X * 16), ftoi(Y * 16), ftoi(Z * 16), w3}};
  }

  // ---- unlit_a, unlit_b ----
  void unlit(uint32_t T, uint32_t out, bool textured) {
    const uint32_t n = std::min(at(T).w[0] & 0x7FFF, 255u);
    const float f0 = add(vr(24)[3], vr(19)[3]);
    bool f1 = false, f2 = false, any = false;
    RqQw keep[2];
    for (uint32_t v = 0; v < n; v++) {
      const uint32_t o = T + out + 1 + 3 * v;
      if (!textured && v == n - 1) keep[0] = at(o + 1), keep[1] = at(o + 2);
      const RqQw p = at(T + 2 + 4 * v);
      float clip[4];
      for (int j = 0; j < 4; j++) clip[j] = xf(1, p, j);
      const float q = rcp(clip[3]);
      const float X = mul(clip[0], q), Y = mul(clip[1], q), Z = mul(clip[2], q);
      const bool fail = outside(X, Y, Z, std::fabs(vr(18)[3]), std::fabs(vr(24)[3]));
      any |= !fail;
      const RqQw tx = at(T + 4 + 4 * v);
      if (textured) {
        for (int i = 0; i < 3; i++) put(at(o), i, mul(F(tx, i), q));
        at(o + 1) = RqQw{{128, 128, 128, 128}};
      } else {
        const RqQw c = at(T + 5 + 4 * v);
        for (int i = 0; i < 4; i++) at(o + 1).w[i] = ftoi(vf(F(c, i)));
      }
      const float fog = textured ? vf(clip[3]) : f0;
      const bool adc = fail || f1 || f2;
      f2 = f1, f1 = fail;
      uint32_t w3 = 0xFFFF;
      if (fog * 16 < 2147483648.0f)
        w3 = (adc ? 0x8000u : 0) | (ftoi(fog * 16) & 0xFFFF) | (v + 1 < n ? tx.w[3] & 0xFFFF : 0);
      position(o + 2, X, Y, Z, w3);
    }
    vertices += n;
    if (!textured) {
      uint32_t o = (at(T).w[1] >> 14) & (at(T).w[1] >> 19) & 1;
      const uint32_t list = at(T + 256).w[0] & 0x7FFF;
      for (uint32_t i = 0; i < std::min(list, 13u); i++)
        if ((at(T + 257 + i).w[2] & 0xFF) == 0) o = (at(T + 257 + i).w[0] >> 4) & 1;
      if (o && !(warned & 1)) {
        warned |= 1;
        logf("vu1hle: unlit_a draw with TME=1 (top %03x) - STQ is not computed, expect garbage", T);
      }
      setv(12, m[20]);
      if (n > 0 && !any) at(T + out + 2 + 3 * (n - 1)) = keep[0], at(T + out + 3 + 3 * (n - 1)) = keep[1];
    }
    at(T + out) = at(T);
    kick(T + 256, 0);
    if (textured || any) kick(T + out, 1);
    r.tpc = textured ? 0x1590 : 0x3450;
  }
  void ua_init(uint32_t T) {
    float ab[4][4];
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) ab[i][j] = prod(4, 0, i, j);
    for (int i = 0; i < 4; i++) {
      for (int j = 0; j < 4; j++) put(m[8 + i], j, ab[i][j]);
      std::memcpy(vr(1 + i), ab[i], 16), std::memcpy(vr(9 + i), ab[i], 16);
      setv(5 + i, m[4 + i]);
    }
    setv(17, 0, 0, 0, 16777000.0f), setv(18, 2048, 2048, 0, 2047), setv(19, 255, 255, 255, 255);
    setv(24, 0, 0, 0, 0);
    unlit(T, 0x106, false);
  }
  void ub_init(uint32_t T) {
    float ab[4][4], ae[4][4], ad[4][4];
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) ab[i][j] = prod(4, 0, i, j), ae[i][j] = prod(4, 24, i, j), ad[i][j] = prod(4, 12, i, j);
    const float s = madd(F(m[6], 2), vr(23)[2], madd(F(m[5], 2), vr(23)[1], mul(F(m[4], 2), vr(23)[0])));
    RqQw v28;
    std::memcpy(v28.w, vr(28), 16);
    put(v28, 2, s);
    std::memcpy(&v28.w[3], &vr(23)[3], 4);
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) put(m[8 + i], j, ab[i][j]), put(m[28 + i], j, ae[i][j]);
    m[73] = m[64], m[77] = v28;
    for (int i = 0; i < 4; i++) std::memcpy(vr(1 + i), ab[i], 16), setv(8 + i, m[16 + i]);
    for (int i = 0; i < 3; i++) std::memcpy(vr(5 + i), ad[i], 16);
    for (int j = 0; j < 4; j++) vr(12)[j] = add(F(m[6], j), 0);
    std::memcpy(vr(13), ae[3], 16);
    setv(28, v28);
    setv(17, 0, 0, 0, 16777216.0f), setv(18, 2048, 2048, 0, 2047), setv(19, 255, 255, 255, 255);
    setv(24, 0, 0, 0, 0);
    unlit(T, 0x10E, true);
  }

  // ---- proj ----
  void pj_batch(uint32_t T) {
    r.tpc = 0x1478;
    const uint32_t n = std::min(at(T).w[0] & 0x7FFF, 255u);
    if (n == 0) return;
    bool f1 = false, f2 = false;
    for (uint32_t v = 0; v < n; v++) {
      const RqQw p = at(T + 2 + 4 * v);
      float b[3];
      for (int j = 0; j < 3; j++) {
        const float d = sub(F(p, j), F(m[75], j));
        b[j] = sub(F(m[77], j), mul(d, d));
      }
      float clip[4], pr[4];
      for (int j = 0; j < 4; j++) clip[j] = xf(9, p, j), pr[j] = xf(20, p, j);
      const float q = rcp(clip[3]);
      const float X = mul(clip[0], q), Y = mul(clip[1], q), Z = mul(clip[2], q);
      const float s = add(F(m[26], 0), mul(pr[0], F(m[77], 3)));
      const float t = add(F(m[26], 1), mul(pr[1], F(m[77], 3)));
      const bool fail = outside(X, Y, Z, std::fabs(vr(18)[3]), 0) || b[0] < 0 || b[1] < 0 || b[2] < 0;
      const bool adc = fail || f1 || f2;
      f2 = f1, f1 = fail;
      at(T + 271 + 3 * v) = qf(mul(s, q), mul(t, q), mul(F(m[26], 2), q), mul(F(m[26], 3), q));
      std::memcpy(at(T + 272 + 3 * v).w, vr(19), 16);
      position(T + 273 + 3 * v, X, Y, Z, (adc ? 0x8000u : 0) | (at(T + 4 + 4 * v).w[3] & 0xFFFF));
    }
    vertices += n;
    at(T + 270) = at(T);
    kick(T + 270, 1);
  }
  void pj_init(uint32_t T) {
    float ab[4][4], ad[4][4];
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) ab[i][j] = prod(4, 0, i, j), ad[i][j] = prod(4, 12, i, j);
    ab[3][2] = add(ab[3][2], 10000.0f);
    RqQw c75 = m[74], c77 = m[76];
    for (int i = 0; i < 4; i++) {
      const RqQw c = m[74];
      put(c75, i, madd(F(m[19], i), F(c, 3), madd(F(m[18], i), F(c, 2), madd(F(m[17], i), F(c, 1), mul(F(m[16], i), F(c, 0))))));
    }
    for (int i = 0; i < 3; i++) put(c77, i, mul(F(m[76], i), F(m[76], i)));
    m[26] = qf(0.5f, 0.5f, 1.0f, 0.0f);
    for (int i = 0; i < 4; i++) {
      std::memcpy(vr(9 + i), ab[i], 16), std::memcpy(vr(20 + i), ad[i], 16);
      for (int j = 0; j < 4; j++) put(m[32 + i], j, ad[i][j]);
      setv(1 + i, m[16 + i]), setv(5 + i, m[4 + i]);
    }
    m[75] = c75, setv(31, c75), m[77] = c77, setv(30, c77);
    setv(26, m[74]), setv(19, m[27]), setv(18, 2048, 2048, 0, 2047), setv(24, 0, 0, 0, 0);
    pj_batch(T);
  }

  // ---- fogunlit ----
  void fu_batch(uint32_t T) {
    const uint32_t key = at(T + 257).w[0] & 0x3FFF;
    if (key != r.vi[15]) r.vi[15] = static_cast<uint16_t>(key), kick(T + 256, 0);
    uint32_t n = at(T).w[0] & 0x7FFF;
    if (n == 0) {
      if (!(warned & 2)) warned |= 2, logf("vu1hle: fogunlit batch with NLOOP 0 (top %03x)", T);
      n = 65536;
    }
    n = std::min(n, n == 65536 ? n : 341u);
    at(T + 268) = at(T);
    const float rr = rcp(vr(11)[3]);
    bool f1 = false, f2 = false;
    for (uint32_t v = 0; v < n; v++) {
      const RqQw p = at(T + 1 + 3 * v), t = at(T + 2 + 3 * v), kin = at(T + 3 + 3 * v);
      float clip[4], k[4];
      for (int j = 0; j < 4; j++) clip[j] = xf(1, p, j), k[j] = mul(vr(5)[j], F(kin, j));
      const float q = rcp(clip[3]);
      const float X = mul(clip[0], q), Y = mul(clip[1], q), Z = mul(clip[2], q);
      const float f = max0(min255(madd(vr(13)[3], q, vr(12)[3])));
      const bool fail = outside(X, Y, Z, std::fabs(vr(18)[3]), std::fabs(vr(20)[3]));
      const bool adc = fail || f1 || f2;
      f2 = f1, f1 = fail;
      RqQw tx = qf(mul(add(F(t, 0), vr(22)[0]), q), mul(add(F(t, 1), vr(22)[1]), q), mul(F(t, 2), q), 0);
      tx.w[3] = t.w[3];
      at(T + 269 + 3 * v) = tx;
      at(T + 270 + 3 * v) = RqQw{{ftoi(k[0]), ftoi(k[1]), ftoi(k[2]), ftoi(mul(mul(f, k[3]), rr))}};
      position(T + 271 + 3 * v, X, Y, Z, (ftoi(f * 16) & 0xFFFF) | (adc ? 0x8000u : 0));
    }
    vertices += n;
    vr(16)[3] = rr;
    kick(T + 268, 1);
    r.tpc = 0x1328;
  }
  void fu_init(uint32_t T) {
    for (int i = 0; i < 4; i++) {
      for (int j = 0; j < 4; j++) vr(1 + i)[j] = prod(4, 0, i, j);
      setv(22 + i, m[i]), setv(26 + i, m[4 + i]);
    }
    setv(22, m[14]), setv(5, m[11]), setv(12, m[12]), setv(13, m[13]);
    setv(11, 0, 0, 0, 255), setv(20, 0, 0, 0, 0), setv(18, 2048, 2048, 0, 2047);
    r.vi[13] = 0, r.vi[15] = 0, r.vi[7] = 0x8000, r.fog_word = 0;
    fu_batch(T);
  }

  // ---- amap ----
  void am_batch(uint32_t T) {
    uint32_t n = at(T).w[0] & 0x7FFF;
    const float g = std::fabs(vf(vr(18)[3])), zl = std::fabs(vf(vr(24)[3]));
    if (n < 3 && !(warned & 4)) warned |= 4, logf("vu1hle: amap batch with NLOOP %u (top %03x) - 65536-pass loop", n, T);
    n = std::min(n, 255u);
    // Prologue, (n - 2) passes in 16 bits, the last vertex.
    const uint32_t count = n >= 3 ? n : 65536 + n;
    setv(12, m[20]);
    const RqQw colour{{84, 46, 20, 64}};
    at(T + 266) = colour;
    struct Out {
      float S[4], d[3], q, p[4];
      uint32_t I[4], F;
      bool fail, adc;
    };
    std::vector<Out> o(count);
    uint32_t failed = 0;
    for (uint32_t v = 0; v < count; v++) {
      Out& x = o[v];
      const RqQw p = at(T + 2 + 4 * v);
      for (int j = 0; j < 4; j++) x.p[j] = F(p, j);
      float C[4];
      for (int j = 0; j < 4; j++) C[j] = xf(1, p, j);
      x.q = rcp(C[3]);
      for (int j = 0; j < 4; j++) x.S[j] = mul(C[j], x.q), x.I[j] = ftoi(x.S[j] * 16);
      x.fail = outside(x.S[0], x.S[1], x.S[2], g, zl, x.d);
      failed += x.fail;
      x.adc = x.fail || (v >= 1 && o[v - 1].fail) || (v >= 2 && o[v - 2].fail);
      if (v + 1 < count) {
        x.F = at(T + 4 + 4 * v).w[3];
        at(T + 269 + 3 * v) = colour;
        at(T + 270 + 3 * v) = RqQw{{x.I[0], x.I[1], x.I[2], ((x.adc ? 0x8000u : 0) | x.F | x.I[3]) & 0xFFFF}};
      }
    }
    RqQw tag = at(T);
    if (static_cast<int16_t>(tag.w[1] & 0xFFFF) > 0) {
      setv(22, m[16]);
      tag.w[1] = std::bit_cast<uint32_t>(add(0, F(m[16], 1)));
    }
    at(T + 267) = tag;
    kick(T + 256, 0);
    const Out& L = o[count - 1];
    const Out& K = o[count - 2];
    at(T + 269 + 3 * (count - 1)) = colour;
    const uint32_t w3 = ((L.adc ? 0x8000u : 0) | L.I[3]) & 0xFFFF;
    const bool drawn = static_cast<int16_t>(failed - n) < 0;
    if (drawn) {
      at(T + 270 + 3 * (count - 1)) = RqQw{{L.I[0], L.I[1], L.I[2], w3}};
      kick(T + 267, 1);
    }
    vertices += n;
    setv(20, colour);
    std::memcpy(vr(21), L.I, 16);
    setv(25, tag);
    std::memcpy(vr(30), L.d, 12);
    std::memcpy(vr(31), L.S, 16);
    for (int j = 0; j < 4; j++)
      r.acc[j] = madd(vr(3)[j], L.p[2], madd(vr(2)[j], L.p[1], mul(vr(1)[j], L.p[0])));
    r.scalar[0] = 64, r.scalar[1] = L.q;
    const uint32_t vi[16] = {r.vi[0], L.fail, drawn ? w3 : at(T + 270 + 3 * (count - 2)).w[3] & 0xFFFF,
                             0x8000, T + 267, T, failed - n, T + 2 + 4 * n, K.fail,
                             0x7FFFu + L.adc, 0, 0, T + 265 + 3 * n, n, K.F, at(T).w[1]};
    for (int i = 0; i < 16; i++) r.vi[i] = static_cast<uint16_t>(vi[i]);
    r.tpc = 0x16B8;
  }
  void am_init(uint32_t T) {
    float a[4][4];
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) a[i][j] = add(F(m[4 + i], j), 0);
    auto R = [&](int i, int j) { return i == j ? a[i][j] : sub(0, a[i][j]); };
    RqQw pts[4], rel[4];
    for (int k = 0; k < 4; k++) {
      const RqQw P = m[65 + k];
      const float d[3] = {sub(F(P, 0), a[3][0]), sub(F(P, 1), a[3][1]), sub(F(P, 2), a[3][2])};
      pts[k] = rel[k] = P;
      for (int j = 0; j < 3; j++) {
        put(pts[k], j, madd(R(2, j), d[2], madd(R(1, j), d[1], mul(R(0, j), d[0]))));
        put(rel[k], j, d[j]);
      }
    }
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) {
        vr(1 + i)[j] = prod(4, 0, i, j);
        if (i < 3) vr(5 + i)[j] = prod(4, 12, i, j);
      }
    for (int i = 0; i < 4; i++) std::memcpy(m[8 + i].w, vr(1 + i), 16), setv(8 + i, m[16 + i]);
    m[73] = m[64];
    for (int k = 0; k < 4; k++) m[74 + k] = pts[k], m[78 + k] = m[69 + k], setv(25 + k, pts[k]), setv(20 + k, rel[k]);
    setv(12, R(2, 0), R(2, 1), R(2, 2), a[2][3]);
    setv(13, a[3][0], a[3][1], a[3][2], a[3][3]);
    setv(17, 0, 0, 0, 16777216.0f), setv(18, 2048, 2048, 0, 2047), setv(19, 128, 128, 128, 128);
    setv(24, 0, 0, 0, 0);
    am_batch(T);
  }

  void run(int row, bool init, uint32_t T) {
    switch (row) {
      case 1: init ? ua_init(T) : unlit(T, 0x106, false); break;
      case 2: init ? ub_init(T) : unlit(T, 0x10E, true); break;
      case 3: init ? pj_init(T) : pj_batch(T); break;
      case 4: init ? fu_init(T) : fu_batch(T); break;
      case 5: init ? am_init(T) : am_batch(T); break;
    }
  }
};

std::vector<Kick>* g_kicks;
void record_kick(RqVu1Ctx*, uint32_t a, int32_t last) { g_kicks->push_back({a, last}); }

// The native program on s, its context as the dispatcher would fill it.
void native(Vu& s, int row, bool init, uint32_t T) {
  RqVu1Ctx c{};
  c.mem = s.m.data();
  c.regs = &s.r;
  c.tops = T;
  c.kick = record_kick;
  c.warned = s.warned;
  c.vertices = s.vertices;
  g_kicks = &s.kicks;
  const RqVu1Prog& p = rq_vu1_progs[row];
  ::testing::internal::CaptureStderr();
  ieee([&] { (init ? p.init : p.batch)(&c); });
  s.log += ::testing::internal::GetCapturedStderr();
  s.warned = c.warned;
  s.vertices = c.vertices;
}

void expect_same(const Vu& got, const Vu& want) {
  ASSERT_EQ(first_difference(got.m.data(), want.m.data(), RQ_VU1_QW), -1) << "quadword x 4 + word";
  for (int n = 0; n < 32; n++)
    for (int i = 0; i < 4; i++)
      ASSERT_EQ(std::bit_cast<uint32_t>(got.r.vf[n][i]), std::bit_cast<uint32_t>(want.r.vf[n][i]))
          << "VF" << n << " component " << i;
  EXPECT_EQ(std::memcmp(&got.r, &want.r, sizeof want.r), 0) << "integer registers, ACC, TPC";
  EXPECT_EQ(got.kicks, want.kicks);
  EXPECT_EQ(got.log, want.log);
  EXPECT_EQ(got.warned, want.warned);
  EXPECT_EQ(got.vertices, want.vertices);
}

// Runs the program and the formulas on the same state and compares everything they leave.
void check(Vu& s, int row, bool init, uint32_t T) {
  Vu want = s;
  ieee([&] { want.run(row, init, T); });
  native(s, row, init, T);
  expect_same(s, want);
}

// The constant block every program reads its part of: exact matrices, fog, offsets, the box of
// proj, the points of amap.
void block(Vu& s) {
  test_camera(s.m.data());
  s.m[6].w[1] = 0x80000000u;  // -0: the inits that copy A through + 0 make it +0
  s.m[11] = qf(1, 0.5f, 2, 1.5f);         // fogunlit colour scale
  s.m[12] = qf(0.5f, -1, 0.25f, 300);     // D; fogunlit fog base (w)
  s.m[13] = qf(0.25f, 0.5f, -1, -2000);   // fogunlit fog scale (w)
  s.m[14] = qf(0.125f, -0.25f, 0.5f, 0);  // fogunlit texture offsets
  s.m[15] = qf(3, 3, 3, 1);
  s.m[16] = qf(1, 0.75f, 0, 0);  // W
  s.m[17] = qf(0, 1, 0, 0);
  s.m[18] = qf(0, 0, 1, 0);
  s.m[19] = qf(0.5f, -0.5f, 1, 1);
  s.m[20] = qf(0, 0, 300, -2000);
  s.m[24] = qf(0.5f, 0, 0, 0);  // E; its row 3 also proj's colour
  s.m[25] = qf(0, 0.5f, 0, 0);
  s.m[26] = qf(0, 0, 0.5f, 0);
  s.m[27] = RqQw{{10, 20, 30, 0x40}};
  s.m[64] = qf(0.5f, 0.25f, 0.5f, 7);
  s.m[65] = qf(2, 1, 12, 0.01f), s.m[66] = qf(-30, 0, 10, 0.5f);
  s.m[67] = qf(0, 0, 0, 0), s.m[68] = qf(1, 2, 3, 4);
  s.m[69] = qf(200, 40, -100, 1), s.m[70] = qf(500, 500, 500, 1);
  s.m[74] = qf(-0.5f, 0.5f, 1, 1);  // box centre
  s.m[76] = qf(2.5f, 2.5f, 2, 0.125f);
  s.setv(23, 1, 2, 3, 4);  // what an earlier program left, read by unlit_b's init
  s.setv(28, 5, 6, 7, 8);
}

struct Vtx {
  float p[4];
  float tex[3];
  uint32_t flags;
  float c[4];
};

// A batch of `row`'s layout at T: tag (triangle strip), vertices, the A+D register list.
void batch_at(Vu& s, int row, uint32_t T, const std::vector<Vtx>& vs, uint32_t list_key = 0x44) {
  const uint64_t regs = gif::D_ST | gif::D_RGBAQ << 4 | gif::D_XYZF2 << 8;
  s.at(T) = gif::tag(static_cast<uint32_t>(vs.size()), true, gif::PACKED, 3, regs, 4);
  for (size_t i = 0; i < vs.size(); i++) {
    const Vtx& x = vs[i];
    const uint32_t v = static_cast<uint32_t>(i);
    if (row == 4) {
      s.at(T + 1 + 3 * v) = qf(x.p[0], x.p[1], x.p[2], x.p[3]);
      s.at(T + 2 + 3 * v) = qf(x.tex[0], x.tex[1], x.tex[2], 0);
      s.at(T + 2 + 3 * v).w[3] = x.flags;
      s.at(T + 3 + 3 * v) = qf(x.c[0], x.c[1], x.c[2], x.c[3]);
    } else {
      s.at(T + 2 + 4 * v) = qf(x.p[0], x.p[1], x.p[2], x.p[3]);
      s.at(T + 3 + 4 * v) = qf(9, 9, 9, 9);
      s.at(T + 4 + 4 * v) = qf(x.tex[0], x.tex[1], x.tex[2], 0);
      s.at(T + 4 + 4 * v).w[3] = x.flags;
      s.at(T + 5 + 4 * v) = qf(x.c[0], x.c[1], x.c[2], x.c[3]);
    }
  }
  const std::vector<RqQw> ad = gif::ad_packet({{0x42, list_key}, {0x47, 0x3000F}}, true);
  for (size_t i = 0; i < ad.size(); i++) s.at(T + 256 + static_cast<uint32_t>(i)) = ad[i];
  s.at(T + 257) = gif::ad(0x42, 0);
  s.at(T + 257).w[0] = list_key;  // fogunlit's key
}

const float kDen = std::bit_cast<float>(0x00000005u), kInf = std::bit_cast<float>(0x7F800000u),
            kNaN = std::bit_cast<float>(0xFFC00000u);

const std::vector<Vtx> kObject = {
    {{1, 1, 2, 1}, {0.1f, 0.2f, 1}, 0x0003, {128, 128, 128, 128}},
    {{-1, 0.5f, 3, 1}, {0.3f, 0.2f, 1}, 0x10000, {64, 200, 255, 255}},
    {{20, 0, 0, 1}, {0.5f, 0.5f, 1}, 0, {10, 10, 10, 10}},  // clip.w = 0
    {{2, -1, 1, 1}, {0.7f, 0.1f, 1}, 0x8001, {100, 100, 100, 100}},
    {{0, 2, -1, 1}, {0.9f, 0.3f, 1}, 0, {30, 60, 90, 120}},
    {{0, 0, 400, 1}, {0.2f, 0.9f, 1}, 0, {255, 255, 255, 255}},  // far
    {{0, 0, -12, 1}, {0.4f, 0.6f, 2}, 0x7, {4000, 100, -50, 600}},  // near
    {{1, 1, 1.5f, 2}, {0, 0, 1}, 0, {kNaN, kInf, kDen, 50}},
    {{kDen, kInf, kNaN, 1}, {kDen, 1, kInf}, 0x20, {1, 2, 3, 4}},
    {{0.5f, -0.5f, 2, 1}, {0.25f, 0.75f, 1}, 0xFFFF, {5, 6, 7, 8}},
};

// Fails the guard band: far to the side, just in front of the camera.
const Vtx kOff = {{19.9f, 0, 0, 1}, {0.5f, 0.5f, 1}, 0x5, {10, 10, 10, 10}};

// The init of `row` on a small batch that draws, at 512.
void init(Vu& s, int row) {
  batch_at(s, row, 512, {kObject[0], kObject[1], kObject[3]});
  check(s, row, true, 512);
  s.kicks.clear();
}

constexpr int kRows[] = {1, 2, 3, 4, 5};
const char* name(int row) { return rq_vu1_progs[row].name; }

// Init and batch through the dispatcher, from the forged microcode to the record list: the
// first batch by MSCAL at the init entry, the next one by MSCNT on the other buffer. With
// re-projection on, the position quadwords leave their screen positions in the side table
// (amap writes none).
TEST(RqVu1Progs, ForgedProgramsRunThroughTheDispatcher) {
  constexpr uint32_t kBase = 128, kOffset = 448;
  for (int row : kRows) {
    SCOPED_TRACE(name(row));
    RqOptions opt{};
    std::unique_ptr<Rq, void (*)(Rq*)> owner(rq_create(&opt), rq_destroy);
    Rq* rq = owner.get();
    std::vector<uint32_t> up = vu1_forge_program(row);
    up.push_back(vif::base(kBase));
    up.push_back(vif::offset(kOffset));
    rqp_vif_write(rq, up.data(), static_cast<uint32_t>(up.size()));
    Vu s;
    block(s);
    std::vector<Vtx> vs = {kObject[0], kObject[1], kObject[3], kObject[9]};
    for (Vtx& x : vs) x.flags = 0;  // a set bit 15 would drop triangles
    batch_at(s, row, kBase, vs);
    s.at(kBase).w[1] |= 0x8000;  // amap: the game's tag word
    std::memcpy(rq->vu1_mem, s.m.data(), sizeof rq->vu1_mem);
    rq->vu1_regs = s.r;
    rq->opt.reproject = 1;  // the queue keeps it only with a texture side; the program just sees it
    ieee([&] { s.run(row, true, kBase); });
    const uint32_t go = vif::mscal(rq_vu1_progs[row].entry_init);
    rqp_vif_write(rq, &go, 1);
    ASSERT_EQ(first_difference(rq->vu1_mem, s.m.data(), RQ_VU1_QW), -1);
    EXPECT_EQ(std::memcmp(&rq->vu1_regs, &s.r, sizeof s.r), 0);
    EXPECT_GT(rq_rec_count(rq->rec), 0u);  // the packet reached GIF path 1
    const uint32_t pos[] = {0, 0x109, 0x111, 273, 271, 0};  // first position quadword from T
    for (uint32_t a = 0; a < RQ_VU1_QW; a++) {
      const RqVu1Side& e = rq->vu1_side[a];
      const uint32_t v = (a - kBase - pos[row]) / 3;
      if (pos[row] && a >= kBase + pos[row] && (a - kBase - pos[row]) % 3 == 0 && v < vs.size()) {
        EXPECT_EQ(static_cast<uint32_t>(e.ix), rq->vu1_mem[a].w[0]) << v;
        EXPECT_EQ(static_cast<uint32_t>(e.iy), rq->vu1_mem[a].w[1]) << v;
        EXPECT_EQ(static_cast<int32_t>(e.fx), e.ix) << v;
        EXPECT_EQ(e.call, 1u);
      } else {
        ASSERT_EQ(e.call, 0u) << a;
      }
    }

    batch_at(s, row, kBase + kOffset, std::vector<Vtx>(vs.rbegin(), vs.rend()), 0x48);
    std::memcpy(rq->vu1_mem, s.m.data(), sizeof rq->vu1_mem);
    ieee([&] { s.run(row, false, kBase + kOffset); });
    const uint32_t more = vif::mscnt();
    rqp_vif_write(rq, &more, 1);
    ASSERT_EQ(first_difference(rq->vu1_mem, s.m.data(), RQ_VU1_QW), -1);
    EXPECT_EQ(std::memcmp(&rq->vu1_regs, &s.r, sizeof s.r), 0);
    EXPECT_EQ(rq->vu1_calls, 2u);
    EXPECT_EQ(rq->vu1_missing, 0u);
  }
}

// Every program, init then batch, on the hand-built object: memory, registers, kicks, warnings.
TEST(RqVu1Progs, InitAndBatchMatchTheFormulas) {
  for (int row : kRows) {
    SCOPED_TRACE(name(row));
    Vu s;
    block(s);
    batch_at(s, row, 100, kObject);
    check(s, row, true, 100);
    batch_at(s, row, 612, std::vector<Vtx>(kObject.begin() + 2, kObject.end()), 0x44);
    check(s, row, false, 612);
  }
}

// Long batches at the end of memory: the output wraps and lands on input still to be read;
// arbitrary bit patterns included. Counts beyond what fits in memory are cut to it.
TEST(RqVu1Progs, LongWrappingBatchesMatchVertexOrder) {
  const struct {
    uint32_t count, tops;
  } cases[] = {{255, 1000}, {120, 700}, {341, 900}, {0x7FFF, 3}};
  for (int row : kRows)
    for (const auto& cs : cases) {
      SCOPED_TRACE(::testing::Message() << name(row) << ": " << cs.count << " at " << cs.tops);
      Vu s;
      block(s);
      init(s, row);
      uint32_t seed = 12345;
      auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
      };
      auto num = [&] { return static_cast<float>(static_cast<int32_t>(rnd() % 4001) - 2000) / 100.0f; };
      std::vector<Vtx> vs(std::min(cs.count, row == 4 ? 341u : 255u));
      for (Vtx& x : vs) {
        x = {{num(), num(), num(), rnd() % 4 ? 1.0f : num()}, {num(), num(), num()}, rnd(),
             {num() * 10, num() * 10, num() * 10, num() * 10}};
        if (rnd() % 8 == 0) x.p[rnd() % 4] = std::bit_cast<float>(rnd() % 3 == 0 ? 0x80000005u : 0xFF800000u);
      }
      batch_at(s, row, cs.tops, vs);
      s.at(cs.tops).w[0] = (s.at(cs.tops).w[0] & ~0x7FFFu) | cs.count;
      s.at(cs.tops).w[1] |= 0x80000;  // unlit_a: TME set for the texture warning
      check(s, row, false, cs.tops);
    }
}

// ---- program by program: the edge cases that matter, with the formulas' values spelled out ----

TEST(RqVu1Progs, UnlitAWhereAllFailSendsOnlyTheRegisterList) {
  Vu s;
  block(s);
  init(s, 1);
  std::vector<Vtx> far = {kObject[2], kOff, kObject[2]};  // clip.w = 0 and off screen
  batch_at(s, 1, 200, far);
  s.at(200 + 0x106 + 2 + 3 * 2) = RqQw{{1, 2, 3, 4}};
  s.at(200 + 0x106 + 3 + 3 * 2) = RqQw{{5, 6, 7, 8}};
  s.kicks.clear();
  check(s, 1, false, 200);
  EXPECT_EQ(s.kicks, (std::vector<Kick>{{456, 0}}));
  EXPECT_EQ(s.at(200 + 0x106 + 3 + 3 * 2).w[3], 8u);  // kept its old contents
  EXPECT_EQ(s.at(200 + 0x106 + 2 + 3 * 1).w[0], 10u);  // the others were written
  // N = 0: the register list alone. The fog word is 255 x 16 after the init.
  batch_at(s, 1, 300, {});
  s.kicks.clear();
  check(s, 1, false, 300);
  EXPECT_EQ(s.kicks.size(), 1u);
  batch_at(s, 1, 300, {kObject[0], kObject[1]});
  check(s, 1, false, 300);
  EXPECT_EQ(s.at(300 + 0x106 + 3).w[3] & 0x7FFF, 4080u | 3u);
  EXPECT_EQ(s.at(300 + 0x106 + 6).w[3] & 0x7FFF, 4080u);  // the last vertex takes no flags
}

TEST(RqVu1Progs, UnlitATextureWarningOnceFromTagOrRegisterList) {
  Vu s;
  block(s);
  init(s, 1);
  batch_at(s, 1, 100, {kObject[0]});
  s.at(100).w[1] |= 1u << 14 | 1u << 19;  // PRE and TME in the tag
  // A PRIM pair without TME in the list turns it off, one beyond the thirteenth is not seen.
  s.at(256 + 100) = gif::tag(20, true, gif::PACKED, 1, gif::D_AD);
  for (uint32_t i = 0; i < 20; i++) s.at(357 + i) = gif::ad(0x47, 0);
  s.at(357 + 3) = gif::ad(0x00, 0x03);
  s.at(357 + 13) = gif::ad(0x00, 0x13);
  check(s, 1, false, 100);
  EXPECT_EQ(s.log, "");
  s.at(357 + 12) = gif::ad(0x00, 0x13);
  check(s, 1, false, 100);
  check(s, 1, false, 100);
  EXPECT_EQ(s.log, "vu1hle: unlit_a draw with TME=1 (top 064) - STQ is not computed, expect garbage\n");
  EXPECT_EQ(s.warned, 1u);
}

TEST(RqVu1Progs, UnlitBDepthInTheFogBitsAndAnEmptyPacket) {
  Vu s;
  block(s);
  batch_at(s, 2, 128, {kObject[0], kObject[3], kObject[9]});
  check(s, 2, true, 128);
  // Word 3 carries clip.w x 16 (world z 11.25 x 16 = 180), the flags of every vertex but the
  // last, and ADC.
  EXPECT_EQ(s.at(128 + 0x10E + 3).w[3] & 0x7FFF, 180u | 3u);
  EXPECT_EQ(s.at(128 + 0x10E + 5).w[0], 128u);
  // clip.w x 16 of 32,768 or more sets bit 15 by itself.
  for (int i = 1; i <= 3; i++) s.vr(i)[3] = 0;
  s.vr(4)[3] = 2100;  // clip.w = 2100 x p.w
  batch_at(s, 2, 128, {kObject[0], kObject[0], kObject[0]});
  check(s, 2, false, 128);
  EXPECT_EQ(s.at(128 + 0x10E + 3).w[3], (ftoi(2100.0f * 16) & 0xFFFF) | 3u);
  EXPECT_TRUE(s.at(128 + 0x10E + 3).w[3] & 0x8000);
  // N = 0: the register list and an empty packet.
  batch_at(s, 2, 40, {});
  s.kicks.clear();
  check(s, 2, false, 40);
  EXPECT_EQ(s.kicks, (std::vector<Kick>{{296, 0}, {310, 1}}));
}

TEST(RqVu1Progs, ProjBoxFacesDepthBiasAndEmptyBatch) {
  Vu s;
  block(s);
  init(s, 3);
  // The box centre through W, and the half-sizes squared.
  const float cx = F(s.m[75], 0), cy = F(s.m[75], 1), cz = F(s.m[75], 2);
  EXPECT_EQ(F(s.m[77], 0), 6.25f);
  EXPECT_EQ(s.m[77].w[3], std::bit_cast<uint32_t>(0.125f));
  EXPECT_EQ(s.m[26].w[2], std::bit_cast<uint32_t>(1.0f));
  // The depth bias on the translation's z: A3 · B column z = 10 x 1000 - 500, plus 10,000.
  EXPECT_EQ(s.vr(12)[2], 19500.0f);
  // On the x face (b = 0) passes, just beyond it fails, and so the next two carry ADC.
  std::vector<Vtx> vs = {{{cx + 2.5f, cy, cz, 1}, {}, 0x10, {}},
                         {{cx, cy, cz, 1}, {}, 0, {}},
                         {{cx, cy, cz + 2.0001f, 1}, {}, 0, {}},
                         {{cx, cy, cz, 1}, {}, 0, {}},
                         {{cx, cy, cz, 1}, {}, 0, {}},
                         {{cx, cy, cz, 1}, {}, 0x20, {}}};
  batch_at(s, 3, 500, vs);
  s.kicks.clear();
  check(s, 3, false, 500);
  auto w3 = [&](uint32_t v) { return s.at(500 + 273 + 3 * v).w[3]; };
  EXPECT_EQ(w3(0), 0x10u);
  EXPECT_EQ(w3(1), 0u);
  for (uint32_t v = 2; v <= 4; v++) EXPECT_EQ(w3(v), 0x8000u) << v;
  EXPECT_EQ(w3(5), 0x20u);  // the last vertex keeps its flags
  EXPECT_EQ(s.at(500 + 272).w[3], 0x40u);  // the colour quadword, raw
  EXPECT_EQ(s.kicks, (std::vector<Kick>{{(500 + 270) & 1023, 1}}));
  // N = 0: nothing written or sent, TPC set.
  Vu e = s;
  batch_at(e, 3, 40, {});
  e.r.tpc = 0;
  e.kicks.clear();
  const Vu before = e;
  native(e, 3, false, 40);
  EXPECT_EQ(e.r.tpc, 0x1478u);
  EXPECT_TRUE(e.kicks.empty());
  EXPECT_EQ(std::memcmp(e.m.data(), before.m.data(), sizeof(RqQw) * RQ_VU1_QW), 0);
}

TEST(RqVu1Progs, FogunlitListKeyFogAlphaAndEmptyBatch) {
  Vu s;
  block(s);
  batch_at(s, 4, 128, {kObject[0], kObject[6]}, 0x44);
  check(s, 4, true, 128);
  EXPECT_EQ(s.kicks, (std::vector<Kick>{{384, 0}, {396, 1}}));
  // The same key at T + 257 again: the list is not sent, even with other values behind it.
  batch_at(s, 4, 640, {kObject[0], kObject[1]}, 0x44);
  s.at(640 + 258) = gif::ad(0x47, 0x1234);
  s.kicks.clear();
  check(s, 4, false, 640);
  EXPECT_EQ(s.kicks, (std::vector<Kick>{{(640 + 268) & 1023, 1}}));
  // Near, the fog is 0 and so is alpha; the fourth word of the texture quadword is the input's.
  EXPECT_EQ(s.at(128 + 270 + 3).w[3], 0u);
  EXPECT_EQ(s.at(128 + 271 + 3).w[3] & 0x7FFF, 0u);
  EXPECT_EQ(s.at(128 + 269 + 3).w[3], 7u);
  // Far, the fog is 255: alpha = colour alpha x scale (x 255 / 255).
  batch_at(s, 4, 128, {kObject[5]}, 0x45);
  check(s, 4, false, 128);
  EXPECT_EQ(s.at(128 + 271).w[3], 4080u);
  EXPECT_EQ(s.at(128 + 270).w[3], ftoi(mul(mul(255.0f, mul(1.5f, 255)), rcp(255.0f))));
  // NLOOP 0: reported once, 65,536 vertices over the wrapping memory, the tag sent as it was.
  batch_at(s, 4, 300, {}, 0x45);
  check(s, 4, false, 300);
  check(s, 4, false, 301);
  EXPECT_EQ(s.log, "vu1hle: fogunlit batch with NLOOP 0 (top 12c)\n");
}

TEST(RqVu1Progs, AmapPipelineTagAndAllFailed) {
  Vu s;
  block(s);
  std::vector<Vtx> vs(kObject.begin(), kObject.begin() + 6);
  batch_at(s, 5, 100, vs);
  s.at(100).w[1] = 0x00050000;  // low half 0: the game's tag word
  s.at(100 + 268 + 3) = RqQw{{7, 7, 7, 7}};
  s.setv(21, RqQw{{1, 2, 3, 4}});
  check(s, 5, true, 100);
  EXPECT_EQ(s.at(100 + 266).w[0], 84u);
  EXPECT_EQ(s.at(100 + 267).w[1], 0x00050000u);
  EXPECT_EQ(s.at(100 + 268 + 3).w[0], 7u);  // the first quadword of each vertex is not written
  EXPECT_EQ(s.at(100 + 269).w[3], 64u);
  EXPECT_EQ(s.kicks.back(), (Kick{367, 1}));
  // The alternative tag word from M[16].y.
  batch_at(s, 5, 600, {kObject[0], kObject[1], kObject[3]});
  s.at(600).w[1] = 1;
  check(s, 5, false, 600);
  EXPECT_EQ(s.at(600 + 267).w[1], std::bit_cast<uint32_t>(0.75f));
  EXPECT_EQ(s.r.vi[13], 3u);
  // All fail: the list goes, the vertices do not, and the last position keeps its contents.
  batch_at(s, 5, 200, {kObject[2], kObject[2], kOff, kObject[2]});
  s.at(200 + 270 + 9) = RqQw{{9, 9, 9, 9}};
  s.kicks.clear();
  check(s, 5, false, 200);
  EXPECT_EQ(s.kicks, (std::vector<Kick>{{456, 0}}));
  EXPECT_EQ(s.at(200 + 270 + 9).w[0], 9u);
  EXPECT_EQ(s.at(200 + 269 + 9).w[0], 84u);
}

// Fewer than three vertices: the loop count wraps, and every pass reads and writes inside VU1
// memory, wherever the batch lies.
TEST(RqVu1Progs, AmapShortBatchesWrapInsideMemory) {
  for (uint32_t n = 0; n < 3; n++)
    for (uint32_t T : {0u, 767u, 1023u}) {
      SCOPED_TRACE(::testing::Message() << n << " vertices at " << T);
      Vu s;
      block(s);
      check(s, 5, true, 512);
      batch_at(s, 5, T, std::vector<Vtx>(kObject.begin(), kObject.begin() + n));
      s.log.clear();
      s.warned = 0;
      check(s, 5, false, T);
      char want[96];
      std::snprintf(want, sizeof want, "vu1hle: amap batch with NLOOP %u (top %03x) - 65536-pass loop\n", n, T);
      EXPECT_EQ(s.log, want);
    }
}

}  // namespace
