// Game kernel services whose own modules are not built yet; their stand-ins are in
// game_kernel.cpp and their declarations move to the owner's header when it lands.
#pragma once
#include <cstdint>

// Later parts of the game kernel that the sortie start and its frame loop call.
void DF_AMAP_Init();
// The area map's own loop from the local mech's position, direction and map flag: 1 quits.
int DF_AMAP_MainLoop(const float* pos, float direction, int mapFlag);
void DF_AMAP_SearchModel(const float* pos, float direction, int mapFlag);
void ViewMode_UseCockpit(int player);
void ViewMode_CheckAll(int mode);
// The pause menu: 0 while it runs, else its result.
void DF_PAUSE_Init();
int DF_PAUSE_Proc(uint16_t held, uint16_t pressed);
int DF_PAUSE_Restart_Proc(uint16_t held, uint16_t pressed);
void DF_PAUSE_Draw();
