// Menu 2D drawing: the packet buffers of the immediate GIF drawing, register writes and the
// linear-filter offsets. Every packet is written from the start of the current buffer and sent at
// once; the buffers of the active set then alternate.
#pragma once
#include <cstdint>

constexpr int MDRAW_BUFF_BYTES = 6144;
constexpr int MDRAW_BUFF_QWC = MDRAW_BUFF_BYTES / 16;

// Scratchpad set (in the shared scratchpad) and plain set (carved from the menu arena).
extern uint8_t* MenuPktBuff[2];
extern int32_t MenuPktID;
extern uint8_t* MenuPktBuffNoSPR[2];
extern int32_t MenuPktIDNoSPR;
extern int32_t s_UseSPR;

// Linear-filter offsets in 1/16 units: flag, LeftX, TopY, RightX, BottomY, LeftU, TopV, RightU,
// BottomV, field step.
enum { MDOFS_FLAG, MDOFS_LX, MDOFS_TY, MDOFS_RX, MDOFS_BY, MDOFS_LU, MDOFS_TV, MDOFS_RU, MDOFS_BV, MDOFS_STEP };
extern int32_t g_mdofs[10];

// Back to the start-up state: plain mode, no plain buffers, indexes and offsets as at load (tests).
void DF_MDRAW_Reset();
// Selects the buffer set: 0 the two plain buffers, otherwise the scratchpad ones.
int DF_MDRAW_ChangeUseSPR(int mode);
// Plain buffer 0 at base, buffer 1 at base + 6144.
void* DF_MDRAW_InitBuffNoSPR(void* base);
// Start of the current packet buffer (null before the plain buffers are set).
void* DF_MDRAW_GetSPRBuff();
// 1 when count more quadwords written at pos would reach the buffer's end.
int DF_MDRAW_IsSPRBuffOver(const void* pos, int count);
// Sends the packet written from the buffer start up to end, then switches buffers; fewer than 16
// bytes are neither sent nor switched.
void DF_MDRAW_GIFKickSPR(void* end);
// One A+D register write sent at once (address and value as 32-bit halves).
void DF_MDRAW_KickReg(uint32_t reg_lo, uint32_t reg_hi, uint32_t value_lo, uint32_t value_hi);

int MDraw_SetLinearOffset(int flag);
int MDraw_GetOffsetLeftX(int v);
int MDraw_GetOffsetRightX(int v);
int MDraw_GetOffsetTopY(int v);
int MDraw_GetOffsetBottomY(int v);
int MDraw_GetOffsetLeftU(int v);
int MDraw_GetOffsetTopV(int v);
int MDraw_GetOffsetRightU(int v);
int MDraw_GetOffsetBottomV(int v);
