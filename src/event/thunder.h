// The thunder light: while a thunder state is set, a stage light flashes between two matrices and
// light 0 between the lightning matrix and its normal one.
#pragma once
#include <cstdint>

// Data table that the boot fills from the disc (data/elfdata.tsv): the lightning light matrix.
extern float lightning__S__src_event_thunder[4][4];

struct ThunderMngSt {
  float flash_mtx[2][4][4];
  float normal_mtx[4][4];    // 128
  uint8_t pad0c0[16];
  uint8_t active;            // 208
  int8_t target;             // 209: the light that flashes
  int8_t flash;              // 210: 0 or 1
  uint8_t effect_on;         // 211
  uint8_t pad0d4[6];
  uint16_t value[2];         // 218: 120 and 300 at start
  uint16_t effect;           // 222: magic effect number, 0 none
  float effect_pos[4];       // 224
  float effect_rot[4];       // 240
};
static_assert(sizeof(ThunderMngSt) == 256);
extern ThunderMngSt thunder_mng;

void InitThunder();
// lights: the stage's light block, 128-byte records with a 4x4 matrix from byte 64.
void EffectThunderLight(void* lights);
