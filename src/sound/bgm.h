// Sequenced music: one SQ sequence with its own bank on synthesizer port 0, faded once per frame.
// The state lives in SoundManageData.
#pragma once

// The volume sent for a music level 0..127 at the player's BGM volume.
int Bgm_Volume(int level);
// Loads music file 2600 + n into buffer (which must hold the file in whole 2048-byte sectors),
// adds its bank and sequence and the music reverb. The reverb's send result, or -1 with one log
// line when the file is missing or damaged or its bank cannot be added (nothing registered).
int Bgm_RegisterSeq(int n, void* buffer);
void Bgm_RemoveSeq();
// Starts the music, or fades it back in while it plays. 0.
int Bgm_Play();
int Bgm_Stop();
// 0 without music; otherwise the volume message's result.
int Bgm_FadeOutStart();
// The per-frame fade and the restart of an ended sequence.
void Bgm_Exec();
void Bgm_RemoveReverb();
