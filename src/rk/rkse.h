// Mech sounds: eight loop channels per mech, its volume scale and the two loop intensities that the
// step events raise and lower.
#pragma once
#include <cstdint>

struct RkPlayerSt;

constexpr uint8_t RKSE_NO_VOICE = 80;
constexpr int RKSE_CHANNELS = 8;
constexpr int RKSE_INTENSITY_FULL = 10000;
constexpr float RKSE_LOOP_DISTANCE = 2500.0f;
constexpr int RKSE_WATER_CHANNEL = 7, RKSE_STEP_CHANNEL = 6;

// A loop-sound description; a leg-data row opens with three of them.
#pragma pack(push, 1)
struct RkLoopSeInfo {
  int16_t sound;      // -1 none
  uint8_t channel;
  uint8_t volume[2];  // at intensity 0 and at full intensity
  uint8_t spare;
  int16_t pitch[2];
  int16_t rise;
  int16_t fall;
};
#pragma pack(pop)
static_assert(sizeof(RkLoopSeInfo) == 14);
// Description i (0 engine, 1 boost, 2 the boost while step event 0x04 is set) of a leg-data row.
RkLoopSeInfo RkSe_LoopInfo(const void* legRow, int i);

// RK_SEparam as 74 int32 entries; 0 outside.
constexpr int RK_SEPARAM_ENTRIES = 74;
int32_t RkSe_Param(int entry);
// The water loop's entries of RK_SEparam: volume, pitch, distance.
constexpr int RK_SEPARAM_WATER_VOLUME = 0, RK_SEPARAM_WATER_PITCH = 1, RK_SEPARAM_WATER_DISTANCE = 2;

// Step event bits read here.
constexpr uint16_t RK_STEP_ENGINE = 0x01, RK_STEP_BOOST = 0x02, RK_STEP_BOOST2 = 0x04, RK_STEP_KEEP6 = 0x08;

int rkse_Init(RkPlayerSt* mech);
void rkse_StopLoopSe(RkPlayerSt* mech, int channel, int fade);
int rkse_SetLoopSeParamPitch(RkPlayerSt* mech, int channel, int pitch);
int rkse_SetLoopSeParamVolDist(RkPlayerSt* mech, int channel, int volume, float distance);
int rkse_PutLoopSeVolToneDist(RkPlayerSt* mech, int channel, int sound, int volume, int pitch, float distance);
void rkse_PutSeVolDist(RkPlayerSt* mech, int sound, int volume, float distance);
void rkse_CtrlSe(RkPlayerSt* mech);
// v x the mech's volume scale, truncated, at most 127.
int rkse_ConvVolume(RkPlayerSt* mech, int v);
