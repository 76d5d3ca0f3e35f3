// GS local memory: known addresses of known pixels per format, a one-to-one mapping over a page,
// aliasing between formats, the whole-block kernels against a pixel-by-pixel reference built from
// the published block tables and column rule, block ranges and hostile rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/rq/rq_gsmem.h"

namespace {

// --- the reference: one pixel at a time, from the tables as published ---------------------------

struct RefFormat {
  // The reference takes all its geometry from these fields and calls nothing from the code under
  // test for it, so a wrong table there can't hide here.
  uint32_t psm;
  const char* name;
  // Page size, then block size, in pixels, then blocks per page row. bpr must equal pw / bw, as it
  // is the row stride into the parsed table: 64 / 16 = 4 for PSMCT16, 128 / 16 = 8 for PSMT8.
  int pw, ph, bw, bh, bpr;
  // Set where a page is 128 pixels wide. Buffer width counts units of 64 pixels, so such a page
  // takes two of them and ref_bit halves the width.
  bool half;
  int cell_bits;          // 32, 16, 8 or 4: the cell the column rule gives
  uint32_t mask, shift;   // the value inside the cell
  const char* table;      // block table rows
};

// Each table lists, row by row, the block number inside the page for each block position. In T32
// the second row starts with 2, so pixel (0, 8) of a CT32 page lies in block 2.
const char* const T32 = "0 1 4 5 16 17 20 21 / 2 3 6 7 18 19 22 23 / 8 9 12 13 24 25 28 29 / 10 11 14 15 26 27 30 31";
const char* const T32Z = "24 25 28 29 8 9 12 13 / 26 27 30 31 10 11 14 15 / 16 17 20 21 0 1 4 5 / 18 19 22 23 2 3 6 7";
const char* const T16 = "0 2 8 10 / 1 3 9 11 / 4 6 12 14 / 5 7 13 15 / 16 18 24 26 / 17 19 25 27 / 20 22 28 30 / 21 23 29 31";
const char* const T16S = "0 2 16 18 / 1 3 17 19 / 8 10 24 26 / 9 11 25 27 / 4 6 20 22 / 5 7 21 23 / 12 14 28 30 / 13 15 29 31";
const char* const T16Z = "24 26 16 18 / 25 27 17 19 / 28 30 20 22 / 29 31 21 23 / 8 10 0 2 / 9 11 1 3 / 12 14 4 6 / 13 15 5 7";
const char* const T16SZ = "24 26 8 10 / 25 27 9 11 / 16 18 0 2 / 17 19 1 3 / 28 30 12 14 / 29 31 13 15 / 20 22 4 6 / 21 23 5 7";

// ref_bit finds a format's cached table by its position in this array, so the formats passed
// around must be references to these elements, never copies. The cache there has 16 slots, which
// bounds the length of this list.
const RefFormat kFormats[] = {
    {PSMCT32, "PSMCT32", 64, 32, 8, 8, 8, false, 32, 0xFFFFFFFF, 0, T32},
    {PSMCT24, "PSMCT24", 64, 32, 8, 8, 8, false, 32, 0xFFFFFF, 0, T32},
    {PSMCT16, "PSMCT16", 64, 64, 16, 8, 4, false, 16, 0xFFFF, 0, T16},
    {PSMCT16S, "PSMCT16S", 64, 64, 16, 8, 4, false, 16, 0xFFFF, 0, T16S},
    {PSMT8, "PSMT8", 128, 64, 16, 16, 8, true, 8, 0xFF, 0, T32},
    {PSMT4, "PSMT4", 128, 128, 32, 16, 4, true, 4, 0xF, 0, T16},
    {PSMT8H, "PSMT8H", 64, 32, 8, 8, 8, false, 32, 0xFF, 24, T32},
    {PSMT4HL, "PSMT4HL", 64, 32, 8, 8, 8, false, 32, 0xF, 24, T32},
    {PSMT4HH, "PSMT4HH", 64, 32, 8, 8, 8, false, 32, 0xF, 28, T32},
    {PSMZ32, "PSMZ32", 64, 32, 8, 8, 8, false, 32, 0xFFFFFFFF, 0, T32Z},
    {PSMZ24, "PSMZ24", 64, 32, 8, 8, 8, false, 32, 0xFFFFFF, 0, T32Z},
    {PSMZ16, "PSMZ16", 64, 64, 16, 8, 4, false, 16, 0xFFFF, 0, T16Z},
    {PSMZ16S, "PSMZ16S", 64, 64, 16, 8, 4, false, 16, 0xFFFF, 0, T16SZ},
};

// Flattens the rows into one list. The slash only marks row ends for the reader and is matched as
// a whole token, so it needs a space on both sides.
std::vector<int> parse_table(const char* text) {
  std::vector<int> v;
  std::istringstream in(text);
  std::string tok;
  while (in >> tok)
    if (tok != "/") v.push_back(std::stoi(tok));
  return v;
}

// Bit position of pixel (x, y) in memory, from the published rule.
uint64_t ref_bit(const RefFormat& f, uint64_t bp, uint64_t bw, uint64_t x, uint64_t y) {
  // Parsed once per format, on first use, because ref_bit runs for each pixel of the large random
  // rectangles.
  static std::vector<int> tables[16];
  std::vector<int>& t = tables[&f - kFormats];
  if (t.empty()) t = parse_table(f.table);
  // Pages per row of the buffer. For the halved layouts a width of 1 gives 0, so all page rows
  // then start at the same page and overlap.
  const uint64_t ppr = f.half ? bw / 2 : bw;
  const uint64_t entry = t[((y % f.ph) / f.bh) * f.bpr + (x % f.pw) / f.bw];
  // A page is 32 blocks and addresses wrap at 16384 blocks. For CT32 with bp 0 and width 10, pixel
  // (64, 0) is in page 1 at entry 0, hence block 32; from bp 16383, pixel (8, 0) has entry 1 and
  // wraps to block 0.
  const uint64_t block = (bp + 32 * ((y / f.ph) * ppr + x / f.pw) + entry) % 16384;
  const uint64_t xi = x % f.bw, yi = y % f.bh;
  const bool small = f.cell_bits <= 8;
  // The column: a block has four, each 16 words long. A column spans two pixel rows for 32- and
  // 16-bit cells and four rows for 8- and 4-bit cells.
  const uint64_t c = small ? yi / 4 : yi / 2;
  // In the small formats half the rows have their two groups of four pixels exchanged: the lower
  // two rows of even columns and the upper two of odd columns. Rows 2, 3, 4 and 5 are swapped,
  // rows 0, 1, 6 and 7 are not.
  const uint64_t swap = small ? (((yi >> 1) & 1) ^ ((yi >> 2) & 1)) : 0;
  const uint64_t xs = (xi % 8) ^ (4 * swap);
  // Words run in 2x2 pixel groups: (0, 0), (1, 0), (0, 1) and (1, 1) are words 0 to 3, and (2, 0)
  // is word 4.
  const uint64_t w = 16 * c + 4 * (xs / 2) + 2 * (yi % 2) + xs % 2;
  uint64_t cell;
  // Narrower cells share the word. With 16 bits the left eight pixels take the low halves and the
  // right eight the high ones. With 8 and 4 bits xi / 8 picks the even cell and the second row bit
  // adds one, so PSMT8 (8, 0) is byte 2 of word 0.
  switch (f.cell_bits) {
    case 32: cell = w; break;
    case 16: cell = 2 * w + xi / 8; break;
    case 8: cell = 4 * w + 2 * (xi / 8) + ((yi >> 1) & 1); break;
    default: cell = 8 * w + 2 * (xi / 8) + ((yi >> 1) & 1); break;
  }
  // 2048 bits are one block of 256 bytes. The shift moves to the lane inside the cell, so a PSMT8H
  // pixel starts at bit 24 of its word.
  return block * 2048 + cell * f.cell_bits + f.shift;
}

// Bits of the value, not of the cell: PSMCT24 gives 24 and PSMT4HL gives 4, though both sit in
// 32-bit cells.
int value_bits(const RefFormat& f) { return __builtin_popcount(f.mask); }

// Gathers the value one bit at a time, lowest bit first. That needs no case for nibbles, lanes or
// bytes, which keeps it independent of the shortcuts the real routines take.
uint32_t ref_read(const uint8_t* mem, const RefFormat& f, uint64_t bp, uint64_t bw, uint64_t x,
                  uint64_t y) {
  const uint64_t bit = ref_bit(f, bp, bw, x, y);
  uint32_t v = 0;
  for (int i = 0; i < value_bits(f); i++) {
    const uint64_t b = bit + i;
    v |= static_cast<uint32_t>((mem[b / 8] >> (b % 8)) & 1) << i;
  }
  return v;
}

// Replaces just the value's own bits. Other lanes of the cell keep their contents, and bits of v
// above the format's width are dropped.
void ref_write(uint8_t* mem, const RefFormat& f, uint64_t bp, uint64_t bw, uint64_t x, uint64_t y,
               uint32_t v) {
  const uint64_t bit = ref_bit(f, bp, bw, x, y);
  for (int i = 0; i < value_bits(f); i++) {
    const uint64_t b = bit + i;
    mem[b / 8] = static_cast<uint8_t>((mem[b / 8] & ~(1 << (b % 8))) | (((v >> i) & 1) << (b % 8)));
  }
}

// True if no two pixels of the rectangle share a cell. With CT32 and width 1, pixels (64, 0) and
// (0, 32) both fall on the first cell of page 1, so a rectangle holding both is refused.
bool distinct_cells(const RefFormat& f, uint32_t bp, uint32_t bw, int32_t x, int32_t y, int32_t w,
                    int32_t h) {
  std::vector<uint64_t> bits;
  for (int32_t yy = 0; yy < h; yy++)
    for (int32_t xx = 0; xx < w; xx++) bits.push_back(ref_bit(f, bp, bw, x + xx, y + yy));
  std::sort(bits.begin(), bits.end());
  return std::adjacent_find(bits.begin(), bits.end()) == bits.end();
}

// Returns the array element itself, as ref_bit needs. An unlisted format is a mistake in the test
// and aborts.
const RefFormat& fmt(uint32_t psm) {
  for (const RefFormat& f : kFormats)
    if (f.psm == psm) return f;
  std::abort();
}

// GS memory of exactly 4 MB on the heap, so that any stray access is caught by the sanitizer.
struct Mem {
  // Zeroed, and several tests count on that when they check that untouched bytes are still 0. The
  // struct owns the buffer, so it must not be copied: both copies would free it.
  uint8_t* p = static_cast<uint8_t*>(std::calloc(RQS_MEM_BYTES, 1));
  ~Mem() { std::free(p); }
  // Indexed in 32-bit words, 64 to a block, so word(n * 64) is the first word of block n.
  uint32_t word(uint32_t i) const {
    uint32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
  }
  // Random contents make a stray write or a lost neighbouring lane show up, which zeroed memory
  // could mask.
  void fill(uint32_t seed) {
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < RQS_MEM_BYTES; i += 4) {
      const uint32_t v = rng();
      std::memcpy(p + i, &v, 4);
    }
  }
};

