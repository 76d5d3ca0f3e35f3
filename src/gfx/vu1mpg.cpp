#include "src/gfx/vu1mpg.h"

alignas(16) uint8_t g_pmpgVu12f[3344];
alignas(16) uint8_t g_pmpgVu1Amap[1808];
alignas(16) uint8_t g_pmpgVu1AmbPliFogRef[256];
alignas(16) uint8_t g_pmpgVu1EnvBall[256];
alignas(16) uint8_t g_pmpgVu1Magic[256];
alignas(16) uint8_t g_pmpgVu1Nlnf[256];
alignas(16) uint8_t g_pmpgVu1OnlyAmg[256];
alignas(16) uint8_t g_pmpgVu1ReplacedOpc[256];
alignas(16) uint8_t g_pmpgVu1Shadow[1184];
alignas(16) uint8_t g_pmpgVu1ShadowMap[256];
