// The sortie's drawing as the flip leaves it for the screen effects: counted vertical blanks, the
// frame buffers of the sortie, no preset on and the stage's over-boost byte set.
#pragma once
#include <cstring>

#include "src/gfx/draw.h"
#include "src/gfx/libgs.h"
#include "src/gfx/scr_eff.h"
#include "src/stage/stgconf.h"
#include "tests/support/vsync_offline.h"

inline void scr_eff_rig_start() {
  sp_vsync_set_deps(vsync_counting_deps());
  GS_ListReset();
  Draw_ResetState();
  ScrEff_Init();
  Draw_SetupFrameBuffer(1, 1);
  std::memset(StgConf, 0, sizeof StgConf);
  StgConf[27] = 1;
}
