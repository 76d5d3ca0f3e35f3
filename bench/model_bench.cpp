// Object matrices of the model library: an animated 78-object mech model with a parent tree, and a
// static stage of 1,000 one-object pieces. Items are object matrices.
#include <benchmark/benchmark.h>

#include <cstring>

#include "src/gfx/model.h"
#include "src/main/memm.h"

namespace {

// Measures DF_CALC_UpdateModelMatrix on two shapes of work: one deep model and many flat ones.
// posed_objects supplies both with objects whose positions and rotations vary by index, and the
// benchmarks add the hierarchy or the stage grid. Objects come from the stage buffer, so
// Memm_AllocStageBuffer must run first, and Memm_Reset ends each run.
ObjectSt* posed_objects(int n) {
  ObjectSt* o = MDL_AllocObject(n);
  for (int i = 0; i < n; ++i) {
    // The clear stops at mtx, so the matrix and whatever follows it are not touched here.
    std::memset(&o[i], 0, offsetof(ObjectSt, mtx));
    const float pos[4] = {0.5f * float(i % 7), -1.0f, 0.25f * float(i % 5), 1.0f};
    const float rot[4] = {0.01f * float(i), 0.7f - 0.02f * float(i), 13.0f + 0.1f * float(i), 0.0f};
    std::memcpy(o[i].pos, pos, sizeof pos);
    std::memcpy(o[i].rot, rot, sizeof rot);
  }
  return o;
}

void BM_UpdateModelMatrixAnimated78(benchmark::State& state) {
  Memm_AllocStageBuffer(0x100000);
  alignas(16) static StModel m;
  // The model is static and outlives a run, so it is reset before it gets pointers into the new
  // stage buffer.
  m = StModel{};
  m.scale[0] = m.scale[1] = m.scale[2] = 1.0f;
  constexpr int kObjects = 78;
  ObjectSt* o = posed_objects(kObjects);
  // A tree three children wide: object i's parent is (i - 1) / 3.
  for (int i = 1; i < kObjects; ++i) {
    // Objects 1, 2 and 3 hang under 0, objects 4 to 6 under 1, and the last, 77, under 25.
    ObjectSt& p = o[(i - 1) / 3];
    if (!p.child) {
      p.child = &o[i];
    } else {
      // Walks to the end of the sibling list, so children stay in index order.
      ObjectSt* c = p.child;
      while (c->sibling) c = c->sibling;
      c->sibling = &o[i];
    }
  }
  m.objects = o;
  m.obj_num = kObjects;
  m.anim_flags = MODEL_ANIM_ON;
  for (auto _ : state) {
    // Turning the model every iteration gives each update a new input.
    m.rot[1] += 0.01f;
    DF_CALC_UpdateModelMatrix(&m);
    benchmark::DoNotOptimize(o[kObjects - 1].mtx.get()[0][0][0]);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
  Memm_Reset();
}
BENCHMARK(BM_UpdateModelMatrixAnimated78);

void BM_UpdateModelMatrixStaticStage1000(benchmark::State& state) {
  Memm_AllocStageBuffer(0x100000);
  constexpr int kPieces = 1000;
  static StModel* pieces = nullptr;
  pieces = static_cast<StModel*>(Memm_Alloc(1, kPieces * sizeof(StModel), 16));
  for (int i = 0; i < kPieces; ++i) {
    StModel& m = pieces[i];
    m = StModel{};
    m.kind = MODEL_KIND_MAP;
    m.scale[0] = m.scale[1] = m.scale[2] = 1.0f;
    // Lays the pieces out 32 to a row at 100 units apart: piece 33 lands at x = 100, z = 100.
    m.pos[0] = float(i % 32) * 100.0f;
    m.pos[2] = float(i / 32) * 100.0f;
    m.objects = posed_objects(1);
    m.obj_num = 1;
  }
  for (auto _ : state) {
    for (int i = 0; i < kPieces; ++i) DF_CALC_UpdateModelMatrix(&pieces[i]);
    benchmark::DoNotOptimize(pieces[kPieces - 1].objects.get()[0].mtx.get()[0][0][0]);
  }
  state.SetItemsProcessed(state.iterations() * kPieces);
  Memm_Reset();
}
BENCHMARK(BM_UpdateModelMatrixStaticStage1000);

}  // namespace
