// The garage top screen on the booted menu, frame by frame with scripted pads. The menu mechs
// are shown and idle before the garage opens (or carry no parts), so no part model is read.
#include "src/menu/mgarage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/main/playerinfo.h"
#include "src/main/sortie.h"
#include "src/menu/m_rk.h"
#include "src/menu/masm.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mpad.h"
#include "src/menu/msys.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/menu_mech_parts.h"
#include "tests/support/mmd_writer.h"

namespace {

// Drives the garage screen through a booted menu, one frame at a time, and checks what the player
// would notice: the shown slot, dialogs, opened screens and the way out. A test opens the garage,
// waits until both it and its sub-menu are stable, then feeds single presses and lets frames pass
// for fades and dialogs. Results are read from the garage object and from globals such as MenuMng,
// DlgMng, M_RKp and the player records. Because those are shared, a test that needs a second
// garage boots the menu again first.
constexpr int k_messages[] = {200112, 200113, 200115, 200128, 200141, 200197, 202000, 202001, 211081};

// Each message's text is its own number, so the text of an open dialog tells which message was
// chosen.
std::string text_of(int id) { return "m" + std::to_string(id); }

class Garage : public MenuDriverTest {
 protected:
  // The string table and part models have to be in the file set before boot, which takes it as its
  // argument. The versus load flag is a global and is cleared so that a former test cannot steer
  // this one.
  void SetUp() override {
    MenuDriverTest::SetUp();
    std::vector<menufix::StrEntry> table;
    for (int id : k_messages) table.push_back({uint32_t(id), "n", text_of(id), "n", text_of(id)});
    NumberedFiles files{{4005, menufix::string_table(table)}};
    mmdfix::add_first_part_models(files);
    boot(files);
    hold_first_screen();
    f_versus_mcload = 0;
  }
  // The player's three mechs as the top menu leaves them: shown and idle; or, for the versus
  // set-up that reads all three, without parts.
  static void prepare(int mode) {
    for (int k = 0; k < M_RK_SLOTS; ++k) {
      stMenuRK* m = M_RKTable[0].get() + k;
      // For mode 1 the part numbers are zeroed. Otherwise the two lowest flag bits are cleared and
      // the visible bit set, leaving the other flags as they were.
      if (mode == 1) std::memset(m->partNo, 0, sizeof m->partNo);
      else m->flags = uint8_t((m->flags & ~3) | M_RK_VISIBLE);
    }
  }
  // The count says for how many frames the buttons have been down. Only a count of 1 also sets the
  // repeat bit, so a larger one is a held button and not a new press. The bits are packed by
  // eight: button 10 would be bit 2 of byte 1.
  static stMPad pads_with(std::initializer_list<int> buttons, int count = 1) {
    stMPad p{};
    for (int b : buttons) {
      p.hold[b] = uint8_t(count);
      if (count == 1) p.repeat[b / 8] |= uint8_t(1u << (b % 8));
    }
    return p;
  }
  void press(std::initializer_list<int> buttons) {
    stMPad pads[2] = {pads_with(buttons), {}};
    frame(pads);
  }
  void run(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Opens the garage and runs it until it takes input.
  stMobj* open(int mode, int item = 0) {
    // Must come before the garage is created, which would otherwise meet the mechs in their boot
    // state.
    prepare(mode);
    stMobj* g = DF_MGARAGE_NewSystem(nullptr, mode, 0, 7);
    // The function returns a value, so a fatal assertion cannot be used here; the null check below
    // does its work.
    EXPECT_TRUE(g);
    if (!g) return nullptr;
    // Set before the first frame, while there is no sub-menu yet, so the sub-menu starts with its
    // cursor on this item.
    g->as<stGarageSys>()->item = int8_t(item);
    // Both objects must be stable before a press counts, and the sub-menu does not exist at first.
    // The limit of 60 frames keeps a garage that never settles from hanging the test.
    for (int i = 0; i < 60 && !(g->state == MOBJ_STABLE && sub_of(g) && sub_of(g)->state == MOBJ_STABLE); ++i) {
      frame();
      if (g->state == MOBJ_FADE_IN && sub_of(g) && sub_of(g)->state == MOBJ_STABLE) frame();  // becomes stable
    }
    EXPECT_EQ(g->state, MOBJ_STABLE);
    return g;
  }
  static stMobj* sub_of(stMobj* g) { return g->as<stGarageSys>()->menu; }
  // Gives an empty string when no dialog is open, so a comparison with an expected message fails
  // cleanly instead of reading a null text.
  static std::string dialog_text() { return DlgMng.kind && DlgMng.text ? std::string(DlgMng.text.get()) : ""; }
};

TEST_F(Garage, HoldingR1TurnsSlotAfterSlotFifteenFramesEach) {
  stMobj* g = open(0);
  ASSERT_TRUE(g);
  // Drops the sounds made while opening, so that only those of the turns are counted.
  voices_.clear();
  std::vector<int> turns;  // frames with the turn sound
  // 21 frames with R1 down: one turn starts at frame 0, the next at 15, and the button is released
  // before a third could start at 30.
  for (int f = 0; f < 1 + 15 + 5; ++f) {
    stMPad pads[2] = {pads_with({MPAD_R1}, f + 1), {}};
    frame(pads);
    for (int v : voices_)
      if (v == 1006) turns.push_back(f);
    voices_.clear();
  }
  EXPECT_EQ(turns, (std::vector<int>{0, 15}));
  EXPECT_EQ(PlayerInfo_GetCurrentRkNo(0), 2) << "each slot is stored at once";
  // The second turn began at frame 15 and is still under way; these frames let it finish and would
  // show a third one by its sound.
  run(15);
  EXPECT_TRUE(voices_.empty()) << "released: the turn stops at the slot reached";
  EXPECT_EQ(sub_of(g)->state, MOBJ_STABLE);
  EXPECT_EQ(PlayerInfo_GetCurrentRkNo(0), 2);
  EXPECT_EQ(mgarage_shown_slot(0), 2);
  // The shown-mech pointer moves to another entry of the table; the mechs themselves stay where
  // they are.
  EXPECT_EQ(M_RKp[0].get(), M_RKTable[0].get() + 2);
  EXPECT_NE(M_RKp[0]->flags & M_RK_TURNING, 0);
  // L1 turns back the other way.
  press({MPAD_L1});
  run(15);
  EXPECT_EQ(PlayerInfo_GetCurrentRkNo(0), 1);
  EXPECT_EQ(M_RKp[0].get(), M_RKTable[0].get() + 1);
}

// One row per attempt to enter an item: the garage's mode and starting item, a change to the shown
// mech, and the dialog expected. With dialogKind 0 the message number is not looked at.
struct EntryCase {
  const char* what;
  int mode;
  int item;
  std::function<void(stMenuRK*)> setup;
  int dialogKind;  // 0: the screen opens
  int message;
  const char* screen;
};

void no_core(stMenuRK* m) { m->partNo[M_RK_CORE] = 1000; }
// Empties both places a part can be owned, for all 17 kinds and 256 numbers of player 0. The mech
// is not needed; the parameter is there to fit the table's setup type.
void own_nothing(stMenuRK*) {
  for (int kind = 0; kind < 17; ++kind)
    for (int id = 0; id < 256; ++id) {
      PlayerInfo_SetExistPartsGarage(0, kind, id, 0);
      PlayerInfo_SetExistPartsReposit(0, kind, id, 0);
    }
}

TEST_F(Garage, EntryChecksOpenTheScreenOrRefuseWithTheirMessage) {
  mechfix::PartObjects parts;
  _stMModel* head = parts.make(1, mechfix::Record(320));
  const EntryCase cases[] = {
      {"assembly without a core, a core owned", 0, 0, no_core, 0, 0, ""},
      {"assembly without a core, none owned", 0, 0, [](stMenuRK* m) { no_core(m), own_nothing(m); }, 1, 200128,
       nullptr},
      {"performance with a part missing", 0, 1, [](stMenuRK* m) { m->eqFlags |= 0x10; }, 1, 200112, nullptr},
      {"performance", 0, 1, [](stMenuRK* m) { m->eqFlags = 0; }, 0, 0, "DF_MPERF_NewSystem"},
      {"option parts without a core", 0, 2, no_core, 1, 200113, nullptr},
      {"option parts without options", 0, 2, own_nothing, 1, 200115, nullptr},
      {"paint", 0, 3, nullptr, 0, 0, nullptr},
      {"paint in the versus set-up", 1, 3, nullptr, 5, 211081, nullptr},
      {"name entry in the versus set-up", 1, 5, nullptr, 5, 211081, nullptr},
      {"cockpit without a head model", 0, 4, [](stMenuRK* m) { m->drawModel[M_RK_HEAD] = nullptr; }, 4, 200197,
       nullptr},
      {"cockpit", 0, 4, [head](stMenuRK* m) { m->drawModel[M_RK_HEAD] = head; }, 0, 0, "DF_MCOCKPIT_NewSystem"},
      {"test run question", 0, 6, [](stMenuRK* m) { m->eqFlags = 0; }, 2, 200141, nullptr},
      {"test run with a part missing", 0, 6, [](stMenuRK* m) { m->eqFlags |= 0x10; }, 1, 200112, nullptr},
      {"system screen", 1, 6, nullptr, 0, 0, nullptr},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs a fresh boot. The framework has already run SetUp once, so the teardown goes
    // first, and the last row's boot is left for the framework to take down.
    TearDown();
    SetUp();
    stMobj* g = open(c.mode, c.item);
    ASSERT_TRUE(g);
    stMenuRK* shown = M_RKp[0];
    // The change is made only once the garage is stable, so it affects the check on entry and not
    // the opening.
    if (c.setup) c.setup(shown);
    press({MPAD_CROSS});
    run(1);
    if (c.dialogKind) {
      EXPECT_EQ(DlgMng.kind, c.dialogKind);
      EXPECT_EQ(dialog_text(), text_of(c.message));
      EXPECT_EQ(g->as<stGarageSys>()->child.get(), nullptr) << "no screen opened";
      // Kind 2 is the test run question, not a refusal; its answers have a test of their own.
      if (c.dialogKind != 2) {
        // Closing the refusal gives the sub-menu its input back.
        run(20);
        press({MPAD_CROSS});
        run(20);
        EXPECT_EQ(DlgMng.kind, 0);
        press({MPAD_DOWN});
        // Moving the cursor proves that input is back, and the remainder covers the step from the
        // last item to the first.
        EXPECT_EQ(sub_of(g)->as<stGarageSub>()->cursor, (c.item + 1) % MGARAGE_ITEMS);
      }
    } else {
      // The item's screen is not made on the frame of the press, so a few more frames must pass
      // before it can be found.
      run(6);
      EXPECT_EQ(DlgMng.kind, 0);
      EXPECT_TRUE(g->as<stGarageSys>()->child) << "the item's own screen runs";
    }
    // The head model belongs to the local parts object, which is destroyed before the final
    // teardown. The mech must not keep pointing at it.
    shown->drawModel[M_RK_HEAD] = nullptr;
  }
}

TEST_F(Garage, TestRunAnswers) {
  stMobj* g = open(0, 6);
  ASSERT_TRUE(g);
  // With a part missing the press would bring the refusal instead of the question.
  M_RKp[0]->eqFlags = 0;
  // No: back to the sub-menu.
  press({MPAD_CROSS});
  run(20);
  // The question opens on Yes, so one step to the right reaches No. The second round below presses
  // cross without moving.
  press({MPAD_RIGHT});
  run(2);
  press({MPAD_CROSS});
  run(20);
  EXPECT_EQ(DlgMng.kind, 0);
  // No must leave no exit request behind, or the menu would still be left.
  EXPECT_EQ(MenuMng.exitState, 0);
  EXPECT_EQ(g->state, MOBJ_STABLE);
  // Yes: the test run of stage 176.
  g_nextstage = {};
  sound_log_.clear();
  press({MPAD_CROSS});
  run(20);
  press({MPAD_CROSS});
  run(40);
  EXPECT_EQ(MenuMng.exitState, MGARAGE_EXIT_TEST_RUN);
  EXPECT_EQ(g_nextstage.stage, 176);
  EXPECT_EQ(g_nextstage.flag, 1);
  EXPECT_EQ(g_nextstage.flagCopy[0], 1);
  EXPECT_EQ(g_nextstage.flagCopy[1], 1);
  EXPECT_EQ(g_nextstage.type, 1);
  EXPECT_EQ(g->state, MOBJ_FINISHED);
}

TEST_F(Garage, LeavingWritesTheMechBackAndFadesByMode) {
  stMobj* g = open(0);
  ASSERT_TRUE(g);
  stMenuRK* shown = M_RKp[0];
  // A value no copy would leave, so the check after the press shows that the mech was really
  // written to the mission table. It happens on that same frame, before the fade.
  M_RKMissionTable[0].partNo[0] = -1;
  press({MPAD_CIRCLE});
  EXPECT_EQ(M_RKMissionTable[0].partNo[0], shown->partNo[M_RK_HEAD]);
  run(40);
  EXPECT_EQ(g->state, MOBJ_FINISHED);
  EXPECT_NE(M_RKp[0]->flags & M_RK_VISIBLE, 0) << "the shown mech stays for the top menu";
  EXPECT_EQ(M_RKp[1]->flags & M_RK_VISIBLE, 0);
  EXPECT_EQ(M_RKp[2]->flags & M_RK_VISIBLE, 0);

  TearDown();
  SetUp();
  g = open(1);
  ASSERT_TRUE(g);
  press({MPAD_CIRCLE});
  run(40);
  EXPECT_EQ(g->state, MOBJ_FINISHED);
  // In the versus set-up none of the three mechs stays visible, unlike the single garage above,
  // which keeps the shown one.
  for (int k = 0; k < M_RK_SLOTS; ++k) EXPECT_EQ(M_RKp[k]->flags & M_RK_VISIBLE, 0) << k;
}

// A system screen that ends at once after a game was loaded from the card.
void loaded_and_finished(stMobj* s) {
  // Leaves the same exit state as a finished card load, so the garage's reaction can be tested
  // without a card.
  MenuMng.exitState = MGARAGE_EXIT_CARD_LOAD;
  DF_MOBJ_Finish(s);
}

TEST_F(Garage, CardLoadInTheSystemScreenRecreatesTheVersusGarageInPlace) {
  stMobj* g = open(1, 6);
  ASSERT_TRUE(g);
  press({MPAD_CROSS});
  stMobj* system = nullptr;
  for (int n = 0; n < 20 && !system; ++n) {
    frame();
    stMobj* c = g->as<stGarageSys>()->child;
    // A child counts only when it runs the system screen's fade-in.
    if (c && c->play.get() == __PlaySystemFadeIn) system = c;
  }
  ASSERT_TRUE(system) << "the versus garage opens the system screen";
  const stMsysSystem& S = *system->as<stMsysSystem>();
  EXPECT_EQ(S.mode, 1);
  EXPECT_EQ(S.player, 0);
  EXPECT_EQ(S.count, MSYS_ITEMS_VERSUS);
  // Replacing the play function makes the real system screen end on its next run with the load
  // reported.
  system->play = loaded_and_finished;
  int n = 0;
  // The garage's own state is not enough to wait for: it must also have no child left and the exit
  // state must be back at 0, which shows that the load was dealt with.
  while (n < 80 && !(g->state == MOBJ_STABLE && MenuMng.exitState == 0 && g->as<stGarageSys>()->child.get() == nullptr)) {
    frame();
    ++n;
  }
  EXPECT_EQ(g->as<stGarageSys>()->child.get(), nullptr);
  EXPECT_TRUE(g->flags & MOBJ_USED);
  EXPECT_EQ(g->state, MOBJ_STABLE) << "the garage runs again in its own object";
  EXPECT_EQ(g->as<stGarageSys>()->item, 6);
  EXPECT_EQ(g->as<stGarageSys>()->mode, 1);
  // The 7 given by open() at creation has to survive along with the mode and item, since the
  // garage is set up again from them.
  EXPECT_EQ(g->as<stGarageSys>()->argument, 7);
  EXPECT_EQ(f_versus_mcload, 0);
}

TEST_F(Garage, ReplacedPartsMessageDuringTheFadeIn) {
  prepare(0);
  // Sets two error bits at once; one message must answer for both, and both must be cleared.
  MenuMng.errorFlags |= 5;
  // Starts from the other pad, so the change to 0 can be seen.
  MPadUser = 1;
  stMobj* g = DF_MGARAGE_NewSystem(nullptr, 0, 0, 0);
  ASSERT_TRUE(g);
  run(2);
  EXPECT_EQ(dialog_text(), text_of(202001));
  EXPECT_EQ(MenuMng.errorFlags & 5, 0);
  EXPECT_EQ(MPadUser, 0) << "the player's pad answers the message";
  // While the message is open the fade-in is held and the sub-menu is not created. This is why the
  // test cannot use open(), which waits for it.
  EXPECT_FALSE(sub_of(g));
  run(20);
  press({MPAD_CROSS});
  run(40);
  EXPECT_EQ(DlgMng.kind, 0);
  EXPECT_TRUE(sub_of(g)) << "the fade-in goes on";
  EXPECT_EQ(g->state, MOBJ_STABLE);
}

TEST_F(Garage, ImpossibleStoredSlotIsTakenAsSlotZero) {
  PlayerInfo_SetCurrentRkNo(0, -1);
  MenuMng.reserved4C[0x6C - 0x4C] = 0xFF;
  stMobj* g = open(0);
  ASSERT_TRUE(g);
  EXPECT_EQ(mgarage_shown_slot(0), 0);
  EXPECT_EQ(M_RKp[0].get(), M_RKTable[0].get());
  M_RKMissionTable[0].partNo[0] = -1;
  // Makes the stored slot impossible again, so that the handover is tested for its own check and
  // not for a correction made when the garage opened.
  PlayerInfo_SetCurrentRkNo(0, -1);
  DF_MGARAGE_SetMissionRk(0);
  EXPECT_EQ(M_RKMissionTable[0].partNo[0], M_RKTable[0]->partNo[M_RK_HEAD]) << "slot 0 handed over";
  // The bad number is also replaced in the player's record, not merely ignored.
  EXPECT_EQ(PlayerInfo_GetCurrentRkNo(0), 0);
}

}  // namespace

namespace {

TEST_F(Garage, ChildThatCannotBeMadeLeavesTheGarageOnItsSubMenu) {
  stMobj* g = open(0, 5);
  ASSERT_TRUE(g);
  press({MPAD_CROSS});
  // The screen is made some frames after the press; stopping after two leaves time to take the
  // remaining objects first.
  run(2);
  // The pool fills up before the child is made.
  std::vector<stMobj*> fillers;
  while (stMobj* o = DF_MOBJ_GetNewObject(nullptr)) fillers.push_back(o);
  run(4);
  EXPECT_FALSE(g->as<stGarageSys>()->child) << "the name menu could not be made";
  // The sub-menu is an object as well, so the pool must have room again before the garage can
  // bring it back.
  for (stMobj* o : fillers) MobjRequestDelete(o);
  for (int i = 0; i < 60 && !(g->state == MOBJ_STABLE && sub_of(g) && sub_of(g)->state == MOBJ_STABLE); ++i) frame();
  EXPECT_TRUE(g->flags & MOBJ_USED);
  ASSERT_TRUE(sub_of(g)) << "back on the sub-menu";
  EXPECT_EQ(sub_of(g)->state, MOBJ_STABLE);
  EXPECT_FALSE(g->as<stGarageSys>()->child);
  press({MPAD_UP});
  // One step up from item 5 gives 4: the cursor came back on the item that failed, and the
  // sub-menu takes input.
  EXPECT_EQ(sub_of(g)->as<stGarageSub>()->cursor, 4);
}

}  // namespace
