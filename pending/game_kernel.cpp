// Stand-ins of the game kernel not built yet.
#include "pending/pending.h"
#include "src/main/myinfo.h"
#include "src/menu/menu_parts.h"

// ---- what the sound layer reads ----
// The SE-off flag has no place in the play record yet: sound effects on.
int MyI_IsSeOff() { return 0; }

// ---- the menu's debug switches: zero at start, and no game code sets them ----
uint8_t gMManageCtr[4];

// ---- the angle step of the weapons' idle poses ----
#include "src/lib/calc.h"
#include "src/rk/rkwep.h"
void Angle_Approach(float* angle, float target, float divisor) {
  if (!angle) return;
  const float d = calc_wrap_angle(target - *angle);
  *angle = calc_wrap_angle(*angle + (divisor > 1.0f ? d / divisor : d));
}
