// Record consumption on the CPU backend: uploads, copies and readbacks on GS memory (wrapping at
// 2048, odd 4-bit counts), the readback byte packing and comparison, consume passes, widescreen
// placement and grouping, statistics, and records that name what the frame never set up.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/rq/rq_batch.h"
#include "runtime/rq/rq_tex_int.h"
#include "tests/support/rq_cpu_backend.h"
#include "tests/support/rq_frame.h"

namespace {

using namespace rqf;

class RqConsume : public ::testing::Test {
 protected:
  void SetUp() override {
    rq = rq_cpu_queue(1);
    t = rq->tex;
  }
  void TearDown() override { rq_destroy(rq); }
  uint32_t px(uint32_t psm, uint32_t bp, uint32_t bw, int32_t x, int32_t y) {
    rqt_consume(rq);
    return rqs_read_pixel(t->mem, psm, bp, bw, x, y);
  }
  // Local-to-local copy of w x 1 pixels inside one buffer.
  void copy(uint32_t bp, uint32_t bw, uint32_t sx, uint32_t dx, uint32_t w, uint32_t dir) {
    send(rq, gif::ad_packet({{BITBLTBUF, bp | static_cast<uint64_t>(bw) << 16 |
                                             static_cast<uint64_t>(bp) << 32 |
                                             static_cast<uint64_t>(bw) << 48},
                             {TRXPOS, sx | static_cast<uint64_t>(dx) << 32 | static_cast<uint64_t>(dir) << 59},
                             {TRXREG, w | 1ull << 32},
                             {TRXDIR, 2}}));
  }
  std::vector<uint8_t> bytes32(const std::vector<uint32_t>& v) {
    std::vector<uint8_t> b(v.size() * 4);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
  }
  Rq* rq = nullptr;
  RqTex* t = nullptr;
};

// Pixels go in as the GS takes them and come out packed at their size, split across deliveries
// where a delivery ends inside a pixel; an odd 4-bit count delivers its last nibble.
TEST_F(RqConsume, ReadbacksPackPixelsAtTheirSize) {
  struct Case {
    const char* what;
    uint32_t psm, w;
    std::vector<uint8_t> upload;
    std::vector<uint32_t> deliveries;  // quadwords each
    std::vector<uint8_t> expected;     // all deliveries in order
  };
  std::vector<uint8_t> ten24(30);
  for (size_t i = 0; i < ten24.size(); i++) ten24[i] = static_cast<uint8_t>(i + 1);
  std::vector<uint8_t> ten24_out = ten24;
  ten24_out.resize(32, 0);
  const Case cases[] = {
      {"32-bit 1x1", PSMCT32, 1, {0x44, 0x33, 0x22, 0x11}, {1},
       {0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"24-bit 2x1", PSMCT24, 2, {0xCC, 0xBB, 0xAA, 0x33, 0x22, 0x11}, {1},
       {0xCC, 0xBB, 0xAA, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"4-bit 3x1", PSMT4, 3, {0x21, 0x03}, {1},
       {0x21, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"24-bit 10x1 in two", PSMCT24, 10, ten24, {1, 1}, ten24_out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    upload(rq, 0x400, 2, c.psm, 0, 0, c.w, 1, c.upload);
    readback(rq, 0x400, 2, c.psm, 0, 0, c.w, 1);
    size_t off = 0;
    for (uint32_t q : c.deliveries) {
      rqt_readback_deliver(rq, 0, q);
      EXPECT_EQ(rq_readback_compare(rq, c.expected.data() + off, q * 16), 0u) << off;
      off += q * 16;
    }
    EXPECT_EQ(rqt_fifo_pending(rq), 0);
  }
  // A differing byte is counted and logged with the transfer.
  upload(rq, 0x400, 2, PSMCT32, 0, 0, 1, 1, {1, 2, 3, 4});
  readback(rq, 0x400, 2, PSMCT32, 0, 0, 1, 1);
  rqt_readback_deliver(rq, 0, 1);
  std::vector<uint8_t> ref(16, 0);
  ref[0] = 1;
  ref[1] = 2;
  ref[2] = 3;
  testing::internal::CaptureStderr();
  EXPECT_EQ(rq_readback_compare(rq, ref.data(), 16), 1u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("byte 3 of 16 ref 00 rq 04 (1 bytes differ)"),
            std::string::npos);
  EXPECT_EQ(rq->rb_mismatch_bytes, 1u);
}

TEST_F(RqConsume, OddFourBitUploadsWriteEveryPixel) {
  // 3 x 3: nine nibbles in five bytes; 3 x 1: three nibbles in two.
  upload(rq, 0x400, 2, PSMT4, 0, 0, 3, 3, {0x21, 0x43, 0x65, 0x87, 0x09});
  upload(rq, 0x400, 2, PSMT4, 0, 8, 3, 1, {0xBA, 0x0C});
  for (uint32_t i = 0; i < 9; i++)
    EXPECT_EQ(px(PSMT4, 0x400, 2, static_cast<int32_t>(i % 3), static_cast<int32_t>(i / 3)), (i + 1) % 10) << i;
  EXPECT_EQ(px(PSMT4, 0x400, 2, 0, 8), 0xAu);
  EXPECT_EQ(px(PSMT4, 0x400, 2, 2, 8), 0xCu);
}

// Transfer coordinates wrap at 2048, and so do the blocks stamped for what they wrote.
TEST_F(RqConsume, TransfersWrapAt2048) {
  upload(rq, 0, 32, PSMCT32, 2046, 2047, 4, 2, bytes32({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(px(PSMCT32, 0, 32, 2046, 2047), 1u);
  EXPECT_EQ(px(PSMCT32, 0, 32, 2047, 2047), 2u);
  EXPECT_EQ(px(PSMCT32, 0, 32, 0, 2047), 3u);
  EXPECT_EQ(px(PSMCT32, 0, 32, 1, 0), 8u);
  uint32_t first, end;
  rqs_block_range(0, 32, PSMCT32, 0, 1, 2, &first, &end);
  EXPECT_EQ(t->block_stamp[0][first], t->write_gen);
  // Copies: inside 2048 overlapping as if through a temporary; past 2047 pixel by pixel in DIR order.
  upload(rq, 0x800, 1, PSMCT32, 0, 0, 8, 1, bytes32({0, 1, 2, 3, 4, 5, 6, 7}));
  copy(0x800, 1, 0, 2, 6, 0);
  std::vector<uint32_t> row;
  for (int x = 0; x < 8; x++) row.push_back(px(PSMCT32, 0x800, 1, x, 0));
  EXPECT_EQ(row, (std::vector<uint32_t>{0, 1, 0, 1, 2, 3, 4, 5}));
  auto wrapped_row = [&] {
    std::vector<uint32_t> r;
    for (int x : {2047, 0, 1, 2}) r.push_back(px(PSMCT32, 0, 32, x, 0));
    return r;
  };
  upload(rq, 0, 32, PSMCT32, 2046, 0, 4, 1, bytes32({9, 10, 7, 8}));
  copy(0, 32, 2046, 2047, 4, 1);  // right to left: a clean shift by one
  EXPECT_EQ(wrapped_row(), (std::vector<uint32_t>{9, 10, 7, 8}));
  upload(rq, 0, 32, PSMCT32, 2046, 0, 4, 1, bytes32({9, 10, 7, 8}));
  copy(0, 32, 2046, 2047, 4, 0);  // left to right: each pixel read after it was written
  EXPECT_EQ(wrapped_row(), (std::vector<uint32_t>{9, 9, 9, 9}));
}

// One pixel of transfer bytes, bit by bit: little-endian, 4-bit pixels low nibble first.
uint32_t stream_px(const std::vector<uint8_t>& b, uint64_t i, uint32_t bits) {
  uint32_t v = 0;
  for (uint32_t k = 0; k < bits; k++) {
    const uint64_t at = i * bits + k;
    v |= static_cast<uint32_t>((b[at / 8] >> (at % 8)) & 1) << k;
  }
  return v;
}

std::vector<RqQw> image_packet(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  std::vector<RqQw> v{gif::tag(static_cast<uint32_t>((to - from + 15) / 16), false, gif::IMAGE, 0, 0)};
  v.resize(1 + (to - from + 15) / 16, RqQw{});
  std::memcpy(v.data() + 1, bytes.data() + from, to - from);
  return v;
}

// Uploads and readbacks of random rectangles in every format, at every alignment and across the
// 2048 wrap, arriving whole or in two records, land and come back exactly as pixel-by-pixel
// writes and reads of the same bytes give them.
TEST_F(RqConsume, TransfersMatchThePixelByPixelPath) {
  const uint32_t psms[] = {PSMCT32, PSMCT24, PSMCT16, PSMCT16S, PSMT8, PSMT4, PSMT8H,
                           PSMT4HL, PSMT4HH, PSMZ32, PSMZ24, PSMZ16, PSMZ16S};
  std::mt19937 rng(2024);
  std::vector<uint8_t> ref(RQS_MEM_BYTES);
  auto rect = [&](int it, uint32_t* bw, uint32_t* x, uint32_t* y, uint32_t* w, uint32_t* h) {
    *w = 1 + rng() % (it % 4 == 0 ? 200 : 70);
    *h = 1 + rng() % 40;
    // A buffer as wide as the 2048 columns, or a narrower one holding the rectangle, so that no
    // two pixels share a cell.
    *bw = it % 2 ? 32 : 4 + 2 * (rng() % 6);
    const uint32_t span = *bw == 32 ? 2048 : *bw * 64 - *w;
    *x = it % 3 == 0 ? rng() % span : (rng() % (span / 32)) * 32 + (it % 5 ? rng() % 4 : 0);
    *y = it % 7 == 0 ? 2040 + rng() % 8 : rng() % 100;
  };
  for (int it = 0; it < 130; it++) {
    const uint32_t psm = psms[it % 13], bits = tr_bits(psm);
    uint32_t bw, x, y, w, h;
    rect(it, &bw, &x, &y, &w, &h);
    const uint32_t bp = rng() % 16384;
    SCOPED_TRACE(::testing::Message() << "upload " << it << " psm " << psm << " bp " << bp << " bw "
                                      << bw << " rect " << x << "," << y << " " << w << "x" << h);
    std::vector<uint8_t> bytes((static_cast<size_t>(w) * h * bits + 7) / 8);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    rqt_consume(rq);
    std::memcpy(ref.data(), t->mem, RQS_MEM_BYTES);
    for (uint32_t yy = 0; yy < h; yy++)
      for (uint32_t xx = 0; xx < w; xx++)
        rqs_write_pixel(ref.data(), psm, bp, bw, static_cast<int32_t>((x + xx) % 2048),
                        static_cast<int32_t>((y + yy) % 2048),
                        stream_px(bytes, static_cast<uint64_t>(yy) * w + xx, bits));
    send(rq, gif::ad_packet({{BITBLTBUF, static_cast<uint64_t>(bp) << 32 |
                                             static_cast<uint64_t>(bw) << 48 |
                                             static_cast<uint64_t>(psm) << 56},
                             {TRXPOS, static_cast<uint64_t>(x) << 32 | static_cast<uint64_t>(y) << 48},
                             {TRXREG, w | static_cast<uint64_t>(h) << 32},
                             {TRXDIR, 0}}));
    if (it % 3 == 1 && bytes.size() > 16) {
      // Cut in two by a CLUT load: the rows complete in the first record are written first.
      const size_t cut = 16 * (1 + rng() % ((bytes.size() - 1) / 16));
      send(rq, image_packet(bytes, 0, cut));
      reg(rq, TEX0_1, static_cast<uint64_t>(PSMT8) << 20 | 0x3000ull << 37 | 1ull << 61);
      send(rq, image_packet(bytes, cut, bytes.size()));
    } else {
      send(rq, image_packet(bytes, 0, bytes.size()));
    }
    rqt_consume(rq);
    ASSERT_EQ(std::memcmp(t->mem, ref.data(), RQS_MEM_BYTES), 0);

    // Read back a rectangle of its own in a format of its own, delivered in pieces.
    const uint32_t rpsm = psms[rng() % 13], rbits = tr_bits(rpsm);
    uint32_t rbw, rx, ry, rw, rh;
    rect(it + 1, &rbw, &rx, &ry, &rw, &rh);
    SCOPED_TRACE(::testing::Message() << "readback psm " << rpsm << " bw " << rbw << " rect " << rx
                                      << "," << ry << " " << rw << "x" << rh);
    const uint32_t n = rw * rh, qws = ((n * rbits + 7) / 8 + 15) / 16;
    std::vector<uint8_t> expect(static_cast<size_t>(qws) * 16 + 64 * 16, 0);
    for (uint32_t i = 0; i < n; i++) {
      const uint32_t v = rqs_read_pixel(ref.data(), rpsm, bp, rbw,
                                        static_cast<int32_t>((rx + i % rw) % 2048),
                                        static_cast<int32_t>((ry + i / rw) % 2048));
      for (uint32_t k = 0; k < rbits; k++) {
        const uint64_t at = static_cast<uint64_t>(i) * rbits + k;
        expect[at / 8] = static_cast<uint8_t>(expect[at / 8] | ((v >> k) & 1) << (at % 8));
      }
    }
    readback(rq, bp, rbw, rpsm, rx, ry, rw, rh);
    for (uint32_t done = 0; done < qws;) {
      const uint32_t q = 1 + rng() % 64;
      rqt_readback_deliver(rq, 0, q);
      ASSERT_EQ(rq_readback_compare(rq, expect.data() + done * 16, q * 16), 0u) << done;
      done += q;
    }
    EXPECT_EQ(rqt_fifo_pending(rq), 0);
  }
}

// A transfer whose source format is not a GS format reads memory as the 4-bit layout, the
// reading textures give it: nothing of an earlier readback or copy comes through.
TEST_F(RqConsume, UnknownSourceFormatsReadAsFourBit) {
  constexpr uint32_t BAD = 0x3F;
  auto bad_readback = [&](std::vector<uint8_t> expect) {
    readback(rq, 0x800, 2, BAD, 0, 0, 32, 1);
    rqt_readback_deliver(rq, 0, 1);
    expect.resize(16, 0);
    EXPECT_EQ(rq_readback_compare(rq, expect.data(), 16), 0u);
  };
  bad_readback(std::vector<uint8_t>(16, 0));  // first use: the zeroed memory, nothing else
  std::vector<uint8_t> nibbles(16);
  for (size_t i = 0; i < nibbles.size(); i++) nibbles[i] = static_cast<uint8_t>(0x10 * (i % 16) + 1);
  upload(rq, 0x800, 2, PSMT4, 0, 0, 32, 1, nibbles);
  const std::vector<uint8_t> old(16, 0xEE);
  upload(rq, 0x400, 2, PSMCT32, 0, 0, 4, 1, old);
  readback(rq, 0x400, 2, PSMCT32, 0, 0, 4, 1);
  rqt_readback_deliver(rq, 0, 1);
  EXPECT_EQ(rq_readback_compare(rq, old.data(), 16), 0u);
  bad_readback(nibbles);

  auto copy_to_c00 = [&](uint32_t sbp, uint32_t spsm, uint32_t w) {
    send(rq, gif::ad_packet({{BITBLTBUF, sbp | 2ull << 16 | static_cast<uint64_t>(spsm) << 24 |
                                             0xC00ull << 32 | 2ull << 48},
                             {TRXPOS, 0},
                             {TRXREG, w | 1ull << 32},
                             {TRXDIR, 2}}));
  };
  copy_to_c00(0x400, PSMCT32, 4);
  EXPECT_EQ(px(PSMCT32, 0xC00, 2, 0, 0), 0xEEEEEEEEu);
  copy_to_c00(0x800, BAD, 32);
  for (int32_t i = 0; i < 32; i++)
    EXPECT_EQ(px(PSMCT32, 0xC00, 2, i, 0), i % 2 ? static_cast<uint32_t>(i / 2 % 16) : 1u) << i;
}

// An upload that covers whole pages of a drawn band spares its download: a band wholly
// overwritten turns stale, one overwritten in some of its pages keeps its other pixels on the
// target and gets the written pages uploaded to it. Uploads that convert their pixels (16-bit,
// the widest piece) end the same way, and afterwards a reader of the band downloads it again.
TEST_F(RqConsume, WholePageUploadsSpareTheDownload) {
  const struct {
    const char* what;
    uint32_t psm, fbw, upload_w;
    uint64_t dirty_after, stale_after;
    uint32_t target_uploads;
  } cases[] = {
      {"the whole band", PSMCT32, 1, 64, 0, 1, 0},
      {"one of two pages", PSMCT32, 2, 64, 1, 0, 1},
      {"a converted 16-bit band 2048 wide", PSMCT16, 32, 2048, 0, 1, 0},
      {"31 of 32 converted 16-bit pages", PSMCT16, 32, 1984, 1, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rq_destroy(rq);
    rq = rq_cpu_queue(1);
    t = rq->tex;
    const int32_t rows = c.psm == PSMCT32 ? 32 : 64, bytes = c.psm == PSMCT32 ? 4 : 2;
    target(rq, 0, c.fbw, c.psm, 64 * c.fbw, rows);
    sprite(rq, 0, 0, static_cast<int32_t>(64 * c.fbw), rows, 0x80FFFFFF);
    rqt_consume(rq);
    flush(rq);
    Surface* s = &t->surf[0];
    ASSERT_TRUE(s->valid);
    ASSERT_EQ(s->gpu_dirty, 1u);
    RqCpu* cpu = rq_cpu(rq);
    const uint32_t downloads = cpu->downloads, uploads = cpu->uploads;
    upload(rq, 0, c.fbw, c.psm, 0, 0, c.upload_w, rows,
           std::vector<uint8_t>(static_cast<size_t>(c.upload_w) * rows * bytes, 0x11));
    rqt_consume(rq);
    EXPECT_EQ(cpu->downloads, downloads);
    EXPECT_EQ(s->gpu_dirty, c.dirty_after);
    EXPECT_EQ(s->stale & 1, c.stale_after);
    EXPECT_EQ(cpu->uploads - uploads, c.target_uploads);
    EXPECT_EQ(t->whole_page, 0u);
    EXPECT_EQ(px(c.psm, 0, c.fbw, 63, rows - 1), c.psm == PSMCT32 ? 0x11111111u : 0x1111u);
    // The band that kept its drawn pixels is no longer spared: a reader takes it down.
    sync_vram(rq, 0, 16384, 3);
    EXPECT_EQ(cpu->downloads - downloads, c.dirty_after);
    EXPECT_EQ(s->gpu_dirty, 0u);
  }
}

TEST_F(RqConsume, PassesResumeTheLastDrawAndRunAfter128Records) {
  target(rq, 0, 1, PSMCT32, 64, 32);
  sprite(rq, 0, 0, 8, 8, 0x80FFFFFF);
  rqt_consume(rq);
  EXPECT_EQ(t->n.prims, 1u);
  sprite(rq, 8, 0, 16, 8, 0x80FFFFFF);  // merges into the same record
  rqt_consume(rq);
  EXPECT_EQ(t->n.prims, 2u);
  rqt_consume(rq);
  EXPECT_EQ(t->n.prims, 2u);
  // Empty copies as cheap records.
  const uint32_t pos = t->pos;
  // With the resumed draw, 127 records wait; the 128th starts a pass.
  for (int i = 0; i < 126; i++) rq_rec_copy(rq->rec, 0, 0, 0, 0, 0, 0);
  rqt_kick_done(rq);
  EXPECT_EQ(t->pos, pos);
  rq_rec_copy(rq->rec, 0, 0, 0, 0, 0, 0);
  rqt_kick_done(rq);
  EXPECT_EQ(t->pos, rq->rec->count);
  // An upload still open holds back the records after it.
  upload(rq, 0x800, 1, PSMCT32, 0, 0, 8, 8, std::vector<uint8_t>(16, 7));
  rqt_consume(rq);
  EXPECT_EQ(t->pos, rq->rec->count - 1);
}

// Records naming surfaces and textures the frame never set up draw from zeroed memory; a display
// with both circuits off shows nothing.
TEST_F(RqConsume, UnsetSurfacesAndDisplayOffAreHarmless) {
  target(rq, 0x40, 4, PSMCT16, 256, 224, 0x90, PSMZ16, 2);
  reg(rq, TEX0_1, 0x3FFF | 0x3Full << 14 | static_cast<uint64_t>(PSMT4) << 20 | 10ull << 26 | 10ull << 30);
  sprite(rq, 0, 0, 256, 224, 0x80808080, 1, true, 0, 0, 1024, 1024);
  rq_present(rq, 1, nullptr, nullptr);
  EXPECT_EQ(rq_cpu(rq)->draws, 1u);
  int32_t w = 1, h = 1;
  EXPECT_EQ(rqt_output(rq, &w, &h), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  RqFrameStats s{};
  rq_frame_stats(rq, &s);
  EXPECT_EQ(s.draws, 1u);
  EXPECT_EQ(s.prims, 1u);
  EXPECT_EQ(t->n.draws, 0u);
  char buf[256];
  EXPECT_GT(rqt_summary(rq, buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf).rfind("rq surface syncs: down ", 0), 0u);
  EXPECT_EQ(rqt_summary(rq, buf, 0), 0);
}

// What the texture side hands the backend's display slot.
RqDisplayIn g_display_in;
int32_t capture_display(void*, const RqDisplayIn* in, int32_t* width, int32_t* height) {
  g_display_in = *in;
  *width = in->width;
  *height = in->height;
  return 1;
}

// The DISPLAY record: circuit sizes and positions by MAGH and field mode, offsets from the enabled
// circuits' origin (carried by a disabled circuit too), format classes, and a drawn surface handed
// as its target while other frame buffers are read from memory.
TEST_F(RqConsume, DisplayHandsTheCircuitsWithTheirOffsets) {
  RqBackend cap = *rq->be;
  cap.display = capture_display;
  rq->be = &cap;
  auto display_word = [](uint64_t dx, uint64_t dy, uint64_t magh, uint64_t dw, uint64_t dh) {
    return dx | dy << 12 | magh << 23 | dw << 32 | dh << 44;
  };
  auto dispfb_word = [](uint64_t fbp, uint64_t fbw, uint64_t psm, uint64_t dbx, uint64_t dby) {
    return fbp | fbw << 9 | psm << 15 | dbx << 32 | dby << 43;
  };
  struct Circuit {
    int32_t target_drawn, has_pixels, width, height, sx, sy, cls, ox, oy;
  };
  const struct {
    const char* what;
    uint64_t pmode, smode2, dispfb1, display1, dispfb2, display2;
    int32_t width, height;
    Circuit c[2];
  } cases[] = {
      {"circuit 1 alone, field mode", 1, 3, dispfb_word(0x100, 10, PSMCT24, 0, 1),
       display_word(636, 50, 3, 2559, 447), 0, 0, 640, 224,
       {{0, 1, 640, 224, 0, 1, 1, 0, 0}, {0, 0, 0, 0, 0, 0, 0, -159, -25}}},
      {"circuit 2 alone", 2, 0, 0, 0, dispfb_word(0x100, 10, PSMCT16, 3, 4),
       display_word(700, 60, 3, 1279, 99), 320, 100,
       {{0, 0, 0, 0, 0, 0, 0, -175, -60}, {0, 1, 320, 100, 3, 4, 2, 0, 0}}},
      {"both, the drawn surface on circuit 1", 3, 0, dispfb_word(0, 10, PSMCT32, 0, 0),
       display_word(636, 50, 3, 2559, 223), dispfb_word(0x100, 10, PSMCT16S, 0, 0),
       display_word(700, 60, 3, 1279, 99), 640, 224,
       {{1, 0, 640, 224, 0, 0, 0, 0, 0}, {0, 1, 320, 100, 0, 0, 2, 16, 10}}},
      {"wider than 1024", 1, 0, dispfb_word(0x100, 10, PSMCT32, 0, 0),
       display_word(0, 0, 0, 4095, 2047), 0, 0, 1024, 1024,
       {{0, 1, 2048, 1024, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}}},
  };
  uint32_t vblank = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    target(rq, 0, 10, PSMCT32, 640, 448);
    sprite(rq, 0, 0, 640, 448, 0x80FFFFFF);
    const uint64_t regs[][2] = {{0x00, c.pmode},   {0x20, c.smode2},  {0x70, c.dispfb1},
                                {0x80, c.display1}, {0x90, c.dispfb2}, {0xA0, c.display2}};
    for (const auto& r : regs) rq_priv_write(rq, 0x12000000 + static_cast<uint32_t>(r[0]), 8, &r[1]);
    g_display_in = RqDisplayIn{};
    rq_present(rq, vblank++, nullptr, nullptr);
    const RqDisplayIn& in = g_display_in;
    EXPECT_EQ(in.enabled[0], static_cast<int32_t>(c.pmode & 1));
    EXPECT_EQ(in.enabled[1], static_cast<int32_t>(c.pmode >> 1 & 1));
    EXPECT_EQ(in.width, c.width);
    EXPECT_EQ(in.height, c.height);
    for (int i = 0; i < 2; i++) {
      SCOPED_TRACE(i + 1);
      const RqDisplayCircuit& got = in.circuit[i];
      const Circuit& want = c.c[i];
      EXPECT_EQ(got.target != 0, want.target_drawn != 0);
      EXPECT_EQ(got.pixels != nullptr, want.has_pixels != 0);
      EXPECT_EQ(got.width, want.width);
      EXPECT_EQ(got.height, want.height);
      EXPECT_EQ(got.sx, want.sx);
      EXPECT_EQ(got.sy, want.sy);
      EXPECT_EQ(got.cls, want.cls);
      EXPECT_EQ(got.ox, want.ox);
      EXPECT_EQ(got.oy, want.oy);
    }
    int32_t w = 0, h = 0;
    EXPECT_EQ(rqt_output(rq, &w, &h), 1);
    EXPECT_EQ(w, c.width);
  }
}

TEST_F(RqConsume, BadReadbackAddressIsSkippedWithOneLine) {
  rq->opt.deliver_readbacks = 1;
  upload(rq, 0x400, 2, PSMCT32, 0, 0, 1, 1, {1, 2, 3, 4});
  readback(rq, 0x400, 2, PSMCT32, 0, 0, 1, 1);
  testing::internal::CaptureStderr();
  rqt_readback_deliver(rq, 0x100, 1);
  rqt_readback_deliver(rq, 0x200, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "rq_tex: bad readback address 00000100\n");
  // Nothing was taken: the FIFO still has the pixel, then nothing more.
  EXPECT_EQ(rqt_fifo_pending(rq), 1);
  uint8_t q[16];
  rqt_fifo_read(rq, q);
  EXPECT_EQ(std::vector<uint8_t>(q, q + 5), (std::vector<uint8_t>{1, 2, 3, 4, 0}));
  EXPECT_EQ(rqt_fifo_pending(rq), 0);
  testing::internal::CaptureStderr();
  rqt_fifo_read(rq, q);
  rqt_fifo_read(rq, q);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "rq_tex: FIFO read without an active local->host transfer\n");
}

TEST_F(RqConsume, WidescreenSetsAndClearsItsRecord) {
  EXPECT_EQ(rq_set_widescreen(rq, 0.9995f, 1.0f, 2, 1), nullptr);
  RqWidescreen* ws = rq_set_widescreen(rq, 0.75f, 1.0f, 2, 1);
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(ws->active, 1u);
  EXPECT_EQ(ws->mode, 2u);
  EXPECT_EQ(ws->dump_vblank, -1);
  EXPECT_EQ(rq_set_widescreen(rq, 1.0f, 1.0f, 2, 0), ws);
  EXPECT_EQ(ws->active, 0u);
  EXPECT_EQ(ws->mode, 0u);
}

// HUD sprites keep their width and stick left, centre or right on a 640-pixel frame; a model
// draw into a buffer narrower than the display is left alone.
TEST_F(RqConsume, HudSpritesAreAnchoredByWhereTheyLie) {
  RqWidescreen* ws = rq_set_widescreen(rq, 0.75f, 1.0f, 2, 1);
  ASSERT_NE(ws, nullptr);
  ws->display_w = 640;
  target(rq, 0, 10, PSMCT32, 640, 448);
  RqKickTag hud{RQ_TAG_SPRITE2D, 0, 0, 0, 0};
  rq_tag_scope(rq, &hud);
  const struct {
    int32_t x0, x1;
    float out0, out1;
  } cases[] = {{20, 60, 15, 45}, {300, 340, 305, 335}, {600, 640, 610, 640}};
  for (const auto& c : cases) {
    sprite(rq, c.x0, 0, c.x1, 8, 0x80FFFFFF);
    rqt_consume(rq);
    const RqGpuVert* v = t->vtx + t->nvert - 6;
    EXPECT_FLOAT_EQ(v[0].x, c.out0) << c.x0;
    EXPECT_FLOAT_EQ(v[1].x, c.out1) << c.x0;
  }
  rq_tag_end(rq);
  EXPECT_EQ(ws->ncur, 3u);
  RqKickTag model{RQ_TAG_MODEL, 0, 0, 0, 0};
  rq_tag_scope(rq, &model);
  target(rq, 0, 8, PSMCT32, 512, 448);
  sprite(rq, 100, 0, 200, 8, 0x80FFFFFF);
  rqt_consume(rq);
  EXPECT_FLOAT_EQ(t->vtx[t->nvert - 6].x, 100.0f);
  rq_tag_end(rq);
}

TEST_F(RqConsume, HudElementsMergeIntoGroupsOnlyWhenTouchingAndNarrow) {
  RqWidescreen* ws = rq_set_widescreen(rq, 0.75f, 1.0f, 2, 1);
  ASSERT_NE(ws, nullptr);
  const struct {
    const char* what;
    RqHudElem a, b;
    uint32_t groups;
  } cases[] = {
      {"touching, 200 wide", {0, 0, 100, 10, 640, 1}, {100, 0, 200, 10, 640, 1}, 1},
      {"touching, 289 wide", {0, 0, 100, 10, 640, 1}, {100, 0, 289, 10, 640, 1}, 2},
      {"one pixel apart", {0, 0, 100, 10, 640, 1}, {101, 0, 201, 10, 640, 1}, 2},
      {"other class", {0, 0, 100, 10, 640, 1}, {100, 0, 200, 10, 640, 2}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ws->nprev = ws->ngroups = 0;
    ws->cur[0] = c.a;
    ws->cur[1] = c.b;
    ws->ncur = 2;
    rqt_frame_end(rq);
    EXPECT_EQ(ws->ngroups, c.groups);
    EXPECT_EQ(ws->anchor[0], 0);
    EXPECT_EQ(ws->nprev, 2u);
  }
  // Without elements this frame the groups stay; the dump names them at its vblank.
  ws->dump_vblank = 5;
  rq->vblank = 5;
  testing::internal::CaptureStderr();
  rqt_frame_end(rq);
  EXPECT_EQ(ws->ngroups, 2u);
  ws->cur[0] = {600, 0, 640, 10, 640, 1};
  ws->ncur = 1;
  ws->nprev = 0;
  rqt_frame_end(rq);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "rq hud: vblank 5 element 0 group 1: 600,0-640,10 of 640 anchor right\n");
}

TEST(RqConsumeHeadless, BadReadbackAddressIsLoggedOnce) {
  RqOptions o{};
  o.deliver_readbacks = 1;
  Rq* rq = rq_create(&o);
  testing::internal::CaptureStderr();
  rqt_readback_deliver(rq, 0x100, 1);
  rqt_readback_deliver(rq, 0x100, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "rq_tex: bad readback address 00000100\n");
  rq_destroy(rq);
}

}  // namespace
