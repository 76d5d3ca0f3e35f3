// The game's sound system: start-up and the per-frame update, stage begin and end, volumes and
// output mode, the common, menu and map sound-effect banks and the stage reverbs.
#pragma once
#include <cstdint>

// The SE number table of game file 2502: two arrays of 8192 i16, program + 1 (0 no sound).
constexpr int SND_SMART_SS_FILE = 2502;
constexpr int SND_SMART_SS_ENTRIES = 2 * 8192;
constexpr int SND_SECOM_FILE = 2500;
constexpr int SND_SEMENU_FILE = 2501;
// Banks' ports.
constexpr int SND_PORT_BGM = 0;
constexpr int SND_PORT_SECOM = 4;
constexpr int SND_PORT_SEMENU = 5;
constexpr int SND_PORT_MAPSE = 6;

extern int16_t s_smartSs[SND_SMART_SS_ENTRIES];
extern int s_isSmartSsRead;
extern int FirstSoundInitCalled;

int Snd_Init();
int Snd_Exec();
void Snd_Cleanup();
void Snd_BeginStage();
void Snd_EndStage();
int Snd_PlayStageBgm(int n, int loop);
int Snd_PlayStageBgmRandom(int n, int loop);
int Snd_ChangeStageBgm(int n);
void Snd_StopStageBgm();
void Snd_SetMasterVolume();

void DF_SND_SetMVolume(int v);
void DF_SND_SetBGMVolume(int v);
void DF_SND_SetSEVolume(int v);
void DF_SND_ChangeVCMode(int mode);
void DF_SND_SetDopplerDisable(int frames);
// The previous flag, -1 before Snd_Init.
int DF_SND_CallOff(int flag);
void DF_SND_SetMode(int mode);
void DF_SND_Mute(int on);

// A bank image (game files 2500 and 2501): header words 2 and 3 the HD and BD offsets, 10 and 11
// their sizes. A bank whose parts leave the file is not added (one line, index -1).
// The image of game file 2500 as the sortie start read it.
void DF_SND_Setting_SECOM(const void* image);
void DF_SND_Remove_SECOM();
// Reads game file 2501 at the buffer rounded down to 256 bytes, + 256, within the room bytes the
// caller's buffer has from `buffer` on; a file that does not fit there is refused with one line.
void DF_SND_Setting_SEMENU(void* buffer, uint32_t room);
void DF_SND_Remove_SEMENU();
void DF_SND_Setting_MAPSE(const void* hd, int hd_size, const void* bd, int bd_size);
void DF_SND_RemoveStageSound();

int DF_SND_SetReverb(int type, int depth_l, int depth_r, int delay, int feedback, int vol_l, int vol_r);
void DF_SND_RemoveReveb();
void DF_SND_ResumeReveb();
void DF_SND_SetRevVolume(int v);

void DF_SND_ReadSmartSSTable();

// The multi-stream music volume byte the sortie start writes (0..127).
void SndManage_SetSortieVolume(int v);
int SndManage_GetSortieVolume();

// Every state of the layer back to before the first Snd_Init (tests).
void Snd_Reset();

// Waits for the synthesizer's chunked transfer (and with spu2 for the SPU2 transfer of channel 0)
// to finish; gives up after a bounded number of polls with one line.
void Snd_WaitTransfer(bool spu2);
