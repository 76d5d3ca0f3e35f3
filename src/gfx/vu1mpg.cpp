/*
 * Reserves static storage for ten byte tables, zero until filled; each starts on a 16-byte
 * boundary, and its size must match the header's extern.
 */
#include "src/gfx/vu1mpg.h"

alignas(16) uint8_t g_pmpgVu12f[3344];
alignas(16) uint8_t g_pmpgVu1Amap[1808];
alignas(16) uint8_t g_pmpgVu1AmbPliFogRef[3152];
alignas(16) uint8_t g_pmpgVu1EnvBall[1520];
alignas(16) uint8_t g_pmpgVu1Magic[896];
alignas(16) uint8_t g_pmpgVu1Nlnf[1280];
alignas(16) uint8_t g_pmpgVu1OnlyAmg[3568];
alignas(16) uint8_t g_pmpgVu1ReplacedOpc[2992];
alignas(16) uint8_t g_pmpgVu1Shadow[1184];
alignas(16) uint8_t g_pmpgVu1ShadowMap[1296];
