// Effect calls of the game's start-up and system data.
#pragma once

// Reads the effect model file; the result of the system data read.
int DF_MAGIC2_ReadTFM();
