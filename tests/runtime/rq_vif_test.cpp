// VIF1 codes, UNPACK into VU1 memory, MPG and the VU1 program starts.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/rq/rq_int.h"
#include "tests/support/dma_chain.h"

namespace {

using Q = std::array<uint32_t, 4>;

class RqVif : public ::testing::Test {
 protected:
  void SetUp() override {
    RqOptions o{};
    rq = rq_create(&o);
  }
  void TearDown() override { rq_destroy(rq); }
  void feed(std::vector<uint32_t> w) { rqp_vif_write(rq, w.data(), static_cast<uint32_t>(w.size())); }
  // One word per call, so that every command goes through the decoder's buffer.
  void feed_split(std::vector<uint32_t> w) {
    for (uint32_t x : w) rqp_vif_write(rq, &x, 1);
  }
  Q vu(uint32_t a) const {
    const uint32_t* w = rq->vu1_mem[a].w;
    return {w[0], w[1], w[2], w[3]};
  }
  void fill_vu(uint32_t v) {
    for (auto& q : rq->vu1_mem) q = RqQw{{v, v, v, v}};
  }
  Rq* rq = nullptr;
};

struct UnpackCase {
  const char* name;
  vif::Fmt fmt;
  uint32_t flags;
  std::vector<uint32_t> data;
  std::vector<Q> want;  // from address 4 on
};

TEST_F(RqVif, UnpackEveryFormat) {
  const uint32_t Z = 0xDDDDDDDD;  // untouched
  std::vector<UnpackCase> cases = {
      {"S-32", vif::S32, 0, {7, 0xFFFFFFFF}, {{7, 7, 7, 7}, {~0u, ~0u, ~0u, ~0u}}},
      {"S-16 signed", vif::S16, 0, {0x00028001}, {{0xFFFF8001, 0xFFFF8001, 0xFFFF8001, 0xFFFF8001}, {2, 2, 2, 2}}},
      {"S-16 unsigned", vif::S16, vif::USN, {0x00028001}, {{0x8001, 0x8001, 0x8001, 0x8001}, {2, 2, 2, 2}}},
      {"S-8", vif::S8, 0, {0x0000FF05}, {{5, 5, 5, 5}, {~0u, ~0u, ~0u, ~0u}}},
      {"V2-32", vif::V2_32, 0, {1, 2, 3, 4}, {{1, 2, 1, 2}, {3, 4, 3, 4}}},
      {"V2-16", vif::V2_16, vif::USN, {0xFFFF0001, 0x00030002}, {{1, 0xFFFF, 1, 0xFFFF}, {2, 3, 2, 3}}},
      {"V2-8 signed", vif::V2_8, 0, {0x0302FF80}, {{0xFFFFFF80, ~0u, 0xFFFFFF80, ~0u}, {2, 3, 2, 3}}},
      // V3 reads W from the next vector's first element; past the data it reads 0.
      {"V3-32 exact data", vif::V3_32, 0, {1, 2, 3, 4, 5, 6}, {{1, 2, 3, 4}, {4, 5, 6, 0}}},
      {"V3-16", vif::V3_16, 0, {0x00020001, 0x00040003, 0x00060005}, {{1, 2, 3, 4}, {4, 5, 6, 0}}},
      {"V3-8", vif::V3_8, vif::USN, {0x04030201, 0x0605}, {{1, 2, 3, 4}, {4, 5, 6, 0}}},
      {"V4-32", vif::V4_32, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {{1, 2, 3, 4}, {5, 6, 7, 8}}},
      {"V4-16", vif::V4_16, 0, {0xFFFE0001, 0x00040003, 0x00060005, 0x80000007}, {{1, 0xFFFFFFFE, 3, 4}, {5, 6, 7, 0xFFFF8000}}},
      {"V4-8", vif::V4_8, vif::USN, {0x04030201, 0x080706FF}, {{1, 2, 3, 4}, {0xFF, 6, 7, 8}}},
      // R = bits 0-4 << 3, G = 5-9 << 3, B = 10-14 << 3, A = bit 15 << 7.
      {"V4-5", vif::V4_5, 0, {0x7C1F | (0x83E0u << 16)}, {{0xF8, 0, 0xF8, 0}, {0, 0xF8, 0, 0x80}}},
  };
  for (const UnpackCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int split = 0; split < 2; split++) {
      fill_vu(Z);
      std::vector<uint32_t> w = {vif::unpack(c.fmt, 2, 4, c.flags)};
      w.insert(w.end(), c.data.begin(), c.data.end());
      w.push_back(vif::mark(0x55 + split));  // the next code must follow the data exactly
      split ? feed_split(w) : feed(w);
      EXPECT_EQ(vu(3), (Q{Z, Z, Z, Z}));
      EXPECT_EQ(vu(4), c.want[0]);
      EXPECT_EQ(vu(5), c.want[1]);
      EXPECT_EQ(vu(6), (Q{Z, Z, Z, Z}));
      EXPECT_EQ(rq->vif_mark, 0x55u + split);
    }
  }
}

