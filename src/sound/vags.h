// Voice clips: single samples out of a sound bank streamed by the EMS VAG player, and the thin
// wrappers over its client.
#pragma once
#include <cstdint>

#include "lib/tq/tqsdstream.h"

struct VagsSt {
  uint8_t enabled;  // 1 after Vags_Init, then per stage
};
extern VagsSt s_vags;

// 1 when the player started (Vags_Init also enables the clips).
int Vags_Init();
void Vags_Enable(int on);
int Vags_InitStage();
void Vags_CleanupStage();
void Vags_Stop();
// Plays clip n: kind 1 from the message bank, kind 2 from bank (an image with the HD and BD
// offsets in words 2 and 3), other kinds the stage voice bank (words 0 and 1) with the program
// from the stage sound table. 1 started, 0 refused.
int Vags_Play(int n, int kind, const void* bank);
// Back to the state at load (tests).
void Vags_ResetModule();

int EmsVag_Init();
void EmsVag_Reset();
void EmsVag_Proc();
int EmsVag_VagStop();
int EmsVag_VagCheckEos();
int EmsVag_GetVagInfo(const void* hd, const void* bd, int program, TqEmsVagInfoSt* out);
// Starts the player with both volumes scaled by the SE volume.
int EmsVag_VagPlay(const void* data, int size, int rate, int left, int right);
