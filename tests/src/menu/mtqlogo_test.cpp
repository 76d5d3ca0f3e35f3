// The logo screen frame by frame on the booted menu, with the card layer scripted.
#include "src/menu/mtqlogo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/tqmc/tqmc.h"
#include "runtime/memcard/ps2mc.h"
#include "src/main/gamedata.h"
#include "src/menu/mcf.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"

namespace {

// Every dialog text the logo screen or the installer hooks are expected to show here. text_of
// turns an ID into a string such as "t200254", so a wrong message shows its ID in the failure.
constexpr int k_texts[] = {200252, 200253, 200254, 200255, 202000, 202255, 202256, 202257, 202258};
std::string text_of(int id) { return "t" + std::to_string(id); }

// A card table per port: what GetInfo reports, how many saves of this game the card holds and
// whether its listing fails; a card whose requests never complete.
enum CardKind { NONE, ROOMY, FULL, LIST_FAILS };
struct Port {
  CardKind kind = NONE;
  int saves = 0;
};
// Global because the card callbacks below are lambdas without captures and have no other way to
// reach the test's settings. SetUp puts it back to its defaults before each test.
struct Table {
  Port port[2];
  bool hangs = false;
  int info_calls = 0;
} T;
bool s_pending = false;
int s_result = 0;
// Accepts a request: the 0 returned means it was started, and the real result waits in s_result
// until the sync callback hands it over. There is room for one outstanding request.
int answer(int r) {
  s_pending = true;
  s_result = r;
  return 0;
}
// The entries are matched to the TqmcCard members by position, so their order must follow that
// struct.
const TqmcCard k_table = {
    [] { return 0; },
    [](int port, int, int* type, int* free, int* format) {
      ++T.info_calls;
      // FULL and LIST_FAILS both report 100 free, too little for a save, and differ just in how
      // the listing answers. ROOMY reports 7000.
      const Port& p = T.port[port & 1];
      *type = p.kind == NONE ? 0 : 2;
      *free = p.kind == ROOMY ? 7000 : p.kind == NONE ? 0 : 100;
      *format = p.kind != NONE;
      return answer(p.kind == NONE ? PS2MC_NO_CARD : 0);
    },
    [](int, int* cmd, int* res) {
      // Returns 0 while a request is still running, -1 when none is pending and 1 once with the
      // result. The hang test comes first, so a started request then stays unfinished for good.
      if (T.hangs) return 0;
      if (!s_pending) return -1;
      s_pending = false;
      *cmd = 0;
      *res = s_result;
      return 1;
    },
    [](int port, int, const char*, unsigned, int max, void* table) {
      const Port& p = T.port[port & 1];
      if (p.kind == LIST_FAILS) return answer(PS2MC_FAILED);
      auto* e = static_cast<McDirEntry*>(table);
      // Writes no more than max entries, the size of the caller's table. Two saves become the
      // names ending in S00 and S01, and the count is given as the request's result.
      for (int i = 0; i < p.saves && i < max; ++i) {
        e[i] = McDirEntry{};
        std::snprintf(e[i].name, sizeof e[i].name, "BAPQRT-60418S%02d", i);
      }
      return answer(std::min(p.saves, max));
    },
    [](int, int, const char*, int) { return answer(-4); },
    [](int) { return answer(0); },
    [](int, int, int) { return answer(-4); },
    [](int, void*, int) { return answer(-4); },
    [](int, const void*, int) { return answer(-4); },
    [](int, int, const char*) { return answer(-4); },
    [](int, int) { return answer(-4); },
};

class Logo : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    std::vector<menufix::StrEntry> table;
    for (int id : k_texts) table.push_back({uint32_t(id), "n", text_of(id), "n", text_of(id)});
    boot({{4005, menufix::string_table(table)}});
    hold_first_screen();
    // With disc type 1 the logo finishes on its first frame, so the tests need another type.
    // TearDown puts 1 back.
    Rk_SetDiscType(0);
    voices_.clear();
    T = Table();
    s_pending = false;
    tqmc_reset(&k_table);
  }
  void TearDown() override {
    tqmc_reset(nullptr);
    Rk2_Mcf_Init();
    Rk_SetDiscType(1);
    MenuDriverTest::TearDown();
  }
  // A logo of the first menu entry, with its card check.
  stMobj* new_checking() {
    // The flag is 0 just while the object is created, since that is when the logo picks its first
    // step: the card check, or __PlayPubLogoSystem once the manager has started.
    MenuMng.managerStarted = 0;
    stMobj* s = DF_MTQLOGO_NewSystem();
    MenuMng.managerStarted = 1;
    return s;
  }
  void set_cards(Port p1, Port p2) {
    T.port[0] = p1;
    T.port[1] = p2;
  }
  void run(int n, const stMPad* pads = nullptr) {
    for (int i = 0; i < n; ++i) frame(pads);
  }
  static std::string dialog_text() { return DlgMng.kind && DlgMng.text ? std::string(DlgMng.text.get()) : ""; }
  // Gives -1 for a missing sprite, so that it cannot pass for a sprite faded to alpha 0.
  static int alpha(stMobj* s) {
    stMobj* sp = s->as<stMTqLogo>()->sprite[0];
    return sp ? int(sp->as<stMobjSprite>()->colour >> 24) : -1;
  }
};

