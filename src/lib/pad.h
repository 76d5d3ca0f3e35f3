// The game's pad module: both ports' records once per frame, a neutral record for a missing pad,
// accessors and the compact 4-byte form that replays use.
#pragma once
#include <cstdint>

#include "lib/tqlibpad/tqpad.h"

extern TqPadData s_padd[2];
extern int s_isPadOpened;
extern int s_isSplit;

void Pad_Init();
void Pad_UpdateData();
void Pad_ReadData();
void Pad_ClearData();

uint16_t Pad_GetOnBits(int n);
uint16_t Pad_GetTriggerBits(int n);
int Pad_IsOn(int n, uint16_t bits);
int Pad_IsTrigger(int n, uint16_t bits);
int Pad_GetR3h(int n);
int Pad_GetR3v(int n);
int Pad_GetL3h(int n);
int Pad_GetL3v(int n);

// out[0] = on bits; out[1] = the four stick bytes' high nibbles: left X, left Y, right X, right Y
// from the low nibble up.
void Pad_GetCompactData(int n, uint16_t out[2]);
void Pad_NeutralDataCompact(uint16_t out[2]);
// Adds d-pad bits to word from port n's left stick pushed past a quarter of its travel.
uint16_t Pad_AssignDigitalToAnalog(int n, uint16_t word);
void Pad_SetSplit(int flag);
