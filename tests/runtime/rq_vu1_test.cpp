// VU1 program identification and dispatch, and the mmodel program against values worked out
// here from its formulas.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/rq/rq_int.h"
#include "tests/support/dma_chain.h"
#include "tests/support/gif_packet.h"
#include "tests/support/synthetic_tables.h"
#include "tests/support/vu1_forge.h"
#include "tests/support/vu1_ref.h"

namespace {

using namespace vu1ref;

// ---- mmodel as its formulas read, one vertex after the other, on a copy of the VU1 state ----
struct Vu {
  std::vector<RqQw> m = std::vector<RqQw>(RQ_VU1_QW);
  RqVu1Regs r{};
  RqQw& at(uint32_t a) { return m[a & (RQ_VU1_QW - 1)]; }
  float* vr(int n) { return r.vf[n]; }

  void batch(uint32_t T) {
    const uint32_t n = at(T).w[0] & 0x7FFF;
    bool f1 = false, f2 = false;
    for (uint32_t v = 0; v < n; v++) {
      const RqQw p = at(T + 2 + 4 * v), nq = at(T + 3 + 4 * v), tx = at(T + 4 + 4 * v),
                 c = at(T + 5 + 4 * v);
      float clip[4];
      for (int j = 0; j < 4; j++)
        clip[j] = add(vr(11)[j], madd(vr(10)[j], F(p, 2),
                                      madd(vr(9)[j], F(p, 1), mul(vr(8)[j], F(p, 0)))));
      const float q = rcp(clip[3]);
      const float X = mul(clip[0], q), Y = mul(clip[1], q), Z = mul(clip[2], q);
      const float fog = max0(min255(madd(vr(3)[3], q, vr(3)[2])));
      const float dx = sub(X, vr(6)[0]), dy = sub(Y, vr(6)[1]), g = vr(7)[3];
      const bool fail = Z < 0 || dx > g || dx < -g || dy > g || dy < -g;
      float l[3], col[4];
      for (int i = 0; i < 3; i++)
        l[i] = max0(madd(vr(14)[i], F(nq, 2), madd(vr(13)[i], F(nq, 1), mul(vr(12)[i], F(nq, 0)))));
      for (int i = 0; i < 3; i++) {
        float k = add(madd(vr(17)[i], l[2], madd(vr(16)[i], l[1], mul(vr(15)[i], l[0]))), vr(18)[i]);
        col[i] = min255(mul(k, F(c, i)));
      }
      col[3] = min255(mul(F(c, 3), vr(5)[2]));
      RqQw& to = at(T + 271 + 3 * v);
      put(to, 0, mul(add(F(tx, 0), vr(4)[0]), q));
      put(to, 1, mul(add(F(tx, 1), vr(4)[1]), q));
      put(to, 2, mul(F(tx, 2), q));
      RqQw& co = at(T + 272 + 3 * v);
      for (int i = 0; i < 4; i++) co.w[i] = ftoi(col[i]);
      RqQw& po = at(T + 273 + 3 * v);
      po.w[0] = ftoi(X * 16), po.w[1] = ftoi(Y * 16), po.w[2] = ftoi(Z * 16);
      const bool adc = fail || f1 || f2;
      po.w[3] = (adc ? 0x8000u : 0u) | (ftoi(fog * 16) & 0xFFFF) | (tx.w[3] & 0xFFFF);
      f2 = f1, f1 = fail;
    }
    const int32_t lights = static_cast<int16_t>(m[73].w[3] & 0xFFFF);
    for (int32_t k = 0; k < lights && n > 0; k++) {
      const RqQw L = at(74 + k), C = at(78 + k);
      for (uint32_t v = 0; v < n; v++) {
        const RqQw p = at(T + 2 + 4 * v);
        const float d[3] = {sub(F(L, 0), F(p, 0)), sub(F(L, 1), F(p, 1)), sub(F(L, 2), F(p, 2))};
        const float s = vf((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
        const float a = sub(1.0f, mul(s, F(L, 3)));
        RqQw& co = at(T + 272 + 3 * v);
        for (int i = 0; i < 3; i++)
          co.w[i] = ftoi(min255(add(static_cast<float>(static_cast<int32_t>(co.w[i])),
                                    max0(mul(F(C, i), a)))));
        co.w[3] = ftoi(min255(static_cast<float>(static_cast<int32_t>(co.w[3]))));
      }
    }
    at(T + 270) = at(T);
    if (static_cast<int16_t>(at(T).w[3] & 0xFFFF) > 0) {
      std::memcpy(vr(3), m[32].w, 8), std::memcpy(vr(5), m[33].w, 8), std::memcpy(vr(7), m[34].w, 8);
      for (uint32_t v = 0; v <= n; v++) {
        const RqQw nq = at(T + 3 + 4 * v);
        float e[2];
        for (int i = 0; i < 2; i++)
          e[i] = madd(vr(7)[i], F(nq, 2), madd(vr(5)[i], F(nq, 1), madd(vr(3)[i], F(nq, 0), 1.0f)));
        at(T + 271 + 3 * v) = qf(e[0], e[1], 2.0f, 3.0f);
      }
      at(T + 270) = at(T + 1);
    }
    r.tpc = 0x1CA0;
  }

  void init(uint32_t T) {
    for (int i = 0; i < 4; i++) vr(1)[i] = 0, vr(2)[i] = 255;
    vr(6)[0] = vr(6)[1] = 2048, vr(6)[2] = vr(6)[3] = 0, vr(7)[3] = 2047;
    auto prod = [&](int a, int b, int i, int j) {  // (rows a.. · rows b..)[i][j]
      return madd(F(m[b + 3], j), F(m[a + i], 3),
                  madd(F(m[b + 2], j), F(m[a + i], 2),
                       madd(F(m[b + 1], j), F(m[a + i], 1), mul(F(m[b], j), F(m[a + i], 0)))));
    };
    float ac[4][4];
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) vr(8 + i)[j] = prod(4, 0, i, j), ac[i][j] = prod(4, 28, i, j);
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) vr(12 + i)[j] = prod(4, 12, i, j);
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) put(m[32 + i], j, ac[i][j]);
    for (int i = 0; i < 3; i++) std::memcpy(vr(15 + i), m[16 + i].w, 12);
    std::memcpy(vr(18), m[19].w, 12), std::memcpy(&vr(18)[3], &m[3].w[3], 4);
    std::memcpy(&vr(3)[2], &m[20].w[2], 8), std::memcpy(vr(4), m[64].w, 8);
    std::memcpy(&vr(5)[2], &m[64].w[2], 4);
    m[73].w[3] = m[64].w[3] & 0xFFFF;
    if (static_cast<int16_t>(m[73].w[3]) > 0)
      for (int k = 0; k < 4; k++) {
        const RqQw P = m[65 + k];
        auto A = [&](int row, int col) { return F(m[4 + row], col); };
        const float d[3] = {sub(F(P, 0), A(3, 0)), sub(F(P, 1), A(3, 1)), sub(F(P, 2), A(3, 2))};
        RqQw o = P;
        put(o, 0, madd(-A(2, 0), d[2], madd(-A(1, 0), d[1], mul(A(0, 0), d[0]))));
        put(o, 1, madd(-A(2, 1), d[2], madd(A(1, 1), d[1], mul(-A(0, 1), d[0]))));
        put(o, 2, madd(A(2, 2), d[2], madd(-A(1, 2), d[1], mul(-A(0, 2), d[0]))));
        m[74 + k] = o, m[78 + k] = m[69 + k];
      }
    batch(T);
  }
};

