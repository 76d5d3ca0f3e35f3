// Low memory: blocks the game can address with 32-bit pointers (below 2 GB).
#pragma once
#include <cstddef>
#include <cstdint>

// Zero-filled block of at least `size` bytes below 2 GB, page aligned; nullptr when none is left.
void* plat_low_alloc(size_t size);
// Returns a block from plat_low_alloc (size as given there).
void plat_low_free(void* p, size_t size);

// A stack of `size` bytes below 2 GB with an inaccessible guard page under it.
// Returns the lowest usable byte; the top is base + size.
void* plat_low_stack_alloc(size_t size);
void plat_low_stack_free(void* base, size_t size);

// Asks for the program's zero-initialised globals to be backed by huge pages where the system
// offers them: the game's large working buffers there are cleared and filled at start-up, and
// faulting them in 4 KB at a time costs more than clearing them. Does nothing elsewhere.
void plat_globals_huge_pages();

// A zero-filled block of at least `size` bytes anywhere in memory for the host's own large
// tables, backed by huge pages where the system offers them (written once and read often, they
// would otherwise fault in 4 KB at a time); nullptr when the system has no memory left.
void* plat_big_alloc(size_t size);
// Returns a block from plat_big_alloc (size as given there).
void plat_big_free(void* p, size_t size);

// True when [p, p + size) lies below 2 GB.
inline bool plat_is_low(const void* p, size_t size = 1) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return a < 0x80000000u && size <= 0x80000000u - a;
}
