// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
// A size marked "provisional" is not fixed by any description yet; the module that
// gives the table its type settles it.
#pragma once
#include <cstdint>

extern uint8_t RK_SEparam[296];
extern uint8_t RK_TempParam[256];  // provisional
extern uint8_t RK_TempParam_I[256];  // provisional
