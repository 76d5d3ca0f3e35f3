// Air temperature around the mechs: the area temperature of the floor's layer plus the active
// temperature regions, smoothed into the model's air temperature each frame.
#pragma once
#include <cstdint>

struct StModel;

constexpr int PTEMP_REGIONS = 64;
constexpr int PTEMP_AREAS = 32;

struct PTempSt {
  float centre[3];
  uint8_t active;
  uint8_t pad0d[3];
  float radius;
  float change;  // temperature change at the centre
  uint8_t pad18[40];
};
static_assert(sizeof(PTempSt) == 64);
extern PTempSt PTemp[PTEMP_REGIONS];

void PTEMP_Reset();
void DF_PTEMP_CalcAirTemp(StModel* model);
