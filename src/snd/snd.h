// Sound runtime services that the game kernel calls.
#pragma once

// Master volume, 0x3FFF full.
void DF_SND_SetMVolume(int v);
// The volume options, 0 to 127.
void DF_SND_SetBGMVolume(int v);
void DF_SND_SetSEVolume(int v);
// The sortie's volume byte of the sound manager's record (0 to 127).
void SndManage_SetSortieVolume(int v);
int SndManage_GetSortieVolume();

// Start-up of the sound runtime at boot and at the system data step.
void Snd_Init();
int MultiStm_SetupFile();
void DF_SND_ReadSmartSSTable();
void Ads_Init();

// ---- sortie set-up and end ----
// Installs the sortie's common sound-effect bank from game file 2500.
void DF_SND_Setting_SECOM(const void* table);
void EmsVag_Reset();
void Ads_Reset();
// Output mode from the player's option (1 at sortie end).
void DF_SND_SetMode(int mode);
void Snd_BeginStage();
void Snd_EndStage();
void DF_SND_SetRevVolume(int v);
void DF_SND_SetReverb(int type, int depthL, int depthR, int delay, int feedback, int volumeL, int volumeR);
