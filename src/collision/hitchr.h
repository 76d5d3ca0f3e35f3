// Character hits: mechs and stage characters collide as upright cylinders (foot, height and
// radius of their models). The characters are the mech models MyRK[0 .. NowPlayerNum - 1], then
// the stage characters Chr.
#pragma once
#include <cstdint>

#include "src/rk/rkloader.h"

struct StModel;

// The mech body models (MyRK), one per mech slot.
constexpr int HIT_MECH_MODELS = RK_SLOTS;

// 1 when the cylinder overlaps another character; out := the mean push of at most eight.
int HitChrHitProcChr(StModel* own, const float* foot, float height, float radius, float* out);
// 1 when the segment hits a character; the work area holds the nearest hit point and model.
int HitChrHitProcLine(const float* start, const float* dir, float length, uint32_t kind_mask, uint16_t owner);
// 1 when the segment from -> to passes through a character.
int HitChrIsHitLineChr(const float* from, const float* to, uint16_t owner, uint16_t team_mask);
