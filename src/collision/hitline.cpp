#include "src/collision/hitline.h"

#include "src/collision/het.h"
#include "src/collision/hit.h"
#include "src/collision/hitgeo.h"
#include "src/collision/hitwork.h"

int DF_HIT_HitProc_Line(const float* start, const float* dir, float length, float* out) {
  HitWorkUse use("DF_HIT_HitProc_Line");
  HitWorkSt& w = hit_work();
  HetLineSetup(start, dir, length);
  // Every model, not only those near the start: the callers' segments run the width of a stage.
  // The octree files every hit model and prunes the far ones; before the stage start builds it
  // the lists are walked whole (same models, same tests, so the same nearest hit).
  int hits = 0;
  if (s_pOctNodeHead) {
    hits = HetLineVisit(0);
  } else {
    for (int32_t i = 0; i < HitMapNum; ++i) hits += HetLineTestModel(HitMap[i].get(), 0);
    for (int32_t i = 0; i < HitObjNum; ++i) hits += HetLineTestModel(HitObj[i].get(), 0);
  }
  if (hits == 0) {
    w.hit = 0;
    return 0;
  }
  AddVector(out, start, w.query2);
  out[3] = start[3];
  w.hit = 1;
  CopyVector(w.pos, out);
  return 1;
}
