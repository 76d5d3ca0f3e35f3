// Game kernel services whose own modules are not built yet; their stand-ins are in
// game_kernel.cpp and their declarations move to the owner's header when it lands.
#pragma once

// NPC table: empties it.
void DF_NPCTAB_Reset();
