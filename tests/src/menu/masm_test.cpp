// The assembly screen's sub-types, spec window and alerts.
#include "src/menu/masm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "src/menu/m_rk.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj2.h"
#include "src/menu/mpart.h"
#include "src/rk/rkasm.h"
#include "tests/support/menu_compound.h"
#include "tests/support/menu_mech_parts.h"
#include "tests/support/part_catalogue.h"

namespace {

using mechfix::Record;

// One call to DF_MASM_GetSubType: the part record, an optional weapon record and the number
// expected back. The text in `what` is printed on a failure, so that a failing row can be told
// from the others.
struct SubTypeCase {
  const char* what;
  int kind;
  Record param;
  std::optional<Record> weapon;  // none: no record
  int want;
};

// Base records for the table. Each case sets just the bytes it is about, and 0x140 bytes reach
// past the highest part offset used, 0x114.
Record p() { return Record(0x140); }
Record w() { return Record(92); }

// The base number comes from a part byte picked by the kind: 0x108 for kind 2, 0x100 for kinds 8,
// 9 and 12, 0x101 for kind 10. Bit 0x20 of weapon byte 24 can add 10, and a nonzero weapon byte 2
// can add 100 for kinds 10 to 12. A back part of type 3 with both set gives 3 + 10 + 100 = 113.
// Several cases also fill a byte the kind must ignore, such as 0x101 for the left weapon.
TEST(MasmSubType, TableOverKindsAndRecords) {
  const SubTypeCase cases[] = {
      {"head bit 0 only", 0, p().u8(0x10F, 0xFF), std::nullopt, 1},
      {"head bit 0 clear", 0, p().u8(0x10F, 0xFE), w().u8(24, 0x20), 0},
      {"core 1 gives 0", 1, p().u8(0x114, 1), std::nullopt, 0},
      {"core 0 gives 1", 1, p().u8(0x114, 0), std::nullopt, 1},
      {"core other gives 2", 1, p().u8(0x114, 7), std::nullopt, 2},
      {"arms type", 2, p().u8(0x108, 2), std::nullopt, 2},
      {"arms +10", 2, p().u8(0x108, 2), w().u8(24, 0x20), 12},
      {"arms other flag bits", 2, p().u8(0x108, 1), w().u8(24, 0xDF).u8(2, 1), 1},
      {"inside +10", 8, p().u8(0x100, 3), w().u8(24, 0x20), 13},
      {"extension 2 +10", 9, p().u8(0x100, 2), w().u8(24, 0x20), 12},
      {"extension 3", 9, p().u8(0x100, 3), std::nullopt, 3},
      {"extension 1", 9, p().u8(0x100, 1), w().u8(24, 0x20), 0},
      {"extension 5", 9, p().u8(0x100, 5), std::nullopt, 0},
      {"extension 7", 9, p().u8(0x100, 7), std::nullopt, 0},
      {"extension 4 as is", 9, p().u8(0x100, 4), w().u8(24, 0x20), 4},
      {"back type", 10, p().u8(0x101, 3).u8(0x100, 9), std::nullopt, 3},
      {"back +10 +100", 10, p().u8(0x101, 3), w().u8(24, 0x20).u8(2, 5), 113},
      {"right weapon class 4", 11, p().u8(0x100, 6), w().u8(0, 4), 1},
      {"right weapon class 3", 11, p(), w().u8(0, 3).u8(2, 1), 100},
      {"right weapon all", 11, p(), w().u8(0, 4).u8(2, 1).u8(24, 0x20), 111},
      {"left weapon", 12, p().u8(0x100, 2).u8(0x101, 5), w().u8(2, 1), 102},
      {"legs", 3, p().u8(0x108, 2).u8(0x100, 2), w().u8(24, 0x20).u8(2, 1), 0},
      {"option", 13, p().u8(0x100, 2), w().u8(24, 0x20), 0},
  };
  for (const SubTypeCase& c : cases) {
    // A case without a weapon passes a null pointer and not an empty buffer, which is what
    // exercises the path for an absent record.
    const std::string wb = c.weapon ? c.weapon->bytes() : std::string();
    EXPECT_EQ(DF_MASM_GetSubType(c.kind, c.param.bytes().data(), c.weapon ? wb.data() : nullptr), c.want) << c.what;
  }
  // Both pointers are null here. Byte 0x114 then counts as 0, which gives 1 just as in the "core 0
  // gives 1" case.
  EXPECT_EQ(DF_MASM_GetSubType(1, nullptr, nullptr), 1) << "a missing record reads as zeros";
}

}  // namespace

