// Stand-ins of the game drawing not built yet: nothing is drawn, and the tearing flip paces the
// caller by the vertical blank.
#include "lib/sdk/gs.h"
#include "src/gfx/draw.h"

int Draw_Init() { return 0; }
int Draw_SetupFrameBuffer(int, int) { return 0; }
void Draw_FlipBufferTearing() { sceGsSyncV(0); }
void DF_SetTestRegister(int, int, int, int, int, int, int, int, int) {}
void DF_DrawColorScreen_NoSemi(int, int, int, int) {}
void DF_KickPreDraw() {}
void ScrEff_Init() {}
void* DF_ReadTMXPointer(void* pack, int) { return static_cast<uint8_t*>(pack) + 16; }
int DF_StoreImage(void*, int, int, int, int, int, int) { return 0; }

void GS_NewList() {}
int GS_FlushList() { return 0; }
void GSX_SetWindowSize(int, int, int, int) {}
void GS_SetRGBA(int, int, int, int) {}
void GS_SetTEST_1(int, int, int, int, int, int, int, int) {}
void GS_SetTEX0_1(uint32_t, uint32_t) {}
void GS_SetALPHA_1(int, int, int, int, int) {}
void GS_DrawSpriteD(int, int, int, int, float, float, float, float, int) {}