// Values use all 32 bits whatever the format, so the narrow formats are also tested on dropping
// the excess bits.
std::vector<uint32_t> random_pixels(size_t n, std::mt19937& rng) {
  std::vector<uint32_t> v(n);
  for (uint32_t& x : v) x = rng();
  return v;
}

// --- the small lookups -------------------------------------------------------------------------

TEST(GsMem, FormatLookupsFollowTheTableAndDefaultToFourBits) {
  struct Row {
    uint32_t psm, bits, layout, tr, bytes, amode;
  };
  // The last three rows are codes that are not in the format list; they must give the same answers
  // as PSMT4. For the upper-lane formats bits is the size of the cell and tr that of the pixel in
  // a transfer, as with PSMT8H: 32 and 8.
  const Row rows[] = {
      {PSMCT32, 32, 0, 32, 3, 0}, {PSMCT24, 32, 0, 24, 1, 1}, {PSMCT16, 16, 2, 16, 3, 2},
      {PSMCT16S, 16, 3, 16, 3, 2}, {PSMT8, 8, 6, 8, 3, 0},    {PSMT4, 4, 7, 4, 3, 0},
      {PSMT8H, 32, 0, 8, 2, 0},    {PSMT4HL, 32, 0, 4, 2, 0}, {PSMT4HH, 32, 0, 4, 2, 0},
      {PSMZ32, 32, 1, 32, 3, 0},   {PSMZ24, 32, 1, 24, 1, 1}, {PSMZ16, 16, 4, 16, 3, 2},
      {PSMZ16S, 16, 5, 16, 3, 2},  {0x03, 4, 7, 4, 3, 0},     {0x3B, 4, 7, 4, 3, 0},
      {0xFFFFFFFF, 4, 7, 4, 3, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.psm);
    EXPECT_EQ(rqs_bits(r.psm), r.bits);
    EXPECT_EQ(rqs_layout(r.psm), r.layout);
    EXPECT_EQ(tr_bits(r.psm), r.tr);
    EXPECT_EQ(psm_bytes(r.psm), r.bytes);
    EXPECT_EQ(amode_for(r.psm), r.amode);
  }
  Lay l;
  EXPECT_EQ(lay_of(PSMT8H, &l), 1);
  EXPECT_EQ(l.mask, 0xFFu);
  EXPECT_EQ(l.shift, 24u);
  EXPECT_EQ(l.block_table, rqs_block32);
  EXPECT_EQ(lay_of(PSMT4, &l), 1);
  EXPECT_EQ(l.page_w, 128u);
  EXPECT_EQ(l.page_h, 128u);
  EXPECT_EQ(l.half_width, 1u);
  EXPECT_EQ(l.log_block_w, 5u);
  // An unknown format returns 0 but still overwrites the result: page_w was 128 from the PSMT4
  // call above and is 0 afterwards. Callers have to look at the return value before using the page
  // size.
  EXPECT_EQ(lay_of(0x05, &l), 0);
  EXPECT_EQ(l.mask, 0xFFFFFFFFu);
  EXPECT_EQ(l.page_w, 0u);
  // The depth tables are the colour tables XOR 24.
  for (int i = 0; i < 32; i++) {
    EXPECT_EQ(rqs_block32z[i], rqs_block32[i] ^ 24);
    EXPECT_EQ(rqs_block16z[i], rqs_block16[i] ^ 24);
    EXPECT_EQ(rqs_block16sz[i], rqs_block16s[i] ^ 24);
  }
}