namespace {

using mechfix::weapon_record;

// Static storage shared by the tests of the fixture. SetUp clears the mech each time, so nothing
// fitted by one test is left for the next.
alignas(64) stMenuRK g_mech;
alignas(64) uint8_t g_kind2[0x4000];

// Fixture with a five-part mech whose loads are known in advance. It overwrites two global tables
// of the assembly code, so SetUp and TearDown must stay a matching pair of save and restore.
class MasmWindows : public MenuCompoundTest {
 protected:
  void SetUp() override {
    MenuCompoundTest::SetUp();
    std::memcpy(saved_asm_, g_asmparam, sizeof saved_asm_);
    std::memcpy(saved_load_, RkAsm_LoadageRatioTable, sizeof saved_load_);
    // With every factor at 1.0 the windows show the plain numbers of the records, such as 100 and
    // 150 for the arm load.
    for (float& c : g_asmparam) c = 1.0f;
    for (int i = 0; i < LOADAGE_PAIRS; ++i) RkAsm_LoadageRatioTable[i] = {float(i), 1.0f};
    DF_MMM_KindInit(2, g_kind2, sizeof g_kind2);
    catalogue_.remap();
    std::memset(&g_mech, 0, sizeof g_mech);
    // This has to follow the memset, which would leave the trial index at 0. Tests that want a
    // part on trial set it themselves.
    g_mech.tmpIdx = 255;
    // Arms heavier than the core carries (arm load 150 over 100); legs and generator in range.
    put(M_RK_HEAD, 1, Record(320).common(100, 10, 1000));
    // The 100 at 0x108 is the arm load limit. Byte 0x114 = 1 makes this a core without a weapon of
    // its own, which the misfit alert test relies on.
    put(M_RK_CORE, 1001, Record(336).common(200, 20, 2000).u16(0x108, 100).u8(0x114, 1));
    put(M_RK_ARMS, 2001, Record(336).common(150, 15, 1500));
    put(M_RK_LEGS, 3001, Record(336).common(300, 30, 3000).u16(0x10a, 5000));
    put(M_RK_GENERATOR, 6001, Record(272).common(100, 0, 1000).u16(0x100, 5000));
  }
  void TearDown() override {
    std::memcpy(g_asmparam, saved_asm_, sizeof saved_asm_);
    std::memcpy(RkAsm_LoadageRatioTable, saved_load_, sizeof saved_load_);
    DF_MPART_Reset();
    MenuCompoundTest::TearDown();
  }
  // Fits a part into slot idx. The stored model and the drawn model are the same object, as for a
  // mech with nothing on trial; w1 is an optional second record for the part.
  void put(int idx, int partNo, const std::optional<std::string>& param,
           const std::optional<std::string>& w1 = std::nullopt) {
    g_mech.partNo[idx] = int16_t(partNo);
    g_mech.model[idx] = g_mech.drawModel[idx] = parts_.make(partNo, param, w1);
  }
  // A form leaves the item of a row it doesn't show null, so counting non-null items gives the
  // visible rows. Their indices are appended to `rows` in ascending order if it is given.
  static int shown_rows(stMobj* w, std::vector<int>* rows = nullptr) {
    int n = 0;
    for (int r = 0; r < MASM_SPEC_ROWS; ++r)
      if (w->as<stMasmSpecWin>()->item[r]) {
        ++n;
        if (rows) rows->push_back(r);
      }
    return n;
  }
  // Returns null if the row lacks the requested number. The row's item itself must exist, so ask
  // just for rows that the form shows.
  static const stMobjNumber* value(stMobj* w, int row, int second) {
    const stMobjItem* it = w->as<stMasmSpecWin>()->item[row]->as<stMobjItem>();
    const stMobj* v = second ? it->value2.get() : it->value.get();
    return v ? const_cast<stMobj*>(v)->as<stMobjNumber>() : nullptr;
  }

