/*
 * Copies and clears memory by turning a length in bytes, words or larger blocks into 16-byte moves
 * plus a byte tail, done with memmove and memset. The public routines differ in their unit and in
 * the length at which they switch from plain byte work to quadwords. DmaMemCopy goes through the
 * shared scratchpad instead, and the last routine is a separate wrap-around search over an array
 * of records.
 */
#include "src/lib/memblk.h"

#include <cstring>

#include "lib/sdk/spr.h"

namespace {

constexpr size_t QW = 16;

uint8_t* qw_base(void* p) { return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(15)); }
const uint8_t* qw_base(const void* p) {
  return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(15));
}

// q quadword moves from the quadwords holding src and dst.
void qw_copy(void* dst, const void* src, size_t q) { std::memmove(qw_base(dst), qw_base(src), q * QW); }
void qw_zero(void* p, size_t q) { std::memset(qw_base(p), 0, q * QW); }

// q quadword moves, then `tail` single bytes after them.
void qw_then_bytes(void* dst, const void* src, size_t q, size_t tail) {
  // The quadwords start at the rounded-down addresses but the tail at the pointers as passed, so
  // the two parts meet only when both are 16-byte aligned.
  qw_copy(dst, src, q);
  if (tail) std::memmove(static_cast<uint8_t*>(dst) + q * QW, static_cast<const uint8_t*>(src) + q * QW, tail);
}
void qw_then_zero(void* p, size_t q, size_t tail) {
  qw_zero(p, q);
  if (tail) std::memset(static_cast<uint8_t*>(p) + q * QW, 0, tail);
}

}  // namespace

void CopyMemory(void* dst, const void* src, int n) {
  if (n > 0) std::memmove(dst, src, size_t(n));
}

void CopyMemory8b(void* dst, const void* src, int n) {
  if (n >= 64) qw_then_bytes(dst, src, size_t(n) / QW, size_t(n) % QW);
  else CopyMemory(dst, src, n);
}

int CopyMemory128b(void* dst, const void* src, int n) {
  if (n <= 0) return 0;
  qw_then_bytes(dst, src, size_t(n) / QW, size_t(n) % QW);
  return n & 15;
}

void CopyMemory32b(void* dst, const void* src, int n) {
  if (n <= 0) return;
  // For n = 18 words this gives 18 / 4 = 4 quadwords and 2 * 4 = 8 tail bytes, 72 in all.
  if (n > 15) qw_then_bytes(dst, src, size_t(n) / 4, size_t(n) % 4 * 4);
  else std::memmove(dst, src, size_t(n) * 4);
}

void CopyMemory512b(void* dst, const void* src, int n) {
  if (n > 0) qw_copy(dst, src, size_t(n));
}

void ZeroMemory(void* p, int n) {
  if (n > 0) std::memset(p, 0, size_t(n));
}

void ZeroMemory8b(void* p, int n) {
  if (n > 15) qw_then_zero(p, size_t(n) / QW, size_t(n) % QW);
  else ZeroMemory(p, n);
}

void ZeroMemory32b(void* p, int n) {
  if (n <= 0) return;
  if (n > 15) qw_then_zero(p, size_t(n) / 4, size_t(n) % 4 * 4);
  else std::memset(p, 0, size_t(n) * 4);
}

void ZeroMemory512b(void* p, int n) {
  // A 64-byte block is four quadwords; CopyMemory512b counts single quadwords.
  if (n > 0) qw_zero(p, size_t(n) * 4);
}

void DmaMemCopy(void* dst, const void* src, int qwc) {
  constexpr int CHUNK = int(PS2_SPR_SIZE / QW);
  uint8_t* d = qw_base(dst);
  const uint8_t* s = qw_base(src);
  while (qwc > 0) {
    const int q = qwc > CHUNK ? CHUNK : qwc;
    const size_t bytes = size_t(q) * QW;  // through the scratchpad, as the console's DMA stages it
    std::memmove(g_ps2_spr, s, bytes);
    std::memmove(d, g_ps2_spr, bytes);
    d += bytes;
    s += bytes;
    qwc -= q;
  }
}

// The second pass covers the whole pool, so with count 8 and the cursor at 6 a full pool costs 10
// calls of is_free. Nothing marks the record as taken: that is left to the caller.
void* DF_GetFreeBuffer(int32_t* cursor, void* base, int stride, int count, DfIsFreeFn* is_free) {
  uint8_t* b = static_cast<uint8_t*>(base);
  auto test = [&](int i) { return is_free(b + intptr_t(i) * stride) != 0; };
  for (int i = *cursor; i < count; ++i)
    if (test(i)) {
      *cursor = i;
      return b + intptr_t(i) * stride;
    }
  for (int i = 0; i < count; ++i)
    if (test(i)) {
      *cursor = i;
      return b + intptr_t(i) * stride;
    }
  return nullptr;
}
