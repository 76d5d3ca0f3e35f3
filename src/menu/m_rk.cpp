/*
 * Converts between the players' saved assemblies, which hold part IDs, and the menu's mech
 * records, which hold catalogue numbers (kind x 1000 + row), and gives those records models, pose
 * and fades. InitWork has to lay out the records first; until then the lookups by player and slot
 * give null. Init writes defaults into the saved side, SetAll loads the records from it and orders
 * them for drawing, and SetPlayerInfo writes one back. SetData then turns part numbers into models
 * and PartsRead arms the reading. Reads and fades do not run here: the functions store a step or
 * frame function in the record for later calls.
 */
#include "src/menu/m_rk.h"

#include <cstring>

#include "src/hdd/loader.h"
#include "src/main/playerinfo.h"
#include "src/menu/mdata.h"
#include "src/menu/menu.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpart.h"

gptr<stMenuRK> M_RKTable[M_RK_PLAYERS];
gptr<stMenuRK> M_RKp[M_RK_PLAYERS * M_RK_SLOTS];
gptr<stMRKMission> M_RKMissionTable;

namespace {

// Byte offsets of a saved assembly.
constexpr int k_asm_colour = 0x20;
// 32 bytes of IDs and 208 bytes of colours come before it: 0x20 + 0xD0 = 0xF0. The option mask
// follows at 0xF4 and the 40 tune bytes at 0xF8, which ends the assembly at 288.
constexpr int k_asm_aux = 0xF0;
constexpr int k_asm_tune = 0xF8;
static_assert(k_asm_colour + sizeof(PARTS_COLOR_ST) == k_asm_aux);
static_assert(offsetof(StAssemblyInfo, optionalParts) == 0xF4 && k_asm_tune + M_RK_TUNE_BYTES == 288);

// Menu row of each saved weapon choice (byte 0 of saved rows 7-12).
constexpr int k_wep_rows[6][2] = {{7, 9}, {8, 10}, {9, 5}, {10, 6}, {11, 7}, {12, 8}};

// Part kind of each equip index. Both back units (10, 11) share kind 10, and a spare shares the
// kind of the hand weapon on its side (12 and 14: kind 11; 13 and 15: kind 12).
const int8_t s_mrm_miss_kind[M_RK_EQUIPS] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11, 12, 11, 12};
// Skips the part indexes that are not saved: the hands (3, 4), the second halves of the inside and
// extension pairs (11, 13) and the options (20).
const int8_t mrm_equip2idx[M_RK_EQUIPS] = {0, 1, 2, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 17, 18, 19};
// The inverse of the table above. The skipped indexes give 0, which is also the head's equip
// index, so a caller cannot tell the two apart.
const int8_t mrm_idx2equip[20] = {0, 1, 2, 0, 0, 3, 4, 5, 6, 7, 8, 0, 9, 0, 10, 11, 12, 13, 14, 15};
// Gives the first place a kind can take: a back unit gives 14 even when it is worn at 15, and kind
// 11 gives the hand (16), not the spare (18).
const int8_t mrm_kind2idx[MPART_KINDS] = {0, 1, 2, 5, 6, 7, 8, 9, 10, 12, 14, 16, 17, 20};
const int8_t mrm_tune_slot[M_RK_TUNE_PARTS] = {0, 1, 2, 5, 6, 7, 8, 9};

constexpr float k_pi = 3.14159265358979323846f;

// n must be a power of two for the mask to work: with n = 16, 0x1001 becomes 0x1010 and 0x1010
// stays.
uint8_t* align_up(void* p, uintptr_t n) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<uint8_t*>((a + n - 1) & ~(n - 1));
}

bool valid_player_slot(int player, int slot) {
  return player >= 0 && player < M_RK_PLAYERS && slot >= 0 && slot < M_RK_SLOTS;
}

stMenuRK* record(int player, int slot) {
  if (!valid_player_slot(player, slot) || !M_RKTable[player]) return nullptr;
  return M_RKTable[player].get() + slot;
}

