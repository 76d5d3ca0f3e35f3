/*
 * Clips hand-built strip packets against a plane with DF_MkDL_ClipModel and decodes what comes
 * out. Input goes through clip, which supplies a guarded output buffer, and read then walks the
 * result, its next pointer leading to the following packet. The fixed cases pin exact words and
 * bytes, the random trials compare the surviving area with a separate double-precision polygon
 * clip, and the last two tests force drops with oversized input or too little room. Drop counts
 * outlive a call, so they are reset before a test and again before each round that counts them
 * anew.
 */
#include "src/gfx/clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <array>
#include <random>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/strip_packet.h"

using namespace stripfix;

namespace {

struct Out {
  std::vector<uint8_t> buf;
  int written = 0;
  size_t used = 0;
};

// Clips the packets into a buffer of `room` bytes followed by 256 guard bytes, checked untouched.
Out clip(const std::vector<uint8_t>& in, int count, const float plane[4], int last, size_t room = 1 << 18) {
  Out o;
  o.buf.assign(room + 256, 0xCD);
  // The clipper moves cur past what it writes, so the byte distance from the start gives used,
  // while written is the returned packet count. The limit passed is the end of the room, not of
  // the buffer, which leaves the guard bytes beyond it.
  uint32_t* cur = reinterpret_cast<uint32_t*>(o.buf.data());
  o.written = DF_MkDL_ClipModel(&cur, in.data(), count, plane, last, o.buf.data() + room);
  o.used = reinterpret_cast<uint8_t*>(cur) - o.buf.data();
  for (size_t i = room; i < o.buf.size(); ++i) EXPECT_EQ(o.buf[i], 0xCD) << "guard byte " << i - room;
  return o;
}

// Sets the position alone; normal, colour and restart flag keep the defaults of Vtx until a test
// changes them.
Vtx vtx(float x, float y, float z) {
  Vtx v;
  v.pos[0] = x;
  v.pos[1] = y;
  v.pos[2] = z;
  return v;
}

// Signed distance, positive inside, and a true length only when the plane's normal is of unit
// length. The random test normalises its planes for this reason.
float dist(const std::vector<float>& v, const float pl[4]) {
  return pl[0] * v[0] + pl[1] * v[1] + pl[2] * v[2] + pl[3] * v[3];
}

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

class ClipTest : public ::testing::Test {
 protected:
  void SetUp() override { DF_MkDL_ClipReset(); }
};

// The walk's example: v0 v1 v2 v3 with only v1 outside gives two packets, the second starting with
// the crossing point of the first's last triangle.
TEST_F(ClipTest, OneVertexOutsideGivesTwoPacketsSharingTheCrossing) {
  // Against the plane y >= 0 the edge v0 to v1 runs from distance 1 to -1, so it crosses halfway
  // at x = 0.5, and v1 to v2 likewise at x = 1.5.
  std::vector<Vtx> v = {vtx(0, 1, 0), vtx(1, -1, 0), vtx(2, 1, 0), vtx(3, 2, 0)};
  v[0].normal[0] = 1, v[0].normal[2] = 0;
  v[1].normal[1] = 1, v[1].normal[2] = 0;
  v[1].rgba[0] = 0;
  const auto in = packet(v);
  const float plane[4] = {0, 1, 0, 0};
  Out o = clip(in, 1, plane, 0);
  ASSERT_EQ(o.written, 2);
  Read p1 = read(o.buf.data());
  Read p2 = read(p1.next);
  EXPECT_EQ(p2.next - o.buf.data(), ptrdiff_t(o.used));
  ASSERT_EQ(p1.verts.size(), 4u);
  ASSERT_EQ(p2.verts.size(), 4u);
  EXPECT_EQ(p1.close, CLIP_MSCAL_FIRST);
  // The vertices start at byte 160 and take 64 bytes each, so 160 + 128 is v2 and 160 + 192 is v3.
  // Vertices that were not cut must come through byte for byte.
  EXPECT_EQ(p2.close, CLIP_MSCNT);
  // v0, P(v0 -> v1), v2, P(v1 -> v2)
  EXPECT_EQ(0, std::memcmp(p1.verts[0].data(), in.data() + 160, 64));
  EXPECT_FLOAT_EQ(p1.verts[1][0], 0.5f);
  EXPECT_FLOAT_EQ(p1.verts[1][1], 0.0f);
  EXPECT_EQ(0, std::memcmp(p1.verts[2].data(), in.data() + 160 + 128, 64));
  EXPECT_FLOAT_EQ(p1.verts[3][0], 1.5f);
  EXPECT_FLOAT_EQ(p1.verts[3][1], 0.0f);
  // (P(v1 -> v2) copied, v2, P(v3 -> v1), v3)
  EXPECT_EQ(p2.verts[0], p1.verts[3]);
  EXPECT_EQ(0, std::memcmp(p2.verts[1].data(), in.data() + 160 + 128, 64));
  // From v3 (distance 2) towards v1 (distance -1) the crossing lies 2/3 of the way: 3 - 2 * 2/3 =
  // 1 + 2/3.
  EXPECT_NEAR(p2.verts[2][0], 1.0f + 2.0f / 3.0f, 1e-6);
  EXPECT_NEAR(p2.verts[2][1], 0.0f, 1e-6);
  EXPECT_EQ(0, std::memcmp(p2.verts[3].data(), in.data() + 160 + 192, 64));
  // A crossing point: unit normal (w from U), Q 1, flag cleared, colour interpolated in all four.
  const auto& c = p1.verts[1];
  // The normals (1, 0, 0) and (0, 1, 0) average to (0.5, 0.5, 0), whose length is about 0.71, so
  // the point must be renormalised and x becomes sqrt(0.5).
  EXPECT_NEAR(c[4] * c[4] + c[5] * c[5] + c[6] * c[6], 1.0f, 1e-6);
  EXPECT_NEAR(c[4], std::sqrt(0.5f), 1e-6);
  EXPECT_EQ(c[10], 1.0f);
  EXPECT_EQ(bits(c[11]), 0u);
  EXPECT_FLOAT_EQ(c[12], 64.0f);
  // Headers: the six input quadwords, both GIF tags with NLOOP 4 and their other bits.
  EXPECT_EQ(p1.qwc, 26u);
  EXPECT_EQ(0, std::memcmp(o.buf.data() + 16, in.data() + 16, 96));
  // UNPACK counts quadwords from bit 16, so a vertex of four adds 1 << 18. The base already holds
  // 2 for the GIF tags, giving 18 here.
  EXPECT_EQ(p1.unpack, 0x6C028000u + (4u << 18));
  EXPECT_EQ(0, std::memcmp(o.buf.data() + 132, in.data() + 132, 12));
  EXPECT_EQ(0, std::memcmp(o.buf.data() + 148, in.data() + 148, 12));
}

TEST_F(ClipTest, AllInsideStripIsOnePacketWithTheSameVertices) {
  std::vector<Vtx> v;
  for (int i = 0; i < 7; ++i) v.push_back(vtx(float(i), float(i % 2), 1));
  const auto in = packet(v, 0x14000123u);
  const float plane[4] = {0, 0, 1, 0};
  Out o = clip(in, 1, plane, 0);
  ASSERT_EQ(o.written, 1);
  ASSERT_EQ(o.used, in.size());
  // The last 16 bytes stay out of the comparison because they carry the closing code, which
  // depends on the packet's place in the output and is checked separately.
  EXPECT_EQ(0, std::memcmp(o.buf.data(), in.data(), in.size() - 16));
  EXPECT_EQ(read(o.buf.data()).close, CLIP_MSCAL_FIRST);
}

TEST_F(ClipTest, VertexOnThePlaneCountsAsInside) {
  // The first vertex has distance exactly 0. Taken as outside, it would be cut off and leave a
  // quad of four vertices instead of the three expected.
  const auto in = packet({vtx(0, 0, 0), vtx(1, 1, 0), vtx(2, 1, 0)});
  const float plane[4] = {0, 1, 0, 0};
  Out o = clip(in, 1, plane, 0);
  ASSERT_EQ(o.written, 1);
  EXPECT_EQ(read(o.buf.data()).verts.size(), 3u);
}

TEST_F(ClipTest, RestartTriangleDrawsNothingAndBreaksTheStrip) {
  std::vector<Vtx> v;
  for (int i = 0; i < 6; ++i) v.push_back(vtx(float(i), float(i % 2), 1));
  // The flags suppress the triangles ending at v3 and v4, which leaves v0 v1 v2 and v3 v4 v5. They
  // share no edge, so they cannot stay in one strip.
  v[3].restart = v[4].restart = true;  // a second strip starts at v3
  const auto in = packet(v);
  const float plane[4] = {0, 0, 1, 0};
  Out o = clip(in, 1, plane, 0);
  ASSERT_EQ(o.written, 2);
  Read p1 = read(o.buf.data());
  Read p2 = read(p1.next);
  ASSERT_EQ(p1.verts.size(), 3u);
  ASSERT_EQ(p2.verts.size(), 3u);
  EXPECT_EQ(p2.verts[0][0], 3.0f);
  EXPECT_EQ(p2.close, CLIP_MSCNT);
}

TEST_F(ClipTest, AllOutsideObjectWritesNothing) {
  const auto in = concat({packet({vtx(0, 0, -1), vtx(1, 0, -1), vtx(2, 1, -2)}),
                          packet({vtx(0, 0, -1), vtx(1, 0, -1), vtx(2, 1, -2), vtx(3, 3, -3)})});
  const float plane[4] = {0, 0, 1, 0};
  // The last flag is set, yet not even the closing packet may appear when no strip was written.
  Out o = clip(in, 2, plane, 1);
  EXPECT_EQ(o.written, 0);
  EXPECT_EQ(o.used, 0u);
}

TEST_F(ClipTest, LastFlagAppendsTheClosingPacket) {
  const auto in = packet({vtx(0, 0, 1), vtx(1, 0, 1), vtx(2, 1, 1)});
  const float plane[4] = {0, 0, 1, 0};
  Out o = clip(in, 1, plane, 1);
  ASSERT_EQ(o.written, 2);
  const uint8_t* c = read(o.buf.data()).next;
  ASSERT_EQ(size_t(c - o.buf.data()) + 16 * CLIP_CLOSE_QWC, o.used);
  // The closing packet is 23 quadwords: its DMA tag and the 22 that the tag counts.
  uint32_t w[23][4];
  std::memcpy(w, c, sizeof w);
  EXPECT_EQ(w[0][0], 22u | 1u << 28);
  // This UNPACK covers 5 quadwords, rows 2 to 6. The one in row 7 covers 14, rows 8 to 21: two GIF
  // tags and three vertices of four rows.
  EXPECT_EQ(w[1][3], 0x6C05C100u);
  EXPECT_EQ(w[2][0], 0x8002u);                 // NLOOP 2, EOP
  EXPECT_EQ(w[2][1], 1u << 14 | 1u << 28);     // PRE, PRIM 0, one A+D
  EXPECT_EQ(w[3][0], 0x60u);
  EXPECT_EQ(w[3][2], 0x14u);                   // TEX1_1
  EXPECT_EQ(w[4][2], 0x07u);                   // TEX0_2
  EXPECT_EQ(w[7][3], 0x6C0E8000u);
  EXPECT_EQ(w[8][1], 1u << 14 | 0x64u << 15 | 3u << 28);
  // PRIM differs from the tag before by 0x200, the GS context bit, so the two tags address one
  // drawing context each.
  EXPECT_EQ(w[9][1], 1u << 14 | 0x264u << 15 | 3u << 28);
  EXPECT_EQ(w[8][2], 0x412u);
  // Each vertex carries the restart flag, so these three form no visible triangle.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(w[10 + 4 * i][3], bits(1.0f));
    EXPECT_EQ(w[12 + 4 * i][2], bits(1.0f));
    EXPECT_EQ(w[12 + 4 * i][3], CLIP_RESTART);
  }
  EXPECT_EQ(w[22][3], 0x13000000u);
}

