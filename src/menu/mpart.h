// Parts services of the garage.
#pragma once

// Removes weapon backs from the player's back-unit list.
void DF_MPART_CorrectPlayerParts(int player);
