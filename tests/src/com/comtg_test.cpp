// Target lists of the computer pilots and the sortie's damage events, on real mech records.
#include "src/com/comtg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "src/com/com.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "tests/support/com_tree.h"

namespace {

StModel g_body[4], g_obj[70];

void set16(uint8_t* block, int offset, int16_t v) { std::memcpy(block + offset, &v, 2); }

class ComTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    Com_Reset();
    Memm_InitGeneralBuffer();
    NowPlayerNum = 4;
    NowUserPlayerNum = 1;
    FRAME = 1;
    for (int i = 0; i < 4; ++i) {
      RkInst_Init(i);
      g_body[i] = StModel{};
      g_body[i].kind = MODEL_KIND_MECH;
      g_body[i].msg_ctx = &g_rk[i];
      g_body[i].team = i < 2 ? 1 : 2;  // mechs 0 and 1 against 2 and 3
      g_rk[i].index = i;
      g_rk[i].body = &g_body[i];
      g_rk[i].ap = g_rk[i].asmp.max_ap = 1000;
    }
    for (StModel& m : g_obj) m = StModel{}, m.kind = MODEL_KIND_OBJECT, m.active = 1;
    std::memset(block_, 0, sizeof block_);
    c_ = &com_info[0];
    c_->kind = 0;
    c_->driven = &g_rk[0];
    ComNum = 1;
  }
  void TearDown() override {
    Com_Reset();
    NowPlayerNum = NowUserPlayerNum = 0;
  }
  void init() { Com_Init_Tgmanage(&c_->tg, block_); }
  std::vector<stComTgNode*> nodes() const {
    std::vector<stComTgNode*> v;
    for (auto* n = static_cast<stComTgNode*>(c_->tg.first.get()); n; n = n->next.get()) v.push_back(n);
    return v;
  }
  uint8_t block_[128];
  stComInfo* c_ = nullptr;
};

TEST_F(ComTarget, ListsEveryoneOffTheTeamAndRefusesASixtyFifthNode) {
  init();
  Com_Tg_AddHlAll(c_);
  ASSERT_EQ(nodes().size(), 2u);  // mechs 2 and 3
  EXPECT_EQ(nodes()[0]->model.get(), &g_body[2]);
  EXPECT_EQ(nodes()[1]->score, 6400);
  EXPECT_EQ(nodes()[1]->max, 12800);
  // Stage objects take the opposite team; minimum below 0 counts as 0, a huge maximum as 12800.
  g_obj[0].team = 0x1004;
  ASSERT_EQ(Com_Tg_AddHl(c_, &g_obj[0], 10, -5, 20000), 1);
  EXPECT_EQ(g_obj[0].team, 0x1002);
  EXPECT_EQ(nodes()[2]->min, 0);
  EXPECT_EQ(nodes()[2]->max, 12800);
  for (int i = 1; i < 62; ++i) ASSERT_EQ(Com_Tg_AddHl(c_, &g_obj[i], 1, 0, 1), 1) << i;
  EXPECT_EQ(c_->tg.nodes, 64);
  EXPECT_EQ(Com_Tg_AddHl(c_, &g_obj[62], 1, 0, 1), -1);
  EXPECT_EQ(Com_Tg_AddHl(c_, nullptr, 1, 0, 1), -1);
  // Unlinking the last node moves the last pointer back.
  EXPECT_EQ(Com_Tg_DelHl(&c_->tg, &g_obj[61]), 1);
  EXPECT_EQ(c_->tg.last.get(), nodes().back());
  EXPECT_EQ(nodes().back()->model.get(), &g_obj[60]);
  EXPECT_EQ(Com_Tg_DelHl(&c_->tg, &g_obj[61]), -1);
  // The unlinked node's memory stays, so the count stays too and the list takes no new node.
  EXPECT_EQ(c_->tg.nodes, 64);
  EXPECT_EQ(Com_Tg_AddHl(c_, &g_obj[61], 1, 0, 1), -1);
  EXPECT_EQ(nodes().size(), 63u);
}

TEST_F(ComTarget, RatingIsClampedAndTheEarlierOfEqualsWins) {
  set16(block_, COMTG_W_NEAR, 5000);
  init();
  // Both rated far above their maximum of 5000, the second from a higher stored score: equal
  // after the clamp, so the first is taken.
  g_obj[0].pos[2] = 10.0f;
  g_obj[1].pos[2] = 10.0f;
  Com_Tg_AddHl(c_, &g_obj[0], 50, 0, 50);
  Com_Tg_AddHl(c_, &g_obj[1], 50, 0, 50);
  nodes()[1]->score = 12000;
  comtree::DrawProbe probe;
  EXPECT_EQ(Com_Tg_GetTarget(c_), &g_obj[0]);
  EXPECT_EQ(probe.draws(), 2);  // one per rated candidate
  EXPECT_EQ(c_->tg.cur, 0);
  // A hidden or gone candidate is not rated.
  g_obj[0].disp_flags = 0x0004;
  c_->tg.hold = 9;
  EXPECT_EQ(Com_Tg_GetTarget(c_), &g_obj[1]);
  EXPECT_EQ(c_->tg.cur, 1);
  EXPECT_EQ(c_->tg.hold, 0);  // the choice changed
  g_obj[1].disp_flags = 0x0002;
  EXPECT_EQ(Com_Tg_GetTarget(c_), nullptr);
}

