// The logo screen frame by frame on the booted menu, with the card layer scripted.
#include "src/menu/mtqlogo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pending/pending.h"
#include "src/main/gamedata.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"

namespace {

constexpr int k_texts[] = {200252, 200253, 200254, 200255, 202000, 202255, 202256, 202257, 202258};
std::string text_of(int id) { return "t" + std::to_string(id); }

class Logo : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    std::vector<menufix::StrEntry> table;
    for (int id : k_texts) table.push_back({uint32_t(id), "n", text_of(id), "n", text_of(id)});
    boot({{4005, menufix::string_table(table)}});
    hold_first_screen();
    Rk_SetDiscType(0);
    pending_log_on(true);
    voices_.clear();
  }
  void TearDown() override {
    Rk_SetDiscType(1);
    MenuDriverTest::TearDown();
  }
  // A logo of the first menu entry, with its card check.
  stMobj* new_checking() {
    MenuMng.managerStarted = 0;
    stMobj* s = DF_MTQLOGO_NewSystem();
    MenuMng.managerStarted = 1;
    return s;
  }
  void set_cards(int m1, int m2, int s1 = 0, int s2 = 0) {
    pending_answer_set("Rk2_Mcf_GetTitleCheckMsg.1", m1);
    pending_answer_set("Rk2_Mcf_GetTitleCheckMsg.2", m2);
    pending_answer_set("Rk2_Mcf_GetSnum.1", s1);
    pending_answer_set("Rk2_Mcf_GetSnum.2", s2);
  }
  void run(int n, const stMPad* pads = nullptr) {
    for (int i = 0; i < n; ++i) frame(pads);
  }
  static std::string dialog_text() { return DlgMng.kind && DlgMng.text ? std::string(DlgMng.text.get()) : ""; }
  static int alpha(stMobj* s) {
    stMobj* sp = s->as<stMTqLogo>()->sprite[0];
    return sp ? int(sp->as<stMobjSprite>()->colour >> 24) : -1;
  }
};

TEST_F(Logo, CardMessagesChooseTheWarning) {
  const struct {
    int m1, m2, id;
  } cases[] = {{0, 8, 0},      {0, 2, 0},      {8, 0, 0},      {8, 8, 200254}, {8, 2, 200252}, {8, 1, 200252},
               {2, 2, 200255}, {2, 8, 200253}, {1, 8, 200253}, {2, 0, 0},      {1, 2, 0},      {7, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.m1) + "," + std::to_string(c.m2));
    DF_MDIALOG_Init();
    voices_.clear();
    set_cards(c.m1, c.m2, 1, 2);
    stMobj* s = new_checking();
    ASSERT_TRUE(s);
    run(4);  // hooks and installer, a spare frame, the cards read, the warning chosen
    EXPECT_EQ(Mtitle_snum, 3);
    if (c.id) {
      EXPECT_EQ(DlgMng.kind, 2);
      EXPECT_EQ(dialog_text(), text_of(c.id));
      EXPECT_EQ(DlgMng.cursor, 1);
      EXPECT_EQ(std::count(voices_.begin(), voices_.end(), 1009), 1) << "after the dialog's own sound";
      EXPECT_EQ(s->as<stMTqLogo>()->phase, 4);
      EXPECT_EQ(s->play.get(), __PlayTqLogoSystemMcCheck);
    } else {
      EXPECT_EQ(DlgMng.kind, 0);
      EXPECT_EQ(std::count(voices_.begin(), voices_.end(), 1009), 0);
      EXPECT_EQ(s->play.get(), __PlayPubLogoSystem);
      EXPECT_EQ(McfWorkBuffp.get(), nullptr);
    }
    MobjRequestDelete(s);
    frame();
  }
}

TEST_F(Logo, FirstButtonChecksBothCardsAgainAndSecondEndsTheCheck) {
  set_cards(8, 8);
  stMobj* s = new_checking();
  ASSERT_TRUE(s);
  run(4);
  ASSERT_EQ(dialog_text(), text_of(200254));
  EXPECT_EQ(pending_log_of({"Rk2_Mcf_GetMcInfo"}).size(), 1u);
  run(6);  // the dialog opens
  stMPad right[2] = {};
  right[0].repeat[0] = uint8_t(1u << MPAD_RIGHT);
  frame(right);
  EXPECT_EQ(DlgMng.cursor, 0);
  stMPad cross[2] = {};
  cross[0].hold[MPAD_CROSS] = 1;
  frame(cross);
  for (int i = 0; i < 8 && s->as<stMTqLogo>()->phase == 4; ++i) frame();
  EXPECT_EQ(s->as<stMTqLogo>()->phase, 2);
  frame();
  EXPECT_EQ(pending_log_of({"Rk2_Mcf_GetMcInfo"}).size(), 2u) << "the cards are read again";
  EXPECT_EQ(pending_log_of({"ResetMCardType"}).size(), 4u);
  frame();  // the warning again
  EXPECT_EQ(s->as<stMTqLogo>()->phase, 4);
  EXPECT_EQ(std::count(voices_.begin(), voices_.end(), 1009), 2);
  // The second button (the cursor's start) ends the check: the card layer stops.
  run(6);
  frame(cross);
  for (int i = 0; i < 8 && s->play.get() == __PlayTqLogoSystemMcCheck; ++i) frame();
  EXPECT_EQ(s->play.get(), __PlayPubLogoSystem);
  EXPECT_EQ(pending_log_of({"Rk2_Mcf_Stop"}).size(), 1u);
  EXPECT_EQ(McfWorkBuffp.get(), nullptr);
}

