// Memory regions: the menu and sortie layouts and the bump allocation over them.
#include <gtest/gtest.h>

#include <cstdint>

#include "src/main/memm.h"

namespace {

// Both hooks reset the module because its layout and pointers are globals. Without that, a layout
// laid by one test would still be there in the next, and NoTableBeforeTheFirstLayout would fail
// depending on the run order.
class Memm : public ::testing::Test {
 protected:
  void SetUp() override { Memm_Reset(); }
  void TearDown() override { Memm_Reset(); }
};

// Start of the general buffer. Expected addresses below are offsets from it.
uint8_t* const G = s_bufGeneral;

TEST_F(Memm, NoTableBeforeTheFirstLayout) {
  EXPECT_EQ(Memm_GetReplayBuffSize(), -1);
  EXPECT_EQ(Memm_GetReplayBuff(), nullptr);
  EXPECT_EQ(Memm_Alloc(1, 16, 0), nullptr);
  EXPECT_EQ(Memm_GetSpecialReadBuffer(16), nullptr);
  EXPECT_EQ(Memm_GetInfo(1, 0), -1);
}

TEST_F(Memm, MenuLayoutAndItsAllocations) {
  // Offset 0x900000 lies past the 0x800000 bytes of region 1, so zeroing that region alone would
  // leave this 1 behind.
  G[0x900000] = 1;
  Memm_InitGeneralBuffer();
  EXPECT_EQ(G[0x900000], 0);  // the whole buffer is zeroed
  EXPECT_EQ(g_pbufGlobal, G);
  EXPECT_EQ(g_pbufRead, G + 0x160A000);
  EXPECT_EQ(Memm_GetReplayBuff(), nullptr);
  EXPECT_EQ(Memm_GetReplayBuffSize(), 0);
  EXPECT_EQ(Memm_Alloc(1, 16, 16), G);
  // The pointer is already at 16, a multiple of 16, so no padding is added and one byte moves it
  // to 17.
  EXPECT_EQ(Memm_Alloc(1, 1, 16), G + 16);
  EXPECT_EQ(Memm_GetNext(), G + 17);
  EXPECT_EQ(Memm_GetRest(), 0x800000 - 17);
  // Rounding to 16 would give G + 32. Here the two blocks follow directly, 17 + 4 = 21 and 21 + 4
  // = 25.
  EXPECT_EQ(Memm_Alloc(1, 4, 0), G + 17);  // align 0 and 1 do not round
  EXPECT_EQ(Memm_Alloc(1, 4, 1), G + 21);
  // Region 0 has size 0; region 4 and a negative region do not exist.
  EXPECT_EQ(Memm_Alloc(0, 16, 0), nullptr);
  EXPECT_EQ(Memm_Alloc(4, 16, 0), nullptr);
  EXPECT_EQ(Memm_Alloc(-1, 16, 0), nullptr);
  EXPECT_EQ(Memm_Alloc(1, 0, 0), nullptr);
  EXPECT_EQ(Memm_Alloc(1, -5, 0), nullptr);
  // The five refused calls moved nothing, so the pointer is still at 25.
  EXPECT_EQ(Memm_GetNext(), G + 25);

  // Memm_GetInfo returns addresses as int, so the base is narrowed the same way before comparing.
  const int base = static_cast<int>(reinterpret_cast<uintptr_t>(G));
  struct Case {
    int region, kind, want;
  };
  // Kinds 0 to 4 give base, current pointer, bytes used, bytes free and size. An unknown kind or
  // region gives -1.
  for (const Case c : {Case{1, 0, base}, Case{1, 1, base + 25}, Case{1, 2, 25}, Case{1, 3, 0x800000 - 25},
                       Case{1, 4, 0x800000}, Case{0, 0, base + 0x800000}, Case{0, 4, 0}, Case{2, 0, 0},
                       Case{3, 5, -1}, Case{4, 0, -1}, Case{-1, 0, -1}})
    EXPECT_EQ(Memm_GetInfo(c.region, c.kind), c.want) << c.region << " " << c.kind;
}

TEST_F(Memm, RoundedBlockNeverEndsPastItsRegion) {
  Memm_InitGeneralBuffer();
  // Leave 28 bytes with the current pointer 4 past a 16-byte boundary.
  ASSERT_NE(Memm_Alloc(1, 0x800000 - 28, 0), nullptr);
  // 24 bytes fit before the rounding but not after it.
  EXPECT_EQ(Memm_Alloc(1, 24, 16), nullptr);
  // Rounding up needs 12 bytes of padding. A refused call must not keep them, or the rest would
  // read 16 here.
  EXPECT_EQ(Memm_GetRest(), 28);
  // A 16-aligned block in the region's last 16 bytes.
  EXPECT_EQ(Memm_Alloc(1, 16, 16), G + 0x800000 - 16);
  // 12 bytes of padding and 16 of block use up the 28 exactly.
  EXPECT_EQ(Memm_GetRest(), 0);
  EXPECT_EQ(Memm_Alloc(1, 1, 0), nullptr);
}

TEST_F(Memm, SpecialReadBufferAtTheTopOfRegion1) {
  Memm_InitGeneralBuffer();
  ASSERT_NE(Memm_Alloc(1, 0x800000 - 100, 0), nullptr);
  EXPECT_EQ(Memm_GetSpecialReadBuffer(100), nullptr);  // exactly the free size
  EXPECT_EQ(Memm_GetSpecialReadBuffer(-1), nullptr);
  // The block is taken from the end of the region downwards, and its size must be strictly below
  // the 100 free bytes.
  uint8_t* sp = static_cast<uint8_t*>(Memm_GetSpecialReadBuffer(99));
  EXPECT_EQ(sp, G + 0x800000 - 99);
  EXPECT_EQ(Memm_GetRest(), 100);  // the current pointer stays
  sp[0] = sp[98] = 7;
  Memm_ReleaseSpecialReadBuffer();
  EXPECT_EQ(sp[0] + sp[98], 0);
  EXPECT_EQ(s_pbufSpUsed, nullptr);
  EXPECT_EQ(s_sizeSpBufUsed, 0);
}

TEST_F(Memm, SortieLayout) {
  Memm_InitGeneralBuffer();
  // One dirty byte for each block of the new layout: 0x10 in region 3, 0x1000 in region 2 and
  // 0x2000 in region 1.
  G[0x2000] = G[0x1000] = G[0x10] = 9;
  StMemmTable* t = Memm_AllocStageBuffer(0x1000);
  ASSERT_EQ(t, &s_mngBuffer);
  EXPECT_EQ(G[0x10] + G[0x1000] + G[0x2000], 0);
  EXPECT_EQ(t->region[3].base.get(), G);
  EXPECT_EQ(t->region[3].size, 0x1000);
  EXPECT_EQ(t->region[2].base.get(), G + 0x1000);
  EXPECT_EQ(t->region[2].size, 0x1000);
  EXPECT_EQ(t->region[0].base.get(), G + 0x2000);
  EXPECT_EQ(t->region[0].size, 0);
  EXPECT_EQ(t->region[1].base.get(), G + 0x2000);
  EXPECT_EQ(t->region[1].size, 0x160A000 - 0x2000);
  EXPECT_EQ(s_sizeMatrixBuff, 0x1000);
  EXPECT_EQ(s_sizeModelBuff, 0x160A000 - 0x2000);
  EXPECT_EQ(Memm_GetReplayBuff(), ReplayBuffer);
  EXPECT_EQ(Memm_GetReplayBuffSize(), 0x100000);
  EXPECT_EQ(Memm_Alloc(3, 0x1000, 16), G);
  EXPECT_EQ(Memm_Alloc(3, 1, 0), nullptr);
  // Region 1 ends at the read buffer.
  ASSERT_NE(Memm_Alloc(1, 0x160A000 - 0x2000 - 8, 0), nullptr);
  // The pointer is 8 short of 0x160A000. Rounding to 16 uses up those 8 bytes, while align 8 needs
  // no padding and fits exactly.
  EXPECT_EQ(Memm_Alloc(1, 8, 16), nullptr);
  EXPECT_EQ(Memm_Alloc(1, 8, 8), G + 0x160A000 - 8);
}

TEST_F(Memm, StageBufferOutsideTheWorkingMemoryLaysNothingOut) {
  Memm_InitGeneralBuffer();
  ASSERT_EQ(Memm_Alloc(1, 32, 0), G);
  // Two stage buffers are carved, so the limit is half of 0x160A000. The second size is 8 bytes
  // too many once doubled, and doubling the third overflows an int.
  for (int n : {-16, 0x160A000 / 2 + 4, 0x7FFFFFFF}) {
    EXPECT_EQ(Memm_AllocStageBuffer(n), nullptr) << n;
    EXPECT_EQ(Memm_GetReplayBuffSize(), 0) << n;  // the menu layout stays
    EXPECT_EQ(Memm_GetNext(), G + 32) << n;
  }
  // Exactly half is accepted: the two buffers fill the working memory and region 1 is left with
  // size 0.
  ASSERT_NE(Memm_AllocStageBuffer(0x160A000 / 2), nullptr);
  EXPECT_EQ(Memm_GetInfo(1, 4), 0);
  ASSERT_NE(Memm_AllocStageBuffer(0), nullptr);
  EXPECT_EQ(Memm_GetInfo(1, 4), 0x160A000);
}

TEST_F(Memm, ModulePackWindowIsTheLast1_5MBAndIsZeroedWhole) {
  // The window begins 0x80000 below the read buffer at 0x160A000, so it overlaps the top of region
  // 1 in the sortie layout. It needs no layout to be in place.
  uint8_t* w = static_cast<uint8_t*>(Memm_GetIrxPackFileReadBuffer());
  EXPECT_EQ(w, G + 0x158A000);
  EXPECT_EQ(w + 0x180000, G + sizeof s_bufGeneral);
  w[0] = w[0x17FFFF] = 3;
  Memm_ReleaseIrxPackFileReadBuffer();
  EXPECT_EQ(w[0] + w[0x17FFFF], 0);
}

}  // namespace
