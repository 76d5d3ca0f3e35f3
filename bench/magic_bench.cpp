// The magic effect pool's frame: a full pool of mixed particles with 128 emitters, and the step of
// an ordinary and of an attached particle.
#include <benchmark/benchmark.h>

#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/main/game_main.h"
#include "src/rk/rkwep.h"
#include "src/sfx/magic.h"
#include "tests/support/magic_rig.h"

namespace {

using magicfix::def;

alignas(16) float g_parent[4][4];
alignas(16) float g_part[4][4];
alignas(16) ObjCMatSt g_attach;

_magic2_data_st endless(uint8_t key_kind) {
  _magic2_data_st d = magicfix::plain(0);
  d.flags = MAGIC2_DF_ENDLESS | MAGIC2_DF_LOOP;
  d.key_kind = key_kind;
  d.key_period = 40;
  for (int a = 0; a < 3; ++a) d.scale_t1[a] = 10, d.scale_t2[a] = 20;
  for (int c = 0; c < 4; ++c) d.colour_t1[c] = 10, d.colour_t2[c] = 20;
  for (int k = 0; k < 4; ++k)
    for (int a = 0; a < 3; ++a) d.scale_key[k][a] = int8_t(40 + 20 * k);
  d.speed = 0.1f;
  d.gravity = 0.01f;
  d.drag = 0.01f;
  d.spin_base[2] = 0.05f;
  return d;
}

void setup_defs() {
  sceVu0UnitMatrix(g_parent);
  g_parent[3][0] = 5.0f;
  sceVu0UnitMatrix(g_part);
  sceVu0UnitMatrix(g_attach.local);
  g_attach.source = g_part;
  def(1) = endless(3);                 // four-key track
  def(2) = endless(3);                 // attached
  def(2).parent_mode = 1;
  def(3) = endless(1);                 // beam on a parent matrix
  def(3).beam_unit = 1.0f;
  def(3).beam_max = 50.0f;
  def(4) = endless(2);                 // afterimage source
  def(4).after_life = 6;
  def(4).after_gap = 8;
  def(5) = endless(3);                 // a parent with an aged child
  def(5).child[0] = 6;
  def(5).child_trigger[0] = 3;
  def(6) = endless(1);
  def(7) = magicfix::plain(200);       // the emitters' own, many bursts
  def(7).bursts = 255;
}

// 510 live particles of the five kinds; then 128 emitters whose bursts find the pool full.
void full_pool() {
  magicfix::pool_begin();
  setup_defs();
  int n = 0;
  while (magicfix::live().size() < 510 && n++ < 2000) {
    switch (n % 5) {
      case 0: DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, 0); break;
      case 1: DF_MAGIC2_AppearMagicOCMP(2, &g_attach, 0); break;
      case 2: DF_MAGIC2_AppearMagic(3, nullptr, nullptr, nullptr, nullptr, g_parent, 0, MAGIC2_F_BEAM); break;
      case 3: DF_MAGIC2_AppearMagic2(4, nullptr, nullptr, 0); break;
      default: DF_MAGIC2_AppearMagic2(5, nullptr, nullptr, 0); break;
    }
    if (n % 16 == 0) magicfix::frames(1);
  }
  magicfix::frames(1);
  for (int i = 0; i < MAGIC2_EMITTERS; ++i)
    DF_MAGIC2_AppearMagic(7, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
}

void BM_MagicProcFull(benchmark::State& state) {
  full_pool();
  for (auto _ : state) {
    DF_MAGIC2_Proc();
    ++FRAME;
    state.PauseTiming();
    for (_magic2_dup_st& e : s_Duplicate)
      if (e.bursts_left) e.bursts_left = 200;
    state.ResumeTiming();
  }
  state.counters["live"] = double(magicfix::live().size());
  state.counters["emitters"] = double(magicfix::emitters().size());
}
BENCHMARK(BM_MagicProcFull);

// One pass over 510 particles of one kind: the time per particle is the time / 510.
void step_of(benchmark::State& state, bool attached) {
  magicfix::pool_begin();
  setup_defs();
  for (int i = 0; i < 510; ++i)
    if (attached) {
      DF_MAGIC2_AppearMagicOCMP(2, &g_attach, 0);
      if (i % 64 == 63) magicfix::frames(1);
    } else {
      DF_MAGIC2_AppearMagic2(1, nullptr, nullptr, 0);
    }
  magicfix::frames(2);
  for (auto _ : state) {
    DF_MAGIC2_Proc();
    ++FRAME;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(magicfix::live().size()));
}
void BM_MagicStepOrdinary(benchmark::State& state) { step_of(state, false); }
void BM_MagicStepAttached(benchmark::State& state) { step_of(state, true); }
BENCHMARK(BM_MagicStepOrdinary);
BENCHMARK(BM_MagicStepAttached);

}  // namespace
