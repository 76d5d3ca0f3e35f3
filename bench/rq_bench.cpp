// Render queue hot paths: the DMA chain walk and VIF UNPACK, beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runtime/rq/rq_int.h"
#include "tests/support/dma_chain.h"

namespace {

Rq* make_rq() {
  RqOptions o{};
  return rq_create(&o);
}

// 10,000 cnt tags, each carrying one quadword of VIF NOPs, then end.
void BM_RqDmaWalk10k(benchmark::State& state) {
  Rq* rq = make_rq();
  DmaBuf b(20010);
  uint32_t start = b.here();
  for (int i = 0; i < 9999; i++) {
    b.tag(DMA_CNT, 1);
    b.words({0, 0, 0, 0});
  }
  b.tag(DMA_END, 1);
  b.words({0, 0, 0, 0});
  for (auto _ : state) rq_dma_kick(rq, 1, dma_chcr_chain(false, false, 0, DMA_CNT), 0, 0, start);
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetLabel("tags");
  rq_destroy(rq);
}
BENCHMARK(BM_RqDmaWalk10k);

// UNPACKs of 256 vectors each, 16 per pass, into alternating halves of VU1 memory.
void unpack_bench(benchmark::State& state, vif::Fmt fmt, uint32_t words_per_vec, bool masked) {
  Rq* rq = make_rq();
  std::vector<uint32_t> stream;
  if (masked) stream = {vif::stmask(), 0x1B1B1B1Bu, vif::stcycl(4, 4)};
  for (int i = 0; i < 16; i++) {
    stream.push_back(vif::unpack(fmt, 0, (i & 1) * 256, masked ? vif::MASKED : 0));
    uint32_t words = (256 * words_per_vec + 3) / 4;  // words_per_vec in bytes
    for (uint32_t k = 0; k < words; k++) stream.push_back(k * 0x01010101u);
  }
  for (auto _ : state) {
    rqp_vif_write(rq, stream.data(), static_cast<uint32_t>(stream.size()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 16 * 256);
  state.SetBytesProcessed(state.iterations() * 16 * 256 * 16);
  rq_destroy(rq);
}
void BM_RqUnpackV4_32(benchmark::State& s) { unpack_bench(s, vif::V4_32, 16, false); }
void BM_RqUnpackV3_32(benchmark::State& s) { unpack_bench(s, vif::V3_32, 12, false); }
void BM_RqUnpackV4_8Masked(benchmark::State& s) { unpack_bench(s, vif::V4_8, 4, true); }
BENCHMARK(BM_RqUnpackV4_32);
BENCHMARK(BM_RqUnpackV3_32);
BENCHMARK(BM_RqUnpackV4_8Masked);

// The same 16 x 256 quadwords written into VU1-sized memory by memcpy.
void BM_RqMemcpySameBytes(benchmark::State& state) {
  static RqQw src[256 * 16];
  alignas(16) static RqQw dst[1024];
  for (auto _ : state) {
    for (int i = 0; i < 16; i++) std::memcpy(&dst[(i & 1) * 256], &src[i * 256], 256 * 16);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 16 * 256);
  state.SetBytesProcessed(state.iterations() * 16 * 256 * 16);
}
BENCHMARK(BM_RqMemcpySameBytes);

}  // namespace
