// The collision box grid: cubic cells of 160 units holding the hit models their boxes reach, kept
// current for moving hit models once a frame, and the queries that walk it: walls, floors and
// water for an upright cylinder, nearest contact of a sphere, nearest hit of a segment, and the
// region lists of models in a cylinder or sphere.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct StModel;
struct HitBoxBoxSt;

constexpr float HITBOX_CELL = 160.0f;

// One entry of a cell's model list.
struct HitBoxListSt {
  gptr<StModel> model;
  gptr<HitBoxBoxSt> box;  // set only in a model's primary entry
  gptr<HitBoxListSt> prev;
  gptr<HitBoxListSt> next;
};
static_assert(sizeof(HitBoxListSt) == 16);

// Cell attribute bits: what the listed models' HMD blocks hold.
constexpr int32_t HITBOX_FLOOR = 1;
constexpr int32_t HITBOX_WALL = 2;
constexpr int32_t HITBOX_WATER = 4;

struct alignas(16) HitBoxBoxSt {
  int32_t count;
  int32_t attr;
  gptr<HitBoxListSt> list;
  gptr<StModel> nearest;   // static model whose body centre is nearest the cell centre
  float min[4];
  float max[4];
  gptr<HitBoxBoxSt> next[7];  // +x, +y, +z, +x+y, +y+z, +x+z, +x+y+z
  uint32_t pad;
};
static_assert(sizeof(HitBoxBoxSt) == 80);

struct alignas(16) HitBoxInfoSt {
  int32_t total;
  int32_t cells[3];
  float origin[4];
  float far[4];
};
static_assert(sizeof(HitBoxInfoSt) == 48);

// A moving hit model: its primary cell and the entries it files into that cell and its neighbours.
struct alignas(16) HitBoxAbsHitListSt {
  gptr<HitBoxBoxSt> box;
  gptr<StModel> model;
  gptr<HitBoxAbsHitListSt> next;
  uint32_t pad;
  HitBoxListSt entry[8];
};
static_assert(sizeof(HitBoxAbsHitListSt) == 144);

extern HitBoxInfoSt s_HitBoxInfo;
extern HitBoxBoxSt* s_pHitBoxHead;
extern HitBoxAbsHitListSt* s_pHitBoxUpdateList;

void HitBoxInit();
void HitBoxUpdateProc();
// The cell holding a point (border cells for points outside the grid); null without a grid.
HitBoxBoxSt* HitBoxGetBox(const float* point);
// List links and unlinks made by the grid since start (tests).
int64_t HitBoxListWork();

// ---- region lists; caps are the caller's array sizes ----
void HitBoxGetInCylinderModel(const float* centre, float radius, float half_height, uint32_t pflag_mask,
                              uint32_t disp_mask, int32_t* count, StModel** models, int32_t capacity);
void HitBoxGetInSphereModel(const float* centre, float radius, uint32_t pflag_mask, uint32_t disp_mask,
                            int32_t* count, StModel** models, int32_t capacity);
void HitBoxGetInOutSphereModel(const float* centre, float radius, uint32_t pflag_mask, uint32_t disp_mask,
                               int32_t* in_count, StModel** in_models, int32_t in_capacity, int32_t* out_count,
                               StModel** out_models, int32_t out_capacity);
// The model under a point: up to retries + 1 downward probes of 150, then the cell's nearest.
StModel* HitBoxLineDecideParent(const float* point, int retries, float* out);

// ---- hit queries ----
int HitBoxHitProcKabe(StModel* model, const float* foot, float height, float radius, float* out);
int HitBoxHitProcYuka(StModel* model, const float* foot, float height, float radius, float* out);
int HitBoxHitProcWater(StModel* model, const float* foot, float height, float radius, float* out);
int HitBoxHitProcSphere(const float* centre, float radius, int leave_out8, int leave_out4);
int HitBoxHitProcLine(const float* start, const float* dir, float length, int leave_out8, int leave_out4);

struct RkPlayerSt;
// The nearest interactive model at the point, in its cell only, strictly within the squared
// limit; *out is left as it was when none qualifies.
void HitBoxGetNearSightModel(StModel** out, const RkPlayerSt* mech, const float* point, float limit);