class RqVu1 : public ::testing::Test {
 protected:
  void SetUp() override {
    RqOptions o{};
    rq = rq_create(&o);
  }
  void TearDown() override { rq_destroy(rq); }
  void feed(const std::vector<uint32_t>& w) {
    rqp_vif_write(rq, w.data(), static_cast<uint32_t>(w.size()));
  }
  // Feeds w and returns what the queue logged.
  std::string logged(const std::vector<uint32_t>& w) {
    ::testing::internal::CaptureStderr();
    feed(w);
    return ::testing::internal::GetCapturedStderr();
  }
  int32_t lookup(uint32_t address, uint32_t* entry) {
    return rq_vu1_lookup(rq->vu1_hashes, address, entry, 0);
  }
  Rq* rq = nullptr;
};

std::string skipped(uint32_t entry, uint32_t count) {
  char b[96];
  std::snprintf(b, sizeof b, "rq: vu1 entry %04x has no HLE program (skipped, %u so far)\n", entry,
                count);
  return b;
}

TEST_F(RqVu1, ForgedMicrocodeOfEachProgramIsIdentified) {
  for (int row = 0; row < rq_vu1_nprogs; row++) {
    SCOPED_TRACE(rq_vu1_progs[row].name);
    TearDown();
    SetUp();
    const RqVu1Prog& p = rq_vu1_progs[row];
    feed(vu1_forge_program(row));
    EXPECT_EQ(rq->vu1_dirty, 1);
    std::string log = logged({vif::mscal(p.entry_init)});
    EXPECT_EQ(rq->vu1_hashes[row], p.hash);
    uint32_t entry = 9;
    EXPECT_EQ(lookup(p.entry_init * 8, &entry), row);
    EXPECT_EQ(entry, 0u);
    EXPECT_EQ(lookup(p.entry_batch * 8, &entry), row);
    EXPECT_EQ(entry, 1u);
    // Runs (on empty memory fogunlit and amap warn of their batch) and leaves its batch entry
    // in TPC.
    EXPECT_EQ(log.find("no HLE program"), std::string::npos) << log;
    EXPECT_EQ(rq->vu1_calls, 1u);
    EXPECT_EQ(rq->vu1_missing, 0u);
    EXPECT_EQ(rq->vu1_regs.tpc, p.entry_batch * 8);
  }
}

