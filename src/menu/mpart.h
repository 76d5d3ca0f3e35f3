// The parts catalogue: every part the menus know (name, price, ID byte, classification and
// flags) in 14 part kinds, sorted and indexed at each menu start, the conversions between a
// part's numberings, the part lists of the screens and the moves between ownership states.
//
// Numberings: index = kind x 1000 + row of the sorted kind block (row 0 is the kind's none
// entry); true ID = kind x 1000 + ID byte; model file = 42100 + 300 x kind + ID byte - 1.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct _stMModel;

constexpr int MPART_KINDS = 14;
constexpr int MPART_RECORD_BYTES = 32;
constexpr int MPART_BLOCK_HEAD = 16;
constexpr int MPART_FILE_HEAD = 16;
constexpr uint32_t MPART_IMAGE_MAX = 0x20000;  // the catalogue buffer
// One map per kind, one entry per ID byte 0-255.
constexpr int MPART_MAP_ENTRIES = 256;
constexpr int MPART_MAP_BYTES = MPART_KINDS * MPART_MAP_ENTRIES;  // 3,584
constexpr int MPART_CATALOGUE_FILE = 3026;
constexpr int MPART_SHOP_FILE = 3029;
constexpr int MPART_SHOP_BYTES = 480;
constexpr int MPART_LIST_ENTRIES = 256;

// One catalogue record as the disc holds it.
struct MPartRecord {
  uint8_t r00[9];
  char name[14];
  uint8_t id;
  uint8_t category;  // first sort key; lists group rows by it
  uint8_t subCategory;
  uint8_t order;
  uint8_t slotFlag;  // bits 0-6 option slot (signed 7-bit), bit 7 weapon flag
  int32_t price;
};
static_assert(sizeof(MPartRecord) == MPART_RECORD_BYTES);

// A kind block: the record count, 12 bytes carried as they are, then the records.
struct MPartKindBlock {
  int32_t count;
  uint8_t r04[12];
  MPartRecord rec[1];
};

// The index DF_MPART_Remap builds (null before it).
extern gptr<MPartKindBlock> MPartKindTblp[MPART_KINDS];
extern gptr<uint8_t> MPartTid2Idx[MPART_KINDS];
// Equip slot used for ownership by MakeIDTable and Buy while not -1 (set only inside the Qv calls).
extern int32_t DF_MPART_MakeIDTable_rkpeq;

// A part list of a screen.
struct MPartIDEntry {
  uint16_t index;
  uint8_t present;
  uint8_t spare;
};
struct MPartIDTable {
  MPartIDEntry entry[MPART_LIST_ENTRIES];
  uint8_t player;
  uint8_t mode;
  uint8_t kind;
  int8_t count;  // signed: at most 127 entries
};
static_assert(sizeof(MPartIDTable) == 1028);

// List modes (low 16 bits) and the reposit fallback bit.
enum : int {
  MPART_LIST_GARAGE_NONE = 0,
  MPART_LIST_SHOP = 1,
  MPART_LIST_GARAGE = 2,
  MPART_LIST_SHOP_NONE = 3,
  MPART_LIST_NOT_INITIAL_NONE = 4,
  MPART_LIST_NOT_INITIAL = 5,
  MPART_LIST_ALL = 6,
  MPART_LIST_REPOSIT = 1 << 16,
};

// ---- set-up ----
// No catalogue: the index and the kind override back at their start.
void DF_MPART_Reset();
void DF_MPART_Init();
// Sorts the kind blocks of the image in place and builds the ID maps at address (3,584 bytes);
// returns the end of the map area. Blocks that do not fit the buffer or the file are empty.
void* DF_MPART_Remap(void* table, void* address);
void DF_MPART_SetAsmDefault();
void DF_MPART_SetShopDefault();
void DF_MPART_ExtPartsDispose();
// Removes weapon backs from the player's left back slot.
void DF_MPART_CorrectPlayerParts(int player);

// ---- lookups and conversions ----
int DF_MPART_TrueID2Index(int kind, int id);
// The ID byte of row index % 1000 of the kind; -1 beyond its rows.
int DF_MPART_Index2TrueID(int kind, int index);
// Record bytes 24 and 25 of the row; 0 beyond its rows.
int DF_MPART_GetCategory(int index);
int DF_MPART_GetSubCategory(int index);
// Disc file of a part's model data; base - 2 beyond the kind's rows.
int DF_MPART_ID2LsnID(int index);
// 1 with the name written, 0 with "" (none entry, bad row) or "SYS-n" (15000-15999), -1 outside
// -999..13999 (nothing written). buffer may be null.
int DF_MPART_ID2Name(int index, char* buffer);
int DF_MPART_PartsID2Name(int trueId, char* buffer);
const char* DF_MPART_GetNamePointer(int index);
int DF_MPART_GetOPPrice(int index);
int DF_MPART_GetOPSlot(int index);
uint32_t DF_MPART_Option_Index2TrueID(uint32_t rows);
int DF_MPART_IsWbackWepIdx(int index);
int DF_MPART_IsWbackWep(int trueId);
int DF_MPART_IsInitialPartIdx(int slot, int index);
int DF_MPART_GetRepositRKPEQ(int slot);
int MPart_RkpeqToMpart(int slot);
// The player's equip slot of part kind 0 to 13; -1 for any other kind.
int MPart_MpartToRkpeq(int kind);
// -1 for a null part or out; 0 for a part index outside -999..4999; else 1 with the value written.
int DF_MPART_GetConnectPrm(int number, const _stMModel* part, int32_t* out);
int DF_MPART_GetConnectMI2ID(int core, int arms, int legs);
int DF_MPART_GetConnectMI2Kind(int core, int arms, int legs);

// ---- part lists ----
void DF_MPART_MakeIDTable(MPartIDTable* table, int mode, int player, int kind, int slot);
void DF_MPART_MakeIDTableQv(MPartIDTable* table, int mode, int player, int kind, int slot);
int DF_MPART_PartID2TableIdx(const MPartIDTable* table, int index);

// ---- ownership ----
// Shop state to garage state; 0 when the part is not in the shop.
int DF_MPART_Buy(int player, int index, int amount);
int DF_MPART_BuyQv(int player, int index, int slot, int amount);
void DF_MPART_SellQv(int player, int index, int slot);
int DF_MPART_GetPartCountQv(int shop, int player, int trueId, int slot);
// Credits of an assembly's parts (16 ID bytes by equip slot) that the player holds.
int Mpart_GetAssmblyPartsPrice(int player, const uint16_t* ids);
