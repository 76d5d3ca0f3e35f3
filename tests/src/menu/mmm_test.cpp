// Menu memory allocator: rounding, first fit with its split rule, the tail, merging on free, and
// areas that do not start on a 16-byte boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "src/menu/mmm.h"

namespace {

// Low memory (a global of the program), so that the block headers' game pointers hold it.
alignas(64) uint8_t g_area[16384 + 64];

MMMBlock* head(void* data) { return static_cast<MMMBlock*>(data) - 1; }
uint8_t* u8(void* p) { return static_cast<uint8_t*>(p); }

class MenuMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    DF_MMM_Init();
    std::memset(g_area, 0xCD, sizeof g_area);
  }
  void TearDown() override { DF_MMM_Init(); }
};

TEST_F(MenuMemory, RequestsRoundToWholeGranules) {
  ASSERT_EQ(DF_MMM_KindInit(1, g_area, 1024), g_area + 1024);
  struct Case {
    int request, block;
  } cases[] = {{1, 64}, {64, 64}, {65, 128}, {128, 128}, {129, 192}};
  uint8_t* expect = g_area + 16;
  for (const Case& c : cases) {
    void* p = DF_MMM_Alloc(1, c.request);
    ASSERT_EQ(p, expect) << c.request;
    EXPECT_EQ(head(p)->size, c.block) << c.request;
    EXPECT_EQ(head(p)->used, 1);
    expect += c.block + 16;
  }
}

TEST_F(MenuMemory, RefusedRequests) {
  DF_MMM_KindInit(0, g_area, 976);
  EXPECT_EQ(DF_MMM_Alloc(0, 0), nullptr);
  EXPECT_EQ(DF_MMM_Alloc(0, -64), nullptr);
  EXPECT_EQ(DF_MMM_Alloc(0, 0x7FFFFFFF), nullptr);  // would wrap to a small block in 32 bits
  EXPECT_EQ(DF_MMM_Alloc(0, 0x7FFFFFC1), nullptr);
  EXPECT_EQ(DF_MMM_Alloc(4, 64), nullptr);
  EXPECT_EQ(DF_MMM_Alloc(-1, 64), nullptr);
  EXPECT_EQ(DF_MMM_Alloc(3, 64), nullptr);  // never given an area
  // A block that would end exactly at the area end leaves no room for the tail header.
  EXPECT_EQ(DF_MMM_Alloc(0, 960), nullptr);
  void* p = DF_MMM_Alloc(0, 896);
  ASSERT_EQ(p, g_area + 16);
  EXPECT_EQ(DF_MMM_Free(5, p), nullptr);
  EXPECT_EQ(head(p)->used, 1);  // another kind's free touches nothing
  EXPECT_EQ(DF_MMM_Free(0, u8(p) + 16), nullptr);  // not a block's data
  EXPECT_EQ(DF_MMM_Free(0, nullptr), nullptr);
  EXPECT_EQ(head(p)->used, 1);
}

TEST_F(MenuMemory, FreeMergesTheWholeFreeRun) {
  DF_MMM_KindInit(0, g_area, 4096);
  void* a = DF_MMM_Alloc(0, 64);
  void* b = DF_MMM_Alloc(0, 128);
  void* c = DF_MMM_Alloc(0, 64);
  void* d = DF_MMM_Alloc(0, 64);
  EXPECT_EQ(DF_MMM_Free(0, a), head(b));
  EXPECT_EQ(DF_MMM_Free(0, c), head(d));
  // b between two free blocks: one free block from a's header to d's.
  EXPECT_EQ(DF_MMM_Free(0, b), head(d));
  EXPECT_EQ(head(a)->used, 0);
  EXPECT_EQ(head(a)->size, u8(head(d)) - u8(head(a)) - 16);
  EXPECT_EQ(head(a)->next.get(), head(d));
  EXPECT_EQ(head(d)->prev.get(), head(a));
  EXPECT_EQ(DF_MMM_Free(0, b), nullptr);  // freed already
}

TEST_F(MenuMemory, FreeingTheLastUsedBlockMakesTheRunTheTail) {
  DF_MMM_KindInit(0, g_area, 4096);
  void* a = DF_MMM_Alloc(0, 64);
  void* b = DF_MMM_Alloc(0, 64);
  void* c = DF_MMM_Alloc(0, 256);
  DF_MMM_Free(0, b);
  EXPECT_EQ(DF_MMM_Free(0, c), nullptr);
  EXPECT_EQ(head(b)->next.get(), nullptr);
  EXPECT_EQ(head(a)->next.get(), head(b));
  // The next allocation grows from the new tail, whatever its size.
  void* e = DF_MMM_Alloc(0, 1024);
  EXPECT_EQ(e, b);
  EXPECT_EQ(head(e)->size, 1024);
  EXPECT_EQ(head(e)->next.get(), reinterpret_cast<MMMBlock*>(u8(e) + 1024));
}