// The synthetic disc's microprogram tables, sent one after another: each leaves its program
// identified beside what an upload of the real microcode would leave resident.
TEST_F(RqVu1, SyntheticMicroprogramTablesLoadTheirPrograms) {
  auto send = [this](const char* table) {
    const std::string* p = synthetic_vu1_packet(table);
    ASSERT_NE(p, nullptr) << table;
    ASSERT_GE(p->size(), 32u);
    uint32_t tag;
    std::memcpy(&tag, p->data(), 4);
    ASSERT_EQ(tag >> 28, 1u);  // cnt, its quadwords the VIF codes
    std::vector<uint32_t> w((tag & 0xFFFF) * 4);
    ASSERT_EQ(p->size(), 16 * (w.size() / 4 + 2));
    std::memcpy(w.data(), p->data() + 16, 4 * w.size());
    std::memcpy(&tag, p->data() + p->size() - 16, 4);
    EXPECT_EQ(tag, 0x60000000u);  // ret
    feed(w);
    feed({vif::mscal(0x600)});  // any start recomputes the resident hashes
  };
  auto resident = [this] {
    std::string r;
    for (int row = 0; row < rq_vu1_nprogs; ++row)
      if (rq->vu1_hashes[row] == rq_vu1_progs[row].hash) r += std::string(r.empty() ? "" : " ") + rq_vu1_progs[row].name;
    return r;
  };
  ::testing::internal::CaptureStderr();
  send("g_pmpgVu1Shadow");
  EXPECT_EQ(resident(), "unlit_a");
  send("g_pmpgVu1ShadowMap");
  EXPECT_EQ(resident(), "unlit_a proj");
  send("g_pmpgVu1AmbPliFogRef");
  EXPECT_EQ(resident(), "mmodel unlit_a");
  send("g_pmpgVu1Amap");
  EXPECT_EQ(resident(), "unlit_a amap");
  send("g_pmpgVu12f");
  send("g_pmpgVu1Nlnf");  // loads nothing
  EXPECT_EQ(resident(), "mmodel unlit_a");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(rq->vif_base, 0x60u);
  EXPECT_EQ(rq->vif_offset, 0x1C0u);
}

