// The status display frame: the HUD type, the paused frame, the friend status list and the
// altimeter, read back from the frame's draw records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/enemy/edata.h"
#include "src/enemy/enemy.h"
#include "src/gfx/libgs.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "src/stat/gauge.h"
#include "src/stat/lock.h"
#include "src/stat/rkst2.h"
#include "src/stat/sgnl.h"
#include "src/stat/stattex.h"
#include "tests/support/hud_text.h"
#include "tests/support/rk_rig.h"
#include "tests/support/rq_fresh.h"

namespace {

TEST(StatType, FromSplitMakerAndSelector) {
  struct Case {
    int split, noCockpit, maker, selector, want;
  } cases[] = {
      {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}, {0, 0, 3, 1, 2}, {0, 0, -1, 0x10, 3},
      {1, 0, 0, 1, 4}, {1, 1, 2, 1, 2},  // a linked versus without the cockpit keeps the single HUD
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.split * 1000 + c.noCockpit * 100 + c.maker * 10 + c.selector);
    MyI.noCockpit = uint8_t(c.noCockpit);
    EXPECT_EQ(StatTex_MakeType(c.split, c.maker, c.selector, 7), c.want);
  }
  MyI.noCockpit = 0;
}

// The models of the friend list are handed to game code: they live below 2 GB.
RkRig rigs[3];
alignas(16) StModel chars[2];
EnemySt enemies[2];
EnemyDataSt enemyData;

class StatFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    rq_fresh();
    GS_ListReset();
    StatTex_Reset();
    s_isValidLinear = 0;
    hud_text_font();
    std::memset(ginfo, 0, sizeof ginfo);
    std::memset(frstat, 0, sizeof frstat);
    for (int i = 0; i < 3; ++i) rigs[i].init(i);
    DF_SGNL_Init(0);
    // Empty command lists: the frame shows only what the lists do not draw.
    draw_stat_a[0] = draw_stat_b[0] = draw_stat_s[0] = 53;
    ViewNum = 1;
    ViewCamID[0] = 0;
    NowUserPlayerNum = 1;
    NowPlayerNum = 1;
    s_sortie.type = SORTIE_MISSION;
    StgInfo.nChr = 0;
    Chr = chars;
    Enemy = enemies;
    EnemyNum = 2;
    StatType = 0;
    // The labels: entry e reads "Ae"... as letters the test font shows.
    uint8_t* texts[CODE_STR_TEXTS] = {code_str_t00, code_str_t01, code_str_t02, code_str_t03,
                                      code_str_t04, code_str_t05, code_str_t06, code_str_t07,
                                      code_str_t08, code_str_t09, code_str_t10};
    for (int e = 0; e < CODE_STR_TEXTS; ++e) {
      texts[e][0] = 'A', texts[e][1] = uint8_t('A' + e), texts[e][2] = 0;
    }
  }
  void TearDown() override {
    std::memset(ginfo, 0, sizeof ginfo);
    ViewNum = 0;
    NowUserPlayerNum = NowPlayerNum = 0;
    StgInfo.nChr = 0;
    Chr = nullptr;
    Enemy = nullptr;
    EnemyNum = 0;
    s_isValidLinear = 1;
    GS_ListReset();
  }
  // An ally of the first team shown in the list.
  static void ally(StModel& m) { m.team = 1 | TEAM_FRIEND_LIST; }
  static std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const HudText& t : hud_texts()) out.push_back(t.placed());
    return out;
  }
};

TEST_F(StatFrame, PausedKeepsTheRecordsRecomputesTheTypeAndDrawsNothing) {
  ginfo[0].mech = 0;
  ginfo[0].makerCode = 2;
  ginfo[0].design = 1;
  ginfo[0].ap = 777;
  CurSightType = 1;
  DF_RKST2_DrawStat(1, 1);
  EXPECT_EQ(StatType, 2);
  EXPECT_EQ(CurSightType, -1);  // the sight reloads with the new textures
  EXPECT_EQ(ginfo[0].ap, 777);
  EXPECT_TRUE(hud_sprites().empty());
  // Not shown: not even the type.
  ginfo[0].makerCode = 0;
  DF_RKST2_DrawStat(1, 0);
  EXPECT_EQ(StatType, 2);
}

