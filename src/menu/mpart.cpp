/*
 * Sorts the part catalogue into one table per kind and answers questions about names, prices,
 * ownership and shop stock from it. DF_MPART_Remap builds the tables and the ID maps that the
 * lookups read; before it runs, or after DF_MPART_Reset, every kind looks empty. A part has two
 * numbers here: an index, kind * 1000 plus its row after sorting, and an ID byte, which together
 * with an equip slot is what the PlayerInfo calls take. DF_MPART_MakeIDTable_rkpeq overrides the
 * slot derived from the kind, and the wrappers that set it put it back to -1 before returning.
 */
#include "src/menu/mpart.h"

#include <cstring>

#include "lib/libc/libc.h"
#include "runtime/boot/hooks.h"
#include "runtime/log/log.h"
#include "src/lib/file.h"
#include "src/main/playerinfo.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mmodel.h"
#include "src/menu/msecret.h"

gptr<MPartKindBlock> MPartKindTblp[MPART_KINDS];
gptr<uint8_t> MPartTid2Idx[MPART_KINDS];
int32_t DF_MPART_MakeIDTable_rkpeq = -1;

namespace {

// Seventeen equip slots share fourteen kinds: slots 10 and 11 both use kind 10, 12 and 14 use kind
// 11, 13 and 15 use kind 12. Going from kind to slot gives the lower slot of the pair, so slot 11,
// 14 or 15 has to be passed in separately.
const int8_t s_mpart_kind2rkpeq[MPART_KINDS] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 16};
const int8_t s_mpart_rkpeq2kind[PLAYERINFO_PART_KINDS] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11, 12, 11, 12, 13};

const int32_t s_mpart_connect_prm[6][5] = {
    {260, 259, 2053, 2318, 0}, {260, 259, 2053, 2574, 0}, {260, 259, 2053, 3086, 0},
    {260, 259, 2053, 3342, 0}, {260, 259, 2053, 270, 0},  {260, 259, 2053, 270, 0},
};

// Stands in for a kind block that does not fit: no rows at all.
MPartKindBlock s_emptyBlock;

// The shop defaults' read lands in whole sectors.
alignas(64) uint8_t s_shopBuf[2048];

// An index from -999 to -1 is in range but divides into kind 0 and a negative row, which row_rec
// turns into null; the name lookups then give an empty name and 0 instead of -1.
constexpr int k_first_index = -999;
constexpr int k_last_index = 13999;

int count_of(int kind) {
  if (kind < 0 || kind >= MPART_KINDS || !MPartKindTblp[kind]) return 0;
  const int n = MPartKindTblp[kind]->count;
  return n > 0 ? n : 0;
}

// The record of row `row` of a kind, or null when the row is not valid.
const MPartRecord* row_rec(int kind, int row) {
  if (row < 0 || row >= count_of(kind)) return nullptr;
  return &MPartKindTblp[kind]->rec[row];
}

// The record an index names (kind = index / 1000, row = index % 1000), or null.
const MPartRecord* index_rec(int index) { return row_rec(index / 1000, index % 1000); }

bool in_index_range(int index) { return index >= k_first_index && index <= k_last_index; }

bool weapon_flag(const MPartRecord* r) { return r && (r->slotFlag & 0x80); }

// Row of an ID byte through the kind's map; 0 for a kind or ID the maps do not hold.
int map_row(int kind, int id) {
  // Row 0 doubles as the answer for an unknown ID, so a caller that needs certainty must reject
  // row 0 or compare the row's own ID.
  if (kind < 0 || kind >= MPART_KINDS || id < 0 || id >= MPART_MAP_ENTRIES || !MPartTid2Idx[kind]) return 0;
  return MPartTid2Idx[kind][id];
}

