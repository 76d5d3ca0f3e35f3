// Multi-texture screens: up to 16 layers, each drawing a scrolled, tinted and pulsing source
// texture into a target area of GS memory that the stage's models then use as a texture.
#pragma once
#include <cstdint>

struct MultxLayerSt {
  uint16_t width, height;  // target, pixels
  uint16_t block;          // target GS block; 0 = unused
  uint8_t psm;             // target format: index into s_tblPsm
  uint8_t blend;           // index into AlphaBlendPaturn (modulo 8)
  uint16_t src_width, src_height;  // powers of two
  uint16_t src_block;
  uint8_t src_psm, clut_psm;
  uint16_t clut_block;
  uint8_t orient;          // 0-3
  uint8_t pad19;
  int16_t speed_u, speed_v;  // 1/256 texel per frame
  float repeat_u, repeat_v;
  int32_t colour[4];
  uint8_t pulse_lo, pulse_hi;
  uint16_t pulse_period;   // frames; 0 = no pulse
  uint16_t pulse_phase;
  uint8_t pad54[10];
};
static_assert(sizeof(MultxLayerSt) == 64);

constexpr int MULTX_LAYERS = 16;
// Byte offset of the layer table in the stage array.
constexpr uint32_t MULTX_STAGE_OFFSET = 0x62500;

extern MultxLayerSt s_tblMultx[MULTX_LAYERS];
extern const uint8_t s_tblPsm[9];

// Copies the stage's table and checks its layers (a damaged layer is left out, one line).
void MultiTex_Init();
// Table and checks back to their start (tests).
void MultiTex_Reset();
