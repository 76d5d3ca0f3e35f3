// The mech model slots and part buffers the mech loader fills.
#pragma once
#include <cstdint>

#include "src/gfx/model.h"
#include "src/rk/rkboot.h"

// Model slots of the four mechs: body, shadow and parts with their shadows.
extern StModel MyRK[RK_SLOTS], MyRKS[RK_SLOTS], MyBST[RK_SLOTS], MyEOB[RK_SLOTS], MyEOBS[RK_SLOTS];
extern StModel MySLG[RK_SLOTS], MySLGS[RK_SLOTS], MyINS[RK_SLOTS], MyLBW[RK_SLOTS], MyLBWS[RK_SLOTS];
extern StModel MyRBW[RK_SLOTS], MyRBWS[RK_SLOTS], MyLCV[RK_SLOTS], MyRCV[RK_SLOTS], MyLEX[RK_SLOTS];
extern StModel MyLEXS[RK_SLOTS], MyREX[RK_SLOTS], MyREXS[RK_SLOTS], MyLHW[RK_SLOTS], MyLHWS[RK_SLOTS];
extern StModel MyRHW[RK_SLOTS], MyRHWS[RK_SLOTS], MyLSW[RK_SLOTS], MyRSW[RK_SLOTS];
// Each mech's texture buffer and its right and left weapon texture flags.
extern uint8_t* g_prktex[RK_SLOTS];
extern uint8_t g_isSwTexTransR[RK_SLOTS];
extern uint8_t g_isSwTexTransL[RK_SLOTS];
