#include "src/rk/mapatrb.h"

alignas(16) MapAtrbInfoSt s_MapAtrbInfo__S__src_rk_mapatrb[MAPATRB_COUNT];

const MapAtrbInfoSt* mapatrb_GetInfo(int attribute) {
  return attribute >= 0 && attribute < MAPATRB_COUNT ? &s_MapAtrbInfo__S__src_rk_mapatrb[attribute] : nullptr;
}
// Attributes come from stage hit models; a damaged one reads as the default floor.
const MapAtrbInfoSt* mapatrb_GetInfoOrDefault(int attribute) {
  const MapAtrbInfoSt* p = mapatrb_GetInfo(attribute);
  return p ? p : &s_MapAtrbInfo__S__src_rk_mapatrb[0];
}
