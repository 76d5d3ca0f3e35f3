// The cockpit's chunked sprite layout: the chunk walk, texture relocation, scenes and damaged
// layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/plat/lowmem.h"
#include "src/main/memm.h"
#include "src/stat/initckpt.h"
#include "tests/support/log_capture.h"

namespace {

void chunk(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& payload) {
  const int32_t size = int32_t(16 + payload.size());
  const size_t at = out.size();
  out.resize(at + 16);
  std::memcpy(&out[at], tag, 4);
  std::memcpy(&out[at + 4], &size, 4);
  out.insert(out.end(), payload.begin(), payload.end());
}
void put32(std::vector<uint8_t>& v, size_t at, int32_t x) { std::memcpy(&v[at], &x, 4); }
void put16(std::vector<uint8_t>& v, size_t at, int16_t x) { std::memcpy(&v[at], &x, 2); }

std::vector<uint8_t> header(int scenes, int sprites) {
  std::vector<uint8_t> p(32);
  put32(p, 0, scenes);
  put32(p, 24, sprites);
  return p;
}

// Two scenes (one object, then two), one part of two sprites at TBP 5376 and 6400.
std::vector<uint8_t> layout(int secondSceneFirst = 1) {
  std::vector<uint8_t> out;
  chunk(out, "MHDR", header(99, 0));  // replaced by the later header
  std::vector<uint8_t> scn(32);
  put32(scn, 0, 1), put32(scn, 4, 0), put32(scn, 16, 2), put32(scn, 20, secondSceneFirst);
  chunk(out, "MSCN", scn);
  chunk(out, "XTRA", std::vector<uint8_t>(40, 0xEE));  // unknown: skipped by its size
  std::vector<uint8_t> obj(96);
  for (int o = 0; o < 3; ++o) {
    put32(obj, 32 * o, 10 * (o + 1));
    put16(obj, 32 * o + 16, int16_t(100 + o));
    put16(obj, 32 * o + 18, int16_t(200 + o));
    put32(obj, 32 * o + 24, 0);
  }
  chunk(out, "MOBJ", obj);
  std::vector<uint8_t> prt(16);
  put32(prt, 0, 2);
  chunk(out, "MPRT", prt);
  std::vector<uint8_t> spr(96);
  const uint64_t tex0[2] = {5376 | uint64_t(15680) << 37, 6400 | uint64_t(15712) << 37};
  std::memcpy(&spr[0], &tex0[0], 8);
  std::memcpy(&spr[48], &tex0[1], 8);
  chunk(out, "MSPR", spr);
  chunk(out, "MHDR", header(2, 2));
  chunk(out, "MEND", {});
  chunk(out, "MHDR", header(7, 0));  // after the end: never read
  return out;
}

class CockpitLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    Memm_InitGeneralBuffer();
    InitCkpt_Reset();
  }
  void TearDown() override { InitCkpt_Reset(); }
  // The layout in low memory, as the cockpit file holds it.
  uint8_t* place(const std::vector<uint8_t>& l) {
    auto* p = static_cast<uint8_t*>(Memm_Alloc(1, int(l.size()), 16));
    std::memcpy(p, l.data(), l.size());
    return p;
  }
  static uint64_t tex0(const SprMngSt& m, int i) {
    uint64_t v;
    std::memcpy(&v, m.payload[SPRMNG_SPR].get() + 48 * i, 8);
    return v;
  }
};

TEST_F(CockpitLayout, ChunkWalkKeepsTheLastOfEachTagUntilTheEnd) {
  const auto l = layout();
  ASSERT_EQ(SPRMNG_Init(&sprmng, place(l), uint32_t(l.size())), 1);
  EXPECT_EQ(SPRMNG_SceneCount(&sprmng), 2);
  EXPECT_EQ(sprmng.scene, -1);
  EXPECT_EQ(sprmng.instCount, 0);
}

