// The sight services: which interactive model lies in front of each mech, and the frustum slopes
// the region visibility test uses.
#pragma once

extern float sight_aax, sight_aay;  // horizontal and vertical frustum slopes
extern float sight_bbx, sight_bby;  // sqrt(slope^2 + 1) of each

void DF_SIGHT_SetVFCFactor(float x, float y);
// The two slopes (either out may be null); returns the horizontal one.
float Sight_GetVFCFactor(float* x, float* y);
// Sets mech n's model ahead: the nearest interactive model 10 units in front of it.
void DF_SIGHT_SightHitProc(int n);
