// Floor probes over hit links and over the map list, and their small primitives. They read and
// write the collision work area with a layout of their own (HitProbeWorkSt).
#pragma once
#include <cstddef>
#include <cstdint>

#include "lib/sdk/spr.h"
#include "runtime/plat/gptr.h"

struct StModel;

constexpr int HIT_PROBE_RECENT = 8;
constexpr uint8_t HIT_PROBE_ONLY = 1;  // bit of probe_bits: no line query when nothing is found

struct alignas(16) HitProbeWorkSt {
  float point[4];       // 0x00 hit point of the line primitive; y (0x04) the floor or contact height
  float probe[4];       // 0x10 probe point
  float normal[4];      // 0x20 unit floor normal, pointing up
  float tri_min[4];     // 0x30 widened triangle box
  float tri_max[4];     // 0x40
  int32_t hit;          // 0x50
  float dist;           // 0x54 distance down to the plane; line parameter
  float radius;         // 0x58
  float depth;          // 0x5C
  uint8_t pad60[7];
  uint8_t probe_bits;   // 0x67
  uint32_t pad68;
  float lowest;         // 0x6C lowest allowed floor height, then the best so far
  float radius2;        // 0x70
  uint32_t pad74[3];
  gptr<StModel> recent[HIT_PROBE_RECENT];  // 0x80 the last floor models, oldest first
  uint8_t padA0[0x60];
};
static_assert(sizeof(HitProbeWorkSt) == 0x100);
static_assert(offsetof(HitProbeWorkSt, probe) == 0x10 && offsetof(HitProbeWorkSt, normal) == 0x20);
static_assert(offsetof(HitProbeWorkSt, tri_min) == 0x30 && offsetof(HitProbeWorkSt, tri_max) == 0x40);
static_assert(offsetof(HitProbeWorkSt, hit) == 0x50 && offsetof(HitProbeWorkSt, dist) == 0x54);
static_assert(offsetof(HitProbeWorkSt, radius) == 0x58 && offsetof(HitProbeWorkSt, depth) == 0x5C);
static_assert(offsetof(HitProbeWorkSt, probe_bits) == 0x67 && offsetof(HitProbeWorkSt, lowest) == 0x6C);
static_assert(offsetof(HitProbeWorkSt, radius2) == 0x70 && offsetof(HitProbeWorkSt, recent) == 0x80);

inline HitProbeWorkSt& hit_probe_work() { return *reinterpret_cast<HitProbeWorkSt*>(g_ps2_spr); }

// Unless the probe-only bit is set, a probe without a floor under the point lets the line
// straight down through the depth decide: its hit model is the answer and the model's floor, out
// the hit point; with neither, null and out stays the point.
StModel* DF_HIT_HitProc_YUKA(StModel* model, const float* point, float depth, float radius, float* out);
StModel* DF_HIT_DecideParent(StModel* model, const float* point, float depth, float radius, float* out);
// The line query between two points (DF_HIT_HitProc_Line): 1 and out := the hit point when
// something lies between, else 0 with out left as it was.
int DF_HIT_HitProc_2Point(const float* from, const float* to, float* out);

// 1 when the triangle is out of the probe's reach.
int DF_HIT_RectHitCheck_YUKA(const float* a, const float* b, const float* c);
void DF_HIT_CylinderPolygon_YUKA(const float* a, const float* b, const float* c, const float* p);
void DF_HIT_LinePolygon(const float* a, const float* b, const float* c, const float* start, const float* dir,
                        float longest);
void DF_HIT_CylinderCylinder(const float* foot_a, float radius_a, float height_a, const float* foot_b,
                             float radius_b, float height_b);
void DF_HIT_CylinderPoint(const float* point, const float* foot, float radius2, float height);
int DF_HIT_SphereLine_Check(const float* centre, float radius, const float* start, const float* dir, float length);
int DF_HIT_DistHitCheck(const StModel* model, const float* point, float radius);
// The mech or character whose top the point stands on (mech `index` is the caller).
StModel* DF_HIT_HitProc_YUKA_Char(int index, const float* point, float depth, float radius, float* out);
