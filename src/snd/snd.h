// Sound runtime services that the game calls.
#pragma once

#include "src/sound/sndse.h"
#include "src/sound/sndsys.h"

// ---- music and streamed voices ----
int MultiStm_SetupFile();
int MultiStm_Init();
void MultiStm_Start();
void MultiStm_End();
void MultiStm_Exec();
void MultiStm_Cleanup();
// 1 when a task was queued, 0 when none is free or the module is not started.
int MultiStm_PlayBgm(int n);
int MultiStm_ChangeBgm(int n);
void MultiStm_StopBgm();
int MultiStm_PlayVoice(int n);
int MultiStm_StopVoice();
void Bgm_Exec();
int Ads_Init();
int Ads_InitStage();
// Streamed music: on/off, back to the start, volume rate (4095 full), a track (looped with 1),
// stop, and the per-frame step.
void Ads_Enable(int on);
void Ads_Reset();
int Ads_SetVolumeRate(int rate);
int Ads_Play(int track, int loop);
void Ads_Stop();
void Ads_Exec();
void DF_ADSVC_Proc();
int Vags_Init();
void Vags_Enable(int on);
int Vags_InitStage();
void Vags_CleanupStage();
void Vags_Stop();
int Vags_Play(int n, int kind, void* bank);
void EmsVag_Reset();
void EmsVag_Proc();
void EmsVag_VagStop();
