// Frame buffers, flips and the display-list kick through a real render queue (null backend), with
// timer 0 and the vertical-blank wait under the test's control.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/hooks.h"
#include "lib/vu0/vu0.h"
#include "runtime/boot/hooks.h"
#include "runtime/kernel/ps2c.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "src/camera/cam.h"
#include "src/camera/cam.h"
#include "src/gfx/draw.h"
#include "src/lib/timer0.h"
#include "src/stage/stgconf.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/vsync_offline.h"

namespace {

uint32_t g_vblanks = 0;
uint32_t g_tick_per_vblank = 0;  // timer-0 ticks each wait moves on

// Timer 0 (count stopped) reading `ticks` since its last clear.
void set_timer(uint32_t ticks) {
  clear_timer0();
  for (uint32_t i = 0; i < ticks / TIMER0_COMP; ++i) timer0_handler();
  ps2c_timer0_write(PS2C_T0_COUNT, ticks % TIMER0_COMP);
}

void vblank() {
  ++g_vblanks;
  if (g_tick_per_vblank) set_timer(get_timer0() + g_tick_per_vblank);
}

const RqRecHeader& hdr(uint32_t i) { return reinterpret_cast<const RqRecHeader*>(yrbo_rq()->rec->headers.data)[i]; }
uint32_t records() { return rq_rec_count(yrbo_rq()->rec); }
uint64_t priv(uint32_t address) {
  uint64_t v;
  std::memcpy(&v, yrbo_rq()->priv + (address - 0x12000000u), 8);
  return v;
}
uint32_t page(const GsADPair& frame) { return uint32_t(frame.data & 0x1FF); }

class DrawFlips : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh();
    sp_hooks_reset();
    ps2c_reset();
    GS_ListReset();
    Draw_ResetState();
    ScrEff_Init();
    std::memset(StgConf, 0, sizeof StgConf);
    static VsyncDeps d = [] {
      VsyncDeps v = vsync_offline_deps();
      v.busy_vblank = vblank;
      v.vblank_count = [] { return g_vblanks; };
      return v;
    }();
    sp_vsync_set_deps(&d);
    g_tick_per_vblank = 0;
    MapKickP = nullptr;
  }
  void TearDown() override {
    sp_vsync_set_deps(nullptr);
    sp_hooks_reset();
    Draw_ResetState();
    GS_ListReset();
  }
  // Waits the flip made.
  template <class F>
  static uint32_t waits(F flip) {
    const uint32_t before = g_vblanks;
    flip();
    return g_vblanks - before;
  }
};

TEST_F(DrawFlips, SortieFlipWaitsOutsideTheNoWaitWindow) {
  struct Case {
    uint32_t ticks;
    bool wait;
  };
  for (const Case c : {Case{153099, true}, Case{153100, false}, Case{183750, false}, Case{183751, true}}) {
    SCOPED_TRACE(c.ticks);
    Draw_SetupFrameBuffer(1, 1);
    g_odevCur = 1;  // the source without a wait; the vertical blank leaves field 0
    s_vtime1 = 0;
    set_timer(c.ticks);
    EXPECT_EQ(waits(Draw_FlipBufferForSortie), c.wait ? 1u : 0u);
    EXPECT_EQ(t_oddeven, c.wait ? 1 : 0);
    EXPECT_EQ(g_odevCur, t_oddeven);
    EXPECT_EQ(g_odevPrev, 1);
    EXPECT_EQ(get_timer0(), 0u);  // cleared by the flip
  }
  // A reading below the saved value (a clear outside the flips) is a long frame, not a short one.
  Draw_SetupFrameBuffer(1, 1);
  s_vtime1 = 1000;
  set_timer(500);
  EXPECT_EQ(waits(Draw_FlipBufferForSortie), 1u);
  // The tearing flip takes the same window.
  s_vtime1 = 0;
  set_timer(160000);
  EXPECT_EQ(waits(Draw_FlipBufferTearing), 0u);
  set_timer(100);
  EXPECT_EQ(waits(Draw_FlipBufferTearing), 1u);
}

