// Weather with a full pool of 1,024 live particles: the emitter (every emission dropped), the
// motion pass and the draw (half streaks, half sprites) into a headless render queue.
#include <benchmark/benchmark.h>

#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/camera/cam.h"
#include "src/gfx/libgs.h"
#include "src/sfx/weth.h"
#include "tests/support/rq_records.h"

namespace {

void fill_pool() {
  WETH_RainInit();
  for (int i = 0; i < RAIN_PARTICLES; ++i) {
    const float p[4] = {float(i % 32) * 8.0f - 128.0f, float(i / 32) * 4.0f - 64.0f, 200.0f, 1.0f};
    WETH_AppearRain(p, 5, 16, i & 1);
  }
}
void keep_alive() {
  for (__rain_st& r : s_Rain) r.life = 100;
}
void set_view() {
  std::memset(WORLD_SCREEN_MATRIX, 0, sizeof WORLD_SCREEN_MATRIX);
  for (int i = 0; i < 4; ++i) WORLD_SCREEN_MATRIX[i][i] = 1.0f;
  WORLD_SCREEN_MATRIX[3][0] = WORLD_SCREEN_MATRIX[3][1] = 2048.0f;
  sceVu0UnitMatrix(CAMERA_MATRIX2);
}

void BM_WethRainProc(benchmark::State& state) {
  fill_pool();
  g_RainParam.count = 16;
  for (auto _ : state) WETH_RainProc();
  WETH_RainInit();
}
BENCHMARK(BM_WethRainProc);

void BM_WethWeatherProc(benchmark::State& state) {
  fill_pool();
  for (auto _ : state) {
    keep_alive();
    WETH_WeatherProc();
  }
  WETH_RainInit();
}
BENCHMARK(BM_WethWeatherProc);

void BM_WethDrawRain(benchmark::State& state) {
  rq_fresh_quiet();
  GS_ListReset();
  set_view();
  fill_pool();
  WETH_WeatherProc();
  int n = 0;
  for (auto _ : state) {
    WETH_DrawRain();
    if (++n % 64 == 0) {  // a fresh queue now and then: the frame's records are never presented
      state.PauseTiming();
      rq_fresh_quiet();
      state.ResumeTiming();
    }
  }
  WETH_RainInit();
  GS_ListReset();
}
BENCHMARK(BM_WethDrawRain)->Unit(benchmark::kMicrosecond);

}  // namespace
