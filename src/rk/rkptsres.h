// Part resources: each part file's effect-set chunk (weapon records, projectile and magic-effect
// definitions, weapon icon), registered per mech under the part's model slot, and the gaze head's
// mono-eye model and texture.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

struct RkPartsResSt;

// The effect-set chunk of a part file, relocated in place: offsets from the chunk start become
// game pointers once, when the chunk is first registered.
constexpr int SFX_COMB_ENTRIES = 8;
constexpr uint32_t SFX_COMB_ENTRY_MIN = 64;  // an entry below this is none
constexpr int SFX_SPELL_BYTES = 192, SFX_MAGIC_BYTES = 320;
constexpr int SFX_WEAPON_BYTES = 92;         // a weapon record up to the launch block's range
struct _stSfxCombHead {
  uint8_t weapons;       // count of weapon records (non-zero: the entries are weapon records)
  uint8_t spells;
  uint8_t magics;
  uint8_t icon_flag;
  gptr<uint8_t> weapon;  // relocated when `weapons` is non-zero
  gptr<uint8_t> spell;   // 192-byte records
  gptr<uint8_t> magic;   // 320-byte records, the normal set
  gptr<uint8_t> icon;
  gptr<uint8_t> entry[SFX_COMB_ENTRIES];
  gptr<uint8_t> magic_reduced;
  uint8_t magics_reduced;
  uint8_t pad[3];
};
static_assert(sizeof(_stSfxCombHead) == 60 && offsetof(_stSfxCombHead, entry) == 20);
static_assert(offsetof(_stSfxCombHead, magic_reduced) == 52 && offsetof(_stSfxCombHead, magics_reduced) == 56);

// Rows of the table: model slots 0..12, then the mono-eye's model and texture.
constexpr int PTSRES_ROWS = 13, PTSRES_MONOEYE_TP2 = 13, PTSRES_MONOEYE_TM2 = 14;

// 1 when a chunk of `size` bytes, not yet relocated, keeps every offset and count it will use
// inside itself; 0 (with one line) otherwise.
int RkPtsRes_CheckWsfx(const void* chunk, uint32_t size);

void RkPtsRes_Init(RkPartsResSt* table);
// Stores the chunk in the row and relocates it; null clears the row.
void RkPtsRes_RegisterWsfx(RkPartsResSt* table, int row, _stSfxCombHead* chunk);
// Stores an already relocated chunk (a part moving between rows).
void RkPtsRes_ReRegisterWsfx(RkPartsResSt* table, int row, _stSfxCombHead* chunk);
_stSfxCombHead* RkPtsRes_GetSfxCombHead(RkPartsResSt* table, int row);
// Entry i of the row's list when the chunk holds weapon records; null otherwise.
uint8_t* RkPtsRes_GetWeaponPtr(RkPartsResSt* table, int row, int i);
uint8_t* RkPtsRes_GetSpellPtr(RkPartsResSt* table, int row, int i);
// Entry i, or i + 1 while magic effects are reduced.
uint8_t* RkPtsRes_GetMagicPtr(RkPartsResSt* table, int row, int i);
uint8_t* RkPtsRes_GetWeaponMagicPtr(RkPartsResSt* table, int row, int i);
uint8_t* RkPtsRes_GetWeaponSpellPtr(RkPartsResSt* table, int row, int i);
uint8_t* RkPtsRes_GetWeaponIcon(RkPartsResSt* table, int row);
void RkPtsRes_RegisterMonoeyeTp2(RkPartsResSt* table, void* tp2);
void RkPtsRes_RegisterMonoeyeTm2(RkPartsResSt* table, void* tm2);
void* RkPtsRes_GetMonoeyeTp2(RkPartsResSt* table);
void* RkPtsRes_GetMonoeyeTm2(RkPartsResSt* table);
