// Effect calls of the game's start-up and system data.
#pragma once
#include <cstdint>

// Reads the effect model file; the result of the system data read.
int DF_MAGIC2_ReadTFM();

// ---- the continuous effects of the mech's effect slots ----
struct ObjCMatSt;
// A boost-flame effect on a matrix, by number or from a definition and its effect set; null when
// none was made.
void* DF_MAGIC2_AppearBoost(int number, void* unused, float (*matrix)[4], int flags);
void* DF_MAGIC2_AppearBoostPtr(void* def, void* set, void* unused, float (*matrix)[4], int flags);
// An effect on an object connection record, by number or from a definition and its effect set;
// its id, 0 for none.
int DF_MAGIC2_AppearMagicOCMP(int number, ObjCMatSt* rec, int flags);
int DF_MAGIC2_AppearMagicOCMPPtr(void* def, void* set, ObjCMatSt* rec, int flags);
void DF_MAGIC2_Boost(void* effect, int on);
void DF_MAGIC2_BoostColorChange(void* effect, int r, int g, int b, int a);
void DF_MAGIC2_Kill(void* effect);
// 1 while magic effects use the reduced definition set.
int DF_MAGIC2_GetMagicReduce();
// What a slot reads back from its effect: the flame intensity (0-128), the colour it is drawn with
// (four floats, RGBA) and its definition's four colour bytes.
float DF_MAGIC2_GetIntensity(void* effect);
float* DF_MAGIC2_GetColor(void* effect);
const uint8_t* DF_MAGIC2_GetColorBytes(void* effect);

// ---- the effects of stage gimmicks ----
// Effect n (1..511) at a position and direction, or attached to a parent matrix (flags 4); null
// for a number out of range. velocity doubles as the scale of a free effect.
void* DF_MAGIC2_AppearMagic(int number, const float* pos, const float* dir, const float* velocity, int arg4,
                            float (*matrix)[4], int arg6, int flags);
// Calls by effect id (the 32-bit address of the effect AppearMagic gave out).
void DF_MAGIC2_Kill_ID(int32_t id);
void DF_MAGIC2_SetAlphaRate(int32_t id, float rate);
void DF_MAGIC2_SetScaleRate(int32_t id, float rate);
// The projectile smoke trail `id` stops emitting and dies (other ids: nothing).
void DF_MAGIC3_Kill(int id);
// 1 while an effect with that id is alive.
int DF_MAGIC2_IsAlive(int32_t id);
