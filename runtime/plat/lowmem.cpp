#include "runtime/plat/lowmem.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {
size_t page_size() {
  static const size_t ps = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return ps;
}
size_t round_pages(size_t n) { return (n + page_size() - 1) & ~(page_size() - 1); }

void* map_low(size_t len) {
  void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (!plat_is_low(p, len)) {  // never hand out a block the game could not address
    munmap(p, len);
    return nullptr;
  }
  return p;
}
}  // namespace

// The bounds of the program's zero-initialised globals, from the linker.
extern "C" char __bss_start[], _end[];

void plat_globals_huge_pages() {
#ifdef MADV_HUGEPAGE
  // The whole anonymous mapping past the data's last page, so it stays one mapping (the
  // system uses huge pages where they fit inside it).
  const uintptr_t ps = page_size();
  const uintptr_t lo = (reinterpret_cast<uintptr_t>(__bss_start) + ps - 1) & ~(ps - 1);
  const uintptr_t hi = (reinterpret_cast<uintptr_t>(_end) + ps - 1) & ~(ps - 1);
  if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);  // advice only
#endif
}

namespace {
constexpr size_t kHuge = size_t{2} << 20;
size_t round_huge(size_t n) { return (n + kHuge - 1) & ~(kHuge - 1); }
}  // namespace

void* plat_big_alloc(size_t size) {
  const size_t len = round_huge(size ? size : 1);
  if (len < size) return nullptr;
  // Mapped one huge page longer, then cut to a huge-page boundary: only aligned ranges can be
  // backed by huge pages.
  void* p = mmap(nullptr, len + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const uintptr_t raw = reinterpret_cast<uintptr_t>(p);
  const uintptr_t start = (raw + kHuge - 1) & ~(kHuge - 1);
  if (start > raw) munmap(p, start - raw);
  if (raw + kHuge > start) munmap(reinterpret_cast<void*>(start + len), raw + kHuge - start);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(start), len, MADV_HUGEPAGE);  // advice only
#endif
  return reinterpret_cast<void*>(start);
}

void plat_big_free(void* p, size_t size) {
  if (p) munmap(p, round_huge(size ? size : 1));
}

void* plat_low_alloc(size_t size) {
  if (size == 0) size = 1;
  return map_low(round_pages(size));
}

void plat_low_free(void* p, size_t size) {
  if (p) munmap(p, round_pages(size ? size : 1));
}

void* plat_low_stack_alloc(size_t size) {
  size_t len = round_pages(size) + page_size();
  char* p = static_cast<char*>(map_low(len));
  if (!p) return nullptr;
  mprotect(p, page_size(), PROT_NONE);
  return p + page_size();
}

void plat_low_stack_free(void* base, size_t size) {
  if (base) munmap(static_cast<char*>(base) - page_size(), round_pages(size) + page_size());
}
