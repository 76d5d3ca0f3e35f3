// Block routines by their units, checked with guard bytes; the scratchpad-staged copy; the pool's
// rolling free-record search.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "lib/sdk/spr.h"
#include "runtime/plat/lowmem.h"
#include "src/lib/memblk.h"

namespace {

constexpr size_t N = 20000;
alignas(16) uint8_t g_src[N];
alignas(16) uint8_t g_dst[N];

void fill() {
  for (size_t i = 0; i < N; ++i) g_src[i] = uint8_t(i * 7 + i / 251 + 1) | 1;  // never 0 or 0xEE
  std::memset(g_dst, 0xEE, N);
}

// Bytes [from, from + n) of g_dst hold the source (or zero), the rest is untouched.
void expect_touched(size_t from, size_t n, bool zero, const char* what) {
  for (size_t i = 0; i < N; ++i) {
    const uint8_t want = (i >= from && i < from + n) ? (zero ? 0 : g_src[i]) : 0xEE;
    if (g_dst[i] != want) {
      ADD_FAILURE() << what << ": byte " << i << " is " << int(g_dst[i]) << ", want " << int(want);
      return;
    }
  }
}

TEST(MemBlk, UnitsOfEveryRoutine) {
  struct Case {
    const char* what;
    std::function<void()> run;
    size_t bytes;
    bool zero;
  } cases[] = {
      {"CopyMemory 5", [] { CopyMemory(g_dst, g_src, 5); }, 5, false},
      {"CopyMemory8b 63", [] { CopyMemory8b(g_dst, g_src, 63); }, 63, false},
      {"CopyMemory8b 64", [] { CopyMemory8b(g_dst, g_src, 64); }, 64, false},
      {"CopyMemory8b 70", [] { CopyMemory8b(g_dst, g_src, 70); }, 70, false},
      {"CopyMemory128b 33", [] { EXPECT_EQ(CopyMemory128b(g_dst, g_src, 33), 1); }, 33, false},
      {"CopyMemory128b 48", [] { EXPECT_EQ(CopyMemory128b(g_dst, g_src, 48), 0); }, 48, false},
      {"CopyMemory32b 15", [] { CopyMemory32b(g_dst, g_src, 15); }, 60, false},
      {"CopyMemory32b 16", [] { CopyMemory32b(g_dst, g_src, 16); }, 64, false},
      {"CopyMemory32b 17", [] { CopyMemory32b(g_dst, g_src, 17); }, 68, false},
      {"CopyMemory512b 1", [] { CopyMemory512b(g_dst, g_src, 1); }, 16, false},
      {"CopyMemory512b 3", [] { CopyMemory512b(g_dst, g_src, 3); }, 48, false},
      {"ZeroMemory 5", [] { ZeroMemory(g_dst, 5); }, 5, true},
      {"ZeroMemory8b 15", [] { ZeroMemory8b(g_dst, 15); }, 15, true},
      {"ZeroMemory8b 17", [] { ZeroMemory8b(g_dst, 17); }, 17, true},
      {"ZeroMemory32b 15", [] { ZeroMemory32b(g_dst, 15); }, 60, true},
      {"ZeroMemory32b 17", [] { ZeroMemory32b(g_dst, 17); }, 68, true},
      {"ZeroMemory512b 1", [] { ZeroMemory512b(g_dst, 1); }, 64, true},
      {"ZeroMemory512b 2", [] { ZeroMemory512b(g_dst, 2); }, 128, true},
      {"DmaMemCopy 1", [] { DmaMemCopy(g_dst, g_src, 1); }, 16, false},
      {"DmaMemCopy 1024", [] { DmaMemCopy(g_dst, g_src, 1024); }, 16384, false},
      {"DmaMemCopy 1025", [] { DmaMemCopy(g_dst, g_src, 1025); }, 16400, false},
      // Lengths of 0 or less do nothing.
      {"CopyMemory -1", [] { CopyMemory(g_dst, g_src, -1); }, 0, false},
      {"CopyMemory8b -1", [] { CopyMemory8b(g_dst, g_src, -1); }, 0, false},
      {"CopyMemory128b -1", [] { EXPECT_EQ(CopyMemory128b(g_dst, g_src, -1), 0); }, 0, false},
      {"CopyMemory32b -1", [] { CopyMemory32b(g_dst, g_src, -1); }, 0, false},
      {"CopyMemory32b 0", [] { CopyMemory32b(g_dst, g_src, 0); }, 0, false},
      {"CopyMemory512b -1", [] { CopyMemory512b(g_dst, g_src, -1); }, 0, false},
      {"ZeroMemory -1", [] { ZeroMemory(g_dst, -1); }, 0, true},
      {"ZeroMemory8b -100", [] { ZeroMemory8b(g_dst, -100); }, 0, true},
      {"ZeroMemory32b -1", [] { ZeroMemory32b(g_dst, -1); }, 0, true},
      {"ZeroMemory512b 0", [] { ZeroMemory512b(g_dst, 0); }, 0, true},
      {"ZeroMemory512b -1", [] { ZeroMemory512b(g_dst, -1); }, 0, true},
      {"DmaMemCopy 0", [] { DmaMemCopy(g_dst, g_src, 0); }, 0, false},
      {"DmaMemCopy -1", [] { DmaMemCopy(g_dst, g_src, -1); }, 0, false},
  };
  for (const Case& c : cases) {
    fill();
    c.run();
    expect_touched(0, c.bytes, c.zero, c.what);
  }
}

TEST(MemBlk, QuadwordMovesAddressTheQuadwordsHoldingThePointers) {
  fill();
  CopyMemory512b(g_dst + 36, g_src + 4, 1);  // the quadwords at 32 and 0
  for (size_t i = 0; i < 64; ++i)
    EXPECT_EQ(g_dst[i], (i >= 32 && i < 48) ? g_src[i - 32] : 0xEE) << i;
  fill();
  ZeroMemory512b(g_dst + 70, 1);  // 64..127
  expect_touched(64, 64, true, "ZeroMemory512b at 70");
  // The tail bytes follow the pointer as given: 4 quadwords at 16..79, then 2 bytes at 84.
  fill();
  CopyMemory8b(g_dst + 20, g_src + 20, 66);
  for (size_t i = 0; i < 100; ++i) {
    const bool copied = (i >= 16 && i < 80) || i == 84 || i == 85;
    EXPECT_EQ(g_dst[i], copied ? g_src[i] : 0xEE) << i;
  }
}

TEST(MemBlk, DmaCopyIsStagedThroughTheScratchpad) {
  EXPECT_EQ(reinterpret_cast<uintptr_t>(g_ps2_spr) % 16, 0u);
  EXPECT_TRUE(plat_is_low(g_ps2_spr, PS2_SPR_SIZE));
  fill();
  std::memset(g_ps2_spr, 0xAB, PS2_SPR_SIZE);
  DmaMemCopy(g_dst, g_src, 1025);
  // The last stage (one quadword) lies over the first stage's copy.
  EXPECT_EQ(0, std::memcmp(g_ps2_spr, g_src + 16384, 16));
  EXPECT_EQ(0, std::memcmp(g_ps2_spr + 16, g_src + 16, PS2_SPR_SIZE - 16));
  // From the scratchpad itself to memory.
  std::memset(g_dst, 0xEE, N);
  DmaMemCopy(g_dst, g_ps2_spr, 2);
  EXPECT_EQ(0, std::memcmp(g_dst, g_src + 16384, 16));
  EXPECT_EQ(0, std::memcmp(g_dst + 16, g_src + 16, 16));
}

// The pool: five 8-byte records, a free flag in each; every test call is logged.
struct Pool {
  uint8_t rec[5][8] = {};
};
Pool g_pool;
std::vector<int> g_tested;
int is_free(void* r) {
  const int i = int((static_cast<uint8_t*>(r) - &g_pool.rec[0][0]) / 8);
  g_tested.push_back(i);
  return g_pool.rec[i][0];
}

TEST(MemBlk, FreeBufferSearchWrapsAndKeepsItsCursorOnTheFoundRecord) {
  g_pool = Pool{};
  int32_t cursor = 3;
  g_pool.rec[1][0] = 1;
  g_tested.clear();
  EXPECT_EQ(DF_GetFreeBuffer(&cursor, g_pool.rec, 8, 5, is_free), g_pool.rec[1]);
  EXPECT_EQ(cursor, 1);
  EXPECT_EQ(g_tested, (std::vector<int>{3, 4, 0, 1}));
  // Not advanced past it: the next search finds the same record first.
  g_tested.clear();
  EXPECT_EQ(DF_GetFreeBuffer(&cursor, g_pool.rec, 8, 5, is_free), g_pool.rec[1]);
  EXPECT_EQ(cursor, 1);
  EXPECT_EQ(g_tested, std::vector<int>{1});

  // A full pool: every record tested, some twice; null and the cursor left.
  g_pool.rec[1][0] = 0;
  cursor = 3;
  g_tested.clear();
  EXPECT_EQ(DF_GetFreeBuffer(&cursor, g_pool.rec, 8, 5, is_free), nullptr);
  EXPECT_EQ(cursor, 3);
  EXPECT_EQ(g_tested, (std::vector<int>{3, 4, 0, 1, 2, 3, 4}));

  g_tested.clear();
  EXPECT_EQ(DF_GetFreeBuffer(&cursor, g_pool.rec, 8, 0, is_free), nullptr);
  EXPECT_TRUE(g_tested.empty());
}

}  // namespace
