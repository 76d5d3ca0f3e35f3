/*
 * Gives storage to 22 separate buffers of 64 bytes, each aligned to 16, for the sortie overlay.
 * They have no initialiser here, so their contents have to be put in place before anything reads
 * them. The message code in commsg.cpp lists all 22 by name and takes them as C strings, so a text
 * needs its terminating zero within the 64 bytes. Their sizes must match the extern declarations
 * in the header included above, or the compile fails.
 */
#include "runtime/boot/elfdata.h"
#include "src/main/anon_olsortie.h"

YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_1e6bf70[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n02[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n03[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n04[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n05[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n06[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n07[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n08[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n09[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n10[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n11[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n12[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n13[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n14[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n15[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n16[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n17[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n18[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n19[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n20[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_n21[64];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t sp_anon_OLSORTIE_1e6c2f0[64];
