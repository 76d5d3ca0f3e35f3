// The projection of a world point to GS screen coordinates, for the area map and the shadows'
// guard band.
#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/draw.h"

void DF_CALC_ScreenPointEx(int32_t out[4], const float* point, const float m[4][4]) {
  // The matrix stays in the macro registers, as later transforms of the caller expect.
  std::memcpy(&g_vu0_macro.vf[VU0_MACRO_MATRIX], m, 16 * sizeof(float));
  float v[4];
  gfxvu0_RotTransPers(out, v, point);
}

void DF_CALC_ScreenPoint(int32_t out[4], const float* point) {
  DF_CALC_ScreenPointEx(out, point, world_screen_matrix);
}
