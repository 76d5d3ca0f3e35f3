// ADS music: a streamed track from the disc on ADS channel 1, and the controller that scales its
// volume with the camera's height.
#pragma once
#include <cstdint>

#include "lib/sdk/cd.h"

constexpr int ADS_TRACKS = 32;

struct AdsSt {
  uint8_t enabled;
  uint8_t start_request;   // 0 none, 1 start looped, 2 start once
  uint8_t volume_pending;  // the volume goes out on the next update
  int16_t rate;            // 0..4095
};

// The height controller.
struct AdsVcMngSt {
  int32_t type;  // 0 off, 1 height control
  float centre;
  float outer;
  float inner;
  float span;    // outer - inner
  int32_t last_rate;
};

extern AdsSt s_ads;
// The tracks found at start-up; a record of zeros is a missing track.
extern sceCdlFILE s_cdfileAds[ADS_TRACKS];
extern AdsVcMngSt ADSVC_MNG;
// The controller's step by type; an empty entry does nothing.
using AdsVcFunc = void (*)();
extern const AdsVcFunc FuncTab[2];

// Finds the tracks "\ADS\ADSnnnn.ADX;1" and enables ADS. 1.
int Ads_Init();
void Ads_Enable(int on);
int Ads_InitStage();
void Ads_Reset();
// 1 when track n was set up, 0 when ADS is off or the track is missing (n outside 0..31 too).
int Ads_Play(int n, int loop);
void Ads_Exec();
void Ads_Stop();
// The rate clamped to 0..4095, stored for the next update.
int Ads_SetVolumeRate(int rate);
// Back to the state at load (tests).
void Ads_ResetModule();

void DF_ADSVC_Init();
void DF_ADSVC_SetParam(float centre, float inner, float outer);
void DF_ADSVC_Proc();
void DF_ADSVC_Type1();
