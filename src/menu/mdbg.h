// Menu debug services.
#pragma once

// Marks every part of the catalogue as owned in the garages of players 0 and 1.
void DF_MDBG_PartsAll();