  float saved_asm_[ASMPARAM_ENTRIES];
  RkLoadagePairSt saved_load_[LOADAGE_PAIRS];
  catfix::Image catalogue_{catfix::catalogue_file(catfix::small_catalogue())};
  mechfix::PartObjects parts_;
};

TEST_F(MasmWindows, SpecWindowRowsByFormAndTheWarningColour) {
  stMobj* screen = DF_MOBJ_GetNewObject(nullptr);
  stMobj* normal = __MASM_NewRKSpecWin(screen, &g_mech, MASM_SPEC_FORM_NORMAL);
  ASSERT_TRUE(normal);
  std::vector<int> rows;
  EXPECT_EQ(shown_rows(normal, &rows), 5);
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 4, 8}));
  EXPECT_EQ(normal->as<stMasmSpecWin>()->rect.y, 306);
  stMobj* detail = __MASM_NewRKSpecWin(screen, &g_mech, MASM_SPEC_FORM_DETAIL);
  ASSERT_TRUE(detail);
  EXPECT_EQ(shown_rows(detail), MASM_SPEC_ROWS);
  EXPECT_EQ(detail->as<stMasmSpecWin>()->rect.y, 90);
  // Detail rows are stacked by row index from the top of the window, so row 16 lies 16 steps below
  // y = 90.
  EXPECT_EQ(detail->as<stMasmSpecWin>()->item[16]->as<stMobjItem>()->rect.y, 90 + 16 * MASM_SPEC_STEP);

  // Row 1: the arm load limit 100 under the arm load 150 gives the load the warning colour.
  ASSERT_EQ(normal->as<stMasmSpecWin>()->filled, 1);
  EXPECT_EQ(value(normal, 1, 0)->value, 100);
  EXPECT_EQ(value(normal, 1, 1)->value, 150);
  // Of the pair, the limit keeps its normal colour and just the load that exceeds it changes.
  EXPECT_EQ(value(normal, 1, 0)->baseColour, MASM_SPEC_NORMAL);
  EXPECT_EQ(value(normal, 1, 1)->baseColour, MASM_SPEC_WARNING);
  // Rows 2 and 4 are in range; a one-value row never warns.
  EXPECT_EQ(value(normal, 2, 1)->baseColour, MASM_SPEC_NORMAL);
  EXPECT_EQ(value(normal, 4, 0)->value, 5000);
  EXPECT_EQ(value(normal, 4, 1)->baseColour, MASM_SPEC_NORMAL);
  EXPECT_EQ(value(normal, 0, 0)->baseColour, MASM_SPEC_NORMAL);

  // The delete request takes the window and its items.
  normal->as<stMasmSpecWin>()->deleteReq = 1;
  // deleteReq is a plain field. The window acts on it while the frames run, so the flag can be
  // checked only after the passes.
  pass(2);
  EXPECT_FALSE(normal->flags & MOBJ_USED);
}

// A window may be created while its mech is still being read. It then exists with zeros in it and
// waits for M_RK_READING to clear before it takes the values.
TEST_F(MasmWindows, ReadingMechFillsItsWindowOnTheFirstFrameAfterTheRead) {
  g_mech.flags |= M_RK_READING;
  stMobj* w = __MASM_NewRKSpecWin(DF_MOBJ_GetNewObject(nullptr), &g_mech, MASM_SPEC_FORM_NORMAL);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->as<stMasmSpecWin>()->filled, 0);
  EXPECT_EQ(value(w, 1, 0)->value, 0);
  // Three frames with the flag still set show that the flag, and not the number of frames, holds
  // the filling back.
  pass(3);
  EXPECT_EQ(w->as<stMasmSpecWin>()->filled, 0);
  g_mech.flags &= uint8_t(~M_RK_READING);
  pass();
  EXPECT_EQ(w->as<stMasmSpecWin>()->filled, 1);
  EXPECT_EQ(value(w, 1, 0)->value, 100);
}

