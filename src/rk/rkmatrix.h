// The mech's matrices once a frame: the body pose, the leg procedure, the booster, core unit,
// sub-leg and carried part models attached to their objects, and the mech's visual effects.
#pragma once

#include "src/rk/rkctrl.h"

// A 90 degree turn about X.
extern const float xrot90mat[4][4];

void RkCtrl_UpdateMatrixForPolyG(RkPlayerSt* mech);
void RkCtrl_UpdateBoosterMatrix(RkPlayerSt* mech);
void RkCtrl_UpdateObMatrix(RkPlayerSt* mech);
void RkCtrl_UpdateSublegMatrix(RkPlayerSt* mech);
void RkCtrl_UpdatePartsMatrix(RkPlayerSt* mech, int i);
void RkCtrl_UpdateExtMatrix(RkPlayerSt* mech, int i);
// The mech's visual effects (effect requests of this frame and the previous frame's bits).
void rksfx_Control(RkPlayerSt* mech, uint32_t requests, uint32_t previous);
