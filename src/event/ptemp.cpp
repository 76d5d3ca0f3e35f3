/*
 * Gives a model an air temperature that follows its surroundings with a delay. The base value
 * comes from the area of the floor below it, and active entries of PTemp from index 1 up add their
 * change, weighted by distance. PTEMP_Reset clears the regions and rearms the warning.
 */
#include "src/event/ptemp.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "runtime/log/log.h"
#include "src/gfx/model.h"
#include "src/stage/stginfo.h"

PTempSt PTemp[PTEMP_REGIONS];

namespace {
bool s_warned;  // a damaged area byte is told once per sortie

// Area bytes beyond the table read 0.
float area_temperature(int area) {
  if (!StgInfo.airTemp) return 0.0f;
  if (area >= PTEMP_AREAS) {
    if (!s_warned) plat_log("ptemp: area %d has no temperature; 0 used", area);
    s_warned = true;
    return 0.0f;
  }
  float t;
  std::memcpy(&t, StgInfo.airTemp.get() + 4 * area, sizeof t);
  return t;
}

// The region's share: 1 at the centre, 0 at and beyond the radius.
float share(const PTempSt& r, const float* pos) {
  // The share falls with the squared distance: at half of radius 10 it is (100 - 25) / 100 = 0.75.
  const float d[3] = {pos[0] - r.centre[0], pos[1] - r.centre[1], pos[2] - r.centre[2]};
  const float d2 = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
  const float r2 = r.radius * r.radius;
  const float num = r2 - d2;
  float s = r2 == 0.0f ? (std::signbit(num) ? -FLT_MAX : FLT_MAX) : num / r2;
  if (s < 0.0f) s = 0.0f;
  if (s > 1.0f) s = 1.0f;
  return s;
}
}  // namespace

void PTEMP_Reset() {
  std::memset(PTemp, 0, sizeof PTemp);
  s_warned = false;
}

void DF_PTEMP_CalcAirTemp(StModel* m) {
  if (!m) return;
  const StModel* floor = m->floor_model.get();
  if (!floor || !floor->body) return;
  float t = area_temperature(floor->area);
  for (int i = 1; i < PTEMP_REGIONS; ++i)
    if (PTemp[i].active) t += share(PTemp[i], m->pos) * PTemp[i].change;
  // Keeps 70% of the last value: going from 20 towards 30 gives 23, then 25.1.
  const float air = t * 0.3f + m->air_temp[1] * 0.7f;
  m->air_temp[0] = air;
  m->air_temp[1] = air;
}
