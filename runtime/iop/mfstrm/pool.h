// The record-pool pattern every list of the stream module uses: fixed arrays of eight records
// linked by 16-bit index into a free list and a used list.
#pragma once
#include <cstdint>

#include "runtime/iop/mfstrm/mfstrm.h"

namespace mfstrm {

template <class R>
void pool_build(PoolMng& m, R* r, int n) {
  for (int i = 0; i < n; ++i) {
    r[i].next = static_cast<int16_t>(i + 1 < n ? i + 1 : -1);
    r[i].prev = static_cast<int16_t>(i - 1);
  }
  m = PoolMng{0, static_cast<int16_t>(n), -1, 0};
}

// Unlinks the free head and pushes it at the front of the used list; -1 when none is free.
template <class R>
int pool_take(PoolMng& m, R* r) {
  const int i = m.free_head;
  if (i < 0 || m.free_count <= 0) return -1;
  m.free_head = r[i].next;
  if (m.free_head >= 0) r[m.free_head].prev = -1;
  --m.free_count;
  r[i].prev = -1;
  r[i].next = m.used_head;
  if (m.used_head >= 0) r[m.used_head].prev = static_cast<int16_t>(i);
  m.used_head = static_cast<int16_t>(i);
  ++m.used_count;
  return i;
}

template <class R>
void pool_unlink_used(PoolMng& m, R* r, int i) {
  if (r[i].prev >= 0) r[r[i].prev].next = r[i].next;
  else m.used_head = r[i].next;
  if (r[i].next >= 0) r[r[i].next].prev = r[i].prev;
  r[i].next = r[i].prev = -1;
}

// Unlinks a used record and pushes it at the front of the free list.
template <class R>
void pool_give(PoolMng& m, R* r, int i) {
  pool_unlink_used(m, r, i);
  --m.used_count;
  r[i].next = m.free_head;
  r[i].prev = -1;
  if (m.free_head >= 0) r[m.free_head].prev = static_cast<int16_t>(i);
  m.free_head = static_cast<int16_t>(i);
  ++m.free_count;
}

// Moves used record i to its place in the used list: after every record that sorts before or
// with it, before the first that sorts after it.
template <class R, class After>
void pool_resort(PoolMng& m, R* r, int i, After after) {
  pool_unlink_used(m, r, i);
  int prev = -1;
  for (int j = m.used_head; j >= 0; j = r[j].next) {
    if (after(r[j], r[i])) break;
    prev = j;
  }
  const int next = prev >= 0 ? r[prev].next : m.used_head;
  r[i].prev = static_cast<int16_t>(prev);
  r[i].next = static_cast<int16_t>(next);
  if (prev >= 0) r[prev].next = static_cast<int16_t>(i);
  else m.used_head = static_cast<int16_t>(i);
  if (next >= 0) r[next].prev = static_cast<int16_t>(i);
}

}  // namespace mfstrm
