// GS local memory addressing and rectangle transfers. A rectangle is walked block by block: the
// block's address is found once, then whole blocks go through a per-format kernel (SSE2 or AVX2
// for the 32- and 16-bit layouts, SSSE3 byte shuffles for 8 and 4 bits, offset tables where the
// CPU has no SSSE3) and edge blocks pixel by pixel through the column tables. Transfer streams
// (pixels packed at their transfer size) are packed and unpacked here too, and 8- and 4-bit
// rectangles move between them and GS memory without unpacking.
#include "runtime/rq/rq_gsmem.h"

#include <immintrin.h>

#include <cstring>

namespace {

// The mask wraps block numbers to local memory, which works because RQS_BLOCKS is a power of two
// (16,384). Block arithmetic may therefore run past the end, or wrap at 32 bits, and still give
// the right block after one AND.
constexpr uint32_t BLOCK_MASK = RQS_BLOCKS - 1;

// The column rule: the cell of pixel (x, y) inside a block of the layout with these cell bits.
constexpr uint32_t col_cell(uint32_t bits, uint32_t x, uint32_t y) {
  // The arithmetic puts 16 word slots in each 64-byte column. A column spans two pixel rows in the
  // 32- and 16-bit layouts and four rows in the 8- and 4-bit ones, hence the two divisors.
  const bool small = bits <= 8;
  const uint32_t c = small ? y / 4 : y / 2;
  // In the small layouts some row pairs have the left and right four pixels of each group of eight
  // exchanged. Rows 2 to 5 and 10 to 13 give swap 1; the other rows give 0.
  const uint32_t swap = small ? (((y >> 1) ^ (y >> 2)) & 1) : 0;
  const uint32_t xs = (x % 8) ^ (4 * swap);
  // A word slot holds a 2 x 2 arrangement: x picks the pair and the place in it, the odd row comes
  // two slots later. At 32 bits, pixel (5, 3) has c = 1 and becomes 16 + 8 + 2 + 1 = 27.
  const uint32_t w = 16 * c + 4 * (xs / 2) + 2 * (y % 2) + (xs % 2);
  if (bits == 32) return w;
  if (bits == 16) return 2 * w + x / 8;
  // Four 8-bit pixels share a word slot: x / 8 picks the 16-bit half and bit 1 of y the byte in
  // it. Pixel (0, 2) has swap 1, so xs = 4, w = 8 and the cell is 4 * 8 + 0 + 1 = 33.
  if (bits == 8) return 4 * w + 2 * (x / 8) + ((y >> 1) & 1);
  // Cells count nibbles here, and bit 1 of y becomes the lowest bit of the cell. Rows 0-1 of each
  // column thus land in low nibbles and rows 2-3 in high ones, which the 4-bit kernels rely on.
  // Pixel (0, 2) is nibble 65, the high half of byte 32.
  return 8 * w + 2 * (x / 8) + ((y >> 1) & 1);
}

// T must be wide enough for the largest cell number, H * W - 1. The table is filled at compile
// time and indexed [y][x], with coordinates relative to the block.
template <class T, int H, int W, uint32_t BITS>
struct ColTable {
  T v[H][W];
  constexpr ColTable() : v() {
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++)
        v[y][x] = static_cast<T>(col_cell(BITS, static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
  }
};

constexpr ColTable<uint8_t, 8, 8, 32> k_col32;
constexpr ColTable<uint8_t, 8, 16, 16> k_col16;
constexpr ColTable<uint8_t, 16, 16, 8> k_col8;
// The 4-bit block has 512 cells, so its numbers run to 511 and need 16 bits. The other three
// tables stop at 255 or below.
constexpr ColTable<uint16_t, 16, 32, 4> k_col4;

// Per layout: page w, h, block w, h, blocks per row, half width, bits, logs.
struct LayShape {
  // The four logs must agree with the sizes beside them, because the walk masks with the sizes and
  // shifts by the logs. In each row pw = bpr * bw, and a page holds 32 blocks, for example (64 /
  // 8) * (32 / 8) = 32.
  uint8_t pw, ph, bw, bh, bpr, half, bits, lpw, lph, lbw, lbh;
};
// The order of the entries is the numbering given by layout_code, and k_tables uses it too; a new
// layout has to go in at the same index in all three places.
constexpr LayShape k_shape[8] = {
    {64, 32, 8, 8, 8, 0, 32, 6, 5, 3, 3},     {64, 32, 8, 8, 8, 0, 32, 6, 5, 3, 3},
    {64, 64, 16, 8, 4, 0, 16, 6, 6, 4, 3},    {64, 64, 16, 8, 4, 0, 16, 6, 6, 4, 3},
    {64, 64, 16, 8, 4, 0, 16, 6, 6, 4, 3},    {64, 64, 16, 8, 4, 0, 16, 6, 6, 4, 3},
    {128, 64, 16, 16, 8, 1, 8, 7, 6, 4, 4},   {128, 128, 32, 16, 4, 1, 4, 7, 7, 5, 4},
};

// Several formats share one layout: the 24-bit colour format and the 8H, 4HL and 4HH formats are
// addressed as 32-bit words and differ just in the bits that value_bits selects. An unknown format
// gives -1, so the result has to be tested before it indexes a table.
int8_t layout_code(uint32_t psm) {
  switch (psm) {
    case PSMCT32: case PSMCT24: case PSMT8H: case PSMT4HL: case PSMT4HH: return 0;
    case PSMZ32: case PSMZ24: return 1;
    case PSMCT16: return 2;
    case PSMCT16S: return 3;
    case PSMZ16: return 4;
    case PSMZ16S: return 5;
    case PSMT8: return 6;
    case PSMT4: return 7;
    default: return -1;
  }
}

// Each entry is a 32-byte table indexed by row-in-page * blocks per row + column-in-page. It gives
// the block's number inside its page.
const uint8_t* const k_tables[8] = {rqs_block32,   rqs_block32z, rqs_block16, rqs_block16s,
                                    rqs_block16z,  rqs_block16sz, rqs_block8, rqs_block4};

// The value of a 32-bit-layout format inside its word.
void value_bits(uint32_t psm, uint32_t* mask, uint32_t* shift) {
  *shift = 0;
  *mask = 0xFFFFFFFFu;
  // The mask is meant for the value after it has been shifted down. PSMT4HH, for example, is read
  // as (word >> 28) & 0xF and written as (value & 0xF) << 28.
  switch (psm) {
    case PSMCT24: case PSMZ24: *mask = 0xFFFFFF; break;
    case PSMT8H: *mask = 0xFF; *shift = 24; break;
    case PSMT4HL: *mask = 0xF; *shift = 24; break;
    case PSMT4HH: *mask = 0xF; *shift = 28; break;
    default: break;
  }
}

// Where a cell's pixel lies in a row-major block (for the table-driven whole-block kernels).
struct CellPos {
  // The array is the inverse of col_cell and is sized for the 512 cells of a 4-bit block; the
  // 8-bit table fills the first 256. In the 8-bit layout cell 33 is pixel (0, 2), so pos[33] = 2 *
  // 16 + 0 = 32.
  uint16_t pos[512];  // cell -> y * block width + x
  constexpr CellPos(uint32_t bits, uint32_t bw, uint32_t bh) : pos() {
    for (uint32_t y = 0; y < bh; y++)
      for (uint32_t x = 0; x < bw; x++) pos[col_cell(bits, x, y)] = static_cast<uint16_t>(y * bw + x);
  }
};
constexpr CellPos k_pos8(8, 16, 16);
constexpr CellPos k_pos4(4, 32, 16);

// A rectangle in buffer coordinates, already checked: 0 <= x0 < x1, 0 <= y0 < y1.
struct Rect {
  // The end coordinates are exclusive. Sixty-four bits are used because x + w, both up to 2^31 -
  // 1, does not fit an int32_t, and rounding up to a block boundary adds a little more.
  uint64_t x0, y0, x1, y1;
};

// This is what the walk needs to find a block: a copy of the layout's shape, its block table, the
// base block bp, and ppr, the pages from one page row to the next.
struct Walk {
  LayShape s;
  const uint8_t* table;
  uint32_t bp, ppr;
};

// Walks the blocks the rectangle touches, rows of blocks top to bottom: runs of up to RUN whole
// blocks side by side go to full(block numbers, count, x, y), the other blocks to part(block
// number, block x, block y, ix0, iy0, ix1, iy1) with the part of the block inside the rectangle.
constexpr uint32_t RUN = 64;
// Block numbers are bp + 32 * page + table entry. In the 32-bit colour layout with bp 0 and 10
// pages per row, pixel (100, 40) lies in page (1, 1), block row 1 and block column 4 of it: 320 +
// 32 + 18 = 370.
template <class Full, class Part>
inline void walk(const Walk& wk, const Rect& r, Full&& full, Part&& part) {
  const LayShape& s = wk.s;
  const uint64_t bw = s.bw, bh = s.bh;
  // With 8-pixel blocks and a rectangle from x = 5 to 30, xa is 0, xi is 8 and xe is 24: blocks at
  // 8 and 16 are whole, those at 0 and 24 are edges.
  const uint64_t xa = r.x0 & ~(bw - 1);                 // first block column
  const uint64_t xi = (r.x0 + bw - 1) & ~(bw - 1);      // first whole block column
  const uint64_t xe = r.x1 & ~(bw - 1);                 // end of the whole block columns
  uint32_t blocks[RUN];
  for (uint64_t by = r.y0 & ~(bh - 1); by < r.y1; by += bh) {
    // iy0 and iy1 are the rows of this block row that lie inside the rectangle, counted from the
    // top of the block. They are 0 and bh when the row is fully covered.
    const uint32_t iy0 = static_cast<uint32_t>((r.y0 > by ? r.y0 : by) - by);
    const uint32_t iy1 = static_cast<uint32_t>((r.y1 < by + bh ? r.y1 : by + bh) - by);
    const uint32_t py = static_cast<uint32_t>(by >> s.lph);
    // The page row part and the table row depend on y alone, so they are worked out once per block
    // row and block_at adds just the x part.
    const uint8_t* row_table = wk.table + static_cast<uint32_t>((by & (s.ph - 1u)) >> s.lbh) * s.bpr;
    const uint32_t row_base = wk.bp + 32u * py * wk.ppr;
    auto block_at = [&](uint64_t bx) {
      const uint32_t px = static_cast<uint32_t>(bx >> s.lpw);
      // The sum is masked after all the terms are added, so a rectangle that runs past the end of
      // memory carries on at block 0.
      return (row_base + 32u * px + row_table[(bx & (s.pw - 1u)) >> s.lbw]) & BLOCK_MASK;
    };
    // The block's columns are clipped the same way as the rows. The block may be cut on the left,
    // on the right, on both sides, or on neither when just its rows are cut.
    auto edge = [&](uint64_t bx) {
      const uint32_t ix0 = static_cast<uint32_t>((r.x0 > bx ? r.x0 : bx) - bx);
      const uint32_t ix1 = static_cast<uint32_t>((r.x1 < bx + bw ? r.x1 : bx + bw) - bx);
      part(block_at(bx), bx, by, ix0, iy0, ix1, iy1);
    };
    // A block row with cut rows has no whole blocks, and a narrow rectangle may have no whole
    // column. The second case must not reach the code below: for x from 3 to 6 with 8-pixel
    // blocks, xi is 8 and xe is 0, so block 0 would go to edge twice.
    if (iy0 != 0 || iy1 != bh || xi >= xe) {
      for (uint64_t bx = xa; bx < r.x1; bx += bw) edge(bx);
      continue;
    }
    if (xa < xi) edge(xa);
    for (uint64_t bx = xi; bx < xe;) {
      const uint64_t start = bx;
      uint32_t n = 0;
      // A run ends at RUN blocks because the array on the stack has that size. The outer loop then
      // starts another run at the bx where this one stopped, so longer rows are handled in several
      // calls.
      for (; bx < xe && n < RUN; bx += bw) blocks[n++] = block_at(bx);
      full(blocks, n, start, by);
    }
    if (xe < r.x1) edge(xe);
  }
}

// This checks the format and rectangle for all entry points, and fills wk and r just when it
// succeeds. Negative origins and empty sizes are refused, which gives the walk its 0 <= x0 < x1
// and 0 <= y0 < y1.
bool setup(uint32_t psm, uint32_t bp, uint32_t bw, int32_t x, int32_t y, int32_t w, int32_t h,
           Walk* wk, Rect* r) {
  const int8_t l = layout_code(psm);
  if (l < 0 || x < 0 || y < 0 || w <= 0 || h <= 0) return false;
  wk->s = k_shape[l];
  wk->table = k_tables[l];
  wk->bp = bp;
  // The buffer width bw counts units of 64 pixels. Pages of the 8- and 4-bit layouts are 128
  // pixels wide, so bw is halved and an odd width rounds down: 3 gives one page per row.
  wk->ppr = wk->s.half ? bw / 2 : bw;
  r->x0 = static_cast<uint64_t>(x);
  r->y0 = static_cast<uint64_t>(y);
  r->x1 = r->x0 + static_cast<uint64_t>(w);
  r->y1 = r->y0 + static_cast<uint64_t>(h);
  return true;
}

// The signed pack would turn 0x0000FFFF into 0x7FFF. After the shift pair that lane is 0xFFFFFFFF,
// or -1, which packs to 0xFFFF. The upper half of each input lane is dropped.
inline __m128i pack16(__m128i lo, __m128i hi) {
  // Low halves of eight 32-bit lanes; sign-extending first makes the saturating pack exact.
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16),
                         _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
}

// Non-zero when any bit of v is set.
inline uint32_t or_lanes(__m128i v) {
  // The compare marks zero bytes, so the XOR flips the mask to one bit per non-zero byte. Callers
  // test the result against zero or OR several together.
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) ^ 0xFFFF);
}

