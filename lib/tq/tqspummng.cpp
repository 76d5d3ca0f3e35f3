/*
 * Hands out and takes back address ranges row by row, without touching the memory itself. Nodes
 * are linked by index, with -1 as the end, and move between the shared spare list and each row's
 * free and used lists. TqSpuMmng_Init must run first, then TqSpuMmng_AddMemBlock supplies the
 * regions; allocation splits free blocks and freeing merges neighbours back.
 */
#include "lib/tq/tqspummng.h"

namespace {

TqSpuMemInfo s_SMemInfo[TQSPU_NODES];
TqSpuMmngSt s_SMemMng;

// Before the first set-up the lists are not lists yet (zeroed heads would chain node 0 to itself).
bool s_ready = false;

bool row_ok(int row) { return s_ready && row >= 0 && row < TQSPU_ROWS; }

void unlink(TqSpuList& l, int16_t n) {
  TqSpuMemInfo& m = s_SMemInfo[n];
  if (m.prev >= 0) s_SMemInfo[m.prev].next = m.next;
  else l.head = m.next;
  if (m.next >= 0) s_SMemInfo[m.next].prev = m.prev;
  m.next = m.prev = -1;
  --l.count;
}

void push_front(TqSpuList& l, int16_t n) {
  TqSpuMemInfo& m = s_SMemInfo[n];
  m.prev = -1;
  m.next = l.head;
  if (l.head >= 0) s_SMemInfo[l.head].prev = n;
  l.head = n;
  ++l.count;
}

// Links n into l just before `before` (-1: after `last`).
void insert_before(TqSpuList& l, int16_t n, int16_t before, int16_t last) {
  TqSpuMemInfo& m = s_SMemInfo[n];
  if (before >= 0) {
    m.next = before;
    // The old prev has to be read before the next line overwrites it, or n would be linked to
    // itself.
    m.prev = s_SMemInfo[before].prev;
    s_SMemInfo[before].prev = n;
  } else {
    m.next = -1;
    m.prev = last;
  }
  if (m.prev >= 0) s_SMemInfo[m.prev].next = n;
  else l.head = n;
  ++l.count;
}

int16_t take_spare() {
  const int16_t n = s_SMemMng.spare.head;
  if (n >= 0) unlink(s_SMemMng.spare, n);
  return n;
}

// Merges free block b into a (a ends where b starts); b's node goes back to the spare list.
void merge(TqSpuList& l, int16_t a, int16_t b) {
  s_SMemInfo[a].size += s_SMemInfo[b].size;
  unlink(l, b);
  push_front(s_SMemMng.spare, b);
}

bool touches(int16_t a, int16_t b) { return s_SMemInfo[a].addr + s_SMemInfo[a].size == s_SMemInfo[b].addr; }

}  // namespace

void TqSpuMmng_Init() {
  s_ready = true;
  for (int r = 0; r < TQSPU_ROWS; ++r) s_SMemMng.free[r] = s_SMemMng.used[r] = TqSpuList{-1, 0};
  for (int i = 0; i < TQSPU_NODES; ++i)
    s_SMemInfo[i] = TqSpuMemInfo{0, 0, static_cast<int16_t>(i + 1 < TQSPU_NODES ? i + 1 : -1),
                                 static_cast<int16_t>(i - 1)};
  s_SMemMng.spare = TqSpuList{0, TQSPU_NODES};
}

int TqSpuMmng_AddMemBlock(int row, int32_t address, int32_t size) {
  if (!row_ok(row)) return row;
  const int16_t n = take_spare();
  if (n < 0) return row;
  s_SMemInfo[n].addr = address;
  s_SMemInfo[n].size = size;
  push_front(s_SMemMng.free[row], n);
  return row;
}

// First fit, not tightest fit. Returns 0 for a bad row, a size of zero or less, no block large
// enough, or no spare node for a split.
int32_t TqSpuMmng_Alloc(int row, int32_t size) {
  if (!row_ok(row) || size <= 0) return 0;
  TqSpuList& fl = s_SMemMng.free[row];
  for (int16_t n = fl.head; n >= 0; n = s_SMemInfo[n].next) {
    TqSpuMemInfo& b = s_SMemInfo[n];
    if (b.size < size) continue;
    if (b.size == size) {
      // An exact fit moves its own node, so it works even with the spare list empty.
      unlink(fl, n);
      push_front(s_SMemMng.used[row], n);
      return b.addr;
    }
    const int16_t u = take_spare();
    if (u < 0) return 0;
    s_SMemInfo[u].addr = b.addr;
    s_SMemInfo[u].size = size;
    push_front(s_SMemMng.used[row], u);
    // The rest keeps its place in the list: taking 0x1000 from a block at 0x5000 of size 0x3000
    // returns 0x5000 and leaves 0x6000 with 0x2000.
    b.addr += size;
    b.size -= size;
    return s_SMemInfo[u].addr;
  }
  return 0;
}

void TqSpuMmng_Free(int row, int32_t address) {
  if (!row_ok(row)) return;
  TqSpuList& ul = s_SMemMng.used[row];
  int16_t n = ul.head;
  while (n >= 0 && s_SMemInfo[n].addr != address) n = s_SMemInfo[n].next;
  // An address that does not start a used block is ignored.
  if (n < 0) return;
  unlink(ul, n);
  TqSpuList& fl = s_SMemMng.free[row];
  if (fl.head < 0) {
    push_front(fl, n);
    return;
  }
  int16_t next = fl.head, last = -1;
  while (next >= 0 && s_SMemInfo[next].addr <= address) {
    last = next;
    next = s_SMemInfo[next].next;
  }
  insert_before(fl, n, next, last);
  int16_t cur = n;
  const int16_t before = s_SMemInfo[n].prev;
  if (before >= 0 && touches(before, n)) {
    // The earlier node survives and n goes back to the spare list, so the check against the
    // following block must continue from cur.
    merge(fl, before, n);
    cur = before;
  }
  const int16_t after = s_SMemInfo[cur].next;
  if (after >= 0 && touches(cur, after)) merge(fl, cur, after);
}

const TqSpuMemInfo* TqSpuMmng_Nodes() { return s_SMemInfo; }
const TqSpuMmngSt* TqSpuMmng_Manager() { return &s_SMemMng; }
