// Hit worlds for the collision tests: HMD contents built from quads with chosen marks and surface
// kinds (floors, walls, water, invisible surfaces, slopes, steps, ceilings), a stage of map,
// object and destroyable-object models carrying them, with placement entries, stage records and
// layer connections, and a seeded generator of random triangles.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "src/gfx/model.h"
#include "tests/support/model_blocks.h"

namespace hitfix {

// What a strip is to the collision world.
enum class Surface { Floor, Wall, Water, Invisible, Unmarked, HitEffect };

// The marks and kind of a strip's entries for a surface.
mdlfix::HmdEntry entry(uint32_t vertex, Surface s, uint16_t attr = 0);

// Appends the corners as new vertices and one strip over them (triangles 0-1-2, 1-2-3, ...).
void add_strip(mdlfix::Hmd& h, std::initializer_list<std::initializer_list<float>> corners, Surface s,
               uint16_t attr = 0);
// A horizontal quad at height y over [x0, x1] x [z0, z1]; faces up (its normal has y < 0).
void add_floor(mdlfix::Hmd& h, float x0, float z0, float x1, float z1, float y, Surface s = Surface::Floor,
               uint16_t attr = 0);
// The same quad facing down.
void add_ceiling(mdlfix::Hmd& h, float x0, float z0, float x1, float z1, float y);
// A floor sloping along z: height y0 at z0, y1 at z1.
void add_slope(mdlfix::Hmd& h, float x0, float z0, float x1, float z1, float y0, float y1);
// An upright wall from (x0, z0) to (x1, z1) between heights top and foot (top < foot).
void add_wall(mdlfix::Hmd& h, float x0, float z0, float x1, float z1, float top, float foot);
// A step along z: floor at y0 for z < zs, a riser, floor at y1 beyond.
void add_step(mdlfix::Hmd& h, float x0, float z0, float x1, float z1, float zs, float y0, float y1);
// An HMD with the surface flags taken from its strips (water, wall, floor all 0 when unmarked).
mdlfix::Hmd hmd_with_flags(mdlfix::Hmd h);

// A seeded triangle generator: vertices uniform in [-extent, extent]^3.
struct Tri {
  float a[4], b[4], c[4];
};
std::vector<Tri> random_triangles(uint32_t seed, int count, float extent);

// One placed model of a world.
struct Place {
  float pos[3] = {0, 0, 0};
  float rot[3] = {0, 0, 0};
  float scale[3] = {1, 1, 1};
  uint8_t layer = 0;
  uint16_t hit_always = 0;   // placement word 0x46
  uint8_t exclude = 0;       // placement byte 0x36
  uint32_t pflags = 0;
  uint16_t disp_flags = 0;
  uint16_t owner = 0;
};

// A loaded stage of hit models: sets the stage globals (Map, Obj, Dobj, Array) while it lives.
class HitWorld {
 public:
  static constexpr int kCapacity = 32;
  // Room for `capacity` models of each array (map entries up to 1,024, objects up to 768).
  explicit HitWorld(int capacity = kCapacity);
  ~HitWorld();
  HitWorld(const HitWorld&) = delete;
  HitWorld& operator=(const HitWorld&) = delete;

  // kind: MODEL_KIND_MAP, MODEL_KIND_OBJECT or MODEL_KIND_DESTRUCTIBLE.
  StModel* add(uint8_t kind, const mdlfix::Hmd& hmd, const Place& place = {});
  // The same with an HMD block as it lies in a buffer ending at end; null when the reader refuses
  // it (the model's slot stays taken, as a stage's would).
  StModel* add_block(uint8_t kind, uint8_t* block, const uint8_t* end, const Place& place = {});
  // Layer `layer` sees `others`.
  void connect(uint8_t layer, std::initializer_list<uint8_t> others);
  // Allocates the hit lists for the models added so far.
  void alloc_lists();

 private:
  int capacity_;
  uint8_t* dobj_array_ = nullptr;
  uint8_t* dobj_records_ = nullptr;
};

// A floor 1,000 units square at height 0 under everything, added to `world` as its only model,
// with the hit lists allocated and the hit, special-hit and box tables started; the floor's model.
StModel* add_flat_floor(HitWorld& world);

// Builds the octree over the registered hit lists, sized as the stage start sizes it (the map's
// bounds, at least 160 each way).
void build_map_octree();

}  // namespace hitfix