// --- known pixels ------------------------------------------------------------------------------

TEST(GsMem, Ct32PixelsLandOnTheirWordsAndBlocks) {
  Mem m;
  // The word is stored little-endian, so the value's lowest byte comes first in memory.
  EXPECT_EQ(rqs_write_pixel(m.p, PSMCT32, 0, 10, 0, 0, 0x44332211), 1);
  EXPECT_EQ(m.p[0], 0x11);
  EXPECT_EQ(m.p[3], 0x44);
  rqs_write_pixel(m.p, PSMCT32, 0, 10, 1, 0, 0xA1);
  rqs_write_pixel(m.p, PSMCT32, 0, 10, 0, 1, 0xA2);
  // From here the steps leave the first block: eight pixels right is block 1, eight down is block
  // 2, and 64 right is the next page, block 32.
  rqs_write_pixel(m.p, PSMCT32, 0, 10, 8, 0, 0xA3);
  rqs_write_pixel(m.p, PSMCT32, 0, 10, 0, 8, 0xA4);
  rqs_write_pixel(m.p, PSMCT32, 0, 10, 64, 0, 0xA5);
  EXPECT_EQ(m.word(1), 0xA1u);
  EXPECT_EQ(m.word(2), 0xA2u);
  EXPECT_EQ(m.word(1 * 64), 0xA3u);
  EXPECT_EQ(m.word(2 * 64), 0xA4u);
  EXPECT_EQ(m.word(32 * 64), 0xA5u);
  EXPECT_EQ(rqs_read_pixel(m.p, PSMCT32, 0, 10, 64, 0), 0xA5u);
}

TEST(GsMem, PartialFormatsKeepTheOtherLanes) {
  Mem m;
  rqs_write_pixel(m.p, PSMCT32, 0, 1, 0, 0, 0x12345678);
  // The top byte of the value is not part of a 24-bit pixel: 0xFF is dropped and the word keeps
  // its 0x12.
  rqs_write_pixel(m.p, PSMCT24, 0, 1, 0, 0, 0xFFAABBCC);
  EXPECT_EQ(m.word(0), 0x12AABBCCu);
  rqs_write_pixel(m.p, PSMT8H, 0, 1, 0, 0, 0x5A);
  EXPECT_EQ(m.word(0), 0x5AAABBCCu);
  rqs_write_pixel(m.p, PSMT4HH, 0, 1, 0, 0, 0x7);
  EXPECT_EQ(m.word(0), 0x7AAABBCCu);
  // Just the low nibble, 3, may be stored. If the 1 leaked it would reach the neighbouring PSMT4HH
  // pixel and change its 7.
  rqs_write_pixel(m.p, PSMT4HL, 0, 1, 0, 0, 0x13);
  EXPECT_EQ(m.word(0), 0x73AABBCCu);
  EXPECT_EQ(rqs_read_pixel(m.p, PSMCT24, 0, 1, 0, 0), 0xAABBCCu);
  EXPECT_EQ(rqs_read_pixel(m.p, PSMT8H, 0, 1, 0, 0), 0x73u);
  EXPECT_EQ(rqs_read_pixel(m.p, PSMT4HH, 0, 1, 0, 0), 0x7u);
  EXPECT_EQ(rqs_read_pixel(m.p, PSMT4HL, 0, 1, 0, 0), 0x3u);
}