// --- whole-block kernels ------------------------------------------------------------------------

inline void note_block(uint32_t block, uint32_t* first, uint32_t* end) {
  // The range is half open and starts out as first = 0xFFFFFFFF, end = 0, which still stands when
  // nothing changed. It is one span without wrapping: changes in the last block and in block 0
  // widen it to the whole of memory.
  if (block < *first) *first = block;
  if (block + 1 > *end) *end = block + 1;
}

// The loops over a run of whole blocks side by side, written into each kernel so that its block
// functions inline into them (the AVX2 kernel's loops are compiled for AVX2 too). The blocks a
// few steps ahead are prefetched: the block order within a page jumps about, which hardware
// prefetchers do not follow. With PAIRS (8-pixel-wide blocks) a read runs a row pair at a time
// across all its blocks, so that pixel rows are written as streams instead of 32 bytes in each
// of eight rows that share their cache sets.
#define RQS_RUN_LOOPS(ATTR, PAIRS, BLOCK_W)                                                       \
  ATTR void put_run(uint8_t* mem, const uint32_t* blocks, uint32_t n, const uint32_t* src,        \
                    size_t row, uint32_t* first, uint32_t* end) {                                 \
    for (uint32_t i = 0; i < n; i++) {                                                            \
      if (i + 4 < n) prefetch_block(mem, blocks[i + 4]);                                          \
      if (put(mem + static_cast<size_t>(blocks[i]) * 256, src + i * (BLOCK_W), row))              \
        note_block(blocks[i], first, end);                                                        \
    }                                                                                             \
  }                                                                                               \
  ATTR void get_run(const uint8_t* mem, const uint32_t* blocks, uint32_t n, uint32_t* out,        \
                    size_t row) {                                                                 \
    if (PAIRS) {                                                                                  \
      for (uint32_t i = 0; i < n; i++) prefetch_block(mem, blocks[i]);                            \
      for (uint32_t c = 0; c < 4; c++)                                                            \
        for (uint32_t i = 0; i < n; i++)                                                          \
          get_pair(mem + static_cast<size_t>(blocks[i]) * 256 + 64 * c,                           \
                   out + 2 * c * row + i * (BLOCK_W), row);                                       \
      return;                                                                                     \
    }                                                                                             \
    for (uint32_t i = 0; i < n; i++) {                                                            \
      if (i + 4 < n) prefetch_block(mem, blocks[i + 4]);                                          \
      get(mem + static_cast<size_t>(blocks[i]) * 256, out + i * (BLOCK_W), row);                  \
    }                                                                                             \
  }

// A block is 256 bytes, so four prefetches 64 bytes apart cover it. The macro above names this
// function in its text, so it has to be declared before the first kernel expands the macro.
inline void prefetch_block(const uint8_t* mem, uint32_t block) {
  const char* p = reinterpret_cast<const char*>(mem) + static_cast<size_t>(block) * 256;
  _mm_prefetch(p, _MM_HINT_T0);
  _mm_prefetch(p + 64, _MM_HINT_T0);
  _mm_prefetch(p + 128, _MM_HINT_T0);
  _mm_prefetch(p + 192, _MM_HINT_T0);
}

// 8 x 8 pixels of 32 bits. Rows 2c and 2c + 1 fill the 64 bytes of column c, two pixels of each
// row per 16 bytes. Formats with a partial mask merge into the other lanes of the old words.
template <bool Full>
struct K32 {
  // keep has ones where the old word survives, vmask covers the value before it is shifted into
  // place, and shift holds the count in its low 64 bits as the SSE shift by register expects. The
  // full variant ignores all three.
  __m128i keep, vmask, shift;
  RQS_RUN_LOOPS(, true, 8)

  __m128i merge(__m128i old, __m128i v) const {
    // For a format with mask 0xF and shift 24, an old word of 0xAB123456 and a value of 7 give
    // 0xA0123456 | 0x07000000 = 0xA7123456. Bits of v above the mask are cut off before the shift
    // and cannot spill into the neighbours.
    if constexpr (Full) return v;
    return _mm_or_si128(_mm_and_si128(old, keep), _mm_sll_epi32(_mm_and_si128(v, vmask), shift));
  }
  __m128i value(__m128i word) const {
    // The shift comes before the mask, since vmask is in unshifted form. The result is a
    // right-aligned value with zeros above it.
    if constexpr (Full) return word;
    return _mm_and_si128(_mm_srl_epi32(word, shift), vmask);
  }

  // Column c of a block from rows 2c and 2c + 1, 8 pixels each; non-zero when it changed.
  uint32_t put_pair(uint8_t* col, const uint32_t* r0, size_t row) const {
    // row counts pixels, not bytes, as it does in the other kernels that work on u32 pixels.
    const uint32_t* r1 = r0 + row;
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 4));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 4));
    __m128i* d = reinterpret_cast<__m128i*>(col);
    const __m128i o0 = _mm_loadu_si128(d), o1 = _mm_loadu_si128(d + 1);
    const __m128i o2 = _mm_loadu_si128(d + 2), o3 = _mm_loadu_si128(d + 3);
    // Each 16 bytes of the column take two pixels from the even row and then two from the odd row,
    // the 2 x 2 slots of col_cell. The low unpack of a0 and b0 gives pixels 0 and 1 of both rows,
    // the high one pixels 2 and 3.
    const __m128i v0 = merge(o0, _mm_unpacklo_epi64(a0, b0));
    const __m128i v1 = merge(o1, _mm_unpackhi_epi64(a0, b0));
    const __m128i v2 = merge(o2, _mm_unpacklo_epi64(a1, b1));
    const __m128i v3 = merge(o3, _mm_unpackhi_epi64(a1, b1));
    _mm_storeu_si128(d, v0);
    _mm_storeu_si128(d + 1, v1);
    _mm_storeu_si128(d + 2, v2);
    _mm_storeu_si128(d + 3, v3);
    // The comparison uses the merged words, so source bits outside the format's mask do not count
    // as a change. The store is made either way.
    return or_lanes(_mm_or_si128(_mm_or_si128(_mm_xor_si128(o0, v0), _mm_xor_si128(o1, v1)),
                                 _mm_or_si128(_mm_xor_si128(o2, v2), _mm_xor_si128(o3, v3))));
  }
  uint32_t put(uint8_t* blk, const uint32_t* src, size_t row) const {
    uint32_t diff = 0;
#pragma GCC unroll 4
    // All four columns must be written, so the results are gathered with |= and the loop does not
    // stop at the first change.
    for (int c = 0; c < 4; c++) diff |= put_pair(blk + 64 * c, src + static_cast<size_t>(2 * c) * row, row);
    return diff;
  }

  // Column c of a block: rows 2c and 2c + 1, 8 pixels each.
  void get_pair(const uint8_t* col, uint32_t* r0, size_t row) const {
    const __m128i* q = reinterpret_cast<const __m128i*>(col);
    // This undoes put_pair: each loaded vector holds two pixels of the upper row in its low half
    // and two of the lower row in its high half. The low unpacks rebuild row 2c, the high ones row
    // 2c + 1.
    const __m128i q0 = value(_mm_loadu_si128(q)), q1 = value(_mm_loadu_si128(q + 1));
    const __m128i q2 = value(_mm_loadu_si128(q + 2)), q3 = value(_mm_loadu_si128(q + 3));
    uint32_t* r1 = r0 + row;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r0), _mm_unpacklo_epi64(q0, q1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r0 + 4), _mm_unpacklo_epi64(q2, q3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r1), _mm_unpackhi_epi64(q0, q1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r1 + 4), _mm_unpackhi_epi64(q2, q3));
  }

  void get(const uint8_t* blk, uint32_t* out, size_t row) const {
#pragma GCC unroll 4
    for (int c = 0; c < 4; c++) {
      const __m128i* q = reinterpret_cast<const __m128i*>(blk + 64 * c);
      const __m128i q0 = value(_mm_loadu_si128(q)), q1 = value(_mm_loadu_si128(q + 1));
      const __m128i q2 = value(_mm_loadu_si128(q + 2)), q3 = value(_mm_loadu_si128(q + 3));
      uint32_t* r0 = out + static_cast<size_t>(2 * c) * row;
      uint32_t* r1 = r0 + row;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(r0), _mm_unpacklo_epi64(q0, q1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(r0 + 4), _mm_unpacklo_epi64(q2, q3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(r1), _mm_unpackhi_epi64(q0, q1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(r1 + 4), _mm_unpackhi_epi64(q2, q3));
    }
  }
};

// The same with 256-bit registers: one row pair's 64 bytes are two permuted unpacks.
#define RQS_AVX2 __attribute__((target("avx2")))
template <bool Full>
struct K32x {
  // The fields stay 128 bits wide and are broadcast at each use. This lets k32x, which is not
  // compiled for AVX2, build the object without 256-bit registers.
  __m128i keep, vmask, shift;
  RQS_RUN_LOOPS(RQS_AVX2, true, 8)

  RQS_AVX2 __m256i merge(__m256i old, __m256i v) const {
    // The result is the same as in the SSE2 kernel. The old word and the mask work on eight lanes,
    // while the shift count is still taken from a 128-bit register.
    if constexpr (Full) return v;
    return _mm256_or_si256(_mm256_and_si256(old, _mm256_broadcastsi128_si256(keep)),
                           _mm256_sll_epi32(_mm256_and_si256(v, _mm256_broadcastsi128_si256(vmask)), shift));
  }
  RQS_AVX2 __m256i value(__m256i word) const {
    if constexpr (Full) return word;
    return _mm256_and_si256(_mm256_srl_epi32(word, shift), _mm256_broadcastsi128_si256(vmask));
  }

  RQS_AVX2 uint32_t put_pair(uint8_t* col, const uint32_t* r0, size_t row) const {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + row));
    // AVX2 unpacks work inside each 128-bit half: lo becomes pixels 0-1 of both rows and then 4-5
    // of both, hi pixels 2-3 and 6-7. The permutes put the halves into memory order, 0x20 joining
    // the two lower halves and 0x31 the two upper ones.
    const __m256i lo = _mm256_unpacklo_epi64(a, b), hi = _mm256_unpackhi_epi64(a, b);
    __m256i* d = reinterpret_cast<__m256i*>(col);
    const __m256i o0 = _mm256_loadu_si256(d), o1 = _mm256_loadu_si256(d + 1);
    const __m256i v0 = merge(o0, _mm256_permute2x128_si256(lo, hi, 0x20));
    const __m256i v1 = merge(o1, _mm256_permute2x128_si256(lo, hi, 0x31));
    _mm256_storeu_si256(d, v0);
    _mm256_storeu_si256(d + 1, v1);
    const __m256i diff = _mm256_or_si256(_mm256_xor_si256(o0, v0), _mm256_xor_si256(o1, v1));
    // testz gives 1 when every bit is clear, so the result is turned round to match the other
    // kernels, where non-zero means that something changed.
    return _mm256_testz_si256(diff, diff) ? 0 : 1;
  }
  RQS_AVX2 uint32_t put(uint8_t* blk, const uint32_t* src, size_t row) const {
    uint32_t diff = 0;
#pragma GCC unroll 4
    for (int c = 0; c < 4; c++) diff |= put_pair(blk + 64 * c, src + static_cast<size_t>(2 * c) * row, row);
    return diff;
  }

  RQS_AVX2 void get_pair(const uint8_t* col, uint32_t* r0, size_t row) const {
    const __m256i* q = reinterpret_cast<const __m256i*>(col);
    const __m256i q0 = value(_mm256_loadu_si256(q)), q1 = value(_mm256_loadu_si256(q + 1));
    // The permutes first bring pixels 0-1 and 4-5 of both rows into lo, and 2-3 and 6-7 into hi.
    // The 64-bit unpacks inside each half then give eight pixels in order, lo for the even row and
    // hi for the odd one.
    const __m256i lo = _mm256_permute2x128_si256(q0, q1, 0x20);
    const __m256i hi = _mm256_permute2x128_si256(q0, q1, 0x31);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r0), _mm256_unpacklo_epi64(lo, hi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r0 + row), _mm256_unpackhi_epi64(lo, hi));
  }

  RQS_AVX2 void get(const uint8_t* blk, uint32_t* out, size_t row) const {
#pragma GCC unroll 4
    for (int c = 0; c < 4; c++) {
      const __m256i* q = reinterpret_cast<const __m256i*>(blk + 64 * c);
      const __m256i q0 = value(_mm256_loadu_si256(q)), q1 = value(_mm256_loadu_si256(q + 1));
      const __m256i lo = _mm256_permute2x128_si256(q0, q1, 0x20);
      const __m256i hi = _mm256_permute2x128_si256(q0, q1, 0x31);
      uint32_t* r0 = out + static_cast<size_t>(2 * c) * row;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(r0), _mm256_unpacklo_epi64(lo, hi));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(r0 + row), _mm256_unpackhi_epi64(lo, hi));
    }
  }
};

