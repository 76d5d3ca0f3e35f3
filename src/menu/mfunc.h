// Menu helper functions.
#pragma once
#include <cstdint>

constexpr int COCKPIT_COLORS = 8;
extern const uint32_t s_tblCockpitColor[COCKPIT_COLORS];

// The cockpit colour (RGBA, red in the low byte) of option value c, written to out and returned.
// c of 8 or more is first reduced modulo 7; a negative c reads colour 0.
uint32_t DF_MFUNC_GetCockpitColor(uint32_t* out, int c);

struct stMenuRect;

// Integer point.
struct stMenuIVec2 {
  int32_t x, y;
};

// ---- interpolation at step n of m: n <= 0 the start, n >= m the target ----
int DF_MFUNC_CalcInterValue(int start, int target, int n, int m);
void DF_MFUNC_CalcInterRect(stMenuRect* out, const stMenuRect* start, const stMenuRect* target, int n, int m);
// Whole rect at the ends; in between only y (Btm) or only h (Mdl) moves.
void DF_MFUNC_CalcInterRectRkWinBtm(stMenuRect* out, const stMenuRect* start, const stMenuRect* target, int n, int m);
void DF_MFUNC_CalcInterRectRkWinMdl(stMenuRect* out, const stMenuRect* start, const stMenuRect* target, int n, int m);
// Ease-out: fast at first, slow at the end.
void DF_MFUNC_CalcInterRectQuickSlow(stMenuRect* out, const stMenuRect* a, const stMenuRect* b, int n, int m);
void DF_MFUNC_CalcInterIVec2(stMenuIVec2* out, const stMenuIVec2* start, const stMenuIVec2* target, int n, int m);
// x, y, z blended; w taken from the target.
void DF_MFUNC_CalcInterVector(float* out, const float* start, const float* target, int n, int m);
// The shorter way round.
float DF_MFUNC_CalcInterAng(float start, float target, int n, int m);
void DF_MFUNC_CalcInterColor(uint8_t* out, const uint8_t* start, const uint8_t* target, int n, int m);

// ---- angles and geometry ----
// Wrapped into (-pi, pi].
float DF_MFUNC_AngForm(float a);
// in rotated about X, then Z, then Y.
void DF_MFUNC_RotMatrix(float out[4][4], const float in[4][4], const float* angles);
// in rotated about Z, then X, then Y turned half round.
void DF_MFUNC_RotMatrixOffY(float out[4][4], const float in[4][4], const float* angles);
float DF_MFUNC_CalcScrzFromViewRad(float rad);
void DF_MFUNC_GetFadeInRect(stMenuRect* out, const stMenuRect* rect);
void DF_MFUNC_GetFadeOutRect(stMenuRect* out, const stMenuRect* rect);
// Pieces of a black window: 0 centre, 1-3 right column, 4-6 left column.
void DF_MFUNC_SetBlackWindowAttr(int type, const stMenuRect* rect, stMenuRect pieces[7], uint8_t enabled[7]);
// 64 to 228 and back over 40 menu frames.
int DF_MFUNC_GetBlinkAlpha();

// ---- colours ----
// The static colour record of sample scheme n (overwritten by every call).
uint8_t* DF_MFUNC_GetRKSampleColor(int n);
// Five RGB triples (alpha 0x80) into the body-part palette.
void DF_MFUNC_MakeCluts(void* clut, const uint8_t* rgb);
uint32_t* MenuUtil_MulColor(uint32_t* out, const uint32_t* a, const uint32_t* b);

// ---- memory and text ----
// Relocates an MI2 motion block in place. The sized form keeps to size bytes: an entry count
// larger than the entries they hold is cut (in the block too), a child or sibling link that does
// not name one of the counted entries and key data that starts outside them become 0 (none).
void DF_MFUNC_RemapMI2(void* block);
void DF_MFUNC_RemapMI2Sized(void* block, uint32_t size);
uintptr_t DF_MFUNC_Aligned(uintptr_t address, uint32_t n);
// Decimal text right-aligned in width characters; sign 1 writes '+' for positive values.
char* DF_MFUNC_Itoa(char* buffer, int value, int sign, int width);
void DF_MFUNC_CopyMemoryC(void* dst, const void* src, int bytes);
void DF_MFUNC_CopyMemory(void* dst, const void* src, int words);
void DF_MFUNC_ClearMemoryC(void* dst, int bytes);
void DF_MFUNC_ClearMemory(void* dst, int words);
int MenuUtil_IsLeadByte(const char* text);

// ---- movers: Update once a frame, 1 while moving ----
struct MoverI {
  int32_t counter, frames;
  int32_t value, start, target;
};
struct Mover {
  int32_t counter, frames;
  stMenuIVec2 pos, start, target;
};
struct MoverRect {
  int32_t counter, frames;
  int32_t cur[4], start[4], target[4];  // stMenuRect x, y, w, h
};
struct alignas(16) MoverF4 {
  int32_t counter, frames;
  int32_t pad[2];
  float cur[4], start[4], target[4];
};
static_assert(sizeof(MoverI) == 20 && sizeof(Mover) == 32 && sizeof(MoverRect) == 56 && sizeof(MoverF4) == 64);

void MoverI_Init(MoverI* m);
void MoverI_SetValue(MoverI* m, int v);
void MoverI_Move(MoverI* m, int target, int n);
int MoverI_Update(MoverI* m);
void Mover_SetPos(Mover* m, const stMenuIVec2* p);
void Mover_Move(Mover* m, const stMenuIVec2* target, int n);
int Mover_Update(Mover* m);
int Mover_IsMove(const Mover* m);
void MoverRect_SetValue(MoverRect* m, const stMenuRect* r);
void MoverRect_Move(MoverRect* m, const stMenuRect* target, int n);
int MoverRect_Update(MoverRect* m);
void MoverF4_Init(MoverF4* m);
void MoverF4_SetValue(MoverF4* m, const float* v);
void MoverF4_Move(MoverF4* m, const float* target, int n);
int MoverF4_Update(MoverF4* m);

// Spreads a distance over frames as integer steps.
struct MoveMng {
  float total;
  float emitted;
  int32_t counter;
};
constexpr int MOVEMNG_DONE = -99999;
void MoveMng_Init(MoveMng* s);
// This frame's step, or MOVEMNG_DONE once frames steps were given. Type 0 speeds up then slows
// down, 1 starts fast and stops smoothly (the steps add up to d), 2 is linear.
int MoveMng_GetNextMoveValue(MoveMng* s, int d, int frames, int type);

// ---- game data ----
int MUtil_GetTotalPoint();
// Marks part owned in the player's equip slot (slot 10 also in 11); slot -1 or part 0 do nothing.
void MUtil_AddParts(int player, int slot, int part);