uint8_t* saved(int player, int slot) {
  return reinterpret_cast<uint8_t*>(PlayerInfo_GetAssemblyInfo(player, slot));
}

// The value is signed, so stored bytes FF FF read as -1; GetPlayerInfo relies on this to catch
// negative IDs.
int16_t rd16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void wr16(uint8_t* p, int v) {
  const int16_t w = int16_t(v);
  std::memcpy(p, &w, 2);
}

// The ID byte of a part number, 0 when its row is not in the catalogue.
int id_of(int partNo) {
  if (partNo < 0) return 0;
  const int id = DF_MPART_Index2TrueID(partNo / 1000, partNo);
  return id < 0 ? 0 : id;
}

// The five tune levels of each tunable part, whose number part(t) gives (row 0: none).
template <class PartOf>
void tune_levels(uint8_t* out, int player, PartOf part) {
  for (int t = 0; t < M_RK_TUNE_PARTS; ++t) {
    const int no = part(t);
    // Row 0 and a number missing from the catalogue both end as -1, and their five levels are
    // written as 0 instead of being left stale. Level k of part t lands at 5t + k, for example
    // slot 3 of part 2 at byte 13.
    const int id = no > 0 && no % 1000 ? DF_MPART_Index2TrueID(no / 1000, no) : -1;
    for (int k = 0; k < 5; ++k) out[5 * t + k] = id >= 0 ? uint8_t(PlayerInfo_GetPartsTuneLv(player, t, id, k)) : 0;
  }
}

int model_part(const gptr<_stMModel>* table, int t) {
  const _stMModel* m = table[mrm_tune_slot[t]];
  return m ? m->id : 0;
}

// The read on the model's data is broken off before the model goes, since withData deletes that
// data too. Clearing the handle lets a later reset pass over it.
void delete_model(gptr<_stMModel>& m, bool withData) {
  if (!m) return;
  if (m->slot) DF_MMD_ReadBreak(m->slot);
  if (withData) DF_MMODEL_DeleteModelAndMMD(m);
  else DF_MMODEL_DeleteModel(m);
  m = nullptr;
}

// Releases models and connection data, then zeroes the record except for equipment, options,
// colours and the slot and player numbers. Pose, flags, fades and tune levels are lost; with
// M_RK_POSE_SET gone, SetData works on the mech again.
void mrm_reset(stMenuRK* mech, bool withData) {
  if (!mech) return;
  for (auto& m : mech->model) delete_model(m, withData);
  for (auto& m : mech->tmpModel) delete_model(m, withData);
  // The trial may point at the same connection block as the mech itself; the address test keeps
  // that block from being freed twice.
  if (mech->tmpConnData && mech->tmpConnData.addr != mech->connData.addr) DF_MMM_Free(0, mech->tmpConnData);
  if (mech->connData) DF_MMM_Free(0, mech->connData);
  stMenuRK keep;
  std::memcpy(&keep, mech, sizeof keep);
  std::memset(mech, 0, sizeof *mech);
  std::memcpy(mech->partNo, keep.partNo, sizeof keep.partNo);
  mech->optMask = keep.optMask;
  mech->optMask2 = keep.optMask2;
  mech->optAux = keep.optAux;
  std::memcpy(mech->camo, keep.camo, sizeof keep.camo);
  mech->color = keep.color;
  mech->slot = keep.slot;
  mech->player = keep.player;
  // The zero left by the memset would be a valid index, so "no trial" has to be written
  // explicitly.
  mech->tmpIdx = 255;
  mech->colorp = &mech->color;
}

// A model on the part's model data (loaded or a new unread entry), not bound yet.
_stMModel* model_on(stMMDSlot* data) {
  // The model takes its id from the data entry, which is the part number that model_part later
  // uses to look up tune levels.
  if (!data) return nullptr;
  _stMModel* m = DF_MMODEL_GetNewModel(nullptr);
  if (!m) return nullptr;
  m->slot = data;
  m->kind = data->kind;
  m->id = data->id;
  return m;
}

