// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
#pragma once
#include <cstdint>

extern uint8_t marena_passcode_chars[512];
