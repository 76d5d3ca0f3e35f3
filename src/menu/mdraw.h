// Menu 2D drawing: the packet buffer that callers writing their own GIF packets use.
#pragma once

// Start of the current packet buffer.
void* DF_MDRAW_GetSPRBuff();
// Sends the packet written from the buffer start up to end, then switches buffers.
void DF_MDRAW_GIFKickSPR(void* end);
