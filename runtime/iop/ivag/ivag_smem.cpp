/*
 * Hands out and takes back address ranges of SPU2 memory, keeping each range in a record that sits
 * on a free, used or spare list linked by index, with -1 as the end. The free list stays sorted by
 * address so that SpuMmng_Free finds both neighbours in one walk; the other two are last in, first
 * out. Cutting a block moves a record from spare to used, and merging returns records to spare.
 * SpuMmng_Init must run first, because a zeroed link means record 0, not the end of a list.
 * Nothing here locks.
 */
#include "runtime/iop/ivag/ivag_smem.h"

#include <cstring>

namespace ivag {

SMemInfo s_SMemInfo[kSMemRecords];
SMemMng s_SMemMng;

namespace {

// The record must be on the list that head and count belong to, since neither is checked.
void Unlink(int16_t& head, int16_t& count, int16_t r) {
  SMemInfo& m = s_SMemInfo[r];
  if (m.prev >= 0) {
    s_SMemInfo[m.prev].next = m.next;
  } else {
    head = m.next;
  }
  if (m.next >= 0) s_SMemInfo[m.next].prev = m.prev;
  m.next = m.prev = -1;
  --count;
}

void PushFront(int16_t& head, int16_t& count, int16_t r) {
  s_SMemInfo[r].prev = -1;
  s_SMemInfo[r].next = head;
  if (head >= 0) s_SMemInfo[head].prev = r;
  head = r;
  ++count;
}

void MakeSpare(int16_t r) {
  s_SMemInfo[r].address = 0;
  s_SMemInfo[r].size = 0;
  PushFront(s_SMemMng.spare_head, s_SMemMng.spare_count, r);
}

}  // namespace

void SpuMmng_Init(int start, int size) {
  std::memset(s_SMemInfo, 0, sizeof(s_SMemInfo));
  s_SMemMng = SMemMng{static_cast<uint32_t>(start), size, 0, 1, -1, 0, 1, kSMemRecords - 1};
  s_SMemInfo[0] = SMemInfo{static_cast<uint32_t>(start), size, -1, -1};
  for (int i = 1; i < kSMemRecords; ++i) {
    s_SMemInfo[i].prev = static_cast<int16_t>(i - 1 >= 1 ? i - 1 : -1);
    s_SMemInfo[i].next = static_cast<int16_t>(i + 1 < kSMemRecords ? i + 1 : -1);
  }
}

int SpuMmng_Alloc(int size) {
  if (size <= 0) return 0;
  SMemMng& g = s_SMemMng;
  for (int16_t r = g.free_head; r >= 0; r = s_SMemInfo[r].next) {
    SMemInfo& f = s_SMemInfo[r];
    if (f.size < size) continue;
    if (f.size == size) {
      // An exact fit moves the record itself, so it works even with no spare left.
      Unlink(g.free_head, g.free_count, r);
      PushFront(g.used_head, g.used_count, r);
      return static_cast<int>(f.address);
    }
    // Cutting needs a spare record; without one the walk stops rather than look further.
    if (g.spare_head < 0) return 0;
    int16_t n = g.spare_head;
    Unlink(g.spare_head, g.spare_count, n);
    s_SMemInfo[n].address = f.address;
    s_SMemInfo[n].size = size;
    PushFront(g.used_head, g.used_count, n);
    // The free record keeps the upper part and its place in the sorted list: cutting 0x400 from
    // {0x5000, 0x1000} leaves {0x5400, 0xC00}.
    f.address += static_cast<uint32_t>(size);
    f.size -= size;
    return static_cast<int>(s_SMemInfo[n].address);
  }
  return 0;
}

void SpuMmng_Free(int address) {
  SMemMng& g = s_SMemMng;
  const uint32_t a = static_cast<uint32_t>(address);
  int16_t r = g.used_head;
  while (r >= 0 && s_SMemInfo[r].address != a) r = s_SMemInfo[r].next;
  if (r < 0) return;
  Unlink(g.used_head, g.used_count, r);

  // Insert before the first free block with a higher address, keeping the list sorted.
  int16_t before = -1;
  int16_t after = g.free_head;
  while (after >= 0 && s_SMemInfo[after].address <= a) {
    before = after;
    after = s_SMemInfo[after].next;
  }
  SMemInfo& m = s_SMemInfo[r];
  m.prev = before;
  m.next = after;
  if (before >= 0) {
    s_SMemInfo[before].next = r;
  } else {
    g.free_head = r;
  }
  if (after >= 0) s_SMemInfo[after].prev = r;
  ++g.free_count;

  // Merging below comes first, so that cur already spans both when the upper neighbour is tested;
  // a block freed between two free ones ends as one record and two spares.
  int16_t cur = r;
  if (before >= 0 && s_SMemInfo[before].address + static_cast<uint32_t>(s_SMemInfo[before].size) == a) {
    // The size has to be added before MakeSpare zeroes it.
    s_SMemInfo[before].size += m.size;
    Unlink(g.free_head, g.free_count, r);
    MakeSpare(r);
    cur = before;
  }
  SMemInfo& c = s_SMemInfo[cur];
  if (after >= 0 && c.address + static_cast<uint32_t>(c.size) == s_SMemInfo[after].address) {
    c.size += s_SMemInfo[after].size;
    Unlink(g.free_head, g.free_count, after);
    MakeSpare(after);
  }
}

}  // namespace ivag