TEST_F(DrawFlips, FieldStoreHookDecidesTheStoredParity) {
  Draw_SetupFrameBuffer(1, 1);
  hook_field_store = field_even;
  g_odevCur = 1;
  set_timer(0);
  Draw_FlipBufferForSortie();
  EXPECT_EQ(t_oddeven, 1);
  EXPECT_EQ(g_odevCur, 0);
  // The half offset follows the stored parity: no half line down.
  EXPECT_EQ(DF_GetCurDrawFrame()->xyoffset1.data >> 32, uint64_t(2048 - 112) * 16);
}

TEST_F(DrawFlips, MenuFlipEntersAndLeavesTimedMode) {
  Draw_SetupFrameBuffer(0, 0);
  // Slow frames: one wait each; the fourth in a row switches to timed mode.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s_FlipCtrl.mode, 0);
    set_timer(307488);
    EXPECT_EQ(waits(Draw_FlipBufferForMenu), 1u);
  }
  EXPECT_EQ(s_FlipCtrl.mode, 1);
  EXPECT_EQ(s_FlipCtrl.count, 0);
  // Timed mode spins (here: waits vertical blanks) until 307,488 ticks have passed; the eleventh
  // spin in a row goes back to vsync mode.
  g_tick_per_vblank = 153750;
  for (int i = 0; i < 11; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s_FlipCtrl.mode, 1);
    set_timer(0);
    EXPECT_EQ(waits(Draw_FlipBufferForMenu), 2u);
  }
  EXPECT_EQ(s_FlipCtrl.mode, 0);
  EXPECT_EQ(s_FlipCtrl.count, 0);
  // A fast frame in vsync mode waits a second vertical blank.
  g_tick_per_vblank = 0;
  set_timer(1000);
  EXPECT_EQ(waits(Draw_FlipBufferForMenu), 2u);
  EXPECT_EQ(BuffID, 0);
  EXPECT_EQ(CurDrawFrame, &DBUFF.draw0);
}

TEST_F(DrawFlips, OnlyFrameModeResetsTheMenuPacing) {
  s_FlipCtrl = StFlipCtrl{1, 5};
  Draw_SetupFrameBuffer(1, 1);
  EXPECT_EQ(s_FlipCtrl.mode, 1);
  EXPECT_EQ(s_FlipCtrl.count, 5);
  Draw_SetupFrameBuffer(0, 0);
  EXPECT_EQ(s_FlipCtrl.mode, 0);
  EXPECT_EQ(s_FlipCtrl.count, 0);
}

TEST_F(DrawFlips, FrameBufferRecords) {
  Draw_SetupFrameBuffer(1, 1);
  for (GsDBuff* db : {&DBUFF, &DBUFF2}) {
    EXPECT_EQ(page(db->draw0.frame1), 0x38u);
    EXPECT_EQ(page(db->draw1.frame1), 0x38u);
    for (const GsDispEnv& d : db->disp) EXPECT_EQ(d.pmode & 0xFFFF, 0xFF25u);  // circuit 1, fixed alpha 0xFF
    EXPECT_EQ(db->clear0.rgbaq.data, 1ull << 32);
  }
  EXPECT_EQ(s_draw.width, 512);
  EXPECT_EQ(s_draw.height, 224);
  EXPECT_EQ(s_draw.fbw, 8);
  EXPECT_EQ(s_draw.copy, 1);
  EXPECT_EQ(sceGsGetGParam()->ffmode, 1);
  // DBUFF stays in context 1, DBUFF2 moves to context 2.
  EXPECT_EQ(DBUFF.draw0.frame1.addr, 0x4Cu);
  EXPECT_EQ(DBUFF.clear0.prim.data, 6u);
  for (const GsDrawEnv* e : {&DBUFF2.draw0, &DBUFF2.draw1}) {
    EXPECT_EQ(e->frame1.addr, 0x4Du);
    EXPECT_EQ(e->zbuf1.addr, 0x4Fu);
    EXPECT_EQ(e->xyoffset1.addr, 0x19u);
    EXPECT_EQ(e->scissor1.addr, 0x41u);
    EXPECT_EQ(e->test1.addr, 0x48u);
  }
  for (const GsClear* c : {&DBUFF2.clear0, &DBUFF2.clear1}) {
    EXPECT_EQ(c->testa.addr, 0x48u);
    EXPECT_EQ(c->testb.addr, 0x48u);
    EXPECT_EQ(c->prim.data, 0x206u);
  }

  Draw_SetupFrameBuffer(0, 0);
  for (GsDBuff* db : {&DBUFF, &DBUFF2}) {
    EXPECT_EQ(page(db->draw0.frame1), 140u);
    EXPECT_EQ(page(db->draw1.frame1), 0u);
    EXPECT_EQ(db->draw0.zbuf1.data & 0x1FF, 280u);
    EXPECT_EQ(db->draw1.zbuf1.data & 0x1FF, 280u);
    EXPECT_EQ(db->disp[0].dispfb & 0x1FF, 0u);
    EXPECT_EQ(db->disp[1].dispfb & 0x1FF, 140u);
    EXPECT_EQ(db->disp[0].pmode, 0x66u);
  }
  EXPECT_EQ(s_draw.width, 640);
  EXPECT_EQ(s_draw.dispHeight, 448);
  EXPECT_EQ(s_draw.fbw, 10);
  EXPECT_EQ(sceGsGetGParam()->ffmode, 0);

  const float colour[4] = {1.9f, 255.0f, 16.5f, 128.0f};
  DF_SetDBuffClrCol(&DBUFF2, colour);
  EXPECT_EQ(DBUFF2.clear0.rgbaq.data, 0x8010FF01ull | 1ull << 32);
  EXPECT_EQ(DBUFF2.clear1.rgbaq.data, 0x8010FF01ull | 1ull << 32);
  EXPECT_EQ(DBUFF.clear0.rgbaq.data, 1ull << 32);
}

