// Screen effects: twelve slots of preset effects drawn on the sortie's fixed 512 x 224 picture
// (GS block 0x700) at every flip, and the default drawer that copies it to the displayed buffer.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

// A slot's parameters, addressed as a block by the stage data and scripts.
struct StScreenEffectParam {
  int32_t colA[4];  // R, G, B, A on the 0-128 scale
  int32_t colB[4];
  int32_t colC[4];
  uint8_t blend1[5];  // ALPHA_1 A, B, C, D selectors and fixed alpha
  uint8_t pad0[3];
  uint8_t blend2[5];
  uint8_t pad1[11];
  uint8_t p[4];  // preset-specific
  uint8_t pad2[4];
};
static_assert(sizeof(StScreenEffectParam) == 80);

using ScrEffDrawer = void(int slot, StScreenEffectParam* param);
struct StScreenEffect {
  StScreenEffectParam param;
  gptr<ScrEffDrawer> drawer;  // null in an empty slot
  uint8_t kind;
  uint8_t status;  // non-zero: drawn at every flip
  uint8_t pad[10];
};
static_assert(sizeof(StScreenEffect) == 96);

constexpr int SCREFF_SLOTS = 12;
constexpr int SCREFF_KINDS = 9;
constexpr int SCREFF_DL_QWC = 64;
extern StScreenEffect s_screff[SCREFF_SLOTS];
// Drawers by kind; kind 0 has none.
extern ScrEffDrawer* const ScrEff_PresetDrawTable[SCREFF_KINDS];
// The default copy packet and its length in quadwords.
extern uint32_t s_dlDrawScreen[SCREFF_DL_QWC][4];
extern int s_qwcDlSize;
// The Noise generator.
extern uint32_t s_irand;

// Clears the slots, fills slots 4-11, builds the default packet; answers its length.
int ScrEff_Init();
// Slots outside 0..11 and kinds above 8 are ignored.
void ScrEff_SetPreset(int slot, int kind);
void ScrEff_SetPresetStatus(int slot, int status);
// Null for a slot outside 0..11.
StScreenEffectParam* ScrEff_GetPresetParam(int slot);
// 0 for a slot outside 0..11.
int ScrEff_GetPresetKind(int slot);
// The over-boost colour (R, G, B, A) for the next ScrEff_DrawEffect; its alpha is added to slot 3.
void ScrEff_SetObEffectParam(const int32_t* rgba);
void ScrEff_DrawEffect();
void ScrEff_DrawDefault();
