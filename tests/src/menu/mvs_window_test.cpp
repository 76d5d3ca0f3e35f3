// The lobby's situation window on the booted menu: the texts it writes, the players it gives
// this console, the wait help on other consoles, and deletion.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "src/menu/m1help.h"
#include "src/menu/menu.h"
#include "src/menu/mobj.h"
#include "src/menu/mvs.h"
#include "tests/support/layout_file.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"

namespace {

using layoutfix::Item;

// Runs the situation window on a booted menu with a made-up layout. slot_ is the reference that
// the create and delete calls fill and clear, and owner_ is the object passed as the window's
// owner.
class Situation : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    boot({{4005, menufix::string_table({{uint32_t(MVSW_HELP_UNCONFIRMED), "wait", "wait", "wait", "wait"}})}});
    hold_first_screen();
    layoutfix::Record frame, labels;
    frame.items.push_back(Item{"parts01_0", 0, 10, 10});
    // The text positions are numbered from 0 to MVSW_STRINGS - 1 and stand 20 apart, which gives a
    // place to every text the window writes.
    for (int k = 0; k < MVSW_STRINGS; ++k) frame.items.push_back(Item{"parts20d_" + std::to_string(k), 0, 100, 20 * k});
    frame.units = {layoutfix::numbered_unit(1)};
    labels.items.push_back(Item{"player_0", 0, 300, 40});
    labels.units = {layoutfix::numbered_unit(1)};
    layout_ = std::make_unique<layoutfix::Installed>(std::map<uint16_t, layoutfix::Record>{{1035, frame}, {1034, labels}});
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    play_info.minutes = 5;
    play_info.consoles = 1;
    play_info.players = 1;
    owner_ = DF_MOBJ_GetNewObject(nullptr);
    // The window takes its record from MenuWorkp, so the pointer is saved here and put back in
    // TearDown to return that memory.
    workp_ = MenuWorkp;
  }
  void TearDown() override {
    MenuWorkp = workp_;
    layout_.reset();
    std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
    MenuDriverTest::TearDown();
  }
  static std::string text(const gptr<stMobj>& s) {
    stMobj* o = s;
    return o && o->as<stMobjString>()->text ? std::string(o->as<stMobjString>()->text.get()) : "<none>";
  }
  std::unique_ptr<layoutfix::Installed> layout_;
  stMobj* owner_ = nullptr;
  uint8_t* workp_ = nullptr;
  gptr<StMvsSituation> slot_ = nullptr;
};

TEST_F(Situation, TextsFromTheForm) {
  struct Case {
    int minutes, teamMode;
    const char* time;
    const char* rule;
  };
  for (const Case& c : {Case{16, 0, "NO LIMIT", "ALL RK"}, Case{5, 1, "05:00", "LEADER"}, Case{12, 2, "12:00", "TEAM"}}) {
    play_info.minutes = int8_t(c.minutes);
    play_info.teamMode = uint8_t(c.teamMode);
    // Called three times on the same slot_ without a deletion between, so the later calls must
    // rewrite the texts of the existing record.
    DF_MVS_SetSituationWindow(owner_, &slot_);
    StMvsSituation* r = slot_;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(text(r->string[0]), "SITUATION");
    EXPECT_EQ(text(r->string[2]), "BREAK TARGET");
    EXPECT_EQ(text(r->string[3]), c.time) << c.minutes;
    EXPECT_EQ(text(r->string[4]), c.rule);
    EXPECT_EQ(text(r->label), "1P");
    EXPECT_NE(r->window.get(), nullptr);
    EXPECT_EQ(r->window->state, MOBJ_FADE_IN);
    EXPECT_NE(r->picture.get(), nullptr);
  }
  // The record was taken once, 16-byte aligned, with its eight text buffers behind it.
  const uintptr_t at = reinterpret_cast<uintptr_t>(slot_.get());
  EXPECT_EQ(at % 16, 0u);
  // The record takes 88 bytes and the texts 8 * 16 = 128, so the work pointer must stand 216 bytes
  // behind the start. A second record taken by one of the repeated calls would have pushed it
  // further.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(MenuWorkp.get()), at + 88 + 8 * 16);
}