// ---- seeded random strips against random planes ----

using V3 = std::array<double, 3>;
double tri_area(const V3& a, const V3& b, const V3& c) {
  const V3 u = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const V3 x = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  return 0.5 * std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
}
// Area of the part of a triangle on the inside of the plane.
double clipped_area(const V3 t[3], const float pl[4]) {
  // Goes round the edges, keeping inside corners and adding a point where an edge crosses. One
  // inside corner gives 3 points, two give 4, and none gives an empty polygon with area 0.
  std::vector<V3> poly;
  auto d = [&](const V3& p) { return pl[0] * p[0] + pl[1] * p[1] + pl[2] * p[2] + double(pl[3]); };
  for (int i = 0; i < 3; ++i) {
    const V3 &a = t[i], &b = t[(i + 1) % 3];
    const double da = d(a), db = d(b);
    if (da >= 0) poly.push_back(a);
    if ((da >= 0) != (db >= 0)) {
      // The ends lie on different sides, so the divisor cannot be 0. With da = 1 and db = -3 the
      // crossing is at s = 0.25.
      const double s = da / (da - db);
      poly.push_back({a[0] + (b[0] - a[0]) * s, a[1] + (b[1] - a[1]) * s, a[2] + (b[2] - a[2]) * s});
    }
  }
  double area = 0;
  // The clipped triangle is convex, so a fan from its first point covers it without overlap.
  for (size_t i = 2; i < poly.size(); ++i) area += tri_area(poly[0], poly[i - 1], poly[i]);
  return area;
}