TEST_F(ComTarget, HealthWeightsOfMechCandidates) {
  set16(block_, COMTG_W_GOOD_AP, 1000);
  set16(block_, COMTG_W_POOR_AP, 900);
  init();
  Com_Tg_AddHl(c_, &g_body[2], 50, 0, 128);   // 5000 + its health term
  Com_Tg_AddHl(c_, &g_obj[0], 59, 0, 128);    // 5900
  struct Case {
    int ap;
    int object_score;
    bool mech_wins;
  } cases[] = {
      {1000, 5950, true},   // full: + 1000
      {200, 5950, false},   // 20 %: + 900 x 2/3 = 600
      {200, 5550, true},
      {500, 5050, false},   // half: neither weight
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ap);
    g_rk[2].ap = k.ap;
    nodes()[1]->score = uint16_t(k.object_score);
    EXPECT_EQ(Com_Tg_GetTarget(c_) == &g_body[2], k.mech_wins);
  }
  // Out of play or switched off: not rated.
  g_rk[2].ap = 1000;
  g_rk[2].dead = 1;
  EXPECT_EQ(Com_Tg_GetTarget(c_), &g_obj[0]);
}

TEST_F(ComTarget, UserBonusOnceAndDecayEverySixtyFrames) {
  set16(block_, COMTG_USER_BONUS, 300);
  set16(block_, COMTG_DECAY, 1000);
  c_->driven = &g_rk[2];
  init();
  Com_Tg_AddHl(c_, &g_body[0], 64, 0, 655);  // a user mech, maximum 65500
  Com_Tg_AddHl(c_, &g_body[1], 64, 60, 128);
  FRAME = 6;
  c_->tg.proc(c_);
  c_->tg.proc(c_);
  EXPECT_EQ(nodes()[0]->score, 6700);
  EXPECT_EQ(nodes()[0]->base, 6700);
  EXPECT_EQ(nodes()[0]->min, 300);
  EXPECT_EQ(nodes()[0]->max, 65535);  // saturated
  EXPECT_EQ(nodes()[1]->score, 6400);
  EXPECT_EQ(c_->tg.init.get(), nullptr);
  FRAME = 60;
  c_->tg.proc(c_);
  EXPECT_EQ(nodes()[0]->score, 5700);
  EXPECT_EQ(nodes()[1]->score, 6000);  // held at its minimum
}

TEST_F(ComTarget, DamageEventsRaiseTheScoresOfTheFourRoles) {
  set16(block_, COMTG_HIT_ME, 1);
  set16(block_, COMTG_HIT_MATE, 10);
  set16(block_, COMTG_I_HIT, 100);
  set16(block_, COMTG_MATE_HITS, 1000);
  init();
  Com_Tg_AddHl(c_, &g_body[2], 64, 0, 128);
  Com_Dmg_Init();
  struct Case {
    const char* name;
    uint32_t victim, attacker;
    int gain;
  } cases[] = {
      {"the pilot hits it", 2, 0, 100},
      {"it hits the pilot", 0, 2, 1},
      {"a team mate hits it", 2, 1, 1000},
      {"it hits a team mate", 1, 2, 10},
      {"its own team mate hits it", 2, 3, 0},
      {"a mech index beyond the four", 2, 9, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    nodes()[0]->score = 65530;
    DF_ComDamage(k.victim, k.attacker, 50);
    EXPECT_EQ(s_ComtgEvMng.count, 1);
    Com_Dmg_Proc();
    EXPECT_EQ(nodes()[0]->score, uint16_t(65530 + k.gain));  // 16-bit scores wrap
    EXPECT_EQ(s_ComtgEvMng.count, 0);
  }
  // A switched-off candidate gains nothing.
  g_rk[2].state |= RK_STATE_CONTROL_OFF;
  nodes()[0]->score = 0;
  DF_ComDamage(2, 0, 50);
  Com_Dmg_Proc();
  EXPECT_EQ(nodes()[0]->score, 0);
}

TEST_F(ComTarget, EventQueueHoldsThirtyTwoAndNeedsItsBuffer) {
  const stComDmgEvent ev{};
  EXPECT_EQ(Com_Dmg_AddEvent(&ev), -2);
  Com_Dmg_Init();
  for (int i = 1; i <= 32; ++i) ASSERT_EQ(Com_Dmg_AddEvent(&ev), i);
  EXPECT_EQ(Com_Dmg_AddEvent(&ev), -1);
  // An enemy's id names the enemy's model; without such an enemy the model stays null.
  Com_Dmg_Init();
  DF_ComDamage(COM_ID_ENEMY | 5, 1, 7);
  const stComDmgEvent& e = s_ComtgEvMng.buf.get()[0];
  EXPECT_EQ(e.victim, 5);
  EXPECT_EQ(e.victim_kind, 3);
  EXPECT_EQ(e.victim_model.get(), nullptr);
  EXPECT_EQ(e.attacker_model.get(), &g_body[1]);
  EXPECT_EQ(e.damage, 7);
}

}  // namespace
