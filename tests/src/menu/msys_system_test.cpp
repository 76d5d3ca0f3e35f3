// The system screen frame by frame with scripted pads, its card screens on a temporary card folder
// through the real card library: leaving with and without a save, the versus rule that a player
// saves only after loading, and a load that leaves the menus.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "lib/tqmc/tqmc.h"
#include "runtime/memcard/ps2mc.h"
#include "runtime/plat/lowmem.h"
#include "src/main/gamedata.h"
#include "src/main/save.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mgarage.h"
#include "src/menu/msys.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int k_texts[] = {103141, 103142, 103143, 103144, 103145, 103146, 200202, 200214,
                           200215, 200217, 200248, 200249, 200256};
// Makes each text spell its own id, 200248 becoming "t200248", so a test can tell from the shown
// text which message is open.
std::string text_of(int id) { return "t" + std::to_string(id); }

// The host folder's card, counting the library's looks at it.
int g_card_looks = 0;
// Copies the default card and replaces only get_info, which counts the call and passes it on. The
// static keeps the table alive for as long as the library holds the pointer given to tqmc_reset.
const TqmcCard& host_card() {
  static TqmcCard c = [] {
    TqmcCard t = tqmc_default_card();
    t.get_info = [](int port, int slot, int* type, int* free, int* format) {
      ++g_card_looks;
      return tqmc_default_card().get_info(port, slot, type, free, format);
    };
    return t;
  }();
  return c;
}

const char* dialog_text() { return DlgMng.kind ? DlgMng.text.get() : nullptr; }

