// Player records: the parts and mechs of each player, stored whole in saves.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int PLAYERINFO_PART_KINDS = 17;
constexpr int PLAYERINFO_PART_IDS = 256;
constexpr int PLAYERINFO_MECHS = 3;
constexpr int PLAYERINFO_NAME_BYTES = 48;  // zero padded, no guaranteed terminator
constexpr int ASSEMBLY_PART_SLOTS = 16;

// A saved mech assembly: part ids by slot and the optional parts (bit b = optional part b + 1).
struct StAssemblyInfo {
  uint16_t parts[ASSEMBLY_PART_SLOTS];
  uint8_t eyeColour[3];  // red, green, blue of a generated opponent's eye glow (provisional place)
  uint8_t r023[0xF4 - 0x23];
  uint32_t optionalParts;
  uint8_t r0F8[0x120 - 0xF8];
};
static_assert(sizeof(StAssemblyInfo) == 288 && offsetof(StAssemblyInfo, optionalParts) == 0xF4);

// A parts state word: five 4-bit tuning levels, the state and the used bit.
constexpr uint32_t PARTS_STATE_SHIFT = 20;
constexpr uint32_t PARTS_STATE_MASK = 3u << PARTS_STATE_SHIFT;
constexpr uint32_t PARTS_USED_BIT = 1u << 22;
enum : int { PARTS_NONE = 0, PARTS_GARAGE = 1, PARTS_SHOP = 2, PARTS_REPOSIT = 3 };

struct StPlayerInfo {
  StAssemblyInfo assembly[PLAYERINFO_MECHS];
  uint32_t parts[PLAYERINFO_PART_KINDS][PLAYERINFO_PART_IDS];
  char rkName[PLAYERINFO_MECHS][PLAYERINFO_NAME_BYTES];
  uint8_t currentRk;
  uint8_t r47F1[15];
};
static_assert(sizeof(StPlayerInfo) == 0x4800);
static_assert(offsetof(StPlayerInfo, parts) == 0x360 && offsetof(StPlayerInfo, rkName) == 0x4760);
static_assert(offsetof(StPlayerInfo, currentRk) == 0x47F0);

extern StPlayerInfo s_playerinfo[4];

// Player n 0 to 3, part kind 0 to 16, part id 0 to 255, mech 0 to 2: other values read 0 (or
// an all-zero name or assembly) and write nothing.
int PlayerInfo_Init();
int PlayerInfo_InitPlayer(int n);
void PlayerInfo_Load(int n, const void* src);
void PlayerInfo_Save(int n, void* dst);
// Up to the terminator or 48 bytes, zero-filled to 48.
void PlayerInfo_SetRkName(int n, int m, const char* text);
const char* PlayerInfo_GetRkName(int n, int m);
void PlayerInfo_SetCurrentRkNo(int n, int m);
int PlayerInfo_GetCurrentRkNo(int n);
StAssemblyInfo* PlayerInfo_GetAssemblyInfo(int n, int m);
int PlayerInfo_GetAssemblyPartsId(int n, int m, int slot);

// Shop state only for a part that has none.
void PlayerInfo_AddShopParts(int n, int kind, int id);
// State = garage / shop / repository when f is non-zero, else none.
void PlayerInfo_SetExistPartsGarage(int n, int kind, int id, int f);
void PlayerInfo_SetExistPartsShop(int n, int kind, int id, int f);
void PlayerInfo_SetExistPartsReposit(int n, int kind, int id, int f);
void PlayerInfo_SetPartsUsed(int n, int kind, int id, int f);
// Tuning level 0 to 4 = v & 15; other levels do nothing.
void PlayerInfo_SetPartsTuneLv(int n, int kind, int id, int level, int v);
int PlayerInfo_IsExistParts(int n, int kind, int id);
int PlayerInfo_IsExistPartsGarage(int n, int kind, int id);
int PlayerInfo_IsExistPartsShop(int n, int kind, int id);
int PlayerInfo_IsExistPartsReposit(int n, int kind, int id);
int PlayerInfo_IsPartsUsed(int n, int kind, int id);
int PlayerInfo_GetPartsTuneLv(int n, int kind, int id, int level);
// The sum of the five tuning levels x 10.
int PlayerInfo_GetPartsTuneRate(int n, int kind, int id);