// The first row of the kind with that ID byte, searching from row 0; -1 when none has it.
int first_row_with(int kind, int id) {
  // Reads the records and not the map: among rows with the same ID this finds the first, while the
  // map holds the last.
  const int n = count_of(kind);
  for (int r = 0; r < n; ++r)
    if (MPartKindTblp[kind]->rec[r].id == id) return r;
  return -1;
}

int kind_slot(int kind) { return kind >= 0 && kind < MPART_KINDS ? s_mpart_kind2rkpeq[kind] : -1; }

// Writes at most the 13 characters of a name field: a record without its terminator stays inside.
void put_name(char* buffer, const MPartRecord* r) {
  if (!buffer) return;
  const size_t n = strnlen(r->name, sizeof r->name - 1);
  std::memcpy(buffer, r->name, n);
  buffer[n] = '\0';
}

int name_of(const MPartRecord* r, int row, char* buffer) {
  if (!r || row == 0) {
    if (buffer) buffer[0] = '\0';
    return 0;
  }
  put_name(buffer, r);
  return 1;
}

int __MPART_TableQsort(const void* a, const void* b) {
  const auto* x = static_cast<const MPartRecord*>(a);
  const auto* y = static_cast<const MPartRecord*>(b);
  if (x->category != y->category) return x->category < y->category ? -1 : 1;
  if (x->subCategory != y->subCategory) return x->subCategory < y->subCategory ? -1 : 1;
  if (x->order != y->order) return x->order < y->order ? -1 : 1;
  return 0;
}

// The initial assembly's ID byte of an equip slot 0-15 (file 3010's first 16 words).
int initial_id(int slot) {
  const uint8_t* block = MenuMng.block3010;
  if (!block || slot < 0 || slot >= 16) return -1;
  int16_t v;
  std::memcpy(&v, block + 2 * slot, 2);
  return v;
}

bool is_initial(int slot, int id) {
  // Slots 14 and 15 compare with the words of 12 and 13, and slots 10 and 11 accept either word,
  // so a part from one of that pair counts as initial on the other.
  if (slot == 15) slot = 13;
  if (slot == 14) slot = 12;
  if (slot < 0 || slot >= 16 || id == 0) return false;
  if (slot == 10 || slot == 11) return id == initial_id(10) || id == initial_id(11);
  return id == initial_id(slot);
}

void append(MPartIDTable* t, int index) {
  // The count is a signed byte that the list searches rely on.
  if (t->count >= 127) return;
  t->entry[t->count].index = uint16_t(index);
  t->entry[t->count].present = 1;
  ++t->count;
}

}  // namespace

void DF_MPART_Reset() {
  for (int k = 0; k < MPART_KINDS; ++k) {
    MPartKindTblp[k] = nullptr;
    MPartTid2Idx[k] = nullptr;
  }
  DF_MPART_MakeIDTable_rkpeq = -1;
}

void DF_MPART_Init() {}

void DF_MPART_ExtPartsDispose() {}

