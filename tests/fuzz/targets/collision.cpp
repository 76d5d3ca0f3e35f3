// The collision world a stage builds from its hit models: each model's HMD block read, the hit
// lists, the collision space, the box grid and the octree over them, then the queries a sortie
// makes (grid cells, spheres, lines, walls and floors under a foot).
// Input: a byte of model count, then per model a kind byte, three position bytes (x, y, z in
// steps of 32) and a two-byte length, then its HMD block.
#include <algorithm>
#include <vector>

#include "src/collision/het.h"
#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hit_world.h"

FUZZ_TARGET(collision) {
  FuzzBytes in{data, size};
  const int count = 1 + in.u8() % 6;
  hitfix::HitWorld world;
  constexpr uint8_t kinds[3] = {MODEL_KIND_MAP, MODEL_KIND_OBJECT, MODEL_KIND_DESTRUCTIBLE};
  std::vector<StModel*> models;
  for (int i = 0; i < count && in.n; ++i) {
    const uint8_t kind = kinds[in.u8() % 3];
    hitfix::Place place;
    for (float& p : place.pos) p = float(int8_t(in.u8())) * 32.0f;
    size_t len = in.u8();
    len |= size_t(in.u8()) << 8;
    len = std::min(len, in.n);
    uint8_t* block = fuzz_place(1 + i, in.rest(), len);
    in.p += len;
    in.n -= len;
    StModel* m = world.add_block(kind, block, block + len, place);
    if (!m) return 0;  // the stage loader gives up on a refused hit model
    models.push_back(m);
  }
  world.alloc_lists();
  DF_HIT_HitInit();
  HitSpcInit();
  HitBoxInit();
  hitfix::build_map_octree();
  HitBoxUpdateProc();
  HetUpdateProc();
  float lo[4], hi[4], c[4];
  HitSpcGetMapBB(lo, hi);
  HitSpcGetCenter(c);
  const float points[4][4] = {{c[0], c[1], c[2], 1}, {lo[0], lo[1], lo[2], 1}, {hi[0], hi[1], hi[2], 1}, {0, 0, 0, 1}};
  const float down[4] = {0, 1, 0, 0}, across[4] = {0.6f, 0, 0.8f, 0};
  for (const float* p : points) {
    HitBoxGetBox(p);
    HitBoxHitProcSphere(p, 80.0f, 0, 0);
    HitBoxHitProcLine(p, down, 500.0f, 0, 0);
    HitBoxHitProcLine(p, across, 2000.0f, 0, 0);
    float out[4];
    HetProcLine(p, down, 500.0f, out, 0);
    HetProcPoint2Point(p, points[0], out, 0);
    for (StModel* m : models) {
      HitBoxHitProcKabe(m, p, 40.0f, 20.0f, out);
      HitBoxHitProcYuka(m, p, 40.0f, 20.0f, out);
      HitBoxHitProcWater(m, p, 40.0f, 20.0f, out);
    }
  }
  HetReset();
  s_pHitBoxHead = nullptr;
  s_pHitBoxUpdateList = nullptr;
  return 0;
}
