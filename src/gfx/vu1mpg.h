// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
// A size marked "provisional" is not fixed by any description yet; the module that
// gives the table its type settles it.
#pragma once
#include <cstdint>

extern uint8_t g_pmpgVu12f[3344];
extern uint8_t g_pmpgVu1Amap[1808];
extern uint8_t g_pmpgVu1AmbPliFogRef[3152];
extern uint8_t g_pmpgVu1EnvBall[1520];
extern uint8_t g_pmpgVu1Magic[896];
extern uint8_t g_pmpgVu1Nlnf[1280];
extern uint8_t g_pmpgVu1OnlyAmg[3568];
extern uint8_t g_pmpgVu1ReplacedOpc[2992];
extern uint8_t g_pmpgVu1Shadow[1184];
extern uint8_t g_pmpgVu1ShadowMap[1296];
