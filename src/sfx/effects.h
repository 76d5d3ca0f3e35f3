// Effects, lock-on and mission display calls of the sortie set-up and end.
#pragma once
#include <cstdint>

// The lock-on set-up and lock-time counters of the sortie.
#include "src/stat/lock.h"

struct StModel;

void DF_MAGIC2_AllInit(int reduced);
void DF_MAGIC3_Init(int reduced);
void DF_EYE2_Init(int count);
// Copies the four integers of colour (red, green, blue, alpha) into eye glow record index.
void DF_EYE2_ChangeColor(int index, const int* colour);
void DF_SHAKE_Init();
void CLOUD_Init();
void SHIMMER_Init();
void DF_EFF_InitBlur();
void HEFF_Reset();
void WETH_Reset();
// The status HUD: its texture type, opening and display switches.
#include "src/stat/stattex.h"
#include "src/stat/rkst2.h"
// The mission signals.
#include "src/stat/sgnl.h"
// Map labels; the versus teams add one per mech.
#include "src/stat/mapst.h"
// Weapon names and icons.
#include "src/stat/wepicon.h"

// ---- the sortie frame ----
void DF_MAGIC2_Proc();
// Sets (hide != 0) or clears the hide bit of view `view` (0..7) on every flame of a flame chain.
void DF_MAGIC2_BoostSetHide(void* effect, int view, int hide);
void DF_MAGIC3_Proc();
void DF_EYE2_Proc();
void CLOUD_Proc();
void DF_SHAKE_Proc();
void SHIMMER_Draw();
void DF_EFF_DrawBlur();
void DF_EFF_DrawLensFlare(void* light);
void DF_EFF2_HitEffectProcAfter();
// Fades: procs 0 normal, 1 pause, 2 fade in, 3 fade out, 4 black out.
#include "src/stat/fade.h"
void DF_draw_lock_sight(int view, float m[4][4]);

// ---- stage begin ----
// The stage's cloud definitions (4,096 bytes).
void CLOUD_SetDefAll(const void* defs);

// ---- the display-list frame ----
// The double-buffer byte of the second magic family's matrix buffers and the view being built.
extern uint8_t Magic2MatrixSW;
extern uint8_t Magic2MatrixSC;
// Builds the view's effect matrices and registers their translucent work.
void DF_Magic2MatrixUpdate(float camera[4][4], int cameraKindIs1);
void CLOUD_Regist(float camera[4][4]);
// Appends the two fog vectors of the view at the list cursor.
void DF_MAGIC2_SetFog(uint32_t** cursor, const float fog1[4], const float fog2[4]);
void DF_MkDL_Magic3(uint32_t** cursor);
void DF_EYE2_MkDL(uint32_t** cursor, int view);

// ---- the stage events ----
void WETH_RainInit();
void WETH_RainProc();
void WETH_WeatherProc();
void WETH_DrawRain();
void DF_EFF2_HitEffectProc();
