// Primitive batches: vertex emission for sprites on the CPU, and the OpenGL backend's cost per
// batch when small batches alternate between blend states (llvmpipe through EGL).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "runtime/rq/rq_batch.h"
#include "runtime/rq/rq_gl.h"
#include "runtime/rq/rq_rec.h"
#include "tests/support/egl_context.h"

namespace {

// 10,000 sprites of 16 x 16 pixels: the batch of one full vertex request.
void BM_RqBatchEmitSprites(benchmark::State& state) {
  std::vector<RqVert> v(20000);
  for (size_t i = 0; i < v.size(); i += 2) {
    v[i] = RqVert{static_cast<int32_t>(i % 600) * 16, static_cast<int32_t>(i / 600) * 16, 7, 0, 0, 0,
                  0, 0, 0x80, 0x80, 0x80, 0x80, 0, {}};
    v[i + 1] = v[i];
    v[i + 1].x += 256;
    v[i + 1].y += 256;
  }
  std::vector<RqGpuVert> out(60000);
  for (auto _ : state) {
    uint32_t n = 0;
    float bb[4] = {1e9f, 1e9f, -1e9f, -1e9f};
    const RqVtxOut o{out.data(), &n, bb, nullptr};
    for (size_t i = 0; i < v.size(); i += 2) rqb_emit(o, RQ_CLS_SPRITE, 1, 1, &v[i], nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetLabel("sprites");
}
BENCHMARK(BM_RqBatchEmitSprites);

// 256 batches of two small sprites each, alternating between an opaque and a blended state, then
// one pixel read back so the GPU's work is part of the time.
void BM_RqGlDrawSmallBatches(benchmark::State& state) {
  EglContext ctx;
  if (!ctx.ok()) {
    state.SkipWithError(ctx.why().c_str());
    return;
  }
  const RqBackend& B = rq_backend_gl;
  Gl* g = static_cast<Gl*>(std::calloc(1, B.state_size));
  RqOptions o{};
  o.backend = 1;
  o.scale = 1;
  o.gl_current = egl_gl_current;
  o.gl_proc = egl_gl_proc;
  B.init(g, &o);
  B.enter(g);
  const int32_t t = B.target_create(g, 0, 640, 448);
  RqBatch b{};
  b.color = t;
  b.width = 640;
  b.height = 448;
  b.scax1 = 639;
  b.scay1 = 447;
  b.prim = RQ_PRIM_TRIANGLES;
  b.ztst = 1;
  b.zmax = 0xFFFFFFFF;
  b.wr = b.wg = b.wb = b.wa = 1;
  b.d = 1;
  b.b = 1;
  uint32_t px = 0;
  for (auto _ : state) {
    for (int i = 0; i < 256; i++) {
      uint32_t first = 0, count = 0;
      RqGpuVert* v = B.vtx_alloc(g, 12, &first, &count);
      for (int k = 0; k < 12; k++) {
        const float c[6][2] = {{0, 0}, {4, 0}, {0, 4}, {4, 0}, {4, 4}, {0, 4}};
        v[k] = RqGpuVert{c[k % 6][0] + static_cast<float>(i % 64) * 8 + (k / 6) * 4,
                         c[k % 6][1] + static_cast<float>(i / 64) * 8, 0, 0, 0, 1, 200, 100, 50, 0x40, 0};
      }
      b.first = first;
      b.count = 12;
      b.abe = i & 1;
      B.draw(g, &b);
    }
    B.target_download(g, t, 0, 1, 1, &px);
  }
  state.SetItemsProcessed(state.iterations() * 256);
  state.SetLabel("batches");
  B.leave(g);
  std::free(g);
}
BENCHMARK(BM_RqGlDrawSmallBatches);

}  // namespace
