// GS local memory: 4 MB addressed in 256-byte blocks, with each pixel storage format's own block
// and column arrangement. Pure functions of the memory they are handed.
#pragma once
#include <cstdint>

constexpr uint32_t RQS_MEM_BYTES = 4u << 20;
constexpr uint32_t RQS_BLOCKS = 16384;
constexpr uint32_t RQS_PAGES = 512;

// GS pixel storage modes.
enum : uint32_t {
  PSMCT32 = 0x00,
  PSMCT24 = 0x01,
  PSMCT16 = 0x02,
  PSMCT16S = 0x0A,
  PSMT8 = 0x13,
  PSMT4 = 0x14,
  PSMT8H = 0x1B,
  PSMT4HL = 0x24,
  PSMT4HH = 0x2C,
  PSMZ32 = 0x30,
  PSMZ24 = 0x31,
  PSMZ16 = 0x32,
  PSMZ16S = 0x3A,
};

// One layout: how the pixels of a format are arranged in pages, blocks and columns.
struct Lay {
  uint32_t page_w, page_h, block_w, block_h;
  uint32_t blocks_per_row;
  const uint8_t* block_table;  // 32 entries, row by row
  uint32_t half_width;         // PSMT8 and PSMT4: pages are 128 wide, buffer widths count 64
  uint32_t bits;
  uint32_t mask, shift;        // the value inside a 32-bit word (32-bit layouts)
  uint32_t log_page_w, log_page_h, log_block_w, log_block_h;
};

extern const uint8_t rqs_block32[32], rqs_block16[32], rqs_block16s[32];
extern const uint8_t (&rqs_block32z)[32], (&rqs_block16z)[32], (&rqs_block16sz)[32];
extern const uint8_t (&rqs_block8)[32], (&rqs_block4)[32];
// Cell of pixel [y][x] inside its block.
extern const uint8_t (&rqs_col32)[8][8];     // word
extern const uint8_t (&rqs_col16)[8][16];    // halfword
extern const uint8_t (&rqs_col8)[16][16];    // byte
extern const uint16_t (&rqs_col4)[16][32];   // nibble

uint32_t rqs_bits(uint32_t psm);
uint32_t rqs_layout(uint32_t psm);
uint32_t tr_bits(uint32_t psm);
uint32_t psm_bytes(uint32_t psm);
uint32_t amode_for(uint32_t psm);
int32_t lay_of(uint32_t psm, Lay* out);

void rqs_read_rect(const uint8_t* mem, uint32_t psm, uint32_t bp, uint32_t bw, int32_t x,
                   int32_t y, int32_t w, int32_t h, uint32_t* out, int32_t out_row);
int32_t rqs_write_rect(uint8_t* mem, uint32_t psm, uint32_t bp, uint32_t bw, int32_t x, int32_t y,
                       int32_t w, int32_t h, const uint32_t* pixels, int32_t row,
                       uint32_t* first_changed, uint32_t* end_changed);
uint32_t rqs_read_pixel(const uint8_t* mem, uint32_t psm, uint32_t bp, uint32_t bw, int32_t x,
                        int32_t y);
int32_t rqs_write_pixel(uint8_t* mem, uint32_t psm, uint32_t bp, uint32_t bw, int32_t x,
                        int32_t y, uint32_t value);

// Tests and benchmarks: 0 keeps the 32-bit layouts on the SSE2 kernels and the 8- and 4-bit
// layouts on their scalar ones, 1 lets them use AVX2 and SSSE3 where the CPU has them (the
// default).
void rqs_use_avx2(int32_t on);

// Transfer streams: the pixels of a host-to-local or local-to-host transfer packed at the
// transfer's size (32, 24, 16, 8 or 4 bits, little-endian, 4-bit pixels low nibble first).
// rqs_unpack takes n pixels from pixel index first of the stream, one u32 each;
// rqs_pack stores n pixels' low bits there. A 4-bit pack that starts or ends inside a byte keeps
// that byte's other nibble.
void rqs_unpack(const uint8_t* stream, uint64_t first, uint32_t n, uint32_t bits, uint32_t* out);
void rqs_pack(const uint32_t* px, uint32_t n, uint32_t bits, uint8_t* stream, uint64_t first);
// Rectangles straight between GS memory and a stream of their own format, rows `stride` pixels
// apart and pixel (x, y) at pixel index `first`, as the rectangle routines would write and read
// them through unpacked pixels. rqs_stream_direct says whether they take a rectangle: PSMT8, and
// PSMT4 whose rows start on whole bytes, where the CPU has SSSE3; otherwise they do nothing
// (and the write returns 0).
int32_t rqs_stream_direct(uint32_t psm, int32_t x, uint64_t first, uint32_t stride);
int32_t rqs_write_stream(uint8_t* mem, uint32_t psm, uint32_t bp, uint32_t bw, int32_t x,
                         int32_t y, int32_t w, int32_t h, const uint8_t* stream, uint64_t first,
                         uint32_t stride, uint32_t* first_changed, uint32_t* end_changed);
void rqs_read_stream(const uint8_t* mem, uint32_t psm, uint32_t bp, uint32_t bw, int32_t x,
                     int32_t y, int32_t w, int32_t h, uint8_t* stream, uint64_t first,
                     uint32_t stride);

// A coarse block range [first, end) holding every block of the rectangle rows y0 to y1 - 1,
// columns 0 to x_end - 1. first is below 16,384; the range wraps like the addresses do, so end
// may pass 16,384 (by at most 16,384: the whole memory).
void rqs_block_range(uint32_t bp, uint32_t bw, uint32_t psm, int32_t y0, int32_t y1,
                     int32_t x_end, uint32_t* first, uint32_t* end);
// Whether two ranges of the kind above share a block.
int32_t rqs_ranges_overlap(uint32_t a_first, uint32_t a_end, uint32_t b_first, uint32_t b_end);
// The pixel rectangle of one block of a buffer.
void rqs_block_rect(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t block, int32_t* x,
                    int32_t* y, int32_t* block_w, int32_t* block_h);
