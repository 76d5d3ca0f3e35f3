/*
 * Serialises layout records into bytes, packs them by id into one file and registers that file
 * from low memory for as long as an Installed object lives. Each record holds a 112-byte header,
 * 64-byte items, then a unit table in which every unit's 32-byte head is followed directly by its
 * 64-byte parts.
 */
#include "tests/support/layout_file.h"

#include <cstring>

#include "runtime/plat/lowmem.h"
#include "src/lib/layout.h"
#include "tests/support/game_files.h"

namespace layoutfix {

namespace {
void put32(std::string& s, size_t at, uint32_t v) {
  if (s.size() < at + 4) s.resize(at + 4, '\0');
  std::memcpy(&s[at], &v, 4);
}

std::string part_bytes(const Part& p) {
  std::string s(64, '\0');
  const uint32_t w[8] = {uint32_t(p.id), uint32_t(p.x0), uint32_t(p.y0), uint32_t(p.x1), uint32_t(p.y1), p.w20, p.tex, 0};
  std::memcpy(&s[0], w, 32);
  std::memcpy(&s[32], p.uv, 16);
  std::memcpy(&s[48], &p.colour, 4);
  std::memcpy(&s[52], p.blend, 4);
  s[56] = char(p.fix);
  return s;
}
}  // namespace

std::string record_bytes(const Record& rec) {
  std::string r(112, '\0');
  put32(r, 80, uint32_t(rec.items.size()));
  for (const Item& it : rec.items) {
    std::string e(64, '\0');
    // A name of 32 bytes or more is cut and fills the field without a NUL.
    std::memcpy(&e[0], it.name.data(), it.name.size() < 32 ? it.name.size() : 32);
    put32(e, 32, uint32_t(it.unit));
    put32(e, 36, uint32_t(it.x));
    put32(e, 40, uint32_t(it.y));
    r += e;
  }
  // The unit table's offset is known only once the items are appended: two items give 112 + 128 =
  // 240.
  put32(r, 4, uint32_t(r.size()));
  std::string t(16, '\0');
  put32(t, 0, uint32_t(rec.units.size()));
  for (const Unit& u : rec.units) {
    std::string h(32, '\0');
    put32(h, 4, uint32_t(u.parts.size()));
    for (int i = 0; i < 3; ++i) put32(h, 8 + 4 * i, u.value[i]);
    t += h;
    for (const Part& p : u.parts) t += part_bytes(p);
  }
  return r + t;
}

Installed::Installed(const std::map<uint16_t, Record>& records) {
  std::vector<PackedEntry> entries;
  for (const auto& [id, rec] : records) entries.push_back({id, record_bytes(rec), ""});
  const std::string file = packed_file(entries);
  size_ = file.size();
  mem_ = static_cast<uint8_t*>(plat_low_alloc(size_));
  std::memcpy(mem_, file.data(), size_);
  LAYOUT_RegistBindData(mem_, uint32_t(size_));
}

Installed::~Installed() {
  // The layout code is reset before the memory it was given is freed.
  LAYOUT_reset();
  plat_low_free(mem_, size_);
}

const _LO_HEADER* Installed::record(uint16_t id) const { return LAYOUT_GetLayoutData(id); }

Unit numbered_unit(int n) {
  Unit u;
  for (int i = 0; i < n; ++i) {
    Part p;
    p.id = i;
    p.x0 = 10 * i;
    p.y0 = 20;
    p.x1 = p.x0 + 8;
    p.y1 = 24;
    p.tex = uint32_t(1000 + i);
    u.parts.push_back(p);
  }
  return u;
}

}  // namespace layoutfix
