// The mech option records of a sortie (read by the mech code as RkOpt), built at sortie start.
#pragma once
#include <cstddef>
#include <cstdint>

#include "src/main/gamedata.h"

// The record's layout as the set-up writes it; the rest of its 64 bytes stays zero.
struct StRkOptRecord {
  uint32_t cockpitWord;
  StKeyConfig keyConfig;
  uint16_t setupWord;
  int8_t cockpitColor;
  uint8_t option7;
  uint8_t setupByte;
  uint8_t rest[64 - 57];
};
static_assert(sizeof(StRkOptRecord) == 64 && offsetof(StRkOptRecord, setupWord) == 52);
static_assert(offsetof(StRkOptRecord, setupByte) == 56);

// Builds the option record of every mech of the sortie (slots 0 to NowPlayerNum - 1). A
// versus sortie over the network adaptor (type 5) has no port: the program ends with code 70.
void InitMyOption();
