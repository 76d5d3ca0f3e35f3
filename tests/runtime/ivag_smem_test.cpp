/*
 * Drives the SPU memory allocator through its global state and checks both the addresses it
 * returns and the record lists behind them. Each test begins with SpuMmng_Init, which rebuilds the
 * lists, so the tests need no fixture. Allocations and frees follow, and the free list is then
 * compared with the blocks expected, in link order. Most tests also check that no record was lost
 * or linked twice.
 */
#include <gtest/gtest.h>

#include <vector>

#include "runtime/iop/ivag/ivag_smem.h"

namespace {

struct Block {
  uint32_t address;
  int32_t size;
  bool operator==(const Block&) const = default;
};

std::vector<Block> FreeBlocks() {
  std::vector<Block> out;
  // Links are record indices, and a negative one ends the list.
  for (int16_t r = ivag::s_SMemMng.free_head; r >= 0; r = ivag::s_SMemInfo[r].next) {
    out.push_back({ivag::s_SMemInfo[r].address, ivag::s_SMemInfo[r].size});
  }
  return out;
}

// Every record on exactly one list, counts matching the lists.
void ExpectListsConsistent() {
  const auto& g = ivag::s_SMemMng;
  int seen[ivag::kSMemRecords] = {};
  auto walk = [&](int16_t head, int16_t count) {
    int n = 0;
    int16_t prev = -1;
    for (int16_t r = head; r >= 0; r = ivag::s_SMemInfo[r].next) {
      EXPECT_EQ(ivag::s_SMemInfo[r].prev, prev);
      ++seen[r];
      ++n;
      prev = r;
      // ASSERT_LE returns from the lambda only, so a list that loops is left after one record too
      // many instead of being walked for ever.
      ASSERT_LE(n, ivag::kSMemRecords);
    }
    EXPECT_EQ(n, count);
  };
  walk(g.free_head, g.free_count);
  walk(g.used_head, g.used_count);
  walk(g.spare_head, g.spare_count);
  // 0 here means a record fell off the lists, 2 that it is linked twice.
  for (int i = 0; i < ivag::kSMemRecords; ++i) EXPECT_EQ(seen[i], 1) << "record " << i;
}

TEST(IvagSpuMmng, InitLeavesOneFreeBlockAndFifteenSpares) {
  ivag::SpuMmng_Init(0x5010, 0x40000);
  EXPECT_EQ(FreeBlocks(), (std::vector<Block>{{0x5010, 0x40000}}));
  EXPECT_EQ(ivag::s_SMemMng.spare_count, 15);
  EXPECT_EQ(ivag::s_SMemMng.used_count, 0);
  ExpectListsConsistent();
}

TEST(IvagSpuMmng, TwoAllocationsMergeBackInEitherOrder) {
  for (bool first_first : {true, false}) {
    ivag::SpuMmng_Init(0x5010, 0x40000);
    const int a = ivag::SpuMmng_Alloc(0x4000);
    const int b = ivag::SpuMmng_Alloc(0x4000);
    EXPECT_EQ(a, 0x5010);
    EXPECT_EQ(b, 0x9010);
    // Freeing a first leaves it apart from the free rest at 0xD010, so freeing b must join both
    // neighbours; the other order merges with the rest first.
    ivag::SpuMmng_Free(first_first ? a : b);
    ExpectListsConsistent();
    ivag::SpuMmng_Free(first_first ? b : a);
    EXPECT_EQ(FreeBlocks(), (std::vector<Block>{{0x5010, 0x40000}})) << first_first;
    EXPECT_EQ(ivag::s_SMemMng.spare_count, 15);
    ExpectListsConsistent();
  }
}

TEST(IvagSpuMmng, SpareRecordsRunOutForSplitsButNotForExactFits) {
  ivag::SpuMmng_Init(0x1000, 0x100000);
  // Each split uses up one spare record, so fifteen allocations empty the spare list.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(ivag::SpuMmng_Alloc(0x100), 0x1000 + i * 0x100);
  EXPECT_EQ(ivag::s_SMemMng.spare_count, 0);
  EXPECT_EQ(ivag::SpuMmng_Alloc(0x100), 0);
  const int rest = 0x100000 - 15 * 0x100;
  // An exact fit needs no split: the free record itself becomes the used one, at 0x1F00.
  EXPECT_EQ(ivag::SpuMmng_Alloc(rest), 0x1000 + 15 * 0x100);
  EXPECT_TRUE(FreeBlocks().empty());
  EXPECT_EQ(ivag::SpuMmng_Alloc(1), 0);
  ExpectListsConsistent();
}

TEST(IvagSpuMmng, MiddleThenFirstMergesInFrontOfTheThird) {
  ivag::SpuMmng_Init(0, 0x3000);
  const int a = ivag::SpuMmng_Alloc(0x1000);
  const int b = ivag::SpuMmng_Alloc(0x1000);
  const int c = ivag::SpuMmng_Alloc(0x1000);
  EXPECT_EQ(c, 0x2000);
  ivag::SpuMmng_Free(b);
  ivag::SpuMmng_Free(a);
  // c is still in use, so the merged block must stop at 0x2000.
  EXPECT_EQ(FreeBlocks(), (std::vector<Block>{{0, 0x2000}}));
  ExpectListsConsistent();
  ivag::SpuMmng_Free(c);
  EXPECT_EQ(FreeBlocks(), (std::vector<Block>{{0, 0x3000}}));
}

TEST(IvagSpuMmng, RefusalsAndUnknownAddresses) {
  ivag::SpuMmng_Init(0x5010, 0x1000);
  EXPECT_EQ(ivag::SpuMmng_Alloc(0), 0);
  EXPECT_EQ(ivag::SpuMmng_Alloc(-16), 0);
  EXPECT_EQ(ivag::SpuMmng_Alloc(0x1001), 0);
  const int a = ivag::SpuMmng_Alloc(0x800);
  // An address inside a block matches no record; only a block's start frees it.
  ivag::SpuMmng_Free(a + 16);
  ivag::SpuMmng_Free(0x9999);
  EXPECT_EQ(FreeBlocks(), (std::vector<Block>{{0x5810, 0x800}}));
  ivag::SpuMmng_Free(a);
  ivag::SpuMmng_Free(a);  // twice: the second is unknown
  EXPECT_EQ(FreeBlocks(), (std::vector<Block>{{0x5010, 0x1000}}));
  ExpectListsConsistent();
}

}  // namespace