// CL 1 WL 2: only every other vector carries data; filling vectors without a mask keep memory.
TEST_F(RqVif, FillingWriteOwesDataOnlyForCarriedVectors) {
  fill_vu(0xEE);
  feed({vif::stcycl(1, 2), vif::unpack(vif::V4_32, 4, 0), 1, 2, 3, 4, 5, 6, 7, 8, vif::mark(1)});
  EXPECT_EQ(vu(0), (Q{1, 2, 3, 4}));
  EXPECT_EQ(vu(1), (Q{0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(vu(2), (Q{5, 6, 7, 8}));
  EXPECT_EQ(vu(3), (Q{0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(rq->vif_mark, 1u);
}

// WL 0 counts as 1 when writing: CL 0 / WL 0 owes the data of every vector yet writes only
// filling vectors (nothing without a mask); CL 1 / WL 0 is a plain copy.
TEST_F(RqVif, WriteLengthZeroCountsAsOne) {
  struct Case {
    uint32_t cl, wl, flags;
    Q want0;
  } cases[] = {
      {0, 0, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
      {0, 0, vif::MASKED, {100, 101, 102, 103}},  // mask 0: a filling vector writes ROW
      {1, 0, 0, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cl << "/" << c.wl << " " << c.flags);
    fill_vu(0xEE);
    feed({vif::stmask(), 0, vif::strow(), 100, 101, 102, 103, vif::stcycl(c.cl, c.wl),
          vif::unpack(vif::V4_32, 2, 0, c.flags), 1, 2, 3, 4, 5, 6, 7, 8, vif::mark(7)});
    EXPECT_EQ(vu(0), c.want0);
    EXPECT_EQ(rq->vif_mark, 7u);  // the eight data words were owed, then decoding goes on
  }
}

// CL 2 WL 1: skipping write, one vector in each block of CL.
TEST_F(RqVif, SkippingWrite) {
  feed({vif::stcycl(2, 1), vif::unpack(vif::S32, 3, 10), 1, 2, 3});
  EXPECT_EQ(vu(10)[0], 1u);
  EXPECT_EQ(vu(11)[0], 0u);
  EXPECT_EQ(vu(12)[0], 2u);
  EXPECT_EQ(vu(14)[0], 3u);
}

// Mask codes per element and cycle: 0 data, 1 ROW, 2 COL[cycle], 3 keep; a filling vector
// writes ROW where the code is 0.
TEST_F(RqVif, MaskedUnpackWithFilling) {
  fill_vu(0xEE);
  // cycle 0: x data, y row, z col, w keep; cycle 1 (filling): x row (code 0), y col, z keep, w row
  uint32_t mask = (0u | 1u << 2 | 2u << 4 | 3u << 6) | (0u | 2u << 2 | 3u << 4 | 1u << 6) << 8;
  feed({vif::stmask(), mask, vif::strow(), 100, 101, 102, 103, vif::stcol(), 200, 201, 202, 203,
        vif::stcycl(1, 2), vif::unpack(vif::V4_32, 2, 0, vif::MASKED), 1, 2, 3, 4});
  EXPECT_EQ(vu(0), (Q{1, 101, 200, 0xEE}));
  EXPECT_EQ(vu(1), (Q{100, 201, 0xEE, 103}));
}

TEST_F(RqVif, ModesAddAndAccumulateRow) {
  feed({vif::strow(), 10, 20, 30, 40, vif::stmod(1), vif::unpack(vif::V4_32, 1, 0), 1, 2, 3, 4});
  EXPECT_EQ(vu(0), (Q{11, 22, 33, 44}));
  feed({vif::stmod(2), vif::unpack(vif::S32, 2, 1), 1, 2});
  EXPECT_EQ(vu(1), (Q{11, 21, 31, 41}));
  EXPECT_EQ(vu(2), (Q{13, 23, 33, 43}));
  EXPECT_EQ(rq->vif_row[0], 13u);
}

// FLG adds TOPS; addresses wrap at 1,024 quadwords on the fast and the general path.
TEST_F(RqVif, FlgAddsTopsAndWraps) {
  feed({vif::base(1000), vif::offset(8)});
  EXPECT_EQ(rq->vif_tops, 1000u);
  feed({vif::unpack(vif::V4_32, 2, 23, vif::FLG), 1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(vu(1023), (Q{1, 2, 3, 4}));
  EXPECT_EQ(vu(0), (Q{5, 6, 7, 8}));
  feed({vif::unpack(vif::S16, 2, 23, vif::FLG | vif::USN), 0x00090008});
  EXPECT_EQ(vu(1023), (Q{8, 8, 8, 8}));
  EXPECT_EQ(vu(0), (Q{9, 9, 9, 9}));
}

TEST_F(RqVif, MpgLoadsMicroMemoryAndWraps) {
  std::vector<uint32_t> w = {vif::mpg(0, 0)};  // NUM 0: 256 instructions, 512 words
  for (uint32_t i = 0; i < 512; i++) w.push_back(0x1000 + i);
  w.push_back(vif::mark(3));
  rq->vu1_dirty = 0;
  feed(w);
  EXPECT_EQ(rq->vif_mark, 3u);
  EXPECT_EQ(rq->vu1_dirty, 1);
  uint32_t v;
  memcpy(&v, rq->vu1_micro + 511 * 4, 4);
  EXPECT_EQ(v, 0x1000u + 511);
  feed_split({vif::mpg(2, 0x7FF), 1, 2, 3, 4});
  memcpy(&v, rq->vu1_micro + 16380, 4);
  EXPECT_EQ(v, 2u);
  memcpy(&v, rq->vu1_micro + 4, 4);
  EXPECT_EQ(v, 4u);
}

TEST_F(RqVif, DirectOwesQuadwordsToGifPath2) {
  feed({vif::direct(2), 1, 2, 3, 4, 5, 6, 7, 8, vif::mark(9)});
  EXPECT_EQ(rq->vif_mark, 9u);
  feed_split({vif::directhl(1) | vif::IRQ, 1, 2, 3});
  EXPECT_EQ(rq->events & RQ_EV_VIF_IRQ, 0u);
  feed({4});
  EXPECT_EQ(rq->events & RQ_EV_VIF_IRQ, RQ_EV_VIF_IRQ);
  feed({vif::direct(0)});
  EXPECT_EQ(rq->direct_owed, 65536u);
}

TEST_F(RqVif, RegisterCodes) {
  feed({vif::stcycl(3, 5), vif::itop(0x7FF), vif::stmod(6), vif::mark(0xBEEF), vif::code(0x06),
        vif::code(0x10), vif::code(0x11), vif::code(0x13), vif::code(0x7F & 0x4B)});
  EXPECT_EQ(rq->vif_cl, 3u);
  EXPECT_EQ(rq->vif_wl, 5u);
  EXPECT_EQ(rq->vif_itop, 0x3FFu);
  EXPECT_EQ(rq->vif_mode, 2u);
  EXPECT_EQ(rq->vif_mark, 0xBEEFu);
}

// MSCAL hands the program TOPS and ITOP as they stand, then flips the double buffer.
TEST_F(RqVif, ProgramStartsFlipTheDoubleBuffer) {
  ::testing::internal::CaptureStderr();
  feed({vif::base(10), vif::offset(100), vif::itop(7)});
  std::vector<uint32_t> tops;
  for (int i = 0; i < 3; i++) {
    feed({i == 1 ? vif::mscalf(0x40) : vif::mscal(0x40)});
    tops.push_back(rq->vu1_tops);
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(tops, (std::vector<uint32_t>{10, 110, 10}));
  EXPECT_EQ(rq->vu1_itop, 7u);
}

// Unknown microcode: the start reaches the VU1 side at immediate x 8 (MSCAL) or TPC (MSCNT),
// which skips it, reports the entry and sets kick event 3.
TEST_F(RqVif, ProgramStartsReachTheVu1SideWithTheirAddress) {
  DmaBuf b;
  uint32_t t = b.tag(DMA_END, 2);
  b.words({vif::mpg(1, 0x40), 0x11, 0x22, vif::mscal(0x394) | vif::IRQ, vif::mscnt(), 0, 0, 0});
  rq->vu1_regs.tpc = 0x1CA0;
  ::testing::internal::CaptureStderr();
  uint32_t ev = rq_dma_kick(rq, 1, dma_chcr_chain(), 0, 0, t);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "rq: vu1 entry 0394 has no HLE program (skipped, 1 so far)\n"
            "rq: vu1 entry 0394 has no HLE program (skipped, 2 so far)\n");
  EXPECT_EQ(ev, RQ_EV_VIF_IRQ | RQ_EV_VU1_MISSING);
  EXPECT_EQ(rq->vu1_missing, 2u);
  EXPECT_EQ(rq->vu1_micro[0x200], 0x11);
}

TEST_F(RqVif, FifoWriteFeedsTheVifAndReturnsEvents) {
  RqQw q{{vif::mark(1) | vif::IRQ, vif::stcycl(4, 4), vif::stmask(), 0}};
  EXPECT_EQ(rq_fifo_write(rq, 1, &q), RQ_EV_VIF_IRQ);
  EXPECT_EQ(rq->vif_cl, 4u);
  EXPECT_EQ(rq->vif_mask, 0u);
  EXPECT_EQ(rq->events, 0u);
  EXPECT_EQ(rq_fifo_write(rq, 7, &q), 0u);
  EXPECT_EQ(rq->frame_kicks, 0u);  // FIFO writes are not kicks
}

}  // namespace
