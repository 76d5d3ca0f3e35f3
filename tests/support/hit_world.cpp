/*
 * Builds collision geometry and a stage to hold it. The free functions turn quads into HMD strips
 * with surface marks; HitWorld allocates the stage globals, places models in them and passes their
 * blocks to the HMD reader. The globals are shared state, so one HitWorld may live at a time.
 * Models are added first, then the hit lists are allocated from the model counts, then the hit
 * tables are started.
 */
#include "tests/support/hit_world.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "src/collision/het.h"
#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/main/memm.h"
#include "src/stage/stage.h"

namespace hitfix {

using mdlfix::Hmd;
using mdlfix::HmdEntry;
using mdlfix::HmdStrip;

namespace {
constexpr uint32_t kArrayBytes = STG_ARRAY_BYTES;  // the whole stage array: markers and enemy fields too
// Byte offsets of regions that lie end to end in the stage array. Map entries take 128 bytes each,
// so 1,024 of them run from 0x280 to 0x20280, where the object entries start; 768 of those end at
// 0x38280, where 256 layer records of 64 bytes begin.
constexpr uint32_t kMapEntries = 0x280, kObjEntries = 0x20280, kLayers = 0x38280;
constexpr uint32_t kMapRecords = 0x3C280, kObjRecords = 0x4C280;
uint8_t* array_bytes() { return reinterpret_cast<uint8_t*>(Array); }

// Returns zeroed stage memory or aborts the test run. Blocks are not freed one by one; the
// HitWorld destructor resets the allocator.
void* cleared(uint32_t bytes) {
  void* p = Memm_Alloc(1, static_cast<int>(bytes), 16);
  if (!p) std::abort();
  std::memset(p, 0, bytes);
  return p;
}
}  // namespace

// Water and Invisible replace the kind, so attr has no effect for them; the other surfaces keep
// it.
HmdEntry entry(uint32_t vertex, Surface s, uint16_t attr) {
  HmdEntry e;
  e.vertex = vertex;
  e.kind = attr;
  switch (s) {
    case Surface::Floor:
      e.floor = HMD_MARK_SET;
      break;
    case Surface::Wall:
      e.wall = HMD_MARK_SET;
      break;
    case Surface::Water:
      e.floor = HMD_MARK_SET;
      e.kind = HMD_KIND_WATER;
      break;
    case Surface::Invisible:
      e.wall = e.floor = HMD_MARK_SET;
      e.kind = HMD_KIND_NO_HIT;
      break;
    case Surface::Unmarked:
      break;
    case Surface::HitEffect:
      e.wall = e.floor = HMD_MARK_HIT_EFFECT;
      break;
  }
  return e;
}

void add_strip(Hmd& h, std::initializer_list<std::initializer_list<float>> corners, Surface s, uint16_t attr) {
  HmdStrip strip;
  for (const auto& c : corners) {
    // The index is read before the vertex is appended, so it names the new one: with four vertices
    // present, a quad uses 4 to 7.
    strip.entries.push_back(entry(static_cast<uint32_t>(h.vertices.size()), s, attr));
    h.vertices.emplace_back(c);
  }
  h.strips.push_back(strip);
}

// Corner order (x0, z0), (x0, z1), (x1, z0), (x1, z1): with y down the first triangle's normal
// (B - A) x (C - A) points up when x1 > x0 and z1 > z0.
void add_floor(Hmd& h, float x0, float z0, float x1, float z1, float y, Surface s, uint16_t attr) {
  add_strip(h, {{x0, y, z0}, {x0, y, z1}, {x1, y, z0}, {x1, y, z1}}, s, attr);
}

void add_ceiling(Hmd& h, float x0, float z0, float x1, float z1, float y) {
  // The two middle corners trade places compared with add_floor, which reverses the winding and so
  // the side the quad faces. The strip still carries the floor mark.
  add_strip(h, {{x0, y, z0}, {x1, y, z0}, {x0, y, z1}, {x1, y, z1}}, Surface::Floor);
}

void add_slope(Hmd& h, float x0, float z0, float x1, float z1, float y0, float y1) {
  add_strip(h, {{x0, y0, z0}, {x0, y1, z1}, {x1, y0, z0}, {x1, y1, z1}}, Surface::Floor);
}

void add_wall(Hmd& h, float x0, float z0, float x1, float z1, float top, float foot) {
  add_strip(h, {{x0, top, z0}, {x0, foot, z0}, {x1, top, z1}, {x1, foot, z1}}, Surface::Wall);
}

void add_step(Hmd& h, float x0, float z0, float x1, float z1, float zs, float y0, float y1) {
  add_floor(h, x0, z0, x1, zs, y0);
  // Height grows downwards, so the smaller y is the top: a step from 0 to -50 gets a riser with
  // top -50 and foot 0. Sorting the two lets the same call serve steps up and down.
  add_wall(h, x0, zs, x1, zs, y0 < y1 ? y0 : y1, y0 < y1 ? y1 : y0);
  add_floor(h, x0, zs, x1, z1, y1);
}

Hmd hmd_with_flags(Hmd h) {
  h.water = h.wall = h.floor = 0;
  for (const HmdStrip& s : h.strips) {
    if (s.entries.empty()) continue;
    // The first entry speaks for the strip, since add_strip marks all corners alike. Water entries
    // carry the floor mark too, so the kind test keeps them from raising the floor flag.
    const HmdEntry& e = s.entries[0];
    if (e.kind == HMD_KIND_WATER) h.water = 1;
    if (e.wall == HMD_MARK_SET && e.kind != HMD_KIND_WATER) h.wall = 1;
    if (e.floor == HMD_MARK_SET && e.kind != HMD_KIND_WATER) h.floor = 1;
  }
  return h;
}

std::vector<Tri> random_triangles(uint32_t seed, int count, float extent) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-extent, extent);
  std::vector<Tri> out(static_cast<size_t>(count));
  for (Tri& t : out) {
    for (float* v : {t.a, t.b, t.c}) {
      // The comma operators fix the order of the draws, so a seed gives the same triangles on each
      // run with the same standard library.
      v[0] = u(rng), v[1] = u(rng), v[2] = u(rng);
      v[3] = 1.0f;
    }
  }
  return out;
}

