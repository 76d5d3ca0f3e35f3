// The sortie flip's visible result on Mesa llvmpipe: a flat picture at block 0x700 with Self and
// Tone switched on, copied to the displayed buffer, read back and compared with the colour the
// GS blend formula gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/plat/lowmem.h"
#include "runtime/rq/rq.h"
#include "src/gfx/draw.h"
#include "src/main/loopsortie.h"
#include "src/stage/stgconf.h"
#include "tests/support/egl_context.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/scr_eff_rig.h"

namespace {

constexpr int W = 512, H = 224;

// The GS blend with a fixed-point alpha: ((a - b) * c >> 7) + d.
int blend(int a, int b, int c, int d) { return ((a - b) * c >> 7) + d; }
// Modulate: texture x vertex colour / 128.
int modulate(int t, int v) { return t * v >> 7; }

TEST(ScreenEffectsGl, SelfAndToneTintThePicture) {
  EglContext ctx;
  ASSERT_TRUE(ctx.ok()) << ctx.why();
  static const RqHost host{nullptr, egl_gl_current, egl_gl_proc, nullptr};
  yrbo_rq_host(&host);
  setenv("YRBO_RQ_HASH", "1", 1);
  yrbo_rq_reset();
  sdk_gs_init();
  sdk_dma_init();
  scr_eff_rig_start();
  ScrEff_SetPresetStatus(4, 1);   // Self
  ScrEff_SetPresetStatus(10, 1);  // Tone

  // The picture: one flat colour, and TEXA so that its 24-bit reading has alpha 0x80.
  const int P[3] = {200, 100, 50};
  const size_t bytes = size_t(W) * H * 4;
  auto* px = static_cast<uint32_t*>(plat_low_alloc(bytes));
  ASSERT_NE(px, nullptr);
  for (size_t i = 0; i < size_t(W) * H; ++i) px[i] = uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | 0x80u << 24;
  DF_LoadImageEx(px, 0x700, 8, 0, 0, 0, W, H);
  GS_NewList();
  GS_SetTEXA(0x80, 1, 0x80);
  GS_FlushList();

  Draw_FlipBufferForSortie();
  Rq* rq = yrbo_rq();
  RqFrameResult res{};
  rq_present(rq, 1, nullptr, &res);
  EXPECT_EQ(res.hash, 0xaefb9ee0378a73aaull) << std::hex << res.hash;

  int32_t w = 0, h = 0;
  ASSERT_EQ(rq_output(rq, &w, &h), 1);
  ASSERT_EQ(w, W);
  ASSERT_EQ(h, H);
  std::vector<uint32_t> out(size_t(W) * H);
  ASSERT_EQ(rq_read_output(rq, out.data(), W, H, W), 1);

  // Self: the picture read as 24-bit (alpha 0x80) times colour A (127) over itself, fully.
  // Tone: the tile of colour A (64, 64, 128) times colour B (128, alpha 64) blended half over it.
  // The default copy: times 127 / 128, unblended.
  const int toneA[3] = {64, 64, 128};
  int want[3];
  for (int c = 0; c < 3; ++c) {
    const int self = modulate(P[c], 127);
    const int tone = blend(modulate(toneA[c], 128), self, modulate(0x80, 64), self);
    want[c] = modulate(tone, 127);
  }
  // Tone's 8 x 8 tile is stretched with linear filtering, so the last sixteenth of the screen
  // across and down blends with the texels past the tile: only the rest is the flat tint.
  size_t off = 0;
  for (int y = 0; y < H * 15 / 16; ++y)
    for (int x = 0; x < W * 15 / 16; ++x) {
      const uint32_t v = out[size_t(y) * W + size_t(x)];
      const int got[3] = {int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};  // BGRA
      bool bad = false;
      for (int c = 0; c < 3; ++c) bad |= std::abs(got[c] - want[c]) > 1;
      if (bad && off++ < 4)
        ADD_FAILURE() << "at " << x << "," << y << ": " << got[0] << " " << got[1] << " " << got[2] << " want "
                      << want[0] << " " << want[1] << " " << want[2];
    }
  EXPECT_EQ(off, 0u);

  plat_low_free(px, bytes);
  std::memset(StgConf, 0, sizeof StgConf);
  ScrEff_Init();
  Draw_ResetState();
  GS_ListReset();
  sp_vsync_set_deps(nullptr);
  unsetenv("YRBO_RQ_HASH");
  yrbo_rq_reset();
  yrbo_rq_host(nullptr);
}

}  // namespace
