// Hit models and the collision space: the stage models whose HMD block gives them walls, floors or
// water surfaces, their registration lists, per-model bounds, hit links between nearby models,
// and the description of the whole collision space.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/gfx/model.h"

// Strip-entry marks and surface kinds of an HMD block.
constexpr uint16_t HMD_MARK_SET = 0xFF;        // wall or floor mark on a strip's first entry
constexpr uint16_t HMD_MARK_HIT_EFFECT = 64;   // wall and floor mark both 64: a hit-effect triangle
constexpr uint8_t HMD_KIND_WATER = 1;
constexpr uint8_t HMD_KIND_NO_HIT = 7;

// Placement entry bytes read by the collision world.
constexpr int ARRAY_HIT_EXCLUDE = 0x36;  // bit 2: no wall/floor queries; bit 3: no line/sphere on request
constexpr int ARRAY_GIMMICK = 0x38;      // uint16 gimmick type
constexpr int ARRAY_LAYER = 0x3A;        // layer: index of its layer-connection record
constexpr int ARRAY_HIT_ALWAYS = 0x46;   // uint16: registered even with fewer than 4 hit vertices

// A node of a model's hit-link list; the list starts with the model itself.
struct HitLinkSt {
  gptr<HitLinkSt> next;
  gptr<StModel> model;
};
static_assert(sizeof(HitLinkSt) == 8);

extern gptr<StModel>* HitMap;
extern int32_t HitMapNum;
extern gptr<StModel>* HitObj;
extern int32_t HitObjNum;
extern int32_t HitEffectNum;

struct alignas(16) HitSpaceInfoSt {
  float min[4];     // lowest x, y, z of the bodies; w = 1
  float max[4];     // highest; w = 1
  float centre[4];  // mean body centre; w = 0
  float spread[4];  // mean squared deviation per axis over half the extent; w = 0
  float size[4];    // mean (2 radius, height, 2 radius); w = 0
};
static_assert(sizeof(HitSpaceInfoSt) == 80);
extern HitSpaceInfoSt s_HitSpaceInfo;

// Room for map count and object count model pointers, from region 1.
void DF_HIT_Alloc(int map_count, int object_count);
void DF_HIT_HitInit();
void DF_HIT_RegistHitModel();
void DF_HIT_BuildHitLink(StModel* models, int count);
// Returns the number of hit models.
int HitSpcInit();
void HitSpcGetMapBB(float* out_min, float* out_max);
void HitSpcGetCenter(float* out);
void HitSpcGetMdlAvgSize(float* out);
// Transforms the model's hit vertices into the cache and leaves their world box in the work
// area: minimum x, y, z at 0x00, maximum at 0x10.
void HitSpcGetHitModelBoundBox(StModel* model);

// Whether a model's hit model fits the transformed-vertex cache (and so has collision).
int DF_HIT_FitsCache(const StModel* model);
