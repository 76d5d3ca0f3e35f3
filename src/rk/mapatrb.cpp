#include "src/rk/mapatrb.h"

alignas(16) uint8_t s_MapAtrbInfo__S__src_rk_mapatrb[792];