TEST_F(CockpitLayout, TextureBlocksMoveInsideTheirRangesOnly) {
  const auto l = layout();
  ASSERT_EQ(SPRMNG_Init(&sprmng, place(l), uint32_t(l.size())), 1);
  const uint64_t before[2] = {tex0(sprmng, 0), tex0(sprmng, 1)};
  SPRMNG_OffsetTEX(&sprmng, 0, 0, 5376, 6400, 15680, 15712);  // slot 0
  EXPECT_EQ(tex0(sprmng, 0), before[0]);
  EXPECT_EQ(tex0(sprmng, 1), before[1]);
  SPRMNG_OffsetTEX(&sprmng, 1024, 32, 5376, 6400, 15680, 15712);
  EXPECT_EQ(tex0(sprmng, 0), 6400 | uint64_t(15712) << 37);
  EXPECT_EQ(tex0(sprmng, 1), before[1]);  // TBP 6400 and CBP 15712 are the upper bounds
  // A negative palette start leaves the palettes alone.
  SPRMNG_OffsetTEX(&sprmng, 0, 32, 0, 16384, -1, -1);
  EXPECT_EQ(tex0(sprmng, 1), before[1]);
}

TEST_F(CockpitLayout, ScenesCopyTheirObjectsOnce) {
  const auto l = layout();
  ASSERT_EQ(SPRMNG_Init(&sprmng, place(l), uint32_t(l.size())), 1);
  EXPECT_EQ(SPRMNG_SetSceneNo(&sprmng, 1, 1), 1);
  EXPECT_EQ(sprmng.instCount, 2);
  EXPECT_EQ(sprmng.inst.get()[0].x, 101);
  EXPECT_EQ(sprmng.inst.get()[1].y, 202);
  EXPECT_EQ(sprmng.inst.get()[1].color[0], 30);
  sprmng.inst.get()[0].x = 7;
  EXPECT_EQ(SPRMNG_SetSceneNo(&sprmng, 1, 1), 0);  // the current scene: nothing copied
  EXPECT_EQ(sprmng.inst.get()[0].x, 7);
  EXPECT_EQ(SPRMNG_SetSceneNo(&sprmng, 2, 1), 0);
  EXPECT_EQ(SPRMNG_SetSceneNo(&sprmng, 0, 0), 0);
  EXPECT_EQ(sprmng.scene, 0);
  SPRMNG_CopyObject(&sprmng, 5, 1, 1);
  EXPECT_EQ(sprmng.inst.get()[5].x, 102);
  EXPECT_EQ(sprmng.instCount, 2);
  const int32_t c[4] = {1, 2, 3, 4};
  SPRMNG_SetMasterColor(&sprmng, nullptr);
  EXPECT_EQ(sprmng.master[0], 0);
  SPRMNG_SetMasterColor(&sprmng, c);
  EXPECT_EQ(sprmng.master[3], 4);
}

TEST_F(CockpitLayout, DamagedLayoutsLeaveNoScenes) {
  LogCapture log;
  const auto bad = layout(2);  // the second scene's objects run past the object chunk
  EXPECT_EQ(SPRMNG_Init(&sprmng, place(bad), uint32_t(bad.size())), 0);
  EXPECT_EQ(SPRMNG_SceneCount(&sprmng), 0);
  EXPECT_EQ(SPRMNG_SetSceneNo(&sprmng, 0, 1), 0);
  auto cut = layout();
  cut.resize(40);  // the walk stops inside the second chunk: chunks missing
  EXPECT_EQ(SPRMNG_Init(&sprmng, place(cut), uint32_t(cut.size())), 0);
  EXPECT_EQ(log.starting("stat: cockpit sprite layout refused").size(), 2u);
}

TEST_F(CockpitLayout, RecordAtCreationAndColours) {
  CKPT_Create(&ckpt_mng, nullptr);
  EXPECT_EQ(ckpt_mng.screenTex0, 0x00000005E0213B40ull);
  EXPECT_EQ(ckpt_mng.linear, 1);
  EXPECT_EQ(ckpt_mng.screenDistance, 36.5f);
  EXPECT_EQ(ckpt_mng.pos[2], 8700.0f);
  EXPECT_EQ(ckpt_mng.primColor[3], 90);
  for (int i = 0; i < 8; ++i)
    for (int c = 0; c < 4; ++c) {
      screen_color__S__src_stat_initckpt[i][c] = 10 * i + c;
      panel_mcolor__S__src_stat_initckpt[i][c] = 100 + 10 * i + c;
    }
  change_cockpit_screen_color(3);
  EXPECT_EQ(sprmng.master[1], 31);
  EXPECT_EQ(ckpt_mng.primColor[0], 130);
  change_cockpit_screen_color(9);  // outside the options: entry 0
  EXPECT_EQ(sprmng.master[1], 1);
  int32_t out[4];
  EXPECT_EQ(InitCkpt_GetScreenColor(out, -1), out);
  EXPECT_EQ(out[2], 2);
}

}  // namespace

