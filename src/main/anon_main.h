// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
#pragma once
#include <cstdint>

// Declares small byte buffers that other modules reach by symbol: seventeen of 16 bytes, eleven of
// 3 and six of 8. The hexadecimal suffixes step by 16, 4 and 8 in those three groups, so only the
// 3-byte ones leave a gap of one between neighbours. Each is an array of its own all the same, so
// an index must stay inside the one it names and not run on into the next.
extern uint8_t sp_anon_main_265850[16];
extern uint8_t sp_anon_main_265860[16];
extern uint8_t sp_anon_main_265870[16];
extern uint8_t sp_anon_main_265880[16];
extern uint8_t sp_anon_main_265890[16];
extern uint8_t sp_anon_main_2658a0[16];
extern uint8_t sp_anon_main_2658b0[16];
extern uint8_t sp_anon_main_2658c0[16];
extern uint8_t sp_anon_main_2658d0[16];
extern uint8_t sp_anon_main_2658e0[16];
extern uint8_t sp_anon_main_2658f0[16];
extern uint8_t sp_anon_main_265900[16];
extern uint8_t sp_anon_main_265910[16];
extern uint8_t sp_anon_main_265920[16];
extern uint8_t sp_anon_main_265930[16];
extern uint8_t sp_anon_main_265940[16];
extern uint8_t sp_anon_main_265950[16];
extern uint8_t sp_anon_main_27b0ec[3];
extern uint8_t sp_anon_main_27b0f0[3];
extern uint8_t sp_anon_main_27b0f4[3];
extern uint8_t sp_anon_main_27b0f8[3];
extern uint8_t sp_anon_main_27b0fc[3];
extern uint8_t sp_anon_main_27b100[3];
extern uint8_t sp_anon_main_27b104[3];
extern uint8_t sp_anon_main_27b108[3];
extern uint8_t sp_anon_main_27b10c[3];
extern uint8_t sp_anon_main_27b110[3];
extern uint8_t sp_anon_main_27b114[3];
extern uint8_t sp_anon_main_27b200[8];
extern uint8_t sp_anon_main_27b208[8];
extern uint8_t sp_anon_main_27b210[8];
extern uint8_t sp_anon_main_27b218[8];
extern uint8_t sp_anon_main_27b220[8];
extern uint8_t sp_anon_main_27b228[8];