TEST_F(ClipTest, RandomStripsKeepTheInsideAreaAndWellFormedHeaders) {
  // The fixed seed makes a failing trial repeatable by its number.
  std::mt19937 rng(74);
  std::uniform_real_distribution<float> u(-10, 10);
  for (int trial = 0; trial < 300; ++trial) {
    const int packets = 1 + trial % 3;
    std::vector<std::vector<uint8_t>> pk;
    double expected = 0;
    for (int p = 0; p < packets; ++p) {
      const int n = 3 + int(rng() % 88);
      std::vector<Vtx> v(n);
      for (auto& x : v) {
        x = vtx(u(rng), u(rng), u(rng));
        x.restart = rng() % 8 == 0;
      }
      pk.push_back(packet(v));
    }
    float pl[4] = {u(rng), u(rng), u(rng), 0};
    const float len = std::sqrt(pl[0] * pl[0] + pl[1] * pl[1] + pl[2] * pl[2]);
    for (int i = 0; i < 3; ++i) pl[i] /= len;
    // Coordinates stay within 10, so no vertex is further than about 17.3 from the origin and an
    // offset of 100 puts everything inside.
    pl[3] = trial % 10 == 0 ? 100.0f : u(rng) * 0.5f;  // now and then everything inside
    for (const auto& b : pk) {
      const Read r = read(b.data());
      for (size_t k = 0; k + 2 < r.verts.size(); ++k) {
        // A restart at vertex k + 2 costs two triangles, the one ending there and the next. With
        // vertex 5 flagged, k = 3 and 4 are skipped and counting resumes with vertices 5, 6, 7.
        if (r.flags[k + 2] & CLIP_RESTART) {
          ++k;
          continue;
        }
        V3 t[3];
        for (int j = 0; j < 3; ++j) t[j] = {r.verts[k + j][0], r.verts[k + j][1], r.verts[k + j][2]};
        expected += clipped_area(t, pl);
      }
    }
    const int last = trial % 2;
    Out o = clip(concat(pk), packets, pl, last);
    double got = 0;
    const uint8_t* q = o.buf.data();
    // The returned count includes the closing packet, which exists only when last is set and
    // something was drawn.
    const int strips = o.written - (last && o.written ? 1 : 0);
    for (int i = 0; i < strips; ++i) {
      const Read r = read(q);
      const uint32_t m = uint32_t(r.verts.size());
      ASSERT_GE(m, 3u);
      ASSERT_LE(m, uint32_t(CLIP_MAX_STRIP));
      EXPECT_EQ(r.qwc, 10 + 4 * m);
      EXPECT_EQ(r.nloop2, m);
      EXPECT_EQ(r.unpack, 0x6C028000u + (m << 18));
      EXPECT_EQ(r.close, i == 0 ? CLIP_MSCAL_FIRST : CLIP_MSCNT);
      // The slack allows for float rounding in the computed crossing points.
      for (const auto& v : r.verts) EXPECT_GE(dist(v, pl), -1e-3f) << "trial " << trial;
      for (size_t k = 0; k + 2 < m; ++k) {
        if (r.flags[k + 2] & CLIP_RESTART) continue;
        V3 t[3];
        for (int j = 0; j < 3; ++j) t[j] = {r.verts[k + j][0], r.verts[k + j][1], r.verts[k + j][2]};
        got += tri_area(t[0], t[1], t[2]);
      }
      q = r.next;
    }
    if (last && o.written) {
      uint32_t tag;
      std::memcpy(&tag, q, 4);
      EXPECT_EQ(tag, 22u | 1u << 28);
      q += 16 * CLIP_CLOSE_QWC;
    }
    // The walk must end exactly where the writer stopped, so no bytes lie between or after the
    // packets.
    EXPECT_EQ(size_t(q - o.buf.data()), o.used);
    EXPECT_NEAR(got, expected, 1e-3 + 1e-4 * expected) << "trial " << trial;
    if (expected == 0) {
      EXPECT_EQ(o.written, 0);
    }
  }
}