TEST(GsMem, T4CellsAndNibbles) {
  // Cell 8 (pixel (1, 0)) is byte 4; cells 0 and 1 are the two nibbles of byte 0.
  Mem m;
  rqs_write_pixel(m.p, PSMT4, 0, 2, 1, 0, 0xF);
  EXPECT_EQ(m.p[0], 0);
  EXPECT_EQ(m.p[4], 0x0F);
  rqs_write_pixel(m.p, PSMT4, 0, 2, 0, 0, 0x3);
  // Row 2 has the swap, so x 4 becomes 0 and the pixel lands in word 0; the row bit then adds one,
  // giving cell 1, the high nibble of byte 0. The pixel written just before must survive in the
  // low one.
  rqs_write_pixel(m.p, PSMT4, 0, 2, 4, 2, 0xC);
  EXPECT_EQ(m.p[0], 0xC3);
  EXPECT_EQ(rqs_read_pixel(m.p, PSMT4, 0, 2, 4, 2), 0xCu);
  // The lookup is indexed by row, then column, and holds cell numbers; these are the cells of the
  // three pixels used above.
  EXPECT_EQ(rqs_col4[0][0], 0);
  EXPECT_EQ(rqs_col4[0][1], 8);
  EXPECT_EQ(rqs_col4[2][4], 1);
}

// Two results of 0 have to be told apart: a write that changed nothing resets the range to an
// empty one, while a refused rectangle leaves the caller's range as it was.
TEST(GsMem, UnchangedWritesReportNothingAndRefusalsLeaveOutputsAlone) {
  Mem m;
  uint32_t first = 7, end = 7;
  const uint32_t v[4] = {1, 2, 3, 4};
  // The 2x2 rectangle at (8, 8) lies in the block at row 1, column 1 of the page, which is block
  // 3. The range is half-open, so it reads 3 to 4.
  EXPECT_EQ(rqs_write_rect(m.p, PSMCT32, 0, 1, 8, 8, 2, 2, v, 2, &first, &end), 1);
  EXPECT_EQ(first, 3u);
  EXPECT_EQ(end, 4u);
  // The same pixels again change no byte, so the range comes back empty, with first above end.
  // Code that merges ranges by minimum and maximum can take it without a special case.
  EXPECT_EQ(rqs_write_rect(m.p, PSMCT32, 0, 1, 8, 8, 2, 2, v, 2, &first, &end), 0);
  EXPECT_EQ(first, 0xFFFFFFFFu);
  EXPECT_EQ(end, 0u);
  struct Bad {
    uint32_t psm;
    int32_t x, y, w, h;
  };
  for (const Bad& b : {Bad{PSMCT32, -1, 0, 1, 1}, Bad{PSMCT32, 0, -1, 1, 1}, Bad{PSMCT32, 0, 0, 0, 1},
                       Bad{PSMCT32, 0, 0, 1, -5}, Bad{0x07, 0, 0, 1, 1}}) {
    // Reset for each case, so that a value left from the one before can't pass for an untouched
    // output.
    first = end = 7;
    EXPECT_EQ(rqs_write_rect(m.p, b.psm, 0, 1, b.x, b.y, b.w, b.h, v, 1, &first, &end), 0);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(end, 7u);
    uint32_t out = 0xDEAD;
    rqs_read_rect(m.p, b.psm, 0, 1, b.x, b.y, b.w, b.h, &out, 1);
    EXPECT_EQ(out, 0xDEADu);
  }
  EXPECT_EQ(rqs_read_pixel(m.p, PSMCT32, 0, 1, -1, 0), 0u);
}

TEST(GsMem, Z32AndCt32SeeOneWordInDifferentPlaces) {
  Mem m;
  std::mt19937 rng(5);
  std::vector<uint32_t> px = random_pixels(64 * 32, rng), ct(64 * 32), ct24(64 * 32);
  // The two range outputs are optional; null is passed where the test has no use for them.
  rqs_write_rect(m.p, PSMZ32, 0, 1, 0, 0, 64, 32, px.data(), 64, nullptr, nullptr);
  rqs_read_rect(m.p, PSMCT32, 0, 1, 0, 0, 64, 32, ct.data(), 64);
  rqs_read_rect(m.p, PSMCT24, 0, 1, 0, 0, 64, 32, ct24.data(), 64);
  EXPECT_NE(ct, px);
  // Block 0 of Z32 holds pixel (32, 16): there CT32 finds the Z pixel (0, 0).
  EXPECT_EQ(ct[16 * 64 + 32], px[0]);
  // Z pixel (0, 0) is in block 24, and the colour table has 24 at row 2, column 4, which is pixel
  // (32, 16). The 24-bit view finds the same word without its top byte.
  EXPECT_EQ(ct24[16 * 64 + 32], px[0] & 0xFFFFFF);
}

TEST(GsMem, WritesWrapFromTheLastBlockToTheFirst) {
  Mem m;
  std::vector<uint32_t> px(16 * 8, 0x01020304);
  uint32_t first = 0, end = 0;
  // Block 16,383 then (pixel x 8) block 16,383 + 1 = 0.
  EXPECT_EQ(rqs_write_rect(m.p, PSMCT32, 16383, 1, 0, 0, 16, 8, px.data(), 16, &first, &end), 1);
  EXPECT_EQ(m.word(16383 * 64), 0x01020304u);
  EXPECT_EQ(m.word(0), 0x01020304u);
  // The changed blocks are 16383 and 0. The range is their minimum and maximum, not a wrapped
  // interval, so it grows to the whole memory.
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(end, 16384u);
}

// --- every format -----------------------------------------------------------------------------

