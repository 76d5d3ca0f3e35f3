// Map labels: slots and the high-water mark, and which labels a view draws with a text and a
// leader line.
#include <gtest/gtest.h>

#include <cstring>

#include "src/camera/cam.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkloader.h"
#include "src/stat/mapst.h"
#include "tests/support/hud_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/rq_fresh.h"

namespace {

// What one view drew: glyph sprites and leader lines.
struct Drawn {
  int sprites = 0, lines = 0;
};

class MapLabels : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh();
    GS_ListReset();
    MAPSTR_Reset();
    hud_text_font();
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    for (int k = 0; k < MAPSTR_KINDS; ++k) AmapString__S__src_stat_mapst[k] = "AB";
    std::memset(CAM[0].eye, 0, sizeof CAM[0].eye);
    ViewNum = 1;
    ViewCamID[0] = 0;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m_[r][c] = r == c ? 1.0f : 0.0f;
  }
  void TearDown() override {
    MAPSTR_Reset();
    GS_ListReset();
    for (auto& t : AmapString__S__src_stat_mapst) t = nullptr;
    MyRK[0] = StModel{};
  }
  Drawn draw(int view = 0) {
    rq_fresh();
    DF_RKSTAT_DrawMapStringEx(view, m_);
    const RqRecList* l = yrbo_rq()->rec;
    const auto* h = reinterpret_cast<const RqRecHeader*>(l->headers.data);
    Drawn d;
    for (uint32_t i = 0; i < l->count; ++i) {
      if (h[i].type != RQ_REC_DRAW) continue;
      d.sprites += h[i].cls == RQ_CLS_SPRITE ? int(h[i].nverts / 2) : 0;
      d.lines += h[i].cls == RQ_CLS_LINE;
    }
    return d;
  }
  // With the identity matrix a point at (x, y) lands on GS (16 x, 16 y): 2048 is the centre.
  float m_[4][4];
};

TEST_F(MapLabels, SlotsAreReusedAndTheMarkFollowsTheLastOne) {
  EXPECT_EQ(DF_RKSTAT_AddMapString(nullptr, 0, 0, 0, 0, 1), 1);
  EXPECT_EQ(DF_RKSTAT_AddMapString(nullptr, 0, 0, 0, 0, 2), 2);
  EXPECT_EQ(DF_RKSTAT_AddMapString(nullptr, 0, 0, 0, 0, 3), 3);
  DF_RKSTAT_DelMapString(2);
  EXPECT_EQ(NowMapString, 3) << "a label below the mark leaves it";
  EXPECT_EQ(DF_RKSTAT_AddMapString(nullptr, 1, 2, 3, 10, 9), 2);
  EXPECT_EQ(NowMapString, 3);
  EXPECT_EQ(MapString[1].kind, 9);
  EXPECT_EQ(MapString[1].range2, 100.0f);
  EXPECT_EQ(MapString[1].offset[3], 1.0f);
  DF_RKSTAT_DelMapString(3);
  EXPECT_EQ(NowMapString, 2);

  LogCapture log;
  DF_RKSTAT_DelMapString(40);
  DF_RKSTAT_DelMapString(-1);
  DF_RKSTAT_DelMapString(0);
  EXPECT_EQ(NowMapString, 2);
  EXPECT_EQ(MapString[1].slot, 2);
  EXPECT_EQ(log.starting("stat: DF_RKSTAT_DelMapString").size(), 2u);

  MAPSTR_Reset();
  for (int i = 1; i <= MAPSTR_ENTRIES; ++i) EXPECT_EQ(DF_RKSTAT_AddMapString(nullptr, 0, 0, 0, 0, 0), i);
  EXPECT_EQ(DF_RKSTAT_AddMapString(nullptr, 0, 0, 0, 0, 0), 0) << "all in use";
  EXPECT_EQ(NowMapString, MAPSTR_ENTRIES);
}

