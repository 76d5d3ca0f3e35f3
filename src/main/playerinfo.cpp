/*
 * Holds four fixed player records and reads or edits them through checked indices. The part
 * functions go through part_word, so a bad index gives null there, reads as 0 and writes nothing.
 * Garage, shop and repository share one two-bit field, so a part is in at most one of them; the
 * used bit and tuning levels sit in the same word and survive a change of state. Load and Save
 * copy a record byte for byte, so its layout is also the saved layout.
 */
#include "src/main/playerinfo.h"

#include <cstring>

StPlayerInfo s_playerinfo[4];

namespace {
bool player_ok(int n) { return n >= 0 && n < 4; }
bool mech_ok(int m) { return m >= 0 && m < PLAYERINFO_MECHS; }

// The state word of a part, or null for indices out of range.
uint32_t* part_word(int n, int kind, int id) {
  if (!player_ok(n) || kind < 0 || kind >= PLAYERINFO_PART_KINDS || id < 0 || id >= PLAYERINFO_PART_IDS)
    return nullptr;
  return &s_playerinfo[n].parts[kind][id];
}

int part_state(int n, int kind, int id) {
  const uint32_t* w = part_word(n, kind, id);
  // A word of 0x00200000 gives 2, PARTS_SHOP.
  return w ? int((*w & PARTS_STATE_MASK) >> PARTS_STATE_SHIFT) : PARTS_NONE;
}

void set_state(int n, int kind, int id, int state) {
  // The state is shifted in unmasked, so it must be 0 to 3 or it would spill into the used bit.
  if (uint32_t* w = part_word(n, kind, id)) *w = (*w & ~PARTS_STATE_MASK) | (uint32_t(state) << PARTS_STATE_SHIFT);
}
}  // namespace

int PlayerInfo_Init() {
  std::memset(s_playerinfo, 0, sizeof s_playerinfo);
  return 1;
}

int PlayerInfo_InitPlayer(int n) {
  if (player_ok(n)) std::memset(&s_playerinfo[n], 0, sizeof s_playerinfo[n]);
  return 1;
}

void PlayerInfo_Load(int n, const void* src) {
  if (player_ok(n)) std::memcpy(&s_playerinfo[n], src, sizeof s_playerinfo[n]);
}

void PlayerInfo_Save(int n, void* dst) {
  if (player_ok(n)) std::memcpy(dst, &s_playerinfo[n], sizeof s_playerinfo[n]);
}

void PlayerInfo_SetRkName(int n, int m, const char* text) {
  if (!player_ok(n) || !mech_ok(m)) return;
  char* name = s_playerinfo[n].rkName[m];
  // A text of 48 bytes or more fills the field and leaves no terminator.
  const size_t len = text ? strnlen(text, PLAYERINFO_NAME_BYTES) : 0;
  std::memset(name, 0, PLAYERINFO_NAME_BYTES);
  if (len) std::memcpy(name, text, len);
}

const char* PlayerInfo_GetRkName(int n, int m) {
  static const char none[PLAYERINFO_NAME_BYTES] = {};
  return player_ok(n) && mech_ok(m) ? s_playerinfo[n].rkName[m] : none;
}

void PlayerInfo_SetCurrentRkNo(int n, int m) {
  // Kept as the low byte: -1 reads back as 255, which mech_ok then rejects.
  if (player_ok(n)) s_playerinfo[n].currentRk = uint8_t(m);
}

int PlayerInfo_GetCurrentRkNo(int n) { return player_ok(n) ? s_playerinfo[n].currentRk : 0; }

StAssemblyInfo* PlayerInfo_GetAssemblyInfo(int n, int m) {
  // Another mech's assembly reads as all zeros; what a caller writes there goes nowhere.
  static StAssemblyInfo none;
  if (player_ok(n) && mech_ok(m)) return &s_playerinfo[n].assembly[m];
  // Cleared on each such call, so that what an earlier caller wrote here is not read back.
  std::memset(&none, 0, sizeof none);
  return &none;
}

int PlayerInfo_GetAssemblyPartsId(int n, int m, int slot) {
  const StAssemblyInfo* a = PlayerInfo_GetAssemblyInfo(n, m);
  return slot >= 0 && slot < ASSEMBLY_PART_SLOTS ? a->parts[slot] : 0;
}

void PlayerInfo_AddShopParts(int n, int kind, int id) {
  // Indices out of range also read as PARTS_NONE and get this far, but set_state ignores them.
  if (part_state(n, kind, id) == PARTS_NONE) set_state(n, kind, id, PARTS_SHOP);
}

// A zero f clears the shared state field, so it also removes a part that was in the shop or
// repository.
void PlayerInfo_SetExistPartsGarage(int n, int kind, int id, int f) { set_state(n, kind, id, f ? PARTS_GARAGE : PARTS_NONE); }
void PlayerInfo_SetExistPartsShop(int n, int kind, int id, int f) { set_state(n, kind, id, f ? PARTS_SHOP : PARTS_NONE); }
void PlayerInfo_SetExistPartsReposit(int n, int kind, int id, int f) { set_state(n, kind, id, f ? PARTS_REPOSIT : PARTS_NONE); }

void PlayerInfo_SetPartsUsed(int n, int kind, int id, int f) {
  if (uint32_t* w = part_word(n, kind, id)) *w = f ? *w | PARTS_USED_BIT : *w & ~PARTS_USED_BIT;
}

void PlayerInfo_SetPartsTuneLv(int n, int kind, int id, int level, int v) {
  uint32_t* w = part_word(n, kind, id);
  if (!w || level < 0 || level > 4) return;
  // Level 2 sits at bits 8 to 11; a v of 18 is stored there as 2.
  const int shift = level * 4;
  *w = (*w & ~(15u << shift)) | (uint32_t(v & 15) << shift);
}

int PlayerInfo_IsExistParts(int n, int kind, int id) { return part_state(n, kind, id) != PARTS_NONE; }
int PlayerInfo_IsExistPartsGarage(int n, int kind, int id) { return part_state(n, kind, id) == PARTS_GARAGE; }
int PlayerInfo_IsExistPartsShop(int n, int kind, int id) { return part_state(n, kind, id) == PARTS_SHOP; }
int PlayerInfo_IsExistPartsReposit(int n, int kind, int id) { return part_state(n, kind, id) == PARTS_REPOSIT; }

int PlayerInfo_IsPartsUsed(int n, int kind, int id) {
  const uint32_t* w = part_word(n, kind, id);
  return w && (*w & PARTS_USED_BIT) ? 1 : 0;
}

int PlayerInfo_GetPartsTuneLv(int n, int kind, int id, int level) {
  const uint32_t* w = part_word(n, kind, id);
  return w && level >= 0 && level <= 4 ? int((*w >> (level * 4)) & 15) : 0;
}

int PlayerInfo_GetPartsTuneRate(int n, int kind, int id) {
  int sum = 0;
  // Levels 1, 2, 0, 0 and 3 sum to 6 and give 60; the largest result is 750.
  for (int level = 0; level < 5; ++level) sum += PlayerInfo_GetPartsTuneLv(n, kind, id, level);
  return sum * 10;
}
