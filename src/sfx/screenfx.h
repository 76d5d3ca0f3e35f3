// The sun's lens flare, the full-screen blur overlay, the stage clouds and the hit-effect list.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

// ---- lens flare ----
constexpr int FLARE_GHOSTS = 15;
extern const int16_t flaresize[FLARE_GHOSTS];
extern const int16_t flaredist[FLARE_GHOSTS];
extern const int16_t flarealpha[FLARE_GHOSTS];
extern const uint8_t type[FLARE_GHOSTS];
extern const float ST[4][4];
extern const int32_t screencenter[2];
// Visibility of the big glare, 0..1: it fades in over 5 frames and out over 10.
extern float s_rateLfShow;
// Where the depth read-back under the sun lands (the first word).
extern uint32_t s_lfDepth[4];
// The stored depth (low 24 bits) under screen pixel (px, py): the GS read-back, or a test's script.
extern uint32_t (*lensflare_read_depth)(int px, int py);
void DF_EFF_DrawLensFlare(void* sun);

// ---- screen blur ----
struct BlurSt {
  uint8_t blend;  // 1 additive, 2 subtractive, other values normal blending
  uint8_t pad[3];
  int32_t rgba[4];  // a layer with A = 0 is not drawn
};
extern int32_t BlurEnable;
extern BlurSt Blur[2];
extern uint64_t s_tex0, s_tex1;
void DF_EFF_InitBlur();
void DF_EFF_DrawBlur();

// ---- clouds ----
constexpr int CLOUD_PARTICLES = 1024;
constexpr int CLOUD_DEFS = 32;
constexpr int CLOUD_DEF_BYTES = 128;
struct alignas(16) CloudSt {
  float pos[4];
  float cam[4];  // camera-space position of the view being built
  gptr<uint8_t> def;  // one of the manager's 32 definitions
  uint8_t pad[44];
};
static_assert(sizeof(CloudSt) == 80);
struct CloudMngSt {
  gptr<CloudSt> start, end, limit;  // the particles lie from start up to end
  gptr<uint8_t> sort;
  uint32_t mask;  // bit d: definition d's particles are active
  uint8_t pad[12];
  uint8_t defs[CLOUD_DEFS * CLOUD_DEF_BYTES];
};
extern CloudMngSt s_CloudMng;
extern gptr<CloudSt> s_pCloudBuf;
extern gptr<uint8_t> s_pSortBuf;
void CLOUD_Init();
void CLOUD_SetDefAll(const void* block);
void CLOUD_Proc();
void CLOUD_Regist(float camera[4][4]);

// ---- hit effects ----
constexpr int HIT_EFFECTS = 256;
constexpr int HIT_EFFECT_KINDS = 6;
struct HitEffectSt {
  uint8_t kind;    // 0..5
  uint8_t active;  // non-zero while active
  uint8_t data[62];
};
extern HitEffectSt HitEffect[HIT_EFFECTS];
// The count, HitEffectNum, belongs to the collision set-up that fills the list.
void HEFF_Reset();
void DF_EFF2_HitEffectProc();
void DF_EFF2_HitEffectProcAfter();
