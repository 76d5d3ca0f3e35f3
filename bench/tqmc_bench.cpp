// A save image of 122,880 bytes written to and read back from the card folder through the
// memory-card library, with the internal one-block buffer and with work buffers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "lib/tqmc/tqmc.h"
#include "runtime/memcard/ps2mc.h"
#include "runtime/plat/lowmem.h"
#include "tests/support/log_capture.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int kImage = 0x1E000;

int finish() {
  int r;
  while ((r = tqmc_FuncCheck()) > 0) {
  }
  return r;
}

void BM_TqmcSaveImageRoundTrip(benchmark::State& state) {
  const int kb = static_cast<int>(state.range(0));
  TempDir tmp;
  LogCapture quiet;  // the card logs every open
  tmp.mkdir("port/memcard/mc0/SAVE");
  unsetenv("YRBO_MEMCARD");
  ps2mc_init(tmp.path().c_str());
  tqmc_reset(nullptr);
  tqmc_Init();
  auto* image = static_cast<uint8_t*>(plat_low_alloc(kImage));
  auto* back = static_cast<uint8_t*>(plat_low_alloc(kImage));
  auto* work = static_cast<uint8_t*>(plat_low_alloc(kb ? kb * 1024 : 1));
  for (int i = 0; i < kImage; ++i) image[i] = static_cast<uint8_t>(i * 131 + i / 977);
  tqmc_SetWorkBuffer(kb ? work : nullptr, kb);
  tqmc_GetFileInfo(0, 0);  // the new card's first answer
  finish();
  for (auto _ : state) {
    tqmc_DataWrite(0, 0, "/SAVE/DATA", image, kImage);
    if (finish() != 0) state.SkipWithError("write failed");
    tqmc_DataRead(0, 0, "/SAVE/DATA", back, kImage);
    if (finish() != 0) state.SkipWithError("read failed");
  }
  if (std::memcmp(image, back, kImage)) state.SkipWithError("image differs");
  state.SetBytesProcessed(state.iterations() * 2 * int64_t{kImage});
  tqmc_reset(nullptr);
  plat_low_free(work, kb ? kb * 1024 : 1);
  plat_low_free(back, kImage);
  plat_low_free(image, kImage);
}
BENCHMARK(BM_TqmcSaveImageRoundTrip)->Arg(0)->Arg(16)->Arg(121);

}  // namespace
