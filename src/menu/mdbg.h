// Menu debug services.
#pragma once

// Marks every catalogue part as owned in player 0's garage.
void DF_MDBG_PartsAll();
