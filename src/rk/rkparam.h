// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
#pragma once
#include <cstdint>

extern uint8_t RK_SEparam[296];
// The mechs' level parameters: floats (vibration strength and length, turn thresholds, ...) and
// 32-bit integers (flash periods, ...).
constexpr int RK_TEMPPARAM_ENTRIES = 64;
extern float RK_TempParam[RK_TEMPPARAM_ENTRIES];
extern int32_t RK_TempParam_I[RK_TEMPPARAM_ENTRIES];
// The two turn angles (degrees) that bound a computer pilot's turn-ahead threshold (provisional
// entries).
constexpr int RK_TEMP_COM_TURN_MIN = 10, RK_TEMP_COM_TURN_MAX = 11;
