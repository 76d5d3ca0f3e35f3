// The record list on its own: merging, tag runs, uploads cut by draws, the state key,
// comparison and dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/rq/rq_int.h"
#include "tests/support/tempdir.h"

namespace {

// Owns one record list for a test. The buffers are raw bytes: headers is an array of RqRecHeader,
// and each header's field_offset gives the byte position of its 64-bit words in fields.
struct List {
  RqRecList* l = rq_rec_create();
  ~List() { rq_rec_destroy(l); }
  const RqRecHeader& hdr(uint32_t i) const {
    return reinterpret_cast<const RqRecHeader*>(l->headers.data)[i];
  }
  const uint64_t* fld(uint32_t i) const {
    return reinterpret_cast<const uint64_t*>(l->fields.data + hdr(i).field_offset);
  }
};

RqKey tri_key(uint64_t frame = 0) {
  RqKey k{};
  k.w[1] = frame;
  k.cls = 2;
  return k;
}

// The x values run on from x0, so a vertex can be told apart in the dump: x=5 is the last one of
// the second triangle.
void tri(RqRecList* l, const RqKey& k, int32_t x0 = 0) {
  RqVert v[3] = {};
  for (int i = 0; i < 3; i++) v[i].x = x0 + i;
  rq_rec_prim(l, &k, v, 3);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Starts an upload to the destination format psm; the bytes follow through rq_rec_upload_data. At
// 32 bits, 128 by 128 pixels need 0x10000 bytes.
void upload(RqRecList* l, uint32_t psm, uint32_t w, uint32_t h) {
  rq_rec_upload_begin(l, 0, psm << 24, 0, 0, w, h);
}

TEST(RqRec, EqualStateMergesAndTagChangesAddRuns) {
  TempDir tmp;
  List a;
  RqKey k = tri_key();
  tri(a.l, k);
  tri(a.l, k, 3);
  ASSERT_EQ(rq_rec_count(a.l), 1u);
  // Words 0 to 17 hold the key; 18 and 19 count primitives and vertices, here 2 triangles with 6
  // vertices.
  EXPECT_EQ(a.fld(0)[18], 2u);
  EXPECT_EQ(a.fld(0)[19], 6u);
  a.l->tag = RqKickTag{5, 2, 0, 0x11, 0x22};
  tri(a.l, k, 6);
  a.l->tag = RqKickTag{5, 2, 0, 0x11, 0x22};  // same tag again: no new run
  tri(a.l, k, 9);
  // Only the runs after the first tag are counted here, while the dump prints all of them as
  // tagruns=2.
  EXPECT_EQ(a.hdr(0).nruns, 1u);
  std::string path = tmp.file("d.txt");
  rqr_dump(a.l, path.c_str());
  std::string d = slurp(path);
  EXPECT_EQ(d.substr(0, d.find(" key.")), "#0 DRAW TRI tag=0:0:0 tagruns=2");
  // The tag line stands between the vertices where the tag changed. It shows kind 5, then 0x22 and
  // 0x11 joined into one 64-bit number, then the run's 2 triangles.
  EXPECT_NE(d.find("  x=5 y=0 z=0 s=0 t=0 q=0 u=0 v=0 rgba=00000000 f=0\n"
                   "  tag=5:2200000011:2\n"
                   "  x=6 y=0"),
            std::string::npos)
      << d;
  // A different key or class starts a new record with its own first vertex.
  tri(a.l, tri_key(1), 12);
  RqKey sprite = k;
  sprite.cls = 3;
  RqVert v2[2] = {};
  rq_rec_prim(a.l, &sprite, v2, 2);
  ASSERT_EQ(rq_rec_count(a.l), 3u);
  EXPECT_EQ(a.hdr(1).first_vert, 12u);
  EXPECT_EQ(a.hdr(1).tag.kind, 5);
  EXPECT_EQ(a.hdr(2).cls, 3);
}

TEST(RqRec, VertexElementsFollowTheKeyFlags) {
  List a;
  RqVert v{};
  v.x = -5;
  v.z = 0x12345678;
  v.s = v.t = v.q = 7;
  v.u = 0xFFFF;
  v.v = 0x4001;
  v.f = 9;
  v.r = 1;
  RqKey k{};
  k.cls = 0;
  rq_rec_prim(a.l, &k, &v, 1);
  k.w[0] = 1;  // a second record
  k.zlimit = 0xFFFF;
  k.flags = 7;
  rq_rec_prim(a.l, &k, &v, 1);
  const RqVert* out = reinterpret_cast<const RqVert*>(a.l->verts.data);
  EXPECT_EQ(out[0].x, -5);
  EXPECT_EQ(out[0].r, 1);
  // The first key has zlimit 0 and no flags, so the values that the draw would not use are stored
  // as 0 and cannot cause a difference in a comparison.
  EXPECT_EQ(out[0].z | out[0].s | out[0].q | out[0].u | out[0].v | out[0].f, 0u);
  // Z is clamped to zlimit, not masked, which would give 0x5678. U and V are masked to 14 bits:
  // 0x4001 becomes 1.
  EXPECT_EQ(out[1].z, 0xFFFFu);
  EXPECT_EQ(out[1].s, 7u);
  EXPECT_EQ(out[1].u, 0x3FFF);
  EXPECT_EQ(out[1].v, 1);
  EXPECT_EQ(out[1].f, 9);
}

TEST(RqRec, UploadCutByADrawContinuesAcrossFrames) {
  List a;
  std::vector<uint8_t> data(0x10000, 0xAB);
  upload(a.l, 0, 128, 128);  // 64 KB
  rq_rec_upload_data(a.l, data.data(), 0x1000);
  tri(a.l, tri_key());
  // The draw closed the first piece, so these bytes go to a new UPLOAD record that skips the
  // 0x1000 already stored.
  rq_rec_upload_data(a.l, data.data(), 0x3000);
  ASSERT_EQ(rq_rec_count(a.l), 3u);
  EXPECT_EQ(a.hdr(0).type, RQ_REC_UPLOAD);
  EXPECT_EQ(a.fld(0)[7], 0x10000u);  // total
  EXPECT_EQ(a.fld(0)[9], 0x1000u);   // nbytes
  EXPECT_EQ(a.fld(0)[10], 1u);       // partial
  EXPECT_EQ(a.hdr(2).type, RQ_REC_UPLOAD);
  EXPECT_EQ(a.fld(2)[8], 0x1000u);  // skip
  EXPECT_EQ(a.fld(2)[12], 0x1000u);  // data offset
  // The frame ends with the upload still open: the next frame continues it.
  rqr_close_frame(a.l);
  EXPECT_EQ(a.l->partial, 2u);
  rqr_clear(a.l);
  // rqr_clear drops the records but keeps the open upload. Of the 0x10000 bytes offered, the
  // 0xC000 still missing are taken: 0x10000 - 0x4000.
  rq_rec_upload_data(a.l, data.data(), 0x10000);
  ASSERT_EQ(rq_rec_count(a.l), 1u);
  EXPECT_EQ(a.fld(0)[8], 0x4000u);
  EXPECT_EQ(a.fld(0)[9], 0xC000u);
  EXPECT_EQ(a.fld(0)[10], 0u);
  EXPECT_EQ(a.l->data.used, 0xC000u);
  // Complete: later data are dropped.
  rq_rec_upload_data(a.l, data.data(), 16);
  EXPECT_EQ(rq_rec_count(a.l), 1u);
  // Hashing fills data_hash from the record's own bytes.
  uint64_t h = 0xcbf29ce484222325ull;
  for (int i = 0; i < 0xC000; i++) h = (h ^ 0xAB) * 0x100000001b3ull;
  rqr_hash(a.l);
  EXPECT_EQ(a.fld(0)[11], h);
  // Below 8 bits nothing is recorded, and no earlier upload is continued.
  upload(a.l, 0, 4, 4);
  tri(a.l, tri_key());
  upload(a.l, 0x14, 1, 1);
  rq_rec_upload_data(a.l, data.data(), 16);
  // The finished upload, the 4 by 4 one that got no data, and the draw; the 4-bit upload and its
  // 16 bytes add nothing.
  EXPECT_EQ(rq_rec_count(a.l), 3u);
}

TEST(RqRec, EmptyListHashesToTheOffsetBasis) {
  List a;
  EXPECT_EQ(rqr_hash(a.l), 0xcbf29ce484222325ull);
}

TEST(RqRec, ReadbackDataAndDisplayMasks) {
  List a;
  rq_rec_readback_data(a.l, 5);  // no READBACK: nothing
  rq_rec_readback(a.l, 0, 0, 0, 0, 1, 1);
  rq_rec_readback_data(a.l, 5);
  rq_rec_readback_data(a.l, 2);
  // Byte counts add up on the last READBACK: 5 + 2.
  EXPECT_EQ(a.fld(0)[7], 7u);
  uint32_t regs[38] = {};
  for (uint32_t& r : regs) r = 0xFFFFFFFF;
  regs[0] = 0xFFFFFFFD;  // PMODE: EN2 off
  rq_rec_display(a.l, regs);
  // All bits set show the mask of each word. With EN2 off, words 4 and 5 are stored as 0, so
  // registers of the disabled circuit make no difference.
  EXPECT_EQ(std::vector<uint64_t>(a.fld(1), a.fld(1) + 7),
            (std::vector<uint64_t>{0xFFE1, 3, 0x3FFFFF'000FFFFFull, 0x7FFFFF'1FFFFFFFull, 0, 0,
                                   0xFFFFFF}));
  // The second value is the upper half of TEX0: CBP from bit 5, CSM bit 23, CSA from bit 24, CLD
  // from bit 29. The record splits them into separate words.
  rq_rec_clut(a.l, 0x14u << 20, 0x222u << 5 | 1u << 23 | 0x1Fu << 24 | 5u << 29, 0xFFFFFFFF, 0);
  EXPECT_EQ(std::vector<uint64_t>(a.fld(2), a.fld(2) + 7),
            (std::vector<uint64_t>{0x14, 0x222, 0, 1, 0x1F, 5, 0x3FFFFF}));
  rqr_clear(a.l);
  rq_rec_readback_data(a.l, 1);
  EXPECT_EQ(a.l->last_readback, -1);
}

TEST(RqRec, KeyBuild) {
  RqGsCtx c{};
  c.frame = 0xFFFFFFFF'FFFFFFFFull;
  c.zbuf = 0x1'FFFFFFFFull;  // ZMSK, PSM 0xF
  c.test = 0xFFFFFFFF;
  c.alpha = 0xFFFFFFFF'FFFFFFFFull;
  c.fba = 3;
  c.tex0 = 0xFFFFFFFF'FFFFFFFFull & ~(0x3Full << 20);  // PSMCT32
  c.tex1 = 0xFFFFFFFF'FFFFFFFFull;
  c.clamp = c.miptbp1 = c.miptbp2 = c.scissor = 0xFFFFFFFF'FFFFFFFFull;
  const uint64_t env[6] = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull};
  RqKey k;
  // 0x7FF gives 0x5F8 in w[0]: the type in the low 3 bits goes to cls instead, and the context bit
  // 0x200 is left out because the key already holds that context's registers.
  rq_key_build(&k, 0x7FF, 0xFFFFFFFF, &c, env);  // type 7, every attribute bit
  EXPECT_EQ(k.cls, 4u);
  EXPECT_EQ(std::vector<uint64_t>(k.w, k.w + 18),
            (std::vector<uint64_t>{0x5F8, 0xFFFFFFFF'3F3F01FFull, 0x1'0F0001FFull, 0x7FFFF,
                                   0xFF'000000FFull, 1, 1, 0x1F'FFFFFFFF & ~(0x3Full << 20),
                                   0xFFF'001803FDull, 0xFFF'FFFFFFFFull, 0xFF'000080FFull,
                                   0x0FFFFFFF'FFFFFFFFull, 0x0FFFFFFF'FFFFFFFFull, 0xFFFFFF,
                                   0x07FF07FF'07FF07FFull, 1, 1, 0x77777777'77777777ull}));
  EXPECT_EQ(k.zlimit, 0xFFFFu);
  EXPECT_EQ(k.flags, 6u);  // UV (FST) and F

  // Nothing optional: no Z test, no alpha, no texture, no fog, no dithering.
  c.test = 0x8000 | 0x60000;  // DATM and ZTST without DATE and ZTE
  c.tex0 = 0x14ull << 20 | 0xFFFFFFFFull << 32;
  const uint64_t env0[6] = {};
  rq_key_build(&k, 3, 0, &c, env0);
  EXPECT_EQ(k.cls, 2u);
  // With no Z test and ZMSK set, Z has no effect, so just the mask bit is kept and the zlimit of 0
  // drops the vertex Z as well.
  EXPECT_EQ(k.w[2], 0x1'00000000ull);
  EXPECT_EQ(k.zlimit, 0u);
  EXPECT_EQ(k.w[3], 0u);
  for (int i : {0, 4, 5, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17}) EXPECT_EQ(k.w[i], 0u) << i;
  EXPECT_EQ(k.flags, 0u);
  // Indexed textures keep the CLUT fields; MXL 0 drops the MIPTBP words; ZTST GEQUAL keeps Z
  // even with ZMSK; Z24.
  c.test = 0x10000 | 2 << 17;
  c.zbuf = 0x1'01000000ull;
  c.tex1 = 0;
  rq_key_build(&k, 0x10, 0, &c, env0);
  // The top 3 bits, CLD, are dropped: they control the CLUT load, not the draw.
  EXPECT_EQ(k.w[7], 0x1FFFFFFF'00000000ull | 0x14ull << 20);
  EXPECT_EQ(k.w[11], 0u);
  EXPECT_EQ(k.zlimit, 0xFFFFFFu);
  EXPECT_EQ(k.w[3], 0x50000u);
  EXPECT_EQ(k.flags, 1u);
  c.zbuf = 0;
  rq_key_build(&k, 0x10, 0, &c, env0);
  EXPECT_EQ(k.zlimit, 0xFFFFFFFFu);
}

TEST(RqRec, CompareReportsTheFirstDifference) {
  auto fill = [](RqRecList* l, int n) {
    for (int i = 0; i < n; i++) rq_rec_copy(l, static_cast<uint32_t>(i), 0, 0, 0, 0, 0);
  };
  struct Case {
    int ref_n, n;
    uint32_t record;
    std::string field;
    uint64_t ref_v, rq_v;
  } cases[] = {{6, 5, 5, "COPY missing", 6, 5}, {5, 6, 5, "COPY extra", 5, 6}};
  for (const Case& c : cases) {
    List ref, got;
    fill(ref.l, c.ref_n);
    fill(got.l, c.n);
    RqFrameResult r{};
    // When all shared records are equal, the lengths decide: record is the first index that one
    // list lacks, and the values are the two lengths.
    EXPECT_EQ(rqr_compare(ref.l, got.l, &r), 1);
    EXPECT_EQ(r.record, c.record);
    EXPECT_EQ(std::string(r.field), c.field);
    EXPECT_EQ(r.ref_value, c.ref_v);
    EXPECT_EQ(r.rq_value, c.rq_v);
  }
  List ref, got;
  fill(ref.l, 2);
  fill(got.l, 2);
  RqFrameResult r{};
  EXPECT_EQ(rqr_compare(ref.l, got.l, &r), 0);
  rq_rec_copy(ref.l, 0, 0, 0, 0, 7, 0);
  rq_rec_copy(got.l, 0, 0, 0, 0, 8, 0);
  EXPECT_EQ(rqr_compare(ref.l, got.l, &r), 1);
  EXPECT_EQ(r.record, 2u);
  EXPECT_EQ(std::string(r.field), "COPY.rrw");
  EXPECT_EQ(r.ref_value, 7u);
  EXPECT_EQ(r.rq_value, 8u);
  List ta, tb;
  rq_rec_clut(ta.l, 0, 0, 0, 0);
  tri(tb.l, tri_key());
  RqFrameResult t{};
  EXPECT_EQ(rqr_compare(ta.l, tb.l, &t), 1);
  EXPECT_EQ(std::string(t.field), "type");
  EXPECT_EQ(t.ref_value, 4u);
  EXPECT_EQ(t.rq_value, 1u);
  // Vertices are compared element by element.
  List va, vb;
  tri(va.l, tri_key(), 0);
  tri(vb.l, tri_key(), 0);
  // Edited in place; -1 is reported as its 32 bits, not sign-extended to 64.
  reinterpret_cast<RqVert*>(vb.l->verts.data)[1].y = -1;
  EXPECT_EQ(rqr_compare(va.l, vb.l, &t), 1);
  EXPECT_EQ(std::string(t.field), "DRAW.v[1].y");
  EXPECT_EQ(t.ref_value, 0u);
  EXPECT_EQ(t.rq_value, 0xFFFFFFFFu);
  // Different classes.
  List ca, cb;
  RqKey k = tri_key();
  tri(ca.l, k);
  k.cls = 1;
  RqVert v[2] = {};
  rq_rec_prim(cb.l, &k, v, 2);
  // The vertex counts differ as well, 3 and 2, but the class is reported first.
  EXPECT_EQ(rqr_compare(ca.l, cb.l, &t), 1);
  EXPECT_EQ(std::string(t.field), "DRAW.cls");
  EXPECT_EQ(t.ref_value, 2u);
  EXPECT_EQ(t.rq_value, 1u);
}

TEST(RqRec, DumpThatCannotBeWrittenIsReported) {
  List a;
  ::testing::internal::CaptureStderr();
  rqr_dump(a.l, "/nonexistent/x.txt");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "rq: cannot write /nonexistent/x.txt\n");
}

}  // namespace