TEST_F(Situation, PlayerLabelPerConsole) {
  struct Case {
    int consoles, index, players, split;
    const char* label;
    int local;
  };
  // With a split screen console i starts at player 2 * i + 1, otherwise at i + 1. Console 1 of two
  // with three players starts at 3 and has nobody for its second half, so it gets "3P" and one
  // local player. Console 3 of four with a split screen would start at 7, beyond four players, so
  // it only watches, yet its local count stays 2.
  const Case cases[] = {
      {1, 0, 2, 1, "1P&2P", 2},         {1, 0, 1, 0, "1P", 1},
      {2, 0, 3, 1, "1P&2P", 2},         {2, 1, 3, 1, "3P", 1},  // three players over two consoles
      {2, 1, 4, 1, "3P&4P", 2},         {2, 1, 2, 0, "2P", 1},
      {3, 2, 2, 0, "LIVE MONITOR", 1},  {3, 2, 3, 0, "3P", 1},
      {4, 3, 4, 1, "LIVE MONITOR", 2},  {4, 3, 4, 0, "4P", 1},
  };
  for (const Case& c : cases) {
    play_info.consoles = int8_t(c.consoles);
    play_info.consoleIndex = int8_t(c.index);
    play_info.players = int8_t(c.players);
    play_info.split = uint8_t(c.split);
    char label[MVSW_TEXT_BYTES] = {};
    int local = 0;
    DF_MVS_SituationLabel(label, &local);
    EXPECT_STREQ(label, c.label) << c.consoles << " " << c.index << " " << c.players;
    EXPECT_EQ(local, c.local) << c.consoles << " " << c.index << " " << c.players;
  }
  // Creating the window fixes the players on this console.
  play_info.consoles = 2;
  play_info.consoleIndex = 1;
  play_info.players = 3;
  play_info.split = 1;
  // Starts at 0 so that the 1 checked below must have been written when the window was created.
  // The setup counts as confirmed, which keeps the wait help out of this step.
  play_info.localPlayers = 0;
  play_info.setupConfirmed = 1;
  DF_MVS_SetSituationWindow(owner_, &slot_);
  EXPECT_EQ(play_info.localPlayers, 1);
  EXPECT_EQ(text(slot_->label), "3P");
}

TEST_F(Situation, WaitHelpOnlyOnUnconfirmedOtherConsoles) {
  struct Case {
    int consoles, index, players, confirmed;
    bool help;
  };
  // The help appears only in the second case. The first is the leader, the third is already
  // confirmed, and the last is a watching console: index 2 with two players.
  for (const Case& c : {Case{2, 0, 2, 0, false}, Case{2, 1, 2, 0, true}, Case{2, 1, 2, 1, false},
                        Case{3, 2, 2, 0, false}}) {
    // Emptied each time, since a "wait" left by an earlier case would look like a help text set by
    // this one.
    DF_M1HELP_SetString("");
    play_info.consoles = int8_t(c.consoles);
    play_info.consoleIndex = int8_t(c.index);
    play_info.players = int8_t(c.players);
    play_info.setupConfirmed = uint8_t(c.confirmed);
    DF_MVS_SetSituationWindow(owner_, &slot_);
    EXPECT_EQ(std::string(M1HelpMngP->text) == "wait", c.help) << c.consoles << " " << c.index << " " << c.confirmed;
    DF_MVS_SetSituationWindowFadeOut(slot_);
    EXPECT_EQ(slot_->window->state, MOBJ_FADE_OUT);
    // Deleting empties slot_, so the next case creates a new window and goes through the help
    // decision again.
    DF_MVS_DeleteSituationWindow(&slot_);
  }
}

TEST_F(Situation, DeleteTwiceIsHarmless) {
  DF_MVS_SetSituationWindow(owner_, &slot_);
  // Both pointers are taken before the deletion because slot_ is null afterwards. They lead to two
  // different outcomes: the window object is wiped at once, while the label is only marked with
  // MOBJ_DELETE and can still be read.
  stMobj* window = slot_->window;
  stMobj* label = slot_->label;
  DF_MVS_DeleteSituationWindow(&slot_);
  EXPECT_EQ(slot_.get(), nullptr);
  const uint8_t zero[sizeof(stMobj)] = {};
  EXPECT_EQ(std::memcmp(window, zero, sizeof zero), 0);  // the window's slot is free at once
  EXPECT_TRUE(label->flags & MOBJ_DELETE);
  DF_MVS_DeleteSituationWindow(&slot_);
  EXPECT_EQ(slot_.get(), nullptr);
  DF_MVS_DeleteSituationWindow(nullptr);
  // A new window after deletion makes its objects again.
  DF_MVS_SetSituationWindow(owner_, &slot_);
  ASSERT_NE(slot_.get(), nullptr);
  EXPECT_NE(slot_->window.get(), nullptr);
}

}  // namespace