HitWorld::HitWorld(int capacity) : capacity_(capacity) {
  if (!Memm_AllocStageBuffer(0x40000)) std::abort();
  Array = static_cast<uint16_t*>(cleared(kArrayBytes));
  Map = static_cast<StModel*>(cleared(capacity * sizeof(StModel)));
  Obj = static_cast<StModel*>(cleared(capacity * sizeof(StModel)));
  Dobj = static_cast<StModel*>(cleared(capacity * sizeof(StModel)));
  // Destroyable objects have no region in the stage array, so their entries and records live in
  // blocks of their own, with the same 128 and 64 byte strides.
  dobj_array_ = static_cast<uint8_t*>(cleared(capacity * 128));
  dobj_records_ = static_cast<uint8_t*>(cleared(capacity * 64));
  // Every layer sees only itself until connected.
  for (int l = 0; l < 256; ++l) array_bytes()[kLayers + 64 * l] = 0xFF;
  HitMap = HitObj = nullptr;
  HitMapNum = HitObjNum = HitEffectNum = 0;
}

// Clears the globals before the reset, so none is left pointing into released stage memory. Model
// pointers from add end their use here.
HitWorld::~HitWorld() {
  Map = Obj = Dobj = nullptr;
  Array = nullptr;
  HitMap = HitObj = nullptr;
  HitMapNum = HitObjNum = HitEffectNum = 0;
  Memm_Reset();
}

StModel* HitWorld::add(uint8_t kind, const Hmd& hmd, const Place& place) {
  const mdlfix::Bytes block = mdlfix::hmd(hmd);
  // The block is copied to stage memory because the local one is destroyed on return, while the
  // model lives on.
  auto* b = static_cast<uint8_t*>(cleared(static_cast<uint32_t>(block.size())));
  std::memcpy(b, block.data(), block.size());
  StModel* m = add_block(kind, b, b + block.size(), place);
  if (!m) std::abort();
  return m;
}

