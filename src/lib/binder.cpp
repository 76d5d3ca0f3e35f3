#include "src/lib/binder.h"

#include <cstring>

#include "runtime/log/log.h"

namespace {
constexpr uint32_t COUNT_AT = 16;
constexpr uint32_t FLAGS_AT = 5;
constexpr uint32_t RESOLVED_AT = 27;

uint32_t le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
}  // namespace

void* Binder_Init(Binder* binder, void* table, uint32_t base_lsn, uint32_t table_size) {
  uint8_t* t = static_cast<uint8_t*>(table);
  binder->table = t;
  binder->entries = t ? reinterpret_cast<BinderEntry*>(t + BINDER_HEADER) : nullptr;
  binder->lsn = base_lsn;
  binder->count = 0;
  if (!t || table_size < BINDER_HEADER) return table;
  const uint32_t room = (table_size - BINDER_HEADER) / sizeof(BinderEntry);
  const uint32_t count = le32(t + COUNT_AT);
  if (count > room)
    plat_log("binder: table at lsn %u claims %u entries, %u loaded", base_lsn, count, room);
  binder->count = count < room ? count : room;
  if ((t[FLAGS_AT] & BINDER_FLAG_NAMES) && t[RESOLVED_AT] == 0) {
    BinderEntry* e = binder->entries;
    for (uint32_t i = 0; i < binder->count; ++i) {
      // A name outside the table stays an offset: it cannot be a reference into the table.
      if (e[i].name != 0 && e[i].name < table_size) e[i].name = gaddr(t + e[i].name);
    }
    t[RESOLVED_AT] = 1;
  }
  return table;
}

void Binder_MarkPastEnd(Binder* binder, uint32_t archive_size, int first_number) {
  if (!binder || !binder->entries) return;
  BinderEntry* e = binder->entries;
  for (uint32_t i = 0; i < binder->count; ++i) {
    // The read would take sectors the packed file does not have: a folder pads them with zeros,
    // an image hands out whatever follows, and either would pass for the file's own bytes.
    const uint64_t end = uint64_t(e[i].offset) + e[i].size;
    e[i].mark = end > archive_size ? BINDER_UNREADABLE : 0;
    if (e[i].mark)
      plat_log("binder: file %d reaches past its archive (bytes %u to %llu of %u)",
               first_number + e[i].id, e[i].offset, static_cast<unsigned long long>(end),
               archive_size);
  }
}

int Binder_IsExist(const Binder* binder, int id, BinderEntry* out) {
  if (!binder || !binder->entries) return -1;
  const BinderEntry* e = binder->entries;
  for (uint32_t i = 0; i < binder->count; ++i) {
    if (e[i].id != id) continue;
    if (out) *out = e[i];
    return static_cast<int>(i);
  }
  return -1;
}

int Binder_GetOffset(const Binder* binder, int id) {
  BinderEntry e;
  return Binder_IsExist(binder, id, &e) < 0 ? -1 : static_cast<int>(e.offset);
}

int Binder_GetSize(const Binder* binder, int id) {
  BinderEntry e;
  return Binder_IsExist(binder, id, &e) < 0 ? -1 : static_cast<int>(e.size);
}
