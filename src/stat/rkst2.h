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

// HUD type 0-6, -1 before the first sortie.
extern int32_t StatType;
// Sortie start: versus time, HUD type, and the mech of the first view for the cockpit.
void DF_RKST2_Open(int timeLimit, int type, int slot);
// The status records of the shown views brought up to date; returns the views counted as shown.
int DF_RKST2_UpdateStat();
// The status display of a sortie frame: the update (unless paused), then the drawing.
void DF_RKST2_DrawStat(int paused, int shown);
// The drawing half.
void DF_RKST2_DrawFrame(int paused);