// The CPU is asked once, at the first call, and the answer is kept in the function's static
// variable.
bool avx2_wanted() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
// Despite the name, this switch governs the SSSE3 paths as well, since use_ssse3 tests it too.
// Setting it to 0 leaves the SSE2 kernels and the offset tables.
int g_avx2 = -1;  // -1 as the CPU allows, 0 off
bool use_avx2() { return g_avx2 != 0 && avx2_wanted(); }

// 16 x 8 pixels of 16 bits.
uint32_t put_block16(uint8_t* blk, const uint32_t* src, size_t row) {
  __m128i diff = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int c = 0; c < 4; c++) {
    const __m128i* r0 = reinterpret_cast<const __m128i*>(src + static_cast<size_t>(2 * c) * row);
    const __m128i* r1 = reinterpret_cast<const __m128i*>(src + static_cast<size_t>(2 * c + 1) * row);
    __m128i a[4], b[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++) {
      a[i] = _mm_loadu_si128(r0 + i);
      b[i] = _mm_loadu_si128(r1 + i);
    }
    // Chunk k holds pixels 2k, 2k + 8, 2k + 1, 2k + 9 of the even row, then of the odd row.
    __m128i ya[4] = {_mm_unpacklo_epi32(a[0], a[2]), _mm_unpackhi_epi32(a[0], a[2]),
                     _mm_unpacklo_epi32(a[1], a[3]), _mm_unpackhi_epi32(a[1], a[3])};
    // Pixels x and x + 8 are neighbours in memory, so vectors 0 and 2 are interleaved, and
    // likewise 1 and 3. The result follows the cells 2 * w + x / 8 of the column rule.
    __m128i yb[4] = {_mm_unpacklo_epi32(b[0], b[2]), _mm_unpackhi_epi32(b[0], b[2]),
                     _mm_unpacklo_epi32(b[1], b[3]), _mm_unpackhi_epi32(b[1], b[3])};
    __m128i* d = reinterpret_cast<__m128i*>(blk + 64 * c);
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) {
      // The even row fills the low eight bytes of each chunk and the odd row the high eight,
      // because the odd row's cells come two word slots later.
      __m128i v = pack16(ya[k], yb[k]);
      diff = _mm_or_si128(diff, _mm_xor_si128(_mm_loadu_si128(d + k), v));
      _mm_storeu_si128(d + k, v);
    }
  }
  return or_lanes(diff);
}

void get_block16(const uint8_t* blk, uint32_t* out, size_t row) {
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int c = 0; c < 4; c++) {
    const __m128i* s = reinterpret_cast<const __m128i*>(blk + 64 * c);
    __m128i ya[4], yb[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) {
      // One 16-byte chunk holds four pixels of the even row and then four of the odd row.
      // Unpacking with zero widens them to u32 with clear upper halves.
      __m128i q = _mm_loadu_si128(s + k);
      // [2k, 2k+8, 2k+1, 2k+9] -> [2k, 2k+1, 2k+8, 2k+9]
      ya[k] = _mm_shuffle_epi32(_mm_unpacklo_epi16(q, zero), _MM_SHUFFLE(3, 1, 2, 0));
      yb[k] = _mm_shuffle_epi32(_mm_unpackhi_epi16(q, zero), _MM_SHUFFLE(3, 1, 2, 0));
    }
    __m128i* r0 = reinterpret_cast<__m128i*>(out + static_cast<size_t>(2 * c) * row);
    __m128i* r1 = reinterpret_cast<__m128i*>(out + static_cast<size_t>(2 * c + 1) * row);
    // Each ya holds two pixels of the left half and two of the right half. The low unpacks
    // therefore give pixels 0-7 and the high unpacks pixels 8-15, which is why they go to stores
    // 0-1 and 2-3.
    _mm_storeu_si128(r0 + 0, _mm_unpacklo_epi64(ya[0], ya[1]));
    _mm_storeu_si128(r0 + 1, _mm_unpacklo_epi64(ya[2], ya[3]));
    _mm_storeu_si128(r0 + 2, _mm_unpackhi_epi64(ya[0], ya[1]));
    _mm_storeu_si128(r0 + 3, _mm_unpackhi_epi64(ya[2], ya[3]));
    _mm_storeu_si128(r1 + 0, _mm_unpacklo_epi64(yb[0], yb[1]));
    _mm_storeu_si128(r1 + 1, _mm_unpacklo_epi64(yb[2], yb[3]));
    _mm_storeu_si128(r1 + 2, _mm_unpackhi_epi64(yb[0], yb[1]));
    _mm_storeu_si128(r1 + 3, _mm_unpackhi_epi64(yb[2], yb[3]));
  }
}

// Source offsets of a block's cells for one row length (8- and 4-bit whole blocks).
struct Offsets {
  // These offsets count u32 pixels from the block's top left pixel and hold for the one row length
  // they were made with. At 640 pixels per row, cell 33 of an 8-bit block (pixel (0, 2)) gets 2 *
  // 640 + 0 = 1280.
  uint32_t off[512];
  void make(const CellPos& p, uint32_t cells, uint32_t bw, size_t row) {
    for (uint32_t k = 0; k < cells; k++)
      off[k] = static_cast<uint32_t>((p.pos[k] / bw) * row + p.pos[k] % bw);
  }
};

uint32_t put_block8(uint8_t* blk, const uint32_t* src, const Offsets& o) {
  uint32_t diff = 0;
  // The cells are taken in memory order and gathered four at a time into a word, the first in the
  // lowest byte. This needs one load, compare and store for four pixels.
  for (uint32_t k = 0; k < 256; k += 4) {
    uint32_t v = (src[o.off[k]] & 0xFF) | (src[o.off[k + 1]] & 0xFF) << 8 |
                 (src[o.off[k + 2]] & 0xFF) << 16 | (src[o.off[k + 3]] & 0xFF) << 24;
    uint32_t old;
    std::memcpy(&old, blk + k, 4);
    diff |= old ^ v;
    std::memcpy(blk + k, &v, 4);
  }
  return diff;
}

// Reads go in pixel order, so the stores stream; the block itself is in L1.
void get_block8(const uint8_t* blk, uint32_t* out, size_t row) {
  for (uint32_t y = 0; y < 16; y++, out += row)
#pragma GCC unroll 16
    for (uint32_t x = 0; x < 16; x++) out[x] = blk[k_col8.v[y][x]];
}

uint32_t put_block4(uint8_t* blk, const uint32_t* src, const Offsets& o) {
  uint32_t diff = 0;
  // Each byte is built from two cells, the even one in the low nibble. Both are replaced together,
  // so the old byte is read just to detect a change.
  for (uint32_t k = 0; k < 256; k++) {
    uint8_t v = static_cast<uint8_t>((src[o.off[2 * k]] & 0xF) | (src[o.off[2 * k + 1]] & 0xF) << 4);
    diff |= static_cast<uint32_t>(blk[k] ^ v);
    blk[k] = v;
  }
  return diff;
}

void get_block4(const uint8_t* blk, uint32_t* out, size_t row) {
  for (uint32_t y = 0; y < 16; y++, out += row)
#pragma GCC unroll 32
    for (uint32_t x = 0; x < 32; x++) {
      // c counts nibbles: c >> 1 is the byte and its lowest bit picks the half. Cell 65 reads byte
      // 32 shifted down by 4.
      const uint32_t c = k_col4.v[y][x];
      out[x] = (blk[c >> 1] >> ((c & 1) * 4)) & 0xF;
    }
}