// Each pixel of one page has its own cell, and the page's cells fill its 8 KB exactly.
TEST(GsMem, OnePageMapsOneToOneInEveryFormat) {
  // First the reference itself is shown to be one-to-one, then the real routines are held against
  // the page; the later tests lean on the reference.
  for (const RefFormat& f : kFormats) {
    SCOPED_TRACE(f.name);
    // One whole page per row; the 128-pixel pages need a width of 2 for that.
    const uint32_t bw = f.half ? 2 : 1;
    // One counter per cell of the 8 KB page: 2048 for 32-bit cells, 16384 for 4-bit ones.
    std::vector<int> seen(8192 * 8 / f.cell_bits, 0);
    for (int y = 0; y < f.ph; y++)
      for (int x = 0; x < f.pw; x++) {
        // The lane shift is taken off again so that the upper-lane formats count whole cells like
        // the others. The page starts at block 32, which leaves a full page in front of it to
        // check for stray writes.
        const uint64_t bit = ref_bit(f, 32, bw, x, y) - f.shift;
        ASSERT_GE(bit, 32u * 2048);
        const uint64_t cell = (bit - 32 * 2048) / f.cell_bits;
        ASSERT_LT(cell, seen.size());
        seen[cell]++;
      }
    for (size_t i = 0; i < seen.size(); i++) ASSERT_EQ(seen[i], 1) << "cell " << i;
    // The implementation agrees: a page written pixel by pixel with its index reads back whole,
    // and nothing outside the page moves.
    Mem m;
    std::vector<uint32_t> px(static_cast<size_t>(f.pw) * f.ph), back(px.size());
    // The multiplier is odd, so neighbouring indices still differ when only the low four bits are
    // kept.
    for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<uint32_t>(i * 2654435761u) & f.mask;
    for (int y = 0; y < f.ph; y++)
      for (int x = 0; x < f.pw; x++)
        rqs_write_pixel(m.p, f.psm, 32, bw, x, y, px[static_cast<size_t>(y) * f.pw + x]);
    rqs_read_rect(m.p, f.psm, 32, bw, 0, 0, f.pw, f.ph, back.data(), f.pw);
    EXPECT_EQ(back, px);
    for (uint32_t i = 0; i < 32 * 256; i++) ASSERT_EQ(m.p[i], 0) << i;
    // The rest of memory is sampled every 97 bytes; the page in front was checked byte by byte.
    for (uint32_t i = 64 * 256; i < RQS_MEM_BYTES; i += 97) ASSERT_EQ(m.p[i], 0) << i;
  }
}

// A CT32 page read as PSMT8 and PSMT4: every pixel is the byte or nibble the published rule puts
// it on, and the first pixels are the ones the layouts are known for.
TEST(GsMem, Ct32DataReadsAsT8AndT4) {
  Mem m;
  std::mt19937 rng(32);
  std::vector<uint32_t> px = random_pixels(128 * 64, rng);
  // Four CT32 pages, 32 KB, of which the reads below use the first: 128x64 pixels of PSMT8 or
  // 128x128 of PSMT4 are one page.
  rqs_write_rect(m.p, PSMCT32, 0, 2, 0, 0, 128, 64, px.data(), 128, nullptr, nullptr);
  for (uint32_t psm : {PSMT8, PSMT4}) {
    const RefFormat& f = fmt(psm);
    std::vector<uint32_t> out(128 * 128);
    rqs_read_rect(m.p, psm, 0, 2, 0, 0, 128, f.ph, out.data(), 128);
    for (int y = 0; y < f.ph; y++)
      for (int x = 0; x < 128; x++)
        ASSERT_EQ(out[static_cast<size_t>(y) * 128 + x], ref_read(m.p, f, 0, 2, x, y))
            << f.name << " " << x << "," << y;
  }
  // PSMT8 (0, 0), (1, 0) and (8, 0): bytes 0 and 2 of CT32 pixel (0, 0) and byte 0 of (1, 0).
  EXPECT_EQ(rqs_read_pixel(m.p, PSMT8, 0, 2, 0, 0), px[0] & 0xFF);
  EXPECT_EQ(rqs_read_pixel(m.p, PSMT8, 0, 2, 1, 0), px[1] & 0xFF);
  // Pixel 8 is in the right half of its block, which adds 2 to the cell: byte 2 of word 0, hence
  // the shift by 16.
  EXPECT_EQ(rqs_read_pixel(m.p, PSMT8, 0, 2, 8, 0), (px[0] >> 16) & 0xFF);
  // PSMT4 (0, 0) and (4, 2): the nibbles of byte 0.
  EXPECT_EQ(rqs_read_pixel(m.p, PSMT4, 0, 2, 0, 0), px[0] & 0xF);
  EXPECT_EQ(rqs_read_pixel(m.p, PSMT4, 0, 2, 4, 2), (px[0] >> 4) & 0xF);
}