TEST_F(StatFrame, MissionListsAlliedComputerMechsThenCharacters) {
  NowPlayerNum = 3;
  ally(rigs[1].body);
  ally(rigs[2].body);
  rigs[1].m->ap = 400;
  rigs[2].m->ap = 0;
  StgInfo.nChr = 2;
  chars[0] = StModel{};
  chars[1] = StModel{};
  chars[0].team = 1;  // on the first team but not listed
  ally(chars[1]);
  chars[1].kind = 89;
  enemyData = EnemyDataSt{};
  enemyData.armour = 1000;
  enemies[1] = EnemySt{};
  enemies[1].hp = 50;
  enemies[1].data = &enemyData;
  DF_RKST2_DrawStat(0, 1);
  EXPECT_EQ(frstat[0].label.get(), code_str[2].get());
  EXPECT_EQ(frstat[1].state, 3);
  EXPECT_EQ(frstat[2].label.get(), code_str[1].get());
  EXPECT_EQ(frstat[2].ap, 50);
  EXPECT_EQ(frstat[2].state, 2);  // 5 %
  // The labels in the HUD text font, one line per 12 HUD units.
  std::vector<std::string> want;
  for (int k = 0; k < 3; ++k) {
    const char* t = frstat[k].label.get();
    want.push_back(std::to_string(14 - 256) + " " + std::to_string((64 + 12 * k) / 2 - 112) + " " + t);
  }
  EXPECT_EQ(labels(), want);
}

TEST_F(StatFrame, ListKeepsFourEntries) {
  NowPlayerNum = 3;
  ally(rigs[1].body);
  ally(rigs[2].body);
  StgInfo.nChr = 2;
  ally(chars[0]);
  ally(chars[1]);
  chars[0].kind = 1;
  chars[1].kind = 2;
  EnemyNum = 0;  // characters without enemy records have no AP
  // A third character would be the fifth candidate.
  alignas(16) static StModel three[3];
  three[0] = chars[0], three[1] = chars[1], three[2] = chars[1];
  Chr = three;
  StgInfo.nChr = 3;
  DF_RKST2_DrawStat(0, 1);
  EXPECT_EQ(labels().size(), 4u);
  EXPECT_EQ(frstat[3].state, 3);
}

TEST_F(StatFrame, AltimeterTapeFollowsTheAltitude) {
  struct Case {
    float y;
    int f;
  } cases[] = {{0.0f, 0}, {-0.5f, 40}, {-10.0f, 32}};
  GSX_SetWindowSize(256, 224, 4, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    rq_fresh();
    rigs[0].body.pos[1] = c.y;
    Altimeter_TypeA(0, 0, 0);
    std::vector<int> full;  // HUD y of the left column's whole pieces
    int mirrored = 0;
    for (const HudSprite& s : hud_sprites()) {
      const int hudX = s.x + 256, hudY = (s.y + 112) * 2;
      if (hudX == 166 && s.u == 248 && s.v == 216 && s.h() == 20) full.push_back(hudY);
      if (hudX == 339 && s.u > s.u1) ++mirrored;
    }
    std::vector<int> want;
    for (int k = 0; k < 4; ++k) want.push_back(164 - c.f + 40 * k);
    // The top piece is whole too when f is 0, the bottom one when f is 40.
    if (c.f == 0) want.insert(want.begin(), 124);
    if (c.f == 40) want.push_back(324 - 40);
    EXPECT_EQ(full, want);
    EXPECT_GE(mirrored, 5);
  }
  rigs[0].body.pos[1] = 0.0f;
}

}  // namespace
