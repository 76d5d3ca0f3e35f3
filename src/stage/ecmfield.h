// The ECM field: the electronic jamming of every active source summed per side, and for each
// side the noise level the other sides cause. The stage contributes six environment sources;
// enemies, gimmicks and projectiles register their own.
#pragma once
#include <cstdint>

constexpr int ECM_SOURCES = 64;
constexpr int ECM_SIDES = 6;
constexpr int ECM_RATE_DIVISOR = 40;

// Source kinds (0: the record is free).
constexpr uint8_t ECM_KIND_STAGE = 1;
constexpr uint8_t ECM_KIND_GIMMICK = 2;
constexpr uint8_t ECM_KIND_PROJECTILE = 3;
constexpr uint8_t ECM_KIND_ENEMY = 4;

struct EcmSourceSt {
  uint8_t kind;
  uint8_t side;       // 0..5
  uint16_t tag;       // the owner's number
  uint16_t strength;  // 0: fading out
  uint16_t level;
  uint16_t rate;      // per frame, up and down
};
static_assert(sizeof(EcmSourceSt) == 10);

struct EcmFieldSt {
  EcmSourceSt source[ECM_SOURCES];
  uint16_t side_level[ECM_SIDES];
  uint16_t noise_level[ECM_SIDES];
};
static_assert(sizeof(EcmFieldSt) == 664);
extern EcmFieldSt s_EcmField;

void EcmField_Init();
void EcmField_Cleanup();
// side 1..6. The source's id 1..64, or 0 for another side or a full field.
int EcmField_RegisterEcm(int kind, int side, int tag, uint16_t strength);
void EcmField_UnRegisterEcm(int id);
// 1.
int EcmField_Exec();
// The noise level of side 1..6; 0 for another side.
int EcmField_GetEcmNoiseLv(int side);
