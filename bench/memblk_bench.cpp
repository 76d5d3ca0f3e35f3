// Block routines on 64 KB beside memcpy and memset of the same bytes, in bytes per second.
#include <benchmark/benchmark.h>

#include <cstring>

#include "src/lib/memblk.h"

namespace {

// Times copies and clears of one fixed 64 KB span. Each benchmark passes a captureless lambda to
// run, which owns the timed loop and the byte count, so the reported rates compare directly. The
// two static buffers are shared by the benchmarks, and run refills the source before timing
// starts.
constexpr int kBytes = 64 * 1024;
alignas(64) uint8_t g_src[kBytes];
alignas(64) uint8_t g_dst[kBytes];

template <class F>
void run(benchmark::State& state, F f) {
  std::memset(g_src, 0x5A, sizeof g_src);
  for (auto _ : state) {
    f();
    benchmark::DoNotOptimize(g_dst);
    // Together with DoNotOptimize this makes the stores count as observed; otherwise the compiler
    // could drop repeated writes that nothing reads.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_Memcpy64K(benchmark::State& s) { run(s, [] { std::memcpy(g_dst, g_src, kBytes); }); }
void BM_CopyMemory128b64K(benchmark::State& s) { run(s, [] { CopyMemory128b(g_dst, g_src, kBytes); }); }
void BM_CopyMemory32b64K(benchmark::State& s) { run(s, [] { CopyMemory32b(g_dst, g_src, kBytes / 4); }); }
// The count is in 16-byte units here: 65536 / 16 = 4096.
void BM_DmaMemCopy64K(benchmark::State& s) { run(s, [] { DmaMemCopy(g_dst, g_src, kBytes / 16); }); }
void BM_Memset64K(benchmark::State& s) { run(s, [] { std::memset(g_dst, 0, kBytes); }); }
void BM_ZeroMemory8b64K(benchmark::State& s) { run(s, [] { ZeroMemory8b(g_dst, kBytes); }); }

BENCHMARK(BM_Memcpy64K);
BENCHMARK(BM_CopyMemory128b64K);
BENCHMARK(BM_CopyMemory32b64K);
BENCHMARK(BM_DmaMemCopy64K);
BENCHMARK(BM_Memset64K);
BENCHMARK(BM_ZeroMemory8b64K);

}  // namespace
