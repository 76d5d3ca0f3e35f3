/*
 * Hands out and takes back blocks of menu memory, keeping all its state in one record per kind and
 * in the headers inside each area. DF_MMM_Init clears the records that DF_MMM_KindInit fills, so
 * it has to come first; a kind without an area gives null to every request. DF_MMM_Alloc and
 * DF_MMM_Free both walk the chain from the area's start.
 */
#include "src/menu/mmm.h"

#include <cstring>

MMMKind MMMKindMng[MMM_KINDS];

namespace {

MMMKind* kind_of(int kind) { return kind >= 0 && kind < MMM_KINDS ? &MMMKindMng[kind] : nullptr; }

MMMBlock* at(uintptr_t a) { return reinterpret_cast<MMMBlock*>(a); }

}  // namespace

void DF_MMM_Init() { std::memset(MMMKindMng, 0, sizeof MMMKindMng); }

void* DF_MMM_KindInit(int kind, void* buffer, int size) {
  MMMKind* k = kind_of(kind);
  const uintptr_t base = reinterpret_cast<uintptr_t>(buffer);
  const uintptr_t end = base + uintptr_t(size > 0 ? size : 0);
  if (!k) return reinterpret_cast<void*>(end);
  // The area ends where the caller's buffer ends, whatever the rounding of its start skipped.
  const uintptr_t start = (base + 15) & ~uintptr_t(15);
  // Rounding down keeps whole 16-byte steps: 100 bytes at 0x1008 end at 0x106C, start at 0x1010
  // and give 80.
  const uintptr_t room = end > start ? (end - start) & ~uintptr_t(15) : 0;
  if (room < MMM_HEADER) {
    k->area = nullptr;
    k->size = 0;
    return reinterpret_cast<void*>(end);
  }
  k->area = reinterpret_cast<uint8_t*>(start);
  k->size = int32_t(room);
  // Zeroes make the first header a fresh tail, unused, not valid and without a next block, which
  // is where DF_MMM_Alloc starts.
  std::memset(reinterpret_cast<void*>(start), 0, room);
  return reinterpret_cast<void*>(start + room);
}

void* DF_MMM_Alloc(int kind, int size) {
  const MMMKind* k = kind_of(kind);
  if (!k || size <= 0 || k->size <= 0) return nullptr;
  // 64-bit rounding: a request near 2 GB must not wrap to a small block.
  const uint64_t d = (size & (MMM_GRANULE - 1)) ? (uint64_t(size) & ~uint64_t(MMM_GRANULE - 1)) + MMM_GRANULE
                                                 : uint64_t(size);
  const uintptr_t first = reinterpret_cast<uintptr_t>(k->area.get());
  const uintptr_t end = first + uintptr_t(k->size);
  MMMBlock* p = nullptr;
  for (uintptr_t a = first; a >= first && a < end;) {
    MMMBlock* h = at(a);
    if (h->used) {
      p = h;
      a = h->next.addr;
      continue;
    }
    if (!h->valid) {
      h->prev = nullptr;
      h->next = nullptr;
    }
    if (!h->next) {
      // The tail: the new fresh tail header must start inside the area.
      const uint64_t n = uint64_t(a) + MMM_HEADER + d;
      // In a 160-byte area the first 64-byte request puts the new tail at offset 80; a second
      // would put it at 160, the end, and gets null.
      if (n >= end) return nullptr;
      h->used = 1;
      h->valid = 1;
      h->size = int32_t(d);
      h->prev = p;
      h->next = at(uintptr_t(n));
      std::memset(at(uintptr_t(n)), 0, MMM_HEADER);
      return h + 1;
    }
    // A split has to leave more than a header: 64 bytes out of a free 192 leave 192 - 64 - 16 =
    // 112.
    if (d + MMM_HEADER < uint64_t(int64_t(h->size))) {
      MMMBlock* n = at(a + MMM_HEADER + uintptr_t(d));
      MMMBlock* old_next = h->next;
      n->used = 0;
      n->valid = 1;
      n->size = int32_t(h->size - int32_t(d) - MMM_HEADER);
      n->prev = h;
      n->next = old_next;
      old_next->prev = n;
      h->used = 1;
      h->size = int32_t(d);
      h->next = n;
      return h + 1;
    }
    p = h;  // too small, or not worth splitting (an exact fit included)
    a = h->next.addr;
  }
  return nullptr;
}

MMMBlock* DF_MMM_Free(int kind, void* ptr) {
  const MMMKind* k = kind_of(kind);
  if (!k || !ptr || k->size <= 0) return nullptr;
  const uintptr_t first = reinterpret_cast<uintptr_t>(k->area.get());
  const uintptr_t end = first + uintptr_t(k->size);
  MMMBlock* h = nullptr;
  for (uintptr_t a = first; a >= first && a < end;) {
    MMMBlock* c = at(a);
    if (c->used && reinterpret_cast<uintptr_t>(c + 1) == reinterpret_cast<uintptr_t>(ptr)) {
      h = c;
      break;
    }
    if (!c->valid || !c->next) return nullptr;  // end of the chain
    a = c->next.addr;
  }
  if (!h) return nullptr;
  h->used = 0;
  MMMBlock* r = h;
  while (r->prev && !r->prev->used) r = r->prev;
  MMMBlock* u = h->next;
  while (u && !u->used) u = u->valid ? u->next.get() : nullptr;
  // No used block follows, so r becomes the tail and the space up to the area's end is open again.
  if (!u) {
    r->next = nullptr;
    return nullptr;
  }
  // The absorbed headers become data: r at offset 0 and u at 160 give 144.
  r->size = int32_t(reinterpret_cast<uintptr_t>(u) - reinterpret_cast<uintptr_t>(r) - MMM_HEADER);
  r->next = u;
  u->prev = r;
  return u;
}
