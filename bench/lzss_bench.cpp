// TqLZSS decoding and Gfz raw containers, in bytes of output per second, beside memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/lib/tqlzss.h"
#include "tests/support/game_files.h"

namespace {

// Compares two unpacking paths with a plain memcpy of the same 4 MiB. One shared Streams object
// holds the plain bytes and both packed forms, and each benchmark writes into its own output
// buffer. Rates are in plain bytes, so the three figures can be set side by side.
constexpr size_t kOutBytes = 4u << 20;

struct Streams {
  std::string plain;
  std::string lzss;  // half literals, half references
  std::string raw;   // "rawdata" container of the same bytes
  // The order matters: tqlzss_sample also fills plain, which the raw container then wraps.
  Streams() {
    lzss = tqlzss_sample(kOutBytes, 2024, &plain);
    raw = gfz_container("rawdata", plain);
  }
};

const Streams& streams() {
  // Built on first use, so the cost of making the samples falls outside the timed loops.
  static Streams s;
  return s;
}

void BM_TqLZSSUncompress(benchmark::State& state) {
  const Streams& s = streams();
  std::vector<uint8_t> out(s.plain.size());
  for (auto _ : state) {
    const int n = TqLZSSUncompress(out.data(), uint32_t(out.size()), s.lzss.data(),
                                   uint32_t(s.lzss.size()));
    // A wrong length marks the run as failed, so no speed is reported for a decode that stopped
    // early.
    if (n != int(s.plain.size())) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.plain.size()));
}
BENCHMARK(BM_TqLZSSUncompress)->Unit(benchmark::kMillisecond);

void BM_GfzRawdata(benchmark::State& state) {
  const Streams& s = streams();
  std::vector<uint8_t> out(s.plain.size());
  for (auto _ : state) {
    if (Gfz_Uncompress(s.raw.data(), uint32_t(s.raw.size()), out.data(), uint32_t(out.size())) != 0)
      state.SkipWithError("gfz failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.plain.size()));
}
BENCHMARK(BM_GfzRawdata)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state) {
  const Streams& s = streams();
  std::vector<uint8_t> out(s.plain.size());
  for (auto _ : state) {
    std::memcpy(out.data(), s.plain.data(), s.plain.size());
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the copied bytes as read, so it can't drop the memcpy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.plain.size()));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
