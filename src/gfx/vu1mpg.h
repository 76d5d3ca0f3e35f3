// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
// A size marked "provisional" is not fixed by any description yet; the module that
// gives the table its type settles it.
#pragma once
#include <cstdint>

extern uint8_t g_pmpgVu12f[3344];
extern uint8_t g_pmpgVu1Amap[1808];
extern uint8_t g_pmpgVu1AmbPliFogRef[256];  // provisional
extern uint8_t g_pmpgVu1EnvBall[256];  // provisional
extern uint8_t g_pmpgVu1Magic[256];  // provisional
extern uint8_t g_pmpgVu1Nlnf[256];  // provisional
extern uint8_t g_pmpgVu1OnlyAmg[256];  // provisional
extern uint8_t g_pmpgVu1ReplacedOpc[256];  // provisional
extern uint8_t g_pmpgVu1Shadow[1184];
extern uint8_t g_pmpgVu1ShadowMap[256];  // provisional