TEST_F(MenuMemory, FitsWithoutRoomForASplitArePassedOver) {
  DF_MMM_KindInit(0, g_area, 4096);
  void* a = DF_MMM_Alloc(0, 128);
  void* b = DF_MMM_Alloc(0, 64);
  void* c = DF_MMM_Alloc(0, 64);
  void* d = DF_MMM_Alloc(0, 64);
  DF_MMM_Free(0, a);  // a free block of exactly 128
  void* e = DF_MMM_Alloc(0, 128);
  EXPECT_GT(e, d) << "an exact fit is not reused";
  DF_MMM_Free(0, b);  // a and b: one free block of 128 + 16 + 64 = 208
  ASSERT_EQ(head(a)->size, 208);
  void* f = DF_MMM_Alloc(0, 192);  // 208 is not more than 192 + 16
  EXPECT_GT(f, e);
  DF_MMM_Free(0, c);  // a, b and c: 288
  ASSERT_EQ(head(a)->size, 288);
  void* g = DF_MMM_Alloc(0, 256);  // 256 + 16 < 288: split
  ASSERT_EQ(g, a);
  MMMBlock* rest = head(g)->next;
  EXPECT_EQ(u8(rest), u8(g) + 256);
  EXPECT_EQ(rest->used, 0);
  EXPECT_EQ(rest->valid, 1);
  EXPECT_EQ(rest->size, 16);
  EXPECT_EQ(rest->next.get(), head(d));
  EXPECT_EQ(head(d)->prev.get(), rest);
}

// The chain after every step of a random sequence against the blocks the test holds.
TEST_F(MenuMemory, RandomSequenceKeepsTheChainSound) {
  constexpr int kSize = 8192;
  DF_MMM_KindInit(2, g_area, kSize);
  std::mt19937 rng(92);
  std::map<uint8_t*, std::pair<int, uint8_t>> live;  // data -> rounded size, fill byte
  uint8_t fill = 1;
  for (int step = 0; step < 3000; ++step) {
    if (live.empty() || rng() % 3 != 0) {
      const int want = int(rng() % 700) + 1;
      uint8_t* p = u8(DF_MMM_Alloc(2, want));
      if (p) {
        const int rounded = (want + 63) & ~63;
        ASSERT_EQ(head(p)->size, rounded);
        std::memset(p, fill, size_t(rounded));
        live[p] = {rounded, fill};
        fill = uint8_t(fill % 250 + 1);
      }
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      DF_MMM_Free(2, it->first);
      live.erase(it);
    }
    // Walk the chain: address order, back links, sizes, every held block used and intact.
    size_t used = 0;
    MMMBlock* prev = nullptr;
    MMMBlock* h = reinterpret_cast<MMMBlock*>(g_area);
    for (;;) {
      ASSERT_LE(u8(h) + 16, g_area + kSize) << step;
      if (h->valid) {
        ASSERT_EQ(h->prev.get(), prev) << step;
      }
      if (!h->next) {
        ASSERT_EQ(h->used, 0) << "the tail is free, step " << step;
        break;
      }
      ASSERT_EQ(u8(h->next.get()), u8(h) + 16 + h->size) << step;
      if (h->used) {
        auto it = live.find(u8(h + 1));
        ASSERT_NE(it, live.end()) << step;
        ASSERT_EQ(h->size, it->second.first);
        for (int i = 0; i < h->size; ++i) ASSERT_EQ(u8(h + 1)[i], it->second.second) << step;
        ++used;
      } else {
        ASSERT_FALSE(prev && !prev->used) << "two free blocks side by side, step " << step;
      }
      prev = h;
      h = h->next;
    }
    ASSERT_EQ(used, live.size()) << step;
  }
}

// A buffer that does not start on a 16-byte boundary: nothing past its end is cleared or handed
// out, at every start offset.
TEST_F(MenuMemory, MisalignedAreaStaysInsideItsBuffer) {
  constexpr int kSize = 1000;
  for (int off = 0; off < 16; ++off) {
    SCOPED_TRACE(off);
    std::memset(g_area, 0xCD, sizeof g_area);
    uint8_t* buf = g_area + 16 + off;
    uint8_t* end = buf + kSize;
    uint8_t* area_end = u8(DF_MMM_KindInit(0, buf, kSize));
    EXPECT_LE(area_end, end);
    EXPECT_EQ(u8(MMMKindMng[0].area.get()), g_area + 32 - (off ? 0 : 16));
    // The largest request that fits.
    void* p = nullptr;
    for (int want = kSize; want > 0 && !p; want -= 64) p = DF_MMM_Alloc(0, want);
    ASSERT_NE(p, nullptr);
    EXPECT_LE(u8(p) + head(p)->size + 16, end) << "the block and the new tail header";
    EXPECT_GE(head(p)->size, off ? 896 : 960);
    for (uint8_t* g = end; g < g_area + sizeof g_area; ++g) ASSERT_EQ(*g, 0xCD) << "guard byte " << (g - end);
  }
  // Too small for one header once rounded: the kind hands out nothing.
  EXPECT_EQ(DF_MMM_KindInit(0, g_area + 1, 20), g_area + 21);
  EXPECT_EQ(MMMKindMng[0].size, 0);
  EXPECT_EQ(DF_MMM_Alloc(0, 1), nullptr);
  EXPECT_EQ(g_area[21], 0xCD);
}

}  // namespace
