// The environment ball: its packets and its per-view matrices.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "src/camera/cam.h"
#include "src/gfx/draw.h"
#include "src/gfx/envbl.h"
#include "src/gfx/mdlfile.h"
#include "src/gfx/mkdl.h"
#include "src/gfx/model.h"
#include "src/gfx/vu1mpg.h"
#include "src/main/loopsortie.h"
#include "src/stage/stage.h"
#include "tests/support/dl_walker.h"
#include "tests/support/log_capture.h"
#include "tests/support/rq_fresh.h"

namespace {

// One strip of the fixture: n vertices whose indices run upward from first_index. A different tex0
// keeps a strip from sharing the packet before it.
struct StripSpec {
  int n;
  uint32_t tex0 = 0x1000;
  int first_index = 0;
};

// A one-object ball; fixtures the code follows 32-bit pointers into live in static storage.
alignas(16) uint8_t g_strips[64 * 1024];
alignas(16) float g_vertices[256][4];
alignas(16) Tp2ObjSt g_rec;
// The 64 bytes past the packet limit are a guard zone, filled with a pattern when the build is
// made to run out of room.
alignas(16) uint8_t g_out[ENVBALL_PACKET_BYTES + 64];
StModel g_ball;

// Lays out strips as the builder reads them: a 32-byte header, then 16 bytes per vertex with the
// index at 0 and ST at 8. `vertices` is just the count the record declares; the array behind it
// keeps 256 entries, so a lower count makes an index invalid without leaving the fixture's memory.
void make_ball(const std::vector<StripSpec>& strips, uint16_t vertices = 256) {
  std::memset(g_strips, 0, sizeof g_strips);
  for (int i = 0; i < 256; ++i) {
    // x equals the index, so a position found in a packet tells which vertex it came from.
    g_vertices[i][0] = float(i), g_vertices[i][1] = float(-i), g_vertices[i][2] = 0.5f, g_vertices[i][3] = 1.0f;
  }
  uint8_t* p = g_strips;
  for (const StripSpec& s : strips) {
    const uint16_t n = uint16_t(s.n), prim = 0x5C;
    std::memcpy(p, &n, 2);
    std::memcpy(p + 6, &prim, 2);
    std::memcpy(p + 8, &s.tex0, 4);
    const uint32_t tex1 = 0x60;
    std::memcpy(p + 24, &tex1, 4);
    for (int k = 0; k < s.n; ++k) {
      const int32_t index = s.first_index + k;
      const float st[2] = {0.25f * float(k), 0.5f};
      std::memcpy(p + 32 + 16 * k, &index, 4);
      std::memcpy(p + 32 + 16 * k + 8, st, 8);
    }
    // A vertex takes 32 bytes of the strip in all, though the entries filled above cover the first
    // 16 * n. The rest stays zero, and the step must count it to land on the next header: 20
    // vertices advance 672 bytes.
    p += 32 + 32 * s.n;
  }
  g_rec = Tp2ObjSt{};
  g_rec.lists = uint16_t(strips.size());
  g_rec.list = g_strips;
  g_rec.items1 = vertices;
  g_rec.item1 = reinterpret_cast<uint8_t*>(g_vertices);
  g_ball = StModel{};
  g_ball.obj_num = 1;
  g_ball.rest = reinterpret_cast<OmdRestSt*>(&g_rec);
}

// Word w of quadword qw, copied out with memcpy so that byte buffers can be read without aliasing
// trouble.
uint32_t word(const uint8_t* p, int qw, int w) {
  uint32_t v;
  std::memcpy(&v, p + 16 * qw + 4 * w, 4);
  return v;
}

// The packets written: start of each, walking by the DMA tags' QWC.
std::vector<const uint8_t*> packets(const uint8_t* end) {
  std::vector<const uint8_t*> out;
  // QWC does not count the tag itself, hence the 1 added: a 20-vertex packet has QWC 90 and the
  // next starts 91 quadwords on.
  for (const uint8_t* p = g_out; p < end; p += 16 * (1 + (word(p, 0, 0) & 0xFFFF))) out.push_back(p);
  return out;
}

class EnvBall : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh();
    Draw_ResetState();
    EnvBall_Reset();
  }
};

