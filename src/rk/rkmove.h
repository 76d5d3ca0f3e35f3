// Mech movement helpers: acceleration towards the eight directions with a speed cap, braking,
// vertical speed, walking, turning by pad and the floor under a foot point.
#pragma once
#include <cstdint>

struct RkPlayerSt;

// Unit direction {x, z} of movement direction 0..7 in the mech's frame.
struct RkDirXzSt {
  float x, z;
};
extern RkDirXzSt dir2xzvec__F__RkCtrl_Accel8Dir__src_rk_rkctrl[8];

float RkCtrl_Accel8Dir(RkPlayerSt* mech, int direction, float accel, float cap);
float RkCtrl_AccelXz(RkPlayerSt* mech, const float* accel, float cap);
float RkCtrl_BrakeXz(RkPlayerSt* mech, float amount);
float RkCtrl_AccelFall(RkPlayerSt* mech, float step, float limit);
void RkCtrl_WalkAsParameter(RkPlayerSt* mech, int direction, float rate);
// 1 turning towards configured key 3, -1 towards key 2, 0 not turning.
int RkCtrl_TurnPad(RkPlayerSt* mech, float step, float cap);
void RkCtrl_TurnExBoost(RkPlayerSt* mech, float step, float cap);
// Floor height under foot point 0..3 (out: x, height or FLT_MAX, z, 1).
float RkCtrl_GetGndHigh(float* out, RkPlayerSt* mech, int foot);