TEST_F(Logo, CardLayerThatNeverFinishesEndsTheCheckWithOneLineAndNoWarning) {
  set_cards(2, 8);
  pending_answer_set("Rk2_Mcf_Proc", 0);
  stMobj* s = new_checking();
  ASSERT_TRUE(s);
  LogCapture log;
  run(4);
  EXPECT_EQ(log.starting("mtqlogo: the card layer did not finish").size(), 1u);
  EXPECT_EQ(pending_log_of({"Rk2_Mcf_Proc"}).size(), size_t(MTQLOGO_CARD_STEPS));
  EXPECT_EQ(DlgMng.kind, 0);
  EXPECT_EQ(Mtitle_snum, 0);
  EXPECT_EQ(s->play.get(), __PlayTqLogoSystem) << "the clean-up step already ran";
}

TEST_F(Logo, LaterEntriesFadeTheLogoInHoldItAndFadeItOut) {
  stMobj* s = DF_MTQLOGO_NewSystem();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->play.get(), __PlayPubLogoSystem);
  run(2);  // the clean-up step, the logo's set-up
  EXPECT_EQ(alpha(s), 0);
  std::vector<int> in, out;
  std::vector<int> states;
  for (int i = 0; i < 31; ++i) {
    frame();
    in.push_back(alpha(s));
  }
  std::vector<int> want_in;
  for (int c = 0; c < 30; ++c) want_in.push_back((c + 1) * 128 / 30);
  want_in.push_back(128);
  EXPECT_EQ(in, want_in);
  EXPECT_EQ((std::vector<int>{in[0], in[1], in[2], in[3], in[28]}), (std::vector<int>{4, 8, 12, 17, 123}));
  for (int i = 0; i < 90; ++i) frame();
  EXPECT_EQ(s->state, MOBJ_STABLE);
  frame();  // the hold's 91st frame starts the fade-out
  EXPECT_EQ(s->state, MOBJ_FADE_OUT);
  for (int i = 0; i < 31; ++i) {
    frame();
    out.push_back(alpha(s));
    EXPECT_EQ(s->state, MOBJ_FADE_OUT);
  }
  std::vector<int> want_out;
  for (int k = 29; k >= 0; --k) want_out.push_back(128 - want_in[29 - k]);
  want_out.push_back(0);
  EXPECT_EQ(out, want_out);
  EXPECT_EQ(out.back(), 0);
  frame();
  EXPECT_EQ(s->state, MOBJ_FINISHED);
  EXPECT_EQ(s->as<stMTqLogo>()->sprite[0].get(), nullptr);
  EXPECT_TRUE(pending_log_of({"Rk2_Mcf_Init", "Rk2_Mcf_Start", "Rk2_Mcf_GetMcInfo"}).empty())
      << "no card call once the manager has started";
}

TEST_F(Logo, DiscTypeOneFinishesOnTheFirstLogoFrame) {
  Rk_SetDiscType(1);
  stMobj* s = DF_MTQLOGO_NewSystem();
  ASSERT_TRUE(s);
  run(2);
  EXPECT_EQ(s->state, MOBJ_FINISHED);
  EXPECT_EQ(s->as<stMTqLogo>()->sprite[0].get(), nullptr);
  EXPECT_EQ(s->as<stMTqLogo>()->sprite[1].get(), nullptr);
}

TEST_F(Logo, InstallerHooksOpenTheirDialogsAndMapTheResults) {
  const struct {
    int type, kind, text, cursor, se;
  } opens[] = {{1, 5, 202256, 0, 0}, {2, 5, 202257, 0, 0}, {3, 2, 202255, 1, 1009},
               {4, 2, 202258, 1, 1009}, {6, 5, 202000, 0, 0}, {9, 0, 0, 0, 0}};
  for (const auto& o : opens) {
    SCOPED_TRACE(o.type);
    DF_MDIALOG_Init();
    voices_.clear();
    EXPECT_EQ(__OpenInstallerDialog(nullptr, o.type), 1);
    EXPECT_EQ(DlgMng.kind, o.kind);
    if (o.kind) {
      EXPECT_EQ(dialog_text(), text_of(o.text));
      EXPECT_EQ(DlgMng.cursor, o.cursor);
    }
    EXPECT_EQ(std::count(voices_.begin(), voices_.end(), 1009), o.se ? 1 : 0);
  }
  const struct {
    int state, answer;
  } syncs[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 2}, {20, 1}, {36, 2}};
  for (const auto& c : syncs) {
    DlgMng.state = c.state;
    EXPECT_EQ(__SyncInstallerDialog(), c.answer) << c.state;
  }
  EXPECT_EQ(__CloseInstallerDialog(), 1);
}

}  // namespace
