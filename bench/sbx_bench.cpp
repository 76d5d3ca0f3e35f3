// Name-table queries over a table of 100,000 rows: name lookups and address-to-name.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/harness/sbx.h"
#include "runtime/harness/sbx_names.h"
#include "tests/support/tempdir.h"

namespace {

// Times the two directions of a symbol table, name to address and address to name, on generated
// data. The first benchmark to call table() writes the table files to a temporary directory and
// loads them; later calls share that one instance, so setup stays outside the timed loops.
constexpr int kRows = 100000;
constexpr uintptr_t kBase = 0x400000;

// Rows 16 bytes apart, alternately functions and data, spread over 500 source files.
struct Table {
  TempDir dir;
  SbxBackend backend{};
  std::vector<std::string> names;
  std::vector<uintptr_t> addresses;
  Table() {
    backend.name = "sourceport";
    std::snprintf(backend.build_dir, sizeof backend.build_dir, "%s", dir.path().c_str());
    backend.row_addr = [](uint32_t, uint64_t off, int has) { return has ? kBase + static_cast<uintptr_t>(off) : 0; };
    // Has to agree with the header's sp_exit:10, where 10 is hexadecimal: both mean 0x10 past
    // kBase.
    backend.sentinel = [](const char*) -> uintptr_t { return kBase + 0x10; };
    backend.log = [](const char*) {};
    std::string text = "#sbx-names 1 sourceport rows=" + std::to_string(kRows) + " sentinels=sp_exit:10\n";
    char line[200];
    for (int i = 0; i < kRows; ++i) {
      // Numbers go out in hex: row 3 is sym_3 in src/mod_003.cpp with 100030, d, c, a3:u32 and a
      // final offset of 30.
      std::snprintf(line, sizeof line, "sym_%d\tsrc/mod_%03d.cpp\t%x\tmain\t%c\t%x\t%s\t%x\n", i, i % 500,
                    0x100000 + i * 16, i % 2 ? 'd' : 'f', i % 2 ? 12 : 16, i % 2 ? "a3:u32" : "f", i * 16);
      text += line;
      names.push_back("sym_" + std::to_string(i));
    }
    dir.write("sbx_names.tsv", text);
    dir.write("sbx_types.tsv", "#sbx-types 1\n");
    sbx_names_reset();
    const char* err = nullptr;
    if (!sbx_names_load(&backend, &err)) std::fprintf(stderr, "bench: %s\n", err);
    uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
      x = x * 1664525u + 1013904223u;
      // Drops the low 8 bits, the least random ones of such a generator. The remainder keeps each
      // address within the 1,600,000 bytes the rows span.
      addresses.push_back(kBase + (x >> 8) % (kRows * 16));
    }
  }
};

Table& table() {
  static Table t;
  return t;
}

void BM_SbxLookup(benchmark::State& state) {
  Table& t = table();
  size_t i = 0;
  uintptr_t a = 0;
  const char* type;
  const char* err;
  for (auto _ : state) {
    // 7919 shares no factor with 100,000, so the steps reach every name before one repeats.
    sbx_lookup(nullptr, 0, t.names[(i += 7919) % kRows].c_str(), &a, &type, &err);
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SbxLookup);

void BM_SbxSymAt(benchmark::State& state) {
  Table& t = table();
  size_t i = 0;
  uintptr_t off = 0;
  for (auto _ : state) {
    // The mask wraps the index over the 4096 prepared addresses, which works because that count is
    // a power of two.
    const char* name = sbx_sym_at(t.addresses[i++ & 4095], 0, &off);
    benchmark::DoNotOptimize(name);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SbxSymAt);

}  // namespace
