// Binder: the table of contents at the head of a packed file, mapping a file id to the byte
// offset and size of that file inside the packed file.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr uint32_t BINDER_HEADER = 32;
constexpr uint8_t BINDER_FLAG_NAMES = 0x08;  // flags bit 3: name fields hold table offsets

// One 16-byte entry as stored on the disc.
struct BinderEntry {
  uint16_t id;
  uint16_t mark;    // not used on the disc; Binder_MarkPastEnd keeps BINDER_UNREADABLE here
  uint32_t offset;  // byte offset inside the packed file, a multiple of 2048
  uint32_t size;    // byte size
  uint32_t name;    // offset from the table start (0 = none); a game address once resolved
};
static_assert(sizeof(BinderEntry) == 16);

// Handle of one loaded table.
struct Binder {
  gptr<uint8_t> table;
  gptr<BinderEntry> entries;  // table + 32
  uint32_t lsn;               // first sector of the packed file on the disc
  uint32_t count;             // entries searched: the table's count cut to what was loaded
};
static_assert(sizeof(Binder) == 16);

// Fills binder over table (table_size bytes loaded, below 2 GB) and resolves the entry names when
// flags bit 3 is set and the names-resolved flag is 0. Returns table.
void* Binder_Init(Binder* binder, void* table, uint32_t base_lsn, uint32_t table_size);
// Checks every entry against the real byte size of its packed file: an entry whose bytes reach
// past it gets the mark BINDER_UNREADABLE (one line each, naming the file as first_number + id),
// every other entry the mark 0. Callers then treat a marked entry as absent.
constexpr uint16_t BINDER_UNREADABLE = 1;
void Binder_MarkPastEnd(Binder* binder, uint32_t archive_size, int first_number);
// Index of the first entry with id (copied to out when given), or -1.
int Binder_IsExist(const Binder* binder, int id, BinderEntry* out);
// The first matching entry's offset or size, -1 when absent.
int Binder_GetOffset(const Binder* binder, int id);
int Binder_GetSize(const Binder* binder, int id);
