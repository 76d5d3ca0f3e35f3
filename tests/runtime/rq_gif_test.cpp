// GIF paths and GS registers: packet modes, primitive assembly, CLUT loads, transfers, and a
// golden record list for a small frame.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/plat/fs.h"
#include "runtime/rq/rq_gif.h"
#include "runtime/rq/rq_int.h"
#include "tests/support/dma_chain.h"
#include "tests/support/gif_packet.h"
#include "tests/support/tempdir.h"

namespace {

using namespace gif;

// Feeds GIF packets and single register writes to a queue and checks the GS state and the records
// that come out. Packets enter through rqp_gif_transfer, rqp_xgkick or a DMA kick, register writes
// through rqg_write_reg; draws, CLUT loads and transfers then become a header plus fields,
// vertices or upload bytes in the queue's record list. GS registers and the vertex queue live on
// between calls, so the order of writes within a test matters, and tests that reuse a queue clear
// the list between cases. The golden tests run one whole frame and check its hash, dump and
// comparison with a second list.
enum : uint32_t {
  PRIM = 0x00, RGBAQ = 0x01, ST = 0x02, UV = 0x03, XYZF2 = 0x04, XYZ2 = 0x05, TEX0_1 = 0x06,
  TEX0_2 = 0x07, FOG = 0x0A, XYZF3 = 0x0C, XYZ3 = 0x0D, TEX2_1 = 0x16, XYOFFSET_1 = 0x18,
  XYOFFSET_2 = 0x19, PRMODECONT = 0x1A, PRMODE = 0x1B, TEXCLUT = 0x1C, SCISSOR_1 = 0x40,
  TEST_1 = 0x47, FRAME_1 = 0x4C, ZBUF_1 = 0x4E, BITBLTBUF = 0x50, TRXPOS = 0x51, TRXREG = 0x52,
  TRXDIR = 0x53, HWREG = 0x54, SIGNAL = 0x60, FINISH = 0x61, LABEL = 0x62,
};
// GS coordinates have 4 fraction bits, so 2048 is 0x8000. With this offset a register value of
// 0x8000 lands on pixel 0 and 0x8010 on pixel 1.
constexpr uint64_t CENTRE = 0x8000ull | 0x8000ull << 32;  // XYOFFSET at (2048, 2048)

// The index is not checked, so tests assert the record count first where a missing record is
// possible. The reference points into the list's own storage.
const RqRecHeader& hdr(const Rq* rq, uint32_t i) {
  return reinterpret_cast<const RqRecHeader*>(rq->rec->headers.data)[i];
}
// field_offset is added before the cast to 64-bit words, so it is not a count of fields.
const uint64_t* fld(const Rq* rq, uint32_t i) {
  return reinterpret_cast<const uint64_t*>(rq->rec->fields.data + hdr(rq, i).field_offset);
}
// first_vert indexes the vertex array shared by all records; v counts from the start of this
// record.
const RqVert& vert(const Rq* rq, uint32_t rec, uint32_t v) {
  return reinterpret_cast<const RqVert*>(rq->rec->verts.data)[hdr(rq, rec).first_vert + v];
}

class RqGif : public ::testing::Test {
 protected:
  void SetUp() override {
    RqOptions o{};
    rq = rq_create(&o);
    rqg_write_reg(rq, XYOFFSET_1, CENTRE);
  }
  void TearDown() override { rq_destroy(rq); }
  // Returns the number of quadwords taken, which falls short of the size when path 1 stops at EOP.
  uint32_t send(const std::vector<RqQw>& v, int32_t path = 3) {
    return rqp_gif_transfer(rq, path, v.data(), static_cast<uint32_t>(v.size()));
  }
  void reg(uint32_t r, uint64_t v) { rqg_write_reg(rq, static_cast<int32_t>(r), v); }
  // x/y of every recorded vertex of record 0, in pixels.
  std::vector<std::pair<int, int>> xy(uint32_t rec = 0) {
    std::vector<std::pair<int, int>> out;
    // Recorded positions already have XYOFFSET taken off and still carry 4 fraction bits. Dividing
    // by 16 drops the fraction, so the cases compared this way use whole pixels.
    for (uint32_t i = 0; i < hdr(rq, rec).nverts; i++)
      out.push_back({vert(rq, rec, i).x / 16, vert(rq, rec, i).y / 16});
    return out;
  }
  Rq* rq = nullptr;
};

TEST_F(RqGif, PreWritesPrimOnlyInPackedMode) {
  // NLOOP is 0, so the packet has no data, yet the tag itself must still write PRIM.
  send({tag(0, false, PACKED, 1, D_NOP, 6)});
  EXPECT_EQ(rq->prim, 6u);
  send({tag(0, false, REGLIST, 1, D_NOP, 3)});
  EXPECT_EQ(rq->prim, 6u);
  EXPECT_FLOAT_EQ(rq->q, 1.0f);
}

TEST_F(RqGif, Nreg0MeansSixteenDescriptors) {
  // 16 RGBAQ descriptors, one loop: all sixteen quadwords are register data.
  std::vector<RqQw> v{tag(1, false, PACKED, 0, 0x1111111111111111ull)};
  // The red values 0 to 15 tell the loops apart: 15 at the end shows that the sixteenth quadword
  // was taken as data and not as a tag.
  for (uint32_t i = 0; i < 16; i++) v.push_back(rgbaq(i, 0, 0, 0));
  v.push_back(tag(0, false, PACKED, 1, D_NOP, 1));  // the next tag is read as a tag
  send(v);
  EXPECT_EQ(rq->gs_reg[RGBAQ] & 0xFF, 15u);
  EXPECT_EQ(rq->prim, 1u);
  EXPECT_EQ(rq->gif[2].active, 0);
}

TEST_F(RqGif, ReglistSkipsDescriptorsEAndFButCountsThem) {
  // Descriptors RGBAQ, A+D (skipped), NOP (skipped), UV; one loop of two quadwords.
  send({tag(1, false, REGLIST, 4, 0x3FE1ull), qw64(0x11, 0x22), qw64(0x33, 0x44)});
  // Descriptors are read from the low nibble up: 0x3FE1 is 1, E, F, 3. The four halves 0x11, 0x22,
  // 0x33, 0x44 pair with them in turn, so UV gets 0x44 only if E and F used up theirs.
  EXPECT_EQ(rq->gs_reg[RGBAQ], 0x11u);
  EXPECT_EQ(rq->gs_reg[UV], 0x44u);
  EXPECT_EQ(rq->gs_reg[0x0E], 0u);
  // NREG 1, three loops: the second half of the last quadword is ignored.
  send({tag(3, false, REGLIST, 1, D_ST), qw64(1, 2), qw64(3, 0x99)});
  EXPECT_EQ(rq->gs_reg[ST], 3u);
  EXPECT_EQ(rq->gif[2].active, 0);
}

TEST_F(RqGif, Path1StopsAtTheEndOfAnEopPacket) {
  // tag + 2 loops with EOP, then a packet that must not be read.
  std::vector<RqQw> v{tag(2, true, PACKED, 1, D_RGBAQ), rgbaq(1, 0, 0, 0), rgbaq(2, 0, 0, 0),
                      tag(1, true, PACKED, 1, D_RGBAQ), rgbaq(9, 0, 0, 0)};
  // The first packet fills 1020 to 1022. The second has its tag at 1023 and its data at 0, so a
  // kick that ran on past EOP would leave 9 in red instead of 2.
  std::memcpy(&rq->vu1_mem[1020], v.data(), 4 * 16);  // wraps at 1,024 quadwords
  std::memcpy(&rq->vu1_mem[0], &v[4], 16);
  rqp_xgkick(rq, 1020);
  EXPECT_EQ(rq->gs_reg[RGBAQ] & 0xFF, 2u);
  EXPECT_EQ(send(v, 1), 3u);
  // Without EOP the kick goes on into the next packet; an NLOOP 0 tag with EOP ends it.
  std::vector<RqQw> w{tag(1, false, PACKED, 1, D_RGBAQ), rgbaq(5, 0, 0, 0),
                      tag(0, true, PACKED, 1, D_NOP), rgbaq(7, 0, 0, 0)};
  std::memcpy(&rq->vu1_mem[0], w.data(), w.size() * 16);
  rqp_xgkick(rq, 0);
  EXPECT_EQ(rq->gs_reg[RGBAQ] & 0xFF, 5u);
  // The tag, one data quadword and the empty EOP tag; the rgbaq after them is not taken.
  EXPECT_EQ(send(w, 1), 3u);
  // Paths 2 and 3 read on past EOP.
  EXPECT_EQ(send(v, 3), 5u);
  EXPECT_EQ(rq->gs_reg[RGBAQ] & 0xFF, 9u);
}

TEST_F(RqGif, PackedDescriptorsAndQ) {
  uint32_t q;
  float two = 2.0f;
  std::memcpy(&q, &two, 4);
  // The descriptors from the low nibble up are RGBAQ, ST, UV, XYZF2, FOG and NOP, matching the six
  // quadwords below in order.
  send({tag(1, false, PACKED, 6, 0xA4321ull | static_cast<uint64_t>(D_NOP) << 20),
        rgbaq(0x1AB, 0x2CD, 3, 4),               // RGBAQ masks to bytes, Q still 1.0
        qw(0x11, 0x22, q, 0),                    // ST sets Q for the next RGBAQ
        qw(0x7FFFF, 0x4001, 0, 0),               // UV: 14 bits each
        qw(0x12345, 0x6789A, 0xABCDEF0, 0x8FF0),  // XYZF2 fields, ADC
        qw(0, 0, 0, 0x5A0),                      // FOG: bits 4-11 of word 3
        qw(0, 0, 0, 0)});
  // 0x1AB and 0x2CD are cut to 0xAB and 0xCD. The upper half is 1.0, since the ST that changes Q
  // comes after this RGBAQ.
  EXPECT_EQ(rq->gs_reg[RGBAQ], 0x3F800000'0403CDABull);
  EXPECT_EQ(rq->gs_reg[ST], 0x22'00000011ull);
  EXPECT_FLOAT_EQ(rq->q, 2.0f);
  EXPECT_EQ(rq->gs_reg[UV], 0x1u << 16 | 0x3FFF);
  // Z and F sit 4 bits up in their words: 0xABCDEF0 gives 0xABCDEF and 0x8FF0 gives 0xFF. Bit 15
  // of the last word is ADC, which sends the vertex to XYZF3 instead of XYZF2.
  EXPECT_EQ(rq->gs_reg[XYZF3], 0xFF'ABCDEF'789A'2345ull);
  EXPECT_EQ(rq->gs_reg[FOG], 0x5Aull << 56);
  send({tag(1, false, PACKED, 3, 0x5E1ull), rgbaq(1, 2, 3, 4), qw(0x55, 0x66, 0x4C, 0),
        qw(1, 2, 3, 0x8000)});
  EXPECT_EQ(rq->gs_reg[RGBAQ] >> 32, 0x3F800000u);  // a new tag resets Q to 1.0
  // The A+D quadword names its register in word 2, here 0x4C (FRAME_1), and carries the 64-bit
  // value in words 0 and 1.
  EXPECT_EQ(rq->gs_ctx[0].frame, 0x66'00000055ull);
  EXPECT_EQ(rq->gs_reg[XYZ3], 0x3'0002'0001ull);  // ADC selects XYZ3: nothing drawn
  EXPECT_EQ(rq_rec_count(rq->rec), 0u);
}

TEST_F(RqGif, StripsAndFansRecordInWriteOrder) {
  struct Case {
    uint32_t prim;
    int verts;
    // Strips and fans are written out as separate primitives without swapping vertices: a triangle
    // strip of 5 gives 3 triangles, so 9 vertices, and a fan repeats its first vertex.
    std::vector<std::pair<int, int>> want;
  } cases[] = {
      {4, 5, {{0, 0}, {1, 1}, {2, 2}, {1, 1}, {2, 2}, {3, 3}, {2, 2}, {3, 3}, {4, 4}}},
      {5, 4, {{0, 0}, {1, 1}, {2, 2}, {0, 0}, {2, 2}, {3, 3}}},
      {2, 3, {{0, 0}, {1, 1}, {1, 1}, {2, 2}}},
      {3, 5, {{0, 0}, {1, 1}, {2, 2}}},  // two left over
      {6, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {0, 2, {{0, 0}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prim);
    // Keeps the result in record 0. Vertices left queued by the case before, such as the two spare
    // triangle vertices, go away when the next tag writes PRIM.
    rqr_clear(rq->rec);
    std::vector<RqQw> v{tag(static_cast<uint32_t>(c.verts), false, PACKED, 1, D_XYZ2,
                            static_cast<int32_t>(c.prim))};
    for (int i = 0; i < c.verts; i++) v.push_back(xyz2(i, i, 0));
    send(v);
    ASSERT_EQ(rq_rec_count(rq->rec), 1u);
    EXPECT_EQ(xy(), c.want);
  }
}

TEST_F(RqGif, XyzWithoutDrawingFillsTheQueue) {
  reg(PRIM, 3);
  reg(XYZ3, 0x8000 | 0x8010ull << 16);
  reg(XYZ3, 0x8010 | 0x8000ull << 16);
  EXPECT_EQ(rq_rec_count(rq->rec), 0u);
  // XYZ3 queued two vertices without drawing; this XYZ2 adds the third and draws with all of them.
  reg(XYZ2, 0x8020 | 0x8020ull << 16);
  ASSERT_EQ(rq_rec_count(rq->rec), 1u);
  EXPECT_EQ(xy(), (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {2, 2}}));
  // A PRIM write empties the queue.
  reg(XYZ2, 0x8000);
  reg(PRIM, 3);
  reg(XYZ2, 0x8000);
  reg(XYZ2, 0x8000);
  // One vertex was queued before the PRIM write and two after it. Had the first one survived, a
  // second triangle would have been drawn and merged here, giving 6.
  EXPECT_EQ(hdr(rq, 0).nverts, 3u);
}

TEST_F(RqGif, VertexFieldsComeFromTheirRegisters) {
  reg(XYOFFSET_2, 0x100 | 0x200ull << 32);
  reg(TEST_1, 0x30000);  // ZTE with ALWAYS: Z kept
  reg(ZBUF_1, 0x1ull << 24);  // PSMZ24: Z limited to 24 bits
  reg(FOG, 0x77ull << 56);
  reg(ST, 0x40000000ull << 32 | 0x3F000000);
  reg(UV, 0x10 | 0x20 << 16);
  reg(PRIM, 0x30 | 0x10);  // POINT, TME + FGE, context 1, STQ
  reg(RGBAQ, 0x3F800000ull << 32 | 0x44332211);
  reg(XYZ2, 0x8010 | 0x8020ull << 16 | 0x12345678ull << 32);
  reg(XYZF2, 0x8010 | 0x8020ull << 16 | 0x99ABCDEFull << 32);
  const RqVert& a = vert(rq, 0, 0);
  EXPECT_EQ(a.x, 0x10);
  EXPECT_EQ(a.y, 0x20);
  // Z is held at the largest 24-bit value, not masked: masking 0x12345678 would have given
  // 0x345678.
  EXPECT_EQ(a.z, 0xFFFFFFu);
  // XYZ2 has no fog of its own, so F comes from the FOG register; the XYZF2 vertex below brings
  // 0x99 with it.
  EXPECT_EQ(a.f, 0x77);
  EXPECT_EQ(a.s, 0x3F000000u);
  EXPECT_EQ(a.t, 0x40000000u);
  EXPECT_EQ(a.q, 0x3F800000u);
  EXPECT_EQ(a.u, 0);  // UV not kept without FST
  EXPECT_EQ(a.r | a.g << 8 | a.b << 16 | a.a << 24, 0x44332211);
  const RqVert& b = vert(rq, 0, 1);
  EXPECT_EQ(b.z, 0xABCDEFu);
  EXPECT_EQ(b.f, 0x99);
  // PRMODECONT 0: attributes (context 2 here) from PRMODE, the type from PRIM.
  reg(PRMODECONT, 0);
  // Context 2, FST and TME, plus type bits 7 that must have no effect, since PRIM supplies the
  // sprite type 6.
  reg(PRMODE, 0x200 | 0x100 | 0x10 | 7);
  reg(PRIM, 6);
  reg(UV, 0x3FFF);
  reg(XYZ2, 0x100);
  reg(XYZ2, 0x110 | 0x210ull << 16);
  ASSERT_EQ(rq_rec_count(rq->rec), 2u);
  EXPECT_EQ(hdr(rq, 1).cls, 3);
  EXPECT_EQ(fld(rq, 1)[0], 0x110u);  // TME and FST kept, context and type dropped
  // Both vertices use context 2's offset of 0x100 and 0x200: 0x110 - 0x100 is 0x10, while the
  // first vertex, written with Y 0, ends up at -0x200.
  EXPECT_EQ(vert(rq, 1, 1).x, 0x10);
  EXPECT_EQ(vert(rq, 1, 1).y, -0x200 + 0x210);
  EXPECT_EQ(vert(rq, 1, 0).y, -0x200);
  EXPECT_EQ(vert(rq, 1, 0).u, 0x3FFF);
}

TEST_F(RqGif, StateKeyIsRebuiltOnlyAfterStateWrites) {
  reg(PRIM, 3);
  for (int i = 0; i < 3; i++) reg(XYZ2, 0x8000);
  reg(RGBAQ, 0xFF);
  reg(TEX0_1, 0x123);  // TME is off: the key does not change, the draw merges
  for (int i = 0; i < 3; i++) reg(XYZ2, 0x8000);
  EXPECT_EQ(rq_rec_count(rq->rec), 1u);
  // Field 18 is the primitive count, the first field after the 18 key fields; the two triangles
  // share one record.
  EXPECT_EQ(fld(rq, 0)[18], 2u);
  reg(SCISSOR_1, 0x100);
  // A state write just marks the key as stale; the next draw rebuilds it, finds it changed and
  // starts a new record.
  EXPECT_EQ(rq->key_valid, 0);
  for (int i = 0; i < 3; i++) reg(XYZ2, 0x8000);
  EXPECT_EQ(rq->key_valid, 1);
  EXPECT_EQ(rq_rec_count(rq->rec), 2u);
}

TEST_F(RqGif, ClutLoadRule) {
  auto tex0 = [](uint64_t psm, uint64_t cbp, uint64_t cld) {
    return psm << 20 | cbp << 37 | cld << 61;
  };
  struct Case {
    uint64_t psm, cbp, cld;
    bool rec;
    // CLD 1 loads and leaves both bases alone, 2 and 3 also store CBP in CBP0 or CBP1, and 4 and 5
    // load and store only if CBP differs from that base. With CBP0 at 0x50, CLD 4 and CBP 0x50
    // gives no record, but CBP 0x100 does. CLD 0 and 6 do nothing.
    uint32_t cbp0_after, cbp1_after;
  } cases[] = {
      {0x13, 0x100, 0, false, 0x50, 0x60},  {0x13, 0x100, 1, true, 0x50, 0x60},
      {0x14, 0x100, 2, true, 0x100, 0x60},  {0x24, 0x100, 3, true, 0x50, 0x100},
      {0x13, 0x50, 4, false, 0x50, 0x60},   {0x13, 0x100, 4, true, 0x100, 0x60},
      {0x2C, 0x60, 5, false, 0x50, 0x60},   {0x1B, 0x101, 5, true, 0x50, 0x101},
      {0x00, 0x100, 1, false, 0x50, 0x60},  {0x13, 0x100, 6, false, 0x50, 0x60},
      {0x02, 0x100, 2, false, 0x100, 0x60},  // not indexed: no record, CBP0 still taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.psm << " cld " << c.cld);
    rqr_clear(rq->rec);
    // Written for every row, because the rows before may have changed the bases that CLD 4 and 5
    // compare with.
    rq->cbp0 = 0x50;
    rq->cbp1 = 0x60;
    reg(TEXCLUT, 0x12345);
    reg(TEX0_1, tex0(c.psm, c.cbp, c.cld));
    EXPECT_EQ(rq_rec_count(rq->rec), c.rec ? 1u : 0u);
    EXPECT_EQ(rq->cbp0, c.cbp0_after);
    EXPECT_EQ(rq->cbp1, c.cbp1_after);
    // CLD acts once on the write and is not kept in the stored TEX0.
    EXPECT_EQ(rq->gs_ctx[0].tex0 >> 61, 0u);
  }
  // TEX2 merges PSM and the CLUT fields into TEX0 and applies the rule with them.
  rqr_clear(rq->rec);
  reg(TEX0_2, 0x3FFF | 0x2Aull << 26);
  // TEX2 for context 2. The bits at 26 set through TEX0 must survive, while PSM becomes 0x14 and
  // CBP 0x222.
  reg(TEX2_1 + 1, tex0(0x14, 0x222, 1) | 0x3FFF);
  EXPECT_EQ(rq->gs_ctx[1].tex0, 0x3FFF | 0x2Aull << 26 | 0x14ull << 20 | 0x222ull << 37);
  ASSERT_EQ(rq_rec_count(rq->rec), 1u);
  EXPECT_EQ(fld(rq, 0)[1], 0x222u);
  EXPECT_EQ(fld(rq, 0)[5], 1u);
}

TEST_F(RqGif, UploadsTakeTheExpectedBytesOnly) {
  struct Case {
    // Expected bytes are width times height times bits per pixel, rounded up once for the whole
    // rectangle: 3x3 at 4 bits is 36 bits, so 5 bytes, where rounding each row would give 6.
    uint32_t psm, w, h, expected;
  } cases[] = {
      {0x00, 2, 2, 16}, {0x31, 2, 2, 12}, {0x0A, 3, 1, 6}, {0x1B, 3, 3, 9}, {0x14, 3, 3, 5}, {0x14, 3, 1, 2},
      {0x3F, 2, 2, 2},
  };
  std::vector<uint8_t> bytes(64);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i);
  rq->rec->keep_data = 1;  // the test reads the recorded bytes itself
  for (const Case& c : cases) {
    SCOPED_TRACE(c.psm);
    rqr_clear(rq->rec);
    reg(BITBLTBUF, static_cast<uint64_t>(c.psm) << 56);
    reg(TRXREG, c.w | static_cast<uint64_t>(c.h) << 32);
    reg(TRXDIR, 0);
    // TRXDIR 0 starts the upload and fixes its size from the BITBLTBUF and TRXREG values written
    // before it, so it has to come last.
    EXPECT_EQ(rq->tr_left, c.expected);
    rqg_tr_write(rq, bytes.data(), 3);
    // The split at 3 bytes makes most uploads continue across two calls, and the 64 bytes in total
    // are more than any case wants, so the surplus must be dropped.
    rqg_tr_write(rq, bytes.data() + 3, 61);
    EXPECT_EQ(rq->tr_active, 0);
    EXPECT_EQ(rq->rec->data.used, c.expected);
    EXPECT_EQ(std::memcmp(rq->rec->data.data, bytes.data(), c.expected), 0);
  }
  // HWREG carries upload data too; data with no upload active is dropped.
  rqr_clear(rq->rec);
  reg(BITBLTBUF, 0);
  reg(TRXREG, 1 | 1ull << 32);
  reg(TRXDIR, 0);
  reg(HWREG, 0x0807060504030201ull);
  // One 32-bit pixel needs 4 of the 8 bytes in the register, lowest byte first; the upload is then
  // over and the IMAGE packet below adds nothing.
  EXPECT_EQ(rq->rec->data.used, 4u);
  EXPECT_EQ(rq->rec->data.data[3], 4);
  send({tag(1, false, IMAGE, 0, 0), qw(1, 2, 3, 4)});
  EXPECT_EQ(rq->rec->data.used, 4u);
  // An empty rectangle never becomes active.
  reg(TRXREG, 0 | 4ull << 32);
  reg(TRXDIR, 0);
  EXPECT_EQ(rq->tr_active, 0);
}

// Upload bytes are copied only for a reader (the hash, a dump, the texture side): a queue with
// none records the same records, sizes and offsets without them.
TEST(RqGifKeep, UploadBytesAreKeptOnlyForAReader) {
  std::vector<uint8_t> bytes(16);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(0xA0 + i);
  for (int hash : {0, 1}) {
    SCOPED_TRACE(hash);
    RqOptions o{};
    o.hash = hash;
    Rq* q = rq_create(&o);
    // The queue chooses this at creation: asking for the hash makes it a reader of the bytes.
    EXPECT_EQ(q->rec->keep_data, hash);
    for (int frame = 0; frame < 2; frame++) {
      rqg_write_reg(q, BITBLTBUF, 0);
      rqg_write_reg(q, TRXREG, 2 | 2ull << 32);
      rqg_write_reg(q, TRXDIR, 0);
      rqg_tr_write(q, bytes.data(), 16);
      ASSERT_EQ(rq_rec_count(q->rec), 1u);
      // The size grows by 16 with or without a copy, so record sizes and offsets do not depend on
      // the option.
      EXPECT_EQ(q->rec->data.used, 16u);
      const uint64_t* f = reinterpret_cast<const uint64_t*>(q->rec->fields.data + hdr(q, 0).field_offset);
      EXPECT_EQ(f[9], 16u);  // nbytes
      EXPECT_EQ(f[12], 0u);  // data
      if (hash) {
        EXPECT_EQ(std::memcmp(q->rec->data.data, bytes.data(), 16), 0);
      }
      if (!hash) std::memset(q->rec->data.data, 0, 16);  // what the list holds stays as it was
      // Presenting empties the list, which is why the second frame again finds one record and 16
      // bytes.
      rq_present(q, static_cast<uint32_t>(frame + 1), nullptr, nullptr);
      if (!hash) {
        EXPECT_EQ(q->rec->data.data[0], 0);
      }
    }
    rq_destroy(q);
  }
}

TEST_F(RqGif, ReadbackAndCopyRecords) {
  reg(BITBLTBUF, 0x3FFF | 0x3Full << 16 | 0x13ull << 24 | 0x1234ull << 32 | 0x5ull << 48 |
                     0x14ull << 56);
  reg(TRXPOS, 0x7FF | 0x123ull << 16 | 0x45ull << 32 | 0x67ull << 48 | 2ull << 59);
  reg(TRXREG, 0x10 | 0x20ull << 32);
  reg(TRXDIR, 1);
  reg(TRXDIR, 2);
  // Direction 3 records nothing, so the list stays at the READBACK from 1 and the COPY from 2.
  reg(TRXDIR, 3);
  ASSERT_EQ(rq_rec_count(rq->rec), 2u);
  EXPECT_EQ(hdr(rq, 0).type, RQ_REC_READBACK);
  EXPECT_EQ(std::vector<uint64_t>(fld(rq, 0), fld(rq, 0) + 8),
            (std::vector<uint64_t>{0x3FFF, 0x3F, 0x13, 0x7FF, 0x123, 0x10, 0x20, 0}));
  EXPECT_EQ(hdr(rq, 1).type, RQ_REC_COPY);
  EXPECT_EQ(std::vector<uint64_t>(fld(rq, 1), fld(rq, 1) + 13),
            (std::vector<uint64_t>{0x3FFF, 0x3F, 0x13, 0x7FF, 0x123, 0x1234, 5, 0x14, 0x45, 0x67,
                                   2, 0x10, 0x20}));
  // Channel 1 from the GS feeds the READBACK record's count.
  rq_dma_kick(rq, 1, 0, 0x20000, 3, 0);
  // Field 7 was 0 until the kick. The QWC goes to the READBACK record even though a COPY was
  // recorded after it.
  EXPECT_EQ(fld(rq, 0)[7], 3u);
}

TEST_F(RqGif, SignalFinishAndLabel) {
  std::vector<RqQw> p = ad_packet({{SIGNAL, 0xFFFF0000'12345678ull},
                                   {LABEL, 0x0000FFFF'AAAABBBBull},
                                   {FINISH, 0}});
  DmaBuf b(16);
  uint32_t at = b.here();
  for (const RqQw& q : p) b.words({q.w[0], q.w[1], q.w[2], q.w[3]});
  uint32_t ev = rq_dma_kick(rq, 2, 1, at, b.qw_since(at), 0);
  // LABEL raises no event; its effect shows only in the ID register.
  EXPECT_EQ(ev, RQ_EV_SIGNAL | RQ_EV_FINISH);
  // Only the masked bits of each ID are taken.
  EXPECT_EQ(rq_siglblid(rq), 0x0000BBBB'12340000ull);
  EXPECT_EQ(rq->priv[0x1000] & 3, 3);
}

// A small frame through DMA channel 2: a triangle and a strip that merge, a textured sprite, a
// CLUT load and an image upload, then the DISPLAY record of the present.
struct GoldenFrame {
  DmaBuf buf{256};
  uint32_t start = 0, qwc = 0;
  GoldenFrame() {
    std::vector<RqQw> v = ad_packet({{FRAME_1, 0xA0000},
                                     {XYOFFSET_1, CENTRE},
                                     {SCISSOR_1, 639ull << 16 | 447ull << 48},
                                     {TEST_1, 0x30000},
                                     {ZBUF_1, 0x8C}});
    append(v, {tag(3, false, PACKED, 2, D_RGBAQ | D_XYZ2 << 4, 3), rgbaq(255, 0, 0, 128),
               xyz2(0, 0, 5), rgbaq(0, 255, 0, 128), xyz2(10, 0, 6), rgbaq(0, 0, 255, 128),
               xyz2(0, 10, 7)});
    // No RGBAQ here, so the strip keeps the blue of the triangle's last vertex. State and class
    // match too, so its 3 triangles join the first one in a record of 4 primitives and 12
    // vertices.
    std::vector<RqQw> strip{tag(5, false, PACKED, 1, D_XYZ2, 4)};
    for (int i = 0; i < 5; i++) strip.push_back(xyz2(i * 4, (i & 1) * 4 - 2, 0x100));
    append(v, strip);
    append(v, ad_packet({{TEX0_1, 0x100 | 4ull << 14 | 8ull << 26 | 8ull << 30 | 1ull << 34}}));
    append(v, {tag(2, false, PACKED, 2, D_UV | D_XYZ2 << 4, 0x116), uv(0, 0), xyz2(-8, -8, 1),
               uv(256, 256), xyz2(8, 8, 1)});
    append(v, ad_packet({{TEX0_1, 0x13ull << 20 | 0x200ull << 37 | 1ull << 61},
                         {BITBLTBUF, 0x300ull << 32 | 1ull << 48},
                         {TRXPOS, 4ull << 32 | 8ull << 48},
                         {TRXREG, 2 | 2ull << 32},
                         {TRXDIR, 0}}));
    // One quadword is 16 bytes, exactly the 2x2 upload of 32-bit pixels started just above.
    append(v, {tag(1, true, IMAGE, 0, 0), qw(0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D)});
    // The packets are gathered first and copied in one run, because the frame is sent by a
    // normal-mode kick with one address and one QWC.
    start = buf.here();
    for (const RqQw& q : v) buf.words({q.w[0], q.w[1], q.w[2], q.w[3]});
    qwc = static_cast<uint32_t>(v.size());
  }
};

// Rebuilds by hand the byte stream that the frame hash covers, with values stored lowest byte
// first whatever the host's byte order.
struct Bytes {
  std::vector<uint8_t> b;
  void u8(uint8_t x) { b.push_back(x); }
  void u64(uint64_t x) {
    for (int i = 0; i < 8; i++) b.push_back(static_cast<uint8_t>(x >> (i * 8)));
  }
  void u32(uint32_t x) {
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(x >> (i * 8)));
  }
  void u16(uint16_t x) { u8(static_cast<uint8_t>(x)); u8(static_cast<uint8_t>(x >> 8)); }
  uint64_t fnv() const {
    uint64_t h = 0xcbf29ce484222325ull;
    // This is 64-bit FNV-1a: XOR with the byte first, then multiply; swapping the two steps would
    // give another hash.
    for (uint8_t x : b) h = (h ^ x) * 0x100000001b3ull;
    return h;
  }
  // One vertex: x, y, z, s, t, q, u, v, r, g, b, a, f and three zero bytes.
  void vert(int32_t x, int32_t y, uint32_t z, uint16_t u, uint16_t v, uint32_t rgba) {
    u32(static_cast<uint32_t>(x));
    u32(static_cast<uint32_t>(y));
    u32(z);
    u32(0);
    u32(0);
    u32(0);
    u16(u);
    u16(v);
    u32(rgba);
    u32(0);
  }
};

TEST(RqGolden, FrameRecordsHashAndDump) {
  TempDir tmp;
  RqOptions o{};
  o.hash = 1;
  o.dump_all = 1;
  std::string dir = tmp.file("rq");
  ASSERT_EQ(plat_mkdir(dir.c_str()), 0);
  o.dump_dir = dir.c_str();
  Rq* rq = rq_create(&o);
  GoldenFrame f;
  rq_dma_kick(rq, 2, 1, f.start, f.qwc, 0);
  // PMODE is written as 0x66 but recorded as 0x62: bit 2 is left out of the DISPLAY record. 10 <<
  // 9 is the 0x1400 seen in the dump.
  uint64_t pmode = 0x66, dispfb2 = 10 << 9, display2 = 0x9FF'0000'0000ull | 636 | 50 << 12;
  rq_priv_write(rq, 0x12000000, 8, &pmode);
  rq_priv_write(rq, 0x12000090, 8, &dispfb2);
  rq_priv_write(rq, 0x120000A0, 8, &display2);

  // The expected byte stream of the hash.
  Bytes e;
  const uint64_t scissor = 639ull << 16 | 447ull << 48;
  // Each record is a type byte, a class byte (2 for triangles, 3 for sprites, 4 for records that
  // draw nothing) and its fields as 64-bit words; draws then add their vertices.
  e.u8(RQ_REC_DRAW);
  e.u8(2);
  for (uint64_t w : std::initializer_list<uint64_t>{0ull, 0xA0000ull, 0x8Cull, 0x30000ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull,
                     0ull, 0ull, 0ull, 0ull, scissor, 0ull, 0ull, 0ull, 4ull, 12ull, 0ull})
    e.u64(w);
  const int32_t s[][2] = {{0, 0}, {10, 0}, {0, 10}};
  const uint32_t col[] = {0x800000FF, 0x8000FF00, 0x80FF0000};
  for (int i = 0; i < 3; i++) e.vert(s[i][0] * 16, s[i][1] * 16, 5 + i, 0, 0, col[i]);
  // Writes the strip out as triangles 0-1-2, 1-2-3 and 2-3-4. Steps of 4 pixels are 64 in recorded
  // units.
  for (int t = 0; t < 3; t++)
    for (int k = t; k < t + 3; k++) e.vert(k * 64, ((k & 1) * 4 - 2) * 16, 0x100, 0, 0, col[2]);
  const uint64_t tex0 = 0x100 | 4ull << 14 | 8ull << 26 | 8ull << 30 | 1ull << 34;
  e.u8(RQ_REC_DRAW);
  e.u8(3);
  for (uint64_t w : std::initializer_list<uint64_t>{0x110ull, 0xA0000ull, 0x8Cull, 0x30000ull, 0ull, 0ull, 0ull, tex0, 0ull,
                     0ull, 0ull, 0ull, 0ull, 0ull, scissor, 0ull, 0ull, 0ull, 1ull, 2ull, 0ull})
    e.u64(w);
  e.vert(-128, -128, 1, 0, 0, col[2]);
  e.vert(128, 128, 1, 256, 256, col[2]);
  e.u8(RQ_REC_CLUT);
  e.u8(4);
  for (uint64_t w : std::initializer_list<uint64_t>{0x13ull, 0x200ull, 0ull, 0ull, 0ull, 1ull, 0ull}) e.u64(w);
  Bytes up;
  for (int i = 1; i <= 16; i++) up.u8(static_cast<uint8_t>(i));
  e.u8(RQ_REC_UPLOAD);
  e.u8(4);
  for (uint64_t w : std::initializer_list<uint64_t>{0x300ull, 1ull, 0ull, 4ull, 8ull, 2ull, 2ull, 16ull, 0ull, 16ull, 0ull})
    e.u64(w);
  // The upload enters the stream as a hash of its 16 bytes, not as the bytes themselves, and the
  // data field shown last in the dump is left out.
  e.u64(up.fnv());
  e.u8(RQ_REC_DISPLAY);
  e.u8(4);
  for (uint64_t w : std::initializer_list<uint64_t>{0x62ull, 0ull, 0ull, 0ull, dispfb2, display2, 0ull}) e.u64(w);

  ::testing::internal::CaptureStderr();
  RqFrameResult r;
  rq_present(rq, 7, nullptr, &r);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.records, 5u);
  EXPECT_EQ(r.hash, e.fnv());
  // The expected stream uses the same RQ_REC_ constants as the queue, so renumbering them would
  // pass the check above and fail this one.
  EXPECT_EQ(r.hash, 0x06b8550044a42434ull) << std::hex << r.hash;  // pinned
  char line[96];
  std::snprintf(line, sizeof line, "rq frame 7: 5 records hash %016llx\n",
                static_cast<unsigned long long>(r.hash));
  EXPECT_EQ(err, line);

  std::ifstream in(dir + "/7.txt");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string dump = ss.str();
  // Numbers in the dump are hexadecimal, so nvert=c is the 12 vertices of the merged draw.
  EXPECT_EQ(dump.substr(0, dump.find('\n') + 1),
            "#0 DRAW TRI tag=0:0:0 key.attr=0 key.frame=a0000 key.zbuf=8c key.test=30000 "
            "key.alpha=0 key.pabe=0 key.fba=0 key.tex0=0 key.tex1=0 key.clamp=0 key.texa=0 "
            "key.miptbp1=0 key.miptbp2=0 key.fogcol=0 key.scissor=1bf0000027f0000 "
            "key.colclamp=0 key.dthe=0 key.dimx=0 nprim=4 nvert=c vu_in=0\n");
  EXPECT_NE(dump.find("\n  x=0 y=0 z=5 s=0 t=0 q=0 u=0 v=0 rgba=ff000080 f=0\n  x=160 y=0 z=6"),
            std::string::npos);
  EXPECT_NE(dump.find("\n#3 UPLOAD tag=0:0:0 dbp=300 dbw=1 dpsm=0 dsax=4 dsay=8 rrw=2 rrh=2 "
                      "total=10 skip=0 nbytes=10 partial=0 data_hash=" +
                      [&] {
                        char h[32];
                        std::snprintf(h, sizeof h, "%llx", static_cast<unsigned long long>(up.fnv()));
                        return std::string(h);
                      }() + " data=0\n"),
            std::string::npos);
  EXPECT_NE(dump.find("\n#4 DISPLAY tag=0:0:0 pmode=62 smode2=0 dispfb1=0 display1=0 "
                      "dispfb2=1400 display2=9ff0003227c bgcolor=0\n"),
            std::string::npos)
      << dump;
  rq_destroy(rq);
}

}  // namespace

namespace {

// The same frame kicked into a second queue serves as the reference list of a compared present.
TEST(RqGolden, PresentComparesWithAReferenceList) {
  RqOptions o{};
  o.hash = 1;
  Rq* rq = rq_create(&o);
  Rq* other = rq_create(&o);
  GoldenFrame f;
  ::testing::internal::CaptureStderr();
  uint64_t hash1 = 0;
  for (int frame = 1; frame <= 2; frame++) {
    rq_dma_kick(rq, 2, 1, f.start, f.qwc, 0);
    rq_dma_kick(other, 2, 1, f.start, f.qwc, 0);
    uint32_t regs[38] = {};
    // Only rq is presented, so the reference list needs its DISPLAY record added by hand. Zeroed
    // registers match rq, whose display registers were not written in this test.
    rq_rec_display(other->rec, regs);
    // Vertices 0 to 2 are the triangle and 3 to 5 the strip's first one, so vertex 4 is the
    // strip's second point at pixel 4, which is 64 or 0x40. Changing it to 99 (0x63) gives the
    // comparison one known difference.
    if (frame == 2) reinterpret_cast<RqVert*>(other->rec->verts.data)[4].x = 99;
    RqFrameResult r;
    rq_present(rq, static_cast<uint32_t>(frame), other->rec, &r);
    EXPECT_EQ(r.compared, 1u);
    EXPECT_EQ(r.differs, frame == 2 ? 1u : 0u);
    EXPECT_EQ(rq_rec_count(other->rec), 0u);  // cleared with the frame
    // Taken from the frame where both lists agree, so the log line checked below must show the
    // same hash for each.
    if (frame == 1) hash1 = r.hash;
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("rq diff: vblank 2 record 0 DRAW.v[4].x ref 0x63 rq 0x40 (records ref 5 rq "
                     "5)\n"),
            std::string::npos)
      << err;
  char line[128];
  std::snprintf(line, sizeof line, "rq frame 1: 5 records hash %016llx (ref 5 records hash %016llx)\n",
                static_cast<unsigned long long>(hash1), static_cast<unsigned long long>(hash1));
  EXPECT_NE(err.find(line), std::string::npos) << err;
  char sum[2048];
  rq_summary(rq, sum, sizeof sum);
  // rfind with start 0 matches at the beginning only, so the summary has to open with this line;
  // what follows it is not checked.
  EXPECT_EQ(std::string(sum).rfind("rq FAIL: first vblank 2 record 0 DRAW.v[4].x ref 0x63 rq "
                                   "0x40 (1 of 2 frames differ)\n",
                                   0),
            0u)
      << sum;
  rq_destroy(other);
  rq_destroy(rq);
}

}  // namespace