// The supported release's microcode hashes, as uploads of it produce them: microcode forged to
// each of these literal values is recognised as its program.
TEST_F(RqVu1, ReleaseHashesIdentifyTheirPrograms) {
  struct Known {
    uint32_t start, end, hash, init, batch;
  };
  const Known known[rq_vu1_nprogs] = {
      {0x200, 0x396, 0x33E883C2u, 0x200, 0x394}, {0x600, 0x68C, 0xB0792E71u, 0x600, 0x68A},
      {0x200, 0x2B4, 0xE1C9F213u, 0x200, 0x2B2}, {0x200, 0x290, 0x69B1D951u, 0x200, 0x28F},
      {0x200, 0x266, 0x6C9460B2u, 0x200, 0x265}, {0x200, 0x2D9, 0x82CC75FAu, 0x200, 0x2D7},
  };
  for (int row = 0; row < rq_vu1_nprogs; row++) {
    SCOPED_TRACE(rq_vu1_progs[row].name);
    TearDown();
    SetUp();
    const Known& k = known[row];
    EXPECT_EQ(rq_vu1_progs[row].hash, k.hash);
    const std::vector<uint8_t> code = vu1_forge_range(k.start, k.end, k.hash);
    std::vector<uint8_t> micro(RQ_VU1_MICRO, 0);
    std::memcpy(micro.data() + k.start * 8, code.data(), code.size());
    ASSERT_EQ(rq_vu1_hash(micro.data(), k.start, k.end), k.hash);
    feed(vu1_mpg_words(k.start, code));
    const std::string log = logged({vif::mscal(k.init)});
    EXPECT_EQ(log.find("no HLE program"), std::string::npos) << log;
    EXPECT_EQ(rq->vu1_calls, 1u);
    EXPECT_EQ(rq->vu1_regs.tpc, k.batch * 8);
    const uint32_t hashes[rq_vu1_nprogs] = {0x33E883C2u, 0xB0792E71u, 0xE1C9F213u,
                                            0x69B1D951u, 0x6C9460B2u, 0x82CC75FAu};
    // With every program's hash matching, the shared entry 0x200 goes to the first row.
    uint32_t entry = 9;
    EXPECT_EQ(rq_vu1_lookup(hashes, k.batch * 8, &entry, 0), row);
    EXPECT_EQ(entry, 1u);
    EXPECT_EQ(rq_vu1_lookup(hashes, k.init * 8, &entry, 0), row == 1 ? 1 : 0);
    EXPECT_EQ(entry, 0u);
  }
}

TEST_F(RqVu1, UnknownMicrocodeIsLoggedFiveTimesAndSkipped) {
  feed(vu1_mpg_words(0x200, std::vector<uint8_t>(0x196 * 8, 0x5A)));
  for (auto& q : rq->vu1_mem) q = RqQw{{1, 2, 3, 4}};
  rq->vu1_regs.vf[5][1] = 7.0f;
  std::string log;
  for (int i = 0; i < 7; i++) {
    rq->events = 0;
    log += logged({vif::mscal(i < 6 ? 0x200 : 0x394)});
    EXPECT_EQ(rq->events, RQ_EV_VU1_MISSING);
  }
  std::string want;
  for (uint32_t i = 1; i <= 5; i++) want += skipped(0x200, i);
  EXPECT_EQ(log, want);
  EXPECT_EQ(rq->vu1_missing, 7u);
  EXPECT_EQ(rq->vu1_calls, 0u);
  for (auto& q : rq->vu1_mem) ASSERT_EQ(q.w[3], 4u);
  EXPECT_EQ(rq->vu1_regs.vf[5][1], 7.0f);
  EXPECT_EQ(rq->vu1_regs.tpc, 0u);
  // MSCNT before any program has run looks up entry 0.
  EXPECT_EQ(logged({vif::mscnt()}), "");
  EXPECT_EQ(rq->vu1_missing, 8u);
}

// Five rows start at 0x200: only the hash tells them apart, and only the resident program's
// entries are found.
TEST_F(RqVu1, SharedStartAddressesAndTwoResidentPrograms) {
  feed(vu1_forge_program(2));  // unlit_b
  EXPECT_EQ(logged({vif::mscal(0x394)}), skipped(0x394, 1));
  uint32_t e;
  EXPECT_EQ(lookup(0x200 * 8, &e), 2);
  EXPECT_EQ(lookup(0x394 * 8, &e), -1);

  feed(vu1_forge_program(0));  // mmodel over it, unlit_a beside it at 0x600
  feed(vu1_forge_program(1));
  feed({vif::mscal(0x200)});
  EXPECT_EQ(lookup(0x200 * 8, &e), 0);
  EXPECT_EQ(lookup(0x600 * 8, &e), 1);
  EXPECT_EQ(lookup(0x68A * 8, &e), 1);
  EXPECT_EQ(e, 1u);
  // Both run, alternately.
  EXPECT_EQ(logged({vif::mscal(0x600), vif::mscal(0x394), vif::mscal(0x68A)}), "");
  EXPECT_EQ(rq->vu1_calls, 4u);
  EXPECT_EQ(rq->vu1_missing, 1u);
  EXPECT_EQ(rq->vu1_regs.tpc, 0x3450u);

  // Rewriting the same bytes leaves the hashes as they are.
  feed(vu1_forge_program(0));
  EXPECT_EQ(rq->vu1_dirty, 0);
  feed({vif::mscnt()});
  EXPECT_EQ(rq->vu1_dirty, 0);
  EXPECT_EQ(rq->vu1_calls, 5u);
  EXPECT_EQ(rq->vu1_ctx.call, 5u);
  EXPECT_EQ(rq->vu1_ctx.side, nullptr);  // reproject is off

  // One changed word inside mmodel: it is no longer recognised.
  feed({vif::mpg(2, 0x300), 1, 2, 3, 4});
  EXPECT_EQ(rq->vu1_dirty, 1);
  EXPECT_EQ(logged({vif::mscal(0x200)}), skipped(0x200, 2));
  EXPECT_EQ(lookup(0x600 * 8, &e), 1);

  // Programs swapped back and forth are found again each time, also from remembered contents.
  for (int row : {2, 0, 2, 0}) {
    SCOPED_TRACE(row);
    feed(vu1_forge_program(row));
    EXPECT_EQ(logged({vif::mscal(0x200)}), "");
    EXPECT_EQ(lookup(0x200 * 8, &e), row);
  }
}

