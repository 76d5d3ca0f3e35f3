// Model blocks as the stage, part and menu loaders read them, each into a cleared model and
// bounded by the end of its buffer: OMD geometry (in place and gathered into external memory),
// TP2 polygon models, HMD hit models, MIX motion sets and MI2 motions; a motion set then played
// through its frames as the stage gimmicks and events play theirs.
// Input: a byte choosing the kind, then the block.
#include <cstring>

#include "src/gfx/anim.h"
#include "src/gfx/mdlfile.h"
#include "src/gfx/model.h"
#include "src/main/memm.h"
#include "tests/fuzz/fuzz.h"

namespace {
StModel* fresh_model() {
  auto* m = static_cast<StModel*>(Memm_Alloc(1, sizeof(StModel), 16));
  if (m) std::memset(m, 0, sizeof *m);
  return m;
}
}  // namespace

FUZZ_TARGET(model) {
  if (!size) return 0;
  const int kind = data[0] % 7;
  if (!Memm_AllocStageBuffer(0x40000)) return 0;
  uint8_t* block = fuzz_place(0, data + 1, size - 1);
  uint8_t* end = block + (size - 1);
  StModel* m = fresh_model();
  switch (kind) {
    case 0:
      DF_ReadOMDPointer(block, m, 0, end);
      break;
    case 1:
      DF_ReadOMDPointer(block, m, 1, end);
      break;
    case 2: {
      // Three areas of external memory as the mech loader sets them up, each of its own size.
      OmdMemSetSt set{};
      set.table = fuzz_room(1, 4096);
      set.table_end = set.table.get() + 4096;
      set.rest = fuzz_room(2, 8192);
      set.rest_end = set.rest.get() + 8192;
      set.packet = fuzz_room(3, 65536);
      set.packet_end = set.packet.get() + 65536;
      void* next = tp2_ReadOmdPointer_ExtMemFirst(block, m, 0, &set, end);
      if (next && next < end) tp2_ReadOmdPointer_ExtMemAdd(m, next, &set, end);
      break;
    }
    case 3:
      DF_ReadTP2Pointer(block, m, 0, end);
      break;
    case 4:
      DF_ReadHMDPointer(block, m, end);
      break;
    case 5:
      if (Anim_ReadMixPointer(block, m, 1, end)) {
        for (int motion = 0; motion < 3; ++motion) {
          Anim_SetAnimId(m, motion);
          for (int f = 0; f < 40 && !Anim_IsEndTod(m); ++f) Anim_AnimMi2TodUpdate(m);
          Anim_AnimMi2TodUpdateReverse(m);
          Anim_AnimMi2TodUpdateN(m);
        }
      }
      break;
    case 6:
      Anim_ReadMi2Pointer(block, m, 1, end);
      break;
  }
  Memm_Reset();
  return 0;
}
