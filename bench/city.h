// The synthetic city the collision benchmarks share: 936 static blocks of 100 triangles, 100
// apart, and 64 moving ones, with the hit lists, the collision space and the box grid built.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "src/collision/hit.h"
#include "src/collision/het.h"
#include "src/collision/hitbox.h"
#include "src/gfx/model.h"
#include "tests/support/hit_world.h"

namespace benchcity {

inline constexpr int kBlocks = 936;  // 36 x 26 static blocks, 100 apart
inline constexpr int kMovers = 64;

// 100 triangles: three floor strips of ten quads and two wall strips of ten quads.
inline mdlfix::Hmd block() {
  mdlfix::Hmd h;
  for (int row = 0; row < 5; ++row) {
    mdlfix::HmdStrip strip;
    const bool wall = row >= 3;
    for (int k = 0; k <= 10; ++k) {
      const float x = -40.0f + 8.0f * k;
      for (int side = 0; side < 2; ++side) {
        strip.entries.push_back(hitfix::entry(static_cast<uint32_t>(h.vertices.size()),
                                              wall ? hitfix::Surface::Wall : hitfix::Surface::Floor));
        if (wall) {
          h.vertices.push_back({x, side ? 0.0f : -20.0f, row == 3 ? -30.0f : 30.0f});
        } else {
          h.vertices.push_back({x, 0.0f, -40.0f + 26.0f * row + 26.0f * side});
        }
      }
    }
    h.strips.push_back(strip);
  }
  return hitfix::hmd_with_flags(h);
}

struct City {
  hitfix::HitWorld world{1024};
  std::vector<StModel*> movers;
  City() {
    const mdlfix::Hmd b = block();
    for (int i = 0; i < kBlocks; ++i) {
      hitfix::Place p;
      p.pos[0] = 100.0f * (i % 36);
      p.pos[2] = 100.0f * (i / 36);
      world.add(MODEL_KIND_MAP, b, p);
    }
    for (int i = 0; i < kMovers; ++i) {
      hitfix::Place p;
      p.pos[0] = 50.0f + 400.0f * (i % 8);
      p.pos[1] = -30.0f;
      p.pos[2] = 50.0f + 300.0f * (i / 8);
      p.pflags = MODEL_PFLAG_MOVING_HIT;
      movers.push_back(world.add(MODEL_KIND_OBJECT, b, p));
    }
    world.alloc_lists();
    DF_HIT_HitInit();
    HitSpcInit();
    HitBoxInit();
  }
  ~City() {
    s_pHitBoxHead = nullptr;
    s_pHitBoxUpdateList = nullptr;
  }
};

// The city with its octree built as the stage start builds it.
struct OctCity : City {
  OctCity() { hitfix::build_map_octree(); }
  ~OctCity() { HetReset(); }
};

struct Segment {
  float start[4], dir[4];
};

// n segments over the city: level-ish casts in random headings, or (down) straight down from
// above every block row, as the floor probes' fallback casts.
inline std::vector<Segment> segments(int n, uint32_t seed, bool down = false) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> x(0.0f, 3500.0f), z(0.0f, 2500.0f), turn(0.0f, 6.2831853f),
      y(-40.0f, 10.0f);
  std::vector<Segment> out;
  for (int i = 0; i < n; ++i) {
    const float a = turn(rng);
    if (down) out.push_back({{x(rng), -60.0f, z(rng), 1.0f}, {0.0f, 1.0f, 0.0f, 0.0f}});
    else out.push_back({{x(rng), y(rng), z(rng), 1.0f}, {std::sin(a), 0.05f, std::cos(a), 0.0f}});
  }
  return out;
}

}  // namespace benchcity