// Callers set fadeFrom and fadeTo themselves; this restarts the count and makes the fade the
// mech's frame function.
void start_fade(stMenuRK* mech, int frames, float drift, int16_t state) {
  mech->fadeCount = 0;
  mech->fadeFrames = int16_t(frames);
  mech->fadeDrift = drift;
  mech->fadeState = state;
  mech->frameFn = __OneRK_PlayFade;
}

}  // namespace

namespace {
// Offsets in the menu manager's record.
constexpr int k_mng_conn_override = 0xC0;
constexpr int k_mng_emblem_player = 0xC1;
constexpr int k_mng_pause = 0xC2;
constexpr int k_mng_held_mech = 0xC4;
uint8_t* mng_bytes() { return reinterpret_cast<uint8_t*>(&MenuMng); }
}  // namespace

// Returns a reference into the manager's own bytes, so assigning to the result changes MenuMng
// directly.
uint8_t& mrm_conn_override() { return mng_bytes()[k_mng_conn_override]; }
uint8_t& mrm_emblem_player() { return mng_bytes()[k_mng_emblem_player]; }
uint8_t& mrm_pause() { return mng_bytes()[k_mng_pause]; }
stMenuRK* mrm_held_mech() {
  gptr<stMenuRK> p;
  std::memcpy(&p, mng_bytes() + k_mng_held_mech, sizeof p);
  return p;
}
void mrm_set_held_mech(stMenuRK* mech) {
  const gptr<stMenuRK> p = mech;
  std::memcpy(mng_bytes() + k_mng_held_mech, &p, sizeof p);
}

// Forgets the pointers without touching the memory behind them. Lookups give null afterwards,
// until InitWork runs again.
void DF_M_RK_Clear() {
  for (auto& t : M_RKTable) t = nullptr;
  for (auto& p : M_RKp) p = nullptr;
  M_RKMissionTable = nullptr;
}

// ---- numberings ----

int DF_M_RK_EquipIDX2IDX(int equip) { return equip >= 0 && equip < M_RK_EQUIPS ? mrm_equip2idx[equip] : 0; }

int DF_M_RK_IDX2EquipIDX(int index) { return index >= 0 && index < 20 ? mrm_idx2equip[index] : 0; }

// Example: 11005 is kind 11, which gives index 16. Unknown kinds give 0, the head.
int DF_M_RK_PartID2IDX(int partNo) {
  const int kind = partNo / 1000;
  return kind >= 0 && kind < MPART_KINDS ? mrm_kind2idx[kind] : 0;
}

// Equip indexes 0-7 and the tunable parts name the same parts in the same order, so the number
// passes through unchanged.
int M_RK_eRkPartsEquip_to_eRkTuneParts(int equip) { return equip >= 0 && equip < 8 ? equip : 0; }

uint8_t* M_RK_GetWepColorFromRKPEQ(int equip, MENU_RK_COLOR_ST* color) {
  if (!color) return nullptr;
  int row = 5;
  switch (equip) {
    case 10: row = 9; break;
    case 11: row = 10; break;
    case 12: row = 5; break;
    case 13: row = 6; break;
    case 14: row = 7; break;
    case 15: row = 8; break;
    default: break;
  }
  return color->row[row];
}

void DF_M_RK_PARTS_COLOR_STtoMENU_RK_COLOR_ST(MENU_RK_COLOR_ST* menu, const PARTS_COLOR_ST* parts) {
  if (!menu || !parts) return;
  std::memcpy(menu->row, parts->row, 5 * 16);
  // The choice moves from byte 0 of the saved row to byte 15 of the menu row: the pair {7, 9}
  // copies saved row 7 to menu row 9. The other bytes of the menu's weapon rows are left alone.
  for (const auto& w : k_wep_rows) menu->row[w[1]][15] = parts->row[w[0]][0];
}

// ---- set-up and conversion ----

