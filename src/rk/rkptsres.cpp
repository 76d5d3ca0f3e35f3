/*
 * Checks, relocates and hands out the effect-set chunks of a mech's parts, one chunk per table
 * row. A raw chunk should go through RkPtsRes_CheckWsfx while its fields are still offsets;
 * RkPtsRes_RegisterWsfx then turns them into pointers in place, and the getters work on the
 * result. The table stores pointers, not copies, so a chunk must outlive its row. The getters
 * return null for a bad row, an empty row or an index out of range.
 */
#include "src/rk/rkptsres.h"

#include <cstring>

#include "runtime/log/log.h"
#include "src/rk/rkctrl.h"
#include "src/sfx/magic.h"
#include "src/stat/wepicon.h"

namespace {

// The row limit keeps the chunk getters off the two mono-eye rows behind the model slots, which
// hold other data.
_stSfxCombHead* row_chunk(RkPartsResSt* table, int row) {
  if (!table || row < 0 || row >= PTSRES_ROWS) return nullptr;
  return static_cast<_stSfxCombHead*>(table->row[row].get());
}

uint32_t word_at(const uint8_t* p, size_t off) {
  uint32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}

// A table of n records of `bytes` each at offset `off` lies inside the chunk.
bool table_inside(uint32_t off, uint32_t n, uint32_t bytes, uint32_t size) {
  // Testing the offset first keeps the subtraction from wrapping, and the 64-bit product cannot
  // overflow. At offset 100 in 300 bytes, one 192-byte record fits in the remaining 200, two do
  // not.
  return off <= size && uint64_t(n) * bytes <= size - off;
}

int refuse(const char* what, uint32_t value) {
  plat_log("rkptsres: effect set refused: %s %u outside the chunk", what, value);
  return 0;
}

}  // namespace

// Reads the fields as plain offsets, so it must run before registration. A table whose count is
// zero is skipped, since registration does not relocate it either.
int RkPtsRes_CheckWsfx(const void* chunk, uint32_t size) {
  if (!chunk || size < sizeof(_stSfxCombHead)) return refuse("size", size);
  const auto* p = static_cast<const uint8_t*>(chunk);
  const _stSfxCombHead* h = static_cast<const _stSfxCombHead*>(chunk);
  if (h->weapons && !table_inside(word_at(p, 4), 1, 1, size)) return refuse("weapon offset", word_at(p, 4));
  if (h->spells && !table_inside(word_at(p, 8), h->spells, SFX_SPELL_BYTES, size))
    return refuse("spell table", word_at(p, 8));
  if (h->magics && !table_inside(word_at(p, 12), h->magics, SFX_MAGIC_BYTES, size))
    return refuse("magic table", word_at(p, 12));
  if (h->icon_flag) {
    // The icon block and the image and name it points at (offsets from the block).
    const uint32_t at = word_at(p, 16);
    if (!table_inside(at, 1, sizeof(WepIconDataSt), size)) return refuse("icon", at);
    WepIconDataSt d;
    std::memcpy(&d, p + at, sizeof d);
    // The icon's inner offsets count from the icon block, so they are checked against the bytes
    // left after its start.
    const uint32_t rest = size - at;
    // A negative image offset is accepted and skips the check, while a negative name offset is
    // refused.
    if (d.imageOffset >= 0 && !table_inside(uint32_t(d.imageOffset), 1, WEPICON_IMAGE_BYTES, rest))
      return refuse("icon image", uint32_t(d.imageOffset));
    if (d.nameOffset < 0 || !table_inside(uint32_t(d.nameOffset), 1, WEPICON_NAME_BYTES, rest))
      return refuse("weapon name", uint32_t(d.nameOffset));
  }
  if (h->magics_reduced && !table_inside(word_at(p, 52), h->magics_reduced, SFX_MAGIC_BYTES, size))
    return refuse("reduced magic table", word_at(p, 52));
  // Weapon records are read whole by the assembly code; other entries are definitions whose
  // readers take at least a magic record's first bytes.
  const uint32_t entry_bytes = h->weapons ? SFX_WEAPON_BYTES : 4;
  for (int i = 0; i < SFX_COMB_ENTRIES; ++i) {
    const uint32_t e = word_at(p, 20 + 4 * i);
    if (e >= SFX_COMB_ENTRY_MIN && !table_inside(e, 1, entry_bytes, size)) return refuse("entry", e);
  }
  return 1;
}

void RkPtsRes_Init(RkPartsResSt* table) {
  if (table) std::memset(table, 0, sizeof *table);
}