TEST(RqVu1Hash, EmptyAndWrappingRanges) {
  std::vector<uint8_t> micro(RQ_VU1_MICRO, 0);
  EXPECT_EQ(rq_vu1_hash(micro.data(), 5, 5), 0x811C9DC5u);
  EXPECT_EQ(rq_vu1_hash(micro.data(), 6, 5), 0x811C9DC5u);
  micro[RQ_VU1_MICRO - 8] = 'a';  // instruction 2047: "a" and 15 zeros, wrapping to the start
  uint32_t h = (0x811C9DC5u ^ 'a') * 0x01000193u;
  for (int i = 0; i < 15; i++) h *= 0x01000193u;
  EXPECT_EQ(rq_vu1_hash(micro.data(), 2047, 2049), h);
  // A range longer than micro memory reads it once.
  EXPECT_EQ(rq_vu1_hash(micro.data(), 2047, 0xFFFFFFFFu), rq_vu1_hash(micro.data(), 2047, 4095));
}

// ---- mmodel ----

constexpr uint32_t kBase = 128, kOffset = 448;

// The constant block of one object: matrices with exact entries, three directional lights,
// fog, two point lights, and A+D packets where the program kicks them.
void object_block(Vu& s, int16_t point_lights) {
  test_camera(s.m.data());
  s.m[12] = qf(0.5f, -1, 0.25f, 0);  // L: light directions as columns
  s.m[13] = qf(0.25f, 0.5f, -1, 0);
  s.m[14] = qf(-1, 0.125f, 0.5f, 0);
  s.m[15] = qf(3, 3, 3, 3);
  s.m[16] = qf(0.5f, 0.4f, 0.3f, 0);
  s.m[17] = qf(0.2f, 0.6f, 0.1f, 0);
  s.m[18] = qf(0.1f, 0.1f, 0.7f, 0);
  s.m[19] = qf(0.2f, 0.25f, 0.3f, 0);
  s.m[20] = qf(0, 0, 300, -2000);  // fog base, fog scale
  std::vector<RqQw> ad = gif::ad_packet({{0x47, 0x3000F}}, true);  // TEST_1
  s.m[21] = ad[0], s.m[22] = ad[1];
  s.m[28] = qf(0.5f, 0, 0, 0);  // C
  s.m[29] = qf(0, 0.5f, 0, 0);
  s.m[30] = qf(0, 0, 0.5f, 0);
  s.m[31] = qf(0, 0, 0, 1);
  s.m[64] = qf(0.5f, 0.25f, 0.5f, 0);
  s.m[64].w[3] = static_cast<uint16_t>(point_lights) | 0x7FFF0000u;  // high half ignored
  s.m[65] = qf(2, 1, 12, 0.01f);   // near, bright
  s.m[66] = qf(-30, 0, 10, 0.5f);  // far: attenuation below zero adds nothing
  s.m[67] = qf(0, 0, 0, 0), s.m[68] = qf(0, 0, 0, 0);
  s.m[69] = qf(200, 40, -100, 1);
  s.m[70] = qf(500, 500, 500, 1);
}

struct Vtx {
  float p[3], n[3], tex[3];
  uint32_t flags;
  float c[4];
};