void* DF_M_RK_InitWork(void* address) {
  // Example for an address that is a multiple of 64: the mission table takes 5 x 268 = 1340 bytes,
  // the first block starts at 1344 and ends at 4320, the second starts at 4352 and ends at 7328,
  // which is returned.
  uint8_t* p = align_up(address, 16);
  M_RKMissionTable = reinterpret_cast<stMRKMission*>(p);
  std::memset(p, 0, sizeof(stMRKMission) * M_RK_MISSIONS);
  p = align_up(p + sizeof(stMRKMission) * M_RK_MISSIONS, 64);
  for (auto& block : M_RKTable) {
    block = reinterpret_cast<stMenuRK*>(p);
    std::memset(p, 0, sizeof(stMenuRK) * M_RK_SLOTS);
    p = align_up(p + sizeof(stMenuRK) * M_RK_SLOTS, 64);
  }
  // The second block's end, not rounded.
  return reinterpret_cast<uint8_t*>(M_RKTable[1].get()) + sizeof(stMenuRK) * M_RK_SLOTS;
}

void DF_M_RK_Init(void* block) {
  const auto* colours = static_cast<const uint8_t*>(DF_MDATA_GetData(MenuMng.menuData, 2));
  for (int player = 0; player < M_RK_PLAYERS; ++player)
    for (int slot = 0; slot < M_RK_SLOTS; ++slot) {
      uint8_t* a = saved(player, slot);
      if (!a) continue;
      if (block) std::memcpy(a, block, 2 * M_RK_EQUIPS);
      else std::memset(a, 0, 2 * M_RK_EQUIPS);
      PlayerInfo_GetAssemblyInfo(player, slot)->optionalParts = 0;
      wr16(a + k_asm_aux, 0);
      if (colours) std::memcpy(a + k_asm_colour, colours + 16, sizeof(PARTS_COLOR_ST));
      else std::memset(a + k_asm_colour, 0, sizeof(PARTS_COLOR_ST));
      // Byte 0 of rows 7-12 holds the weapon colour choices, so these start at 0 whatever the
      // default colours contain.
      for (int row = 5; row < 13; ++row) a[k_asm_colour + 16 * row] = 0;
    }
  DF_MPART_SetAsmDefault();
  DF_MPART_SetShopDefault();
}

void DF_M_RK_SetAll() {
  for (int player = 0; player < M_RK_PLAYERS; ++player)
    for (int slot = 0; slot < M_RK_SLOTS; ++slot) {
      stMenuRK* rk = record(player, slot);
      if (!rk) return;
      rk->slot = int16_t(slot);
      rk->player = uint8_t(player);
      DF_M_RK_GetPlayerInfo(player, slot);
      // Runs after the record has been filled, because mission entry 0 is made from it.
      if (player == 0 && slot == 0) DF_M_RK_SetMissRK(0, rk);
    }
  for (int player = 0; player < M_RK_PLAYERS; ++player) {
    int current = PlayerInfo_GetCurrentRkNo(player);
    // A slot number from the card outside 0-2 orders from slot 0.
    if (current < 0 || current >= M_RK_SLOTS) current = 0;
    // Index 32 for player 0 and 48 for player 1.
    MenuMng.reserved4C[0x6C - 0x4C + 16 * player] = uint8_t(current);
    DF_M_RK_Select(player, current);
  }
}