// ---- the bounds ----

TEST_F(ClipTest, PacketsBeyondTheScratchAreasAreLeftOutWithOneLine) {
  std::vector<Vtx> big(CLIP_MAX_VERTICES + 1);
  for (int i = 0; i < int(big.size()); ++i) big[i] = vtx(float(i), float(i % 2), 1);
  const auto small = packet({vtx(0, 0, 1), vtx(1, 0, 1), vtx(2, 1, 1)});
  // The small packet sits between two oversized ones, so a drop must not stop the packets after
  // it. Two drops are counted but share one log line.
  const auto in = concat({packet(big), small, packet(big)});
  const float plane[4] = {0, 0, 1, 0};
  LogCapture log;
  Out o = clip(in, 3, plane, 0);
  EXPECT_EQ(o.written, 1);
  EXPECT_EQ(read(o.buf.data()).verts.size(), 3u);
  EXPECT_EQ(g_clip_drops.big_packets, 2);
  EXPECT_EQ(log.starting("clip: ").size(), 1u);
  // Exactly the limit is clipped.
  std::vector<Vtx> full(big.begin(), big.end() - 1);
  EXPECT_GT(clip(packet(full), 1, plane, 0).written, 0);
}

TEST_F(ClipTest, OutputStopsAtTheEndOfItsRoom) {
  // A zig-zag across the plane: every triangle starts a packet of its own.
  std::vector<Vtx> v;
  for (int i = 0; i < 60; ++i) v.push_back(vtx(float(i), i % 2 ? 1.0f : -1.0f, float(i % 3)));
  const auto in = concat({packet(v), packet(v)});
  const float plane[4] = {0, 1, 0, 0};
  const Out all = clip(in, 2, plane, 1);
  ASSERT_GT(all.written, 50);
  // A three-vertex strip packet takes 368 bytes, as does the closing packet. So 0 and 468 bytes
  // hold no strip with its close, 1000 holds one but not two, and the last size is one byte short
  // of everything.
  for (size_t room : {size_t(0), size_t(16 * CLIP_CLOSE_QWC + 100), size_t(1000), all.used - 1}) {
    DF_MkDL_ClipReset();
    LogCapture log;
    Out o = clip(in, 2, plane, 1, room);
    EXPECT_LE(o.used, room);
    EXPECT_LT(o.written, all.written);
    // Two packets go in, but the shortage is counted once for the whole object.
    EXPECT_EQ(g_clip_drops.short_objects, 1) << room;
    EXPECT_EQ(log.starting("clip: ").size(), 1u);
    if (o.written) {  // what was written is the start of the full output, closed as usual
      EXPECT_EQ(0, std::memcmp(o.buf.data(), all.buf.data(), o.used - 16 * CLIP_CLOSE_QWC));
      uint32_t tag;
      std::memcpy(&tag, o.buf.data() + o.used - 16 * CLIP_CLOSE_QWC, 4);
      EXPECT_EQ(tag, 22u | 1u << 28);
    }
  }
}

}  // namespace
