// The mission table: the menu mechs handed to the battle form before a sortie.
#include <cstring>
#include <initializer_list>

#include "src/main/sortie.h"
#include "src/menu/m_rk.h"
#include "src/menu/mpart.h"

int32_t M_RK_Trans = 0;

namespace {

constexpr int k_asm_colour = 0x20;
constexpr int k_asm_tune = 0xF8;
// Part kind of each equip index, and the order the transfer converts them in.
const int8_t k_miss_kind[M_RK_EQUIPS] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11, 12, 11, 12};
const int8_t k_trans_order[M_RK_EQUIPS] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 10, 11};
// Colour rows of head, core, arms and legs, and the camouflage byte of each.
const int8_t k_body_rows[4][3] = {{0, -1, 0}, {1, -1, 1}, {2, 3, 2}, {4, -1, 3}};
// Saved row (byte 0) and menu row (byte 15) of each weapon colour choice.
const int8_t k_wep_rows[6][2] = {{9, 5}, {10, 6}, {7, 9}, {8, 10}, {11, 7}, {12, 8}};

int id_byte(int kind, int partNo) {
  if (partNo < 0) return 0;
  const int id = DF_MPART_Index2TrueID(kind, partNo % 1000);
  return id < 0 ? 0 : id;
}

void fill_entry(stMRKMission& e, int entry, const stMenuRK* mech) {
  for (int k = 0; k < M_RK_EQUIPS; ++k) e.partNo[k] = mech->partNo[DF_M_RK_EquipIDX2IDX(k)];
  e.optMask = 0;
  for (int i = 0; i < 31; ++i) {
    if (!(mech->optMask & (1u << i))) continue;
    const int b = DF_MPART_Index2TrueID(13, i + 1);
    // ID bytes of 32 and above have no bit in the battle form's mask.
    if (b >= 1 && b <= 31) e.optMask |= 1u << (b - 1);
  }
  e.color = mech->color;
  std::memcpy(e.tune, mech->tuneEquip, sizeof e.tune);
  std::memcpy(e.camo, mech->camo, sizeof e.camo);
  e.target = int8_t(entry);
  e.valid = 1;
  e.done = 0;
  e.stepSlot = 0;
  e.stepState = 0;
}

void write_entry(const stMRKMission& e) {
  const int b = e.target;
  if (b < 0 || b >= SORTIE_SLOTS) return;
  StAssemblyInfo& a = g_nextstage.assembly[b];
  auto* bytes = reinterpret_cast<uint8_t*>(&a);
  uint8_t(*rows)[16] = reinterpret_cast<uint8_t(*)[16]>(bytes + k_asm_colour);
  for (int n = 0; n < M_RK_EQUIPS; ++n) {
    const int k = k_trans_order[n];
    a.parts[k] = uint16_t(id_byte(k_miss_kind[k], e.partNo[k]));
    if (n >= 4) continue;
    for (int r : {k_body_rows[n][0], k_body_rows[n][1]}) {
      if (r < 0) continue;
      std::memcpy(rows[r], e.color.row[r], 15);
      rows[r][15] = e.camo[k_body_rows[n][2]];
    }
  }
  std::memcpy(bytes + k_asm_tune, e.tune, sizeof e.tune);
  for (const auto& w : k_wep_rows) rows[w[0]][0] = e.color.row[w[1]][15];
  a.optionalParts = e.optMask;
  g_nextstage.slotWord[b] = Mpart_GetAssmblyPartsPrice(b, a.parts);
}

}  // namespace

void DF_M_RK_SetMissRK(int entry, const stMenuRK* mech) {
  if (M_RK_Trans == 1 || !mech || entry < 0 || entry >= M_RK_MISSIONS || !M_RKMissionTable) return;
  fill_entry(M_RKMissionTable[entry], entry, mech);
}

void DF_M_RK_MissionTransStart() {
  if (!M_RKMissionTable) return;
  for (int i = 0; i < M_RK_MISSIONS; ++i)
    if (M_RKMissionTable[i].valid) write_entry(M_RKMissionTable[i]);
}

int DF_M_RK_MissionTransSync() { return M_RK_Trans != 1 ? 1 : 0; }

void DF_M_RK_MissionTransForceEnd() { M_RK_Trans = 0; }