// Repairs the saved assembly in place first, then fills the record from the repaired values, so
// both sides agree.
void DF_M_RK_GetPlayerInfo(int player, int slot) {
  stMenuRK* rk = record(player, slot);
  uint8_t* a = saved(player, slot);
  if (!rk || !a) return;
  StAssemblyInfo* info = PlayerInfo_GetAssemblyInfo(player, slot);
  // Repair what the card may hold: IDs the loader refuses (and negative ones) and option bits.
  bool corrected = false;
  for (int e = 0; e < M_RK_EQUIPS; ++e) {
    const int id = rd16(a + 2 * e);
    if (id >= 0 && loader_IsValidParts(loader_ConvKindMenuToLoader(s_mrm_miss_kind[e]), id)) continue;
    int repaired = 0;
    // An invalid part becomes ID 0, but a core gets a real ID: the first one found in the player's
    // garage, or 1 when there is none.
    if (e == 1) {
      repaired = 1;
      for (int c = 0; c < PLAYERINFO_PART_IDS; ++c)
        if (PlayerInfo_IsExistPartsGarage(player, 1, c)) {
          repaired = c;
          break;
        }
    }
    wr16(a + 2 * e, repaired);
    corrected = true;
  }
  for (int b = 0; b < 32; ++b)
    if ((info->optionalParts & (1u << b)) && !loader_IsValidParts(loader_ConvKindMenuToLoader(13), b + 1)) {
      info->optionalParts &= ~(1u << b);
      corrected = true;
    }
  if (corrected) MenuMng.errorFlags |= 1;

  for (int e = 0; e < M_RK_EQUIPS; ++e) {
    const int kind = s_mrm_miss_kind[e];
    const int idx = mrm_equip2idx[e];
    rk->partNo[idx] = int16_t(DF_MPART_TrueID2Index(kind, rd16(a + 2 * e)));
    // Inside and extension parts are saved once but fill two part indexes, so the second gets the
    // same number.
    if (idx == M_RK_INSIDE || idx == M_RK_EXTENSION) rk->partNo[idx + 1] = rk->partNo[idx];
  }
  rk->partNo[M_RK_RHAND] = M_RK_HAND;
  rk->partNo[M_RK_LHAND] = M_RK_HAND;
  rk->optMask = 0;
  for (int b = 0; b < 32; ++b) {
    if (!(info->optionalParts & (1u << b))) continue;
    // The saved mask counts by ID and the menu's by catalogue row, so bits move: if ID 5 sits in
    // row 2, saved bit 4 becomes menu bit 1. A result outside rows 1-31 is dropped.
    const int row = DF_MPART_TrueID2Index(13, b + 1) % 1000;
    if (row >= 1 && row <= 31) rk->optMask |= 1u << (row - 1);
  }
  rk->optAux = rd16(a + k_asm_aux);
  const auto* colours = reinterpret_cast<const PARTS_COLOR_ST*>(a + k_asm_colour);
  DF_M_RK_PARTS_COLOR_STtoMENU_RK_COLOR_ST(&rk->color, colours);
  rk->colorp = &rk->color;
  // The levels come from the player's record of each part, not from the tune bytes in the saved
  // assembly, which SetPlayerInfo writes.
  tune_levels(rk->tuneEquip, player, [rk](int t) { return int(rk->partNo[mrm_tune_slot[t]]); });
  std::memcpy(rk->tuneDraw, rk->tuneEquip, sizeof rk->tuneDraw);
  rk->camo[0] = colours->row[0][15];
  rk->camo[1] = colours->row[1][15];
  rk->camo[2] = colours->row[2][15];
  // Row 3 is passed over because it is the arms' second row; the legs are row 4.
  rk->camo[3] = colours->row[4][15];
}

void DF_M_RK_SetPlayerInfo(int player, int slot) {
  const stMenuRK* rk = record(player, slot);
  uint8_t* a = saved(player, slot);
  if (!rk || !a) return;
  // The hands and the second halves of pairs have no equip index and so are not written;
  // GetPlayerInfo rebuilds them.
  for (int e = 0; e < M_RK_EQUIPS; ++e) wr16(a + 2 * e, id_of(rk->partNo[mrm_equip2idx[e]]));
  uint32_t mask = 0;
  for (int b = 0; b < 31; ++b) {
    if (!(rk->optMask & (1u << b))) continue;
    const int id = DF_MPART_Index2TrueID(13, b + 1);
    if (id >= 1 && id <= 32) mask |= 1u << (id - 1);
  }
  PlayerInfo_GetAssemblyInfo(player, slot)->optionalParts = mask;
  wr16(a + k_asm_aux, rk->optAux);
  auto* colours = reinterpret_cast<PARTS_COLOR_ST*>(a + k_asm_colour);
  std::memcpy(colours->row, rk->color.row, 5 * 16);
  for (const auto& w : k_wep_rows) colours->row[w[0]][0] = rk->color.row[w[1]][15];
  std::memcpy(a + k_asm_tune, rk->tuneEquip, M_RK_TUNE_BYTES);
  // Has to follow the copy of rows 0-4, which also overwrites the 16th bytes. The arms' flag goes
  // to both of their rows.
  colours->row[0][15] = rk->camo[0];
  colours->row[1][15] = rk->camo[1];
  colours->row[2][15] = rk->camo[2];
  colours->row[3][15] = rk->camo[2];
  colours->row[4][15] = rk->camo[3];
}

