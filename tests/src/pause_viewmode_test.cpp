// The pause menu (choices, countdown, results, drawing) and the cockpit view mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "src/camera/cam.h"
#include "src/com/com.h"
#include "src/gfx/model.h"
#include "src/main/gamedata.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/myopt.h"
#include "src/main/pause.h"
#include "src/main/sortie.h"
#include "src/main/viewmode.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "src/sfx/magic.h"
#include "src/menu/mfunc.h"
#include "src/sound/sndse.h"
#include "src/stage/stage.h"
#include "src/stat/msgwnd.h"
#include "src/stat/rkst2.h"
#include "tests/support/hud_text.h"
#include "tests/support/rq_fresh.h"

namespace {

class Pause : public ::testing::Test {
 protected:
  void SetUp() override {
    MyI = StMyInfo{};
    s_sortie = StSortie{};
    DF_PAUSE_Init();
    rq_fresh();
    GS_ListReset();
    hud_text_font();
  }
  void TearDown() override { GS_ListReset(); }
  // The texts drawn so far, as "x y TEXT".
  static std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const HudText& t : hud_texts()) out.push_back(t.placed());
    return out;
  }
};

using Proc = int (*)(uint16_t, uint16_t);

TEST_F(Pause, AConfirmAnswersTenFramesLaterAndIgnoresInputMeanwhile) {
  for (Proc proc : {&DF_PAUSE_Proc, &DF_PAUSE_Restart_Proc}) {
    DF_PAUSE_Init();
    MyI.pauseState = 1;
    EXPECT_EQ(proc(0, PAUSE_PAD_LEFT), 0);  // OK in both boxes
    EXPECT_EQ(proc(0, PAUSE_PAD_CROSS), 0);
    for (int f = 1; f < PAUSE_CONFIRM_FRAMES; ++f) {
      EXPECT_EQ(proc(0xFFFF, uint16_t(f % 2 ? PAUSE_PAD_RIGHT : PAUSE_PAD_START)), 0) << f;
    }
    EXPECT_EQ(DF_PAUSE_GetSelection(), 1);
    EXPECT_EQ(proc(0, 0), PAUSE_RESULT_QUIT);
  }
}

TEST_F(Pause, ResultTable) {
  const int want[3] = {PAUSE_RESULT_CONTINUE, PAUSE_RESULT_QUIT, PAUSE_RESULT_RESTART};
  for (int sel = 0; sel < 3; ++sel) {
    DF_PAUSE_SetState(sel, 1);
    EXPECT_EQ(DF_PAUSE_Restart_Proc(0, 0), want[sel]) << sel;
  }
}

TEST_F(Pause, StartByPauseKind) {
  struct Case {
    uint8_t kind;
    bool confirms;
    int selection;
  };
  for (const Case c : {Case{1, true, 0}, Case{2, false, 1}, Case{3, true, 2}}) {
    SCOPED_TRACE(int(c.kind));
    DF_PAUSE_Init();
    MyI.pauseState = c.kind;
    DF_PAUSE_Proc(0, PAUSE_PAD_LEFT);  // OK first, so that a CANCEL shows
    DF_PAUSE_Proc(0, PAUSE_PAD_START);
    EXPECT_EQ(DF_PAUSE_GetSelection(), c.selection);
    int r = 0, frames = 0;
    while (frames < 20 && (r = DF_PAUSE_Proc(0, 0)) == 0) ++frames;
    EXPECT_EQ(r != 0, c.confirms);
  }
  // The mission box confirms CANCEL by start whatever the kind.
  MyI.pauseState = 2;
  DF_PAUSE_SetState(1, 0);
  DF_PAUSE_Restart_Proc(0, PAUSE_PAD_START);
  EXPECT_EQ(DF_PAUSE_GetSelection(), 0);
  for (int f = 1; f < PAUSE_CONFIRM_FRAMES; ++f) DF_PAUSE_Restart_Proc(0, 0);
  EXPECT_EQ(DF_PAUSE_Restart_Proc(0, 0), PAUSE_RESULT_CONTINUE);
}

TEST_F(Pause, SelectionMovesInBothBoxes) {
  DF_SND2_Reset();
  // Three choices in screen order OK, CANCEL, RESTART: left walks back and wraps, right forward.
  const std::vector<std::pair<uint16_t, int>> three = {
      {PAUSE_PAD_LEFT, 1}, {PAUSE_PAD_LEFT, 2}, {PAUSE_PAD_LEFT, 0}, {PAUSE_PAD_RIGHT, 2},
      {PAUSE_PAD_RIGHT, 1}, {PAUSE_PAD_RIGHT, 0}};
  for (const auto& [pad, sel] : three) {
    DF_PAUSE_Restart_Proc(0, pad);
    EXPECT_EQ(DF_PAUSE_GetSelection(), sel);
  }
  EXPECT_EQ(DF_SND2_CallCounts().call, int(three.size()));

  // Two choices: a sound only when the selection changes.
  DF_PAUSE_Init();
  DF_SND2_Reset();
  for (const auto& [pad, sel] : std::vector<std::pair<uint16_t, int>>{
           {PAUSE_PAD_LEFT, 1}, {PAUSE_PAD_LEFT, 1}, {PAUSE_PAD_RIGHT, 0}, {PAUSE_PAD_RIGHT, 0}}) {
    DF_PAUSE_Proc(0, pad);
    EXPECT_EQ(DF_PAUSE_GetSelection(), sel);
  }
  EXPECT_EQ(DF_SND2_CallCounts().call, 2);
}

