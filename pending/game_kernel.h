// Game kernel services whose own modules are not built yet; their stand-ins are in
// game_kernel.cpp and their declarations move to the owner's header when it lands.
#pragma once

// Later parts of the game kernel that the sortie start calls.
void LoopSortie_DrawIndicator();
void DF_RPLAY_Init(int mode, int players, void* buffer, int size);
void AbVal_Init(int mode);
void DF_AMAP_Init();
void ViewMode_UseCockpit(int player);
void ViewMode_CheckAll(int mode);