void* DF_MPART_Remap(void* table, void* address) {
  auto* image = static_cast<uint8_t*>(table);
  auto* maps = static_cast<uint8_t*>(address);
  // The blocks must end inside the buffer and inside the file the loader read into it.
  uint32_t limit = MPART_IMAGE_MAX;
  const int size = File_GetRealSize(MPART_CATALOGUE_FILE);
  if (size >= 0 && uint32_t(size) < limit) limit = uint32_t(size);
  uint32_t at = MPART_FILE_HEAD;
  bool broken = false;
  for (int kind = 0; kind < MPART_KINDS; ++kind) {
    MPartKindBlock* block = &s_emptyBlock;
    if (!broken) {
      int32_t count = -1;
      if (at + MPART_BLOCK_HEAD <= limit) std::memcpy(&count, image + at, 4);
      // Worked out in 64 bits, since a large count times the record size could wrap in 32 and pass
      // the test.
      if (count < 0 || uint64_t(at) + MPART_BLOCK_HEAD + uint64_t(count) * MPART_RECORD_BYTES > limit) {
        plat_log("mpart: catalogue block %d does not fit the file; it and the kinds after it are empty", kind);
        // A block starts where the one before it ends, so after a bad count the later ones cannot
        // be located and get the empty block.
        broken = true;
      } else {
        block = reinterpret_cast<MPartKindBlock*>(image + at);
        at += MPART_BLOCK_HEAD + uint32_t(count) * MPART_RECORD_BYTES;
      }
    }
    MPartKindTblp[kind] = block;
    const int n = block->count;
    // Sorts inside the image, and before the map is filled, as the map stores rows. Rows are kept
    // in a byte, and an ID that appears twice ends up with its later row.
    if (n > 1) ps2_qsort(block->rec, size_t(n), sizeof(MPartRecord), __MPART_TableQsort);
    uint8_t* map = maps + kind * MPART_MAP_ENTRIES;
    MPartTid2Idx[kind] = map;
    std::memset(map, 0, MPART_MAP_ENTRIES);
    for (int r = 0; r < n; ++r) map[block->rec[r].id] = uint8_t(r);
  }
  return maps + MPART_MAP_BYTES;
}

// ---- lookups and conversions ----

int DF_MPART_TrueID2Index(int kind, int id) { return kind * 1000 + map_row(kind, id); }

int DF_MPART_Index2TrueID(int kind, int index) {
  const MPartRecord* r = row_rec(kind, index % 1000);
  return r ? r->id : -1;
}

int DF_MPART_GetCategory(int index) {
  const MPartRecord* r = index_rec(index);
  return r ? r->category : 0;
}

int DF_MPART_GetSubCategory(int index) {
  const MPartRecord* r = index_rec(index);
  return r ? r->subCategory : 0;
}

int DF_MPART_ID2LsnID(int index) {
  const int kind = index / 1000;
  if (kind < 0 || kind >= MPART_KINDS) return -1;
  // The bases lie 300 apart from 42100 on: kind 2 with ID 7 gives 42700 + 7 - 1 = 42706, and a
  // missing row of that kind gives 42698.
  const int base = 42100 + 300 * kind;
  const MPartRecord* r = index_rec(index);
  return r ? base + r->id - 1 : base - 2;
}

// 15007 becomes SYS-7 yet returns 0 like an empty name; 1 means a catalogue name was found, and -1
// leaves the buffer untouched.
int DF_MPART_ID2Name(int index, char* buffer) {
  if (index >= 15000 && index <= 15999) {
    if (buffer) ps2_sprintf_d(buffer, "SYS-%d", index - 15000);
    return 0;
  }
  if (!in_index_range(index)) return -1;
  return name_of(index_rec(index), index % 1000, buffer);
}

int DF_MPART_PartsID2Name(int trueId, char* buffer) {
  if (trueId >= 15000 && trueId <= 15999) {
    if (buffer) ps2_sprintf_d(buffer, "SYS-%d", trueId - 15000);
    return 0;
  }
  if (!in_index_range(trueId)) return -1;
  const int kind = trueId / 1000;
  const int row = first_row_with(kind, trueId % 1000);
  return name_of(row_rec(kind, row), row, buffer);
}

const char* DF_MPART_GetNamePointer(int index) {
  if (!in_index_range(index) || index % 1000 == 0) return nullptr;
  const MPartRecord* r = index_rec(index);
  return r ? r->name : nullptr;
}

int DF_MPART_GetOPPrice(int index) {
  if (!in_index_range(index) || index % 1000 == 0) return -1;
  const MPartRecord* r = index_rec(index);
  return r ? r->price : -1;
}

int DF_MPART_GetOPSlot(int index) {
  if (index < 13001 || index > 13999) return -1;
  const MPartRecord* r = index_rec(index);
  if (!r) return -1;
  // The low seven bits are a signed number: 0x3F is 63, 0x40 is -64 and 0x7F is -1, the same value
  // an invalid index returns.
  const int v = r->slotFlag & 0x7F;
  return v & 0x40 ? v - 0x80 : v;
}

