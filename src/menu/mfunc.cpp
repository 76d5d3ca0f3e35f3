#include "src/menu/mfunc.h"

const uint32_t s_tblCockpitColor[COCKPIT_COLORS] = {0x80295CA6, 0x80673F89, 0x809E3772, 0x80A25D2B,
                                                    0x80778D2A, 0x80397B2D, 0x802C8488, 0x80000000};

uint32_t DF_MFUNC_GetCockpitColor(uint32_t* out, int c) {
  if (c >= COCKPIT_COLORS) c %= 7;
  if (c < 0) c = 0;
  const uint32_t color = s_tblCockpitColor[c];
  if (out) *out = color;
  return color;
}
