// The stage's cutscene pack as the stage registers it from its cutscene section (the pack's size
// checked against the section), then parsed and stepped through its cuts by the polygon
// library's player with every part of the play switched on (camera, noise, models, animations).
#include "src/main/memm.h"
#include "src/main/pgplay.h"
#include "src/polyg/polyg.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(pgb) {
  if (!Memm_AllocStageBuffer(0x40000)) return 0;
  uint8_t* section = fuzz_place(0, data, size);
  PolygInit();
  if (PolygRegist(section, section + size)) {
    _TQ_POLYG_ST& p = g_PgpMng.player;
    p.flags = POLYG_DO_MODELS | POLYG_DO_CAMERA | POLYG_DO_NOISE | POLYG_DO_ANIMS;
    if (tqPs2PolyG_InitUseOB(&p, g_PgpMng.pack.get(), nullptr) == 0) {
      int changed = 0;
      for (float dt : {0.0f, 16.7f, 50.0f, 100.0f, 1000.0f, 0.5f, 5000.0f}) {
        if (tqPs2PolyG_Calc(&p, dt, &changed) == POLYG_FAIL) break;
        tqPs2PolyG_GetPGBCut_DatArray(&p);
        for (int i = 0; i < 4; ++i) {
          tqPs2PolyG_GetPGBModelLst_DatArray(&p, i);
          tqPs2PolyG_GetPGBModelLst_DatNum(&p, i);
        }
      }
    }
  }
  PolygInit();
  Memm_Reset();
  return 0;
}
