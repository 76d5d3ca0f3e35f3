// Display-list packet words (golden words written out here), the VU0-style helpers and the
// viewports, whose matrix lists are kicked into a real render queue.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstring>
#include <vector>

#include "lib/vu0/vu0.h"
#include "runtime/plat/lowmem.h"
#include "runtime/rq/rq_int.h"
#include "src/gfx/dfunc.h"
#include "src/main/memm.h"
#include "tests/support/rq_fresh.h"

namespace {

using Words = std::vector<uint32_t>;

uint32_t fbits(float f) { return std::bit_cast<uint32_t>(f); }

// A low, aligned word buffer that list writers append to.
struct List {
  static constexpr size_t WORDS = 1024;
  uint32_t* base = static_cast<uint32_t*>(plat_low_alloc(WORDS * 4));
  uint32_t* cur = base;
  List() { std::memset(base, 0xEE, WORDS * 4); }
  ~List() { plat_low_free(base, WORDS * 4); }
  Words words() const { return Words(base, cur); }
};

TEST(PacketWords, MakersPackTheirFields) {
  struct Case {
    int nloop, eop, prim, flg, nreg;
    uint32_t w0, w1;
  };
  // PRE (bit 46) only with a non-zero PRIM; NLOOP masked to 15 bits, PRIM to 11, FLG to 2.
  for (const Case c : {Case{1, 1, 0, 0, 1, 0x00008001u, 0x10000000u},
                       Case{2, 0, 6, 0, 2, 0x00000002u, 0x20034000u},
                       Case{0x8003, 1, 0x156, 2, 3, 0x00008003u, 0x38AB4000u},
                       Case{1, 0, 0xFFF, 7, 0x1F, 0x00000001u, 0xFFFFC000u}}) {
    SCOPED_TRACE(c.prim);
    uint32_t q[4];
    EXPECT_EQ(MakeGIF(q, c.nloop, c.eop, c.prim, c.flg, c.nreg, 0x43, 0x12), q + 4);
    EXPECT_EQ(Words(q, q + 4), (Words{c.w0, c.w1, 0x43, 0x12}));
  }
  uint32_t q[4];
  // 0x12345 keeps its low 16 bits, 0x2345, and ID 0xB its low three, 3, which go to bit 28.
  EXPECT_EQ(MakeDMA(q, 0x12345, 0xB), q + 4);  // ID to 3 bits, QWC to 16
  EXPECT_EQ(Words(q, q + 4), (Words{0x30002345u, 0, 0, 0}));
  // The register number is passed first but stored after the data, as the GIF's A+D format
  // expects.
  MakeREGS(q, 0x47, 0, 0x30000, 0);
  EXPECT_EQ(Words(q, q + 4), (Words{0x30000, 0, 0x47, 0}));
  MakePACKET(q, 1, 2, 3, 4);
  EXPECT_EQ(Words(q, q + 4), (Words{1, 2, 3, 4}));
}

TEST(PacketWords, SyncEndRegistersAndVectors) {
  List l;
  GL_Sync(&l.cur);
  // GL_EndList returns the advanced position: 8 words of sync and 4 of the return tag.
  EXPECT_EQ(GL_EndList(&l.cur), l.base + 12);
  GL_SetRegister(&l.cur, 0x42, 0, 0x44, 0x80);
  // Pairs are data first, then register number, the order in which they appear in the packet.
  const uint64_t pairs[2][2] = {{0x30000, 0x47}, {0x1, 0x3F}};
  GL_SetRegisters(&l.cur, pairs, 2);
  // The VIF code sits in the last word of its quadword so that the GIF tag after it is aligned.
  // For one register DIRECTHL counts 2 quadwords, tag and data, and the DMA tag one more for the
  // VIF code; two registers make 3 and 4.
  EXPECT_EQ(l.words(), (Words{0x10000001, 0, 0, 0, 0, 0, 0, 0x11000000,  // cnt 1: FLUSH
                              0x60000000, 0, 0, 0,                       // ret
                              0x10000003, 0, 0, 0, 0, 0, 0, 0x51000002, 0x00008001, 0x10000000, 0xE, 0, 0x44, 0x80,
                              0x42, 0,
                              0x10000004, 0, 0, 0, 0, 0, 0, 0x51000003, 0x00008002, 0x10000000, 0xE, 0, 0x30000, 0,
                              0x47, 0, 1, 0, 0x3F, 0}));

  List v;
  alignas(16) static float vec[4] = {1, 2, 3, 4};
  // This form stores a reference to vec, which must stay in place until the list is sent.
  // GL_LoadVector2 copies the four floats into the list instead.
  GL_LoadVector(&v.cur, 0x10, vec);
  GL_LoadVector2(&v.cur, 0x3FF, vec);
  EXPECT_EQ(v.words(), (Words{0x10000001, 0, 0, 0, 0, 0, 0, 0x6C010010, 0x30000001, gaddr(vec), 0, 0,
                              0x10000002, 0, 0, 0, 0, 0, 0, 0x6C0103FF, fbits(1), fbits(2), fbits(3), fbits(4)}));
}

TEST(PacketWords, MatricesAppendNothingForNone) {
  alignas(16) static float m[2][4][4] = {};
  List l;
  // A count of zero or less must leave cur where it was, with no empty packet.
  GL_LoadMatrices(&l.cur, 0x20, m, 0);
  GL_LoadMatrices(&l.cur, 0x20, m, -1);
  EXPECT_EQ(l.cur, l.base);
  GL_LoadMatrices(&l.cur, 0x20, m, 2);
  // Set before GL_LoadMatrix2, which copies the values at the call. The earlier reference to m
  // holds just its address.
  m[0][3][3] = 5.0f;
  GL_LoadMatrix2(&l.cur, 0x1C, m[0]);
  Words want = {0x10000001, 0, 0, 0, 0, 0, 0, 0x6C080020, 0x30000008, gaddr(m), 0, 0,
                0x10000005, 0, 0, 0, 0, 0, 0, 0x6C04001C};
  for (int i = 0; i < 15; ++i) want.push_back(0);
  want.push_back(fbits(5.0f));
  EXPECT_EQ(l.words(), want);
}

TEST(PacketWords, FourBitImageUsesBufferWidthTwoThenItsPalette) {
  alignas(16) static uint8_t image[32 * 8 / 2], palette[64];
  List l;
  // The first DIRECTHL counts the 6 setup quadwords and the 8 of pixels, although the pixels
  // arrive through a separate ref tag. The palette's count is 4 + 6 = 10 in the same way.
  GL_LoadImage4b(&l.cur, image, 0x1000, 32, 8, palette, 0x2000);
  // 32 x 8 4-bit pixels: 8 quadwords; the palette an 8 x 2 32-bit image of 4 quadwords.
  const Words want = {
      0x10000007, 0, 0, 0, 0, 0, 0, 0x5100000E, 0x00000004, 0x10000000, 0xE, 0,  // DIRECTHL 8 + 6, tag NLOOP 4
      0x14000000, 0x14021000, 0x50, 0,  // BITBLTBUF: PSMT4 both ways, block 0x1000, width 2
      0, 0, 0x51, 0, 32, 8, 0x52, 0, 0, 0, 0x53, 0,                               // TRXPOS, TRXREG, TRXDIR
      0x00008008, 0x08000000, 0, 0,                                               // IMAGE, 8 quadwords
      0x30000008, gaddr(image), 0, 0,                                             // ref of the pixels
      0x10000007, 0, 0, 0, 0, 0, 0, 0x5100000A, 0x00000004, 0x10000000, 0xE, 0,
      0, 0x00012000, 0x50, 0,  // PSMCT32, block 0x2000, width 1
      0, 0, 0x51, 0, 8, 2, 0x52, 0, 0, 0, 0x53, 0,
      0x00008004, 0x08000000, 0, 0,
      0x30000004, gaddr(palette), 0, 0};
  EXPECT_EQ(l.words(), want);

  List w;
  // 16 x 4 pixels of 32 bits are 256 bytes, or 16 quadwords, so DIRECTHL counts 22. Only the
  // address enters the list, so the array need not be that large.
  GL_LoadImage(&w.cur, image, 0x80, 16, 4);
  const Words image32 = {0x10000007, 0, 0, 0, 0, 0, 0, 0x51000016, 0x00000004, 0x10000000, 0xE, 0,
                         0, 0x00010080, 0x50, 0, 0, 0, 0x51, 0, 16, 4, 0x52, 0, 0, 0, 0x53, 0,
                         0x00008010, 0x08000000, 0, 0, 0x30000010, gaddr(image), 0, 0};
  EXPECT_EQ(w.words(), image32);
}

TEST(PacketWords, DrawEnvironmentAndItsClearSprite) {
  const int32_t clear[4] = {10, 20, 30, 40};
  List l;
  GL_SetDrawEnv1(&l.cur, 100, 50, 0, 0x1180, clear);
  const Words w = l.words();
  // 11 quadwords of environment, then 7 for the clear: two for the DMA tag and VIF code, a GIF
  // tag, and colour and corner twice.
  ASSERT_EQ(w.size(), 4u * (11 + 7));
  EXPECT_EQ(Words(w.begin(), w.begin() + 12), (Words{0x1000000A, 0, 0, 0, 0, 0, 0, 0x51000009, 0x00008008,
                                                     0x10000000, 0xE, 0}));
  // FRAME_1: page 0x1180 / 32, width 100 / 64, PSMCT32; XYOFFSET_1 centres 100 x 50 on 2048.
  EXPECT_EQ(Words(w.begin() + 12, w.begin() + 16), (Words{0x0001008C, 0, 0x4C, 0}));
  EXPECT_EQ(Words(w.begin() + 20, w.begin() + 24), (Words{(2048 - 50) * 16, (2048 - 25) * 16, 0x18, 0}));
  // The scissor limits are inclusive, so 100 x 50 ends at 99 and 49.
  EXPECT_EQ(Words(w.begin() + 24, w.begin() + 28), (Words{99u << 16, 49u << 16, 0x40, 0}));
  // The clear: colour, corner, colour, corner; corners on whole pixels around 0x8000.
  const Words clearWords = {0x10000006, 0, 0, 0, 0, 0, 0, 0x51000005, 0x00000002, 0x20034000, 0x41, 0,
                            10, 20, 30, 40, 0x8000 - 800, 0x8000 - 400, 16 << 4, 16 << 4,
                            10, 20, 30, 40, 0x8000 + 800, 0x8000 + 400, 16 << 4, 16 << 4};
  EXPECT_EQ(Words(w.end() - 28, w.end()), clearWords);
  List odd;
  GL_SetDrawEnv1(&odd.cur, 101, 51, 0, 0, clear);  // 808 and 408 round down to whole pixels
  // 0x8000 - 808 is 1997.5 pixels and is cut to 1997 * 16. The opposite corner on the next checked
  // line, 2073.5 pixels, drops to 2073 * 16.
  EXPECT_EQ(odd.words()[4 * 15], uint32_t(0x8000 - 808) & ~0xFu);
  EXPECT_EQ(odd.words()[4 * 17 + 1], uint32_t(0x8000 + 408) & ~0xFu);
  List none;
  GL_SetDrawEnv1(&none.cur, 100, 50, 0, 0x1180, nullptr);
  // Without a clear colour the sprite packet is left out entirely.
  EXPECT_EQ(none.cur - none.base, 4 * 11);
}

TEST(PacketWords, RectUvAddsPrimBits) {
  const int32_t rect[4] = {0x7000, 0x7100, 0x7200, 0x7300};
  // Texture coordinates are scaled by 16: 1.5 becomes 24 and 65.25 becomes 1044. 3e9 does not fit
  // and saturates to the largest int instead of wrapping.
  const float uv[4] = {1.5f, 2.0f, 65.25f, 3e9f};
  List l;
  GL_RectUV(&l.cur, rect, uv, 0x40);  // alpha blending
  EXPECT_EQ(l.words(), (Words{0x10000006, 0, 0, 0, 0, 0, 0, 0x51000005,
                              0x00008002, 0x20000000u | (0x156u >> 1) << 16 | 0x4000, 0x43, 0,  // PRIM 0x156
                              24, 32, 0, 0, 0x7000, 0x7100, 0xFFFFFF0, 0x100,
                              1044, 0x7FFFFFFF, 0, 0, 0x7200, 0x7300, 0xFFFFFF0, 0x100}));
}

TEST(Vu0Helpers, PerspectiveSaturatesOnTheEyePlane) {
  // A unit matrix changed so that w' is the point's z. A point with z = 0 then has to be divided
  // by zero.
  sceVu0UnitMatrix(g_vu0_macro.vf + VU0_MACRO_MATRIX);
  g_vu0_macro.vf[VU0_MACRO_MATRIX + 2][3] = 1.0f;  // w' = z
  g_vu0_macro.vf[VU0_MACRO_MATRIX + 3][3] = 0.0f;
  int32_t out[4];
  float v[4];
  const float p[4] = {2.0f, -3.0f, 0.0f, 1.0f};
  gfxvu0_RotTransPers(out, v, p);
  // The quotient saturates to the largest float, so the integers clamp by sign. The zero z stays
  // 0.
  EXPECT_EQ(Words(out, out + 4), (Words{0x7FFFFFFF, 0x80000000u, 0, 0x7FFFFFFF}));
  EXPECT_EQ(v[3], FLT_MAX);
  EXPECT_EQ(g_vu0_macro.q, FLT_MAX);
  // The accumulator keeps the transformed position from before the division.
  EXPECT_EQ(g_vu0_macro.acc[0], 2.0f);
  const float q[4] = {2.0f, -3.0f, 4.0f, 1.0f};
  gfxvu0_RotTransPers(out, v, q);
  // With w' = 4 the quotient is 0.25, so 2, -3, 4 become 0.5, -0.75, 1. The integers are these
  // times 16, with the quotient itself last.
  EXPECT_EQ(Words(out, out + 4), (Words{8, uint32_t(-12), 16, 4}));
  EXPECT_EQ(v[0], 0.5f);
  EXPECT_EQ(g_vu0_macro.acc[3], 4.0f);
}

TEST(Vu0Helpers, LookAtMatchesAWrittenOutView) {
  // From (0, 0, -10) at the origin, up +y: x stays x, y stays y, z grows along the view.
  float m[4][4];
  EXPECT_EQ(gluLookAtF(m, 0, 0, -10, 0, 0, 0, 0, 1, 0), m);
  // Translation is in the last row, so the eye's z of -10 maps to -10 + 10 = 0.
  const float want[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 10, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(m[i][j], want[i][j]) << i << j;
  // Looking down +x from (5, 2, 0): S = up x F = -z, U = F x S = y, F = x.
  gluLookAtF(m, 5, 2, 0, 9, 2, 0, 0, 1, 0);
  // The target (9, 2, 0) maps to y = 2 - 2 = 0 and z = 9 - 5 = 4, its distance from the eye.
  const float side[4][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, -2, -5, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(m[i][j], side[i][j]) << i << j;
  // Target at the eye: every axis normalises with the largest float, giving zeros, not NaN.
  gluLookAtF(m, 1, 2, 3, 1, 2, 3, 0, 1, 0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m[i][j], i == 3 && j == 3 ? 1.0f : 0.0f) << i << j;
}

// ---------------------------------------------------------------- viewports

class Viewports : public ::testing::Test {
 protected:
  // The general buffer is set up before the viewports are reset, and DF_VP_New takes its records
  // from it.
  void SetUp() override {
    Memm_InitGeneralBuffer();
    DF_VP_Reset();
  }
  void TearDown() override { DF_VP_Reset(); }
  // Gives the 16 elements consecutive values. Callers choose bases far enough apart that two
  // matrices of one test do not match.
  static void fill(float m[4][4], float base) {
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = base + float(i);
  }
};

TEST_F(Viewports, NewRecordsAreZeroedAlignedAndTheirPacketsReferenceTheMatrices) {
  // Dirties the memory the next records take, so the zeros checked below must have been written by
  // DF_VP_New.
  std::memset(Memm_GetNext(), 0x5A, 4096);
  StViewport* vp = DF_VP_New(4);
  ASSERT_NE(vp, nullptr);
  EXPECT_EQ(VPTop, vp);
  EXPECT_EQ(VPNum, 4);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(vp) % 16, 0u);
  EXPECT_EQ(vp[3].side, 0);
  EXPECT_EQ(vp[3].camera.addr, 0u);
  EXPECT_EQ(vp[3].matrix[2][1][3][3], 0.0f);
  for (int side = 0; side < 2; ++side) {
    const uint32_t* p = vp[1].packet[side];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // Kind 0 goes to address 0 and kind 1 to 0x1C, both by reference to this side's matrix, and
    // the final tag returns to the calling list.
    EXPECT_EQ(Words(p, p + 28), (Words{0x10000001, 0, 0, 0, 0, 0, 0, 0x6C040000, 0x30000004,
                                       gaddr(vp[1].matrix[0][side]), 0, 0, 0x10000001, 0, 0, 0, 0, 0, 0,
                                       0x6C04001C, 0x30000004, gaddr(vp[1].matrix[1][side]), 0, 0, 0x60000000, 0,
                                       0, 0}));
  }
  // Asking for none also clears the count, so no index is valid afterwards.
  EXPECT_EQ(DF_VP_New(0), nullptr);
  EXPECT_EQ(VPNum, 0);
}

TEST_F(Viewports, OtherSideHoldsLastFramesMatricesAndOutOfRangeIsIgnored) {
  DF_VP_New(2);
  float a[3][4][4], b[3][4][4], out[4][4];
  for (int k = 0; k < 3; ++k) fill(a[k], 100.0f * float(k)), fill(b[k], 1000.0f + 100.0f * float(k));
  DF_VP_SetMatrix(1, a[0], a[1], a[2]);  // frame 1
  // Setting writes the current side and swapping makes the other one current. After the second
  // set, side argument 0 reads b and 1 still reads a.
  DF_VP_Swap();
  DF_VP_SetMatrix(1, b[0], b[1], b[2]);  // frame 2
  for (int k = 0; k < 3; ++k) {
    DF_VP_GetMatrix(1, out, k, 0);
    EXPECT_EQ(std::memcmp(out, b[k], 64), 0) << k;
    DF_VP_GetMatrix(1, out, k, 1);
    EXPECT_EQ(std::memcmp(out, a[k], 64), 0) << k;
  }
  // Out of range: nothing read or written.
  fill(out, -1.0f);
  float keep[4][4];
  std::memcpy(keep, out, 64);
  // With two viewports, 2 is the first index past the end. 99 and -1 cover far and negative
  // values.
  for (int view : {2, 99, -1}) {
    DF_VP_GetMatrix(view, out, 0, 0);
    DF_VP_SetMatrix(view, b[0], b[1], b[2]);
    DF_VP_SetCamera(view, reinterpret_cast<CameraSt*>(VPTop));
    EXPECT_EQ(DF_VP_GetCamera(view), nullptr);
    uint32_t w[4] = {7, 7, 7, 7}, *c = w;
    DF_VP_MakeDL(&c, view);
    EXPECT_EQ(c, w);
  }
  // The kinds are 0 to 2, so 3 must leave out untouched.
  DF_VP_GetMatrix(0, out, 3, 0);
  EXPECT_EQ(std::memcmp(out, keep, 64), 0);
  auto* cam = reinterpret_cast<CameraSt*>(VPTop + 1);
  DF_VP_SetCamera(1, cam);
  EXPECT_EQ(DF_VP_GetCamera(1), cam);
  EXPECT_EQ(DF_VP_GetCamera(0), nullptr);
}

TEST_F(Viewports, CalledPacketUploadsTheCurrentSideToVu1) {
  rq_fresh();
  DF_VP_New(1);
  float a[3][4][4], b[3][4][4];
  for (int k = 0; k < 3; ++k) fill(a[k], 10.0f * float(k + 1)), fill(b[k], 500.0f + 10.0f * float(k));
  DF_VP_SetMatrix(0, a[0], a[1], a[2]);
  DF_VP_Swap();
  DF_VP_SetMatrix(0, b[0], b[1], b[2]);
  List l;
  DF_VP_MakeDL(&l.cur, 0);
  // After one swap the current side is 1, so the list holds a single call tag to that side's
  // packet.
  EXPECT_EQ(l.words(), (Words{0x50000000, VPTop[0].packet[1].addr, 0, 0}));
  // The called packet returns to the list, which needs an end tag of its own for the transfer to
  // stop there.
  MakeDMA(l.cur, 0, DMA_END);
  l.cur += 4;
  // Written after the call was made: the list references the matrices, it does not copy them.
  b[1][2][2] = 77.0f;
  // No swap in between, so this overwrites the side the list already refers to, and the upload
  // must carry the new 77.
  DF_VP_SetMatrix(0, b[0], b[1], b[2]);
  Rq* rq = yrbo_rq();
  // Channel 1 is VIF1, and 0x105 starts a chain transfer from memory, so the call and ref tags are
  // followed.
  rq_dma_kick(rq, 1, 0x105, 0, 0, gaddr(l.base));
  EXPECT_EQ(std::memcmp(&rq->vu1_mem[0x000], b[0], 64), 0);
  EXPECT_EQ(std::memcmp(&rq->vu1_mem[0x01C], b[1], 64), 0);
  EXPECT_EQ(std::memcmp(&rq->vu1_mem[0x010], b[2], 64) == 0, false);  // kind 2 is not uploaded
}

}  // namespace