struct K16 {
  // The run loops test PAIRS with a plain if, so both read paths are compiled. The empty get_pair
  // below is there to satisfy that; with PAIRS false the loop calls get.
  RQS_RUN_LOOPS(, false, 16)
  void get_pair(const uint8_t*, uint32_t*, size_t) {}
  uint32_t put(uint8_t* blk, const uint32_t* src, size_t row) { return put_block16(blk, src, row); }
  void get(const uint8_t* blk, uint32_t* out, size_t row) { get_block16(blk, out, row); }
};

// 8- and 4-bit blocks through the cell offsets, made for the row length at the first whole block.
template <uint32_t Bits>
struct KSmall {
  RQS_RUN_LOOPS(, false, Bits == 8 ? 16 : 32)
  void get_pair(const uint8_t*, uint32_t*, size_t) {}
  // The offsets are state of the kernel object. read_with and write_with take the kernel by value
  // and each transfer passes a new one, so one object sees one row length.
  Offsets o;
  bool made = false;
  void make(size_t row) {
    // The test is on made alone and not on row, so a kernel object must not be reused with another
    // row length.
    if (made) return;
    o.make(Bits == 8 ? k_pos8 : k_pos4, Bits == 8 ? 256 : 512, Bits == 8 ? 16 : 32, row);
    made = true;
  }
  // The table is made here and not at construction, so a transfer made up of edge blocks alone
  // does not pay for it. Reads do without it.
  uint32_t put(uint8_t* blk, const uint32_t* src, size_t row) {
    make(row);
    return Bits == 8 ? put_block8(blk, src, o) : put_block4(blk, src, o);
  }
  void get(const uint8_t* blk, uint32_t* out, size_t row) {
    if (Bits == 8)
      get_block8(blk, out, row);
    else
      get_block4(blk, out, row);
  }
};

// 8- and 4-bit whole blocks with byte shuffles (SSSE3). Every row of a block lies in the 64 bytes
// of its column (four rows per column), so a row is gathered from the column's four 16-byte
// chunks, and a chunk is scattered from the column's rows; 4-bit blocks keep rows 0-1 of each
// column in the low nibbles and rows 2-3 in the high ones. The shuffles come from the column rule.
#define RQS_SSSE3 __attribute__((target("ssse3")))
constexpr uint8_t NONE = 0x80;  // a shuffle index that yields zero

struct Shuf8 {
  // Exactly one of the four chunks has a real index for a given output byte and the others have
  // NONE, so the four shuffled vectors can be joined with OR.
  alignas(16) uint8_t get[16][4][16];  // row y, chunk k of its column: the row's bytes in it
  alignas(16) uint8_t put[16][4][16];  // chunk j, row r of its column: that row's bytes in it
  constexpr Shuf8() : get(), put() {
    for (uint32_t y = 0; y < 16; y++)
      for (uint32_t k = 0; k < 4; k++)
        for (uint32_t x = 0; x < 16; x++) {
          // Pixel (0, 2) has cell 33, which is byte 1 of chunk 2. So get[2][2][0] is 1, while
          // get[2][k][0] is NONE for the other three chunks.
          const uint32_t s = col_cell(8, x, y);
          get[y][k][x] = s / 16 == 4 * (y / 4) + k ? static_cast<uint8_t>(s % 16) : NONE;
        }
    for (uint32_t j = 0; j < 16; j++)
      for (uint32_t r = 0; r < 4; r++)
        for (uint32_t i = 0; i < 16; i++) {
          // This goes the other way: for each byte of the block it asks which pixel belongs there.
          // Cell 33 is byte 1 of chunk 2 and holds pixel (0, 2), so put[2][2][1] is 0 and the
          // other rows have NONE there.
          const uint32_t p = k_pos8.pos[16 * j + i];
          put[j][r][i] = p / 16 == 4 * (j / 4) + r ? static_cast<uint8_t>(p % 16) : NONE;
        }
  }
};
constexpr Shuf8 k_shuf8;

struct Shuf4 {
  // Thirty-two pixels do not fit one vector of bytes, so a row is handled as two vectors. The get
  // tables index bytes of the chunk, not nibbles; the caller first separates the nibbles and picks
  // the half that the row uses.
  alignas(16) uint8_t get[16][2][4][16];     // row y, half h, chunk k: the row half's bytes
  alignas(16) uint8_t put[16][2][2][2][16];  // chunk j, nibble n, row 2n + r, half h
  // The same with a row as its even and odd pixels (the nibbles of packed bytes) in place of
  // its halves.
  alignas(16) uint8_t get_eo[16][2][4][16];
  alignas(16) uint8_t put_eo[16][2][2][2][16];
  constexpr Shuf4() : get(), put(), get_eo(), put_eo() {
    for (uint32_t y = 0; y < 16; y++)
      for (uint32_t e = 0; e < 2; e++)
        for (uint32_t k = 0; k < 4; k++)
          for (uint32_t i = 0; i < 16; i++) {
            // Entry i of part e stands for pixel 2i + e, the nibble e of packed byte i. The
            // division by 2 turns the nibble's cell number into its byte in the block.
            const uint32_t s = col_cell(4, 2 * i + e, y) / 2;
            get_eo[y][e][k][i] = s / 16 == 4 * (y / 4) + k ? static_cast<uint8_t>(s % 16) : NONE;
          }
    for (uint32_t j = 0; j < 16; j++)
      for (uint32_t n = 0; n < 2; n++)
        for (uint32_t r = 0; r < 2; r++)
          for (uint32_t e = 0; e < 2; e++)
            for (uint32_t i = 0; i < 16; i++) {
              // Byte i of chunk j has two cells, n = 0 for the low nibble and n = 1 for the high
              // one. Its pixel must lie in row 2n or 2n + 1 of the column, so two rows of two
              // vectors each are enough, and x / 2 is the index within the even or the odd vector.
              const uint32_t p = k_pos4.pos[2 * (16 * j + i) + n];
              const uint32_t x = p % 32, y = p / 32;
              put_eo[j][n][r][e][i] = y == 4 * (j / 4) + 2 * n + r && x % 2 == e
                                          ? static_cast<uint8_t>(x / 2) : NONE;
            }
    for (uint32_t y = 0; y < 16; y++)
      for (uint32_t h = 0; h < 2; h++)
        for (uint32_t k = 0; k < 4; k++)
          for (uint32_t i = 0; i < 16; i++) {
            // Here a part is a run of 16 adjacent pixels, h = 0 for x below 16 and h = 1 for the
            // rest, as the u32 kernels load and store them.
            const uint32_t s = col_cell(4, 16 * h + i, y) / 2;
            get[y][h][k][i] = s / 16 == 4 * (y / 4) + k ? static_cast<uint8_t>(s % 16) : NONE;
          }
    for (uint32_t j = 0; j < 16; j++)
      for (uint32_t n = 0; n < 2; n++)
        for (uint32_t r = 0; r < 2; r++)
          for (uint32_t h = 0; h < 2; h++)
            for (uint32_t i = 0; i < 16; i++) {
              // The cell is the same as for put_eo, but the source vector is chosen by x / 16 and
              // the byte by x % 16.
              const uint32_t p = k_pos4.pos[2 * (16 * j + i) + n];
              const uint32_t x = p % 32, y = p / 32;
              put[j][n][r][h][i] = y == 4 * (j / 4) + 2 * n + r && x / 16 == h
                                       ? static_cast<uint8_t>(x % 16) : NONE;
            }
  }
};
constexpr Shuf4 k_shuf4;

inline __m128i shuf_at(const uint8_t* mask) {
  // The aligned load depends on the alignas(16) of the tables; every mask starts at a multiple of
  // 16 bytes from the start of its array.
  return _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
}

// One vector out of four, each through its own byte shuffle (indices of NONE give zero bytes).
RQS_SSSE3 __attribute__((always_inline)) inline __m128i shuffle4(__m128i a, __m128i b, __m128i c,
                                                                  __m128i d, const uint8_t (&m)[4][16]) {
  // OR is enough to combine the four, because the tables name each output byte in one mask and
  // leave zeros there in the others.
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, shuf_at(m[0])), _mm_shuffle_epi8(b, shuf_at(m[1]))),
                      _mm_or_si128(_mm_shuffle_epi8(c, shuf_at(m[2])), _mm_shuffle_epi8(d, shuf_at(m[3]))));
}
// The same over a 4-bit mask table entry, whose four shuffles are indexed [row pair half][half].
RQS_SSSE3 __attribute__((always_inline)) inline __m128i shuffle4(__m128i a, __m128i b, __m128i c,
                                                                  __m128i d, const uint8_t (&m)[2][2][16]) {
  // The 64 bytes are read as four masks in the order row 0 part 0, row 0 part 1, row 1 part 0, row
  // 1 part 1. The vectors a to d have to be passed in that same order.
  return shuffle4(a, b, c, d, reinterpret_cast<const uint8_t(&)[4][16]>(m));
}

// Sixteen bytes as their low nibbles and their high nibbles, each in its own byte.
RQS_SSSE3 __attribute__((always_inline)) inline void split_nibbles(__m128i b, __m128i& lo, __m128i& hi) {
  const __m128i low = _mm_set1_epi8(0xF);
  lo = _mm_and_si128(b, low);
  // There is no byte-wise shift, so 16-bit lanes are shifted and bits of the upper byte enter the
  // lower one. The AND removes them.
  hi = _mm_and_si128(_mm_srli_epi16(b, 4), low);
}

// One column (four 16-byte rows) of a 4-bit block from its four pixel rows, each split into two
// vectors of nibbles; `m` holds the column's four shuffle sets. Returns the bits that changed.
RQS_SSSE3 __attribute__((always_inline)) inline __m128i put_nibble_column(
    uint8_t* col, const __m128i (&r)[4][2], const uint8_t (*m)[2][2][2][16]) {
  __m128i* d = reinterpret_cast<__m128i*>(col);
  __m128i diff = _mm_setzero_si128();
#pragma GCC unroll 4
  for (uint32_t k = 0; k < 4; k++) {
    __m128i nib[2];
#pragma GCC unroll 2
    // Low nibbles come from rows 0 and 1 of the column and high nibbles from rows 2 and 3, so pass
    // n uses just rows 2n and 2n + 1.
    for (uint32_t n = 0; n < 2; n++)
      nib[n] = shuffle4(r[2 * n][0], r[2 * n][1], r[2 * n + 1][0], r[2 * n + 1][1], m[k][n]);
    // Nibbles are below 16, so shifting 16-bit lanes keeps each byte's to itself.
    const __m128i v = _mm_or_si128(nib[0], _mm_slli_epi16(nib[1], 4));
    diff = _mm_or_si128(diff, _mm_xor_si128(_mm_loadu_si128(d + k), v));
    _mm_storeu_si128(d + k, v);
  }
  return diff;
}

// Sixteen bytes out as sixteen u32.
inline void widen_store(uint32_t* out, __m128i v) {
  // Interleaving with zero twice widens bytes to 16 and then to 32 bits. The value stays in the
  // low byte and the order of the pixels is kept.
  const __m128i z = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(v, z), hi = _mm_unpackhi_epi8(v, z);
  __m128i* o = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(o, _mm_unpacklo_epi16(lo, z));
  _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(lo, z));
  _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(hi, z));
  _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(hi, z));
}

