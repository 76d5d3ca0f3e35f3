// Game kernel services whose own modules are not built yet; their stand-ins are in
// game_kernel.cpp and their declarations move to the owner's header when it lands.
#pragma once
#include <cstdint>

#include "src/main/pause.h"
#include "src/main/viewmode.h"

// Later parts of the game kernel that the sortie start and its frame loop call.
void DF_AMAP_Init();
// The area map's own loop from the local mech's position, direction and map flag: 1 quits.
int DF_AMAP_MainLoop(const float* pos, float direction, int mapFlag);
void DF_AMAP_SearchModel(const float* pos, float direction, int mapFlag);