TEST_F(Pause, DrawTextsByKindAndSortieType) {
  struct Case {
    uint8_t kind, type;
    std::vector<std::string> texts;
    std::string question;
  };
  const std::vector<Case> cases = {
      {1, SORTIE_MISSION,
       {"192 182 QUIT MISSION", "146 240 OK",
        "190 240 CANCEL", "282 240 RESTART"},
       "200 103 13/13"},
      {1, SORTIE_TEST_RUN,
       {"192 182 QUIT MISSION", "192 240 OK",
        "256 240 CANCEL"},
       "200 103 12/12"},
      {1, SORTIE_ARENA,
       {"195 182 QUIT VERSUS", "192 240 OK",
        "256 240 CANCEL"},
       "236 103 5/5"},
      {2, 6,
       {"219 182 REPLAY", "192 240 OK",
        "256 240 CANCEL"},
       "208 103 11/11"},
      {3, 4,
       {"210 182 CONTINUE", "192 234 OK",
        "256 234 CANCEL", "155 254 REPLAY  START"},
       "232 104 6/6"},
  };
  // The question in the message window: its first glyph's place, glyphs opaque / glyphs (8 x 10).
  const auto question = [] {
    int x = 0, y = 0, n = 0, opaque = 0;
    for (const HudSprite& s : hud_sprites()) {
      if (s.w() != 8 || s.h() != 10) continue;
      if (!n++) x = s.x + 256, y = s.y + 114;
      opaque += s.a == 128;
    }
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(opaque) + "/" + std::to_string(n);
  };
  s_sizeFont = MSGWND_FONT_BYTES;  // a font of blank glyphs
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.kind) << " " << int(c.type));
    MyI.pauseState = c.kind;
    s_sortie.type = c.type;
    rq_fresh();
    DF_PAUSE_Draw();
    EXPECT_EQ(texts(), c.texts);
    EXPECT_EQ(question(), c.question);
  }
  s_sizeFont = 0;
}

TEST_F(Pause, TheSelectedChoiceIsInTheBoxColourTheOthersGrey) {
  MyI.pauseState = 1;
  MyI.localPlayer = 1;
  s_sortie.type = SORTIE_TEST_RUN;
  // The player's mech options chose cockpit colour 3; the game data's colour is 5.
  static StRkOptRecord opt;
  opt = StRkOptRecord{};
  opt.cockpitColor = 3;
  s_sortie.rkOpt[1] = reinterpret_cast<RkOpt*>(&opt);
  g_gamedata[0].cockpitColor = 5;
  DF_PAUSE_SetState(1, 0);
  DF_PAUSE_Draw();
  // The player's colour for the title and OK.
  auto drawn = hud_texts();
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0].rgba, s_tblCockpitColor[3]);
  EXPECT_EQ(drawn[1].rgba, s_tblCockpitColor[3]);
  EXPECT_EQ(drawn[2].rgba, 0x80404040u);
  int32_t c[4];
  EXPECT_EQ(DF_RKST2_GetMyCol(c, 1), int32_t(s_tblCockpitColor[3] >> 24));
  EXPECT_EQ(c[0], int32_t(s_tblCockpitColor[3] & 0xFF));
  // A split screen takes the game data's cockpit colour instead.
  s_sortie.split = 1;
  rq_fresh();
  DF_PAUSE_Draw();
  drawn = hud_texts();
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0].rgba, s_tblCockpitColor[5]);
  s_sortie.rkOpt[1] = nullptr;
}

// ---- view mode ----
class ViewMode : public Pause {
 protected:
  void SetUp() override {
    Pause::SetUp();
    LoopSortie_Reset();
    std::memset(opt_, 0, sizeof opt_);
    for (int s = 0; s < SORTIE_SLOTS; ++s) s_sortie.rkOpt[s] = reinterpret_cast<RkOpt*>(opt_[s]);
    for (int s = 0; s < 4; ++s) RkInst_Init(s);
    CAM_Reset();
  }
  alignas(16) static inline uint8_t opt_[SORTIE_SLOTS][0x40];
};