TEST_F(Logo, CardMessagesChooseTheWarning) {
  // Each port's card gives the check message 0 (room or saves), 8 (too full, no save), 2 (none)
  // or 1 (too full and its listing failed).
  const Port roomy{ROOMY}, full{FULL}, none{NONE}, broken{LIST_FAILS}, saves2{FULL, 2}, saves1{ROOMY, 1};
  // An id of 0 means no warning. Message 0 on either port is enough for that. Two full cards give
  // 200254, one on port 1 alone 200252, one on port 2 alone 200253, and two empty ports 200255. A
  // failed listing beside an empty port gives none.
  const struct {
    Port p1, p2;
    int m1, m2, snum, id;
  } cases[] = {{roomy, full, 0, 8, 0, 0},         {roomy, none, 0, 2, 0, 0},      {full, roomy, 8, 0, 0, 0},
               {full, full, 8, 8, 0, 200254},     {full, none, 8, 2, 0, 200252},  {full, broken, 8, 1, 0, 200252},
               {none, none, 2, 2, 0, 200255},     {none, full, 2, 8, 0, 200253},  {broken, full, 1, 8, 0, 200253},
               {none, roomy, 2, 0, 0, 0},         {broken, none, 1, 2, 0, 0},     {saves2, saves1, 0, 0, 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.m1) + "," + std::to_string(c.m2));
    DF_MDIALOG_Init();
    voices_.clear();
    set_cards(c.p1, c.p2);
    stMobj* s = new_checking();
    ASSERT_TRUE(s);
    run(4);  // hooks and installer, a spare frame, the cards read, the warning chosen
    EXPECT_EQ(Rk2_Mcf_GetTitleCheckMsg(1), c.m1);
    EXPECT_EQ(Rk2_Mcf_GetTitleCheckMsg(2), c.m2);
    // The saves of both cards are added up: 2 on port 1 and 1 on port 2 make 3.
    EXPECT_EQ(Mtitle_snum, c.snum);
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
      EXPECT_EQ(gChkFunc.flag, 0) << "the layer was stopped";
    }
    MobjRequestDelete(s);
    frame();
  }
}

TEST_F(Logo, FirstButtonChecksBothCardsAgainAndSecondEndsTheCheck) {
  set_cards({FULL}, {FULL});
  stMobj* s = new_checking();
  ASSERT_TRUE(s);
  run(4);
  ASSERT_EQ(dialog_text(), text_of(200254));
  const int first_reads = T.info_calls;
  EXPECT_GT(first_reads, 0);
  run(6);  // the dialog opens
  stMPad right[2] = {};
  // The repeat flags are bits, eight buttons to a byte, and this relies on MPAD_RIGHT lying in the
  // first byte. One move takes the cursor from its start at 1 to the first button, 0.
  right[0].repeat[0] = uint8_t(1u << MPAD_RIGHT);
  frame(right);
  EXPECT_EQ(DlgMng.cursor, 0);
  stMPad cross[2] = {};
  cross[0].hold[MPAD_CROSS] = 1;
  frame(cross);
  for (int i = 0; i < 8 && s->as<stMTqLogo>()->phase == 4; ++i) frame();
  EXPECT_EQ(s->as<stMTqLogo>()->phase, 2);
  frame();
  EXPECT_GT(T.info_calls, first_reads) << "the cards are read again";
  frame();  // the warning again
  EXPECT_EQ(s->as<stMTqLogo>()->phase, 4);
  // The voices were not cleared in between, so the count covers both warnings.
  EXPECT_EQ(std::count(voices_.begin(), voices_.end(), 1009), 2);
  // The second button (the cursor's start) ends the check: the card layer stops.
  run(6);
  frame(cross);
  for (int i = 0; i < 8 && s->play.get() == __PlayTqLogoSystemMcCheck; ++i) frame();
  EXPECT_EQ(s->play.get(), __PlayPubLogoSystem);
  EXPECT_EQ(gChkFunc.flag, 0) << "the layer was stopped";
  EXPECT_EQ(McfWorkBuffp.get(), nullptr);
}

TEST_F(Logo, CardLayerThatNeverFinishesEndsTheCheckWithOneLineAndNoWarning) {
  // Two full cards would normally bring up warning 200254, so the missing dialog shows that cards
  // which could not be read are not judged.
  set_cards({FULL}, {FULL});
  T.hangs = true;
  stMobj* s = new_checking();
  ASSERT_TRUE(s);
  LogCapture log;
  run(4);
  EXPECT_EQ(log.starting("mtqlogo: the card layer did not finish").size(), 1u);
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
  // Integer steps: frame 0 gives 128 / 30 = 4, frame 3 gives 512 / 30 = 17 and frame 28 gives 3712
  // / 30 = 123. The last step reaches 128 exactly, and one more frame stays there.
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
  // The fade-out is 128 minus the truncated fade-in value, not the fade-in read backwards: its
  // first frame is 128 - 4 = 124, where the reversed list would give 123.
  for (int k = 29; k >= 0; --k) want_out.push_back(128 - want_in[29 - k]);
  want_out.push_back(0);
  EXPECT_EQ(out, want_out);
  EXPECT_EQ(out.back(), 0);
  frame();
  EXPECT_EQ(s->state, MOBJ_FINISHED);
  EXPECT_EQ(s->as<stMTqLogo>()->sprite[0].get(), nullptr);
  EXPECT_EQ(T.info_calls, 0) << "no card call once the manager has started";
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
    // Kind 2 dialogs start on the second button and play sound 1009; kind 5 ones start at 0
    // without it. Type 9 has no dialog, yet the hook still returns 1.
    int type, kind, text, cursor, se;
  } opens[] = {{1, 5, 202256, 0, 0}, {2, 5, 202257, 0, 0}, {3, 2, 202255, 1, 1009},
               {4, 2, 202258, 1, 1009}, {6, 5, 202000, 0, 0}, {9, 0, 0, 0, 0}};
  for (const auto& o : opens) {
    SCOPED_TRACE(o.type);
    // Without this reset the dialog of the row before would still be set when type 9 expects kind
    // 0.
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
