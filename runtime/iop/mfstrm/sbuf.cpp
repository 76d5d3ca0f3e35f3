// The eight ring buffers of the stream module and their arithmetic. Read blocks are whole 2048-byte
// sectors starting at the write pointer and never cross the buffer's end; data is offered from the
// read pointer up to the end at most, so a consumer takes a wrapped run in two steps.
#include <algorithm>

#include "runtime/iop/mfstrm/mfstrm.h"
#include "runtime/iop/mfstrm/pool.h"

namespace mfstrm {

// Does the pointer arithmetic for up to eight rings over IOP memory, either allocated here or lent
// by the caller. A producer reserves a block with sbuf_AllocReadBlock, then commits it with
// sbuf_FreeReadBlock or drops it with sbuf_CancelReadBlock. A consumer looks with
// sbuf_GetDataBlock and moves on with sbuf_RemoveDataBlock. When the read and write pointers meet,
// only valid tells a full ring from an empty one. Nothing here locks, so calls that move pointers
// have to be serialised by the caller.
StrmBuffInfo s_StrmBuffInfo[kRecords];
StrmBuffMng s_StrmBuffMng;

namespace {

bool usable(const StrmBuffInfo* b) { return (s_StrmBuffMng.flags & 1) && b && b->base; }

uint32_t end_of(const StrmBuffInfo* b) { return b->base + static_cast<uint32_t>(b->size); }

// Contiguous room for a read block at the write pointer, limited by the free bytes.
int read_space(const StrmBuffInfo* b) {
  // Equal pointers give the run up to the end even when the ring is full; the free byte count then
  // brings the result down to 0.
  const int run = b->read > b->write ? static_cast<int>(b->read - b->write) : static_cast<int>(end_of(b) - b->write);
  return std::min(run, b->size - b->valid);
}

StrmBuffInfo* take(uint32_t base, int size, uint8_t flags) {
  const int i = pool_take(s_StrmBuffMng.list, s_StrmBuffInfo);
  if (i < 0) return nullptr;
  StrmBuffInfo& b = s_StrmBuffInfo[i];
  b.base = b.read = b.write = b.reserve_end = base;
  b.size = size;
  b.valid = 0;
  b.index = static_cast<int16_t>(i);
  // Bit 0 says that the memory was allocated here and must be freed here; lent memory has it
  // clear.
  b.flags = flags;
  return &b;
}

}  // namespace

void sbuf_ResetState() {
  for (auto& b : s_StrmBuffInfo) b = StrmBuffInfo{};
  pool_build(s_StrmBuffMng.list, s_StrmBuffInfo, kRecords);
  s_StrmBuffMng.flags = 0;
}

uint32_t sbuf_Init() {
  if (!(s_StrmBuffMng.flags & 1)) {
    for (auto& b : s_StrmBuffInfo) b = StrmBuffInfo{};
    pool_build(s_StrmBuffMng.list, s_StrmBuffInfo, kRecords);
    s_StrmBuffMng.flags |= 1;
  }
  return s_StrmBuffMng.flags;
}

void sbuf_Quit() {
  for (auto& b : s_StrmBuffInfo)
    if (b.base && (b.flags & 1)) {
      iopk::FreeSysMemory(b.base);
      b.base = 0;
    }
  s_StrmBuffMng.flags &= ~1u;
}

StrmBuffInfo* sbuf_AllocStreamBuffer(int size) {
  // The limit keeps the rounding below from overflowing: 0x7FFFF800 + 2047 is exactly 0x7FFFFFFF.
  if (!(s_StrmBuffMng.flags & 1) || size <= 0 || size > 0x7FFFF800) return nullptr;
  // Rounds up, since this memory is the module's own: 5000 becomes 6144.
  const int rounded = (size + kSector - 1) & ~(kSector - 1);
  StrmBuffInfo* b = take(0, rounded, 1);
  if (!b) return nullptr;
  const uint32_t mem = iopk::AllocSysMemory(0, static_cast<uint32_t>(rounded), 0);
  if (!mem) {
    b->flags = 0;
    pool_give(s_StrmBuffMng.list, s_StrmBuffInfo, b->index);
    return nullptr;
  }
  b->base = b->read = b->write = b->reserve_end = mem;
  return b;
}

StrmBuffInfo* sbuf_SetStreamBuffer(uint32_t address, int size) {
  if (!(s_StrmBuffMng.flags & 1) || !address) return nullptr;
  // Rounds down so that reads stay inside the lent range.
  return take(address, size & ~(kSector - 1), 0);
}

void sbuf_FreeStreamBuffer(StrmBuffInfo* b) {
  // A freed record has base 0, so freeing it twice has no effect.
  if (!usable(b)) return;
  if (b->flags & 1) iopk::FreeSysMemory(b->base);
  b->base = b->read = b->write = b->reserve_end = 0;
  b->size = b->valid = 0;
  b->flags &= ~1u;
  pool_give(s_StrmBuffMng.list, s_StrmBuffInfo, b->index);
}

int sbuf_GetBufferSize(const StrmBuffInfo* b) { return usable(b) ? b->size : -1; }

int sbuf_GetValidDataSize(const StrmBuffInfo* b) { return usable(b) ? b->valid : -1; }

int sbuf_ClearData(StrmBuffInfo* b) {
  if (!usable(b)) return 0;
  const int before = b->valid;
  b->read = b->write = b->reserve_end = b->base;
  b->valid = 0;
  return before;
}

int sbuf_RequiredRead(const StrmBuffInfo* b, int reload) {
  if (!usable(b)) return 0;
  // The room must be a contiguous sector, as a block cannot wrap.
  return b->valid <= reload && read_space(b) >= kSector ? 1 : 0;
}

uint32_t sbuf_AllocReadBlock(StrmBuffInfo* b, BlockReq* req) {
  // A reserve_end away from write marks a block still being filled, and no second one is given
  // out.
  if (!usable(b) || !req || b->reserve_end != b->write) return 0;
  const int space = read_space(b);
  if (space < kSector || req->size <= 0) return 0;
  const int wanted = static_cast<int>((static_cast<int64_t>(req->size) + kSector - 1) & ~int64_t{kSector - 1});
  // With 5000 bytes of room and 3000 wanted, both sides come to 4096. The size handed back can
  // therefore be larger or smaller than the request.
  const int block = std::min(space & ~(kSector - 1), wanted);
  req->address = b->write;
  req->size = block;
  b->reserve_end = b->write + static_cast<uint32_t>(block);
  // Wraps at once, so the write pointer does not rest on the end address.
  if (b->reserve_end >= end_of(b)) b->reserve_end = b->base;
  return b->write;
}

int sbuf_FreeReadBlock(StrmBuffInfo* b) {
  if (!usable(b)) return 0;
  b->write = b->reserve_end;
  // Counted anew from the pointers: in an 8192-byte ring with write at 2048 and read at 6144,
  // -4096 + 8192 gives 4096. Equal pointers mean full, as a block has just been added.
  if (b->write > b->read) b->valid = static_cast<int>(b->write - b->read);
  else if (b->write < b->read) b->valid = static_cast<int>(b->write - b->read) + b->size;
  else b->valid = b->size;
  return 1;
}

int sbuf_CancelReadBlock(StrmBuffInfo* b) {
  if (!usable(b)) return 0;
  b->reserve_end = b->write;
  return 1;
}

uint32_t sbuf_GetDataBlock(const StrmBuffInfo* b, BlockReq* req) {
  if (!usable(b) || !req) return 0;
  int n = 0;
  // Request 2000, valid 3000 and 1000 bytes before the end give 1000; the rest needs a second call
  // after the removal.
  if (req->size > 0) n = std::min({req->size, b->valid, static_cast<int>(end_of(b) - b->read)});
  req->size = n;
  req->address = n > 0 ? b->read : 0;
  return req->address;
}

int sbuf_RemoveDataBlock(StrmBuffInfo* b, int n) {
  if (!usable(b) || n < 0) return -1;
  n = std::min(n, b->valid);
  b->read += static_cast<uint32_t>(n);
  // n is at most valid, so one subtraction is enough to wrap.
  if (b->read >= end_of(b)) b->read -= static_cast<uint32_t>(b->size);
  b->valid -= n;
  return n;
}

}  // namespace mfstrm
