// One frame of missile guidance and smoke trails: 447 homing missiles (lead 8, wobble) against 64
// decoys, then the step and the display-list packets of 95 full trails; and the trail step and
// draw alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/camera/cam.h"
#include "src/gfx/mkdl_int.h"
#include "src/gfx/model.h"
#include "src/lib/mathtbl.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/sfx/mismoke.h"
#include "src/sfx/spell.h"
#include "tests/support/spell_rig.h"

namespace {

// Together 511, which is SPELL_SLOTS - 1, the full pool of the other projectile benchmarks.
constexpr int MISSILES = 447, DECOYS = 64;
alignas(16) _spell2_data_st g_missile, g_decoy;
alignas(16) StModel g_target[8];
// One source position per trail. DF_MAGIC3_Appear is given the row's address, and setup then moves
// the trail by rewriting the row before each step.
alignas(16) float g_source[MAGIC3_IDS][4];
// Four 32-bit words make one quadword, so this holds MAGIC3_DL_QW quadwords.
alignas(16) uint32_t g_dl[4 * MAGIC3_DL_QW];
_spell2* g_m[MISSILES];

// Runs once per process. All four benchmarks share the missiles, decoys and trails, so each one
// starts from the state the previous one left.
void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  Memm_InitGeneralBuffer();
  spellfix::pool_begin();
  FRAME = 1;
  for (int i = 0; i < SINTABLE_SIZE; ++i) Sintable[i] = float(std::sin(i * 2.0 * M_PI / SINTABLE_STEPS));
  // Taken as rows weighted by x, y, z and w, this gives a simple perspective: a point at x 10, z
  // 200, w 1 becomes x 2058, depth 1000 and w 0.01 * 200 + 1 = 3.
  std::memset(WORLD_SCREEN_MATRIX, 0, sizeof WORLD_SCREEN_MATRIX);
  WORLD_SCREEN_MATRIX[0][0] = WORLD_SCREEN_MATRIX[1][1] = 1.0f;
  WORLD_SCREEN_MATRIX[2][3] = 0.01f;
  WORLD_SCREEN_MATRIX[3][0] = WORLD_SCREEN_MATRIX[3][1] = 2048.0f;
  WORLD_SCREEN_MATRIX[3][2] = 1000.0f;
  WORLD_SCREEN_MATRIX[3][3] = 1.0f;
  g_vu0_macro.vf[VU0_MACRO_FOG1][3] = 4080.0f;
  g_missile = spellfix::def(4);
  g_missile.launch.lead_iterations = 8;
  g_decoy = spellfix::def(9);
  for (int t = 0; t < 8; ++t) {
    g_target[t] = StModel{};
    g_target[t].pos[0] = float(t) * 50.0f, g_target[t].pos[2] = 400.0f, g_target[t].pos[3] = 1;
    g_target[t].range = 30.0f;
  }
  // The missiles share eight targets: 0 to 6 get 56 each and 7 gets 55.
  for (int i = 0; i < MISSILES; ++i) {
    _spell2* s = DF_SPELL2_AppearSpellPtr(&g_missile, 2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, &g_target[i % 8], 0, 0);
    // Scattered, as in play: a grid would give many exactly equal decoy distances.
    const float pos[4] = {float(i % 20) * 10.0f + std::sin(float(i)) * 3.0f, std::cos(float(i)) * 2.0f,
                          float(i / 20) * 10.0f, 1};
    const float dir[4] = {0, 0, 1, 0};
    std::memcpy(s->pos, pos, 16);
    std::memcpy(s->dir, dir, 16);
    s->speed = 8;
    g_m[i] = s;
  }
  // The decoys form a jittered grid eight wide. Number 10 is in column 2, row 1: x is 60 + sin(17)
  // * 5, about 55.2, and z is 130.
  for (int i = 0; i < DECOYS; ++i) {
    _spell2* d = DF_SPELL2_AppearSpellPtr(&g_decoy, 1, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, 0, 0);
    const float pos[4] = {float(i % 8) * 30.0f + std::sin(float(i) * 1.7f) * 5.0f, 20, float(i / 8) * 30.0f + 100.0f, 1};
    std::memcpy(d->pos, pos, 16);
    // The list is filled by hand because no benchmark here runs the pool step. It stays the same
    // for every iteration.
    s_pNowFrameDecoy[s_NowFrameDecoy++] = d;
  }
  DF_MAGIC3_Init(0);
  // Every seventh trail gets a last argument of 1: 14 of the 95.
  for (int i = 0; i < MAGIC3_IDS; ++i) DF_MAGIC3_Appear(g_source[i], nullptr, nullptr, i % 7 == 0 ? 1 : 0);
  // Each source sways in x while it moves on in z, so the points of a trail differ. The last pass
  // leaves y at -64.5 and z at 458.
  for (int f = 0; f < 130; ++f) {  // fill every trail's points
    for (int i = 0; i < MAGIC3_IDS; ++i) {
      g_source[i][0] = float(i) * 3.0f + std::sin(float(f) * 0.1f) * 20.0f;
      g_source[i][1] = -float(f) * 0.5f;
      g_source[i][2] = 200.0f + float(f) * 2.0f;
      g_source[i][3] = 1;
    }
    DF_MAGIC3_Proc();
  }
}

// The homing result in out is discarded, as only the cost of the two calls matters. The missiles
// are not flown on between iterations, since that is the pool step's work.
void guidance() {
  float out[4];
  for (_spell2* m : g_m) {
    __spell_MissileHoming(out, m, 0);
    __spell_Aberrance(m, 8, 40, 10);
  }
}

void BM_GuidanceAndTrailsFrame(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    guidance();
    DF_MAGIC3_Proc();
    // Packets are written from the start of g_dl again on each iteration. Carrying c over would
    // run past the buffer.
    uint32_t* c = g_dl;
    DF_MkDL_Magic3(&c);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_GuidanceAndTrailsFrame)->Unit(benchmark::kMicrosecond);

void BM_Guidance447Missiles(benchmark::State& state) {
  setup();
  for (auto _ : state) guidance();
}
BENCHMARK(BM_Guidance447Missiles)->Unit(benchmark::kMicrosecond);

// The sources stay where setup left them, so the trails are stepped with sources at rest.
void BM_TrailStep95(benchmark::State& state) {
  setup();
  for (auto _ : state) DF_MAGIC3_Proc();
}
BENCHMARK(BM_TrailStep95)->Unit(benchmark::kMicrosecond);

// No trail step runs between draws, so the same points are turned into packets each time.
void BM_TrailDraw95(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    uint32_t* c = g_dl;
    DF_MkDL_Magic3(&c);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_TrailDraw95)->Unit(benchmark::kMicrosecond);

}  // namespace
