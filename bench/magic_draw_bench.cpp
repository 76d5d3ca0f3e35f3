// Magic effect drawing for one view: 510 visible particles (billboards, oriented models and
// particles on a parent matrix; a third of the models with a textured part), their matrices,
// fades and translucent entries, then every particle's packet.
#include <benchmark/benchmark.h>

#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/camera/cam.h"
#include "src/gfx/mkdl.h"
#include "src/sfx/effects.h"
#include "src/sfx/magic.h"
#include "src/sfx/magic_draw.h"
#include "tests/support/magic_rig.h"

namespace {

using magicfix::def;

// Times one view of effect drawing. setup builds a small model file in memory, spawns particles of
// three definitions and lists them in NowFrameMag2P. In the timed loop DF_Magic2MatrixUpdate comes
// first, then the draw functions in s_xlu_list write their packets one after another into g_list.
// Much of the state is global, so it is cleared at the end.
constexpr int PARTICLES = 510;
alignas(64) uint8_t g_file[0x1000];
alignas(64) float g_buf[4][MAGIC2_SLOTS][4][4];
alignas(16) float g_parent[4][4];
// Room for 1024 words, or 4096 bytes, per particle.
alignas(16) uint32_t g_list[4 * 256 * PARTICLES];

void put32(uint32_t at, uint32_t v) { std::memcpy(g_file + at, &v, 4); }

// Model 1: bounds and three parts; model 2 the same with a texture on its second part.
void make_models() {
  std::memset(g_file, 0, sizeof g_file);
  for (uint32_t m = 0; m < 2; ++m) {
    // The two models start at 0x800 and 0xA00. Their offsets go into table words 1 and 2, and word
    // 0 stays zero.
    const uint32_t e = 0x800 + 0x200 * m;
    put32(4 * (m + 1), e);
    put32(e + 4, 3);
    put32(e + 8, m);
    put32(e + 12, 0x100);
    // Part records are 16 bytes apart from e + 16, and their first words are 0x140, 0x150 and
    // 0x160.
    for (uint32_t k = 0; k < 3; ++k) put32(e + 16 + 16 * k, 0x140 + 16 * k);
    // This is e + 40, the third word of the second part's record, and is set for the second model
    // alone.
    if (m == 1) put32(e + 16 + 16 + 8, 0x180);
    const float bounds[7] = {0, 0, 0, 1, 1, 1, 1};
    std::memcpy(g_file + e + 0x100, bounds, sizeof bounds);
  }
  Magic2_MakeModelTable(g_file, sizeof g_file);
}

void setup() {
  make_models();
  magicfix::pool_begin();
  for (int i = 0; i < 4; ++i) Magic2MatrixBuf[i] = reinterpret_cast<uint8_t*>(g_buf[i]);
  sceVu0UnitMatrix(WORLD_SCREEN_MATRIX);
  sceVu0UnitMatrix(CAMERA_MATRIX1);
  sceVu0RotMatrixY(CAMERA_MATRIX2, CAMERA_MATRIX1, 0.3f);
  sceVu0UnitMatrix(g_parent);
  g_parent[3][2] = 40.0f;
  Magic2_Clip = 1;
  for (int n = 1; n <= 3; ++n) {
    def(n) = magicfix::plain(0);
    def(n).flags = MAGIC2_DF_ENDLESS | (n == 2 ? 0x40 : 0);
    def(n).model = uint16_t(n == 3 ? 2 : 1);
    def(n).bits = n == 3 ? 8 : 0;
  }
  NowFrameMag2Num = 0;
  for (int i = 0; i < PARTICLES; ++i) {
    const int kind = i % 3;
    // Positions fill x from -10 to 9, y from -5 to 4 and z from 20 to 26. The x and y pattern
    // repeats after 200 particles.
    const float pos[4] = {float(i % 20) - 10.0f, float(i / 20 % 10) - 5.0f, 20.0f + float(i % 7), 1.0f};
    _magic2_st* p = DF_MAGIC2_AppearMagic2(kind + 1, pos, nullptr, 0);
    if (!p) break;
    if (kind == 2) {
      p->parent_mtx = g_parent;
      p->flags = uint16_t(p->flags | MAGIC2_F_PARENT_SPACE);
    }
    p->pos[2] = pos[2];
    NowFrameMag2P[NowFrameMag2Num] = p;
    // The index stored in the particle must match its slot in NowFrameMag2P, so the count goes up
    // only after both are written.
    p->draw_index = uint16_t(NowFrameMag2Num++);
  }
}

void BM_MagicDrawOneView(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    // Restarts the list for each pass, so entries from earlier passes are not drawn again.
    s_xlu_num = 0;
    DF_Magic2MatrixUpdate(CAMERA_MATRIX1, 0);
    uint32_t* c = g_list;
    // The functions get the address of c and move it forward, so each packet starts where the last
    // one ended.
    for (int i = 0; i < s_xlu_num; ++i) s_xlu_list[i].func.get()(&c, s_xlu_list[i].data.get(), 0);
    benchmark::DoNotOptimize(c);
  }
  state.counters["entries"] = s_xlu_num;
  for (auto& b : Magic2MatrixBuf) b = nullptr;
  for (auto& m : Magic2_tfm) m = nullptr;
  Magic2_Clip = 0;
  magicfix::pool_end();
}
BENCHMARK(BM_MagicDrawOneView)->Unit(benchmark::kMicrosecond);

}  // namespace