// Adds the chunk's address to each offset in use, so running it twice on one chunk would add the
// address twice. A chunk that is already relocated goes through RkPtsRes_ReRegisterWsfx.
void RkPtsRes_RegisterWsfx(RkPartsResSt* table, int row, _stSfxCombHead* chunk) {
  if (!table || row < 0 || row >= PTSRES_ROWS) return;
  table->row[row] = chunk;
  if (!chunk) return;
  const uint32_t base = gptr<_stSfxCombHead>(chunk).addr;
  auto reloc = [base](gptr<uint8_t>& g) { g = gptr<uint8_t>::from_addr(base + g.addr); };
  if (chunk->weapons) reloc(chunk->weapon);
  if (chunk->spells) reloc(chunk->spell);
  if (chunk->magics) reloc(chunk->magic);
  if (chunk->icon_flag) reloc(chunk->icon);
  if (chunk->magics_reduced) reloc(chunk->magic_reduced);
  for (gptr<uint8_t>& e : chunk->entry) {
    // Small values mark an empty entry and become null: 63 is cleared, 64 is relocated.
    if (e.addr >= SFX_COMB_ENTRY_MIN)
      reloc(e);
    else
      e = nullptr;
  }
}

void RkPtsRes_ReRegisterWsfx(RkPartsResSt* table, int row, _stSfxCombHead* chunk) {
  if (table && row >= 0 && row < PTSRES_ROWS) table->row[row] = chunk;
}

_stSfxCombHead* RkPtsRes_GetSfxCombHead(RkPartsResSt* table, int row) { return row_chunk(table, row); }

uint8_t* RkPtsRes_GetWeaponPtr(RkPartsResSt* table, int row, int i) {
  _stSfxCombHead* h = row_chunk(table, row);
  // The record count may exceed the eight entries, so both limits are needed.
  if (!h || !h->weapons || i < 0 || i >= h->weapons || i >= SFX_COMB_ENTRIES) return nullptr;
  return h->entry[i].get();
}

uint8_t* RkPtsRes_GetSpellPtr(RkPartsResSt* table, int row, int i) {
  _stSfxCombHead* h = row_chunk(table, row);
  if (!h || i < 0 || i >= SFX_COMB_ENTRIES) return nullptr;
  return h->entry[i].get();
}

uint8_t* RkPtsRes_GetMagicPtr(RkPartsResSt* table, int row, int i) {
  _stSfxCombHead* h = row_chunk(table, row);
  if (!h || i < 0) return nullptr;
  // While effects are reduced index 2 reads entry 3, and index 7 runs past the list and gives
  // null.
  const int k = DF_MAGIC2_GetMagicReduce() ? i + 1 : i;
  return k < SFX_COMB_ENTRIES ? h->entry[k].get() : nullptr;
}

uint8_t* RkPtsRes_GetWeaponMagicPtr(RkPartsResSt* table, int row, int i) {
  _stSfxCombHead* h = row_chunk(table, row);
  if (!h || i < 0) return nullptr;
  // The reduced set has its own count and table, so an index valid in one set may be null in the
  // other.
  if (DF_MAGIC2_GetMagicReduce())
    return i < h->magics_reduced ? h->magic_reduced.get() + SFX_MAGIC_BYTES * i : nullptr;
  return i < h->magics ? h->magic.get() + SFX_MAGIC_BYTES * i : nullptr;
}

uint8_t* RkPtsRes_GetWeaponSpellPtr(RkPartsResSt* table, int row, int i) {
  _stSfxCombHead* h = row_chunk(table, row);
  if (!h || i < 0 || i >= h->spells) return nullptr;
  return h->spell.get() + SFX_SPELL_BYTES * i;
}

uint8_t* RkPtsRes_GetWeaponIcon(RkPartsResSt* table, int row) {
  _stSfxCombHead* h = row_chunk(table, row);
  return h && h->icon_flag ? h->icon.get() : nullptr;
}

void RkPtsRes_RegisterMonoeyeTp2(RkPartsResSt* table, void* tp2) {
  if (table) table->row[PTSRES_MONOEYE_TP2] = tp2;
}
void RkPtsRes_RegisterMonoeyeTm2(RkPartsResSt* table, void* tm2) {
  if (table) table->row[PTSRES_MONOEYE_TM2] = tm2;
}
void* RkPtsRes_GetMonoeyeTp2(RkPartsResSt* table) { return table ? table->row[PTSRES_MONOEYE_TP2].get() : nullptr; }
void* RkPtsRes_GetMonoeyeTm2(RkPartsResSt* table) { return table ? table->row[PTSRES_MONOEYE_TM2].get() : nullptr; }
