/*
 * Builds weapon records and bound part models for menu tests. Each make() puts the model, its slot
 * and its data block into one low-memory allocation, which the PartObjects destructor frees, so a
 * returned model must not be used after its PartObjects is gone.
 */
#include "tests/support/menu_mech_parts.h"

#include "runtime/plat/lowmem.h"
#include "src/menu/mdata.h"
#include "src/menu/mmd.h"
#include "src/menu/mmodel.h"
#include "tests/support/menu_data.h"

namespace mechfix {

Record weapon_record(int attack, int rounds, int kind, int group, float range, int flags) {
  Record r(96);
  r.u8(3, kind).u16(4, rounds).u8(8, group).u8(24, flags).u16(26, attack).f32(88, range);
  return r;
}

PartObjects::~PartObjects() {
  for (auto& [p, n] : blocks_) plat_low_free(p, n);
}

_stMModel* PartObjects::make(int partNo, const std::optional<std::string>& param,
                             const std::optional<std::string>& weapon1, const std::optional<std::string>& weapon2) {
  // Missing entries are dropped only from the end: weapon2 without weapon1 still gives three
  // entries, the middle one empty.
  std::vector<std::optional<std::string>> entries{param, weapon1, weapon2};
  while (!entries.empty() && !entries.back()) entries.pop_back();
  const std::string block = entries.empty() ? std::string() : menufix::mdata_block(entries);
  // The 16 extra bytes leave room for rounding the data offset up, which adds at most 15, as when
  // 100 becomes 112.
  const size_t bytes = sizeof(_stMModel) + sizeof(stMMDSlot) + 16 + block.size();
  auto* mem = static_cast<uint8_t*>(plat_low_alloc(bytes));
  blocks_.emplace_back(mem, bytes);
  auto* model = new (mem) _stMModel{};
  auto* slot = new (mem + sizeof(_stMModel)) stMMDSlot{};
  uint8_t* data = mem + ((sizeof(_stMModel) + sizeof(stMMDSlot) + 15) & ~size_t{15});
  slot->kind = 1;
  slot->id = partNo;
  slot->used = 1;
  slot->dataSet = 1;
  model->kind = 1;
  model->id = partNo;
  model->flags = MMODEL_USED | MMODEL_VISIBLE | MMODEL_DATA_SET;
  model->slot = slot;
  if (!block.empty()) {
    std::memcpy(data, block.data(), block.size());
    slot->partInfo = data;
    slot->partInfoCount = int8_t(entries.size());
    model->partName = static_cast<uint8_t*>(DF_MDATA_GetData(data, 0));
  }
  return model;
}

}  // namespace mechfix
