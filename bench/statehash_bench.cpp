// The state hash per vblank: a fields file of 10,000 leaves (half of them in an unordered pool
// whose elements point at each other) over unchanging memory, where every area is taken from its
// last walk; the same with one field changing each vblank; and a 64 KB full-tier item that the
// memo reuses.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/harness/sbx.h"
#include "runtime/harness/sbx_names.h"
#include "runtime/harness/statehash.h"
#include "runtime/plat/lowmem.h"
#include "tests/support/tempdir.h"

namespace {

constexpr size_t kMem = 1 << 20;
constexpr int kUnits = 1250;  // 4 leaves each
constexpr uint32_t kUnitsAt = 0x1000, kWorldAt = 0x20000, kBigAt = 0x40000;

uintptr_t g_lo, g_hi;

struct Unit {
  int32_t id, hp;
  float x;
  uint32_t target;
};

// Game memory, its name tables and a backend over them.
struct Setup {
  TempDir dir;
  SbxBackend b{};
  uint8_t* mem;
  Setup() {
    mem = static_cast<uint8_t*>(plat_low_alloc(kMem));
    g_lo = reinterpret_cast<uintptr_t>(mem);
    g_hi = g_lo + kMem;
    Unit* u = reinterpret_cast<Unit*>(mem + kUnitsAt);
    uint32_t x = 1;
    for (int i = 0; i < kUnits; ++i) {
      x = x * 1664525u + 1013904223u;
      u[i] = Unit{i, 100 + i % 7, static_cast<float>(i) * 0.5f,
                  static_cast<uint32_t>(g_lo + kUnitsAt + sizeof(Unit) * ((x >> 8) % kUnits))};
    }
    for (int i = 0; i < 5000; ++i) reinterpret_cast<uint32_t*>(mem + kWorldAt)[i] = static_cast<uint32_t>(i * 3);
    for (int i = 0; i < 16384; ++i) reinterpret_cast<uint32_t*>(mem + kBigAt)[i] = static_cast<uint32_t>(i ^ 0x55);
    char names[1024];
    std::snprintf(names, sizeof names,
                  "#sbx-names 1 sourceport rows=3 sentinels=sp_exit:40\n"
                  "units\tsrc/b.cpp\t0\tmain\td\t0\ta%d:s:Unit\t%llx\n"
                  "world\tsrc/b.cpp\t0\tmain\td\t0\ta5000:u32\t%llx\n"
                  "bigarr\tsrc/b.cpp\t0\tmain\td\t0\ta16384:u32\t%llx\n",
                  kUnits, static_cast<unsigned long long>(g_lo + kUnitsAt),
                  static_cast<unsigned long long>(g_lo + kWorldAt), static_cast<unsigned long long>(g_lo + kBigAt));
    dir.write("sbx_names.tsv", names);
    dir.write("sbx_types.tsv", "S\tUnit\t16\nM\tid\t0\ts32\nM\thp\t4\ts32\nM\tx\t8\tf32\nM\ttarget\t12\tp\n");
    b.name = "sourceport";
    std::snprintf(b.build_dir, sizeof b.build_dir, "%s", dir.path().c_str());
    std::snprintf(b.exe_dir, sizeof b.exe_dir, "%s", dir.path().c_str());
    b.row_addr = [](uint32_t, uint64_t off, int has) { return has ? static_cast<uintptr_t>(off) : uintptr_t{0}; };
    b.sentinel = [](const char* name) { return std::strcmp(name, "sp_exit") ? uintptr_t{0} : uintptr_t{0x40}; };
    b.log = [](const char* line) {
      if (std::strstr(line, "ERROR")) std::fprintf(stderr, "%s\n", line);
    };
    b.overlay = [] { return 0; };
    b.ptr = [](uintptr_t a, size_t n) -> void* {
      return a >= g_lo && a < g_hi && n <= g_hi - a ? reinterpret_cast<void*>(a) : nullptr;
    };
  }
  ~Setup() { plat_low_free(mem, kMem); }

  void start(const char* fields) {
    statehash_reset();
    sbx_names_reset();
    sbx_set_backend(&b);
    setenv("YRBO_STATE_FIELDS", dir.write("fields.txt", fields).c_str(), 1);
    statehash_vblank(0);  // loads, and fills the memo
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_StateHashVblank(benchmark::State& state) {
  setup().start("pool u units unordered\narea units each u\n.\narea world\nworld\n");
  uint32_t vb = 1;
  for (auto _ : state) statehash_vblank(vb++);
  state.SetItemsProcessed(state.iterations() * 10000);
  state.counters["area_reuses"] = statehash_area_reuses();
}
BENCHMARK(BM_StateHashVblank)->Unit(benchmark::kMicrosecond);

// The same fields with one unit's hit points changing every vblank: the units area is walked
// again, the world area is taken from its last walk.
void BM_StateHashVblankOneChange(benchmark::State& state) {
  Setup& s = setup();
  s.start("pool u units unordered\narea units each u\n.\narea world\nworld\n");
  Unit* u = reinterpret_cast<Unit*>(s.mem + kUnitsAt);
  uint32_t vb = 1;
  for (auto _ : state) {
    ++u[vb % kUnits].hp;
    statehash_vblank(vb++);
  }
  state.counters["area_reuses"] = statehash_area_reuses();
}
BENCHMARK(BM_StateHashVblankOneChange)->Unit(benchmark::kMicrosecond);

void BM_StateHashMemo64K(benchmark::State& state) {
  setup().start("area big\nfull bigarr\n");
  uint32_t vb = 1;
  for (auto _ : state) statehash_vblank(vb++);
  state.counters["memo_hits"] = statehash_memo_hits();
}
BENCHMARK(BM_StateHashMemo64K)->Unit(benchmark::kMicrosecond);

}  // namespace