// The low byte of each of sixteen u32 (ANDed with keep first).
inline __m128i narrow_load(const uint32_t* src, __m128i keep) {
  // keep must leave at most 8 bits. The packs saturate, so an unmasked 0x100 would come out as
  // 255, whereas masked values pass through unchanged and in order.
  const __m128i* s = reinterpret_cast<const __m128i*>(src);
  const __m128i a = _mm_and_si128(_mm_loadu_si128(s), keep);
  const __m128i b = _mm_and_si128(_mm_loadu_si128(s + 1), keep);
  const __m128i c = _mm_and_si128(_mm_loadu_si128(s + 2), keep);
  const __m128i d = _mm_and_si128(_mm_loadu_si128(s + 3), keep);
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

struct K8v {
  RQS_RUN_LOOPS(RQS_SSSE3, false, 16)
  void get_pair(const uint8_t*, uint32_t*, size_t) {}

  RQS_SSSE3 uint32_t put(uint8_t* blk, const uint32_t* src, size_t row) const {
    const __m128i keep = _mm_set1_epi32(0xFF);
    __m128i diff = _mm_setzero_si128();
#pragma GCC unroll 4
    for (uint32_t c = 0; c < 4; c++) {
      __m128i r[4];
#pragma GCC unroll 4
      // The four rows of a column are all loaded before anything is stored, since each chunk of
      // the column takes bytes from several rows.
      for (uint32_t y = 0; y < 4; y++) r[y] = narrow_load(src + (4 * c + y) * row, keep);
      __m128i* d = reinterpret_cast<__m128i*>(blk + 64 * c);
#pragma GCC unroll 4
      for (uint32_t k = 0; k < 4; k++) {
        // Chunks are numbered through the whole block, four to a column, so chunk k of column c
        // has the table entry 4c + k.
        const uint8_t(&m)[4][16] = k_shuf8.put[4 * c + k];
        const __m128i v = shuffle4(r[0], r[1], r[2], r[3], m);
        diff = _mm_or_si128(diff, _mm_xor_si128(_mm_loadu_si128(d + k), v));
        _mm_storeu_si128(d + k, v);
      }
    }
    return or_lanes(diff);
  }

  RQS_SSSE3 void get(const uint8_t* blk, uint32_t* out, size_t row) const {
#pragma GCC unroll 4
    for (uint32_t c = 0; c < 4; c++) {
      const __m128i* s = reinterpret_cast<const __m128i*>(blk + 64 * c);
      const __m128i q0 = _mm_loadu_si128(s), q1 = _mm_loadu_si128(s + 1);
      const __m128i q2 = _mm_loadu_si128(s + 2), q3 = _mm_loadu_si128(s + 3);
#pragma GCC unroll 4
      // y runs over the rows of this column within the block, so it serves both the shuffle table
      // and the output address.
      for (uint32_t y = 4 * c; y < 4 * c + 4; y++) {
        const uint8_t(&m)[4][16] = k_shuf8.get[y];
        const __m128i v = shuffle4(q0, q1, q2, q3, m);
        widen_store(out + y * row, v);
      }
    }
  }
};

struct K4v {
  RQS_RUN_LOOPS(RQS_SSSE3, false, 32)
  void get_pair(const uint8_t*, uint32_t*, size_t) {}

  RQS_SSSE3 uint32_t put(uint8_t* blk, const uint32_t* src, size_t row) const {
    const __m128i keep = _mm_set1_epi32(0xF);
    __m128i diff = _mm_setzero_si128();
#pragma GCC unroll 4
    for (uint32_t c = 0; c < 4; c++) {
      __m128i r[4][2];
#pragma GCC unroll 4
      for (uint32_t y = 0; y < 4; y++) {
        const uint32_t* s = src + (4 * c + y) * row;
        // The left and right 16 pixels go into separate vectors, matching the h index of
        // k_shuf4.put. Masking with 0xF drops any higher bits of the source pixels.
        r[y][0] = narrow_load(s, keep);
        r[y][1] = narrow_load(s + 16, keep);
      }
      // The address of entry 4c is passed, and put_nibble_column steps through the four chunk
      // entries from there.
      diff = _mm_or_si128(diff, put_nibble_column(blk + 64 * c, r, &k_shuf4.put[4 * c]));
    }
    return or_lanes(diff);
  }

  RQS_SSSE3 void get(const uint8_t* blk, uint32_t* out, size_t row) const {
#pragma GCC unroll 4
    for (uint32_t c = 0; c < 4; c++) {
      const __m128i* s = reinterpret_cast<const __m128i*>(blk + 64 * c);
      __m128i q[2][4];
#pragma GCC unroll 4
      // Both nibble halves of all four chunks are separated once per column, q[0] for the low and
      // q[1] for the high ones, and each half then serves two rows.
      for (uint32_t k = 0; k < 4; k++) split_nibbles(_mm_loadu_si128(s + k), q[0][k], q[1][k]);
#pragma GCC unroll 4
      for (uint32_t r = 0; r < 4; r++) {
        const uint32_t y = 4 * c + r;
        // Rows 0 and 1 of the column read from the low nibbles, rows 2 and 3 from the high ones,
        // as the column rule places them.
        const __m128i* p = q[r >> 1];
#pragma GCC unroll 2
        for (uint32_t h = 0; h < 2; h++) {
          const uint8_t(&m)[4][16] = k_shuf4.get[y][h];
          const __m128i v = shuffle4(p[0], p[1], p[2], p[3], m);
          widen_store(out + y * row + 16 * h, v);
        }
      }
    }
  }
};

bool ssse3_wanted() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
// Clearing g_avx2 turns this off too, so rqs_use_avx2(0) also makes rqs_stream_direct refuse.
bool use_ssse3() { return g_avx2 != 0 && ssse3_wanted(); }

// Whole 8- and 4-bit blocks straight between GS memory and packed transfer bytes: a block row
// is 16 bytes of the stream in both (16 bytes, or 32 nibbles), `row` bytes apart. A packed
// 4-bit row splits into its even pixels (low nibbles) and odd pixels (high nibbles).
struct S8 {
  RQS_SSSE3 static uint32_t put(uint8_t* blk, const uint8_t* src, size_t row) {
    __m128i diff = _mm_setzero_si128();
#pragma GCC unroll 4
    for (uint32_t c = 0; c < 4; c++) {
      __m128i r[4];
#pragma GCC unroll 4
      // row is a distance in bytes here, unlike in K8v, and the stream bytes already are the
      // pixels, so no narrowing is needed before the shuffle.
      for (uint32_t y = 0; y < 4; y++)
        r[y] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (4 * c + y) * row));
      __m128i* d = reinterpret_cast<__m128i*>(blk + 64 * c);
#pragma GCC unroll 4
      for (uint32_t k = 0; k < 4; k++) {
        const uint8_t(&m)[4][16] = k_shuf8.put[4 * c + k];
        const __m128i v = shuffle4(r[0], r[1], r[2], r[3], m);
        diff = _mm_or_si128(diff, _mm_xor_si128(_mm_loadu_si128(d + k), v));
        _mm_storeu_si128(d + k, v);
      }
    }
    return or_lanes(diff);
  }
  RQS_SSSE3 static void get(const uint8_t* blk, uint8_t* out, size_t row) {
#pragma GCC unroll 4
    for (uint32_t c = 0; c < 4; c++) {
      const __m128i* s = reinterpret_cast<const __m128i*>(blk + 64 * c);
      const __m128i q0 = _mm_loadu_si128(s), q1 = _mm_loadu_si128(s + 1);
      const __m128i q2 = _mm_loadu_si128(s + 2), q3 = _mm_loadu_si128(s + 3);
#pragma GCC unroll 4
      for (uint32_t y = 4 * c; y < 4 * c + 4; y++) {
        const uint8_t(&m)[4][16] = k_shuf8.get[y];
        // Sixteen bytes are stored per row, exactly the block's width, so stream bytes outside the
        // block are left alone.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + y * row),
                         shuffle4(q0, q1, q2, q3, m));
      }
    }
  }
};

struct S4 {
  RQS_SSSE3 static uint32_t put(uint8_t* blk, const uint8_t* src, size_t row) {
    __m128i diff = _mm_setzero_si128();
#pragma GCC unroll 4
    for (uint32_t c = 0; c < 4; c++) {
      __m128i r[4][2];
#pragma GCC unroll 4
      for (uint32_t y = 0; y < 4; y++) {
        // Packed byte i holds pixel 2i in its low nibble and pixel 2i + 1 in its high one. The
        // split therefore yields even and odd pixels, which is why the _eo tables are used and not
        // the left and right halves.
        split_nibbles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (4 * c + y) * row)), r[y][0],
                      r[y][1]);
      }
      diff = _mm_or_si128(diff, put_nibble_column(blk + 64 * c, r, &k_shuf4.put_eo[4 * c]));
    }
    return or_lanes(diff);
  }
  RQS_SSSE3 static void get(const uint8_t* blk, uint8_t* out, size_t row) {
#pragma GCC unroll 4
    for (uint32_t c = 0; c < 4; c++) {
      const __m128i* s = reinterpret_cast<const __m128i*>(blk + 64 * c);
      __m128i q[2][4];
#pragma GCC unroll 4
      for (uint32_t k = 0; k < 4; k++) split_nibbles(_mm_loadu_si128(s + k), q[0][k], q[1][k]);
#pragma GCC unroll 4
      for (uint32_t r = 0; r < 4; r++) {
        const uint32_t y = 4 * c + r;
        const __m128i* p = q[r >> 1];
        __m128i v[2];
#pragma GCC unroll 2
        for (uint32_t e = 0; e < 2; e++) {
          const uint8_t(&m)[4][16] = k_shuf4.get_eo[y][e];
          v[e] = shuffle4(p[0], p[1], p[2], p[3], m);
        }
        // v[1] holds values below 16, so the shift by 4 inside 16-bit lanes does not carry bits
        // into the next byte. The odd pixel becomes the high nibble.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + y * row),
                         _mm_or_si128(v[0], _mm_slli_epi16(v[1], 4)));
      }
    }
  }
};

// --- single cells -------------------------------------------------------------------------------

struct Cell {
  // bits is the storage width of the layout and selects the column table. mask and shift matter in
  // the 32-bit case, where a format may use part of the word.
  uint32_t bits, mask, shift;

  // x and y are relative to the block and must lie inside it, since they index the column table
  // directly.
  uint32_t get(const uint8_t* blk, uint32_t x, uint32_t y) const {
    switch (bits) {
      case 32: {
        uint32_t v;
        std::memcpy(&v, blk + 4 * k_col32.v[y][x], 4);
        return (v >> shift) & mask;
      }
      case 16: {
        uint16_t v;
        std::memcpy(&v, blk + 2 * k_col16.v[y][x], 2);
        return v;
      }
      case 8: return blk[k_col8.v[y][x]];
      default: {
        const uint32_t c = k_col4.v[y][x];
        return (blk[c >> 1] >> ((c & 1) * 4)) & 0xF;
      }
    }
  }