void DF_M_RK_Select(int player, int firstSlot) {
  if (player < 0 || player >= M_RK_PLAYERS || !M_RKTable[player]) return;
  // The double modulo also brings negative numbers into 0-2: -1 gives 2, and the order is then 2,
  // 0, 1. Player 1's mechs take entries 3-5.
  const int first = (firstSlot % M_RK_SLOTS + M_RK_SLOTS) % M_RK_SLOTS;
  for (int k = 0; k < M_RK_SLOTS; ++k) M_RKp[M_RK_SLOTS * player + k] = M_RKTable[player].get() + (first + k) % M_RK_SLOTS;
}

// A source that is still being read is refused and dst stays as it was. Otherwise dst is zeroed
// without releasing what it held, so it should be reset beforehand.
void DF_M_RK_Copy(stMenuRK* dst, const stMenuRK* src) {
  if (!dst || !src || (src->flags & M_RK_READING)) return;
  std::memset(dst, 0, sizeof *dst);
  std::memcpy(dst->pos, src->pos, sizeof dst->pos);
  std::memcpy(dst->rot, src->rot, sizeof dst->rot);
  std::memcpy(dst->scale, src->scale, sizeof dst->scale);
  dst->connNo = src->connNo;
  dst->connKind = src->connKind;
  dst->connData = src->connData;  // shared, not duplicated
  dst->eqFlags = src->eqFlags;
  dst->frameFn = src->frameFn;
  dst->color = src->color;
  // Must point at the copy's own colours; the source's pointer would tie the two mechs together.
  dst->colorp = &dst->color;
  dst->bright = 128;
  std::memcpy(dst->camo, src->camo, sizeof dst->camo);
  dst->flags = uint8_t((src->flags & ~(M_RK_TRIAL_SHOWN | M_RK_TURNING)) | M_RK_COPY);
  dst->flagsWord = src->flagsWord;
  for (int i = 0; i < M_RK_PARTS; ++i) {
    dst->partNo[i] = src->partNo[i];
    const _stMModel* m = src->model[i];
    // The copy gets model objects of its own on the source's model data, so nothing is looked up
    // or reserved again.
    if (m && m->slot && src->partNo[i] % 1000 != 0) dst->model[i] = model_on(m->slot);
  }
  __OneRK_SetPartsTable(dst, dst->drawModel);
  __OneRK_ReadAll_SetAllParts(dst);
}

void DF_M_RK_Reset(stMenuRK* mech) { mrm_reset(mech, false); }

void DF_M_RK_Reset2(stMenuRK* mech) { mrm_reset(mech, true); }

// ---- pose, reading and fades ----