// A batch at T: tags (triangle strip, ST/RGBAQ/XYZF2), vertices, and the two register lists.
void batch_at(Vu& s, uint32_t T, const std::vector<Vtx>& vs, bool reflection) {
  const uint64_t regs = gif::D_ST | gif::D_RGBAQ << 4 | gif::D_XYZF2 << 8;
  s.at(T) = gif::tag(static_cast<uint32_t>(vs.size()), true, gif::PACKED, 3, regs, 4);
  s.at(T).w[3] = reflection ? 1 : 0x8000;  // low half: the reflection flag as a signed number
  s.at(T + 1) = gif::tag(static_cast<uint32_t>(vs.size()), true, gif::PACKED, 3, regs, 4 | 0x10);
  for (size_t v = 0; v < vs.size(); v++) {
    const Vtx& x = vs[v];
    const uint32_t a = T + 2 + 4 * static_cast<uint32_t>(v);
    s.at(a) = qf(x.p[0], x.p[1], x.p[2], 1);
    s.at(a + 1) = qf(x.n[0], x.n[1], x.n[2], 0);
    s.at(a + 2) = qf(x.tex[0], x.tex[1], x.tex[2], 0);
    s.at(a + 2).w[3] = x.flags;
    s.at(a + 3) = qf(x.c[0], x.c[1], x.c[2], x.c[3]);
  }
  std::vector<RqQw> main_ad = gif::ad_packet({{0x42, 0x44}}, true);   // ALPHA_1
  std::vector<RqQw> env_ad = gif::ad_packet({{0x42, 0x48}}, true);
  for (int i = 0; i < 2; i++) s.at(T + 256 + i) = main_ad[i], s.at(T + 259 + i) = env_ad[i];
  for (uint32_t v = 0; v <= vs.size(); v++) s.at(T + 271 + 3 * v).w[3] = 0xABC00 + v;
}

// Run with the widest vertex loops the processor has, and with four lanes.
class Mmodel : public RqVu1, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    rqv_mm_lanes = GetParam();
    RqVu1::SetUp();
    feed(vu1_forge_program(0));
    feed({vif::base(kBase), vif::offset(kOffset)});
  }
  void TearDown() override {
    RqVu1::TearDown();
    rqv_mm_lanes = 0;
  }
  // The queue's VU1 state into a reference copy, and back for comparison.
  void to_ref(Vu& s) {
    std::memcpy(s.m.data(), rq->vu1_mem, sizeof rq->vu1_mem);
    s.r = rq->vu1_regs;
  }
  void from_ref(const Vu& s) { std::memcpy(rq->vu1_mem, s.m.data(), sizeof rq->vu1_mem); }
  void expect_same(const Vu& want) {
    ASSERT_EQ(first_difference(rq->vu1_mem, want.m.data(), RQ_VU1_QW), -1) << "quadword x 4 + word";
    EXPECT_EQ(std::memcmp(&rq->vu1_regs, &want.r, sizeof want.r), 0);
  }
  // Runs mm_init on the state s with TOPS at T (as if the double buffer had flipped there) and
  // compares with the formulas on the same state.
  void init_at(const Vu& s, uint32_t T) {
    from_ref(s);
    rq->vif_tops = T;
    feed({vif::mscal(0x200)});
    Vu want;
    want.m = s.m;
    want.r = s.r;
    ieee([&] { want.init(T); });
    expect_same(want);
  }
  uint32_t drawn_vertices() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < rq_rec_count(rq->rec); i++) {
      const RqRecHeader& h = reinterpret_cast<const RqRecHeader*>(rq->rec->headers.data)[i];
      if (h.type == RQ_REC_DRAW) n += h.nverts;
    }
    return n;
  }
};

const std::vector<Vtx> kObject = {
    {{1, 1, 2}, {0, 0, -1}, {0.1f, 0.2f, 1}, 0x0003, {128, 128, 128, 128}},
    {{-1, 0.5f, 3}, {0.6f, 0.8f, 0}, {0.3f, 0.2f, 1}, 0x10000, {64, 200, 255, 255}},
    {{20, 0, 0}, {0, 1, 0}, {0.5f, 0.5f, 1}, 0, {10, 10, 10, 10}},  // clip.w = 0
    {{2, -1, 1}, {-1, 0, 0}, {0.7f, 0.1f, 1}, 0, {100, 100, 100, 100}},
    {{0, 2, -1}, {0, -1, 0}, {0.9f, 0.3f, 1}, 0, {30, 60, 90, 120}},
    {{0, 0, 400}, {0, 0, 1}, {0.2f, 0.9f, 1}, 0, {255, 255, 255, 255}},  // far: fog 255
    {{0, 0, -12}, {0.5f, -0.5f, 0.7f}, {0.4f, 0.6f, 2}, 0, {4000, 100, -50, 600}},  // near
    {{1, 1, 1.5f}, {std::bit_cast<float>(0x00000001u), std::bit_cast<float>(0x7F800000u),
                    std::bit_cast<float>(0xFFC00000u)}, {0, 0, 1}, 0, {50, 50, 50, 50}},
};

