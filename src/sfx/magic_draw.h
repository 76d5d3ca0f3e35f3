// Magic effect drawing: the effect model file, the per-view screen matrices and translucent
// entries of the particles, and each particle's packet for the VU1 effect program.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct _magic2_st;

constexpr int MAGIC2_MODELS = 512;
// A model's parts are bounded so that one particle's packet stays inside the room the
// display-list builder gives each translucent callback.
constexpr uint32_t MAGIC2_MODEL_PARTS_MAX = 32;

// One part record of a model entry (offsets made pointers by DF_MAGIC2_ReadTFM).
struct Magic2PartSt {
  gptr<uint8_t> packet;  // DMA chain for the VU1 effect program, ends with a return
  uint32_t unused4;
  gptr<uint64_t> tex0;   // TEX0 value, or null
  uint32_t unusedC;
};
static_assert(sizeof(Magic2PartSt) == 16);

// A model entry: parts n, flags (bit 0: the parts may carry textures), bounds (centre x, y, z, w,
// then extents x, y, z) or null; then n part records and n 64-byte parameter blocks.
struct alignas(16) Magic2ModelSt {
  uint32_t word0;
  uint32_t parts;
  uint32_t flags;
  gptr<float> bounds;
};
static_assert(sizeof(Magic2ModelSt) == 16);
inline Magic2PartSt* magic2_parts(Magic2ModelSt* m) { return reinterpret_cast<Magic2PartSt*>(m + 1); }
inline uint8_t* magic2_params(Magic2ModelSt* m) {
  return reinterpret_cast<uint8_t*>(magic2_parts(m) + m->parts);
}

extern gptr<Magic2ModelSt> Magic2_tfm[MAGIC2_MODELS];
extern int32_t Magic2_Clip;
extern gptr<uint8_t> NowFrameMagic2Matrix;
// Fog vectors per frame parity and view.
extern float foga0[2][2][4];
extern float fogb0[2][2][4];
extern const uint64_t tex0_gif[2];

// Reads game file 13 into its buffer and makes the model table; 1.
int DF_MAGIC2_ReadTFM();
// The model table over an effect model file of `size` bytes, relocated in place; entries whose
// records, bounds, packets or textures do not fit the file are left out. The models made.
int Magic2_MakeModelTable(uint8_t* file, uint32_t size);
// Model entry n (0..511), null without one.
void* Magic_GetModel(int n);
// The first parameter block of a model entry when its parameter blocks hold `bytes` bytes, else
// null (the blade tracers keep their trail points there).
void* Magic2_ModelParams(void* model, uint32_t bytes);
void mkdl_magic(uint32_t** cursor, void* particle, int view);
uint32_t* DF_MAGIC2_Draw(uint32_t* cursor, void* model, _magic2_st* p, const float (*screen)[4], int view);