// The whole-block kernels and the edge paths against the reference, on random rectangles over
// random memory: the same bytes, the same pixels read, the same changed range.
// The 32-bit layouts run on AVX2 kernels where the CPU has them and on SSE2 ones otherwise: both.
TEST(GsMem, RectanglesMatchThePixelByPixelReference) {
  // Both memories start equal and are not reset between rounds, so each round works on what the
  // earlier ones left. A difference ends the test at once, as it would spoil every later
  // comparison.
  Mem fast, ref;
  fast.fill(99);
  std::memcpy(ref.p, fast.p, RQS_MEM_BYTES);
  std::mt19937 rng(1234);
  // A failed ASSERT returns from the middle of the loops; the destructor still switches the
  // kernels back for the tests that follow.
  struct Restore {
    ~Restore() { rqs_use_avx2(1); }
  } restore;
  for (int pass = 0; pass < 2; pass++)
  for (const RefFormat& f : kFormats) {
    if (pass == 1 && f.cell_bits == 16) continue;
    rqs_use_avx2(pass == 0);
    SCOPED_TRACE(::testing::Message() << f.name << (pass ? " without AVX2 or SSSE3" : ""));
    for (int it = 0; it < 24; it++) {
      // Rectangles wider than their buffer and taller than a page row cover some cells twice;
      // the order of those writes is not the reference's, so such rectangles are drawn again.
      uint32_t bp, bw;
      int32_t x, y, w, h;
      do {
        // Every sixth round starts in the last 32 blocks, so that rectangles run over the end of
        // memory and wrap.
        bp = it % 6 == 0 ? 16384 - 32 + rng() % 32 : rng() % 16384;
        // Every fifth round takes any 6-bit width, 0 included, where all page rows lie on top of
        // each other.
        bw = it % 5 == 0 ? rng() % 64 : 1 + rng() % 12;
        // Two rounds in three start on a block corner, which brings in whole blocks; the third
        // starts anywhere, so the rectangle's edges cut through blocks.
        x = it % 3 == 0 ? static_cast<int32_t>(rng() % 2048) : static_cast<int32_t>(rng() % 4) * f.bw;
        y = it % 3 == 0 ? static_cast<int32_t>(rng() % 2048) : static_cast<int32_t>(rng() % 4) * f.bh;
        w = 1 + static_cast<int32_t>(rng() % (it % 2 ? 40 : 160));
        h = 1 + static_cast<int32_t>(rng() % (it % 2 ? 24 : 72));
      } while (!distinct_cells(f, bp, bw, x, y, w, h));
      SCOPED_TRACE(::testing::Message() << "bp " << bp << " bw " << bw << " rect " << x << ","
                                        << y << " " << w << "x" << h);
      // Up to two spare pixels per source row, which the write has to skip and the read must leave
      // alone.
      const int32_t row = w + static_cast<int32_t>(rng() % 3);
      std::vector<uint32_t> px = random_pixels(static_cast<size_t>(row) * h, rng);
      // The reference range starts at the empty range that an unchanged write reports, so the
      // comparisons below need no special case. The other pair starts at 0 to show that the
      // routine sets it.
      uint32_t first = 0, end = 0, rfirst = 0xFFFFFFFF, rend = 0;
      for (int32_t yy = 0; yy < h; yy++)
        for (int32_t xx = 0; xx < w; xx++) {
          const uint64_t bit = ref_bit(f, bp, bw, x + xx, y + yy);
          const uint32_t before = ref_read(ref.p, f, bp, bw, x + xx, y + yy);
          ref_write(ref.p, f, bp, bw, x + xx, y + yy, px[static_cast<size_t>(yy) * row + xx]);
          // Compared as stored, not as passed in: a source pixel that differs only in dropped bits
          // is no change.
          if (before != ref_read(ref.p, f, bp, bw, x + xx, y + yy)) {
            const uint32_t block = static_cast<uint32_t>(bit / 2048);
            rfirst = std::min(rfirst, block);
            rend = std::max(rend, block + 1);
          }
        }
      const int32_t changed =
          rqs_write_rect(fast.p, f.psm, bp, bw, x, y, w, h, px.data(), row, &first, &end);
      // The whole 4 MB is compared, so a write outside the rectangle fails here too.
      ASSERT_EQ(std::memcmp(fast.p, ref.p, RQS_MEM_BYTES), 0);
      // rend is at least 1 once any block has changed, so 0 can stand for no change.
      EXPECT_EQ(changed, rend != 0 ? 1 : 0);
      EXPECT_EQ(first, rfirst);
      EXPECT_EQ(end, rend);
      std::vector<uint32_t> out(static_cast<size_t>(row) * h, 0xABABABAB);
      rqs_read_rect(fast.p, f.psm, bp, bw, x, y, w, h, out.data(), row);
      for (int32_t yy = 0; yy < h; yy++)
        for (int32_t xx = 0; xx < w; xx++)
          ASSERT_EQ(out[static_cast<size_t>(yy) * row + xx],
                    ref_read(ref.p, f, bp, bw, x + xx, y + yy))
              << xx << "," << yy;
      // The spare pixels at the end of each row must still hold the fill pattern.
      for (int32_t yy = 0; yy < h; yy++)
        for (int32_t xx = w; xx < row; xx++)
          ASSERT_EQ(out[static_cast<size_t>(yy) * row + xx], 0xABABABABu);
    }
  }
}

// Whatever a GIF packet carries (14-bit pointers, 6-bit widths, 11-bit positions, 12-bit sizes)
// and even values no register can hold: every access stays in the 4 MB.
TEST(GsMem, HostileRectanglesStayInsideTheMemory) {
  Mem m;
  // Large enough for the biggest case, 4095x8. The reads write back into it, so later writes use
  // whatever came out; the values don't matter here.
  std::vector<uint32_t> px(static_cast<size_t>(4095) * 8, 0x5A5A5A5A);
  struct Case {
    uint32_t bp, bw;
    int32_t x, y, w, h;
  };
  // The sums of position and size come up to the 32-bit limit without passing it: 0x7FFFFFF0 + 15
  // and 0x7FFFFFFE + 1 are both 0x7FFFFFFF.
  const Case cases[] = {
      {16383, 63, 2047, 2047, 4095, 8},
      {0xFFFFFFFF, 0xFFFFFFFF, 0x7FFFFFF0, 0x7FFFFFF0, 15, 8},
      {16383, 0, 4000, 4000, 4095, 8},
      {12345, 1, 0, 0x7FFFFFFE, 4095, 1},
  };
  for (const RefFormat& f : kFormats)
    for (const Case& c : cases) {
      uint32_t first = 0, end = 0;
      rqs_write_rect(m.p, f.psm, c.bp, c.bw, c.x, c.y, c.w, c.h, px.data(), c.w, &first, &end);
      EXPECT_LE(end, RQS_BLOCKS);
      rqs_read_rect(m.p, f.psm, c.bp, c.bw, c.x, c.y, c.w, c.h, px.data(), c.w);
    }
}

// --- transfer streams ----------------------------------------------------------------------------

uint32_t ref_stream_get(const std::vector<uint8_t>& s, uint64_t i, uint32_t bits) {
  // Pixel i starts at bit i * bits, lowest bits first: 4-bit pixel 3 starts at bit 12, the high
  // nibble of byte 1, and 24-bit pixel 1 at byte 3.
  uint32_t v = 0;
  for (uint32_t b = 0; b < bits; b++) {
    const uint64_t at = i * bits + b;
    v |= static_cast<uint32_t>((s[at / 8] >> (at % 8)) & 1) << b;
  }
  return v;
}

// The inverse of ref_stream_get; the neighbouring bits in a shared byte are kept.
void ref_stream_put(std::vector<uint8_t>& s, uint64_t i, uint32_t bits, uint32_t v) {
  for (uint32_t b = 0; b < bits; b++) {
    const uint64_t at = i * bits + b;
    s[at / 8] = static_cast<uint8_t>((s[at / 8] & ~(1 << (at % 8))) | (((v >> b) & 1) << (at % 8)));
  }
}

