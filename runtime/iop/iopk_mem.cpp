// IOP kernel: the 2 MB IOP memory and its block allocator.
#include <cstdint>
#include <cstring>

#include "runtime/iop/iopk.h"
#include "runtime/iop/iopk_core.h"
#include "runtime/log/log.h"

namespace iopk::core {

namespace {

// Drops address bits 29-31, so 0x80012000 and 0x00012000 name the same byte.
constexpr uint32_t kSegmentMask = 0x1fffffff;
constexpr uint32_t kLargestBlock = 0xFFFFFF00;  // the largest size that rounds to 256 in 32 bits

alignas(64) uint8_t g_ram[kRamSize];

// The caller must have checked that an entry is free. Inserting in place keeps the list in address
// order, which the merging in free_block relies on.
void insert_at(int i, const Block& b) {
  std::memmove(&g.blocks[i + 1], &g.blocks[i], sizeof(Block) * (g.block_count - i));
  g.blocks[i] = b;
  ++g.block_count;
}

void remove_at(int i) {
  --g.block_count;
  std::memmove(&g.blocks[i], &g.blocks[i + 1], sizeof(Block) * (g.block_count - i));
}

// First fit from the bottom, or last fit from the top (the block then takes the entry's top end).
uint32_t fit(uint32_t size, bool last) {
  for (int n = 0; n < g.block_count; ++n) {
    int i = last ? g.block_count - 1 - n : n;
    Block& b = g.blocks[i];
    if (b.used || b.size < size) continue;
    if (b.size == size) {
      // An exact fit needs no new entry, so it works even with a full list.
      b.used = 1;
      return b.addr;
    }
    if (g.block_count >= kBlocks) return 0;
    b.size -= size;
    if (last) {
      // Example: with 0x10000 to 0x200000 free, a request for 0x100 shrinks the free block to
      // 0x1EFF00 and returns 0x1FFF00.
      insert_at(i + 1, Block{b.addr + b.size, size, 1});
      return g.blocks[i + 1].addr;
    }
    // Built before b.size is overwritten, because that field holds the remainder at this point.
    Block rest{b.addr + size, b.size, 0};
    b.size = size;
    b.used = 1;
    insert_at(i + 1, rest);
    return g.blocks[i].addr;
  }
  return 0;
}

// The whole range must lie inside one free block. The end is computed in 64 bits, so a huge size
// cannot wrap and seem to fit.
uint32_t at_address(uint32_t addr, uint32_t size) {
  uint64_t end = static_cast<uint64_t>(addr) + size;
  for (int i = 0; i < g.block_count; ++i) {
    Block b = g.blocks[i];
    if (b.used || addr < b.addr || end > static_cast<uint64_t>(b.addr) + b.size) continue;
    uint32_t before = addr - b.addr;
    uint32_t after = static_cast<uint32_t>(static_cast<uint64_t>(b.addr) + b.size - end);
    // Checked before anything changes, so a refusal leaves the list intact. Taking 0x1000 at
    // 0x20000 from the initial block leaves 0x10000 before and 0x1DF000 after, which needs two
    // more entries.
    if (g.block_count + (before != 0) + (after != 0) > kBlocks) return 0;
    int at = i;
    if (before) {
      g.blocks[at++].size = before;
      insert_at(at, Block{addr, size, 1});
    } else {
      g.blocks[at] = Block{addr, size, 1};
    }
    if (after) insert_at(at + 1, Block{static_cast<uint32_t>(end), after, 0});
    return addr;
  }
  return 0;
}

}  // namespace

// 1 and 256 give 256, 257 gives 512.
bool round_block(uint32_t size, uint32_t* out) {
  if (size > kLargestBlock) {
    *out = 0;
    return false;
  }
  *out = size == 0 ? 256 : (size + 255) & ~255u;
  return true;
}

void memory_reset(bool fresh) {
  if (!fresh) std::memset(g_ram, 0, sizeof g_ram);
  // The blocks cover this range without gaps from here on. It never includes address 0, which
  // leaves 0 free to mean failure.
  g.blocks[0] = Block{kReservedLow, kRamSize - kReservedLow, 0};
  g.block_count = 1;
}

int free_block(uint32_t addr) {
  int i = 0;
  while (i < g.block_count && !(g.blocks[i].used && g.blocks[i].addr == addr)) ++i;
  if (i == g.block_count) return -1;
  g.blocks[i].used = 0;
  // The following block is merged first, so that i still names the freed block when the preceding
  // one is looked at. Together the two merges keep free blocks from ever being neighbours.
  if (i + 1 < g.block_count && !g.blocks[i + 1].used) {
    g.blocks[i].size += g.blocks[i + 1].size;
    remove_at(i + 1);
  }
  if (i > 0 && !g.blocks[i - 1].used) {
    g.blocks[i - 1].size += g.blocks[i].size;
    remove_at(i);
  }
  return 0;
}

}  // namespace iopk::core

namespace iopk {

using namespace core;

uint8_t* Ram() { return g_ram; }

void* Ptr(uint32_t address) {
  uint32_t a = address & kSegmentMask;
  return a < kRamSize ? g_ram + a : nullptr;
}

uint32_t Addr(const void* pointer) {
  auto p = reinterpret_cast<uintptr_t>(pointer);
  auto base = reinterpret_cast<uintptr_t>(g_ram);
  // A pointer just past the end gives 0, as does one to the first byte of the RAM.
  return p >= base && p < base + kRamSize ? static_cast<uint32_t>(p - base) : 0;
}

uint32_t AllocSysMemory(int mode, uint32_t size, uint32_t address) {
  uint32_t rounded = 0;
  uint32_t result = 0;
  if (round_block(size, &rounded)) {
    if (mode == 2)
      result = at_address(address & kSegmentMask, rounded);
    else
      result = fit(rounded, mode == 1);
  }
  if (!result) plat_log("iopk: AllocSysMemory(%d, %x) failed (max free %x)", mode, size, QueryMaxFreeMemSize());
  return result;
}

int FreeSysMemory(uint32_t address) { return free_block(address & kSegmentMask); }

// The largest single free block, which can be far below the total when memory is fragmented.
uint32_t QueryMaxFreeMemSize() {
  uint32_t best = 0;
  for (int i = 0; i < g.block_count; ++i)
    if (!g.blocks[i].used && g.blocks[i].size > best) best = g.blocks[i].size;
  return best;
}

uint32_t QueryTotalFreeMemSize() {
  uint32_t total = 0;
  for (int i = 0; i < g.block_count; ++i)
    if (!g.blocks[i].used) total += g.blocks[i].size;
  return total;
}

}  // namespace iopk