// ---- the cockpit view ----
#include "src/stat/cmdlist.h"
#include "src/stat/gauge.h"
#include "tests/support/rq_fresh.h"

namespace {

// Two scenes of eight objects (x = 100 scene + k), each object one part of one sprite.
std::vector<uint8_t> panel() {
  std::vector<uint8_t> out;
  chunk(out, "MHDR", header(2, 1));
  std::vector<uint8_t> scn(32);
  put32(scn, 0, 8), put32(scn, 4, 0), put32(scn, 16, 8), put32(scn, 20, 8);
  chunk(out, "MSCN", scn);
  std::vector<uint8_t> obj(16 * 32);
  for (int o = 0; o < 16; ++o) {
    put32(obj, 32 * o + 12, 128);
    put16(obj, 32 * o + 16, int16_t(100 * (o / 8) + o % 8));
  }
  chunk(out, "MOBJ", obj);
  std::vector<uint8_t> prt(16);
  put32(prt, 0, 1);
  chunk(out, "MPRT", prt);
  std::vector<uint8_t> spr(48);
  put16(spr, 20, 4), put16(spr, 22, 4);
  chunk(out, "MSPR", spr);
  chunk(out, "MEND", {});
  return out;
}

TEST_F(CockpitLayout, FirstDrawTakesSceneOneObjectsAsFlagsAllow) {
  struct Case {
    int flags;
    std::vector<int> replaced;
  } cases[] = {
      {0x6F, {}}, {0x00, {2, 3, 4, 5, 6, 7}}, {0x01, {4, 5, 6, 7}}, {0x20, {2, 3, 4, 5}}, {0x48, {6, 7}},
  };
  const auto l = panel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    rq_fresh();
    ASSERT_EQ(SPRMNG_Init(&sprmng, place(l), uint32_t(l.size())), 1);
    CKPT_Create(&ckpt_mng, nullptr);
    draw_cockpit(1, 0, c.flags);
    for (int k = 0; k < 8; ++k) {
      const bool moved = std::find(c.replaced.begin(), c.replaced.end(), k) != c.replaced.end();
      EXPECT_EQ(sprmng.inst.get()[k].x, moved ? 100 + k : k) << k;
    }
    EXPECT_EQ(ckpt_mng.screenOff, 1);
    // Later draws keep the instances.
    sprmng.inst.get()[2].x = -5;
    draw_cockpit(0, 1, 0);
    EXPECT_EQ(sprmng.inst.get()[2].x, -5);
    EXPECT_EQ(ckpt_mng.design, 1);
  }
}

TEST_F(CockpitLayout, EveryScreenReachesTheEnemyInformation) {
  CKPT_Create(&ckpt_mng, nullptr);
  // The first list of design A stops at an opcode this build does not carry: a list that runs
  // shows itself by that stop.
  const uint64_t kept = draw_stat_aco1[0];
  draw_stat_aco1[0] = 6;
  ckpt_mng.screenOff = 0;
  EXPECT_EXIT(set_model_attribute(nullptr, 0, &ckpt_mng), ::testing::ExitedWithCode(70), "exec_");
  // Screen off, or a screen beyond the design's lists: no list, straight to the enemy gauge.
  EXPECT_EXIT(set_model_attribute(nullptr, 5, &ckpt_mng), ::testing::ExitedWithCode(70), "Gauge_DrawEnemyInfo");
  ckpt_mng.screenOff = 1;
  EXPECT_EXIT(set_model_attribute(nullptr, 0, &ckpt_mng), ::testing::ExitedWithCode(70), "Gauge_DrawEnemyInfo");
  draw_stat_aco1[0] = kept;
}

}  // namespace
