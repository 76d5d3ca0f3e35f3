// GS memory swizzle: rectangle writes and reads per format, beside memcpy of the same pixel bytes
// (one u32 per pixel, what the routines take and give).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/rq/rq_gsmem.h"

namespace {

// Measures how fast pixel rectangles move into and out of GS memory, with a plain memcpy as the
// yardstick. Each run makes its own memory and pixel array, and the read and write runs choose
// their kernels through rqs_use_avx2 before the loop and turn AVX2 back on after it, so an SSE2
// run doesn't carry its choice into the next. The first benchmark argument indexes both this table
// and kName, so the two must keep the same order.
const uint32_t kPsm[] = {PSMCT32, PSMCT24, PSMCT16, PSMCT16S, PSMT8,  PSMT4, PSMT8H,
                         PSMT4HL, PSMT4HH, PSMZ32,  PSMZ24,   PSMZ16, PSMZ16S};
const char* const kName[] = {"PSMCT32", "PSMCT24", "PSMCT16", "PSMCT16S", "PSMT8",
                             "PSMT4",   "PSMT8H",  "PSMT4HL", "PSMT4HH",  "PSMZ32",
                             "PSMZ24",  "PSMZ16",  "PSMZ16S"};

struct Buffers {
  uint8_t* mem = static_cast<uint8_t*>(std::calloc(RQS_MEM_BYTES, 1));
  std::vector<uint32_t> px;
  explicit Buffers(size_t n) : px(n) {
    // The fixed seed gives every run the same pixels, which keeps results comparable.
    std::mt19937 rng(1);
    for (uint32_t& v : px) v = rng();
  }
  ~Buffers() { std::free(mem); }
};

// Buffer width in 64-pixel units that holds the rectangle's width.
uint32_t width_units(int64_t w) { return static_cast<uint32_t>((w + 63) / 64); }

void BM_GsWrite(benchmark::State& state) {
  rqs_use_avx2(state.range(3) ? 0 : 1);
  const uint32_t psm = kPsm[state.range(0)];
  const int64_t w = state.range(1), h = state.range(2);
  Buffers b(static_cast<size_t>(w * h));
  uint32_t salt = 0;
  for (auto _ : state) {
    b.px[0] = salt++;  // every pass changes something
    benchmark::DoNotOptimize(rqs_write_rect(b.mem, psm, 0, width_units(w), 0, 0,
                                            static_cast<int32_t>(w), static_cast<int32_t>(h),
                                            b.px.data(), static_cast<int32_t>(w), nullptr, nullptr));
    benchmark::ClobberMemory();
  }
  // Counts the caller's u32 per pixel, not the packed size in GS memory: a 640 x 448 pass is
  // 1,146,880 bytes for PSMT4 just as for PSMCT32.
  state.SetBytesProcessed(state.iterations() * w * h * 4);
  state.SetLabel(std::string(kName[state.range(0)]) + (state.range(3) ? " sse2" : ""));
  rqs_use_avx2(1);
}

void BM_GsRead(benchmark::State& state) {
  rqs_use_avx2(state.range(3) ? 0 : 1);
  const uint32_t psm = kPsm[state.range(0)];
  const int64_t w = state.range(1), h = state.range(2);
  Buffers b(static_cast<size_t>(w * h));
  for (auto _ : state) {
    // The source is still the zeroed memory from calloc, and b.px serves only as the destination.
    rqs_read_rect(b.mem, psm, 0, width_units(w), 0, 0, static_cast<int32_t>(w),
                  static_cast<int32_t>(h), b.px.data(), static_cast<int32_t>(w));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * w * h * 4);
  state.SetLabel(std::string(kName[state.range(0)]) + (state.range(3) ? " sse2" : ""));
  rqs_use_avx2(1);
}

void BM_GsMemcpy(benchmark::State& state) {
  const int64_t w = state.range(0), h = state.range(1);
  Buffers b(static_cast<size_t>(w * h));
  // Capped at the size of b.mem, so a larger rectangle can't make the copy run past its end. The
  // byte rate uses the capped count too.
  const size_t n = static_cast<size_t>(w * h * 4) > RQS_MEM_BYTES ? RQS_MEM_BYTES : static_cast<size_t>(w * h * 4);
  for (auto _ : state) {
    std::memcpy(b.mem, b.px.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

// Every format at both sizes; the 32-bit layouts also on their SSE2 kernels (last argument 1).
void sizes(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < 13; i++) {
    b->Args({i, 640, 448, 0});
    b->Args({i, 1024, 1024, 0});
  }
  // These are positions in kPsm: PSMCT32, PSMCT24 and PSMZ32. Reordering that table means changing
  // them as well.
  for (int i : {0, 1, 9}) {
    b->Args({i, 640, 448, 1});
    b->Args({i, 1024, 1024, 1});
  }
}

}  // namespace

BENCHMARK(BM_GsWrite)->Apply(sizes);
BENCHMARK(BM_GsRead)->Apply(sizes);
BENCHMARK(BM_GsMemcpy)->Args({640, 448})->Args({1024, 1024});
