// Sandbox replay work per vblank over a table of 100,000 rows: evaluating a place, and the freeze
// pass of a full freeze table (64 places evaluated, checked and written).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/harness/sbx.h"
#include "runtime/harness/sbx_engine.h"
#include "runtime/harness/sbx_names.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int kRows = 100000;
alignas(16) uint8_t g_arena[kRows * 16];

uintptr_t base() { return reinterpret_cast<uintptr_t>(g_arena); }
void* in_arena(uintptr_t a, size_t n) {
  return a >= base() && a + n <= base() + sizeof g_arena ? reinterpret_cast<void*>(a) : nullptr;
}

// Rows 16 bytes apart over the arena, alternately functions and three-word data rows of game
// sources, with the menu pool's bounds among them.
struct World {
  TempDir dir;
  SbxBackend backend{};
  World() {
    backend.name = "sourceport";
    std::snprintf(backend.build_dir, sizeof backend.build_dir, "%s", dir.path().c_str());
    backend.row_addr = [](uint32_t, uint64_t off, int has) { return has ? base() + static_cast<uintptr_t>(off) : 0; };
    backend.sentinel = [](const char*) -> uintptr_t { return base(); };
    backend.log = [](const char*) {};
    backend.ptr = in_arena;
    backend.wptr = in_arena;
    backend.overlay = [] { return 0; };
    backend.vblank = [] { return 0u; };
    std::string text = "#sbx-names 1 sourceport rows=" + std::to_string(kRows + 2) + " sentinels=sp_exit:0\n";
    char line[200];
    for (int i = 0; i < kRows; ++i) {
      std::snprintf(line, sizeof line, "sym_%d\tsrc/mod_%03d.cpp\t0\tmain\t%c\t%x\t%s\t%x\n", i, i % 500,
                    i % 2 ? 'd' : 'f', i % 2 ? 12 : 16, i % 2 ? "a3:u32" : "f", i * 16);
      text += line;
    }
    text += "MenuObjTopp\tsrc/menu/mobj.cpp\t0\tmain\td\t4\tp\t4\n";
    text += "MenuObjEndp\tsrc/menu/mobj.cpp\t0\tmain\td\t4\tp\t8\n";
    dir.write("sbx_names.tsv", text);
    dir.write("sbx_types.tsv", "#sbx-types 1\n");
  }
  // The name tables are one per process: take them over for this benchmark.
  void activate() {
    sbx_events_reset();
    sbx_eval_reset();
    sbx_names_reset();
    sbx_set_backend(&backend);
    const char* err = nullptr;
    if (!sbx_engine_init(&err)) std::fprintf(stderr, "bench: %s\n", err);
  }
};

World& world() {
  static World w;
  w.activate();
  return w;
}

void BM_SbxEvalPlace(benchmark::State& state) {
  world();
  double v = 0;
  const char* err = nullptr;
  for (auto _ : state) {
    sbx_eval("sym_50001[2] + 0", 0, &v, &err, nullptr);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SbxEvalPlace);

void BM_SbxFreezePass64(benchmark::State& state) {
  world();
  const char* err = nullptr;
  for (int i = 1; i <= 64; ++i) {
    std::string ev = "freeze " + std::to_string(i) + " u32 sym_" + std::to_string(i * 1500 + 1) + "[1] 0x" +
                     std::to_string(i);
    if (!sbx_ev_do(ev.c_str(), 0, 0, nullptr, &err)) std::fprintf(stderr, "bench: %s\n", err);
  }
  uint32_t exit_after = 0, vb = 0;
  for (auto _ : state) sbx_vblank(++vb, &exit_after);
  state.SetItemsProcessed(state.iterations() * 64);
  sbx_events_reset();
}
BENCHMARK(BM_SbxFreezePass64);

}  // namespace
