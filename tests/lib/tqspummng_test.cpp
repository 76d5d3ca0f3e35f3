// The SPU2 memory manager: first-fit carving, address-ordered frees with merging, spare nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "lib/tq/tqspummng.h"

namespace {

// Checks the SPU2 memory manager by turning its linked lists into plain vectors of address and
// size and comparing those. The manager has a fixed pool of nodes shared by all rows; a node is in
// a row's free list, in its used list or among the spares. Two tests trace known allocations and
// frees, including running out of nodes. The last one makes random calls and checks after each
// step that no bytes or nodes were lost.
struct Block {
  int32_t addr, size;
  bool operator==(const Block&) const = default;
};

// Follows the node indices from the head until a negative one, checking each back link and finally
// the stored count, so every use of this helper also tests the links.
std::vector<Block> list(TqSpuList l) {
  std::vector<Block> out;
  const TqSpuMemInfo* n = TqSpuMmng_Nodes();
  int16_t prev = -1;
  for (int16_t i = l.head; i >= 0; i = n[i].next) {
    EXPECT_EQ(n[i].prev, prev);
    prev = i;
    out.push_back({n[i].addr, n[i].size});
    // Ends the walk if damaged links form a loop; the count check below then fails.
    if (out.size() > TQSPU_NODES) break;
  }
  EXPECT_EQ(static_cast<int>(out.size()), l.count);
  return out;
}
std::vector<Block> free_of(int row) { return list(TqSpuMmng_Manager()->free[row]); }
std::vector<Block> used_of(int row) { return list(TqSpuMmng_Manager()->used[row]); }
int spare() { return TqSpuMmng_Manager()->spare.count; }

TEST(TqSpuMmng, CarvesFromTheLowEndAndMergesFrees) {
  TqSpuMmng_Init();
  EXPECT_EQ(spare(), 16);
  EXPECT_EQ(TqSpuMmng_AddMemBlock(0, 0x5010, 0x1DAF70), 0);
  // Carving moves the free block's start up and shrinks it: 0x5010 + 0x100 = 0x5110, and 0x1DAF70
  // - 0x100 = 0x1DAE70.
  EXPECT_EQ(TqSpuMmng_Alloc(0, 0x100), 0x5010);
  EXPECT_EQ(free_of(0), (std::vector<Block>{{0x5110, 0x1DAE70}}));
  EXPECT_EQ(TqSpuMmng_Alloc(0, 0x200), 0x5110);
  EXPECT_EQ(used_of(0), (std::vector<Block>{{0x5110, 0x200}, {0x5010, 0x100}}));  // newest first
  // Either order of freeing two neighbours gives one block back.
  TqSpuMmng_Free(0, 0x5110);
  TqSpuMmng_Free(0, 0x5010);
  EXPECT_EQ(free_of(0), (std::vector<Block>{{0x5010, 0x1DAF70}}));
  // One node describes the merged block and the other 15 are spare again.
  EXPECT_EQ(spare(), 15);
  TqSpuMmng_Alloc(0, 0x100);
  TqSpuMmng_Alloc(0, 0x200);
  TqSpuMmng_Free(0, 0x5010);
  TqSpuMmng_Free(0, 0x5110);
  EXPECT_EQ(free_of(0), (std::vector<Block>{{0x5010, 0x1DAF70}}));
  EXPECT_EQ(spare(), 15);
  // Unknown addresses, rows and sizes change nothing.
  TqSpuMmng_Free(0, 0x5010);
  TqSpuMmng_Free(16, 0x5010);
  TqSpuMmng_Free(-1, 0x5010);
  EXPECT_EQ(TqSpuMmng_Alloc(0, 0), 0);
  EXPECT_EQ(TqSpuMmng_Alloc(16, 0x10), 0);
  EXPECT_EQ(TqSpuMmng_Alloc(1, 0x10), 0);  // empty row
  // One byte more than the whole block. 0 is the failure value, so no real block may start at
  // address 0.
  EXPECT_EQ(TqSpuMmng_Alloc(0, 0x1DAF71), 0);
  EXPECT_EQ(free_of(0), (std::vector<Block>{{0x5010, 0x1DAF70}}));
  EXPECT_EQ(spare(), 15);
}

TEST(TqSpuMmng, ExactFitsNeedNoSpareNode) {
  TqSpuMmng_Init();
  for (int i = 0; i < 8; ++i) TqSpuMmng_AddMemBlock(1, 0x10000 * (i + 1), 0x1000);
  for (int i = 0; i < 8; ++i) EXPECT_NE(TqSpuMmng_Alloc(1, 0xC00), 0);  // eight splits
  // Eight blocks take eight nodes and each split takes one more, which uses up all 16.
  EXPECT_EQ(spare(), 0);
  EXPECT_EQ(TqSpuMmng_AddMemBlock(2, 0x100000, 0x1000), 2);  // no node: nothing added
  EXPECT_TRUE(free_of(2).empty());
  EXPECT_EQ(TqSpuMmng_Alloc(1, 0x100), 0);  // would split
  // Each block has 0x400 bytes left, so this takes a remainder whole and needs no node. The
  // address is 0x80000 + 0xC00, in the block added last.
  EXPECT_EQ(TqSpuMmng_Alloc(1, 0x400), 0x80C00);  // first block that fits exactly
  EXPECT_EQ(free_of(1).size(), 7u);
  EXPECT_EQ(used_of(1).size(), 9u);
  // Free into the middle: inserted in address order, merged with both neighbours when touching.
  TqSpuMmng_Free(1, 0x80C00);
  TqSpuMmng_Free(1, 0x80000);
  EXPECT_EQ(free_of(1).back(), (Block{0x80000, 0x1000}));
  // The first free touches no free neighbour and keeps its node; the second merges with it and
  // gives one node back.
  EXPECT_EQ(spare(), 1);
}

TEST(TqSpuMmng, SeededRunsKeepTheNodesAndTheListsSound) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937 rng(43);
  for (int run = 0; run < 50; ++run) {
    TqSpuMmng_Init();
    const int rows = 1 + static_cast<int>(rng() % 3);
    // One block per row, at 0x40000, 0x80000 and 0xC0000, far enough apart that rows cannot
    // overlap.
    for (int r = 0; r < rows; ++r) TqSpuMmng_AddMemBlock(r, 0x10000 * (r + 1) * 4, 0x8000);
    std::vector<std::pair<int, int32_t>> live;
    for (int step = 0; step < 200; ++step) {
      const int row = static_cast<int>(rng() % rows);
      // An empty live list forces an allocation, so the other branch has something to pick from.
      if (rng() % 2 || live.empty()) {
        const int32_t a = TqSpuMmng_Alloc(row, 0x100 * (1 + static_cast<int32_t>(rng() % 16)));
        // A failed allocation is normal here and is not recorded; the checks below still run.
        if (a) live.push_back({row, a});
      } else {
        const size_t k = rng() % live.size();
        TqSpuMmng_Free(live[k].first, live[k].second);
        live.erase(live.begin() + static_cast<long>(k));
      }
      int nodes = spare();
      for (int r = 0; r < TQSPU_ROWS; ++r) {
        const std::vector<Block> f = free_of(r), u = used_of(r);
        nodes += static_cast<int>(f.size() + u.size());
        std::vector<Block> all = f;
        all.insert(all.end(), u.begin(), u.end());
        std::sort(all.begin(), all.end(), [](Block a, Block b) { return a.addr < b.addr; });
        // Free and used blocks together must not overlap, though they may touch.
        for (size_t i = 1; i < all.size(); ++i) ASSERT_LE(all[i - 1].addr + all[i - 1].size, all[i].addr);
        int32_t total = 0;
        for (const Block& b : all) total += b.size;
        if (r < rows) {
          // Free and used bytes add up to the size first given to the row, so nothing leaks when
          // blocks are split or merged.
          ASSERT_EQ(total, 0x8000);
        }
        // Strictly less, because two free blocks that touch should have become one.
        for (size_t i = 1; i < f.size(); ++i) ASSERT_LT(f[i - 1].addr + f[i - 1].size, f[i].addr);  // sorted, merged
      }
      ASSERT_EQ(nodes, TQSPU_NODES);
    }
  }
}

}  // namespace