  // Returns old XOR new of the bits touched.
  uint32_t put(uint8_t* blk, uint32_t x, uint32_t y, uint32_t value) const {
    switch (bits) {
      case 32: {
        uint8_t* p = blk + 4 * k_col32.v[y][x];
        uint32_t old;
        std::memcpy(&old, p, 4);
        const uint32_t m = mask << shift;
        // Just the format's own bits are replaced. With a 24-bit format m is 0x00FFFFFF, so the
        // top byte of the old word survives, where 8H or 4H pixels may live.
        const uint32_t v = ((value & mask) << shift) | (old & ~m);
        std::memcpy(p, &v, 4);
        return old ^ v;
      }
      case 16: {
        uint8_t* p = blk + 2 * k_col16.v[y][x];
        uint16_t old;
        std::memcpy(&old, p, 2);
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, 2);
        return static_cast<uint32_t>(old ^ v);
      }
      case 8: {
        uint8_t* p = blk + k_col8.v[y][x];
        const uint8_t old = *p;
        *p = static_cast<uint8_t>(value);
        return static_cast<uint32_t>(old ^ *p);
      }
      default: {
        // Two pixels share the byte, so it is read, the selected nibble replaced and the byte
        // written back. The other pixel cancels out in the XOR.
        const uint32_t c = k_col4.v[y][x];
        uint8_t* p = blk + (c >> 1);
        const uint32_t sh = (c & 1) * 4;
        const uint8_t old = *p;
        *p = static_cast<uint8_t>((old & ~(0xF << sh)) | ((value & 0xF) << sh));
        return static_cast<uint32_t>(old ^ *p);
      }
    }
  }
};

// A mask of all ones also tells the callers that they can use the Full kernels. For 16-, 8- and
// 4-bit layouts the mask stays full and Cell does not consult it.
Cell cell_of(uint32_t psm, uint32_t bits) {
  Cell c{bits, 0xFFFFFFFFu, 0};
  if (bits == 32) value_bits(psm, &c.mask, &c.shift);
  return c;
}

// One pixel of a packed stream of 8 or 4 bits.
inline uint32_t stream_get(const uint8_t* s, uint64_t i, uint32_t bits) {
  // In a 4-bit stream the even pixel is the low nibble: pixel 5 is the high nibble of byte 2.
  return bits == 8 ? s[i] : (s[i / 2] >> ((i & 1) * 4)) & 0xF;
}
inline void stream_put(uint8_t* s, uint64_t i, uint32_t bits, uint32_t v) {
  if (bits == 8) {
    s[i] = static_cast<uint8_t>(v);
    return;
  }
  // The other nibble of the byte is kept, which matters when a row of pixels starts or ends in the
  // middle of a byte.
  const uint32_t sh = (i & 1) * 4;
  s[i / 2] = static_cast<uint8_t>((s[i / 2] & ~(0xF << sh)) | (v & 0xF) << sh);
}

// The stream walks: whole blocks through S8 or S4 a run at a time, edge blocks pixel by pixel.
template <class S, uint32_t Bits>
int32_t write_stream_with(uint8_t* mem, const Walk& wk, const Rect& r, const Cell& cell,
                          const uint8_t* stream, uint64_t first, uint64_t stride,
                          uint32_t* first_changed, uint32_t* end_changed) {
  uint32_t lo = 0xFFFFFFFFu, hi = 0;
  // This is the row distance in bytes. At 4 bits it is exact because rqs_stream_direct admits even
  // strides alone.
  const size_t row = static_cast<size_t>(stride * Bits / 8);
  // The result is a pixel number in the stream: first belongs to the rectangle's top left pixel,
  // and each row adds stride.
  auto index = [&](uint64_t bx, uint64_t by) { return first + (by - r.y0) * stride + (bx - r.x0); };
  walk(
      wk, r,
      [&](const uint32_t* blocks, uint32_t n, uint64_t bx, uint64_t by) {
        // At 4 bits the pixel number is even here: whole blocks start at multiples of 32, and
        // rqs_stream_direct has checked that first + x and stride are even. So the division gives
        // the exact byte.
        const uint8_t* src = stream + index(bx, by) * Bits / 8;
        for (uint32_t i = 0; i < n; i++) {
          if (i + 4 < n) prefetch_block(mem, blocks[i + 4]);
          if (S::put(mem + static_cast<size_t>(blocks[i]) * 256, src + 16 * i, row))
            note_block(blocks[i], &lo, &hi);
        }
      },
      [&](uint32_t block, uint64_t bx, uint64_t by, uint32_t ix0, uint32_t iy0, uint32_t ix1,
          uint32_t iy1) {
        uint8_t* blk = mem + static_cast<size_t>(block) * 256;
        // Changes are collected over the whole clipped block and reported once, after its last
        // pixel.
        uint32_t diff = 0;
        for (uint32_t yy = iy0; yy < iy1; yy++)
          for (uint32_t xx = ix0; xx < ix1; xx++)
            diff |= cell.put(blk, xx, yy, stream_get(stream, index(bx + xx, by + yy), Bits));
        if (diff) note_block(block, &lo, &hi);
      });
  // end_changed is stored just when first_changed is given too. With no change the pair is
  // 0xFFFFFFFF and 0.
  if (first_changed) {
    *first_changed = lo;
    if (end_changed) *end_changed = hi;
  }
  // note_block stores block + 1, so hi is at least 1 once something changed, even if that was
  // block 0.
  return hi != 0 ? 1 : 0;
}

template <class S, uint32_t Bits>
void read_stream_with(const uint8_t* mem, const Walk& wk, const Rect& r, const Cell& cell,
                      uint8_t* stream, uint64_t first, uint64_t stride) {
  const size_t row = static_cast<size_t>(stride * Bits / 8);
  auto index = [&](uint64_t bx, uint64_t by) { return first + (by - r.y0) * stride + (bx - r.x0); };
  walk(
      wk, r,
      [&](const uint32_t* blocks, uint32_t n, uint64_t bx, uint64_t by) {
        // Successive blocks of a run are 16 bytes apart in the stream for both formats, 16 pixels
        // of 8 bits or 32 of 4 bits, which gives the 16 * i below.
        uint8_t* dst = stream + index(bx, by) * Bits / 8;
        for (uint32_t i = 0; i < n; i++) {
          if (i + 4 < n) prefetch_block(mem, blocks[i + 4]);
          S::get(mem + static_cast<size_t>(blocks[i]) * 256, dst + 16 * i, row);
        }
      },
      [&](uint32_t block, uint64_t bx, uint64_t by, uint32_t ix0, uint32_t iy0, uint32_t ix1,
          uint32_t iy1) {
        const uint8_t* blk = mem + static_cast<size_t>(block) * 256;
        // Edge pixels are stored one by one, so stream pixels outside the rectangle keep their
        // values, even where they share a byte with one inside.
        for (uint32_t yy = iy0; yy < iy1; yy++)
          for (uint32_t xx = ix0; xx < ix1; xx++)
            stream_put(stream, index(bx + xx, by + yy), Bits, cell.get(blk, xx, yy));
      });
}

}  // namespace

// Block tables, row by row.
constexpr uint8_t rqs_block32[32] = {0,  1,  4,  5,  16, 17, 20, 21, 2,  3,  6,  7,  18, 19, 22, 23,
                                 8,  9,  12, 13, 24, 25, 28, 29, 10, 11, 14, 15, 26, 27, 30, 31};
// This table is read four to a row, for 8 rows of blocks. Index 4 is therefore the first block of
// the second row, and its number is 1.
constexpr uint8_t rqs_block16[32] = {0,  2,  8,  10, 1,  3,  9,  11, 4,  6,  12, 14, 5,  7,  13, 15,
                                 16, 18, 24, 26, 17, 19, 25, 27, 20, 22, 28, 30, 21, 23, 29, 31};
constexpr uint8_t rqs_block16s[32] = {0,  2,  16, 18, 1,  3,  17, 19, 8,  10, 24, 26, 9,  11, 25, 27,
                                  4,  6,  20, 22, 5,  7,  21, 23, 12, 14, 28, 30, 13, 15, 29, 31};

namespace {
// Each depth table is its colour table with every entry XOR 24.
struct DepthTable {
  uint8_t v[32];
  // XOR with 24 flips bits 3 and 4 of the number, so the result is again a permutation of 0 to 31:
  // 0 becomes 24 and 16 becomes 8.
  constexpr explicit DepthTable(const uint8_t* colour) : v() {
    for (int i = 0; i < 32; i++) v[i] = static_cast<uint8_t>(colour[i] ^ 24);
  }
};
constexpr DepthTable k_block32z(rqs_block32), k_block16z(rqs_block16), k_block16sz(rqs_block16s);
}  // namespace

// The names are bound to arrays of known size inside static constants, so sizeof and range loops
// still see 32 elements and no copy is made.
const uint8_t (&rqs_block32z)[32] = k_block32z.v;
const uint8_t (&rqs_block16z)[32] = k_block16z.v;
const uint8_t (&rqs_block16sz)[32] = k_block16sz.v;
// The 8-bit layout arranges its blocks as the 32-bit one, the 4-bit layout as the 16-bit one.
const uint8_t (&rqs_block8)[32] = rqs_block32;
const uint8_t (&rqs_block4)[32] = rqs_block16;

// Column tables, made from the column rule.
const uint8_t (&rqs_col32)[8][8] = k_col32.v;
const uint8_t (&rqs_col16)[8][16] = k_col16.v;
const uint8_t (&rqs_col8)[16][16] = k_col8.v;
const uint16_t (&rqs_col4)[16][32] = k_col4.v;

// This is the width in memory, not the width of a pixel value: PSMT8H gives 32 because it lives in
// 32-bit words, while tr_bits gives 8. An unknown format is answered as 4.
uint32_t rqs_bits(uint32_t psm) {
  const int8_t l = layout_code(psm);
  return l < 0 ? 4 : k_shape[l].bits;
}

// Unknown formats fall back to layout 7, the 4-bit one, in agreement with rqs_bits. Unlike
// layout_code, the result can index the tables without a test.
uint32_t rqs_layout(uint32_t psm) {
  const int8_t l = layout_code(psm);
  return l < 0 ? 7 : static_cast<uint32_t>(l);
}

// This is the width of one pixel in a transfer stream, the bits argument that rqs_pack and
// rqs_unpack take. The 24-bit formats take three bytes there although they occupy four in memory.
uint32_t tr_bits(uint32_t psm) {
  switch (psm) {
    case PSMCT32: case PSMZ32: return 32;
    case PSMCT24: case PSMZ24: return 24;
    case PSMCT16: case PSMCT16S: case PSMZ16: case PSMZ16S: return 16;
    case PSMT8: case PSMT8H: return 8;
    default: return 4;
  }
}

// Formats held in the low 24 bits give 1, those held from bit 24 upward give 2, and the rest 3.
// The codes 1 and 2 share no bit, just as the two groups share no bits of a word.
uint32_t psm_bytes(uint32_t psm) {
  switch (psm) {
    case PSMCT24: case PSMZ24: return 1;
    case PSMT8H: case PSMT4HL: case PSMT4HH: return 2;
    default: return 3;
  }
}

// Depth formats give the same code as colour formats of their width. The 32-, 8- and 4-bit
// formats, and unknown ones, give 0.
uint32_t amode_for(uint32_t psm) {
  switch (psm) {
    case PSMCT24: case PSMZ24: return 1;
    case PSMCT16: case PSMCT16S: case PSMZ16: case PSMZ16S: return 2;
    default: return 0;
  }
}

