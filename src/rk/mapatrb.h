// The twelve map attributes (floor and water kinds) and the data table they come from (filled at
// boot from the disc, data/elfdata.tsv).
#pragma once
#include <cstdint>

#pragma pack(push, 1)
struct MapAtrbInfoSt {
  uint8_t effect[48];   // read by the visual effects
  int16_t loop_sound;   // loop sound of a water surface, -1 none
  uint16_t dmg_flags;   // damage descriptor
  uint16_t dmg_damage;
  uint16_t dmg_heat;
  uint8_t dmg_impact;
  uint8_t rest[9];
};
#pragma pack(pop)
static_assert(sizeof(MapAtrbInfoSt) == 66);

constexpr int MAPATRB_COUNT = 12;
extern MapAtrbInfoSt s_MapAtrbInfo__S__src_rk_mapatrb[MAPATRB_COUNT];

// Null for attributes outside 0..11 (they come from stage data).
const MapAtrbInfoSt* mapatrb_GetInfo(int attribute);
// The same, with attribute 0's record standing in for one out of range.
const MapAtrbInfoSt* mapatrb_GetInfoOrDefault(int attribute);