TEST_F(DrawFlips, ResetMatricesMatchTheViewScreenMatrix) {
  DRAW_Reset();
  float want[4][4];
  sceVu0ViewScreenMatrix(want, 384.0f, 1.0f, 0.5f, 2048.0f, 2048.0f, 0.0f, 16777215.0f, 1.0f, 65536.0f);
  EXPECT_EQ(std::memcmp(VIEW_SCREEN_MATRIX, want, sizeof want), 0);
  sceVu0ViewScreenMatrix(want, 384.0f, 1.0f, -1.0f, 2048.0f, 2048.0f, 0.0f, 16777215.0f, 1.0f, 65536.0f);
  EXPECT_EQ(std::memcmp(SHADOW_SCREEN_MATRIX, want, sizeof want), 0);
  float unit_w[4][4] = {};
  unit_w[3][3] = 1.0f;
  EXPECT_EQ(std::memcmp(WORLD_SCREEN_MATRIX, unit_w, sizeof unit_w), 0);
  EXPECT_EQ(std::memcmp(world_screen_matrix, unit_w, sizeof unit_w), 0);
}

// A VIF1 chain that draws one flat sprite: proof the kick reached the right address.
alignas(16) uint32_t g_chain[5][4] = {
    {4u | 7u << 28, 0, 0, 0},                  // end tag, 4 quadwords
    {0, 0, 0, 0x50000003u},                    // DIRECT 3
    {1u | 1u << 15, 1u << 14 | 6u << 15 | 2u << 28, 0x55, 0},  // GIF: sprite, XYZ2 twice
    {0x7000, 0x7000, 0, 0},
    {0x7100, 0x7100, 0, 0},
};

uint32_t draws() {
  uint32_t n = 0;
  for (uint32_t i = 0; i < records(); ++i) n += hdr(i).type == RQ_REC_DRAW;
  return n;
}

TEST_F(DrawFlips, KickSendsTheListOnceWithoutTheUncachedBit) {
  Draw_KickDmaDl();  // nothing to kick

  for (int k = 0; k < 4; ++k) CAM[k].eye[0] = 3.0f;  // where the cameras stood as the list was built
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) WORLD_SCREEN_MATRIX[i][j] = float(i * 4 + j);
  MapKickP = reinterpret_cast<void*>(uintptr_t(gaddr(g_chain) | 0x20000000u));
  for (int k = 0; k < 4; ++k) CAM[k].eye[0] = 7.0f;  // and where they stand at the kick
  const uint32_t before = yrbo_rq()->frame_kicks;
  Draw_KickDmaDl();
  EXPECT_EQ(MapKickP, nullptr);
  EXPECT_EQ(yrbo_rq()->frame_kicks, before + 1);
  EXPECT_EQ(draws(), 1u);
  EXPECT_EQ(std::memcmp(world_screen_matrix, WORLD_SCREEN_MATRIX, sizeof world_screen_matrix), 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(CAM_POS[k][0], 7.0f);

  Draw_KickDmaDl();  // the second call of the frame finds nothing
  EXPECT_EQ(yrbo_rq()->frame_kicks, before + 1);
  CAM_Reset();
}