TEST_P(Mmodel, InitAndBatchTransformLightFogAndClip) {
  Vu s;
  to_ref(s);
  object_block(s, 2);
  batch_at(s, kBase, kObject, true);
  from_ref(s);
  ieee([&] { s.init(kBase); });
  feed({vif::mscal(0x200)});
  expect_same(s);

  const RqQw* M = rq->vu1_mem;
  auto pos = [&](uint32_t v) { return M[kBase + 273 + 3 * v].w; };
  auto col = [&](uint32_t v) { return M[kBase + 272 + 3 * v].w; };
  // clip.w = 0: the reciprocal saturates, X and Z go to the largest float, and the vertex fails.
  EXPECT_EQ(pos(2)[0], 0x7FFFFFFFu);
  EXPECT_EQ(pos(2)[2], 0x80000000u);
  // A failed vertex marks itself and the next two.
  for (uint32_t v = 2; v <= 4; v++) EXPECT_TRUE(pos(v)[3] & 0x8000) << v;
  EXPECT_FALSE(pos(7)[3] & 0x8000);
  // Fog clamps to 255 far away (4080 after x16) and to 0 near; flags pass through.
  EXPECT_EQ(pos(5)[3] & 0x7FFF, 4080u);
  EXPECT_EQ(pos(6)[3] & 0x7FFF, 0u);
  EXPECT_EQ(pos(0)[3] & 0xF, 3u);
  // Colour products above 255 are written as 255 (alpha 600 x 0.5 as well).
  EXPECT_EQ(col(6)[0], 255u);
  EXPECT_EQ(col(6)[3], 255u);
  // The texture quadword keeps its fourth word in the main pass; the reflection pass rewrote the
  // texture quadwords of N + 1 vertices.
  EXPECT_EQ(M[kBase + 271 + 3 * 8].w[3], std::bit_cast<uint32_t>(3.0f));
  EXPECT_EQ(rq->vu1_ctx.env_batches, 1u);
  EXPECT_EQ(rq->vu1_ctx.lit_batches, 1u);
  EXPECT_EQ(rq->vu1_ctx.vertices, 8u);

  // Both packets reached the record list: one triangle per drawing kick (no ADC, third vertex
  // on), twice.
  uint32_t tris = 0;
  for (uint32_t v = 2; v < kObject.size(); v++) tris += !(pos(v)[3] & 0x8000);
  EXPECT_EQ(drawn_vertices(), 2 * 3 * tris);
  const RqRecHeader& h = reinterpret_cast<const RqRecHeader*>(rq->rec->headers.data)[0];
  const RqVert& last = reinterpret_cast<const RqVert*>(rq->rec->verts.data)[h.first_vert + 2];
  uint32_t v = 5;  // the first vertex drawn with a triangle
  EXPECT_EQ(static_cast<uint32_t>(last.x), pos(v)[0] & 0xFFFF);
  EXPECT_EQ(last.z, (pos(v)[2] >> 4) & 0xFFFFFF);
  EXPECT_EQ(last.r, col(v)[0] & 0xFF);
  EXPECT_EQ(last.a, col(v)[3] & 0xFF);
}

// With re-projection on, every position quadword written leaves its screen position beside it.
TEST_P(Mmodel, SideTableTakesThePositionsWritten) {
  Vu s;
  to_ref(s);
  object_block(s, 0);
  batch_at(s, kBase, kObject, false);
  from_ref(s);
  rq->opt.reproject = 1;  // the queue keeps it only with a texture side; the program just sees it
  feed({vif::mscal(0x200)});
  ASSERT_EQ(rq->vu1_ctx.side, rq->vu1_side);
  for (uint32_t v = 0; v < kObject.size(); v++) {
    const uint32_t a = kBase + 273 + 3 * v;
    const RqVu1Side& e = rq->vu1_side[a];
    EXPECT_EQ(static_cast<uint32_t>(e.ix), rq->vu1_mem[a].w[0]) << v;
    EXPECT_EQ(static_cast<uint32_t>(e.iy), rq->vu1_mem[a].w[1]) << v;
    EXPECT_EQ(e.call, 1u);
    if (v != 2) {  // vertex 2 saturates
      EXPECT_EQ(static_cast<int32_t>(e.fx), e.ix) << v;
    }
  }
  EXPECT_EQ(rq->vu1_side[kBase + 272].call, 0u);
}

