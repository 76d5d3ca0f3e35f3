// Stand-ins of the opponents not built yet.
#include "src/com/com.h"
#include "src/lib/calc.h"
#include "src/lib/dfvu0.h"

// The XZY angles as the matrix decomposition gives them, approached at the rate.
void Matrix2AngleXZY_Approach(float* ang, const float m[4][4], float rate) {
  float r[4];
  DF_GetSRTXZY(m, nullptr, r, nullptr);
  for (int i = 0; i < 3; ++i) ang[i] = rate <= 1.0f ? r[i] : add_angf(ang[i], sub_angf(r[i], ang[i]) / rate);
}
