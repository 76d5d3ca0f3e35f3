// Menu 2D drawing: the packet buffer that callers writing their own GIF packets use.
#pragma once
#include <cstdint>

// Start of the current packet buffer.
void* DF_MDRAW_GetSPRBuff();
// Sends the packet written from the buffer start up to end, then switches buffers.
void DF_MDRAW_GIFKickSPR(void* end);
// Selects the buffer set: 0 the two plain buffers, otherwise the scratchpad ones.
int DF_MDRAW_ChangeUseSPR(int mode);
// One A+D register write sent at once (address and value as 32-bit halves).
void DF_MDRAW_KickReg(uint32_t reg_lo, uint32_t reg_hi, uint32_t value_lo, uint32_t value_hi);