void DF_M_RK_SetData(stMenuRK* mech) {
  if (!mech || (mech->flags & M_RK_POSE_SET)) return;
  const float pos[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // Slots stand a third of a turn apart: slot 0 faces pi, slot 1 5pi/3 and slot 2 7pi/3.
  const float rot[4] = {0.0f, float(mech->slot) * (2.0f * k_pi / 3.0f) + k_pi, 0.0f, 0.0f};
  std::memcpy(mech->pos, pos, sizeof pos);
  std::memcpy(mech->rot, rot, sizeof rot);
  for (float& s : mech->scale) s = 1.0f;
  mech->bright = 128;
  mech->fadeDrift = 0.0f;
  for (auto& m : mech->model) {
    if (m) DF_MMODEL_DeleteModel(m);
    m = nullptr;
  }
  for (int i = 0; i < M_RK_OPTION; ++i) {
    const int no = mech->partNo[i];
    // The hands (15000) divide evenly by 1000 and are passed over here together with empty places.
    if (no <= 0 || no % 1000 == 0) continue;
    stMMDSlot* data = DF_MMD_GetMMD(1, no);
    // With no entry for this part yet, a new one is reserved and labelled for a later read. If
    // none can be had, the place stays without a model.
    if (!data && (data = DF_MMD_GetNewMMD(nullptr))) {
      data->kind = 1;
      data->id = no;
    }
    mech->model[i] = model_on(data);
  }
  __OneRK_SetPartsTable(mech, mech->drawModel);
  mech->flags |= M_RK_VISIBLE | M_RK_POSE_SET;
  mech->fadeState = M_RK_STEADY;
  mech->frameFn = __OneRK_PlayBasic;
}

// Hides the mech and arms the step function; nothing is read during this call. A null mech gives
// -1, like one already reading.
int DF_M_RK_PartsRead(stMenuRK* mech) {
  if (!mech || (mech->flags & M_RK_READING)) return -1;
  std::memset(mech->texState, 0, sizeof mech->texState);
  std::memset(mech->texSlot, 0, sizeof mech->texSlot);
  mech->flags = uint8_t((mech->flags & ~(M_RK_VISIBLE | M_RK_FLAG7)) | M_RK_READING);
  mech->readStep = 0;
  mech->stepFn = __OneRK_ReadAll;
  return 1;
}

int DF_M_RK_AllCheckReading(int player) {
  for (int slot = 0; slot < M_RK_SLOTS; ++slot) {
    const stMenuRK* rk = record(player, slot);
    if (rk && (rk->flags & M_RK_READING)) return 1;
  }
  return 0;
}

void DF_M_RK_SetFadeIn(stMenuRK* mech, int frames, float drift) {
  if (!mech) return;
  mech->flags |= M_RK_VISIBLE;
  mech->bright = 0;
  mech->fadeFrom = 0;
  mech->fadeTo = 128;
  start_fade(mech, frames, drift, M_RK_FADING_IN);
}

// Starts from the current brightness, so a mech caught at 50 rises from 50 to 128 instead of
// dropping to black first.
void DF_M_RK_SetFadeInNatural(stMenuRK* mech, int frames, float drift) {
  if (!mech) return;
  mech->flags |= M_RK_VISIBLE;
  mech->fadeFrom = mech->bright;
  mech->fadeTo = 128;
  start_fade(mech, frames, drift, M_RK_FADING_IN);
}

// The visible flag is left set, so the mech can still be drawn while it darkens.
void DF_M_RK_SetFadeOut(stMenuRK* mech, int frames, float drift) {
  if (!mech) return;
  mech->fadeFrom = mech->bright;
  mech->fadeTo = 0;
  start_fade(mech, frames, drift, M_RK_FADING_OUT);
}

// ---- tune levels ----

void M_RK_UpdateTuneStat(stMenuRK* mech, int which) {
  // A mech without a player keeps its old levels, as there is no record to look them up in.
  if (!mech || mech->player >= M_RK_PLAYERS) return;
  const gptr<_stMModel>* table = which ? mech->model : mech->drawModel;
  tune_levels(which ? mech->tuneEquip : mech->tuneDraw, mech->player,
              [table](int t) { return model_part(table, t); });
}

void M_RK_GetTuneStatFromPlayerInfo(uint8_t* out, const stMenuRK* mech, int player, int, int which) {
  if (!out || !mech) return;
  const gptr<_stMModel>* table = which ? mech->model : mech->drawModel;
  tune_levels(out, player, [table](int t) { return model_part(table, t); });
}

// Works from the part numbers, so it gives levels even before the mech has models. out must hold
// 40 bytes.
void M_RK_GetTuneStatFromPlayerInfoByPartId(uint8_t* out, const stMenuRK* mech, int player) {
  if (!out || !mech) return;
  tune_levels(out, player, [mech](int t) { return int(mech->partNo[mrm_tune_slot[t]]); });
}
