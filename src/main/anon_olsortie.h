// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
#pragma once
#include <cstdint>

// Makes the 22 text buffers of the sortie overlay visible to other modules, with their 64-byte
// size as part of the type. The table in commsg.cpp names them in this same order, so the first
// serves message id 1 and the last message id 22.
extern uint8_t sp_anon_OLSORTIE_1e6bf70[64];
extern uint8_t sp_anon_OLSORTIE_n02[64];
extern uint8_t sp_anon_OLSORTIE_n03[64];
extern uint8_t sp_anon_OLSORTIE_n04[64];
extern uint8_t sp_anon_OLSORTIE_n05[64];
extern uint8_t sp_anon_OLSORTIE_n06[64];
extern uint8_t sp_anon_OLSORTIE_n07[64];
extern uint8_t sp_anon_OLSORTIE_n08[64];
extern uint8_t sp_anon_OLSORTIE_n09[64];
extern uint8_t sp_anon_OLSORTIE_n10[64];
extern uint8_t sp_anon_OLSORTIE_n11[64];
extern uint8_t sp_anon_OLSORTIE_n12[64];
extern uint8_t sp_anon_OLSORTIE_n13[64];
extern uint8_t sp_anon_OLSORTIE_n14[64];
extern uint8_t sp_anon_OLSORTIE_n15[64];
extern uint8_t sp_anon_OLSORTIE_n16[64];
extern uint8_t sp_anon_OLSORTIE_n17[64];
extern uint8_t sp_anon_OLSORTIE_n18[64];
extern uint8_t sp_anon_OLSORTIE_n19[64];
extern uint8_t sp_anon_OLSORTIE_n20[64];
extern uint8_t sp_anon_OLSORTIE_n21[64];
extern uint8_t sp_anon_OLSORTIE_1e6c2f0[64];
