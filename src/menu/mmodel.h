// Menu model instances: one MMD slot placed in the menu's 3D scene with its matrices, motions,
// textures, colour tables and VU1 packet. A pool of 128; deletion takes effect at the end of the
// frame so that the frame's packets stay valid until they are sent.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mmd.h"

struct stMenuRK;

constexpr int MMODEL_POOL = 128;
constexpr int MMODEL_MASK_BYTES = 24;
constexpr int MMODEL_CLUTS = 12;

// Instance flags.
enum : uint16_t {
  MMODEL_USED = 1 << 0,
  MMODEL_VISIBLE = 1 << 1,
  MMODEL_HAS_OBJECTS = 1 << 2,
  MMODEL_NODES_DONE = 1 << 3,   // node matrices computed this frame
  MMODEL_WORLD_GIVEN = 1 << 4,  // world matrix not computed this frame
  MMODEL_ROT_XZY = 1 << 5,      // DF_MFUNC_RotMatrix, else DF_MFUNC_RotMatrixOffY
  MMODEL_PLAYED = 1 << 6,
  MMODEL_DRAW_NORMAL = 1 << 7,
  MMODEL_DRAW_SELECTED = 1 << 8,
  MMODEL_DELETED = 1 << 9,
  MMODEL_DELETE_MMD = 1 << 10,
  MMODEL_OWN_CLUTS = 1 << 11,
  MMODEL_PREV_CLUTS = 1 << 12,
  MMODEL_SELECTED = 1 << 13,
  MMODEL_LOAD_TEXTURES = 1 << 14,
  MMODEL_DATA_SET = 1 << 15,
};
constexpr uint8_t MMODEL_FROZEN = 1;  // in flags2

// One node of an object.
struct alignas(16) __mmodel_object_st {
  float pub[4][4];    // what the VU1 packet refers to
  float world[4][4];  // computed during the frame
  float trans[4];
  float rot[4];
  gptr<float> rest;  // the node's rest-pose record
  uint8_t key;
  uint8_t drawn;
  uint8_t pad[10];
};
static_assert(sizeof(__mmodel_object_st) == 176);

enum : uint8_t {
  MMOBJ_SHOWN = 1 << 0,
  MMOBJ_OWN_DRAW = 1 << 1,
  MMOBJ_OWN_SHADOW = 1 << 2,
  MMOBJ_RETIRED_DRAW = 1 << 3,
  MMOBJ_RETIRED_SHADOW = 1 << 4,
};

struct MModelObject {
  gptr<__mmodel_object_st> nodes;
  gptr<uint8_t> entry;  // the object entry in the slot
  uint16_t nodeCount;
  uint8_t flags;
  uint8_t pad;
  gptr<MMDNodeRec> draw;
  gptr<MMDNodeRec> shadow;
  gptr<MMDNodeRec> retiredDraw;
  gptr<MMDNodeRec> retiredShadow;
  gptr<uint8_t> motion;
  int32_t frame;
  uint8_t playing;
  uint8_t loop;
  uint8_t finished;
  uint8_t skipRoot;
};
static_assert(sizeof(MModelObject) == 40);

// A recoloured copy of one texture's CLUT load packet.
struct MModelClut {
  gptr<uint8_t> packet;
  int32_t qwc;
  gptr<uint8_t> data;
  int32_t bytes;
};
static_assert(sizeof(MModelClut) == 16);

struct alignas(16) _stMModel {
  float world[4][4];
  float pos[4];
  float rot[4];
  float scale[4];
  float param[4];  // two floats, the blend factor and one more: one quadword for the microprogram
  uint64_t alpha;  // ALPHA_1
  uint64_t test;   // TEST_1
  gptr<stMMDSlot> slot;
  gptr<MModelObject> objects;
  int32_t id;
  gptr<float> lightDir;
  gptr<float> lightColour;
  int8_t objectCount;
  uint8_t mask[MMODEL_MASK_BYTES];  // 1: texture not loaded
  uint8_t pad0;
  uint16_t flags;
  uint8_t flags2;
  uint8_t kind;
  uint8_t pad1[2];
  gptr<MModelClut> cluts;
  gptr<MModelClut> prevCluts;
  gptr<uint8_t> partName;
  int8_t connNode;  // the parent's node a part attached to it is put on
  uint8_t pad2[3];
};
static_assert(sizeof(_stMModel) == 224);

extern gptr<_stMModel> MModelTopp;
// The light sets (menu data entry 6): a direction and a colour matrix per set.
extern gptr<uint8_t> MLightMng;
// How many whole sets that entry holds; a set beyond them is drawn unlit.
extern int32_t MLightSetCount;

void* DF_MMODEL_Init(void* area);
_stMModel* DF_MMODEL_GetNewModel(_stMModel* after);
void DF_MMODEL_SetData(_stMModel* model, stMMDSlot* slot, const float* pos, const float* rot, const float* scale);
void DF_MMODEL_SetAnim(_stMModel* model, int object, int motion, int loop, int skipRoot);
void DF_MMODEL_Play(_stMModel* model);
void DF_MMODEL_Select(_stMModel* model, int selected, int lightSet);
void DF_MMODEL_SetWepColor(_stMModel* model, const uint8_t* colour);
void DF_MMODEL_SetPartsCluts(_stMModel* model, const uint8_t* colours, const uint8_t* colours2);
void DF_MMODEL_SetVertColor(_stMModel* model, int object, uint32_t rgba);
void DF_MMODEL_SetShadow(_stMModel* model, int object);
void DF_MMODEL_CopyOMDTable(_stMModel* model, int object, int which);
// The node of the data polygon, -2 without it, -1 before this frame's play or without data.
int DF_MMODEL_GetDataPoly(_stMModel* model, int object, int code, float* point, float* dir);
int DF_MMODEL_IsBackCannon(const _stMModel* model);
int DF_MMODEL_IsWBackWeapon(const _stMModel* model);
const char* DF_MMODEL_GetPartsName(const _stMModel* model);
int DF_MMODEL_IsMMDUsing(const stMMDSlot* slot);
// Hides the model and marks it deleted (freed at the end of the frame).
void DF_MMODEL_DeleteModel(_stMModel* model);
// The same, and its model data with it unless other models or the general set use it.
void DF_MMODEL_DeleteModelAndMMD(_stMModel* model);
void DF_MMODEL_ReleaseModel(_stMModel* model);
void DF_MMODEL_Update();
void DF_MMODEL_UpdateMatrix();
void* DF_MMODEL_MakeVu1PacketRK(void* packet, _stMModel* model, const stMenuRK* mech, int lightSet);
