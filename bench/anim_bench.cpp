// Per-object animation step of a 78-object mech model whose three groups blend into new motions.
// Items are objects stepped.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "src/gfx/anim.h"
#include "src/main/memm.h"
#include "tests/support/model_blocks.h"

namespace {

constexpr int kObjects = 78;

// Builds a motion with a key every 6 frames on each node; length 60 gives 11 keys, at 0, 6 and so
// on to 60. The length should be a multiple of 6, or no key falls on the last frame.
mdlfix::Mi2 mech_motion(uint32_t length, float scale) {
  mdlfix::Mi2 m;
  m.length = length;
  m.nodes.resize(kObjects);
  for (int i = 0; i < kObjects; ++i) {
    if (i + 1 < kObjects) m.nodes[i].sibling = i + 1;
    for (uint16_t f = 0; f <= length; f += 6) {
      mdlfix::Key k;
      k.frame = f;
      k.span = 6;
      k.pos[0] = scale * float(i % 7) + 0.1f * float(f);
      k.rot[1] = 0.05f * float(f) - 0.5f;
      k.pos_out[0] = k.pos_in[0] = 0.6f;
      k.rot_out[1] = k.rot_in[1] = 0.3f;
      m.nodes[i].keys.push_back(k);
    }
  }
  return m;
}

void BM_AnimUpdateMech78ThreeGroupsBlending(benchmark::State& state) {
  Memm_AllocStageBuffer(0x100000);
  const mdlfix::Bytes mix = mdlfix::mix({mech_motion(60, 1.0f), mech_motion(48, 2.0f), mech_motion(36, 3.0f)});
  mdlfix::Guarded block(mix);
  auto* m = static_cast<StModel*>(Memm_Alloc(1, sizeof(StModel), 16));
  std::memset(m, 0, sizeof *m);
  Anim_ReadMixPointer(block.data(), m, 1, block.end());
  for (int i = 0; i < kObjects; ++i) {
    ObjectSt& o = m->objects.get()[i];
    // Clears only the members from hidden up to, but not including, mtx; the rest keeps what the
    // read above left there.
    std::memset(&o.hidden, 0, offsetof(ObjectSt, mtx) - offsetof(ObjectSt, hidden));
    o.motion = 255;
    // Deals the objects out to groups 1, 2 and 4, 26 to each; the same bits select the groups in
    // the loop below.
    o.group_bits = static_cast<uint8_t>(1 << (i % 3));
    o.blend_curve = static_cast<uint8_t>(i % 3);
  }
  Anim_SetAnim(m, 0, 1);
  int n = 0;
  for (auto _ : state) {
    if (n++ % 20 == 0) {  // every group changes motion and blends over 12 frames
      // n has already been stepped, so the first pass gives 1 / 20 = 0 and the next change 21 / 20
      // = 1. The groups then hold motions 0, 1, 2 and 1, 2, 0, three different ones each time.
      const int k = n / 20;
      Anim_ChangeAnimGroup(m, 1, k % 3, 12, 1);
      Anim_ChangeAnimGroup(m, 2, (k + 1) % 3, 12, 1);
      Anim_ChangeAnimGroup(m, 4, (k + 2) % 3, 12, 1);
    }
    Anim_Update(m);
    benchmark::DoNotOptimize(m->objects.get()[kObjects - 1].pos[0]);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
  Memm_Reset();
}
BENCHMARK(BM_AnimUpdateMech78ThreeGroupsBlending);

}  // namespace
