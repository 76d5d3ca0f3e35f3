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
int Ads_Init();

// ---- around a staff-roll sequence ----
// The menu sound-effect bank, staged at dest, and its removal.
void DF_SND_Setting_SEMENU(void* dest);
void DF_SND_Remove_SEMENU();
// Streamed music: on/off, back to the start, volume rate (4095 full), a track (looped with 1),
// stop, and the per-frame step.
void Ads_Enable(int on);
void Ads_Reset();
int Ads_SetVolumeRate(int rate);
int Ads_Play(int track, int loop);
void Ads_Stop();
void Ads_Exec();
// Per-frame sound update.
void Snd_Exec();
// One-shot 2D sound.
void Voice_Call(int sound, int param);

// ---- sortie set-up and end ----
// Installs the sortie's common sound-effect bank from game file 2500.
void DF_SND_Setting_SECOM(const void* table);
void EmsVag_Reset();
// Output mode from the player's option (1 at sortie end).
void DF_SND_SetMode(int mode);
void Snd_BeginStage();
void Snd_EndStage();
void DF_SND_SetRevVolume(int v);
void DF_SND_SetReverb(int type, int depthL, int depthR, int delay, int feedback, int volumeL, int volumeR);

// ---- the sortie frame ----
void DF_ADSVC_Proc();
void Vags_Stop();
void Voice_StopMessage();
void DF_SND_Mute(int on);
void DF_SND_CallOff(int on);

// ---- the area map's sound ----
// 1 selects the area-map voice management, 0 the 3D listener variant.
void DF_SND_ChangeVCMode(int mode);
// Re-applies the stage's two reverb slots.
void DF_SND_ResumeReveb();
// A looping 2D sound: its call slot 0-62, or 81/82 when refused.
int Voice_CallLoop(int sound, int param);
void Voice_Stop(int slot, int flag);
