// Screenshot writing and CRC-32 throughput.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/log/log.h"

// Measures checksum speed on a constant-filled buffer of 4 KiB and 1 MiB, and the speed of writing
// a one-colour screenshot to a file in the temporary directory.
static void BM_Crc32(benchmark::State& state) {
  std::vector<unsigned char> buf(static_cast<size_t>(state.range(0)), 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(disc_crc32(buf.data(), buf.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(4096)->Arg(1 << 20);

static void BM_PngScreenshot640x448(benchmark::State& state) {
  std::vector<uint32_t> px(640 * 448, 0x00336699);
  std::string path = std::string(P_tmpdir) + "/yrbo-bench-shot.png";
  for (auto _ : state) benchmark::DoNotOptimize(png_write_bgra(path.c_str(), px.data(), 640, 448, 640));
  std::remove(path.c_str());
  // Counts the raw pixels, 640 * 448 * 4 = 1,146,880 bytes per image, and not the size of the file
  // written.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 640 * 448 * 4);
}
BENCHMARK(BM_PngScreenshot640x448);
