// The status display's sortie state and the HUD colour of a player.
#pragma once
#include <cstdint>

// Writes the HUD colour of player 0-3 (the cockpit colour of the player's mech options) as four
// components 0-255 (128 = full) and returns its alpha.
int DF_RKST2_GetMyCol(int32_t* out, int player);
// Sets (on != 0) or clears display-flag bits of the first view's status record.
void DF_RKST2_DispSwitch(int bits, int on);
// Counts one destroyed enemy into the first view's statistics.
void GaugeFEIncreaseDestEne();