TEST_F(MapLabels, WhatAViewDraws) {
  // On screen: the text (two glyphs) and the leader line.
  DF_RKSTAT_AddMapString(nullptr, 2048, 2048, 100, 0, 1);
  Drawn d = draw();
  EXPECT_EQ(d.sprites, 2);
  EXPECT_EQ(d.lines, 1);
  // Range 0 has no limit; a range below the camera distance hides the label.
  CAM[0].eye[0] = 1e6f;
  EXPECT_EQ(draw().sprites, 2);
  MapString[0].range2 = 100.0f;
  EXPECT_EQ(draw().sprites, 0);
  CAM[0].eye[0] = 2040.0f;
  CAM[0].eye[1] = 2048.0f;
  CAM[0].eye[2] = 100.0f;
  EXPECT_EQ(draw().sprites, 2) << "within the range";

  // Just left of the line window: the text, no line.
  MAPSTR_Reset();
  DF_RKSTAT_AddMapString(nullptr, 0x6A00 / 16 - 1, 2048, 100, 0, 1);
  d = draw();
  EXPECT_EQ(d.sprites, 2);
  EXPECT_EQ(d.lines, 0);
  // Far off: nothing; behind the far plane: nothing.
  MapString[0].offset[0] = -4096;
  EXPECT_EQ(draw().sprites, 0);
  MapString[0].offset[0] = 2048;
  MapString[0].offset[2] = float(0x1000000);
  EXPECT_EQ(draw().sprites, 0);

  // A kind beyond the tables is not drawn, with one line; a kind without a text draws no text.
  MAPSTR_Reset();
  DF_RKSTAT_AddMapString(nullptr, 2048, 2048, 100, 0, 40);
  LogCapture log;
  EXPECT_EQ(draw().sprites, 0);
  EXPECT_EQ(log.starting("stat: map label 1 of kind 40").size(), 1u);
  MapString[0].kind = 2;
  AmapString__S__src_stat_mapst[2] = nullptr;
  d = draw();
  EXPECT_EQ(d.sprites, 0);
  EXPECT_EQ(d.lines, 1);
}

TEST_F(MapLabels, ModelsHiddenOwnAndFilteredLabels) {
  StModel& own = MyRK[0];
  own = StModel{};
  own.kind = MODEL_KIND_MECH;
  own.pos[0] = 2000;
  own.pos[1] = 2048;
  own.pos[2] = 100;
  DF_RKSTAT_AddMapString(&own, 48, 0, 0, 0, 1);
  EXPECT_EQ(draw().sprites, 0) << "a mech's own label in its own view";
  MyI.spectator = 1;
  EXPECT_EQ(draw().sprites, 2) << "a watching console shows it";
  ViewCamID[0] = 1;
  MyI.spectator = 0;
  EXPECT_EQ(draw().sprites, 2) << "another mech's view";

  own.disp_flags = MODEL_DISP_HIDDEN;
  EXPECT_EQ(draw().sprites, 0);
  own.disp_flags = MODEL_DISP_NO_ATTACHED;
  EXPECT_EQ(draw().sprites, 0) << "a mech or character so marked has no label";
  own.disp_flags = 0;
  MapString[0].viewFilter = 1;
  own.view_mask = 0x2;
  EXPECT_EQ(draw(0).sprites, 0);
  own.view_mask = 0x1;
  EXPECT_EQ(draw(0).sprites, 2);

  // Objects stand at their body centre through their matrix.
  own.kind = MODEL_KIND_OBJECT;
  MapString[0].viewFilter = 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) own.mtx[r][c] = r == c ? 1.0f : 0.0f;
  own.mtx[3][0] = 2000;
  own.mtx[3][1] = 2048;
  own.mtx[3][2] = 100;
  own.body_offset[3] = 1;
  own.pos[0] = -9999;
  EXPECT_EQ(draw().sprites, 2);
}

}  // namespace