int32_t lay_of(uint32_t psm, Lay* out) {
  // The structure is cleared first, so an unknown format returns 0 with a null block table and
  // zero sizes, and with the full mask. A caller has to check the result before using the sizes.
  std::memset(out, 0, sizeof *out);
  out->mask = 0xFFFFFFFFu;
  const int8_t l = layout_code(psm);
  if (l < 0) return 0;
  const LayShape& s = k_shape[l];
  out->page_w = s.pw;
  out->page_h = s.ph;
  out->block_w = s.bw;
  out->block_h = s.bh;
  out->blocks_per_row = s.bpr;
  out->block_table = k_tables[l];
  out->half_width = s.half;
  out->bits = s.bits;
  if (s.bits == 32) value_bits(psm, &out->mask, &out->shift);
  out->log_page_w = s.lpw;
  out->log_page_h = s.lph;
  out->log_block_w = s.lbw;
  out->log_block_h = s.lbh;
  return 1;
}

namespace {

template <class K>
void read_with(K k, const uint8_t* mem, const Walk& wk, const Rect& r, const Cell& cell,
               uint32_t* out, size_t row) {
  // (bx, by) is a buffer position inside the rectangle and the result its place in the caller's
  // pixel array, whose first element is the rectangle's top left pixel.
  auto at = [&](uint64_t bx, uint64_t by) { return out + (by - r.y0) * row + (bx - r.x0); };
  walk(
      wk, r,
      [&](const uint32_t* blocks, uint32_t n, uint64_t bx, uint64_t by) {
        k.get_run(mem, blocks, n, at(bx, by), row);
      },
      [&](uint32_t block, uint64_t bx, uint64_t by, uint32_t ix0, uint32_t iy0, uint32_t ix1,
          uint32_t iy1) {
        const uint8_t* blk = mem + static_cast<size_t>(block) * 256;
        // o starts at the first pixel of the clipped part, so the column index is taken relative
        // to ix0. Elements between the end of the part and the next row are not written.
        uint32_t* o = at(bx + ix0, by + iy0);
        for (uint32_t yy = iy0; yy < iy1; yy++, o += row)
          for (uint32_t xx = ix0; xx < ix1; xx++) o[xx - ix0] = cell.get(blk, xx, yy);
      });
}

template <class K>
int32_t write_with(K k, uint8_t* mem, const Walk& wk, const Rect& r, const Cell& cell,
                   const uint32_t* pixels, size_t row, uint32_t* first_changed,
                   uint32_t* end_changed) {
  // The range is tracked in locals even if the caller passes null pointers, because the return
  // value is derived from it.
  uint32_t first = 0xFFFFFFFFu, end = 0;
  auto at = [&](uint64_t bx, uint64_t by) { return pixels + (by - r.y0) * row + (bx - r.x0); };
  walk(
      wk, r,
      [&](const uint32_t* blocks, uint32_t n, uint64_t bx, uint64_t by) {
        // put_run notes each changed block itself, while the edge case below does so after its
        // pixel loop; both extend the same range.
        k.put_run(mem, blocks, n, at(bx, by), row, &first, &end);
      },
      [&](uint32_t block, uint64_t bx, uint64_t by, uint32_t ix0, uint32_t iy0, uint32_t ix1,
          uint32_t iy1) {
        uint8_t* blk = mem + static_cast<size_t>(block) * 256;
        const uint32_t* src = at(bx + ix0, by + iy0);
        uint32_t diff = 0;
        for (uint32_t yy = iy0; yy < iy1; yy++, src += row)
          for (uint32_t xx = ix0; xx < ix1; xx++) diff |= cell.put(blk, xx, yy, src[xx - ix0]);
        if (diff) note_block(block, &first, &end);
      });
  if (first_changed) {
    *first_changed = first;
    if (end_changed) *end_changed = end;
  }
  return end != 0 ? 1 : 0;
}

template <bool Full>
K32<Full> k32(const Cell& c) {
  // For PSMT8H this gives keep = 0x00FFFFFF, vmask = 0xFF and shift = 24. keep is the complement
  // of the shifted mask, so the two cover the word without overlap.
  return K32<Full>{_mm_set1_epi32(static_cast<int>(~(c.mask << c.shift))),
                   _mm_set1_epi32(static_cast<int>(c.mask)),
                   _mm_cvtsi32_si128(static_cast<int>(c.shift))};
}

template <bool Full>
K32x<Full> k32x(const Cell& c) {
  return K32x<Full>{_mm_set1_epi32(static_cast<int>(~(c.mask << c.shift))),
                    _mm_set1_epi32(static_cast<int>(c.mask)),
                    _mm_cvtsi32_si128(static_cast<int>(c.shift))};
}

// The 32-bit layouts with the AVX2 kernels, the walk compiled for AVX2 around them.
RQS_AVX2 void read32_avx2(const uint8_t* mem, const Walk& wk, const Rect& r, const Cell& cell,
                          uint32_t* out, size_t row) {
  // The full variant compiles the merging out. A 32-bit format with a narrower mask has to take
  // the other one, or it would return its neighbours' bits too.
  if (cell.mask == 0xFFFFFFFFu)
    read_with(k32x<true>(cell), mem, wk, r, cell, out, row);
  else
    read_with(k32x<false>(cell), mem, wk, r, cell, out, row);
}

RQS_AVX2 int32_t write32_avx2(uint8_t* mem, const Walk& wk, const Rect& r, const Cell& cell,
                              const uint32_t* pixels, size_t row, uint32_t* first, uint32_t* end) {
  if (cell.mask == 0xFFFFFFFFu)
    return write_with(k32x<true>(cell), mem, wk, r, cell, pixels, row, first, end);
  return write_with(k32x<false>(cell), mem, wk, r, cell, pixels, row, first, end);
}

}  // namespace

void rqs_read_rect(const uint8_t* mem, uint32_t psm, uint32_t bp, uint32_t bw, int32_t x,
                   int32_t y, int32_t w, int32_t h, uint32_t* out, int32_t out_row) {
  Walk wk;
  Rect r;
  // When the arguments are refused, out is left as it was. out_row is the distance between output
  // rows in pixels.
  if (out_row < 0 || !setup(psm, bp, bw, x, y, w, h, &wk, &r)) return;
  const size_t row = static_cast<size_t>(out_row);
  const Cell cell = cell_of(psm, wk.s.bits);
  // The choice goes by the layout's width and not the format's, so PSMT8H and the 4H formats run
  // through the 32-bit kernels with their mask and shift.
  switch (wk.s.bits) {
    case 32:
      if (use_avx2())
        read32_avx2(mem, wk, r, cell, out, row);
      else if (cell.mask == 0xFFFFFFFFu)
        read_with(k32<true>(cell), mem, wk, r, cell, out, row);
      else
        read_with(k32<false>(cell), mem, wk, r, cell, out, row);
      break;
    case 16: read_with(K16{}, mem, wk, r, cell, out, row); break;
    case 8:
      if (use_ssse3())
        read_with(K8v{}, mem, wk, r, cell, out, row);
      else
        read_with(KSmall<8>{}, mem, wk, r, cell, out, row);
      break;
    default:
      if (use_ssse3())
        read_with(K4v{}, mem, wk, r, cell, out, row);
      else
        read_with(KSmall<4>{}, mem, wk, r, cell, out, row);
      break;
  }
}

int32_t rqs_write_rect(uint8_t* mem, uint32_t psm, uint32_t bp, uint32_t bw, int32_t x, int32_t y,
                       int32_t w, int32_t h, const uint32_t* pixels, int32_t pixel_row,
                       uint32_t* first_changed, uint32_t* end_changed) {
  Walk wk;
  Rect r;
  // A refusal returns 0, the same as a write that changed nothing, but leaves first_changed and
  // end_changed untouched. They are set just when the write was carried out.
  if (pixel_row < 0 || !setup(psm, bp, bw, x, y, w, h, &wk, &r)) return 0;
  const size_t row = static_cast<size_t>(pixel_row);
  const Cell cell = cell_of(psm, wk.s.bits);
  switch (wk.s.bits) {
    case 32:
      // The AVX2 code must be reached through this test alone, since a CPU without the
      // instructions would fault on it.
      if (use_avx2()) return write32_avx2(mem, wk, r, cell, pixels, row, first_changed, end_changed);
      if (cell.mask == 0xFFFFFFFFu)
        return write_with(k32<true>(cell), mem, wk, r, cell, pixels, row, first_changed, end_changed);
      return write_with(k32<false>(cell), mem, wk, r, cell, pixels, row, first_changed, end_changed);
    case 16: return write_with(K16{}, mem, wk, r, cell, pixels, row, first_changed, end_changed);
    case 8:
      if (use_ssse3()) return write_with(K8v{}, mem, wk, r, cell, pixels, row, first_changed, end_changed);
      return write_with(KSmall<8>{}, mem, wk, r, cell, pixels, row, first_changed, end_changed);
    default:
      if (use_ssse3()) return write_with(K4v{}, mem, wk, r, cell, pixels, row, first_changed, end_changed);
      return write_with(KSmall<4>{}, mem, wk, r, cell, pixels, row, first_changed, end_changed);
  }
}

// Turning it on restores the choice by CPU and does not force AVX2. Turning it off disables the
// SSSE3 kernels and the direct stream paths as well.
void rqs_use_avx2(int32_t on) { g_avx2 = on ? -1 : 0; }

// A result of 0 tells the caller to go through rqs_unpack or rqs_pack instead. At 4 bits with x =
// 1 and first = 1, the whole block at column 32 starts at pixel 1 + 31 = 32, byte 16; with first =
// 0 it would start at pixel 31, in the middle of a byte.
int32_t rqs_stream_direct(uint32_t psm, int32_t x, uint64_t first, uint32_t stride) {
  if (!use_ssse3()) return 0;
  if (psm == PSMT8) return 1;
  // Whole 4-bit blocks start on even columns: their rows are whole bytes when every row start is.
  if (psm == PSMT4) return ((first + static_cast<uint32_t>(x)) & 1) == 0 && stride % 2 == 0;
  return 0;
}

int32_t rqs_write_stream(uint8_t* mem, uint32_t psm, uint32_t bp, uint32_t bw, int32_t x,
                         int32_t y, int32_t w, int32_t h, const uint8_t* stream, uint64_t first,
                         uint32_t stride, uint32_t* first_changed, uint32_t* end_changed) {
  Walk wk;
  Rect r;
  // The condition is tested again here, so a call that cannot go directly returns 0 without
  // writing. That looks like an unchanged write, so the caller should ask rqs_stream_direct first.
  if (!rqs_stream_direct(psm, x, first, stride) || !setup(psm, bp, bw, x, y, w, h, &wk, &r))
    return 0;
  const Cell cell = cell_of(psm, wk.s.bits);
  if (psm == PSMT8)
    return write_stream_with<S8, 8>(mem, wk, r, cell, stream, first, stride, first_changed,
                                    end_changed);
  return write_stream_with<S4, 4>(mem, wk, r, cell, stream, first, stride, first_changed,
                                  end_changed);
}

void rqs_read_stream(const uint8_t* mem, uint32_t psm, uint32_t bp, uint32_t bw, int32_t x,
                     int32_t y, int32_t w, int32_t h, uint8_t* stream, uint64_t first,
                     uint32_t stride) {
  Walk wk;
  Rect r;
  // On refusal the stream is left as it was, and there is no result to show it.
  if (!rqs_stream_direct(psm, x, first, stride) || !setup(psm, bp, bw, x, y, w, h, &wk, &r))
    return;
  const Cell cell = cell_of(psm, wk.s.bits);
  if (psm == PSMT8)
    read_stream_with<S8, 8>(mem, wk, r, cell, stream, first, stride);
  else
    read_stream_with<S4, 4>(mem, wk, r, cell, stream, first, stride);
}

