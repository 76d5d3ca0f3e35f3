// SPU2 mixing at the game's own settings: a mixer trace of the smoke road (the program writes one
// when YRBO_MIX_TRACE names a file; bench/road_bench records it) replayed through fresh mixers.
// The file is named by YRBO_MIX_ROAD. "x_realtime" is the figure to read: seconds of the road's
// sound mixed per second; the label "out" is the FNV-1a hash of the mixed samples, which every form
// and every change that keeps the samples gives alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "runtime/spu2/snd_mixer.h"

namespace {

struct Road {
  std::vector<uint8_t> bytes;
  std::vector<size_t> recs;  // offsets of the records
  uint64_t frames = 0;
  bool ok = false;
};

const Road& road() {
  static Road r = [] {
    Road x;
    const char* path = std::getenv("YRBO_MIX_ROAD");
    if (!path || !*path) return x;
    std::ifstream in(path, std::ios::binary);
    x.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (x.bytes.size() < 12 || std::memcmp(x.bytes.data(), "YRBOMIXT", 8) != 0) return x;
    for (size_t p = 12; p + 16 <= x.bytes.size();) {
      SndMixerTraceRec rec;
      std::memcpy(&rec, &x.bytes[p], sizeof rec);
      if (p + 16 + rec.bytes > x.bytes.size()) break;
      x.recs.push_back(p);
      if (rec.op == SND_T_MIX) x.frames += rec.b;
      p += 16 + rec.bytes;
    }
    x.ok = !x.recs.empty();
    return x;
  }();
  return r;
}

// The AutoDMA callback: the trace's next refill data, in order.
struct Feed {
  const Road* road;
  size_t next;  // index into recs
};
void feed_adma(void* user, int, uint32_t, void* dst, uint32_t bytes) {
  Feed* f = static_cast<Feed*>(user);
  const Road& r = *f->road;
  for (; f->next < r.recs.size(); f->next++) {
    SndMixerTraceRec rec;
    std::memcpy(&rec, &r.bytes[r.recs[f->next]], sizeof rec);
    if (rec.op != SND_T_ADMA_DATA) continue;
    std::memcpy(dst, &r.bytes[r.recs[f->next] + 16], std::min(bytes, rec.bytes));
    f->next++;
    return;
  }
}

uint64_t fnv(uint64_t h, const int16_t* p, size_t n) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
  for (size_t i = 0; i < 2 * n; i++) h = (h ^ b[i]) * 0x100000001b3ull;
  return h;
}

// One replay of the whole road; returns the hash of its samples.
uint64_t replay(const Road& r, bool hash) {
  SndMixer* m = snd_mixer_create();
  Feed feed{&r, 0};
  snd_mixer_set_callbacks(m, nullptr, feed_adma, &feed);
  std::vector<int16_t> out;
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t p : r.recs) {
    SndMixerTraceRec rec;
    std::memcpy(&rec, &r.bytes[p], sizeof rec);
    if (rec.op == SND_T_MIX && out.size() < 2 * size_t{rec.b}) out.resize(2 * size_t{rec.b});
    snd_mixer_trace_replay(m, &rec, rec.bytes ? &r.bytes[p + 16] : nullptr, out.data());
    if (hash && rec.op == SND_T_MIX) h = fnv(h, out.data(), 2 * size_t{rec.b});
  }
  snd_mixer_destroy(m);
  return h;
}

void road_mix(benchmark::State& state, int simd) {
  const Road& r = road();
  if (!r.ok) {
    state.SkipWithError("no recorded road: set YRBO_MIX_ROAD (bench/road_bench records one)");
    return;
  }
  if (snd_mixer_simd(simd) < 0) {
    state.SkipWithError("vector form not available");
    return;
  }
  const uint64_t h = replay(r, true);
  for (auto _ : state) benchmark::DoNotOptimize(replay(r, false));
  const double frames = static_cast<double>(state.iterations()) * static_cast<double>(r.frames);
  state.counters["x_realtime"] = benchmark::Counter(frames / 48000, benchmark::Counter::kIsRate);
  char label[32];
  std::snprintf(label, sizeof label, "out %016llx", static_cast<unsigned long long>(h));
  state.SetLabel(label);
  snd_mixer_simd(SND_SIMD_AUTO);
}

}  // namespace

static void BM_Spu2MixRoad(benchmark::State& s) { road_mix(s, SND_SIMD_AUTO); }
static void BM_Spu2MixRoadSse2(benchmark::State& s) { road_mix(s, SND_SIMD_SSE2); }
static void BM_Spu2MixRoadAvx2(benchmark::State& s) { road_mix(s, SND_SIMD_AVX2); }
BENCHMARK(BM_Spu2MixRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spu2MixRoadSse2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spu2MixRoadAvx2)->Unit(benchmark::kMillisecond);