// Packing and unpacking at every size, from every pixel position, against bit-by-bit streams;
// bytes (and nibbles) outside the pixels packed stay as they were.
TEST(GsMem, StreamsPackAndUnpackBitForBit) {
  std::mt19937 rng(77);
  for (uint32_t bits : {32u, 24u, 16u, 8u, 4u}) {
    SCOPED_TRACE(bits);
    for (int it = 0; it < 200; it++) {
      const uint64_t first = rng() % 70;
      // n may be 0, in which case neither direction may write anything.
      const uint32_t n = rng() % 90;
      std::vector<uint8_t> s((first + n + 1) * bits / 8 + 2);
      for (uint8_t& b : s) b = static_cast<uint8_t>(rng());
      // One element more than is unpacked, as a guard against writing past the last pixel.
      std::vector<uint32_t> out(n + 1, 0xDEADBEEF);
      rqs_unpack(s.data(), first, n, bits, out.data());
      for (uint32_t i = 0; i < n; i++) ASSERT_EQ(out[i], ref_stream_get(s, first + i, bits)) << i;
      ASSERT_EQ(out[n], 0xDEADBEEFu);
      const std::vector<uint32_t> px = random_pixels(n, rng);
      // Both copies start from the same random bytes, so comparing the whole buffers also covers
      // those before and after the packed pixels.
      std::vector<uint8_t> packed = s, ref = s;
      rqs_pack(px.data(), n, bits, packed.data(), first);
      for (uint32_t i = 0; i < n; i++) ref_stream_put(ref, first + i, bits, px[i]);
      ASSERT_EQ(packed, ref) << "first " << first << " n " << n;
    }
  }
}

// The 8- and 4-bit stream routines write and read what the pixel routines do, at every
// alignment of the rectangle, of its first pixel in the stream and of the stream's rows.
TEST(GsMem, StreamRectanglesMatchThePixelByPixelReference) {
  Mem fast, ref;
  fast.fill(5);
  std::memcpy(ref.p, fast.p, RQS_MEM_BYTES);
  std::mt19937 rng(4321);
  for (uint32_t psm : {PSMT8, PSMT4}) {
    const RefFormat& f = fmt(psm);
    const uint32_t bits = static_cast<uint32_t>(f.cell_bits);
    SCOPED_TRACE(f.name);
    int direct = 0;
    for (int it = 0; it < 60; it++) {
      uint32_t bp, bw;
      int32_t x, y, w, h;
      do {
        bp = it % 6 == 0 ? 16384 - 32 + rng() % 32 : rng() % 16384;
        // Even widths only, since both formats here have pages two units wide.
        bw = 2 * (1 + rng() % 8);
        x = static_cast<int32_t>(it % 2 ? rng() % 2048 : (rng() % 4) * f.bw);
        y = static_cast<int32_t>(it % 3 ? rng() % 2048 : (rng() % 4) * f.bh);
        w = 1 + static_cast<int32_t>(rng() % (it % 2 ? 70 : 160));
        h = 1 + static_cast<int32_t>(rng() % 70);
      } while (!distinct_cells(f, bp, bw, x, y, w, h));
      uint32_t stride = static_cast<uint32_t>(w) + rng() % 4;
      // An odd stride is rounded up, 33 to 34 for example, so that each 4-bit row starts at the
      // same nibble as the first.
      if (it % 4 != 0) stride += stride & 1;  // mostly whole-byte 4-bit rows
      // In three rounds of four the first pixel has the parity of x, so a 4-bit pixel sits in the
      // same half of its byte position as its column suggests. The fourth takes any offset and may
      // be turned down.
      const uint64_t first = it % 4 == 0 ? rng() % 33 : 2 * (rng() % 16) + (x & 1);
      SCOPED_TRACE(::testing::Message() << "bp " << bp << " bw " << bw << " rect " << x << "," << y
                                        << " " << w << "x" << h << " stride " << stride
                                        << " first " << first);
      const size_t bytes = (first + static_cast<uint64_t>(stride) * h) * bits / 8 + 1;
      std::vector<uint8_t> s(bytes);
      for (uint8_t& b : s) b = static_cast<uint8_t>(rng());
      // Asks whether the routine takes this alignment. If not, the write must return 0, and since
      // ref is left alone too, a byte changed regardless shows in the memory comparison of the
      // next direct round.
      if (!rqs_stream_direct(psm, x, first, stride)) {
        EXPECT_EQ(rqs_write_stream(fast.p, psm, bp, bw, x, y, w, h, s.data(), first, stride,
                                   nullptr, nullptr), 0);
        continue;
      }
      direct++;
      uint32_t rfirst = 0xFFFFFFFF, rend = 0;
      for (int32_t yy = 0; yy < h; yy++)
        for (int32_t xx = 0; xx < w; xx++) {
          // Rows are stride pixels apart in the stream, counted from the offset of the first
          // pixel, not from a byte boundary.
          const uint64_t i = first + static_cast<uint64_t>(yy) * stride + xx;
          const uint32_t before = ref_read(ref.p, f, bp, bw, x + xx, y + yy);
          ref_write(ref.p, f, bp, bw, x + xx, y + yy, ref_stream_get(s, i, bits));
          if (before != ref_read(ref.p, f, bp, bw, x + xx, y + yy)) {
            const uint32_t block = static_cast<uint32_t>(ref_bit(f, bp, bw, x + xx, y + yy) / 2048);
            rfirst = std::min(rfirst, block);
            rend = std::max(rend, block + 1);
          }
        }
      uint32_t first_changed = 0, end_changed = 0;
      const int32_t changed = rqs_write_stream(fast.p, psm, bp, bw, x, y, w, h, s.data(), first,
                                               stride, &first_changed, &end_changed);
      ASSERT_EQ(std::memcmp(fast.p, ref.p, RQS_MEM_BYTES), 0);
      EXPECT_EQ(changed, rend != 0 ? 1 : 0);
      EXPECT_EQ(first_changed, rfirst);
      EXPECT_EQ(end_changed, rend);
      // Read back into other bytes: the rectangle's pixels come out, the rest stays.
      std::vector<uint8_t> out(bytes), expect;
      for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
      // Taken before the read, so bytes outside the rectangle are expected to keep their random
      // values.
      expect = out;
      for (int32_t yy = 0; yy < h; yy++)
        for (int32_t xx = 0; xx < w; xx++)
          ref_stream_put(expect, first + static_cast<uint64_t>(yy) * stride + xx, bits,
                         ref_read(ref.p, f, bp, bw, x + xx, y + yy));
      rqs_read_stream(fast.p, psm, bp, bw, x, y, w, h, out.data(), first, stride);
      ASSERT_EQ(out, expect);
    }
    // Guards against a test that passes by skipping: more than half of the 60 rounds must have
    // gone through the direct routines.
    EXPECT_GT(direct, 30);
  }
}

