// Six menu mechs' worth of part models: 126 instances of 8 nodes each with a running motion, played
// and packed as one menu frame does. The pair must stay under 0.5 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/plat/lowmem.h"
#include "src/menu/mdata.h"
#include "src/menu/menu.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "tests/support/menu_data.h"
#include "tests/support/mmd_writer.h"

namespace {

using namespace mmdfix;

// Times playing and packing 126 menu models that share one model file. eight_nodes describes that
// file, mmd_file serializes it, and the benchmark registers the bytes in a single slot that every
// model is bound to. A timed frame updates the matrices, then plays and packs each model in turn,
// then runs the closing update.
Mmd eight_nodes() {
  Mmd m = minimal_mmd(1);
  Node n = m.objects[0].nodes[0];
  m.objects[0].nodes.assign(8, n);
  Motion mo;
  mo.lastFrame = 59;
  for (int i = 0; i < 8; ++i) {
    MotionNode node;
    for (int k = 0; k < 4; ++k) {
      Key key;
      // Keys start at 0, 15, 30 and 45 and last 15 frames each, so together they cover frames 0 to
      // 59, matching lastFrame.
      key.start = uint16_t(15 * k);
      key.length = 15;
      key.pos[0] = float(k);
      key.rot[1] = 0.1f * float(k);
      node.keys.push_back(key);
    }
    // Links the nodes into one chain, 0 to 1 and on to 7, where -1 ends it. That is the deepest
    // hierarchy eight nodes can form.
    node.child = i + 1 < 8 ? i + 1 : -1;
    mo.nodes.push_back(node);
  }
  m.motions = {mo};
  return m;
}

void BM_MenuModels126(benchmark::State& state) {
  const size_t kMem = 8 << 20;
  uint8_t* mem = static_cast<uint8_t*>(plat_low_alloc(kMem));
  uint8_t* area = static_cast<uint8_t*>(plat_low_alloc(1 << 20));
  uint8_t* pkt = static_cast<uint8_t*>(plat_low_alloc(1 << 20));
  const std::string file = mmd_file(eight_nodes());
  uint8_t* data = static_cast<uint8_t*>(plat_low_alloc(file.size()));
  std::memcpy(data, file.data(), file.size());
  // Nine entries with data at 6 and 8; entry 6 is the one looked up below for MLightMng.
  const std::string lights = menufix::mdata_block({std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                   std::nullopt, std::string(16 + 128, '\0'), std::nullopt,
                                                   std::string(16 + 48, '\0')});
  uint8_t* menu = static_cast<uint8_t*>(plat_low_alloc(lights.size()));
  std::memcpy(menu, lights.data(), lights.size());
  MenuMng.menuData = menu;
  MLightMng = static_cast<uint8_t*>(DF_MDATA_GetData(menu, 6));

  DF_MMM_Init();
  DF_MMM_KindInit(0, mem, int(kMem / 2));
  DF_MMM_KindInit(1, mem + kMem / 2, int(kMem / 2));
  // DF_MMD_Init returns the address handed to DF_MMODEL_Init, so the model pool is placed by the
  // result of the first call and the two cannot be swapped.
  uint8_t* w = static_cast<uint8_t*>(DF_MMD_Init(area));
  DF_MMODEL_Init(w);
  stMMDSlot* slot = DF_MMD_SetData(DF_MMD_GetNewMMD(nullptr), 1, 2001, data);
  _stMModel* models[126];
  static const float one[4] = {1, 1, 1, 1};
  for (auto& m : models) {
    m = DF_MMODEL_GetNewModel(nullptr);
    DF_MMODEL_SetData(m, slot, nullptr, nullptr, one);
    DF_MMODEL_SetAnim(m, 0, 0, 1, 0);
  }
  for (auto _ : state) {
    DF_MMODEL_UpdateMatrix();
    // The packet cursor goes back to the start of pkt each frame and is then threaded through the
    // models, so one frame's packets for all 126 must fit in 1 MB.
    void* p = pkt;
    for (auto* m : models) {
      DF_MMODEL_Play(m);
      p = DF_MMODEL_MakeVu1PacketRK(p, m, nullptr, 0);
    }
    benchmark::DoNotOptimize(p);
    DF_MMODEL_Update();
  }
  // The globals are reset before the blocks are freed, so that none is left holding an address in
  // released memory.
  MModelTopp = nullptr;
  MMDTopp = nullptr;
  MMDReadTopp = MMDReadCurp = nullptr;
  MLightMng = nullptr;
  MenuMng = {};
  DF_MMM_Init();
  plat_low_free(menu, lights.size());
  plat_low_free(data, file.size());
  plat_low_free(pkt, 1 << 20);
  plat_low_free(area, 1 << 20);
  plat_low_free(mem, kMem);
}
BENCHMARK(BM_MenuModels126)->Unit(benchmark::kMicrosecond);

}  // namespace