uint32_t DF_MPART_Option_Index2TrueID(uint32_t rows) {
  uint32_t out = 0;
  // Bit i stands for row i + 1 of kind 13 and is moved to the bit of that row's ID: bit 0, with ID
  // 5 in row 1, comes out as bit 4. IDs outside 1 to 31 are dropped.
  for (int i = 0; i < 31; ++i) {
    if (!(rows & (1u << i))) continue;
    const MPartRecord* r = row_rec(13, i + 1);
    if (r && r->id >= 1 && r->id <= 31) out |= 1u << (r->id - 1);
  }
  return out;
}

int DF_MPART_IsWbackWepIdx(int index) {
  if (index < 10000 || index > 10999) return 0;
  return weapon_flag(index_rec(index)) ? 1 : 0;
}

int DF_MPART_IsWbackWep(int trueId) {
  if (trueId < 0) return 0;
  const int row = first_row_with(10, trueId % 1000);
  const MPartRecord* r = row_rec(10, row);
  return r ? r->slotFlag & 0x80 : 0;
}

int DF_MPART_IsInitialPartIdx(int slot, int index) {
  const MPartRecord* r = index_rec(index);
  return r && is_initial(slot, r->id) ? 1 : 0;
}

int DF_MPART_GetRepositRKPEQ(int slot) {
  if (slot == 15) return 13;
  if (slot == 14) return 12;
  return slot;
}

int MPart_RkpeqToMpart(int slot) {
  return slot >= 0 && slot < PLAYERINFO_PART_KINDS ? s_mpart_rkpeq2kind[slot] : -1;
}

int MPart_MpartToRkpeq(int kind) { return kind_slot(kind); }

int DF_MPART_GetConnectPrm(int number, const _stMModel* part, int32_t* out) {
  if (!part || !out) return -1;
  // The thousands of the part's id pick the column: number 0 and id 3005 give 2318. Outside the
  // table 0 is returned and out is left as it was.
  const int id = part->id;
  if (id < -999 || id > 4999 || number < 0 || number >= 6) return 0;
  *out = s_mpart_connect_prm[number][id / 1000];
  return 1;
}

int DF_MPART_GetConnectMI2ID(int core, int arms, int legs) {
  const int c = DF_MPART_GetCategory(core);
  const int a = DF_MPART_GetCategory(arms);
  // Numbers the combinations from 1 to 72: the core picks a block of 24, the arms a group of 8 in
  // it and the legs a place from 0 to 7. Core 4, arms 1 and legs 9 give 49 + 8 + 3 = 60.
  int n = c == 4 ? 49 : c == 1 ? 25 : 1;
  n += a == 3 ? 16 : a == 1 ? 8 : 0;
  switch (DF_MPART_GetCategory(legs)) {
    case 1: return n + 1;
    case 3: return n + 2;
    case 9: return n + 3;
    case 7: return n + 4;
    case 11: return n + 5;
    case 13: return n + 6;
    case 15: return n + 7;
    default: return n;
  }
}

int DF_MPART_GetConnectMI2Kind(int, int, int legs) {
  switch (DF_MPART_GetCategory(legs)) {
    case 5: return 1;
    case 9: return 2;
    case 11: return 3;
    case 13: return 4;
    case 15: return 5;
    default: return 0;
  }
}

// ---- part lists ----

