// Menu mech part editing: trial checks and what taking a trial changes, direct removal, filling
// the mandatory parts, warning flags, saved-assembly completeness and the is-equipped tests.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "src/main/playerinfo.h"
#include "src/menu/m_rk.h"
#include "src/menu/menu.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpart.h"
#include "tests/support/menu_mech_parts.h"
#include "tests/support/part_catalogue.h"

namespace {

using mechfix::Record;

// Raw memory handed to the menu's allocators, part reader and model pool. All tests of the file
// share it, and SetUp gives it out afresh, so a pointer kept from an earlier test or case row is
// stale.
alignas(64) uint8_t g_area[64 * 1024];
alignas(64) uint8_t g_models[sizeof(_stMModel) * MMODEL_POOL + 64];
alignas(64) uint8_t g_mem1[64 * 1024];
alignas(64) uint8_t g_mem2[0x2000];
alignas(64) uint8_t g_mem0[0x1000];
stMenuRK g_mech;

// The small catalogue with arms of category 7 (2003) and legs of categories 13 and 15 (3003, 3004).
std::map<int, std::vector<catfix::Part>> catalogue() {
  // The map is keyed by kind: number n of kind k becomes part 1000 * k + n.
  auto kinds = catfix::small_catalogue();
  kinds[2].push_back(catfix::Part{3, "ARMS-7", 7});
  kinds[3].push_back(catfix::Part{3, "LEGS-13", 13});
  kinds[3].push_back(catfix::Part{4, "LEGS-15", 15});
  return kinds;
}

// The members are public because the case tables call equip and trial through a MenuRKEdit
// pointer. A test body belongs to a class derived from this one, and C++ lets it reach protected
// members only through its own type, not through the base.
class MenuRKEdit : public ::testing::Test {
 public:
  // The case loops also call SetUp and TearDown themselves for each row, so both must stand being
  // run again: SetUp over a state already set up, TearDown twice in a row. State added to the
  // fixture has to be reset here, or one row leaks into the next.
  void SetUp() override {
    PlayerInfo_Init();
    DF_MMM_Init();
    DF_MMM_KindInit(0, g_mem0, sizeof g_mem0);
    DF_MMM_KindInit(1, g_mem1, sizeof g_mem1);
    DF_MMM_KindInit(2, g_mem2, sizeof g_mem2);
    DF_MMD_Init(g_area);
    DF_MMODEL_Init(g_models);
    catalogue_.remap();
    std::memset(&g_mech, 0, sizeof g_mech);
    // The kind held by each slot, in slot order. The two hands (15) sit between arms and legs, so
    // legs are slot 5 although their kind is 3. Kinds 11 and 12 come twice, for the hand weapons
    // in slots 16 and 17 and the spares in 18 and 19.
    const int kinds[M_RK_OPTION] = {0, 1, 2, 15, 15, 3, 4, 5, 6, 7, 8, 8, 9, 9, 10, 10, 11, 12, 11, 12};
    // An empty slot holds 1000 times its kind, not 0: empty legs are 3000, legs 3 are 3003. Tests
    // for an empty slot therefore use partNo % 1000.
    for (int i = 0; i < M_RK_OPTION; ++i) g_mech.partNo[i] = int16_t(1000 * kinds[i]);
    // 255 means no trial; the 0 left by the memset would name the head slot.
    g_mech.tmpIdx = 255;
  }
  void TearDown() override {
    DF_MPART_Reset();
    MMDTopp = nullptr;
    MMDReadTopp = MMDReadCurp = nullptr;
    MModelTopp = nullptr;
    DF_MMM_Init();
    PlayerInfo_Init();
  }
  // An equipped (and drawn) part.
  void equip(int idx, int no, const std::optional<std::string>& param = std::nullopt) {
    // Fills the slot directly, past all checks, so a row can build any combination. eqFlags is not
    // touched, and rows that depend on it set it themselves.
    g_mech.partNo[idx] = int16_t(no);
    g_mech.model[idx] = g_mech.drawModel[idx] = parts_.make(no, param);
  }
  // A trial part shown on the mech with its check run, as the trial read leaves it.
  void trial(int idx, int no, const std::optional<std::string>& param = std::nullopt) {
    g_mech.tmpIdx = uint8_t(idx);
    g_mech.tmpPartNo = int16_t(no);
    // A number ending in 000 tries taking the part off, so there is no model to make.
    if (no % 1000) g_mech.tmpModel[0] = parts_.make(no, param);
    // A double back weapon fills both back slots and needs a model for each, whichever side it is
    // tried on.
    if (no % 1000 && (idx == M_RK_RBACK || idx == M_RK_LBACK) && DF_MMODEL_IsWBackWeapon(g_mech.tmpModel[0]))
      g_mech.tmpModel[1] = parts_.make(no, param);
    g_mech.flags |= M_RK_TRIAL_SHOWN;
    // The check gets only the mech, so the trial's slot, number and models have to be in place
    // before it runs.
    g_mech.tmpResult = __CheckTmpEquipEnable(&g_mech);
  }