TEST_F(EnvBall, NoObjectsWritesNothing) {
  make_ball({});
  g_ball.obj_num = 0;
  EXPECT_EQ(OutputOMD_EnvBall(&g_ball, g_out), g_out);
  EXPECT_FALSE(g_ball.packet);
  // Initialising a ball without packets must still leave an identity matrix.
  DF_EnvBallInit(&g_ball);
  EXPECT_EQ(g_ball.mtx[0][0], 1.0f);
  EXPECT_EQ(g_ball.mtx[3][3], 1.0f);
  EXPECT_EQ(g_ball.mtx[3][0], 0.0f);
}

// Two strips of 30 would make 60 vertices and so split, while 20 and 30 share one packet of 50. In
// the last case the 58-vertex strip is skipped without ending the packet, so the strips on either
// side of it still join.
TEST_F(EnvBall, StripsShareAPacketUpTo57Vertices) {
  struct Case {
    std::vector<StripSpec> strips;
    std::vector<int> vertices;  // per packet
  } cases[] = {
      {{{30}, {30}}, {30, 30}},
      {{{20}, {30}}, {50}},
      {{{20}, {30, 0x2000}}, {20, 30}},  // other texture
      {{{20}, {58}, {30}}, {50}},        // a strip above 57 vertices is left out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vertices.size());
    make_ball(c.strips);
    LogCapture log;
    const uint8_t* end = OutputOMD_EnvBall(&g_ball, g_out);
    EXPECT_EQ(g_ball.packet.get(), g_out);
    const auto pk = packets(end);
    ASSERT_EQ(pk.size(), c.vertices.size());
    for (size_t i = 0; i < pk.size(); ++i) {
      const uint32_t n = uint32_t(c.vertices[i]);
      const uint8_t* p = pk[i];
      // The last packet carries DMA tag id 6 (ret) and those before it id 1 (cnt), so a display
      // list can call the whole run and get control back. For 50 vertices QWC is 10 + 200 = 210.
      EXPECT_EQ(word(p, 0, 0), (i + 1 == pk.size() ? 6u : 1u) << 28 | (10 + 4 * n));
      EXPECT_EQ(word(p, 1, 3), 0x6C05C100u);
      // The unpack covers the two GIF tags and four quadwords per vertex: 4 * 50 + 2 = 202.
      EXPECT_EQ(word(p, 7, 3), 0x6C00C000u | (4 * n + 2) << 16);
      EXPECT_EQ(word(p, 8, 0) & 0x7FFF, n);
      EXPECT_EQ(word(p, 9, 0) & 0x7FFF, n);
      // The strip's prim 0x5C has the blend bit 0x40. The first tag drops it, giving 0x1C; the
      // second keeps it and adds fog 0x20 and context 0x200, giving 0x27C.
      EXPECT_EQ((word(p, 8, 1) >> 15) & 0x7FF, 0x1Cu);   // without blending
      EXPECT_EQ((word(p, 9, 1) >> 15) & 0x7FF, 0x27Cu);  // fog, blending, context 2
      // The first packet starts the microprogram with MSCAL and later ones resume it with MSCNT,
      // so they depend on running in order.
      EXPECT_EQ(word(p, 10 + 4 * int(n), 3), i == 0 ? 0x14000200u : 0x17000000u);
    }
    if (c.vertices == std::vector<int>{50}) {
      // The appended strip restarts: flags on its first two vertices only.
      for (int k = 0; k < 50; ++k) EXPECT_EQ(word(pk[0], 10 + 4 * k + 2, 3), k == 20 || k == 21 ? 0x8000u : 0u) << k;
      // Packet vertex 25 is entry 5 of the second strip, whose indices start again at 0, so it
      // must hold the position of vertex 5.
      EXPECT_EQ(word(pk[0], 10 + 4 * 25, 0), word(reinterpret_cast<const uint8_t*>(g_vertices), 5, 0));
    }
    EXPECT_EQ(log.starting("envbl: ").size(), c.strips.size() == 3 ? 1u : 0u);
  }
}

