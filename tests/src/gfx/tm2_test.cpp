// TM2 records and TMX packs uploaded into a real render queue: transfers, bands, palettes, block
// offsets, and damaged records that upload nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/plat/lowmem.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "src/gfx/dfunc.h"
#include "tests/support/log_capture.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/rq_records.h"
#include "tests/support/tm2_builder.h"

namespace {

// Bytes in low memory, 16-byte aligned, as the game's file buffers are.
struct Low {
  // Declared before p because p's initialiser reads it; swapping the two would allocate with an
  // unset size. The destructor needs the same value to free the block.
  size_t size;
  uint8_t* p;
  explicit Low(const std::string& bytes) : size(bytes.size() + 16), p(static_cast<uint8_t*>(plat_low_alloc(size))) {
    std::memcpy(p, bytes.data(), bytes.size());
  }
  ~Low() { plat_low_free(p, size); }
  // Gives the bound handed to the loaders. It may be smaller than the bytes held, which is how a
  // test cuts a record short without changing it.
  uint8_t* end(size_t n) const { return p + n; }
};

// Holds its own copy of the uploaded bytes, so a result stays usable after the queue is reset for
// the next case.
struct Upload {
  uint64_t dbp, dbw, dpsm, dsay, rrw, rrh;
  std::string data;
  RqKickTag tag;
};

std::vector<Upload> uploads() {
  std::vector<Upload> out;
  for (const RqUploadRecord& r : rq_upload_records()) {
    const uint64_t* f = r.f;
    // f[9] is the length in bytes of the transfer's data; f[3], f[7] and f[8] are not carried
    // over.
    out.push_back({f[0], f[1], f[2], f[4], f[5], f[6], std::string(reinterpret_cast<const char*>(r.data), size_t(f[9])),
                   r.tag});
  }
  return out;
}

class Tm2 : public ::testing::Test {
 protected:
  // Tests that loop over cases call rq_fresh again themselves, since uploads() returns whatever
  // the queue has recorded so far.
  void SetUp() override { rq_fresh(); }
};

TEST_F(Tm2, LargeImagesGoInHalvesAndBandsWithinOneTransfer) {
  // tw and th are base-two logarithms: {8, 7} is 256 x 128 texels, at 4 bytes each 128 KB.
  struct Case {
    uint32_t tw, th;
    int parts;
  };
  // 128 KB in one; 256 KB in two halves; 1 MB halves exceed one transfer: four bands.
  for (const Case c : {Case{8, 7, 1}, Case{8, 8, 2}, Case{9, 9, 4}}) {
    SCOPED_TRACE(c.tw);
    rq_fresh();
    Tm2Spec s;
    s.tw = c.tw, s.th = c.th, s.tbp = 0x1200, s.tbw = 4;
    const std::string rec = tm2_record(s);
    Low m(rec);
    EXPECT_EQ(load_tm2(m.p, m.end(rec.size())), 0);
    const std::vector<Upload> u = uploads();
    ASSERT_EQ(u.size(), size_t(c.parts));
    // For {9, 9} this is 512 / 4 = 128 rows, so dsay must run 0, 128, 256, 384 while dbp stays at
    // the image's base.
    const uint64_t rows = (1u << c.th) / uint32_t(c.parts);
    std::string all;
    for (int k = 0; k < c.parts; ++k) {
      EXPECT_EQ(u[k].dbp, 0x1200u);
      EXPECT_EQ(u[k].dbw, 4u);
      EXPECT_EQ(u[k].dsay, rows * uint64_t(k));
      EXPECT_EQ(u[k].rrw, uint64_t(1) << c.tw);
      EXPECT_EQ(u[k].rrh, rows);
      EXPECT_EQ(u[k].tag.kind, RQ_TAG_UPLOAD);
      EXPECT_EQ(u[k].tag.id, 0u);
      EXPECT_EQ(u[k].tag.detail, 0x1200u);
      EXPECT_EQ(u[k].tag.group, 9u);
      all += u[k].data;
    }
    EXPECT_TRUE(all == tm2_pixels(rec));  // each band from its own rows of the record
    // A depth above 0 would mean that a tag pushed for the load was still open.
    EXPECT_EQ(yrbo_rq()->tag_depth, 0);
  }
}

TEST_F(Tm2, IndexedFormatsUploadTheirPalette) {
  // pw and ph are the palette's size in entries: 16 colours go as 8 x 2 and 256 as 16 x 16. A pw
  // of 0 marks a format without a palette.
  struct Case {
    uint32_t psm, cpsm;
    uint64_t pw, ph;
  };
  for (const Case c : {Case{TM2_PSMT4, TM2_PSMCT32, 8, 2}, Case{TM2_PSMT4HH, TM2_PSMCT16, 8, 2},
                       Case{TM2_PSMT8, TM2_PSMCT32, 16, 16}, Case{TM2_PSMCT32, TM2_PSMCT32, 0, 0}}) {
    SCOPED_TRACE(c.psm);
    rq_fresh();
    Tm2Spec s;
    // The image is 32 x 8, which at 4 bytes a texel is 1024 bytes, the same figure as the palette
    // offset.
    s.psm = c.psm, s.cpsm = c.cpsm, s.tw = 5, s.th = 3, s.tbp = 0x800, s.cbp = 0x3F80, s.palette_offset = 1024;
    const std::string rec = tm2_record(s);
    Low m(rec);
    // The result points just past the record, where a following one would start.
    EXPECT_EQ(DF_ReadTM2Pointer(m.p, 1, m.end(rec.size())), m.p + rec.size());
    const std::vector<Upload> u = uploads();
    // Pixels come first, then the palette. This must be an ASSERT, because u[1] is indexed below.
    ASSERT_EQ(u.size(), c.pw ? 2u : 1u);
    EXPECT_EQ(u[0].dpsm, c.psm);
    EXPECT_TRUE(u[0].data == tm2_pixels(rec));
    if (!c.pw) continue;
    EXPECT_EQ(u[1].dbp, 0x3F80u);
    EXPECT_EQ(u[1].dbw, 1u);
    EXPECT_EQ(u[1].dpsm, c.cpsm);
    EXPECT_EQ(u[1].rrw, c.pw);
    EXPECT_EQ(u[1].rrh, c.ph);
    EXPECT_EQ(u[1].tag.id, c.cpsm);
    EXPECT_EQ(u[1].tag.detail, 0x3F80u);
    EXPECT_TRUE(u[1].data == tm2_palette(rec));
  }
}

TEST_F(Tm2, PacksWalkTheirEntriesAndTheLoadFlag) {
  const std::string empty = tmx_pack({});
  Low e(empty);
  // With no entries the walk ends where it began, just past the 16-byte pack header.
  EXPECT_EQ(DF_ReadTMXPointer(e.p, 1, e.end(empty.size())), e.p + 16);
  EXPECT_TRUE(uploads().empty());

  Tm2Spec a, b;
  a.tbp = 0x100, b.tbp = 0x200, b.psm = TM2_PSMT4, b.pad = 20;
  const std::string ra = tm2_record(a), rb = tm2_record(b);
  const std::string pack = tmx_pack({ra, "", rb});  // the middle entry holds no record
  Low m(pack);
  uint32_t offB;
  // Entries take 16 bytes each after the 16-byte header, so the third one's offset is at 16 + 2 *
  // 16 = 48. The first record follows the three entries, at 16 + 3 * 16 = 64.
  std::memcpy(&offB, pack.data() + 48, 4);
  EXPECT_EQ(DF_ReadTMXPointer(m.p, 1, m.end(pack.size())), m.p + offB + rb.size());
  const std::vector<Upload> u = uploads();
  // One upload for a, none for the empty entry, and two for b: pixels and palette.
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(u[0].dbp, 0x100u);
  EXPECT_EQ(u[1].dbp, 0x200u);
  EXPECT_EQ(u[2].rrw, 8u);  // b's palette

  // Without the load flag only the next record comes back.
  rq_fresh();
  EXPECT_EQ(DF_ReadTM2Pointer(m.p + 64, 0, m.end(pack.size())), m.p + 64 + ra.size());
  EXPECT_EQ(DF_ReadTMXPointer(m.p, 0, m.end(pack.size())), m.p + offB + rb.size());
  EXPECT_TRUE(uploads().empty());
}

TEST_F(Tm2, OffsetFormsAddSixteenBitSumsInOneTransfer) {
  Tm2Spec s;
  s.psm = TM2_PSMT8, s.tw = 8, s.th = 8, s.tbp = 0x3FF0, s.cbp = 0x3FC0;
  const std::string rec = tm2_record(s);
  Low m(rec);
  // The texture sum is 0x3FF0 + 0x10020 = 0x14010. Kept to 16 bits it is 0x4010, which the tag
  // shows; the transfer's 14-bit base field keeps 0x0010. The palette sum, 0x3FC0 + 0x10 = 0x3FD0,
  // fits both.
  EXPECT_EQ(load_tm2_TSS(m.p, 0xFFF0 + 0x30, 0x10, m.end(rec.size())), 0);
  std::vector<Upload> u = uploads();
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0].tag.detail, uint16_t(0x3FF0 + 0xFFF0 + 0x30));
  EXPECT_EQ(u[0].dbp, uint64_t((0x3FF0 + 0xFFF0 + 0x30) & 0x3FFF));
  EXPECT_EQ(u[1].tag.detail, 0x3FD0u);

  // A 256 KB image at an offset still goes in one transfer; through a pack too.
  rq_fresh();
  Tm2Spec big;
  big.tw = 8, big.th = 8;
  const std::string pack = tmx_pack({tm2_record(big)});
  Low p(pack);
  // A result of pack + 16 would mean that no entry was loaded.
  EXPECT_NE(DF_ReadTMXPointer_TSS(p.p, 1, 0x40, 0, p.end(pack.size())), p.p + 16);
  u = uploads();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].dbp, 0x40u);
  // All 256 rows in one go, where load_tm2 sends the same size as two halves of 128.
  EXPECT_EQ(u[0].rrh, 256u);
  rq_fresh();
  const std::string rbig = tm2_record(big);
  Low r(rbig);
  // Offsets of zero do not switch back to the split path.
  EXPECT_EQ(DF_ReadTM2Pointer_TSS(r.p, 1, 0, 0, r.end(rbig.size())), r.p + rbig.size());
  EXPECT_EQ(uploads().size(), 1u);
}

