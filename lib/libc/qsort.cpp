// The console's quicksort (Bentley-McIlroy, as in the BSD C library). Equal elements end where
// this exact sequence of comparisons and exchanges puts them, so nothing here may be reordered.
#include <algorithm>

#include "lib/libc/libc.h"

namespace {

using Cmp = int (*)(const void*, const void*);

// Swaps byte by byte, so the element size needs no alignment; n may be 0 when a partition block is
// empty.
void swap_bytes(char* a, char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) std::swap(a[i], b[i]);
}

char* med3(char* a, char* b, char* c, Cmp cmp) {
  return cmp(a, b) < 0 ? (cmp(b, c) < 0 ? b : (cmp(a, c) < 0 ? c : a))
                       : (cmp(b, c) > 0 ? b : (cmp(a, c) < 0 ? a : c));
}

void insertion_sort(char* a, size_t n, size_t es, Cmp cmp) {
  for (char* pm = a + es; pm < a + n * es; pm += es)
    for (char* pl = pm; pl > a && cmp(pl - es, pl) > 0; pl -= es) swap_bytes(pl, pl - es, es);
}

// Sorts the smaller keys by recursion and loops on the larger ones.
void sort(char* a, size_t n, size_t es, Cmp cmp) {
  for (;;) {
    if (n < 7) {
      insertion_sort(a, n, es, cmp);
      return;
    }
    // Seven elements use the middle one as pivot, 8 to 40 a median of three, more a median of
    // nine. With n = 80, d spans 10 elements and the samples are 0, 10, 20, then 30, 40, 50, then
    // 59, 69, 79.
    char* pm = a + (n / 2) * es;
    if (n > 7) {
      char* pl = a;
      char* pn = a + (n - 1) * es;
      if (n > 40) {
        size_t d = (n / 8) * es;
        pl = med3(pl, pl + d, pl + 2 * d, cmp);
        pm = med3(pm - d, pm, pm + d, cmp);
        pn = med3(pn - 2 * d, pn - d, pn, cmp);
      }
      pm = med3(pl, pm, pn, cmp);
    }
    swap_bytes(a, pm, es);

    bool swapped = false;
    char* pa = a + es;
    char* pb = pa;
    char* pc = a + (n - 1) * es;
    char* pd = pc;
    // Between passes [a, pa) equals the pivot, [pa, pb) is below it, (pc, pd] is above it and the
    // elements after pd equal it.
    for (;;) {
      int r;
      while (pb <= pc && (r = cmp(pb, a)) <= 0) {
        if (r == 0) {
          swapped = true;
          swap_bytes(pa, pb, es);
          pa += es;
        }
        pb += es;
      }
      while (pb <= pc && (r = cmp(pc, a)) >= 0) {
        if (r == 0) {
          swapped = true;
          swap_bytes(pc, pd, es);
          pd -= es;
        }
        pc -= es;
      }
      if (pb > pc) break;
      swap_bytes(pb, pc, es);
      swapped = true;
      pb += es;
      pc -= es;
    }
    if (!swapped) {  // the input looked sorted: finish by insertion
      insertion_sort(a, n, es, cmp);
      return;
    }

    char* end = a + n * es;
    // Moves the equal keys from the left end to the middle. Exchanging only the shorter block
    // keeps the two ranges apart: with 2 equal and 5 smaller elements, 2 elements are swapped.
    size_t r = std::min<size_t>(pa - a, pb - pa);
    swap_bytes(a, pb - r, r);
    r = std::min<size_t>(pd - pc, end - pd - es);
    swap_bytes(pb, end - r, r);
    if ((r = pb - pa) > es) sort(a, r / es, es, cmp);
    // One element or none on the right needs no more work.
    if ((r = pd - pc) <= es) return;
    a = end - r;
    n = r / es;
  }
}

}  // namespace

extern "C" {

void ps2_native_qsort(void* base, size_t n, size_t size, int (*cmp)(const void*, const void*)) {
  if (n < 2 || size == 0) return;
  sort(static_cast<char*>(base), n, size, cmp);
}

void ps2_qsort(void* base, size_t n, size_t size, int (*cmp)(const void*, const void*)) {
  ps2_native_qsort(base, n, size, cmp);
}

}  // extern "C"
