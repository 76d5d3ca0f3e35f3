// The collision work area at the start of the scratchpad, through which every collision query
// passes its inputs and results, and the transformed-vertex cache behind it.
//
// Who uses the 16 KB scratchpad (g_ps2_spr), and when:
//   0x0000-0x00FF  collision work area (this file), during a collision query or set-up;
//   0x0100-0x3FFF  transformed-vertex cache, 16 bytes per vertex, one hit model at a time;
//   0x0000-0x1FFF  software clipping of model packets, while the display list is built;
//   0x2000-0x3FFF  the two GS packet-list buffers, only while a 2D list is open (a flush kicks
//                  the list, and a kick is complete when it returns);
//   0x0000-0x003F  the cockpit model drawing's view-screen matrix.
// The cache of the largest hit model reaches the end of the scratchpad, so it shares the clipping
// areas and the list buffers in time, never at once: collision runs in the frame logic, the
// others while drawing, and nobody keeps anything there across a call into another user.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lib/sdk/spr.h"
#include "runtime/plat/gptr.h"
#include "src/gfx/mdlfile.h"

struct StModel;

struct alignas(16) HitWorkSt {
  int32_t hit;             // 0x00 hit flag of the last primitive test
  uint8_t pad04;
  uint8_t attr;            // 0x05 surface attribute of the chosen hit triangle
  uint8_t pad06;
  uint8_t kind;            // 0x07 kind of the hit model (1, 2 or 8)
  uint16_t owner;          // 0x08 owner index of the hit model
  uint16_t pad0a;
  gptr<StModel> model;     // 0x0C the hit model
  float pos[4];            // 0x10 hit position / contact point / push vector
  float normal[4];         // 0x20 hit normal of a line query
  float rate;              // 0x30 rate of a line hit; entry rate
  float rate2;             // 0x34 exit rate
  float best_dist2;        // 0x38 best squared distance (sphere query)
  uint32_t pad3c;
  float query[4];          // 0x40 line start, sphere centre, cylinder foot
  float query2[4];         // 0x50 line: segment vector; sphere: radius in x
  float query3[4];         // 0x60 line: unit direction; cylinder: height in x, radius in y
  float length;            // 0x70 line: remaining length
  uint32_t pad74[3];
  float edge[3][4];        // 0x80 B - A, C - A, C - B of the triangle under test
  float tri_normal[4];     // 0xB0 its unit normal
  float box_min[4];        // 0xC0 query box
  float box_max[4];        // 0xD0
  float best[4];           // 0xE0 best result so far
  uint32_t padf0[4];
};
static_assert(sizeof(HitWorkSt) == 0x100);
static_assert(offsetof(HitWorkSt, attr) == 0x05 && offsetof(HitWorkSt, kind) == 0x07);
static_assert(offsetof(HitWorkSt, owner) == 0x08 && offsetof(HitWorkSt, model) == 0x0C);
static_assert(offsetof(HitWorkSt, pos) == 0x10 && offsetof(HitWorkSt, normal) == 0x20);
static_assert(offsetof(HitWorkSt, rate) == 0x30 && offsetof(HitWorkSt, rate2) == 0x34);
static_assert(offsetof(HitWorkSt, best_dist2) == 0x38 && offsetof(HitWorkSt, query) == 0x40);
static_assert(offsetof(HitWorkSt, query2) == 0x50 && offsetof(HitWorkSt, query3) == 0x60);
static_assert(offsetof(HitWorkSt, length) == 0x70 && offsetof(HitWorkSt, edge) == 0x80);
static_assert(offsetof(HitWorkSt, tri_normal) == 0xB0 && offsetof(HitWorkSt, box_min) == 0xC0);
static_assert(offsetof(HitWorkSt, box_max) == 0xD0 && offsetof(HitWorkSt, best) == 0xE0);

// The cache: vertex i of the model under test at HIT_VERTEX_CACHE + 16 i.
constexpr uint32_t HIT_VERTEX_CACHE = HMD_VERTEX_CACHE;
constexpr uint32_t HIT_MAX_VERTICES = HMD_MAX_VERTICES;
static_assert(HIT_VERTEX_CACHE == sizeof(HitWorkSt));
static_assert(HIT_VERTEX_CACHE + 16 * HIT_MAX_VERTICES <= PS2_SPR_SIZE, "the cache leaves the scratchpad");
static_assert(HIT_VERTEX_CACHE + 16 * (HIT_MAX_VERTICES + 1) > PS2_SPR_SIZE, "the cache limit is the scratchpad");

inline HitWorkSt& hit_work() { return *reinterpret_cast<HitWorkSt*>(g_ps2_spr); }
inline float (*hit_vertex_cache())[4] { return reinterpret_cast<float (*)[4]>(g_ps2_spr + HIT_VERTEX_CACHE); }
// A 16-bit word of a hit model's strip data, and the cached vertex a strip entry points at.
struct StModel;
// The model's hit vertices through its world matrix into the vertex cache (the caller has checked
// that they fit); answers the cache.
float (*hit_transform_model(const StModel* m))[4];

inline uint16_t hit_u16_at(const uint8_t* p, int at) {
  uint16_t v;
  std::memcpy(&v, p + at, 2);
  return v;
}
inline const float* hit_cache_slot(const uint8_t* entry) {
  uint32_t a;
  std::memcpy(&a, entry, 4);
  return reinterpret_cast<const float*>(static_cast<uintptr_t>(a));
}

// Debug builds mark the work area as taken for the length of a query or set-up and stop on a
// nested use, which would overwrite the outer user's inputs and cache.
#ifndef NDEBUG
class HitWorkUse {
 public:
  explicit HitWorkUse(const char* who);
  ~HitWorkUse();
  HitWorkUse(const HitWorkUse&) = delete;
  HitWorkUse& operator=(const HitWorkUse&) = delete;

 private:
  const char* outer_;
};
#else
class HitWorkUse {
 public:
  explicit HitWorkUse(const char*) {}
};
#endif