  catfix::Image catalogue_{catfix::catalogue_file(catalogue())};
  mechfix::PartObjects parts_;
};

}  // namespace

// Each row builds a mech with one trial, compares the check's bits and then asks for the trial to
// be taken. With a result of 0 it is taken and the return value tells what else came off; with any
// bit set, the rows expect 0x80000000 instead.
TEST_F(MenuRKEdit, TakingATrialReportsWhatElseWasTakenOff) {
  struct Case {
    const char* name;
    std::function<void(MenuRKEdit*)> build;
    uint32_t result;  // tmpResult
    uint32_t change;  // DF_M_RK_UpdateTmpPart(mech, 1)
    std::function<void()> check;
  };
  const Case cases[] = {
      {"arms of category 7 take both hand weapons and both spares",
       [](MenuRKEdit* t) {
         t->equip(M_RK_ARMS, 2001);
         t->equip(M_RK_RWEAPON, 11001);
         t->equip(M_RK_LWEAPON, 12001);
         t->equip(M_RK_RSPARE, 11002);
         t->equip(M_RK_LSPARE, 12002);
         t->trial(M_RK_ARMS, 2003);
       },
       0, 0x3803,
       [] {
         // 0x3803 is 0x0800 for the right spare, 0x1000 for the left one, 0x2000 as both went, and
         // 3 for the two hand weapons. The rows that lose a single spare return 0x0800 or 0x1000
         // alone.
         EXPECT_EQ(g_mech.partNo[M_RK_ARMS], 2003);
         for (int i : {16, 17, 18, 19}) EXPECT_EQ(g_mech.partNo[i] % 1000, 0) << i;
         for (int i : {16, 17, 18, 19}) EXPECT_EQ(g_mech.model[i].get(), nullptr) << i;
       }},
      {"a core change clears the option parts",
       [](MenuRKEdit* t) {
         t->equip(M_RK_CORE, 1001);
         g_mech.optMask = 5;
         g_mech.optMask2 = 7;
         g_mech.optAux = 9;
         t->trial(M_RK_CORE, 1002, Record(336).u8(0x10d, 4));
       },
       0, 0x80,
       [] {
         EXPECT_EQ(g_mech.partNo[M_RK_CORE], 1002);
         EXPECT_EQ(g_mech.optMask, 0u);
         EXPECT_EQ(g_mech.optMask2, 0u);
         EXPECT_EQ(g_mech.optAux, 0);
       }},
      {"a core without spare weapons takes both spares",
       [](MenuRKEdit* t) {
         t->equip(M_RK_CORE, 1001);
         t->equip(M_RK_RSPARE, 11002);
         t->equip(M_RK_LSPARE, 12002);
         // This core's record is made without the 4 at byte 0x10d that the core above has, and
         // both spares go: 0x0800 + 0x1000 + 0x2000 = 0x3800. The core changes here too, but no
         // option was set, so 0x80 is not reported.
         t->trial(M_RK_CORE, 1002, Record(336));
       },
       0, 0x3800, [] { EXPECT_EQ(g_mech.partNo[M_RK_RSPARE], 11000); }},
      {"legs of category 13 take the booster",
       [](MenuRKEdit* t) {
         t->equip(M_RK_BOOSTER, 4001);
         t->trial(M_RK_LEGS, 3003);
       },
       0, 0x400, [] { EXPECT_EQ(g_mech.partNo[M_RK_BOOSTER], 4000); }},
      {"legs of category 15 take the booster",
       [](MenuRKEdit* t) {
         t->equip(M_RK_BOOSTER, 4001);
         t->trial(M_RK_LEGS, 3004);
       },
       0, 0x400, [] { EXPECT_EQ(g_mech.model[M_RK_BOOSTER].get(), nullptr); }},
      {"other legs keep it",
       [](MenuRKEdit* t) {
         t->equip(M_RK_BOOSTER, 4001);
         t->trial(M_RK_LEGS, 3002);
       },
       0, 0, [] { EXPECT_EQ(g_mech.partNo[M_RK_BOOSTER], 4001); }},
      {"a double back weapon on the right displaces the left unit",
       [](MenuRKEdit* t) {
         t->equip(M_RK_LBACK, 10001, Record(320));
         t->trial(M_RK_RBACK, 10002, Record(320));
       },
       0, 16,
       [] {
         // Both slots carry the number of the one weapon, each with its own model. 16 reports the
         // loss on the left; the mirrored row below gets 8 for the right.
         EXPECT_EQ(g_mech.partNo[M_RK_RBACK], 10002);
         EXPECT_EQ(g_mech.partNo[M_RK_LBACK], 10002);
         EXPECT_NE(g_mech.model[M_RK_LBACK].get(), nullptr);
       }},
      {"a double back weapon on the left displaces the right unit",
       [](MenuRKEdit* t) {
         t->equip(M_RK_RBACK, 10001, Record(320));
         t->trial(M_RK_LBACK, 10002, Record(320));
       },
       0, 8, [] { EXPECT_EQ(g_mech.partNo[M_RK_RBACK], 10002); }},
      {"a single unit replacing a double back weapon empties the other slot",
       [](MenuRKEdit* t) {
         t->equip(M_RK_RBACK, 10002, Record(320));
         t->equip(M_RK_LBACK, 10002, Record(320));
         // The bit marks the equipped back weapon as a double one. Slot numbers alone would not
         // do: the same single unit may sit on both sides, as a RemovePart row has it.
         g_mech.eqFlags = M_RK_EQ_WEAPON_BACK;
         t->trial(M_RK_RBACK, 10001, Record(320));
       },
       0, 32,
       [] {
         EXPECT_EQ(g_mech.partNo[M_RK_RBACK], 10001);
         EXPECT_EQ(g_mech.partNo[M_RK_LBACK], 10000);
         EXPECT_EQ(g_mech.model[M_RK_LBACK].get(), nullptr);
       }},
      {"a hand weapon equal to its spare takes the spare",
       [](MenuRKEdit* t) {
         t->equip(M_RK_ARMS, 2001);
         t->equip(M_RK_RWEAPON, 11001);
         t->equip(M_RK_RSPARE, 11002);
         // The tried weapon is already carried as the spare, so the spare slot is emptied. The old
         // hand weapon 11001 is not moved there.
         t->trial(M_RK_RWEAPON, 11002);
       },
       0, 0x800, [] { EXPECT_EQ(g_mech.partNo[M_RK_RSPARE], 11000); }},
      {"a hand weapon taken off on trial takes its spare",
       [](MenuRKEdit* t) {
         t->equip(M_RK_ARMS, 2001);
         t->equip(M_RK_LWEAPON, 12001);
         t->equip(M_RK_LSPARE, 12002);
         t->trial(M_RK_LWEAPON, 12000);
       },
       0, 0x1000,
       [] {
         EXPECT_EQ(g_mech.partNo[M_RK_LWEAPON], 12000);
         EXPECT_EQ(g_mech.partNo[M_RK_LSPARE], 12000);
       }},
      {"arms taken off on trial take what needs them",
       [](MenuRKEdit* t) {
         t->equip(M_RK_ARMS, 2001);
         t->equip(M_RK_INSIDE, 8001);
         t->equip(M_RK_RWEAPON, 11001);
         // Taking the arms off altogether reports the single bit 4 for all that goes with them,
         // while the change to arms of category 7 listed weapons and spares separately.
         t->trial(M_RK_ARMS, 2000);
       },
       0, 4,
       [] {
         EXPECT_EQ(g_mech.partNo[M_RK_INSIDE], 8000);
         EXPECT_EQ(g_mech.partNo[M_RK_RWEAPON], 11000);
       }},
      {"an empty trial on an empty slot is refused", [](MenuRKEdit* t) { t->trial(M_RK_HEAD, 0); }, 4,
       0x80000000u, [] { EXPECT_TRUE(g_mech.flags & M_RK_TRIAL_SHOWN); }},
      {"a booster on legs of category 13 is refused",
       [](MenuRKEdit* t) {
         // With these legs already equipped the booster is refused, bit 8. When the legs are the
         // trial, as in the rows above, they win and the booster comes off.
         t->equip(M_RK_LEGS, 3003);
         t->trial(M_RK_BOOSTER, 4001);
       },
       8, 0x80000000u, [] { EXPECT_EQ(g_mech.partNo[M_RK_BOOSTER], 4000); }},
      {"a spare on a core without spares is refused",
       [](MenuRKEdit* t) {
         t->equip(M_RK_CORE, 1001, Record(336));
         t->equip(M_RK_ARMS, 2001);
         t->equip(M_RK_RWEAPON, 11001);
         t->trial(M_RK_RSPARE, 11002);
       },
       0x20, 0x80000000u,
       [] {
         EXPECT_EQ(g_mech.tmpResult, 0x20u) << "the trial stays";
         EXPECT_EQ(g_mech.partNo[M_RK_RSPARE], 11000);
       }},
      {"spare checks: no hand weapon, the same part, arms of category 7",
       [](MenuRKEdit* t) {
         // The bits add up: 2 for arms of category 7 and 0x10 for the empty left hand make 0x12.
         // The weapon in the right hand does not count for a left spare, and this core takes
         // spares, so 0x20 stays clear.
         t->equip(M_RK_CORE, 1001, Record(336).u8(0x10d, 4));
         t->equip(M_RK_ARMS, 2003);
         t->equip(M_RK_RWEAPON, 11002);
         t->trial(M_RK_LSPARE, 12000 + 1);
       },
       0x12, 0x80000000u, nullptr},
      {"a spare equal to its hand weapon, without a core",
       [](MenuRKEdit* t) {
         // 0x40 comes with bit 1, which the inside part below gets alone for missing arms; the
         // arms slot is empty here too. Without a core, 0x20 is not set.
         t->equip(M_RK_RWEAPON, 11002);
         t->trial(M_RK_RSPARE, 11002);
       },
       0x41, 0x80000000u, nullptr},
      {"hand weapons need arms that are not of category 7",
       [](MenuRKEdit* t) {
         t->equip(M_RK_ARMS, 2003);
         t->trial(M_RK_RWEAPON, 11001);
       },
       2, 0x80000000u, nullptr},
      {"inside parts need arms", [](MenuRKEdit* t) { t->trial(M_RK_INSIDE, 8001); }, 1, 0x80000000u, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.build(this);
    EXPECT_EQ(g_mech.tmpResult, c.result);
    EXPECT_EQ(DF_M_RK_UpdateTmpPart(&g_mech, 1), c.change);
    if (c.change != 0x80000000u) {
      EXPECT_FALSE(g_mech.flags & M_RK_TRIAL_SHOWN);
      EXPECT_EQ(g_mech.tmpIdx, 255);
      EXPECT_EQ(g_mech.tmpModel[0].get(), nullptr);
    }
    // Rows that only look at the bits pass nullptr, and calling an empty std::function would
    // throw.
    if (c.check) c.check();
    TearDown();
  }
}

TEST_F(MenuRKEdit, DroppingATrialChangesNothing) {
  equip(M_RK_ARMS, 2001);
  equip(M_RK_RWEAPON, 11001);
  // Taking these arms would remove the right hand weapon as well, so the weapon still being there
  // shows that nothing was applied.
  trial(M_RK_ARMS, 2003);
  // Kept in a local because the model's flags are read after the trial has ended, when tmpModel
  // can no longer be relied on.
  _stMModel* tried = g_mech.tmpModel[0];
  EXPECT_EQ(DF_M_RK_UpdateTmpPart(&g_mech, 0), 0u);
  EXPECT_EQ(g_mech.partNo[M_RK_ARMS], 2001);
  EXPECT_EQ(g_mech.partNo[M_RK_RWEAPON], 11001);
  EXPECT_TRUE(tried->flags & MMODEL_DELETED);
  EXPECT_FALSE(g_mech.flags & M_RK_TRIAL_SHOWN);
  // Without a trial the answer is 0 even when asked to take it, the same as for a trial taken with
  // no side effect.
  EXPECT_EQ(DF_M_RK_UpdateTmpPart(&g_mech, 1), 0u) << "no trial shown";
  EXPECT_EQ(g_mech.tmpIdx, 255);
}

TEST_F(MenuRKEdit, SetTmpPartStartsTheTrialRead) {
  uint8_t* conn = static_cast<uint8_t*>(DF_MMM_Alloc(0, 64));
  g_mech.connData = conn;
  g_mech.connNo = 7;
  g_mech.connKind = 2;
  g_mech.eqFlags = 0x40 | 0x01;
  g_mech.partNo[M_RK_ARMS] = 2001;
  // The equipped part again: the equipped connection is kept, the read starts at its last step.
  EXPECT_EQ(DF_M_RK_SetTmpPart(&g_mech, 2, 2001), &__OneRK_ReadTmpPart);
  EXPECT_EQ(g_mech.tmpConnData.get(), conn);
  EXPECT_EQ(g_mech.tmpConnNo, 7);
  EXPECT_EQ(g_mech.readStep, 2);
  EXPECT_EQ(g_mech.tmpIdx, M_RK_ARMS);
  EXPECT_EQ(g_mech.tmpFlags, 0x40) << "only the weapon-arms bit carries over";
  EXPECT_TRUE(g_mech.flags & M_RK_READING);
  for (int i = 0; i < 3; ++i) EXPECT_NE(g_mech.tmpModel[i].get(), nullptr) << "arms and both hands";
  // Null here means refused. It is also the answer when no read is needed, as for the head below,
  // so a caller has to look at the flags to tell the two apart.
  EXPECT_EQ(DF_M_RK_SetTmpPart(&g_mech, 2, 2002), nullptr) << "refused while reading";

  // Another part: a new connection and the read from its first step.
  g_mech.flags = 0;
  // The second argument counts kinds, not slots: 4 is the booster, which sits in slot 6.
  EXPECT_EQ(DF_M_RK_SetTmpPart(&g_mech, 4, 4001), &__OneRK_ReadTmpPart);
  EXPECT_EQ(g_mech.tmpConnData.get(), nullptr);
  EXPECT_EQ(g_mech.readStep, 0);
  EXPECT_EQ(g_mech.tmpIdx, M_RK_BOOSTER);
  // The hands made for the arms trial must not linger in the booster's trial.
  EXPECT_EQ(g_mech.tmpModel[1].get(), nullptr);
  EXPECT_EQ(g_mech.connData.get(), conn) << "the equipped connection stays";

  // Taking a part off on trial shows at once, without a read.
  g_mech.flags = 0;
  equip(M_RK_HEAD, 1);
  EXPECT_EQ(DF_M_RK_SetTmpPart(&g_mech, 0, 0), nullptr);
  EXPECT_TRUE(g_mech.flags & M_RK_TRIAL_SHOWN);
  EXPECT_FALSE(g_mech.flags & M_RK_READING);
  // The equipped head stays in its slot during the trial and is only hidden; its number changes
  // when the trial is taken.
  EXPECT_FALSE(g_mech.model[M_RK_HEAD]->flags & MMODEL_VISIBLE);
  EXPECT_EQ(g_mech.tmpResult, 0u);
  EXPECT_EQ(DF_M_RK_UpdateTmpPart(&g_mech, 1), 0u);
  EXPECT_EQ(g_mech.partNo[M_RK_HEAD], 0);
  EXPECT_EQ(g_mech.connData.get(), conn);
}

// Parts are named by number, not by slot. The last argument matters where one number can sit on
// both sides, and 1 picks the left back slot. The result is 4 when dependent parts went too, 0x200
// when the equipped core was asked for.
TEST_F(MenuRKEdit, RemovePart) {
  struct Case {
    const char* name;
    std::function<void(MenuRKEdit*)> build;
    int partNo, alt, result;
    std::function<void()> check;
  };
  // The last row removes an option: number n is bit n - 1 of optMask, so 13002 clears 0x2 and 0x6
  // becomes 0x4.
  const Case cases[] = {
      {"the equipped core: nothing removed", [](MenuRKEdit* t) { t->equip(M_RK_CORE, 1001); }, 1001, 0, 0x200,
       [] { EXPECT_EQ(g_mech.partNo[M_RK_CORE], 1001); }},
      {"another core", [](MenuRKEdit* t) { t->equip(M_RK_CORE, 1001); }, 1002, 0, 0,
       [] { EXPECT_EQ(g_mech.partNo[M_RK_CORE], 1001); }},
      {"a double back weapon empties both slots",
       [](MenuRKEdit* t) {
         t->equip(M_RK_RBACK, 10002, Record(320));
         t->equip(M_RK_LBACK, 10002, Record(320));
         g_mech.eqFlags = M_RK_EQ_WEAPON_BACK;
       },
       10002, 1, 0,
       [] {
         // The left side was asked for, yet both slots are emptied because the weapon is double.
         EXPECT_EQ(g_mech.partNo[M_RK_RBACK], 10000);
         EXPECT_EQ(g_mech.partNo[M_RK_LBACK], 10000);
       }},
      {"a single back unit on the left", [](MenuRKEdit* t) {
         t->equip(M_RK_RBACK, 10001);
         t->equip(M_RK_LBACK, 10001);
       },
       10001, 1, 0,
       [] {
         EXPECT_EQ(g_mech.partNo[M_RK_RBACK], 10001);
         EXPECT_EQ(g_mech.partNo[M_RK_LBACK], 10000);
       }},
      {"arms take everything that needs them",
       [](MenuRKEdit* t) {
         t->equip(M_RK_ARMS, 2001);
         t->equip(M_RK_EXTENSION, 9001);
         t->equip(M_RK_EXTENSION2, 9001);
         t->equip(M_RK_LSPARE, 12002);
       },
       2001, 0, 4,
       [] {
         // The left spare goes with the arms even though no left hand weapon was equipped.
         for (int i : {2, 12, 13, 19}) EXPECT_EQ(g_mech.partNo[i] % 1000, 0) << i;
         EXPECT_EQ(g_mech.model[M_RK_EXTENSION2].get(), nullptr);
       }},
      {"a hand weapon takes its spare",
       [](MenuRKEdit* t) {
         t->equip(M_RK_RWEAPON, 11001);
         t->equip(M_RK_RSPARE, 11002);
       },
       11001, 0, 4, [] { EXPECT_EQ(g_mech.partNo[M_RK_RSPARE], 11000); }},
      {"only the spare",
       [](MenuRKEdit* t) {
         t->equip(M_RK_RWEAPON, 11001);
         t->equip(M_RK_RSPARE, 11002);
       },
       11002, 0, 0,
       [] {
         EXPECT_EQ(g_mech.partNo[M_RK_RWEAPON], 11001);
         EXPECT_EQ(g_mech.partNo[M_RK_RSPARE], 11000);
       }},
      {"an option part", [](MenuRKEdit*) { g_mech.optMask = 0x6; }, 13002, 0, 0,
       [] { EXPECT_EQ(g_mech.optMask, 0x4u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.build(this);
    EXPECT_EQ(DF_M_RK_RemovePart(&g_mech, c.partNo, c.alt), c.result);
    // Called without a test for an empty function, so a new row has to bring its check.
    c.check();
    TearDown();
  }
}

TEST_F(MenuRKEdit, SetEquipNecessary) {
  EXPECT_EQ(DF_M_RK_SetEquipNecessary(nullptr), -1);
  g_mech.flags = M_RK_READING;
  EXPECT_EQ(DF_M_RK_SetEquipNecessary(&g_mech), -1);
  g_mech.flags = M_RK_TRIAL_SHOWN;
  EXPECT_EQ(DF_M_RK_SetEquipNecessary(&g_mech), -1);

  // Everything there: nothing to do.
  g_mech.flags = 0;
  const int full[8] = {1, 1001, 2001, 3001, 4001, 5001, 6001, 7001};
  // The kinds 0 to 7 are turned into slots first, since the hand slots shift everything from the
  // legs on.
  for (int t = 0; t < 8; ++t) g_mech.partNo[DF_M_RK_EquipIDX2IDX(t)] = int16_t(full[t]);
  EXPECT_EQ(DF_M_RK_SetEquipNecessary(&g_mech), 0);

  // No head, and the player owns none: missing.
  g_mech.partNo[M_RK_HEAD] = 0;
  EXPECT_EQ(DF_M_RK_SetEquipNecessary(&g_mech), 2);

  // The player owns head 2 and FCS 1: both filled, a full read started.
  g_mech.player = 1;
  g_mech.partNo[M_RK_FCS] = 5000;
  // Player, kind, number and a last argument of 1: this makes player 1 the owner of head 2, the
  // next line of FCS 1. Only owned parts are used to fill a gap, so the player set above matters.
  PlayerInfo_SetExistPartsGarage(1, 0, 2, 1);
  PlayerInfo_SetExistPartsGarage(1, 5, 1, 1);
  EXPECT_EQ(DF_M_RK_SetEquipNecessary(&g_mech), 1);
  EXPECT_EQ(g_mech.partNo[M_RK_HEAD], 2);
  EXPECT_EQ(g_mech.partNo[M_RK_FCS], 5001);
  EXPECT_NE(g_mech.model[M_RK_HEAD].get(), nullptr);
  EXPECT_TRUE(g_mech.flags & M_RK_READING);
  EXPECT_EQ(g_mech.stepFn.get(), &__OneRK_ReadAll);

  // Legs of category 13: the booster goes and is not missed.
  g_mech.flags = 0;
  // The booster 4001 is still equipped from the full set. An empty booster slot would otherwise
  // count as a missing part.
  g_mech.partNo[M_RK_LEGS] = 3003;
  EXPECT_EQ(DF_M_RK_SetEquipNecessary(&g_mech), 0);
  EXPECT_EQ(g_mech.partNo[M_RK_BOOSTER], 4000);
}

TEST_F(MenuRKEdit, CheckComposeOfSavedAssemblies) {
  struct Case {
    int legs, booster, fcs, complete;
  };
  // Legs 3 and 4 are of categories 13 and 15 and are complete without a booster, legs 1 are not.
  // The last row shows that such legs do not excuse a missing FCS.
  for (const Case& c : {Case{3, 0, 1, 1}, Case{4, 0, 1, 1}, Case{1, 0, 1, 0}, Case{1, 2, 1, 1}, Case{3, 0, 0, 0}}) {
    // Packs the row into one number for the failure message: legs 1, booster 2, FCS 1 print as
    // 121.
    SCOPED_TRACE(c.legs * 100 + c.booster * 10 + c.fcs);
    auto* a = reinterpret_cast<int16_t*>(PlayerInfo_GetAssemblyInfo(1, 2));
    // A saved assembly stores numbers within each kind, so legs 3003 are saved as 3 in entry 3,
    // and 0 means empty.
    for (int e = 0; e < 16; ++e) a[e] = 1;
    a[3] = int16_t(c.legs);
    a[4] = int16_t(c.booster);
    a[5] = int16_t(c.fcs);
    EXPECT_EQ(DF_M_RK_CheckCompose(1, 2), c.complete);
  }
  EXPECT_EQ(DF_M_RK_CheckCompose(2, 0), 0);
  EXPECT_EQ(DF_M_RK_CheckCompose(0, 3), 0);
}

TEST_F(MenuRKEdit, EquipFlagsTakeTheSpecWarnings) {
  // The warnings are the low five bits: 0x7F goes in and 0x60 must come out.
  g_mech.eqFlags = 0x60 | 0x1F;
  DF_M_RK_CheckEquipFlag(&g_mech, 0);
  EXPECT_EQ(g_mech.eqFlags, 0x60) << "no core object: no warnings, the other bits kept";
  equip(M_RK_CORE, 1001);  // a core without a record
  DF_M_RK_CheckEquipFlag(&g_mech, 0);
  EXPECT_EQ(g_mech.eqFlags, 0x60 | 0x08);
  equip(M_RK_CORE, 1001, Record(336).u16(0x108, 0));
  equip(M_RK_ARMS, 2001, Record(336).u16(0xbc, 10));
  // The last argument selects the target, 0 for eqFlags and 1 for tmpFlags.
  DF_M_RK_CheckEquipFlag(&g_mech, 1);
  EXPECT_EQ(g_mech.tmpFlags, 0x10 | 0x02 | 0x01) << "missing parts, arm and leg overload";
  g_mech.flags = M_RK_READING;
  DF_M_RK_CheckEquipFlag(&g_mech, 1);
  EXPECT_EQ(g_mech.tmpFlags, 0) << "warnings 0 while reading";
}

TEST_F(MenuRKEdit, IsEquippedTests) {
  // Only numbers are set, without models, because these tests go by part number and option bits.
  g_mech.partNo[M_RK_RBACK] = 10001;
  g_mech.partNo[M_RK_LBACK] = 10002;
  g_mech.partNo[M_RK_LSPARE] = 12002;
  g_mech.optMask = 0x2;
  struct Case {
    int partNo, three, fourRight, fourLeft;
  };
  // The side counts only for the back units. A spare such as 12002 or the option 13002 (bit 0x2)
  // is found whichever side is asked for.
  for (const Case& c : {Case{10001, 1, 1, 0}, Case{10002, 1, 0, 1}, Case{12002, 1, 1, 1}, Case{12001, 0, 0, 0},
                        Case{13002, 1, 1, 1}, Case{13001, 0, 0, 0}}) {
    SCOPED_TRACE(c.partNo);
    EXPECT_EQ(DF_M_RK_IsEquipPart3(&g_mech, c.partNo), c.three);
    EXPECT_EQ(DF_M_RK_IsEquipPart4(&g_mech, c.partNo, 0), c.fourRight);
    EXPECT_EQ(DF_M_RK_IsEquipPart4(&g_mech, c.partNo, 1), c.fourLeft);
  }
  EXPECT_EQ(DF_M_RK_IsEquipColorChangableWep(&g_mech), 1);
  // Rounds each number down to its empty value, 12002 to 12000. The option stays set and does not
  // count as a colourable weapon.
  for (int i : {14, 15, 19}) g_mech.partNo[i] = int16_t(g_mech.partNo[i] - g_mech.partNo[i] % 1000);
  EXPECT_EQ(DF_M_RK_IsEquipColorChangableWep(&g_mech), 0);
  g_mech.partNo[M_RK_RSPARE] = 11001;
  EXPECT_EQ(DF_M_RK_IsEquipColorChangableWep(&g_mech), 1);
}

TEST_F(MenuRKEdit, SelectingAPartInsideTheCoreHighlightsTheCore) {
  equip(M_RK_CORE, 1001);
  equip(M_RK_GENERATOR, 6001);
  equip(M_RK_ARMS, 2001);
  // 6 is the kind of the generator, not slot 6, which holds the booster.
  DF_M_RK_SelectPart(&g_mech, 6, 1);
  EXPECT_TRUE(g_mech.model[M_RK_CORE]->flags & MMODEL_SELECTED);
  EXPECT_TRUE(g_mech.model[M_RK_GENERATOR]->flags & MMODEL_SELECTED);
  EXPECT_FALSE(g_mech.model[M_RK_ARMS]->flags & MMODEL_SELECTED);
  DF_M_RK_SelectPart(&g_mech, 6, 0);
  EXPECT_FALSE(g_mech.model[M_RK_CORE]->flags & MMODEL_SELECTED);
  EXPECT_FALSE(g_mech.model[M_RK_GENERATOR]->flags & MMODEL_SELECTED);
  DF_M_RK_SelectPart(&g_mech, 2, 1);
  EXPECT_TRUE(g_mech.model[M_RK_ARMS]->flags & MMODEL_SELECTED);
}
