#pragma once
// Stage models for gimmick tests: n map models at the origin, unit scale, seen by every view,
// each with its placement and stage record, installed as the stage's map models.

#include "src/gfx/model.h"
#include "src/stage/stage.h"

namespace stagefix {

inline void install_map_models(StModel* map, ArraySt* ent, StageRecSt* body, int n) {
  for (int i = 0; i < n; ++i) {
    StModel& m = map[i];
    m.kind = MODEL_KIND_MAP;
    m.placement = &ent[i];
    m.body = &body[i];
    m.view_mask = 255;
    for (int k = 0; k < 4; ++k) ent[i].scale[k] = m.scale[k] = 1.0f;
    ent[i].pos[3] = ent[i].rot[3] = m.pos[3] = 1.0f;
    DF_CALC_UpdateModelMatrix_ZXY(&m);
  }
  Map = map;
  STAGE_ModelNum[MODEL_KIND_MAP] = n;
}

}  // namespace stagefix