// --- block ranges -----------------------------------------------------------------------------

TEST(GsMem, BlockRangesOfFrameBuffers) {
  uint32_t first, end;
  // 448 rows are 14 page rows of 32, at 10 pages each and 32 blocks per page: 4480. The 16-bit
  // pages below are 64 rows high, so 7 page rows give 2240.
  rqs_block_range(0, 10, PSMCT32, 0, 448, 640, &first, &end);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(end, 4480u);
  rqs_block_range(0, 10, PSMCT16, 0, 448, 640, &first, &end);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(end, 2240u);
  // With a right edge of 0 the range still covers the full page row: rows 64 to 128 are page row
  // 1, blocks 320 to 640.
  rqs_block_range(0, 10, PSMCT16, 64, 128, 0, &first, &end);
  EXPECT_EQ(first, 320u);
  EXPECT_EQ(end, 640u);
  // The end row is above the start row, which has to give an empty range.
  rqs_block_range(100, 1, PSMCT32, 20, 0, 64, &first, &end);
  EXPECT_EQ(end, first);
}

// A range covers every block its rectangle touches, also when the rectangle is wider than the
// buffer, the width is odd for the 8- and 4-bit layouts, or it passes the end of memory.
TEST(GsMem, BlockRangeCoversEveryBlockOfItsRectangle) {
  uint32_t first, end;
  rqs_block_range(0, 1, PSMCT32, 32, 64, 128, &first, &end);
  EXPECT_LE(first, 32u);
  EXPECT_GT(end, 32u);
  // A range that wraps has an end beyond the last block rather than a smaller one. Block 5 lies in
  // 16380 to 16400 because 5 + 16384 = 16389 does.
  auto inside = [](uint32_t b, uint32_t f, uint32_t e) {
    return (b >= f && b < e) || (b + RQS_BLOCKS >= f && b + RQS_BLOCKS < e);
  };
  std::mt19937 rng(77);
  for (const RefFormat& f : kFormats)
    for (int it = 0; it < 200; it++) {
      const uint32_t bp = rng() % 16384, bw = rng() % 8;
      const int32_t y0 = static_cast<int32_t>(rng() % 300), y1 = y0 + 1 + static_cast<int32_t>(rng() % 200);
      const int32_t xe = 1 + static_cast<int32_t>(rng() % 700);
      rqs_block_range(bp, bw, f.psm, y0, y1, xe, &first, &end);
      ASSERT_LT(first, RQS_BLOCKS);
      // A range may pass the end of memory but may not be longer than all of it.
      ASSERT_LE(end - first, RQS_BLOCKS);
      for (int k = 0; k < 40; k++) {
        const int32_t x = static_cast<int32_t>(rng() % xe), y = y0 + static_cast<int32_t>(rng() % (y1 - y0));
        const uint32_t b = static_cast<uint32_t>(ref_bit(f, bp, bw, x, y) / 2048);
        ASSERT_TRUE(inside(b, first, end))
            << f.name << " bp " << bp << " bw " << bw << " (" << x << "," << y << ") block " << b
            << " range " << first << "-" << end;
      }
    }
}

TEST(GsMem, RangesOverlapAcrossTheWrap) {
  // The first range wraps onto blocks 0 to 15 and so meets 0 to 10. The third case stops exactly
  // at 16384 and doesn't wrap.
  EXPECT_TRUE(rqs_ranges_overlap(16380, 16400, 0, 10));
  EXPECT_TRUE(rqs_ranges_overlap(0, 10, 16380, 16400));
  EXPECT_FALSE(rqs_ranges_overlap(16380, 16384, 0, 10));
  // Ends are exclusive, so ranges that merely touch don't overlap, and an empty one overlaps
  // nothing even when it lies inside the other.
  EXPECT_FALSE(rqs_ranges_overlap(10, 20, 20, 30));
  EXPECT_FALSE(rqs_ranges_overlap(10, 10, 0, 100));
}

// The block rectangle is the inverse of the address: its pixels, and only they, are the block's.
TEST(GsMem, BlockRectIsTheInverseOfTheAddress) {
  std::mt19937 rng(9);
  for (const RefFormat& f : kFormats)
    for (int it = 0; it < 50; it++) {
      const uint32_t bp = rng() % 16384, bw = 2 + 2 * (rng() % 5);
      // Any block within 64 pages after the base, wrapped at the end of memory like the addresses
      // themselves.
      const uint32_t block = (bp + rng() % 2048) % 16384;
      int32_t x, y, w, h;
      rqs_block_rect(f.psm, bp, bw, block, &x, &y, &w, &h);
      ASSERT_EQ(w, f.bw);
      ASSERT_EQ(h, f.bh);
      ASSERT_EQ(x % w, 0);
      ASSERT_EQ(y % h, 0);
      // Each pixel is sent back through the forward mapping. The rectangle has as many pixels as
      // the block has cells, and the mapping is one-to-one within a page, so landing in the block
      // also means filling it.
      for (int32_t yy = y; yy < y + h; yy++)
        for (int32_t xx = x; xx < x + w; xx++)
          ASSERT_EQ(ref_bit(f, bp, bw, xx, yy) / 2048, block) << f.name;
    }
}

}  // namespace