TEST_F(EnvBall, DamagedStripsStopTheBuild) {
  // A vertex index outside the vertex array.
  make_ball({{20}, {10, 0x1000, 250}}, 255);
  LogCapture log;
  const auto pk = packets(OutputOMD_EnvBall(&g_ball, g_out));
  ASSERT_EQ(pk.size(), 1u);
  EXPECT_EQ(word(pk[0], 0, 0) & 0xFFFF, 10u + 80);
  EXPECT_EQ(word(pk[0], 0, 0) >> 28, 6u);
  EXPECT_EQ(log.starting("envbl: ").size(), 1u);
  // Packets past the packet buffer: 57-vertex packets of 239 quadwords each, five fit.
  std::vector<StripSpec> many;
  // Each strip gets its own texture and its own full packet of 239 quadwords, or 3824 bytes.
  for (int i = 0; i < 8; ++i) many.push_back({57, 0x1000u + uint32_t(i)});
  make_ball(many);
  log.clear();
  std::memset(g_out + ENVBALL_PACKET_BYTES, 0xEE, 64);
  const uint8_t* end = OutputOMD_EnvBall(&g_ball, g_out);
  EXPECT_LE(end, g_out + ENVBALL_PACKET_BYTES);
  EXPECT_EQ(packets(end).size(), 5u);
  EXPECT_EQ(g_out[ENVBALL_PACKET_BYTES], 0xEE);
  EXPECT_EQ(log.starting("envbl: ").size(), 1u);
}

TEST_F(EnvBall, EveryViewUsesViewZerosCameraAngles) {
  make_ball({{20}});
  OutputOMD_EnvBall(&g_ball, g_out);
  DF_EnvBallInit(&g_ball);
  const int saved[2] = {ViewCamID[0], ViewCamID[1]};
  // The two views get different cameras on purpose: the matrices can agree below only if view 1
  // also takes its angles from view 0's camera.
  ViewCamID[0] = 2, ViewCamID[1] = 3;
  CAM[2].pitch = 0.3f, CAM[2].yaw = -1.1f;
  CAM[3].pitch = 1.0f, CAM[3].yaw = 2.0f;
  alignas(16) static uint32_t list[4 * 512];
  for (int view = 0; view < 2; ++view) {
    uint32_t* c = list;
    DF_MkDL_EnvBall(&c, view, 0x3C00, 0x3BC0, &g_ball);
    GL_EndList(&c);
    dlw::Walker wk;
    wk.label(g_pmpgVu1EnvBall, "EnvBall");
    wk.label(g_pmpgVu12f, "2f");
    wk.label(g_out, "ball");
    const dlw::Walk w = wk.walk(list);
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(w.calls(), (std::vector<std::string>{"EnvBall", "ball", "2f"}));
    // ZBUF_1 and TEST_1 after the two drawing environments: the ball's depth area, then the screen's.
    const auto z = w.regs(0x4E), t = w.regs(0x47);
    ASSERT_GE(z.size(), 2u);
    // The first value's page is the block address passed in divided by 32: 0x3BC0 / 32 = 0x1DE.
    EXPECT_EQ(std::vector<uint64_t>(z.end() - 2, z.end()), (std::vector<uint64_t>{0x310001DEull, 0x31000070ull}));
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), 0x51000u);
    ASSERT_EQ(w.unpacks(0x000).size(), 1u);
    ASSERT_EQ(w.unpacks(0x004).size(), 1u);
    EXPECT_TRUE(w.unpacks(0x000)[0]->referenced);
  }
  EXPECT_EQ(std::memcmp(envmatrix2[BuffID & 1][0], envmatrix2[BuffID & 1][1], 64), 0);
  // And the angles matter: another camera for view 0 gives another matrix.
  const float(*m)[4] = envmatrix2[BuffID & 1][0];
  // The next build writes into the same slot of envmatrix2, so the old matrix has to be copied
  // first.
  float before[4][4];
  std::memcpy(before, m, sizeof before);
  ViewCamID[0] = 3;
  uint32_t* c = list;
  DF_MkDL_EnvBall(&c, 0, 0x3C00, 0x3BC0, &g_ball);
  EXPECT_NE(std::memcmp(before, m, sizeof before), 0);
  // View and camera state is global and would otherwise leak into later tests.
  ViewCamID[0] = saved[0], ViewCamID[1] = saved[1];
  CAM[2] = CameraSt{}, CAM[3] = CameraSt{};
}

}  // namespace