// The next batch of the object: MSCNT on the other buffer with the registers the init left.
TEST_P(Mmodel, ContinueRunsTheBatchOnTheOtherBuffer) {
  Vu s;
  to_ref(s);
  object_block(s, 1);
  batch_at(s, kBase, kObject, false);
  from_ref(s);
  feed({vif::mscal(0x200)});
  to_ref(s);
  std::vector<Vtx> next(kObject.rbegin(), kObject.rend());
  batch_at(s, kBase + kOffset, next, true);
  from_ref(s);
  ieee([&] { s.batch(kBase + kOffset); });
  feed({vif::mscnt()});
  expect_same(s);
  EXPECT_EQ(rq->vu1_calls, 2u);
}

// Vertices with every field in -20..20 (colours too, so some are negative); `specials` puts an
// infinity or a denormal into one position in eight.
std::vector<Vtx> random_vertices(uint32_t count, bool specials) {
  uint32_t seed = 12345;
  auto rnd = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  std::vector<Vtx> vs(count);
  for (Vtx& x : vs) {
    float* fields[] = {x.p, x.n, x.tex, x.c};
    for (int g = 0; g < 4; g++)
      for (int i = 0; i < (g < 3 ? 3 : 4); i++)
        fields[g][i] = static_cast<float>(static_cast<int32_t>(rnd() % 4001) - 2000) / 100.0f;
    x.flags = rnd();
    if (specials && rnd() % 8 == 0)
      x.p[rnd() % 3] = std::bit_cast<float>(rnd() % 3 == 0 ? 0x80000005u : 0xFF800000u);
  }
  return vs;
}

// Long batches at the end of memory: the output wraps and overwrites inputs still to be read,
// with three point lights and the reflection pass; arbitrary bit patterns included.
// The cases also take the point lights apart from the main pass: where the main pass overwrites
// the lights (TOPS 830) and where there are more lights than are kept at hand (70).
TEST_P(Mmodel, LongWrappingBatchesMatchVertexOrder) {
  const struct {
    uint32_t count, tops;
    int16_t lights;
  } cases[] = {{80, 1000, 3}, {250, 1000, 3}, {80, 830, 3}, {40, 600, 70}, {200, 700, 2}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(::testing::Message() << cs.count << " vertices at " << cs.tops);
    const uint32_t count = cs.count, T = cs.tops;
    TearDown();
    SetUp();
    Vu s;
    to_ref(s);
    object_block(s, cs.lights);
    s.m[67] = qf(1, 2, 3, 0.001f);
    s.m[71] = qf(9, 90, 900, 0);
    batch_at(s, T, random_vertices(count, true), true);
    init_at(s, T);
  }
}

// From 68 vertices on, the colour quadword that the main pass writes for an early vertex is an
// input (texture, normal or colour) of a later one, which must read the colour before the point
// lights touch it. Lights without attenuation always add, so lit and unlit colours differ.
TEST_P(Mmodel, LaterVerticesReadMainPassColoursBeforeThePointLights) {
  for (uint32_t count : {68u, 69u, 74u, 77u}) {
    SCOPED_TRACE(::testing::Message() << count << " vertices");
    constexpr uint32_t T = 100;
    TearDown();
    SetUp();
    Vu s;
    to_ref(s);
    object_block(s, 2);
    s.m[65].w[3] = 0, s.m[66].w[3] = 0;  // attenuation factor 0: a = 1 whatever the distance
    batch_at(s, T, random_vertices(count, false), false);
    init_at(s, T);
  }
}

// Damaged counts stay bounded by the memory they address.
TEST_P(Mmodel, DamagedCountsAreBounded) {
  Vu s;
  to_ref(s);
  object_block(s, 0x7FFF);
  batch_at(s, kBase, kObject, false);
  s.at(kBase).w[0] = (s.at(kBase).w[0] & ~0x7FFFu) | 0x7FFF;
  from_ref(s);
  feed({vif::mscal(0x200)});
  EXPECT_EQ(rq->vu1_ctx.vertices, 255u);
  EXPECT_EQ(rq->vu1_calls, 1u);
}

INSTANTIATE_TEST_SUITE_P(Lanes, Mmodel, ::testing::Values(0, 4),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return i.param ? std::to_string(i.param) : std::string("Widest");
                         });

}  // namespace