void DF_MPART_MakeIDTable(MPartIDTable* table, int mode, int player, int kind, int slot) {
  if (!table) return;
  std::memset(table, 0, sizeof *table);
  table->player = uint8_t(player);
  table->mode = uint8_t(mode);
  table->kind = uint8_t(kind);
  if (kind < 0 || kind >= MPART_KINDS) return;
  // The override wins over the slot derived from the kind; then slot 14 is folded onto 12 and 15
  // onto 13 for the ownership lookups.
  int own = DF_MPART_MakeIDTable_rkpeq != -1 ? DF_MPART_MakeIDTable_rkpeq : kind_slot(kind);
  own = DF_MPART_GetRepositRKPEQ(own);
  const int low = mode & 0xFFFF;
  const bool fallback = (mode & MPART_LIST_REPOSIT) || low == 4 || low == 5;
  if (low == 0 && kind != 1 && kind != 13) append(table, kind * 1000);
  const int n = count_of(kind);
  for (int r = 1; r < n; ++r) {
    const MPartRecord* rec = row_rec(kind, r);
    const int id = rec->id;
    // Weapons with the flag are looked up under slot 10 even when the list is for slot 11.
    const int q = slot == 11 && weapon_flag(rec) ? 10 : own;
    const bool excluded = (low == 4 || low == 5) && is_initial(slot, id);
    bool v = false;
    switch (low) {
      case 0:
      case 2: v = PlayerInfo_IsExistPartsGarage(player, q, id); break;
      case 4:
      case 5: v = !excluded && PlayerInfo_IsExistPartsGarage(player, q, id); break;
      case 1:
      case 3: v = PlayerInfo_IsExistPartsShop(player, q, id); break;
      case 6: v = true; break;
      default: break;
    }
    // An initial part left out of modes 4 and 5 must not come back through this second lookup.
    if (!v && fallback && !excluded) v = PlayerInfo_IsExistPartsReposit(player, q, id);
    if ((slot == 14 || slot == 15) && !weapon_flag(rec)) continue;
    if (v) append(table, kind * 1000 + r);
  }
  if (table->count == 0 && (low == 3 || low == 4)) append(table, kind * 1000);
}

void DF_MPART_MakeIDTableQv(MPartIDTable* table, int mode, int player, int kind, int slot) {
  DF_MPART_MakeIDTable_rkpeq = slot;
  DF_MPART_MakeIDTable(table, mode, player, kind, slot);
  DF_MPART_MakeIDTable_rkpeq = -1;
}

int DF_MPART_PartID2TableIdx(const MPartIDTable* table, int index) {
  if (!table) return 0;
  for (int i = 0; i < table->count; ++i)
    if (table->entry[i].index == index) return i;
  return 0;
}

// ---- ownership ----

int DF_MPART_Buy(int player, int index, int) {
  const MPartRecord* r = index_rec(index);
  if (!r) return 0;
  // Uses the slot override that DF_MPART_BuyQv sets, as a kind alone cannot name slot 11. The
  // purchase is a change of ownership; the price is not charged here.
  const int slot = DF_MPART_MakeIDTable_rkpeq != -1 ? DF_MPART_MakeIDTable_rkpeq : kind_slot(index / 1000);
  if (!PlayerInfo_IsExistPartsShop(player, slot, r->id)) return 0;
  PlayerInfo_SetExistPartsGarage(player, slot, r->id, 1);
  return 1;
}

int DF_MPART_BuyQv(int player, int index, int slot, int amount) {
  if (slot == 11) slot = DF_MPART_IsWbackWepIdx(index) ? 10 : 11;
  DF_MPART_MakeIDTable_rkpeq = slot;
  const int r = DF_MPART_Buy(player, index, amount);
  DF_MPART_MakeIDTable_rkpeq = -1;
  return r;
}

void DF_MPART_SellQv(int player, int index, int slot) {
  if (slot == 11 && index >= 10000 && index <= 10999) slot = DF_MPART_IsWbackWepIdx(index) ? 10 : 11;
  const MPartRecord* r = index_rec(index);
  if (!r) return;
  PlayerInfo_SetExistPartsShop(player, slot, r->id, 1);
  // Clears the used mark and the five tune levels, so that the part does not keep them if it is
  // bought again.
  PlayerInfo_SetPartsUsed(player, slot, r->id, 0);
  for (int level = 0; level < 5; ++level) PlayerInfo_SetPartsTuneLv(player, slot, r->id, level, 0);
}