TEST_F(ViewMode, CockpitByOptionReplayAndNoCockpitByte) {
  opt_[1][RKOPT_COCKPIT_VIEW] = 1;
  EXPECT_EQ(ViewMode_UseCockpit(1), 1);
  EXPECT_EQ(ViewMode_UseCockpit(0), 0);
  g_rk[1].prov_no_cockpit = 1;
  EXPECT_EQ(ViewMode_UseCockpit(1), 0);
  g_rk[1].prov_no_cockpit = 0;
  MyI.replayMode = 1;
  EXPECT_EQ(ViewMode_UseCockpit(1), 0);
  MyI.replayMode = 0;

  ViewNum = 2;
  ViewCamID[0] = 1;
  ViewCamID[1] = VIEW_CAM_NEUTRAL;  // shows no mech: left alone
  RkPlayerSt* rk = RkCtrl_GetPlayer(1);
  rk->prov_cam_float[0] = rk->prov_cam_float[1] = 3.0f;
  ViewMode_CheckAll(1);
  EXPECT_EQ(CAM[1].mode, CAM_MODE_COCKPIT);
  EXPECT_EQ(CAM[4].mode, 0);
  EXPECT_EQ(rk->prov_cam_float[0], 3.0f);

  // Replay: outside view; with the flag the camera floats are cleared and the camera jumps.
  MyI.replayMode = 1;
  ViewMode_CheckAll(0);
  EXPECT_EQ(CAM[1].mode, CAM_MODE_BACK);
  EXPECT_EQ(CAM[1].prev_mode, CAM_MODE_COCKPIT);
  EXPECT_EQ(rk->prov_cam_float[0], 3.0f);
  EXPECT_FALSE(CAM[1].flags & CAM_FLAG_NO_DELAY);
  ViewMode_Check(0, 1);
  EXPECT_EQ(rk->prov_cam_float[0], 0.0f);
  EXPECT_EQ(rk->prov_cam_float[1], 0.0f);
  EXPECT_TRUE(CAM[1].flags & CAM_FLAG_NO_DELAY);
}

TEST_F(ViewMode, HideMaskOnTheBodyObjectsAndTheParts) {
  alignas(16) static StModel body;
  alignas(16) static ObjectSt objects[20];
  alignas(16) static ObjectSt booster[1];
  body.objects = objects;
  MyBST[2].objects = booster;
  MyBST[2].obj_num = 1;
  g_rk[2].body = &body;
  struct Case {
    int objects;
    std::vector<int> hidden;
  };
  auto masked = [](int count, uint8_t mask) {
    std::vector<int> got;
    for (int o = 0; o < count; ++o)
      if (objects[o].draw_mask == mask) got.push_back(o);
    return got;
  };
  for (const Case& c : {Case{15, {3, 4}}, Case{16, {3, 4, 14}}, Case{20, {3, 4, 14, 15, 16, 17, 18}}}) {
    SCOPED_TRACE(c.objects);
    for (ObjectSt& o : objects) o.draw_mask = 0;
    body.obj_num = uint16_t(c.objects);
    ViewMode_HideRkObject(2, 3, 1);
    EXPECT_EQ(masked(20, 0x8), c.hidden);
    EXPECT_EQ(MyBST[2].objects.get()[0].draw_mask, 0x8);  // the mech's own part models too
  }
  ViewMode_HideRkObject(2, 3, 0);
  EXPECT_EQ(masked(20, 0x8), std::vector<int>{});
  EXPECT_EQ(objects[3].draw_mask, 0);
  EXPECT_EQ(booster[0].draw_mask, 0);
  body.objects = nullptr;
  MyBST[2] = StModel{};
}

// The hide bit of the view on every flame of boost slots 0..8 and blade slots 2..6 (the enumerated
// ones), set and cleared; a record that was never linked has none.
TEST_F(ViewMode, HideBitOnEveryBoosterAndBladeEffect) {
  static _magic2_st effect[5]{};  // flames with no partner; the last is not enumerated
  RkEffectSt* e = RkCtrl_GetEffect(&g_rk[1]);
  e->boost[0].effect[0] = &effect[0];
  e->boost[8].effect[0] = &effect[1];
  e->blade[2].effect = &effect[2];
  e->blade[6].effect = &effect[3];
  e->blade[1].effect = &effect[4];
  effect[4].view_hide = 0x01;
  for (const int hide : {1, 0}) {
    ViewMode_HideRkObject(1, 5, hide);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(effect[i].view_hide, hide ? 0x20 : 0) << i;
    EXPECT_EQ(effect[4].view_hide, 0x01);
  }
  std::memset(static_cast<void*>(&g_rk[1]), 0, sizeof g_rk[1]);
  ViewMode_HideRkObject(1, 5, 1);  // no control record: nothing to enumerate
  EXPECT_EQ(effect[0].view_hide, 0);
}

}  // namespace
