// Byte and string routines, character classes, qsort order, rand sequence and malloc.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "lib/libc/libc.h"
#include "runtime/plat/lowmem.h"

namespace {

TEST(LibcBytes, MemcpyRepeatsPatternIntoOverlappingDestination) {
  char a[] = "abcdef";
  // The copy runs forward, so each byte read is the one just written and the first "a" spreads
  // over the rest.
  ps2_memcpy(a + 1, a, 5);
  EXPECT_STREQ(a, "aaaaaa");

  char b[] = "abcdefg";
  // With a distance of two, the first two bytes repeat: "ab" fills the five bytes after it as
  // "ababa".
  ps2_memcpy(b + 2, b, 5);
  EXPECT_STREQ(b, "abababa");

  char c[] = "abcdefg";  // destination before the source: a plain move
  ps2_memcpy(c, c + 2, 5);
  EXPECT_STREQ(c, "cdefgfg");

  char d[8] = "xyz";
  char e[8] = {};
  EXPECT_EQ(ps2_memcpy(e, d, 4), e);
  EXPECT_STREQ(e, "xyz");
  // A length of zero still returns the destination.
  EXPECT_EQ(ps2_memcpy(e, d, 0), e);
}

TEST(LibcBytes, MemmoveAndMemset) {
  char a[] = "abcdefg";
  // The same overlap as the second memcpy case above, but here the source bytes arrive unchanged:
  // "abcde" lands after "ab" instead of a repeating "ab".
  ps2_memmove(a + 2, a, 5);
  EXPECT_STREQ(a, "ababcde");
  ps2_memset(a, 'z', 3);
  EXPECT_STREQ(a, "zzzbcde");
}

TEST(LibcStrings, CompareAsUnsignedBytes) {
  struct Case {
    const char* a;
    const char* b;
    size_t n;  // 0: strcmp
    // The exact difference of the first unequal bytes, taken as unsigned, not just its sign: the
    // terminator against 0xE9 gives 0 - 233 = -233.
    int want;
  } cases[] = {
      {"abc", "abc\xE9", 0, -233},
      {"abc\xE9", "abc", 0, 233},
      {"abc", "abc", 0, 0},
      {"b", "a", 0, 1},
      {"abcX", "abcY", 3, 0},
      {"abcX", "abcY", 4, -1},
      {"ab\0x", "ab\0y", 4, 0},  // shared terminator
      {"\xE9", "a", 1, 0xE9 - 'a'},
      {"a", "b", 0, -1},
  };
  for (const Case& c : cases) {
    int got = c.n ? ps2_strncmp(c.a, c.b, c.n) : ps2_strcmp(c.a, c.b);
    EXPECT_EQ(got, c.want) << c.a << " / " << c.b << " n=" << c.n;
  }
}

TEST(LibcStrings, CopyAndLength) {
  char d[8];
  // The fill shows which bytes a call touches: strncpy with 5 writes "ab" and three zeros and
  // leaves the last three as "x".
  std::memset(d, 'x', sizeof d);
  EXPECT_EQ(ps2_strncpy(d, "ab", 5), d);
  EXPECT_EQ(std::string(d, 8), std::string("ab\0\0\0xxx", 8));
  std::memset(d, 'x', sizeof d);
  ps2_strncpy(d, "abcdef", 3);  // no terminator when the source is longer
  // Built with a length because d has no terminator at this point; the fourth byte must still be
  // the fill.
  EXPECT_EQ(std::string(d, 4), "abcx");
  EXPECT_EQ(ps2_strcpy(d, "hey"), d);
  EXPECT_STREQ(d, "hey");
  EXPECT_EQ(ps2_strlen(d), 3u);
}

TEST(LibcCtype, TableAndToupper) {
  struct Entry {
    int ch;
    unsigned char flags;
  } entries[] = {{-1, 0},     {0, 0x20},    {8, 0x20},    {'\t', 0x28}, {13, 0x28},
                 {14, 0x20},  {31, 0x20},   {' ', 0x88},  {'!', 0x10},  {'/', 0x10},
                 {'0', 0x04}, {'9', 0x04},  {':', 0x10},  {'A', 0x41},  {'F', 0x41},
                 {'G', 0x01}, {'Z', 0x01},  {'_', 0x10},  {'a', 0x42},  {'f', 0x42},
                 {'g', 0x02}, {'z', 0x02},  {'~', 0x10},  {127, 0x20},  {128, 0},
                 {255, 0}};
  // The table is shifted by one so that -1, the end-of-file value, has an entry of its own at
  // index 0.
  for (const Entry& e : entries) EXPECT_EQ(ps2_ctype_[e.ch + 1], e.flags) << e.ch;

  // Negative inputs are pinned one by one: -15 and -111 are lowered by 32 just as letters are (to
  // -47 and -143), while -14 and -1 come back unchanged.
  struct Up {
    int in, out;
  } ups[] = {{'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'{', '{'}, {'5', '5'}, {-15, -47},
             {-111, -143}, {-14, -14}, {-1, -1}, {0xE1, 0xE1}, {300, 300}};
  for (const Up& u : ups) EXPECT_EQ(ps2_toupper(u.in), u.out) << u.in;
}

TEST(LibcAbs, MostNegativeKeepsItsValue) {
  EXPECT_EQ(ps2_abs(-5), 5);
  EXPECT_EQ(ps2_abs(7), 7);
  // The positive counterpart does not fit in an int, so the value must come back as it is.
  EXPECT_EQ(ps2_abs(INT_MIN), INT_MIN);
}

TEST(LibcRand, SequenceFromStartAndSeed) {
  libc_reset();
  EXPECT_EQ(ps2_rand(), 1481765933);
  // One step multiplies the state by the constant and adds 1. The product here is the constant
  // itself, so the start state is 1, and srand(1) below must repeat the first number.
  EXPECT_EQ(ps2_impure_ptr->rand_next, 6364136223846793005ull + 1);
  EXPECT_EQ(ps2_rand(), 1085377743);
  EXPECT_EQ(ps2_rand(), 1270216262);
  EXPECT_EQ(ps2_rand(), 1191391529);
  ps2_srand(1);
  EXPECT_EQ(ps2_rand(), 1481765933);
  ps2_srand(0x12345678);
  EXPECT_EQ(ps2_rand(), 923254341);
  EXPECT_EQ(ps2_rand(), 1198282766);
  ps2_srand(0xFFFFFFFFu);  // the seed's high word stays zero
  EXPECT_EQ(ps2_impure_ptr->rand_next, 0xFFFFFFFFull);
  libc_reset();
}

// qsort ---------------------------------------------------------------------------------------

struct Rec {
  int key;
  char id;
};

int g_calls;
int by_key(const void* a, const void* b) {
  ++g_calls;
  // The subtraction cannot overflow because the keys in these tests stay between 0 and 49.
  return static_cast<const Rec*>(a)->key - static_cast<const Rec*>(b)->key;
}

std::string ids(const std::vector<Rec>& v) {
  std::string s;
  for (const Rec& r : v) s += r.id;
  return s;
}

TEST(LibcQsort, EqualKeysEndInTheConsolesOrder) {
  // Seven elements: pivot from the middle, equal keys gathered at both ends and swapped back.
  std::vector<Rec> v = {{1, 'a'}, {0, 'b'}, {1, 'c'}, {1, 'd'}, {0, 'e'}, {1, 'f'}, {0, 'g'}};
  // The middle element "d" is swapped to the front as pivot, and the other ones gather behind it:
  // d c a f, then e b g. Swapping the first three with the last three gives e b g f d c a.
  ps2_qsort(v.data(), v.size(), sizeof(Rec), by_key);
  EXPECT_EQ(ids(v), "ebgfdca");  // a stable sort would give "begacdf"

  // Fewer than seven: insertion sort only, which keeps equal keys in order.
  std::vector<Rec> w = {{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}, {0, 'e'}};
  g_calls = 0;
  ps2_qsort(w.data(), w.size(), sizeof(Rec), by_key);
  EXPECT_EQ(ids(w), "ebdac");
}

TEST(LibcQsort, PartitionWithoutExchangeFinishesByInsertion) {
  std::vector<Rec> v;
  for (int i = 0; i < 7; ++i) v.push_back({i, static_cast<char>('a' + i)});
  g_calls = 0;
  ps2_qsort(v.data(), v.size(), sizeof(Rec), by_key);
  EXPECT_EQ(ids(v), "abcdefg");
  // The pivot 3 goes to the front, giving 3 1 2 0 4 5 6. Four comparisons from the left and three
  // from the right find nothing to exchange. Insertion then needs 1 + 2 + 3 comparisons to place
  // 1, 2 and 0, and one each for 4, 5 and 6.
  EXPECT_EQ(g_calls, 7 + 9);  // the partition's 7 comparisons, then insertion over all seven
}

// The algorithm re-stated over indices, to check the order of large inputs with many equal keys
// (where the median-of-three picks and the recursion decide where equal keys end).
void ref_sort(std::vector<Rec>& v, size_t lo, size_t n) {
  auto cmp = [&](size_t i, size_t j) { return v[i].key - v[j].key; };
  auto sw = [&](size_t i, size_t j) { std::swap(v[i], v[j]); };
  auto isort = [&](size_t a, size_t m) {
    for (size_t i = a + 1; i < a + m; ++i)
      for (size_t j = i; j > a && cmp(j - 1, j) > 0; --j) sw(j - 1, j);
  };
  // Returns the index of the middle value. Ties matter for the final order: with three equal keys
  // the answer is c.
  auto med3 = [&](size_t a, size_t b, size_t c) {
    if (cmp(a, b) < 0) return cmp(b, c) < 0 ? b : (cmp(a, c) < 0 ? c : a);
    return cmp(b, c) > 0 ? b : (cmp(a, c) < 0 ? a : c);
  };
  for (;;) {
    if (n < 7) return isort(lo, n);
    size_t m = lo + n / 2;
    // Exactly seven elements use the plain middle one; 8 to 40 take the median of three, and
    // larger inputs the median of three such medians.
    if (n > 7) {
      size_t l = lo, h = lo + n - 1;
      if (n > 40) {
        size_t d = n / 8;
        l = med3(l, l + d, l + 2 * d);
        m = med3(m - d, m, m + d);
        h = med3(h - 2 * d, h - d, h);
      }
      m = med3(l, m, h);
    }
    sw(lo, m);
    // During the scan [lo, a) holds keys equal to the pivot, [a, b) smaller ones, [b, c] unseen
    // ones, (c, d] larger ones and (d, end) equal ones again.
    size_t a = lo + 1, b = a, c = lo + n - 1, d = c;
    bool flag = false;
    for (;;) {
      int r;
      while (b <= c && (r = cmp(b, lo)) <= 0) {
        if (r == 0) flag = true, sw(a++, b);
        ++b;
      }
      while (b <= c && (r = cmp(c, lo)) >= 0) {
        if (r == 0) flag = true, sw(c, d--);
        --c;
      }
      if (b > c) break;
      sw(b++, c--);
      flag = true;
    }
    // Nothing was exchanged, so the range is probably nearly sorted; insertion sort finishes all
    // of it and there is no recursion.
    if (!flag) return isort(lo, n);
    size_t end = lo + n;
    // Moves the equal keys from the ends to the middle by swapping only as many elements as the
    // shorter block has, which can change the order inside the longer block.
    size_t r = std::min(a - lo, b - a);
    for (size_t i = 0; i < r; ++i) sw(lo + i, b - r + i);
    r = std::min(d - c, end - d - 1);
    for (size_t i = 0; i < r; ++i) sw(b + i, end - r + i);
    // The smaller keys are sorted by recursion, the larger ones by going round the loop with a new
    // lo and n; the equal keys between them are already in place.
    if (b - a > 1) ref_sort(v, lo, b - a);
    if (d - c <= 1) return;
    lo = end - (d - c);
    n = d - c;
  }
}

TEST(LibcQsort, LargeInputsWithManyEqualKeys) {
  // The seed is fixed and carried on from case to case, so inputs differ between cases but repeat
  // on every run.
  uint32_t s = 12345;
  // 40 and 41 lie on both sides of the limit where nine samples replace three.
  for (size_t n : {8u, 40u, 41u, 100u, 500u}) {
    for (int range : {3, 50}) {
      std::vector<Rec> v(n);
      for (size_t i = 0; i < n; ++i) {
        s = s * 1103515245u + 12345u;
        // Takes the key from the upper bits, since the low bits of such a generator repeat after
        // short periods.
        v[i] = {static_cast<int>((s >> 16) % range), static_cast<char>(i)};
      }
      std::vector<Rec> want = v;
      ref_sort(want, 0, n);
      ps2_qsort(v.data(), n, sizeof(Rec), by_key);
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(v[i].key, want[i].key) << "n=" << n << " i=" << i;
        ASSERT_EQ(v[i].id, want[i].id) << "n=" << n << " i=" << i;
        if (i) {
          // Checks the order without relying on ref_sort, which could otherwise hide a mistake
          // made in both sorts.
          ASSERT_LE(v[i - 1].key, v[i].key);
        }
      }
    }
  }
}

// malloc ---------------------------------------------------------------------------------------

TEST(LibcMalloc, BlocksAreLowAlignedAndReturned) {
  auto* p = static_cast<unsigned char*>(ps2_malloc(100));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(plat_is_low(p, 100));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  std::memset(p, 0xAB, 100);
  ps2_free(p);
  // The start-up memory probe's size.
  void* big = ps2_malloc(0x6081AF0);
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(plat_is_low(big, 0x6081AF0));
  // Writes the last byte of the block, at size - 1, to show that the whole range is usable.
  static_cast<unsigned char*>(big)[0x6081AEF] = 1;
  ps2_free(big);
  ps2_free(nullptr);
  // A size that cannot be met must give null, not a small block from a sum that wrapped round.
  EXPECT_EQ(ps2_malloc(SIZE_MAX), nullptr);
}

}  // namespace
