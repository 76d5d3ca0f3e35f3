// Cockpit view: which player cameras use it and which of the mech's pieces it hides.
#include "src/main/viewmode.h"

#include "src/gfx/draw.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/sfx/effects.h"
#include "src/stage/stage.h"

namespace {
constexpr int MODE_OUTSIDE = 0, MODE_COCKPIT = 1;
// Body objects that block the cockpit view: 3 and 4, and on bodies of 16 or more objects also
// 14 up to the second last.
constexpr int BODY_FIRST_EXTRA = 14, BODY_EXTRA_MIN_OBJECTS = 16;

bool mech_index(int m) { return m >= 0 && m < SORTIE_MECH_SLOTS; }

int option_cockpit(int mech) {
  // A mech without an option record counts as outside view.
  const RkOpt* opt = Sortie_GetRkOption(mech);
  return opt ? reinterpret_cast<const uint8_t*>(opt)[RKOPT_COCKPIT_VIEW] : 0;
}
}  // namespace

int ViewMode_UseCockpit(int mech) {
  // A replay, a missing mech or prov_no_cockpit overrides the player's option.
  if (MyI.replayMode) return 0;
  const RkPlayerSt* rk = RkCtrl_GetPlayer(mech);
  if (!rk || rk->prov_no_cockpit) return 0;
  return option_cockpit(mech);
}

void ViewMode_Check(int view, int flag) {
  if (view < 0 || view >= SORTIE_VIEWS) return;
  // The mode belongs to the mech, not the view, so the view index is first turned into a mech
  // index.
  const int mech = ViewCamID[view];
  if (!mech_index(mech)) return;
  if (ViewMode_UseCockpit(mech)) {
    DFcam_SetViewMode(mech, MODE_COCKPIT);
    return;
  }
  DFcam_SetViewMode(mech, MODE_OUTSIDE);
  if (flag) {
    if (RkPlayerSt* rk = RkCtrl_GetPlayer(mech)) rk->prov_cam_float[0] = rk->prov_cam_float[1] = 0.0f;
    DFcam_SetNoDelay(mech);
  }
}

void ViewMode_CheckAll(int flag) {
  // Clamped because ViewMode_Check uses the number to index ViewCamID.
  const int n = ViewNum < 0 ? 0 : ViewNum > SORTIE_VIEWS ? SORTIE_VIEWS : ViewNum;
  for (int v = 0; v < n; ++v) ViewMode_Check(v, flag);
}

void ViewMode_HideRkObject(int mech, int bit, int show) {
  // Shifting a 32-bit value by 32 or more is undefined.
  if (bit < 0 || bit > 31) return;
  // Showing bit 2 gives mask 4; hiding gives 0 whatever the bit.
  const uint32_t mask = show ? 1u << bit : 0u;
  RkPlayerSt* rk = RkCtrl_GetPlayer(mech);
  if (!rk) return;
  if (StModel* body = rk->body.get()) {
    // A body of 20 objects has 3, 4 and 14 to 18 set, leaving the last, 19. One of 16 adds only
    // 14, and one of 4 has just object 3.
    const int count = body->obj_num;
    for (int o = 3; o <= 4 && o < count; ++o) DF_MODEL_SetObjViewMask(body, o, mask);
    if (count >= BODY_EXTRA_MIN_OBJECTS)
      for (int o = BODY_FIRST_EXTRA; o <= count - 2; ++o) DF_MODEL_SetObjViewMask(body, o, mask);
  }
  RkCtrl_SetPartsViewMask(mech, bit, mask);
  // The enumeration keeps its place in cursor, which must start at 0.
  int cursor = 0;
  void* effect = nullptr;
  while (RkCtrl_EnumHideBooster(rk, &cursor, &effect)) DF_MAGIC2_BoostSetHide(effect, bit, show);
}