TEST_F(Tm2, DamagedRecordsAndPacksUploadNothingPastTheirBounds) {
  Tm2Spec s;
  s.psm = TM2_PSMT4;
  const std::string good = tm2_record(s);
  // Takes the record by value, so the patch lands in a copy and good can be reused by the next
  // case.
  auto with32 = [](std::string r, size_t at, uint32_t v) {
    std::memcpy(&r[at], &v, 4);
    return r;
  };
  const uint32_t size = uint32_t(good.size());
  struct Case {
    const char* name;
    std::string rec;
    size_t bound;  // bytes the caller gives
  };
  // The 4-bit height exponent straddles the two TEX0 words, with its upper two bits at the bottom
  // of the high one. Setting both makes it at least 12, or 4096 rows. The width exponent lies
  // wholly in the low word, where OR with 11 gives at least 2048.
  const uint32_t tex0hi = uint32_t(tm2_tex0(s) >> 32);
  // Offsets in the record count from the end of its 32-byte header. A size of 32 + 64 therefore
  // leaves 64 bytes for pixels, and a palette offset of size - 32 - 48 leaves 48 bytes where 16
  // colours of 4 bytes need 64.
  const std::vector<Case> records = {
      {"size below the header", with32(good, 0, 16), good.size()},
      {"size past the bound", good, good.size() - 1},
      {"header past the bound", good, 31},
      {"width above 1024", with32(good, 16, uint32_t(tm2_tex0(s)) | 11u << 26), good.size()},
      {"height above 1024", with32(good, 20, tex0hi | 3u), good.size()},
      {"pixels past the record", with32(good, 0, 32 + 64), good.size()},
      {"palette past the record", with32(good, 4, size - 32 - 48), good.size()},
      {"palette off its boundary", with32(good, 4, 8), good.size()},
  };
  for (const Case& c : records) {
    SCOPED_TRACE(c.name);
    rq_fresh();
    std::string bytes = c.rec;
    // The zeroed tail keeps the memory just past the bound inside the test's own allocation.
    bytes.resize(std::max(bytes.size(), c.bound) + 64, '\0');
    Low m(bytes);
    LogCapture log;
    EXPECT_EQ(load_tm2(m.p, m.end(c.bound)), -1);
    EXPECT_EQ(DF_ReadTM2Pointer(m.p, 1, m.end(c.bound)), nullptr);
    EXPECT_EQ(load_tm2_TSS(m.p, 1, 1, m.end(c.bound)), -1);
    EXPECT_TRUE(uploads().empty());
    // One message from each of the three calls above.
    EXPECT_EQ(log.starting("dfunc: ").size(), 3u);
  }

  // Packs: the walk stops at a bad entry and returns the end of the last good record.
  Tm2Spec a;
  const std::string ra = tm2_record(a);
  const std::string pack = tmx_pack({ra, with32(good, 0, 16), ra});
  uint32_t offA;
  std::memcpy(&offA, pack.data() + 16, 4);
  struct PackCase {
    const char* name;
    std::string pack;
    size_t bound;
    size_t want;  // returned offset from the pack
    size_t uploads;
  };
  // want is 16 when the walk stops before any good record, and 0 when even the header does not
  // fit. The huge count times 16 bytes is 0x100000000, which wraps to 0 in 32 bits, so a size
  // check done in 32 bits would let it through.
  const std::vector<PackCase> packs = {
      {"second record bad", pack, pack.size(), offA + ra.size(), 1},
      {"count past the pack", with32(tmx_pack({}), 4, 1), 16, 16, 0},
      {"huge count", with32(pack, 4, 0x10000000u), pack.size(), 16, 0},
      {"entry beyond the pack", with32(pack, 16, uint32_t(pack.size())), pack.size(), 16, 0},
      {"header past the bound", pack, 15, 0, 0},
  };
  for (const PackCase& c : packs) {
    SCOPED_TRACE(c.name);
    rq_fresh();
    Low m(c.pack);
    LogCapture log;
    // The third record of the first pack is good, yet it must not load: the walk does not skip
    // over a bad entry.
    EXPECT_EQ(DF_ReadTMXPointer(m.p, 1, m.end(c.bound)), m.p + c.want);
    EXPECT_EQ(uploads().size(), c.uploads);
    EXPECT_EQ(log.starting("dfunc: ").size(), 1u);
  }
}

}  // namespace