// first counts pixels from the start of the stream, not bytes. Each pixel comes out right-aligned
// in its own u32 with zeros above it.
void rqs_unpack(const uint8_t* stream, uint64_t first, uint32_t n, uint32_t bits, uint32_t* out) {
  // The early return is needed by the 4-bit case, which takes one off n for an odd start; from 0
  // that would wrap to 2^32 - 1.
  if (!n) return;
  uint32_t i = 0;
  switch (bits) {
    case 32: std::memcpy(out, stream + first * 4, static_cast<size_t>(n) * 4); return;
    case 24: {
      const uint8_t* p = stream + first * 3;
      // The bytes are in little-endian order, the lowest first, and the top byte of the result is
      // zero.
      for (; i < n; i++, p += 3) out[i] = p[0] | p[1] << 8 | p[2] << 16;
      return;
    }
    case 16: {
      const uint8_t* p = stream + first * 2;
      // A vector step is taken while eight whole pixels remain, so no load goes beyond the last
      // pixel. The loop after it finishes the remaining seven or fewer.
      for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
        const __m128i z = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(v, z));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(v, z));
      }
      for (; i < n; i++) out[i] = p[2 * i] | p[2 * i + 1] << 8;
      return;
    }
    case 8: {
      const uint8_t* p = stream + first;
      for (; i + 16 <= n; i += 16)
        widen_store(out + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
      for (; i < n; i++) out[i] = p[i];
      return;
    }
    default: {
      // An odd start means the first pixel is the high nibble of its byte. Taking it alone leaves
      // the rest starting at a byte boundary, which the vector loop needs.
      if (first & 1) {
        *out++ = stream[first / 2] >> 4;
        first++;
        n--;
      }
      // Pixel i is now a nibble of byte p[i / 2], the low one for even i.
      const uint8_t* p = stream + first / 2;
      const __m128i low = _mm_set1_epi8(0xF);
      for (; i + 32 <= n; i += 32) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i / 2));
        const __m128i lo = _mm_and_si128(b, low);
        const __m128i hi = _mm_and_si128(_mm_srli_epi16(b, 4), low);
        // Low and high nibbles are interleaved back into pixel order. The byte 0x21 gives pixel 1
        // and then pixel 2.
        widen_store(out + i, _mm_unpacklo_epi8(lo, hi));
        widen_store(out + i + 16, _mm_unpackhi_epi8(lo, hi));
      }
      for (; i < n; i++) out[i] = (p[i / 2] >> ((i & 1) * 4)) & 0xF;
      return;
    }
  }
}

// This is the reverse of rqs_unpack: bits of a pixel above the transfer size are dropped. At 4
// bits, a first or last byte that is half covered keeps its other nibble.
void rqs_pack(const uint32_t* px, uint32_t n, uint32_t bits, uint8_t* stream, uint64_t first) {
  if (!n) return;
  uint32_t i = 0;
  switch (bits) {
    case 32: std::memcpy(stream + first * 4, px, static_cast<size_t>(n) * 4); return;
    case 24: {
      uint8_t* p = stream + first * 3;
      for (; i < n; i++, p += 3) {
        p[0] = static_cast<uint8_t>(px[i]);
        p[1] = static_cast<uint8_t>(px[i] >> 8);
        p[2] = static_cast<uint8_t>(px[i] >> 16);
      }
      return;
    }
    case 16: {
      uint8_t* p = stream + first * 2;
      // Eight pixels make one 16-byte store, and pack16 discards their upper halves just as the
      // byte casts in the tail loop do.
      for (; i + 8 <= n; i += 8) {
        const __m128i* s = reinterpret_cast<const __m128i*>(px + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * i),
                         pack16(_mm_loadu_si128(s), _mm_loadu_si128(s + 1)));
      }
      for (; i < n; i++) {
        p[2 * i] = static_cast<uint8_t>(px[i]);
        p[2 * i + 1] = static_cast<uint8_t>(px[i] >> 8);
      }
      return;
    }
    case 8: {
      uint8_t* p = stream + first;
      const __m128i keep = _mm_set1_epi32(0xFF);
      for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), narrow_load(px + i, keep));
      for (; i < n; i++) p[i] = static_cast<uint8_t>(px[i]);
      return;
    }
    default: {
      if (first & 1) {
        uint8_t& b = stream[first / 2];
        // The low nibble belongs to the pixel before first and is kept. Afterwards first is even
        // and px points at the second pixel.
        b = static_cast<uint8_t>((b & 0x0F) | (*px++ & 0xF) << 4);
        first++;
        n--;
      }
      // Pixel i now goes to byte p[i / 2], the low nibble for even i.
      uint8_t* p = stream + first / 2;
      const __m128i keep = _mm_set1_epi32(0xF), byte = _mm_set1_epi16(0xFF);
      for (; i + 32 <= n; i += 32) {
        // Pixel pairs as 16-bit lanes (even pixel low), folded into one byte each.
        const __m128i a = narrow_load(px + i, keep), b = narrow_load(px + i + 16, keep);
        // A pair of pixels 1 and 2 is the lane 0x0201. ORed with itself shifted right by 4
        // (0x0020) it is 0x0221, and the mask leaves 0x21. The mask is needed because the
        // following pack would saturate 0x0221 to 0xFF.
        const __m128i fa = _mm_and_si128(_mm_or_si128(a, _mm_srli_epi16(a, 4)), byte);
        const __m128i fb = _mm_and_si128(_mm_or_si128(b, _mm_srli_epi16(b, 4)), byte);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i / 2), _mm_packus_epi16(fa, fb));
      }
      for (; i + 2 <= n; i += 2)
        p[i / 2] = static_cast<uint8_t>((px[i] & 0xF) | (px[i + 1] & 0xF) << 4);
      // With an odd number left, the last pixel fills a low nibble and the high nibble, which
      // belongs to the next pixel in the stream, is kept.
      if (i < n) p[i / 2] = static_cast<uint8_t>((p[i / 2] & 0xF0) | (px[i] & 0xF));
      return;
    }
  }
}

uint32_t rqs_read_pixel(const uint8_t* mem, uint32_t psm, uint32_t bp, uint32_t bw, int32_t x,
                        int32_t y) {
  // The zero is the answer for a refused format or a negative position, since rqs_read_rect then
  // leaves v alone.
  uint32_t v = 0;
  rqs_read_rect(mem, psm, bp, bw, x, y, 1, 1, &v, 1);
  return v;
}

int32_t rqs_write_pixel(uint8_t* mem, uint32_t psm, uint32_t bp, uint32_t bw, int32_t x,
                        int32_t y, uint32_t value) {
  // The result is 1 if the pixel's stored bits changed and 0 if they already had that value or the
  // arguments were refused.
  return rqs_write_rect(mem, psm, bp, bw, x, y, 1, 1, &value, 1, nullptr, nullptr);
}

// The result is a half-open range of whole pages, with first wrapped into memory and end allowed
// to run past its end. For a 32-bit format with bw 10, rows 0 to 64 and x_end 640, there are two
// page rows of 10 pages, so the length is 32 * (10 + 10) = 640 blocks.
void rqs_block_range(uint32_t bp, uint32_t bw, uint32_t psm, int32_t y0, int32_t y1,
                     int32_t x_end, uint32_t* first, uint32_t* end) {
  const uint32_t bits = rqs_bits(psm);
  const int64_t pw = bits >= 16 ? 64 : 128;
  const int64_t ph = bits == 32 ? 32 : bits == 4 ? 128 : 64;
  // Pages between one page row and the next, as addresses step them.
  const int64_t stride = bits >= 16 ? bw : bw / 2;
  // Pages a row of the rectangle can reach: the buffer's width or further when x end passes it.
  int64_t wide = (64 * static_cast<int64_t>(bw) + pw - 1) / pw;
  // An x_end beyond the buffer's width reaches into pages that addressing counts to the next row.
  // With bw 10 and x_end 704, xw is 11, and the last page row is taken as 11 pages wide.
  const int64_t xw = (static_cast<int64_t>(x_end) + pw - 1) / pw;
  if (xw > wide) wide = xw;
  // Even a width of 0 counts as one page, so a non-empty span of rows gives a non-empty range.
  if (wide < 1) wide = 1;
  // The start row is rounded down to a page row and the end row up, with negative values taken as
  // 0. If no rows remain, len is 0 and end equals first.
  const int64_t r0 = (y0 > 0 ? y0 : 0) / ph;
  const int64_t r1 = y1 > 0 ? (static_cast<int64_t>(y1) + ph - 1) / ph : 0;
  const int64_t b0 = static_cast<int64_t>(bp) + 32 * stride * r0;
  int64_t len = r1 > r0 ? 32 * (stride * (r1 - 1 - r0) + wide) : 0;
  // Once the range covers all of memory a longer one says nothing more. The cap also keeps end
  // below twice RQS_BLOCKS, the bound that rqs_ranges_overlap builds on.
  if (len > RQS_BLOCKS) len = RQS_BLOCKS;
  *first = static_cast<uint32_t>(b0 & BLOCK_MASK);
  *end = *first + static_cast<uint32_t>(len);
}

int32_t rqs_ranges_overlap(uint32_t a_first, uint32_t a_end, uint32_t b_first, uint32_t b_end) {
  // An empty range overlaps nothing, even when its position lies inside the other range.
  if (a_end <= a_first || b_end <= b_first) return 0;
  // Each range lies within [0, 2 x 16,384): compare b as it is and moved by one wrap either way.
  for (int64_t k = -1; k <= 1; k++) {
    // Range a = [16380, 16390) wraps on to blocks 0 to 5. Against b = [0, 4) the plain comparison
    // finds nothing, but with k = 1 b becomes [16384, 16388) and the overlap shows.
    const int64_t f = static_cast<int64_t>(b_first) + k * RQS_BLOCKS;
    const int64_t e = static_cast<int64_t>(b_end) + k * RQS_BLOCKS;
    if (f < static_cast<int64_t>(a_end) && static_cast<int64_t>(a_first) < e) return 1;
  }
  return 0;
}

// This inverts the addressing of the walk and gives the block's pixel position in the buffer. In
// the 32-bit colour layout with bp 0 and bw 10, block 325 is entry 5 of page 10; the entry is
// found at index 3, so the position is (24, 32).
void rqs_block_rect(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t block, int32_t* x,
                    int32_t* y, int32_t* block_w, int32_t* block_h) {
  const uint32_t l = rqs_layout(psm);
  const LayShape& s = k_shape[l];
  // The distance from the base is taken modulo the size of memory, so a block numbered below bp
  // counts as one reached after wrapping.
  const uint32_t d = (block - bp) & BLOCK_MASK;
  uint32_t e = 31;
  // Each table holds every number from 0 to 31 once, so the search finds one index, which then
  // splits into block row and column by s.bpr.
  for (uint32_t i = 0; i < 32; i++)
    if (k_tables[l][i] == d % 32) {
      e = i;
      break;
    }
  uint32_t ppr = s.half ? bw / 2 : bw;
  // A width of 0, or of 1 in the layouts with 128-pixel pages, would give zero pages per row and a
  // division by zero below.
  if (ppr < 1) ppr = 1;
  *x = static_cast<int32_t>(((d / 32) % ppr) * s.pw + (e % s.bpr) * s.bw);
  *y = static_cast<int32_t>(((d / 32) / ppr) * s.ph + (e / s.bpr) * s.bh);
  *block_w = s.bw;
  *block_h = s.bh;
}
