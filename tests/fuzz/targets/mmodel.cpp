// Menu model files (MMD) as the menus use them: parsed into a slot as a part model and as a menu
// table object, then an instance set on each, its motions played for a few frames, its colour
// tables, vertex colours, shadow and data polygons asked for, its VU1 packet built, and the
// instance and slot given back.
#include <cstring>

#include "runtime/plat/lowmem.h"
#include "src/menu/menu.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpkt.h"
#include "tests/fuzz/fuzz.h"

namespace {

constexpr int kKind1 = 1 << 20;
constexpr int kFrames = 4;

void instance(stMMDSlot* slot) {
  _stMModel* m = DF_MMODEL_GetNewModel(nullptr);
  if (!m) return;
  static const float pos[4] = {1, 2, 3, 1}, rot[4] = {0.5f, 0.25f, 0, 0}, scale[4] = {2, 2, 2, 1};
  DF_MMODEL_SetData(m, slot, pos, rot, scale);
  for (int o = 0; o < m->objectCount; ++o)
    if (slot->motionCount > 0) DF_MMODEL_SetAnim(m, o, o % slot->motionCount, o & 1, (o >> 1) & 1);
  static const uint8_t colours[16] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 3};
  DF_MMODEL_SetPartsCluts(m, colours, colours);
  DF_MMODEL_SetWepColor(m, colours);
  DF_MMODEL_SetVertColor(m, 0, 0x80402010u);
  DF_MMODEL_SetShadow(m, 0);
  for (int f = 0; f < kFrames; ++f) {
    DF_MMODEL_Play(m);
    float point[4], dir[4];
    for (int o = 0; o < m->objectCount; ++o) DF_MMODEL_GetDataPoly(m, o, 12, point, dir);
    DF_MMODEL_IsBackCannon(m);
    DF_MMODEL_IsWBackWeapon(m);
    DF_MMODEL_GetPartsName(m);
    MPktCurrentp = MPktBuff[0];
    DF_MMODEL_MakeVu1PacketRK(MPktBuff[0], m, nullptr, f & 1);
    DF_MMODEL_UpdateMatrix();
    DF_MMODEL_Update();
  }
  DF_MMODEL_DeleteModelAndMMD(m);
  DF_MMODEL_Update();
}

}  // namespace

FUZZ_TARGET(mmodel) {
  if (size < 4) return 0;
  static void* kind1 = plat_low_alloc(kKind1);
  static void* mmd_area = plat_low_alloc(256 * 1024);
  static void* models = plat_low_alloc(sizeof(_stMModel) * MMODEL_POOL + 64);
  static void* packets = plat_low_alloc(MPKT_AREAS * MPKT_AREA_BYTES + 256);
  fuzz_menu_fresh();
  DF_MMM_KindInit(1, kind1, kKind1);
  DF_MMD_Init(mmd_area);
  DF_MMODEL_Init(models);
  DF_MPKT_Init(packets);
  MenuMng = {};
  uint8_t* file = fuzz_place(0, data, size);
  // The size word cut to the bytes that arrived, as the reader that unpacked the file knows them.
  uint32_t words;
  std::memcpy(&words, file, 4);
  if (words > size) {
    const uint32_t n = uint32_t(size);
    std::memcpy(file, &n, 4);
  }
  // A weapon part (its part info read as a weapon record) and a menu table object with every code
  // of data polygon.
  static const int kKinds[2][2] = {{1, 10001}, {2, 16000}};
  for (const auto& k : kKinds) {
    stMMDSlot* slot = DF_MMD_SetData(DF_MMD_GetNewMMD(nullptr), k[0], k[1], file);
    if (!slot) continue;
    slot->id = k[1];
    instance(slot);
    DF_MMD_DeleteMMD(slot);
  }
  MMDTopp = nullptr;
  MMDReadTopp = MMDReadCurp = nullptr;
  MModelTopp = nullptr;
  return 0;
}