class SystemScreen : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    unsetenv("YRBO_MEMCARD");
    std::vector<menufix::StrEntry> table;
    // All four strings of an entry are the same, so the comparison in until_text does not depend
    // on which of them is shown.
    for (int id : k_texts) table.push_back({uint32_t(id), text_of(id), text_of(id), text_of(id), text_of(id)});
    std::vector<std::optional<std::string>> card(10);
    // The game-data icon at its full 35510 bytes; the screen refuses saves when the icon is cut
    // short by the end of its block.
    card[8] = std::string(35510, 'c');
    boot({{4005, menufix::string_table(table)}, {MSYS_DATA_FILE, menufix::mdata_block(card)}});
    hold_first_screen();
    tmp_.mkdir("port");
    ps2mc_init(tmp_.path().c_str());
    tqmc_reset(&host_card());
    msys_reset();
    MenuMng.exitState = 0;
    g_card_looks = 0;
  }
  void TearDown() override {
    tqmc_reset(nullptr);
    Rk2_Mcf_Init();
    ps2mc_init(tmp_.path().c_str());
    plat_low_free(data_, MCF_ARENA_BYTES);
    MenuDriverTest::TearDown();
  }
  void press(int button) {
    stMPad pads[2] = {};
    pads[0].hold[button] = 1;
    pads[0].repeat[button / 8] = uint8_t(1u << (button % 8));
    frame(pads);
  }
  // Gives up after limit frames, with a last test of the condition after the final frame.
  template <class F>
  bool until(F done, int limit = 400) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      frame();
    }
    return done();
  }
  bool until_play(stMobj* o, MobjFunc* f, int limit = 400) {
    return until([&] { return o->play.get() == f; }, limit);
  }
  // Waits for a dialog that is both stable and showing this text, so that the next press goes to a
  // dialog ready for it. The null test must come before the comparison, because comparing a null
  // pointer with a std::string is undefined.
  bool until_text(int id, int limit = 400) {
    return until([&] { return DlgMng.state == MDLG_STABLE && dialog_text() && dialog_text() == text_of(id); }, limit);
  }
  // Waits until no dialog is playing. The result is dropped, so a dialog that stays open shows up
  // as a failure in a later step.
  void settle() {
    until([] { return !DF_MDIALOG_IsPlay(); });
  }
  // Opens the screen and waits for its item menu.
  stMobj* open(int mode) {
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; callers check
    // the pointer themselves.
    stMobj* s = DF_MSYS_NewSystem(nullptr, mode, 0, nullptr, nullptr);
    EXPECT_NE(s, nullptr);
    if (s) {
      EXPECT_TRUE(until_play(s, __PlaySystem));
    }
    return s;
  }
  static stMsysSystem& S(stMobj* s) { return *s->as<stMsysSystem>(); }
  // The card screen the system screen opened, once it takes the ports.
  stMobj* card_screen(stMobj* s) {
    // The child exists before it reaches its port selection, so both are waited for. Returns null
    // on a timeout; otherwise the opening message has closed and the ports take input.
    if (!until([&] { return S(s).child && S(s).child.get()->play.get() == __PlayMcSystem; })) return nullptr;
    settle();
    return S(s).child;
  }
  // Loads save 0 of port 1 on the card screen c.
  void load_first(stMobj* c) {
    // Confirm counts only while the card watch rests between its passes, so cross is pressed until
    // the screen leaves the port selection, at most 40 times.
    for (int i = 0; i < 40 && c->play.get() == __PlayMcSystem; ++i) press(MPAD_CROSS);
    stMobj* l = c->as<stMcSystem>()->list;
    ASSERT_TRUE(l);
    // An ASSERT here ends only this helper; the callers then fail on their own wait for the screen
    // to finish.
    ASSERT_TRUE(until_play(l, __PlayMcGameSystem, 3000));
    settle();
    press(MPAD_CROSS);
    ASSERT_TRUE(until_text(200214));
    // The question opens on No, so left moves to Yes before cross confirms.
    press(MPAD_LEFT);
    press(MPAD_CROSS);
    ASSERT_TRUE(until_text(200217, 600));
    press(MPAD_CROSS);
  }
  // A save image of player 0 at number 0 on the card.
  void put_game_save() {
    std::vector<uint8_t> image(SAVE_IMAGE_BYTES);
    ASSERT_EQ(Save_MakeSaveData(image.data(), 0, 0), 1);
    const char* folder = "BAPQRT-60418S00";
    tmp_.mkdir(std::string("port/memcard/mc0/") + folder);
    static char path[80];  // the library keeps the path's game address
    std::snprintf(path, sizeof path, "/%s/%s", folder, folder);
    std::memcpy(data_, image.data(), image.size());
    int type, free, formatted, cmd, res;
    // A card's first look reports a new card, and the write wants it already seen. This look and
    // its sync use that answer up before the library is reset.
    ps2mc_get_info(0, 0, &type, &free, &formatted);
    ps2mc_sync(0, &cmd, &res);
    tqmc_reset(&host_card());
    ASSERT_EQ(tqmc_DataWrite(0, 0, path, data_, int(image.size())), 0);
    int r;
    // A positive result means the write is still running, 0 that it succeeded, and a negative one
    // fails the assertion below.
    while ((r = tqmc_FuncCheck()) > 0) {
    }
    ASSERT_EQ(r, 0);
    // Without icon.sys the list shows the save as damaged and refuses to load it.
    tmp_.write(std::string("port/memcard/mc0/") + folder + "/icon.sys", std::string(964, 'i'));
    // The looks made while preparing the card must not count against the test.
    g_card_looks = 0;
  }

  TempDir tmp_;
  // Allocated with the fixture but freed in TearDown, with the same size.
  uint8_t* data_ = static_cast<uint8_t*>(plat_low_alloc(MCF_ARENA_BYTES));
};

TEST_F(SystemScreen, ItemsAndActionsByMode) {
  const int normal[] = {MSYS_ACT_SAVE_GAME,    MSYS_ACT_LOAD_GAME, MSYS_ACT_SAVE_EMBLEM,
                        MSYS_ACT_LOAD_EMBLEM,  MSYS_ACT_OPTIONS,   MSYS_ACT_LEAVE};
  const int versus[] = {MSYS_ACT_SAVE_GAME, MSYS_ACT_LOAD_GAME, MSYS_ACT_OPTIONS};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(msys_item_action(0, i), normal[i]) << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(msys_item_action(1, i), versus[i]) << i;
  stMobj* s = open(1);
  ASSERT_TRUE(s);
  EXPECT_EQ(S(s).count, 3);
  EXPECT_EQ(S(s).guidePage, 61);
  // With three items, up from 0 gives 2, and down from 2 gives 0 again.
  press(MPAD_UP);
  EXPECT_EQ(S(s).cursor, 2) << "up from the first wraps to the last";
  press(MPAD_DOWN);
  EXPECT_EQ(S(s).cursor, 0);
}

