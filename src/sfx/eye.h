// Eye glows: the glow on a mono-eye head and its short fading trail, drawn by the CPU as additive
// triangle strips of the head's small eye model.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/lib/calc.h"

struct StModel;
struct ObjectSt;
struct ObjCMatSt;

constexpr int EYE_RECORDS = 4;
constexpr int EYE_KEYS = 4;
constexpr int EYE_NONE = 0xFF;

// A history key: a motion key (value, links, weight and mask words, time) in 64 bytes.
struct alignas(16) EyeKeySt {
  MotionKeySt key;
  uint32_t pad[5];
};
static_assert(sizeof(EyeKeySt) == 64);

struct alignas(16) EyeSt {
  EyeKeySt pos[EYE_KEYS];  // eye position, newest first
  EyeKeySt rot[EYE_KEYS];  // eye angles x, y, z (turned about x, z, y in that order), newest first
  int32_t colour[4];       // R, G, B, A (A scales the trail)
  gptr<ObjCMatSt> attach;  // offset matrix and the head part's matrix
  gptr<uint8_t> model;     // TP2 eye model
  gptr<uint8_t> texture;   // 4-bit texture record (size +4, TEX0 +0x10, image +0x20, palette after)
  uint8_t count;           // frames sampled, capped at max
  uint8_t max;             // trail length
  uint8_t pad2[2];
  gptr<EyeSt> prev, next;
  gptr<StModel> mech;
  gptr<ObjectSt> head;
  uint64_t tex0, tex1;
};
static_assert(sizeof(EyeSt) == 576);

extern EyeSt emng[EYE_RECORDS];
extern gptr<EyeSt> eye2Free;
extern gptr<EyeSt> eye2List;

void DF_EYE2_Init(int maximum);
// The first free record attached (0..3), or 0xFF when none is free or the model is null. The
// model is one DF_EYE2_LoadModel took.
int DF_EYE2_AppearEye(void* model, void* texture, StModel* mech, ObjectSt* head, ObjCMatSt* attach,
                      const int32_t colour[4]);
void DF_EYE2_ChangeColor(int index, const int* colour);
void DF_EYE2_Proc();
void DF_EYE2_MkDL(uint32_t** cursor, int view);

// The part loader's checks of a mono-eye model or texture of `bytes` bytes: every table, strip,
// vertex index and image inside the block. A model that passes has its part offsets made pointers
// (once, as it is loaded); a head whose eye data fails gets no glow.
bool DF_EYE2_LoadModel(void* block, uint32_t bytes);
bool DF_EYE2_TextureFits(const void* block, uint32_t bytes);