StModel* HitWorld::add_block(uint8_t kind, uint8_t* block, const uint8_t* end, const Place& place) {
  int entry_index;
  StModel* models;
  uint8_t* entry;
  uint8_t* record;
  if (kind == MODEL_KIND_MAP || kind == MODEL_KIND_OBJECT) {
    const bool map = kind == MODEL_KIND_MAP;
    entry_index = map ? STAGE_ARRAY_MAP : STAGE_ARRAY_OBJ;
    const int i = Array[entry_index];
    models = map ? Map : Obj;
    entry = array_bytes() + (map ? kMapEntries : kObjEntries) + 128 * i;
    record = array_bytes() + (map ? kMapRecords : kObjRecords) + 64 * i;
  } else {
    entry_index = STAGE_ARRAY_DOBJ;
    const int i = Array[entry_index];
    models = Dobj;
    entry = dobj_array_ + 128 * i;
    record = dobj_records_ + 64 * i;
  }
  // The count in the stage array is the next free slot. It rises before the block is read, which
  // is why a refused block still uses up a slot.
  const int i = Array[entry_index]++;
  if (i >= capacity_ || (kind == MODEL_KIND_MAP && i >= 1024) || (kind == MODEL_KIND_OBJECT && i >= 768))
    std::abort();
  entry[ARRAY_LAYER] = place.layer;
  entry[ARRAY_HIT_EXCLUDE] = place.exclude;
  std::memcpy(entry + ARRAY_HIT_ALWAYS, &place.hit_always, 2);
  StModel* m = &models[i];
  // Model numbers start at 1: slot 0 is model 1.
  m->model_no = static_cast<uint16_t>(i + 1);
  m->kind = kind;
  m->area = place.layer;
  m->placement = entry;
  m->body = reinterpret_cast<StageRecSt*>(record);
  m->pflags = place.pflags;
  m->disp_flags = place.disp_flags;
  m->owner = place.owner;
  for (int k = 0; k < 3; ++k) {
    m->pos[k] = place.pos[k];
    m->rot[k] = place.rot[k];
    m->scale[k] = place.scale[k];
  }
  m->pos[3] = m->scale[3] = 1.0f;
  // Needs the position, rotation and scale set above.
  DF_CALC_UpdateModelMatrix(m);
  return DF_ReadHMDPointer(block, m, end) ? m : nullptr;
}

void HitWorld::connect(uint8_t layer, std::initializer_list<uint8_t> others) {
  uint8_t* rec = array_bytes() + kLayers + 64 * layer;
  // Replaces any earlier list of the layer. At most 63 others fit before the count byte:
  // connect(2, {0, 5}) writes 0, 5, then 61 bytes of 0xFF, then 2.
  std::memset(rec, 0xFF, 63);
  int n = 0;
  for (uint8_t o : others) rec[n++] = o;
  rec[63] = static_cast<uint8_t>(n);
}

void HitWorld::alloc_lists() {
  // Objects and destroyable objects share the second list, so their counts are added. Models added
  // after this call are not counted.
  DF_HIT_Alloc(Array[STAGE_ARRAY_MAP], Array[STAGE_ARRAY_OBJ] + Array[STAGE_ARRAY_DOBJ]);
}

void build_map_octree() {
  float lo[4], hi[4], c[4], half[4] = {0, 0, 0, 0};
  HitSpcGetMapBB(lo, hi);
  HitSpcGetCenter(c);
  // A map 1,000 wide gives a half size of 500; a flat one, with no height, still gets 160.
  for (int a = 0; a < 3; ++a) half[a] = std::max(160.0f, (hi[a] - lo[a]) * 0.5f);
  HetInit(c, half);
}

StModel* add_flat_floor(HitWorld& world) {
  mdlfix::Hmd h;
  add_floor(h, -500, -500, 500, 500, 0);
  StModel* floor = world.add(MODEL_KIND_MAP, hmd_with_flags(h));
  world.alloc_lists();
  DF_HIT_HitInit();
  HitSpcInit();
  HitBoxInit();
  return floor;
}

}  // namespace hitfix