TEST_F(SystemScreen, LeaveAnsweringNoThenYesLeavesTheMenusWithoutTheCard) {
  stMobj* s = open(0);
  ASSERT_TRUE(s);
  EXPECT_EQ(S(s).guidePage, 62);
  // Up from the first of six items wraps to 5, the leave item.
  press(MPAD_UP);
  ASSERT_EQ(S(s).cursor, 5);
  press(MPAD_CROSS);
  ASSERT_TRUE(until_text(200248));
  // The two questions open on opposite answers: right picks No for the save, then left picks Yes
  // for leaving.
  press(MPAD_RIGHT);  // Yes is preselected
  press(MPAD_CROSS);
  ASSERT_TRUE(until_text(200249));
  press(MPAD_LEFT);  // No is preselected
  press(MPAD_CROSS);
  // Exit state 3 is set while the screen is still fading, so it cannot be taken as a sign that the
  // screen has finished.
  ASSERT_TRUE(until([&] { return MenuMng.exitState == 3; }, 60));
  EXPECT_NE(s->state, MOBJ_FINISHED) << "the menu fades to black first";
  ASSERT_TRUE(until([&] { return s->state == MOBJ_FINISHED; }, 60));
  EXPECT_EQ(S(s).child.get(), nullptr);
  EXPECT_EQ(g_card_looks, 0);
}

TEST_F(SystemScreen, LeaveWithASaveThatIsCancelledComesBack) {
  stMobj* s = open(0);
  ASSERT_TRUE(s);
  press(MPAD_UP);
  press(MPAD_CROSS);
  ASSERT_TRUE(until_text(200248));
  // Yes is preselected here, so cross alone accepts the save and opens the card screen.
  press(MPAD_CROSS);
  stMobj* c = card_screen(s);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->as<stMcSystem>()->type, MSYS_SAVE_GAME);
  EXPECT_EQ(c->as<stMcSystem>()->topLevel, 0) << "the system screen ends the menus, not the card screen";
  press(MPAD_CIRCLE);
  ASSERT_TRUE(until_play(s, __PlaySystem));
  EXPECT_EQ(MenuMng.exitState, 0);
  // Cancelling must clear the pending exit and leave exitState at 0; the system screen is back at
  // its item menu.
  EXPECT_EQ(S(s).exitSave, 0);
  EXPECT_EQ(S(s).reason, MSYS_REASON_RETURN);
}

TEST_F(SystemScreen, VersusSavesOnlyAfterLoading) {
  put_game_save();
  stMobj* s = open(1);
  ASSERT_TRUE(s);
  press(MPAD_CROSS);
  ASSERT_TRUE(until_text(200256));
  EXPECT_EQ(S(s).child.get(), nullptr);
  // Closes the refusal message; the card has still not been looked at, as the count below shows.
  press(MPAD_CROSS);
  ASSERT_TRUE(until_play(s, __PlaySystem));
  settle();
  EXPECT_EQ(g_card_looks, 0);
  // Loading game data ends the versus screen with the game loaded.
  press(MPAD_DOWN);
  press(MPAD_CROSS);
  stMobj* c = card_screen(s);
  ASSERT_TRUE(c);
  load_first(c);
  ASSERT_TRUE(until([&] { return s->state == MOBJ_FINISHED; }, 200));
  EXPECT_EQ(MenuMng.exitState, 4);
  // Loading sets player 0's flag, and it outlives this screen: the second versus screen below lets
  // the player save because of it.
  EXPECT_EQ(gLoadCheckF[0], 1);
  MobjRequestDelete(s);
  frame();
  // Now saving opens the card screen.
  MenuMng.exitState = 0;
  s = open(1);
  ASSERT_TRUE(s);
  press(MPAD_CROSS);
  c = card_screen(s);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->as<stMcSystem>()->type, MSYS_SAVE_GAME);
}

TEST_F(SystemScreen, LoadInNormalModeLeavesTheMenusWithExitState4) {
  put_game_save();
  stMobj* s = open(0);
  ASSERT_TRUE(s);
  press(MPAD_DOWN);
  press(MPAD_CROSS);
  stMobj* c = card_screen(s);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->as<stMcSystem>()->type, MSYS_LOAD_GAME);
  load_first(c);
  // The card screen goes first, with exit state 4 already set. The system screen does not return
  // to its item menu but fades to black, and finishes within the 60 frames allowed below.
  ASSERT_TRUE(until([&] { return S(s).child.get() == nullptr; }, 200));
  EXPECT_EQ(MenuMng.exitState, 4);
  EXPECT_EQ(s->play.get() == __PlaySystem, false);
  ASSERT_TRUE(until([&] { return s->state == MOBJ_FINISHED; }, 60)) << "after the fade to black";
  EXPECT_EQ(MenuMng.exitState, 4);
}

}  // namespace
