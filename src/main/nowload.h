// Now-loading screen: numbered files read while an animated bar runs on a black screen.
#pragma once
#include <cstdint>

constexpr uint32_t NL_TYPE1_SIZE = 0x10000;  // game file 30, the indicator's texture pack
constexpr int NL_ANIM_LAST = 300;            // the counter runs 0..300 inclusive

extern int s_isLoadNl;
extern int s_modeNl;
extern int s_cntNlAnim;

// Counter 0; unless already loaded, reads files 30 and 31 whole, synchronously.
void NL_LoadTexture();
void NL_SetMode(int mode);
int NL_GetMode();
// One indicator frame while the textures are loaded and the mode is below 3.
void NL_DrawNowLoading();
// 0: frames until the asynchronous file read is done; 1: exactly two frames. Returns 1.
int NL_LoopNowLoading(int mode);
// Reads numbered file id (size bytes, or the whole file when size <= 0) into buffer; with sync 0
// the now-loading screen runs until the read is done. Returns File_GetResult (0 when refused).
int NL_ReadData(int id, void* buffer, int size, int sync);
// NL_ReadData of the whole file into a fixed buffer of capacity bytes: a file that does not fit
// in whole sectors is refused (0) with one line naming `what`; `guessed` says the capacity is
// our choice because the real disc's size is not known here.
int NL_ReadFit(int id, void* buffer, uint32_t capacity, int sync, const char* what, int guessed);

// Back to the state at load (tests).
void NL_Reset();
