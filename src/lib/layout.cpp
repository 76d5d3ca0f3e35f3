#include "src/lib/layout.h"

#include <cstring>

Binder s_LayoutData;

namespace {

// The registered file. Lookups read only inside it: the file comes from the disc.
const uint8_t* s_file;
uint64_t s_size;

// Copies a T found at byte offset at of the file; false when it does not lie wholly inside.
template <class T>
bool get(uint64_t at, T* out) {
  if (!s_file || at > s_size || s_size - at < sizeof(T)) return false;
  std::memcpy(out, s_file + at, sizeof(T));
  return true;
}

// Offset of a record inside the file, or false when it is not a record of the registered file.
bool record_at(const _LO_HEADER* record, uint64_t* at) {
  const uintptr_t r = reinterpret_cast<uintptr_t>(record), f = reinterpret_cast<uintptr_t>(s_file);
  if (!s_file || r < f || r - f > s_size || s_size - (r - f) < sizeof(_LO_HEADER)) return false;
  *at = r - f;
  return true;
}

// How many of count records of `stride` bytes from offset at lie inside the file.
uint64_t room(uint64_t at, int32_t count, uint64_t stride) {
  if (count <= 0 || at >= s_size) return 0;
  const uint64_t fit = (s_size - at) / stride;
  return uint64_t(count) < fit ? uint64_t(count) : fit;
}

bool name_is(const LoItem& item, const char* name) {
  const size_t len = strnlen(name, LO_NAME + 1);
  return len <= size_t(LO_NAME) && strnlen(item.name, LO_NAME) == len && std::memcmp(item.name, name, len) == 0;
}

// The first item named name.
bool find_item(uint64_t rec, const char* name, LoItem* out) {
  _LO_HEADER h;
  if (!name || !get(rec, &h)) return false;
  const uint64_t first = rec + sizeof(_LO_HEADER);
  const uint64_t n = room(first, h.item_count, sizeof(LoItem));
  for (uint64_t i = 0; i < n; ++i) {
    if (get(first + i * sizeof(LoItem), out) && name_is(*out, name)) return true;
  }
  return false;
}

// Unit number `index` of the record's unit table: its header and where its parts begin. A unit
// on the way whose parts run past the file ends the walk.
bool find_unit(uint64_t rec, int32_t index, LoUnit* unit, uint64_t* parts) {
  _LO_HEADER h;
  int32_t count;
  if (index < 0 || !get(rec, &h) || !get(rec + h.unit_table, &count) || index >= count) return false;
  uint64_t at = rec + h.unit_table + 16;
  for (int32_t u = 0;; ++u) {
    if (!get(at, unit)) return false;
    *parts = at + sizeof(LoUnit);
    if (u == index) return true;
    const int32_t n = unit->part_count > 0 ? unit->part_count : 0;
    if (room(*parts, n, sizeof(LoPart)) < uint64_t(n)) return false;
    at = *parts + uint64_t(n) * sizeof(LoPart);
  }
}

// The first part with id among the unit's parts inside the file.
bool find_part(const LoUnit& unit, uint64_t parts, int id, LoPart* out) {
  const uint64_t n = room(parts, unit.part_count, sizeof(LoPart));
  for (uint64_t i = 0; i < n; ++i) {
    if (get(parts + i * sizeof(LoPart), out) && out->id == id) return true;
  }
  return false;
}

void fill(const LoUnit& unit, const LoPart& p, int mask, LoLayoutData* out) {
  if (mask & LO_RECT) {
    out->x = p.x0;
    out->y = p.y0;
    out->w = int32_t(uint32_t(p.x1) - uint32_t(p.x0));
    out->h = int32_t(uint32_t(p.y1) - uint32_t(p.y0));
  }
  if (mask & LO_UV) std::memcpy(out->uv, p.uv, sizeof out->uv);
  if (mask & LO_COLOUR) std::memcpy(out->colour, p.colour, sizeof out->colour);
  if (mask & LO_TEX) out->tex = p.tex;
  if (mask & LO_BLEND) {
    out->fix = p.fix;
    std::memcpy(out->blend, p.blend, sizeof out->blend);
  }
  if (mask & LO_W20) out->w20 = p.w20;
  if (mask & LO_W28) out->w28 = p.w28;
  std::memcpy(out->unit, unit.value, sizeof out->unit);
}

constexpr int ALL_FIELDS = LO_RECT | LO_UV | LO_COLOUR | LO_TEX | LO_BLEND | LO_W20 | LO_W28;

}  // namespace

void LAYOUT_RegistBindData(void* data, uint32_t size) {
  Binder_Init(&s_LayoutData, data, 0, size);
  s_file = static_cast<const uint8_t*>(data);
  s_size = data ? size : 0;
}

_LO_HEADER* LAYOUT_GetLayoutData(uint16_t id) {
  if (!s_file) return nullptr;
  const BinderEntry* e = s_LayoutData.entries;
  int lo = 0, hi = int(s_LayoutData.count) - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (id < e[mid].id) {
      hi = mid - 1;
    } else if (id > e[mid].id) {
      lo = mid + 1;
    } else {
      const uint64_t at = e[mid].offset;
      if (at > s_size || s_size - at < sizeof(_LO_HEADER)) return nullptr;
      return reinterpret_cast<_LO_HEADER*>(const_cast<uint8_t*>(s_file) + at);
    }
  }
  return nullptr;
}

int DF_LO_GetPartsNumInUnitFromName(const _LO_HEADER* record, const char* name) {
  uint64_t rec, parts;
  LoItem item;
  LoUnit unit;
  if (!record_at(record, &rec) || !find_item(rec, name, &item) || !find_unit(rec, item.unit, &unit, &parts))
    return 0;
  if (unit.part_count <= 0 || room(parts, unit.part_count, sizeof(LoPart)) < uint64_t(unit.part_count)) return 0;
  return unit.part_count;
}

int DF_LO_GetLayoutData(const _LO_HEADER* record, const char* name, int id, LoLayoutData* out) {
  uint64_t rec, parts;
  LoItem item;
  LoUnit unit;
  LoPart part;
  if (!record_at(record, &rec) || !find_item(rec, name, &item) ||
      !find_unit(rec, item.unit, &unit, &parts) || !find_part(unit, parts, id, &part))
    return 0;
  fill(unit, part, ALL_FIELDS, out);
  out->x = int32_t(uint32_t(item.x) + uint32_t(part.x0));
  out->y = int32_t(uint32_t(item.y) + uint32_t(part.y0));
  return 1;
}

int DF_LO_GetLocalData(const _LO_HEADER* record, int unit_index, int id, LoLayoutData* out, int mask) {
  uint64_t rec, parts;
  LoUnit unit;
  LoPart part;
  if (!record_at(record, &rec) || !find_unit(rec, unit_index, &unit, &parts) || !find_part(unit, parts, id, &part))
    return 0;
  fill(unit, part, mask, out);
  return 1;
}

void LAYOUT_reset() {
  s_LayoutData = Binder{};
  s_file = nullptr;
  s_size = 0;
}
