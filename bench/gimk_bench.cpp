// One frame of the gimmick walk: 200 turning, scrolling, effect, moving and turning-scrolling
// gimmicks holding 254 running nodes (the pool's limit).
#include <benchmark/benchmark.h>

#include <cstring>

#include "src/event/gimk.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/stage/stage.h"

namespace {

// Times ExecGimk over one prepared scene. Model i, placement entry i and body i are linked by
// index, and the arrays are handed to DF_GIMK_Alloc before InitAllGimk runs. Extra nodes are then
// added until gimk_add_exec refuses one, so the timed loop starts with no room left.
constexpr int GIMMICKS = 200;
alignas(16) StModel g_models[GIMMICKS];
alignas(16) ArraySt g_entries[GIMMICKS];
alignas(16) StageRecSt g_bodies[GIMMICKS];
alignas(16) uint8_t g_buffer[GIMMICKS * 64 + GIMK_POOL_BYTES];

template <typename T>
void put(ArraySt& e, int offset, T v) {
  // The type of v sets how many bytes are written, so the literal passed or an explicit T matters.
  std::memcpy(reinterpret_cast<uint8_t*>(&e) + offset, &v, sizeof v);
}

void BM_ExecGimk(benchmark::State& state) {
  const uint16_t kinds[] = {2, 4, 6, 8, 10};
  for (int i = 0; i < GIMMICKS; ++i) {
    StModel& m = g_models[i];
    ArraySt& e = g_entries[i];
    m = StModel{};
    e = ArraySt{};
    m.kind = MODEL_KIND_MAP;
    m.placement = &e;
    m.body = &g_bodies[i];
    m.view_mask = 255;
    for (int k = 0; k < 4; ++k) m.scale[k] = e.scale[k] = 1.0f;
    // Indices 0, 5, 10 and so on get kind 2, and these are the ones the fill loop's step of 5
    // lands on.
    e.gimmick = kinds[i % 5];
    put(e, 0x60, 1.0f);
    put(e, 0x64, e.gimmick == 6 ? 0 : 2);
    put(e, 0x78, 100.0f);
    e.rest[0x7C - 0x58] = 1;
    // T is given here because a plain literal would write four bytes and run over the neighbouring
    // field at 0x72.
    put<int16_t>(e, 0x70, e.gimmick == 2 ? -30 : 16);
    put<int16_t>(e, 0x72, 30);
  }
  Map = g_models;
  STAGE_ModelNum[MODEL_KIND_MAP] = GIMMICKS;
  FRAME = 0;
  DF_GIMK_Alloc(g_buffer, g_entries, g_models, GIMMICKS, nullptr, nullptr, 0, nullptr, nullptr, 0);
  InitAllGimk();
  // Second nodes on the first turning models fill the pool.
  for (int i = 0; gimk_add_exec(&s_pGimk[(i * 5) % GIMMICKS], __gimk_ExecRoll, 0); ++i) {
  }
  for (auto _ : state) {
    ExecGimk();
    ++FRAME;
  }
  // The globals still point at this scene, so they are cleared for whatever benchmark runs next in
  // the same program.
  DF_GIMK_Alloc(nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0);
  Map = nullptr;
  STAGE_ModelNum[MODEL_KIND_MAP] = 0;
  FRAME = 0;
}
BENCHMARK(BM_ExecGimk);

}  // namespace
