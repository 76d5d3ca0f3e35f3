#include "src/menu/mdata.h"

#include "runtime/log/log.h"

namespace {

// Entry index when it lies inside the block's size word (and below the count when there is one).
MDataEntry* entry(void* block, int index) {
  if (!block || index < 0) return nullptr;
  const MDataHead* h = static_cast<const MDataHead*>(block);
  if (h->count != 0 && index >= h->count) return nullptr;
  if (int64_t(sizeof(MDataHead)) + int64_t(sizeof(MDataEntry)) * (int64_t(index) + 1) > int64_t(h->size)) return nullptr;
  return reinterpret_cast<MDataEntry*>(static_cast<uint8_t*>(block) + sizeof(MDataHead)) + index;
}

void relocate(void* block, MDataEntry* e, int index) {
  const int32_t size = static_cast<const MDataHead*>(block)->size;
  if (e->relocated) {
    // A file may carry the mark itself: its word is then an address that is kept only when it
    // lies inside the block, as every relocated one does.
    const uint32_t at = e->data.addr;
    if (at && (at < gaddr(block) || int64_t(at) - int64_t(gaddr(block)) >= int64_t(size))) {
      plat_log("mdata: entry %d of the block at 0x%x is marked relocated to 0x%x, outside its %d bytes; empty",
               index, gaddr(block), at, size);
      e->data = nullptr;
    }
    return;
  }
  e->relocated = 1;
  const uint32_t off = e->data.addr;
  if (!off) return;
  if (int64_t(off) >= int64_t(size)) {
    // Marked relocated as empty, so it is reported once.
    plat_log("mdata: entry %d of the block at 0x%x points outside its %d bytes (0x%x); empty", index,
             gaddr(block), size, off);
    e->data = nullptr;
    return;
  }
  e->data = gptr<uint8_t>::from_addr(gaddr(block) + off);
}

}  // namespace

void* DF_MDATA_GetData(void* block, int index) {
  MDataEntry* e = entry(block, index);
  if (!e) return nullptr;
  relocate(block, e, index);
  return e->data.get();
}

void* DF_MDATA_GetTm2TexInfo(void* block, int index) {
  uint8_t* data = static_cast<uint8_t*>(DF_MDATA_GetData(block, index));
  return data ? data + 16 : nullptr;
}

int DF_MDATA_Remap(void* block) {
  if (!block) return 0;
  const MDataHead* h = static_cast<const MDataHead*>(block);
  // Only the entries inside the size word can be relocated: a count from a damaged file would
  // otherwise walk up to 2^31 indexes past them.
  const int64_t fit = (int64_t(h->size) - int64_t(sizeof(MDataHead))) / int64_t(sizeof(MDataEntry));
  const int64_t n = h->count < fit ? h->count : fit;
  for (int i = 0; i < n; ++i)
    if (MDataEntry* e = entry(block, i)) relocate(block, e, i);
  return h->size;
}
