// Menu pad: the two pad records every menu screen reads.
#pragma once

void DF_MPAD_Init();