int DF_MPART_GetPartCountQv(int shop, int player, int trueId, int slot) {
  if (trueId < 0) return 0;
  if (slot == -1) slot = kind_slot(trueId / 1000);
  const int id = trueId % 1000;
  const int on = shop ? PlayerInfo_IsExistPartsShop(player, slot, id) : PlayerInfo_IsExistPartsGarage(player, slot, id);
  return on ? 1 : 0;
}

int Mpart_GetAssmblyPartsPrice(int player, const uint16_t* ids) {
  if (!ids) return 0;
  uint32_t sum = 0;
  for (int slot = 0; slot < PLAYERINFO_PART_KINDS; ++slot) {
    // ids is read for 16 slots, so the last slot takes the fixed ID 32 instead of reading a
    // seventeenth entry.
    const int id = slot < 16 ? ids[slot] : 32;
    if (id > 255) continue;
    if (!PlayerInfo_IsExistPartsGarage(player, slot, id) && !PlayerInfo_IsExistPartsReposit(player, slot, id)) continue;
    // The price of the row holding the ID byte; an ID byte no row has is worth nothing.
    const int kind = s_mpart_rkpeq2kind[slot];
    const MPartRecord* r = row_rec(kind, map_row(kind, id));
    if (!r || r->id != id) continue;
    const uint32_t price = uint32_t(r->price);
    // A used part counts nine tenths, rounded down: 1005 * 9 / 10 is 904.
    sum += PlayerInfo_IsPartsUsed(player, slot, id) ? price * 9u / 10u : price;
  }
  return int(sum);
}

// ---- defaults and corrections ----

void DF_MPART_SetShopDefault() {
  std::memset(s_shopBuf, 0, sizeof s_shopBuf);
  if (!File_ReadFit(MPART_SHOP_FILE, s_shopBuf, sizeof s_shopBuf, 1) || !File_GetResult()) return;
  for (int player = 0; player < 2; ++player) {
    for (int kind = 0; kind < MPART_KINDS; ++kind) {
      // The second Back row of the file (row 11) is not read.
      const uint8_t* cells = s_shopBuf + 32 * (kind <= 10 ? kind : kind + 1);
      for (int c = 0; c < 32; ++c) {
        const int id = cells[c];
        if (!id) continue;
        const int row = map_row(kind, id);
        if (row == 0 || !row_rec(kind, row)) continue;
        PlayerInfo_AddShopParts(player, kind_slot(kind), id);
        // A weapon without the flag is stocked under slot 11 as well as 10, the two slots that
        // kind 10 serves.
        if (kind == 10 && !DF_MPART_IsWbackWep(10000 + id)) PlayerInfo_AddShopParts(player, 11, id);
      }
    }
  }
}

void DF_MPART_SetAsmDefault() {
  for (int player = 0; player < 2; ++player)
    for (int kind = 0; kind < MPART_KINDS; ++kind)
      for (int id = 0; id < 128; ++id) {
        if (MSecretPartsMng_IsSecretParts(kind, id)) continue;
        if (first_row_with(kind, id) > 0) MUtil_AddParts(player, kind_slot(kind), id);
      }
  if (hook_mpart_asm_default) hook_mpart_asm_default();
}

void DF_MPART_CorrectPlayerParts(int player) {
  for (int id = 1; id < 256; ++id) {
    if (!PlayerInfo_IsExistParts(player, 11, id)) continue;
    // Flagged weapons are kept under slot 10, where DF_MPART_BuyQv and the lists look for them, so
    // a garage record under slot 11 is removed.
    if (DF_MPART_IsWbackWep(10000 + id)) PlayerInfo_SetExistPartsGarage(player, 11, id, 0);
  }
}
