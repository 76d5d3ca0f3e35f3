#include "src/stat/rkst2.h"

#include "src/main/myopt.h"
#include "src/main/sortie.h"
#include "src/menu/mfunc.h"
#include "src/stat/gauge.h"

int DF_RKST2_GetMyCol(int32_t* out, int player) {
  // A player without an option record shows the first cockpit colour.
  const auto* opt = reinterpret_cast<const StRkOptRecord*>(Sortie_GetRkOption(player));
  const uint32_t c = DF_MFUNC_GetCockpitColor(nullptr, opt ? opt->cockpitColor : 0);
  for (int i = 0; i < 4; ++i) out[i] = int32_t(c >> (8 * i) & 0xFF);
  return out[3];
}

void DF_RKST2_DispSwitch(int bits, int on) {
  if (on) ginfo[0].dispFlags |= uint32_t(bits);
  else ginfo[0].dispFlags &= ~uint32_t(bits);
}

void GaugeFEIncreaseDestEne() { ++ginfo[0].stats.destroyedEnemies; }
