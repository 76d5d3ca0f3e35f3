// Services of the computer pilots.
#pragma once
#include "src/main/playerinfo.h"

// Converts m to XZY Euler angles; with rate <= 1 ang (x, y, z) takes them, otherwise each angle
// moves by sub_angf(new, old) / rate, wrapped.
void Matrix2AngleXZY_Approach(float* ang, const float m[4][4], float rate);

// ---- sortie set-up and end ----
constexpr int COM_SLOTS = 4;
// The assembly of each computer-piloted mech, by computer slot.
extern StAssemblyInfo ComWare[COM_SLOTS];
// The computer-pilot logic of a generated opponent (mech 1).
void AutoGenLogic_Init();
void AutoGenLogic_CreateComLogic(int mech, const void* pilotInfo, int pilotClass);
void AutoGenLogic_Finish();
// Stops the enemies' looping voices.
void DFene_SEStopAll();
