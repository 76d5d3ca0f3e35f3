// The collision octree: a loose octree of four levels over the collision space for the long line
// queries (sight lines, item drops, lights attached to models) that would cross many grid cells.
// Built once per sortie with its root size tuned to the stage; moving hit models are re-filed once
// a frame.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct StModel;
struct OctreeListSt;

constexpr int HET_DEPTH = 4;
constexpr int HET_NODES = 1 + 8 + 64 + 512;
constexpr int HET_LEAVES = 512;

struct alignas(16) OctreeNodeSt {
  float centre[4];             // w = 1
  int32_t depth;               // 1 root .. 4 leaves
  int16_t own;                 // models filed here
  int16_t total;               // models filed here and below
  gptr<OctreeListSt> list;
  gptr<OctreeNodeSt> parent;
  gptr<OctreeNodeSt> child[8]; // bit 2 of the index +x, bit 1 +y, bit 0 +z; null in leaves
  float min[4];                // centre -/+ the loose half size, w = 1
  float max[4];
};
static_assert(sizeof(OctreeNodeSt) == 96);

// A model's one entry in the node that holds it (StModel::octree points at it).
struct OctreeListSt {
  gptr<StModel> model;
  gptr<OctreeNodeSt> node;
  gptr<OctreeListSt> prev;
  gptr<OctreeListSt> next;
};
static_assert(sizeof(OctreeListSt) == 16);

// One moving hit model and the node it was last filed in.
struct OctreeUpdateSt {
  gptr<StModel> model;
  gptr<OctreeNodeSt> node;
  gptr<OctreeUpdateSt> prev;
  gptr<OctreeUpdateSt> next;
};
static_assert(sizeof(OctreeUpdateSt) == 16);

struct alignas(16) OctreeRegionSt {
  float centre[4];
  float half[4];
};
extern OctreeRegionSt s_Region;
extern OctreeNodeSt* s_pOctNodeHead;
extern OctreeUpdateSt* s_pOctListUpdate;

// Line-query flags.
constexpr uint32_t HET_SKIP_EXCLUDED = 1u << 0;   // leave out placement byte 0x36 bit 3
constexpr uint32_t HET_SKIP_ATTACHMENT = 1u << 1; // leave out display flags bit 14

void HetInit(const float* centre, const float* half);
void HetBuildOctree(const float* centre, const float* half);
void HetRemakeOctree(const float* centre, const float* half);
void HetUpdateProc();
// The nearest hit along the segment; out := its end, or the hit point. Returns the surface
// attribute of the hit; the work area's hit flag says whether there was one.
uint8_t HetProcLine(const float* start, const float* dir, float length, float* out, uint32_t flags);
// 1 when something lies between the two points (out as HetProcLine's).
int HetProcPoint2Point(const float* from, const float* to, float* out, uint32_t flags);

// The line query's steps, for queries that pick their own models: the segment into the work
// area, then one model against the segment as it stands (every hit shortens it, so the nearest
// wins over any order of models); answers the number of hits in that model.
void HetLineSetup(const float* start, const float* dir, float length);
int HetLineTestModel(StModel* m, uint32_t flags);
// The octree's models against the segment as it stands (as HetProcLine visits them).
int HetLineVisit(uint32_t flags);

// The layout measure the tuning minimises (models held in inner nodes weigh most).
float HetDispersion();
// Forgets the octree (its memory belongs to the stage and goes with it).
void HetReset();