// The last-draw function: a HUD-tagged sprite, so its records can be told apart.
void last_draw() {
  yrbo_rq_tag(1, 0, RQ_TAG_HUD, 0, 77, 0);
  GS_NewList();
  GS_DrawSpriteS(0, 0, 8, 8);
  GS_FlushList();
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

// (kind, id) of the frame's draw records from record `first` on, runs of equal tags once.
std::vector<std::pair<int, uint32_t>> drawn_tags(uint32_t first) {
  std::vector<std::pair<int, uint32_t>> out;
  for (uint32_t i = first; i < records(); ++i) {
    if (hdr(i).type != RQ_REC_DRAW) continue;
    const std::pair<int, uint32_t> t{hdr(i).tag.kind, hdr(i).tag.id};
    if (out.empty() || out.back() != t) out.push_back(t);
  }
  return out;
}

TEST_F(DrawFlips, SortieFlipOrder) {
  Draw_SetupFrameBuffer(1, 1);
  StgConf[27] = 1;
  ScrEff_SetPresetStatus(4, 1);  // Self
  Draw_SetLastDrawFunc(last_draw);
  uint32_t first = records();
  Draw_FlipBufferForSortie();
  // Effects, last-draw function, default copy, then the swap's clear of the next side (untagged).
  using T = std::vector<std::pair<int, uint32_t>>;
  EXPECT_EQ(drawn_tags(first), (T{{RQ_TAG_POST, 260}, {RQ_TAG_HUD, 77}, {RQ_TAG_POST, 0}, {RQ_TAG_NONE, 0}}));
  EXPECT_EQ(BuffID, 1);
  EXPECT_EQ(BuffID2, 1);
  EXPECT_EQ(CurDrawFrame, &DBUFF.draw0);
  EXPECT_EQ(CurDispFrame, &DBUFF.draw1);
  // Circuit 1 shows what the default copy set; the swap sets circuit 2 after it.
  EXPECT_EQ(priv(0x12000070), 0x1000u);
  EXPECT_EQ(priv(0x12000080), 0x001BF9FF0203227Cull);

  // Without a last-draw function: from the effects straight to the default copy.
  Draw_SetLastDrawFunc(nullptr);
  first = records();
  Draw_FlipBufferForSortie();
  EXPECT_EQ(drawn_tags(first), (T{{RQ_TAG_POST, 260}, {RQ_TAG_POST, 0}, {RQ_TAG_NONE, 0}}));
  EXPECT_EQ(BuffID, 0);
}

TEST_F(DrawFlips, RenderTargetScopeClosesOnce) {
  Draw_SetupFrameBuffer(0, 0);
  const int32_t black[4] = {0, 0, 0, 128};
  DF_SetFrameBufferForTex(64, 64, 0, 0x3340, 1, black);
  EXPECT_EQ(s_draw_rt_scope, 1);
  const uint32_t before = records();
  EXPECT_GT(before, 0u);  // the clear sprite
  EXPECT_EQ(hdr(before - 1).tag.detail, 0x3340);
  Draw_SetupPreRenderFrameBuffer(0x1DA, 0, 256, 256);  // closes the first, opens its own
  EXPECT_EQ(s_draw_rt_scope, 1);
  Draw_RestoreFrameBuffer();
  EXPECT_EQ(s_draw_rt_scope, 0);
  DF_RepairFrameBuffer();  // nothing left to close
  EXPECT_EQ(s_draw_rt_scope, 0);
  EXPECT_EQ(yrbo_rq()->tag_depth, 0);
}

}  // namespace
