// The projectile pool step over a full pool (live, dying and empty) and the spawn of a batch.
#include <benchmark/benchmark.h>

#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/sfx/spell.h"

namespace {

alignas(16) _spell2_data_st g_moving, g_decoy, g_batch;

// A Main program that moves its projectile one step.
void move_one_step(_spell2* s) {
  for (int i = 0; i < 3; ++i) s->pos[i] += s->velocity[i];
}
void nothing(_spell2*) {}

void fresh_pool() {
  if (Memm_GetInfo(1, 3) < SPELL_SLOTS * int(sizeof(_spell2)) + 16) Memm_InitGeneralBuffer();
  DF_SPELL2_Init();
  for (int k = 0; k < SPELL_KINDS; ++k) {
    s_SpellFunc[k].init = nothing;
    s_SpellFunc[k].main = move_one_step;
  }
  g_moving = _spell2_data_st{};
  g_moving.kind = 1;
  g_decoy = g_moving;
  g_decoy.kind = 9;
  g_batch = g_moving;
  g_batch.count = 8;
  FRAME = 1;
}

_spell2* fire(_spell2_data_st* d) {
  return DF_SPELL2_AppearSpellPtr(d, 0, SPELL_OWNER_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, 0, 0);
}

// 511 live projectiles, 64 of them decoys.
void BM_SpellProcLive(benchmark::State& state) {
  fresh_pool();
  for (int i = 0; i < SPELL_SLOTS - 1; ++i) {
    _spell2* s = fire(i % 8 == 0 ? &g_decoy : &g_moving);
    s->velocity[0] = 1.0f;
    s->speed = 1.0f;
  }
  FRAME = 2;
  for (auto _ : state) DF_SPELL2_SpellProc();
  state.counters["decoys"] = s_NowFrameDecoy;
}
BENCHMARK(BM_SpellProcLive);

// 511 dying slots: each frame puts them back to -2 so the step always has work.
void BM_SpellProcDying(benchmark::State& state) {
  fresh_pool();
  for (int i = 0; i < SPELL_SLOTS - 1; ++i) fire(&g_moving);
  FRAME = 2;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 1; i < SPELL_SLOTS; ++i) sap0[i].number = -2;
    state.ResumeTiming();
    DF_SPELL2_SpellProc();
  }
}
BENCHMARK(BM_SpellProcDying);

void BM_SpellProcEmpty(benchmark::State& state) {
  fresh_pool();
  for (auto _ : state) DF_SPELL2_SpellProc();
}
BENCHMARK(BM_SpellProcEmpty);

// A batch of 8 into an empty pool; items are spawns.
void BM_SpellSpawnBatch8(benchmark::State& state) {
  fresh_pool();
  for (auto _ : state) {
    _spell2* last = fire(&g_batch);
    benchmark::DoNotOptimize(last);
    state.PauseTiming();
    for (int i = 1; i <= 8; ++i) sap0[i].number = 0;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_SpellSpawnBatch8);

}  // namespace
