// The menus' layout file as the screens read it: registered whole, then every record it lists
// looked up, and each record's items, units and parts asked for by the names and ids the record
// itself holds (and a few it does not).
#include <cstring>

#include "src/lib/layout.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(layout) {
  uint8_t* file = fuzz_place(0, data, size);
  LAYOUT_RegistBindData(file, uint32_t(size));
  const Binder& b = s_LayoutData;
  for (uint32_t i = 0; i < b.count && i < 64; ++i) {
    const _LO_HEADER* rec = LAYOUT_GetLayoutData(b.entries.get()[i].id);
    if (!rec) continue;
    // The names to ask for: the first items' names as the record holds them, copied with this
    // target's own bounds (the reader is what is under test).
    const uint8_t* r = reinterpret_cast<const uint8_t*>(rec);
    const size_t left = size - size_t(r - file);
    char names[4][LO_NAME + 1] = {"", "", "TITLE", "x"};
    for (int k = 0; k < 2; ++k) {
      const size_t at = sizeof(_LO_HEADER) + size_t(k) * sizeof(LoItem);
      if (at + LO_NAME <= left) std::memcpy(names[k], r + at, LO_NAME);
    }
    for (const char* name : names) {
      DF_LO_GetPartsNumInUnitFromName(rec, name);
      for (int id = -1; id < 4; ++id) {
        LoLayoutData out{};
        DF_LO_GetLayoutData(rec, name, id, &out);
      }
    }
    for (int unit = -1; unit < 4; ++unit) {
      for (int id = 0; id < 3; ++id) {
        LoLayoutData out{};
        DF_LO_GetLocalData(rec, unit, id, &out, 0xFF);
      }
    }
  }
  LAYOUT_reset();
  return 0;
}
