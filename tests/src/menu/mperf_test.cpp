// The performance screen on the booted menu: weapon rows of a written mech, the grade rules on
// written thresholds, leaving.
#include "src/menu/mperf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "src/menu/m_rk.h"
#include "src/menu/mback.h"
#include "src/menu/menu.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj2.h"
#include "src/menu/mpad.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/menu_mech_parts.h"

namespace {

using mechfix::Record;

// Thresholds 600..100 on every axis, level weights 10, 8, 6, 4, 2, 0, overall thresholds 50..0.
std::string grade_table(int words = 48) {
  std::string b;
  // Appends the four bytes of the value in host order, so the string has the layout of an int32
  // array.
  auto put = [&b](int32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  for (int a = 0; a < 6; ++a)
    for (int l = 0; l < 6; ++l) put(600 - 100 * l);
  for (int l = 0; l < 6; ++l) put(10 - 2 * l);
  for (int l = 0; l < 6; ++l) put(50 - 10 * l);
  // The full table is 36 axis thresholds, 6 weights and 6 overall thresholds, 48 words. A smaller
  // count cuts it short: 3 words leave 12 bytes, just 600, 500 and 400 of the first axis.
  return b.substr(0, size_t(words) * 4);
}

std::string menu_data(const std::string& table) {
  // Ten entries with only the last one filled; the grade table is entry 9 of the block.
  std::vector<std::optional<std::string>> entries(10);
  entries[9] = table;
  return menufix::mdata_block(entries);
}

class Perf : public MenuDriverTest {
 protected:
  void start(int words = 48) {
    boot({{4100, menu_data(grade_table(words))}});
    hold_first_screen();
  }
  // The shown mech of player 0 with only the given part models (equipped and drawn).
  static stMenuRK* bare_mech() {
    stMenuRK* m = M_RKp[0];
    // Clears both model arrays, so parts from the booted assembly cannot fill a unit that a test
    // expects to be hidden.
    for (int i = 0; i < M_RK_PARTS; ++i) m->model[i] = m->drawModel[i] = nullptr;
    m->flags = uint8_t((m->flags & ~(M_RK_READING | M_RK_TRIAL_SHOWN)) | M_RK_VISIBLE);
    return m;
  }
  // Sets both pointers, keeping the equipped and the drawn part the same.
  static void put(stMenuRK* m, int index, _stMModel* model) { m->model[index] = m->drawModel[index] = model; }
  void run(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  static std::string text(stMobj* o) {
    const stMobjString* s = o->as<stMobjString>();
    // A string object shows either literal text or a named string. This yields "" for anything but
    // text, and label() yields 0 for anything but a name, so those values in an expected row mean
    // that nothing of that sort is set.
    return s->source == MSTR_SRC_TEXT && s->text ? std::string(s->text.get()) : "";
  }
  static int label(stMobj* o) {
    const stMobjString* s = o->as<stMobjString>();
    return s->source == MSTR_SRC_NAME ? s->id : 0;
  }
  static bool drawn(stMobj* o) { return o->flags & MOBJ_DRAWN; }
  // A fixture member and not a local, so it outlasts the test body in which the mech points at the
  // parts it made.
  mechfix::PartObjects parts_;
};

TEST_F(Perf, WeaponArmsShowOneWeaponTwiceAndMissingBacksHideTheirUnits) {
  start();
  stMenuRK* m = bare_mech();
  put(m, M_RK_ARMS, parts_.make(2001, Record(336).u8(0x108, 1), mechfix::weapon_record(1234, 56)));
  stMobj* o = DF_MPERF_NewSystem(nullptr, 0, 0, m);
  ASSERT_TRUE(o);
  run(3);  // the fade-in leaves hidden units hidden
  stMperfWork* W = o->as<stMperfSys>()->work.get();
  // Units 0 and 1 are the backs, and this mech has neither. The arms' weapon fills both hand
  // units, 2 and 3, with the same values.
  for (int u : {0, 1}) {
    EXPECT_FALSE(drawn(W->unitPlate[u])) << u;
    EXPECT_FALSE(drawn(W->unitName[u])) << u;
  }
  for (int u : {2, 3}) {
    SCOPED_TRACE(u);
    EXPECT_TRUE(drawn(W->unitPlate[u]));
    EXPECT_EQ(label(W->label[u][0]), 102978);
    EXPECT_EQ(label(W->label[u][1]), 102977);
    EXPECT_EQ(text(W->value[u][0]), "1234");
    EXPECT_EQ(text(W->value[u][1]), "56");
  }
}

TEST_F(Perf, HandWeaponsSparesAndBackUnitsFollowTheirTypes) {
  start();
  stMenuRK* m = bare_mech();
  put(m, M_RK_ARMS, parts_.make(2001, Record(336).u8(0x108, 0)));
  // Right hand: a type 3 gun shows its attack only; left hand: a blade shows its blade attack.
  put(m, M_RK_RWEAPON, parts_.make(11001, Record(288).u8(0x100, 3), mechfix::weapon_record(700, 9)));
  put(m, M_RK_LWEAPON, parts_.make(12001, Record(320).u8(0x100, 0).u16(0x10E, 880)));
  // Right back: a round multiplier shows the sum of its two fields; left back: a radar, label only.
  put(m, M_RK_RBACK, parts_.make(10001, Record(320).u8(0x101, 3).u16(0x124, 30).u16(0x126, 12)));
  put(m, M_RK_LBACK, parts_.make(10002, Record(320).u8(0x101, 1)));
  // Spares: a left shield; no right spare.
  put(m, M_RK_LSPARE, parts_.make(12002, Record(320).u8(0x100, 2)));
  stMobj* o = DF_MPERF_NewSystem(nullptr, 0, 0, m);
  ASSERT_TRUE(o);
  // No frame runs before the checks, so the rows must already be filled when creation returns.
  stMperfWork* W = o->as<stMperfSys>()->work.get();
  struct Row {
    int unit, l1, l2;
    const char *v1, *v2;
  };
  // Units run right back, left back, right hand, left hand, right spare, left spare. Unit 0 shows
  // 30 + 12 = 42, and unit 4 is checked apart because it stays hidden.
  const Row rows[] = {
      {0, 102992, 102977, "", "42"}, {1, 102991, 0, "", ""},  {2, 102978, 102989, "700", ""},
      {3, 102978, 102989, "880", ""}, {5, 102990, 0, "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.unit);
    EXPECT_TRUE(drawn(W->unitPlate[r.unit]));
    EXPECT_EQ(label(W->label[r.unit][0]), r.l1);
    EXPECT_EQ(label(W->label[r.unit][1]), r.l2);
    EXPECT_EQ(text(W->value[r.unit][0]), r.v1);
    EXPECT_EQ(text(W->value[r.unit][1]), r.v2);
  }
  EXPECT_FALSE(drawn(W->unitPlate[4])) << "no right spare";
}

TEST_F(Perf, GradeLevelsChartPointsAndOverallGrade) {
  start();
  // At the first threshold: level 0, the outermost point; below all: level 6, e = 1, letter 5.
  EXPECT_EQ(mperf_level(2, 600), 0);
  // The level is the index of the first threshold reached: 599 misses 600 but reaches 500, giving
  // 1, while 99 misses all six and gives 6.
  EXPECT_EQ(mperf_level(2, 599), 1);
  EXPECT_EQ(mperf_level(2, 99), 6);
  int32_t x, y;
  mperf_chart_point(0, 0, &x, &y);
  EXPECT_EQ(x, __DrawGraph_hex[0][0]);
  EXPECT_EQ(y, __DrawGraph_hex[0][1]);
  mperf_chart_point(1, 6, &x, &y);
  // Level 6 keeps a sixth of the way from the centre (509, 195) to the outer point. Division
  // truncates toward zero: -72 / 6 = -12 gives 497, and -43 / 6 = -7 gives 188.
  EXPECT_EQ(x, 509 + (437 - 509) / 6);
  EXPECT_EQ(y, 195 + (152 - 195) / 6);
  // Weights 10 + 10 + 8 + 6 + 0 + 0 = 34 reach the overall threshold 30 first: grade 2.
  const int8_t levels[6] = {0, 0, 1, 2, 6, 6};
  EXPECT_EQ(mperf_overall(levels), 2);
  const int8_t worst[6] = {6, 6, 6, 6, 6, 6};
  EXPECT_EQ(mperf_overall(worst), 5) << "a score of 0 reaches the last threshold 0";

  // The screen's sprites: a level below every threshold shows letter 5 in its colour.
  stMenuRK* m = bare_mech();
  stMobj* o = DF_MPERF_NewSystem(nullptr, 0, 0, m);
  ASSERT_TRUE(o);
  stMperfWork* W = o->as<stMperfSys>()->work.get();
  int32_t v[6];
  mperf_axis_values(W->spec, v);
  for (int a = 0; a < 6; ++a) {
    SCOPED_TRACE(a);
    const int l = mperf_level(a, v[a]);
    EXPECT_EQ(W->level[a], l);
    const stMobjSprite* s = W->grade[a].get()->as<stMobjSprite>();
    // Levels go up to 6 but letters only to 5, so the last two levels share a letter, at x = 2 +
    // 26 * 5 = 132.
    const int letter = l > 5 ? 5 : l;
    EXPECT_EQ(s->uv.x, 2 + 26 * letter);
    EXPECT_EQ(s->baseColour, mperf_grade_colour[letter]);
  }
}

TEST_F(Perf, ShortThresholdTableReadsZerosAndKeepsGradesInRange) {
  start(3);
  EXPECT_EQ(mperf_level(0, 650), 0);
  // 5 misses 600, 500 and 400, then reaches the 0 at index 3.
  EXPECT_EQ(mperf_level(0, 5), 3) << "the missing fourth threshold reads 0";
  // Axis 5 lies wholly past the cut, so its thresholds all read 0 and only a negative value can
  // miss them.
  EXPECT_EQ(mperf_level(5, -1), 6);
  // Includes levels outside 0 to 6, which must not push the result out of the letter range; the
  // exact grade is left open.
  const int8_t wild[6] = {-3, 9, 6, 0, 127, -128};
  const int g = mperf_overall(wild);
  EXPECT_GE(g, 0);
  EXPECT_LE(g, 5);
}

TEST_F(Perf, OpensAndLeavesWithItsLabelSoundsAndMemory) {
  start();
  stMenuRK* m = bare_mech();
  // Notes the address a 64-byte request gets while the screen is closed. If closing frees the work
  // block, the same request later gets that address again.
  void* before = DF_MMM_Alloc(0, 64);
  DF_MMM_Free(0, before);
  stMobj* o = DF_MPERF_NewSystem(nullptr, 0, 0, m);
  ASSERT_TRUE(o);
  // Drops the sounds made so far, so the list compared below holds just those of the opening.
  voices_.clear();
  run(2);
  EXPECT_EQ(voices_, (std::vector<int>{1004}));
  EXPECT_EQ(MBackMng.labels[MBackMng.depth], 52);
  stMPad pads[2] = {};
  pads[0].hold[MPAD_CIRCLE] = 1;
  // The button is held for this one frame; the eight that follow let the screen fade out and
  // finish.
  frame(pads);
  run(8);
  EXPECT_EQ(o->state, MOBJ_FINISHED);
  EXPECT_EQ(voices_.back(), 1003);
  EXPECT_FALSE(o->as<stMperfSys>()->work);
  void* after = DF_MMM_Alloc(0, 64);
  EXPECT_EQ(after, before) << "the work block was given back";
  DF_MMM_Free(0, after);
}

}  // namespace
