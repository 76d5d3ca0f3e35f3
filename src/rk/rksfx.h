// The head of a mech's visual-effect block (the rest belongs to the per-frame effect step).
#pragma once
#include <cstdint>

#include "src/rk/rkctrl.h"

struct RkSfxSt {
  int32_t shake;          // screen-shake number
  int16_t shield_flash;
  int16_t landing;
  uint8_t body_flames;    // booster flames in effect slots 2 .. body_flames + 1
  uint8_t main_flames;    // 2 with a booster part (slots 0 and 1), 0 without
  uint8_t lower_flames;   // effect slots 6 and 7
  uint8_t pad;
};
static_assert(sizeof(RkSfxSt) <= RK_SFX_BYTES);

inline RkSfxSt* RkCtrl_GetSfxHead(RkPlayerSt* mech) { return static_cast<RkSfxSt*>(RkCtrl_GetSfx(mech)); }