// The alert window's live alerts as a bit set.
int live_alerts(stMobj* win) {
  // Bit n stands for alert n, so alerts 0 and 1 together give 0x03.
  int bits = 0;
  for (int n = 0; n < MASM_ALERTS; ++n)
    if (win->as<stMasmAlartWin>()->live[n]) bits |= 1 << n;
  return bits;
}

TEST_F(MasmWindows, AlertsAndTheEquippedMark) {
  stMobj* screen = DF_MOBJ_GetNewObject(nullptr);
  stAsmSys& sys = *screen->as<stAsmSys>();
  sys.mech = &g_mech;
  sys.alartWin = __MASM_NewAlartWin(screen);
  ASSERT_TRUE(sys.alartWin);

  // The fitted arms: the equipped mark, no alert.
  sys.position = 2;
  // 2001 is the arms number that SetUp fitted, so the browsed part and the fitted part match.
  sys.browsedPart = 2001;
  __AsmSys_CheckAlart(screen);
  EXPECT_EQ(sys.stateFlags, MASM_STATE_EQUIPPED);
  EXPECT_EQ(live_alerts(sys.alartWin), 0);
  // The empty entry of a position whose part is missing is never "equipped".
  sys.position = 13;
  sys.browsedPart = 12000;
  __AsmSys_CheckAlart(screen);
  EXPECT_EQ(sys.stateFlags & MASM_STATE_EQUIPPED, 0);

  // A spare weapon on trial on a core that carries none: cannot fit.
  sys.position = 14;
  sys.browsedPart = 11001;
  g_mech.flags |= M_RK_TRIAL_SHOWN;
  g_mech.tmpIdx = M_RK_RSPARE;
  g_mech.tmpPartNo = 11001;
  __AsmSys_CheckAlart(screen);
  EXPECT_EQ(sys.stateFlags, MASM_STATE_CANNOT_FIT);
  EXPECT_EQ(live_alerts(sys.alartWin), 1 << 5);
  // The same on the core position never counts as a misfit.
  sys.position = 1;
  // The trial fields are unchanged from the check above; the position alone moves from 14 to 1.
  __AsmSys_CheckAlart(screen);
  EXPECT_EQ(sys.stateFlags & MASM_STATE_CANNOT_FIT, 0);
  EXPECT_EQ(live_alerts(sys.alartWin), 0);
  // An alert that no longer applies moves from live[5] to fading[5] and fades out there, so a slot
  // can hold an old and a new alert side by side.
  stMobj* fading = sys.alartWin->as<stMasmAlartWin>()->fading[5];
  ASSERT_TRUE(fading);
  EXPECT_EQ(fading->state, MOBJ_FADE_OUT);

  // The equip flags: the trial's while a trial is shown, else the equipped set's.
  g_mech.tmpFlags = 0x03;  // leg and arm overload
  // The two sets share no bit, so the alerts that come up tell which of them was read.
  g_mech.eqFlags = 0x14;   // energy shortage, a mandatory part missing
  __AsmSys_CheckAlart(screen);
  EXPECT_EQ(live_alerts(sys.alartWin), 0x03);
  // No frame has run since the check, so the dropped object can still be inspected through the old
  // pointer.
  EXPECT_TRUE(fading->flags & MOBJ_DELETE || fading->as<stMasmAlart>()->deleteReq) << "the old fade is dropped";
  g_mech.flags &= uint8_t(~M_RK_TRIAL_SHOWN);
  __AsmSys_CheckAlart(screen);
  EXPECT_EQ(live_alerts(sys.alartWin), 0x14);

  // Alert objects fade for six frames, then the window's delete request takes them all.
  stMobj* a = sys.alartWin->as<stMasmAlartWin>()->live[2];
  // The alert was created by the check just above and has seen no frame yet: after five it is
  // still fading in, and the sixth makes it stable.
  pass(5);
  EXPECT_EQ(a->state, MOBJ_FADE_IN);
  pass();
  EXPECT_EQ(a->state, MOBJ_STABLE);
  sys.alartWin->as<stMasmAlartWin>()->deleteReq = 1;
  pass(3);
  EXPECT_FALSE(a->flags & MOBJ_USED);
  EXPECT_FALSE(sys.alartWin->flags & MOBJ_USED);
}

}  // namespace
