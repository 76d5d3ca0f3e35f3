// One pool step of the game's own flight programs over a full pool: 511 guided missiles (lead 8
// on moving mech targets, level wobble, 95 of them with trails), and 511 straight shots without a
// wall ahead. Items are missile (or shot) steps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "src/gfx/model.h"
#include "src/lib/mathtbl.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/sfx/mismoke.h"
#include "src/sfx/spell.h"
#include "tests/support/spell_rig.h"

namespace {

constexpr int N = SPELL_SLOTS - 1;
constexpr int TARGETS = 8;
constexpr int RESTART = 4096;  // steps before the pool is laid out again (lives stay far off)
alignas(16) _spell2_data_st g_def;
alignas(16) StModel g_target[TARGETS];

void sin_table() {
  for (int i = 0; i < SINTABLE_SIZE; ++i) Sintable[i] = float(std::sin(i * 2.0 * M_PI / SINTABLE_STEPS));
}

void missiles() {
  spellfix::pool_begin();
  spellfix::game_row(4);
  DF_MAGIC3_Init(0);
  FRAME = 1;
  g_def = spellfix::def(4);
  g_def.param_a = 3;  // level wobble
  g_def.launch.life = 60000;
  g_def.launch.lead_iterations = 8;
  g_def.launch.speed = 8;
  g_def.launch.speed_spread = 0.05f;
  for (int t = 0; t < TARGETS; ++t) {
    g_target[t] = StModel{};
    g_target[t].kind = MODEL_KIND_MECH;
    g_target[t].pos[0] = float(t) * 50.0f, g_target[t].pos[2] = 2000.0f, g_target[t].pos[3] = 1;
  }
  for (int i = 0; i < N; ++i) {
    const float pos[4] = {float(i % 20) * 10.0f + std::sin(float(i)) * 3.0f, std::cos(float(i)) * 2.0f,
                          float(i / 20) * 10.0f, 1};
    _spell2* s = DF_SPELL2_AppearSpellPtr(&g_def, 2, 0, nullptr, nullptr, nullptr, pos, nullptr, nullptr, nullptr,
                                          &g_target[i % TARGETS], 0, 0);
    s->frame = 30;  // past frame 21: the level wobble runs
  }
  FRAME = 2;
}

void shots() {
  spellfix::pool_begin();
  spellfix::game_row(2);
  FRAME = 1;
  g_def = spellfix::def(2);
  g_def.launch.speed = 4;
  g_def.launch.speed_spread = 0;
  g_def.launch.range = 1e9f;
  for (int i = 0; i < N; ++i) {
    const float pos[4] = {float(i % 20) * 10.0f, 0, float(i / 20) * 10.0f, 1};
    DF_SPELL2_AppearSpellPtr(&g_def, 2, 0, nullptr, nullptr, nullptr, pos, nullptr, nullptr, nullptr, nullptr, 0, 0);
  }
  FRAME = 2;
}

void run(benchmark::State& state, void (*layout)()) {
  sin_table();
  layout();
  int steps = 0;
  for (auto _ : state) {
    if (++steps == RESTART) {
      state.PauseTiming();
      layout();
      steps = 0;
      state.ResumeTiming();
    }
    for (int t = 0; t < TARGETS; ++t) g_target[t].pos[0] += 0.5f;  // the mechs move
    DF_SPELL2_SpellProc();
    ++FRAME;
  }
  state.SetItemsProcessed(state.iterations() * N);
  std::memset(Sintable, 0, sizeof Sintable);
}

void BM_SpellProcGuided511(benchmark::State& state) { run(state, missiles); }
BENCHMARK(BM_SpellProcGuided511)->Unit(benchmark::kMicrosecond);

void BM_SpellProcStraight511(benchmark::State& state) { run(state, shots); }
BENCHMARK(BM_SpellProcStraight511)->Unit(benchmark::kMicrosecond);

}  // namespace
